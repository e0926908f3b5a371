// The signature document's text rules (and the subject reader of store entries) over arbitrary bytes: every rule
// terminates in one linear pass and keeps its documented shape.
#include <cstddef>
#include <cstdint>
#include <string>

#include "MopakSignFuzzSupport.h"
#include "MopakSignLibInternal/PackageContents.h"
#include "MopakSignLibInternal/SignatureDocument.h"
#include "MopakSignLibInternal/SignerCertificates.h"
#include "MopakSignLibInternal/TextRules.h"

// Runs the same raw bytes through each text rule in turn, and nothing is carried from one run to
// the next. Where a rule has a known size or content relation, that is checked and a breach aborts
// the process. The other calls drop their results, so they show only crashes, hangs and sanitizer
// reports.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mopaksign;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string stripped = stripLineBreaks(text);
  if (stripped.find_first_of("\r\n") != std::string::npos) zorbel::fuzz::Fail("line break left");
  if (removeInterTagText(text).size() > text.size()) zorbel::fuzz::Fail("inter-tag rule grew the text");
  const std::string expanded = expandEmptyElements(text);
  if (expanded.size() < text.size()) zorbel::fuzz::Fail("empty-element rule shrank the text");
  // Input that already holds "/>" is exempt, since only a newly made one breaks the rule.
  if (expanded.find("/>") != std::string::npos && text.find("/>") == std::string::npos)
    zorbel::fuzz::Fail("empty-element rule made a \"/>\"");
  const std::string wrapped = wrapBase64Lines(text);
  // One extra character for each started line of 64: 65 stripped characters give 65 + 2 = 67, and
  // empty text stays empty.
  if (wrapped.size() != stripped.size() + (stripped.size() + 63) / 64) zorbel::fuzz::Fail("wrapped length");
  base64Decode(text);
  const std::u16string decoded = percentDecode(escapeReferenceName(widen(text)));
  if (decoded.size() > text.size()) zorbel::fuzz::Fail("decoding grew the name");
  getAttribute(text, "URI");
  textBetween(text, "<SignedInfo>", "</SignedInfo>");
  parseManifestReferences(text);
  getKeyInfoCertificates(text);
  canonicalSignedInfo(text, true);
  canonicalSignedInfo(text, false);
  canonicalManifest(text);
  canonicalSignatureValue(text);
  if (digestSignedInfo(text, false).size() != 20 || digestManifest(text).size() != 32)
    zorbel::fuzz::Fail("digest length");
  getSignerPublicKey(text);
  // The guard ensures hexByteValue gets exactly two characters.
  if (size >= 2) hexByteValue(text.substr(0, 2));
  toHex(data, size);
  subjectOfDer(data, size);
  return 0;
}
