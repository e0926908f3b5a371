#include "kadrel/base/IZKType.h"

#include "kadrel/base/Fatal.h"
#include "kadrel/impl/Startup.h"
#include "kadrel/util/Format.h"

namespace kadrel {

// Every program that uses objects links this file, so the pre-built objects are made at load.
[[maybe_unused]] static const bool g_loaded = impl::StartUp();

bool IZKType::Equals(const IZKType* other) const { return other == this; }

uint32_t IZKType::Hash() const {
  auto address = reinterpret_cast<uint64_t>(this);
  return static_cast<uint32_t>(address >> 32) ^ static_cast<uint32_t>(address);
}

void IZKType::Describe(data::IZKStringAppender* out) const { util::Format(out, "<%& %#p>", this, this); }

void IZKType::CountFault(const char* place, const char* what) { base::FatalError(place, what); }

void IZKType::Destroy(const IZKType* object) {
  constexpr const char* kPlace = "kadrel::IZKType::Release";
  base::RunOrDie(kPlace, [object] { delete object; });
}

}  // namespace kadrel
