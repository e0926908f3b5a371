/*
 * Draws 16 random bytes from the system generator, stamps the version and variant bits over them
 * and formats the result as text.
 */
#include "Utility/UUID.h"

#include <boost/uuid/entropy_error.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "win32posix/win32.h"

namespace quaxo::utility {

std::string NewUUIDString() {
  BCRYPT_ALG_HANDLE provider = nullptr;
  NTSTATUS status = ::BCryptOpenAlgorithmProvider(&provider, BCRYPT_RNG_ALGORITHM, nullptr, 0);
  if (!NT_SUCCESS(status)) throw boost::uuids::entropy_error(status, "BCryptOpenAlgorithmProvider");
  boost::uuids::uuid uuid{};
  status = ::BCryptGenRandom(provider, uuid.data, static_cast<ULONG>(uuid.size()), 0);
  ::BCryptCloseAlgorithmProvider(provider, 0);
  if (!NT_SUCCESS(status)) throw boost::uuids::entropy_error(status, "BCryptGenRandom");
  // Only the high four bits change: 0xAB becomes 0x4B.
  uuid.data[6] = static_cast<uint8_t>((uuid.data[6] & 0x0F) | 0x40);
  // The top two bits become 10, so 0xFF becomes 0xBF.
  uuid.data[8] = static_cast<uint8_t>((uuid.data[8] & 0x3F) | 0x80);
  return boost::uuids::to_string(uuid);
}

}  // namespace quaxo::utility
