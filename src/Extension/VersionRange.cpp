/*
 * Keeps a lower and an optional upper bound and orders versions against them with CompareVersions,
 * each bound deciding whether an equal version counts.
 */
#include "Extension/VersionRange.h"

#include "Extension/IBound.h"
#include "Extension/Version.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKStringAppender.h"
#include "kadrel/util/Format.h"

namespace quaxo::extension {

VersionRange* VersionRange::New(IBound* lower, IBound* upper) {
  if (lower == nullptr) kadrel::base::ThrowNullPtr();
  return AutoRelease(new VersionRange(lower, upper));
}

VersionRange::VersionRange(IBound* lower, IBound* upper) : m_lower(Retain(lower)), m_upper(Retain(upper)) {}

VersionRange::~VersionRange() = default;

bool VersionRange::Contains(const IVersion* version) const {
  if (version == nullptr) kadrel::base::ThrowNullPtr();
  int lower = CompareVersions(version, m_lower->GetVersion());
  // With [1.2,2.0), version 1.2 compares 0 to the inclusive lower bound and passes, while 2.0
  // compares 0 to the exclusive upper bound and fails.
  if (lower < 0 || (lower == 0 && !m_lower->IsInclusive())) return false;
  if (m_upper == nullptr) return true;
  int upper = CompareVersions(version, m_upper->GetVersion());
  return upper < 0 || (upper == 0 && m_upper->IsInclusive());
}

void VersionRange::Describe(kadrel::data::IZKStringAppender* out) const {
  // A range without an upper bound is written as its bare lower version, the form that
  // ParseVersionRange reads as that version or later.
  if (m_upper == nullptr) {
    m_lower->GetVersion()->Describe(out);
    return;
  }
  kadrel::util::Format(out, "%s%@,%@%s", m_lower->IsInclusive() ? "[" : "(", m_lower->GetVersion(),
                       m_upper->GetVersion(), m_upper->IsInclusive() ? "]" : ")");
}

}  // namespace quaxo::extension
