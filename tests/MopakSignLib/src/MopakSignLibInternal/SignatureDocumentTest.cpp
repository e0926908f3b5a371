/*
 * Tests how the signature of a package document is checked, with the openssl program as the second
 * opinion. Each test signs a small package of its own and then works on the document text in
 * memory. One helper puts a signature over any chosen block into that text, so the tests can show
 * which blocks verifySignedInfo takes and which it refuses. The last test shows where the signer's
 * key is looked up.
 */
#include "MopakSignLibInternal/SignatureDocument.h"

#include <openssl/crypto.h>

#include <gtest/gtest.h>

#include "MopakSignLibInternal/PackageIntake.h"
#include "MopakSignLibInternal/TextRules.h"
#include "TestSigner.h"
#include "TestSupport.h"

namespace mopaksign {
namespace {

using test::kitPath;
using zorbel::test::MakeTestFolder;
using zorbel::test::ReadTextFile;
using zorbel::test::WriteTextFile;

// A signed package and the document the test signer wrote for it.
struct SignedPackage {
  std::string folder;
  std::string text;
  std::string scratch;  // beside the package, so that its files stay as signed
};

// KeyInfo gets the signer's certificate first and its CA's second.
SignedPackage signedPackage(const std::string& name) {
  SignedPackage package{MakeTestFolder(name), {}, MakeTestFolder(name + "-scratch")};
  WriteTextFile(package.folder + "/index.html", "<html></html>");
  test::SignOptions options;
  options.key = kitPath("signer.key");
  options.keyInfo = {kitPath("signer.pem"), kitPath("ca.pem")};
  package.text = test::signPackage(package.folder, options);
  return package;
}

// The document with its SignatureValue replaced by the raw RSA signature (PKCS #1 type 1 padding,
// no digest) of `block`, made by openssl.
std::string withSignedBlock(const SignedPackage& package, const std::string& block) {
  // Without a digest option openssl pads and signs the input bytes as they are, so a block that is
  // too short, too long or wrong in one byte can still carry a real signature.
  WriteTextFile(package.scratch + "/block.bin", block);
  EXPECT_EQ(test::runProgram({"openssl", "pkeyutl", "-sign", "-inkey", kitPath("signer.key"), "-in",
                              package.scratch + "/block.bin", "-out", package.scratch + "/block.sig"}),
            0);
  const std::string signature = ReadTextFile(package.scratch + "/block.sig");
  const std::string value = base64Encode(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
  std::string text = package.text;
  const std::string start = "<SignatureValue Id=\"PackageSignatureValue\">";
  // The start tag must be in the text exactly as spelled here, since the result of find is used
  // unchecked. Only the value between the tags changes, so the digest of SignedInfo stays the
  // same.
  const std::size_t begin = text.find(start) + start.size();
  text.replace(begin, text.find("</SignatureValue>") - begin, value);
  return text;
}

class SignatureDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr); }
};

TEST_F(SignatureDocumentTest, RecoveredBlockAgreesWithOpenssl) {
  const SignedPackage package = signedPackage("recover");
  const std::string signature = base64Decode(getSignatureValue(package.text));
  WriteTextFile(package.scratch + "/signature.bin", signature);
  ASSERT_EQ(test::runProgram({"openssl", "x509", "-in", kitPath("signer.pem"), "-pubkey", "-noout", "-out",
                              package.scratch + "/signer.pub"}),
            0);
  // Recovering undoes the RSA operation and strips the padding, which leaves the bare block that
  // was signed.
  std::string recovered;
  ASSERT_EQ(test::runProgram({"openssl", "pkeyutl", "-verifyrecover", "-pubin", "-inkey",
                              package.scratch + "/signer.pub", "-in", package.scratch + "/signature.bin"},
                             &recovered),
            0);
  // 15 bytes of prefix and 20 bytes of SHA-1 digest make 35.
  ASSERT_EQ(recovered.size(), 35u);
  EXPECT_EQ(recovered.substr(0, 15), std::string(reinterpret_cast<const char*>(kSha1DigestInfoPrefix), 15));
  EXPECT_EQ(recovered.substr(15), digestSignedInfo(package.text, false));
  const std::u16string folder = fromPath(package.folder);
  EXPECT_TRUE(verifySignedInfo(package.text, folder, folder, false));
}

