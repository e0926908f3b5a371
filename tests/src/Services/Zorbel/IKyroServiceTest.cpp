// The identity service is built outside the library against this interface, so the order of
// its virtual operations is part of the binary interface.
#include "Services/Zorbel/IKyroService.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using quaxo::services::core::IService;
using quaxo::services::zorbel::IKyroService;
using V = ZorbelKyroValue;
using S = const char*;

// Virtual-table index of a virtual member function under the Itanium C++ ABI, where the
// pointer's first word is one plus the entry's byte offset.
template <class Member>
long Slot(Member member) {
  // This mirrors how the Itanium C++ ABI lays out a pointer to a member function, two machine
  // words, so that a plain byte copy makes the first word readable.
  struct Representation {
    uintptr_t pointer;
    // Copied only to make the sizes match; the slot is worked out from the first word alone.
    ptrdiff_t adjustment;
  } representation{};
  // The copy below moves sizeof representation bytes, so under an ABI with another layout the
  // build stops here and no bytes are misread.
  static_assert(sizeof(Member) == sizeof(Representation));
  std::memcpy(&representation, &member, sizeof representation);
  // A virtual entry at byte offset 16 is stored as 17: with 8-byte pointers 17 % 8 is 1, and (17 -
  // 1) / 8 gives slot 2. An even word is the address of a non-virtual function, and no slot can be
  // read from it.
  EXPECT_EQ(representation.pointer % sizeof(void*), 1u) << "not a virtual function";
  return static_cast<long>((representation.pointer - 1) / sizeof(void*));
}

TEST(IKyroServiceTest, OperationsFollowDeactivateInTheirFixedOrder) {
  // The rows stand in the expected table order, which does not always put the plain form first:
  // the second forms of FetchContinueToken and LogoutUser come before it. The casts pick one
  // overload by its parameter list, as the bare name would be ambiguous.
  const std::vector<std::pair<std::string, long>> slots = {
      {"Deactivate", Slot(&IService::Deactivate)},
      {"Connect", Slot(&IKyroService::Connect)},
      {"ConnectWithEndpoint", Slot(&IKyroService::ConnectWithEndpoint)},
      {"Disconnect", Slot(&IKyroService::Disconnect)},
      {"FetchAccounts", Slot(&IKyroService::FetchAccounts)},
      {"FetchAccessTokenWithStatus", Slot(&IKyroService::FetchAccessTokenWithStatus)},
      {"FetchAccessToken",
       Slot(static_cast<int32_t (IKyroService::*)(S, S, S, S, S, S, S)>(&IKyroService::FetchAccessToken))},
      {"FetchAccessToken second form",
       Slot(static_cast<int32_t (IKyroService::*)(V, V, V, V, V, V, V, V)>(&IKyroService::FetchAccessToken))},
      {"FetchContinueToken second form",
       Slot(static_cast<int32_t (IKyroService::*)(V, V, V, V, V, V, V, V, V)>(&IKyroService::FetchContinueToken))},
      {"FetchContinueToken",
       Slot(static_cast<int32_t (IKyroService::*)(S, S, S, S, S, S, S, S)>(&IKyroService::FetchContinueToken))},
      {"SetProxyCredentials", Slot(&IKyroService::SetProxyCredentials)},
      {"LogoutUser second form",
       Slot(static_cast<int32_t (IKyroService::*)(V, V, V, V, V)>(&IKyroService::LogoutUser))},
      {"LogoutUser", Slot(static_cast<int32_t (IKyroService::*)(S, S, S, S)>(&IKyroService::LogoutUser))},
      {"FetchUserProfileData", Slot(&IKyroService::FetchUserProfileData)},
      {"AttemptSSOJumpWorkflows", Slot(static_cast<int32_t (IKyroService::*)(S, S, bool, S, S, S, S, S, S, S, S, S)>(
                                      &IKyroService::AttemptSSOJumpWorkflows))},
      {"AttemptSSOJumpWorkflows second form",
       Slot(static_cast<int32_t (IKyroService::*)(V, V, bool, V, V, V, V, V, V, V, V, V, V)>(
           &IKyroService::AttemptSSOJumpWorkflows))},
  };
  // Ties the start of the list to the base interface, with Deactivate directly after Activate.
  EXPECT_EQ(Slot(&IService::Activate) + 1, slots.front().second);
  // Each slot must be one above its predecessor, so an operation added, removed or moved in
  // between fails at the first displaced name.
  for (size_t index = 1; index < slots.size(); ++index)
    EXPECT_EQ(slots[index].second, slots[index - 1].second + 1) << slots[index].first;
}

}  // namespace