TEST_F(SignatureDocumentTest, BlocksOtherThanPrefixAndDigestAreRejected) {
  const SignedPackage package = signedPackage("blocks");
  const std::string prefix(reinterpret_cast<const char*>(kSha1DigestInfoPrefix), 15);
  const std::string digest = digestSignedInfo(package.text, false);
  std::string otherDigest = digest;
  // Index 19 is the last byte of the 20-byte digest. One flipped bit there shows that the
  // comparison runs to the end.
  otherDigest[19] = static_cast<char>(otherDigest[19] ^ 1);
  std::string otherPrefix = prefix;
  // The length stays at 15, so only a comparison of the prefix bytes can tell the two apart.
  otherPrefix[5] = 0x06;
  const std::u16string folder = fromPath(package.folder);
  EXPECT_TRUE(verifySignedInfo(withSignedBlock(package, prefix + digest), folder, folder, false));
  EXPECT_FALSE(verifySignedInfo(withSignedBlock(package, prefix + otherDigest), folder, folder, false));
  // A block of 15 bytes that agrees as far as it goes is still refused, and so is one of 36 bytes
  // with a single byte too many.
  EXPECT_FALSE(verifySignedInfo(withSignedBlock(package, prefix), folder, folder, false));
  EXPECT_FALSE(verifySignedInfo(withSignedBlock(package, otherPrefix + digest), folder, folder, false));
  EXPECT_FALSE(verifySignedInfo(withSignedBlock(package, prefix + digest + "x"), folder, folder, false));
  // SHA-1 over SignedInfo whatever SignatureMethod names.
  std::string renamed = package.text;
  const std::string method = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
  renamed.replace(renamed.find(method), method.size(), "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256");
  // The renamed method is part of SignedInfo, so its digest has to be computed again from the
  // changed text.
  const std::string renamedDigest = digestSignedInfo(renamed, false);
  SignedPackage renamedPackage{package.folder, renamed, package.scratch};
  EXPECT_TRUE(verifySignedInfo(withSignedBlock(renamedPackage, prefix + renamedDigest), folder, folder, false));
}

TEST_F(SignatureDocumentTest, SignerKeyComesFromKeyInfoOnly) {
  const SignedPackage package = signedPackage("key");
  EXPECT_NE(getSignerPublicKey(package.text), nullptr);
  const std::string outside =
      "<Object><X509Certificate>" + test::pemBase64(kitPath("selfsigned.pem")) + "</X509Certificate></Object>";
  std::string text = package.text;
  // The other certificate goes in front of KeyInfo, where a search through the whole document
  // would meet it first.
  text.insert(text.find("<KeyInfo>"), outside);
  PublicKey fromKeyInfo = getSignerPublicKey(text);
  PublicKey original = getSignerPublicKey(package.text);
  ASSERT_NE(fromKeyInfo, nullptr);
  // EVP_PKEY_eq returns 1 for equal keys and 0 or a negative number otherwise, so the result is
  // compared with 1.
  EXPECT_EQ(EVP_PKEY_eq(fromKeyInfo.get(), original.get()), 1);
  const std::u16string folder = fromPath(package.folder);
  EXPECT_TRUE(verifySignedInfo(text, folder, folder, false));
  // An empty KeyInfo gives no key, even though a readable certificate follows it.
  EXPECT_EQ(getSignerPublicKey("<KeyInfo></KeyInfo>" + outside), nullptr);
}

}  // namespace
}  // namespace mopaksign
