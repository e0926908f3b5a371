// The certificate stores as folders of certificate files. The certificates are made here with
// OpenSSL, which also serves as the oracle for their DER encodings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "win32posix/win32.h"

namespace {

using zorbel::test::WriteTextFile;
using Der = std::vector<BYTE>;

std::string StoreFolder(const std::string& store) {
  return std::string(std::getenv("XDG_CONFIG_HOME")) + "/win32posix/certificates/" + store;
}

struct Certificate {
  Der der;
  std::string pem;
};

// A self-signed certificate named `name`.
Certificate MakeCertificate(const std::string& name) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1,
                             0);
  X509_set_issuer_name(certificate.get(), subject);
  X509_set_pubkey(certificate.get(), key.get());
  X509_sign(certificate.get(), key.get(), EVP_sha256());

  Certificate result;
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate.get(), &der);
  result.der.assign(der, der + length);
  OPENSSL_free(der);
  BIO* pem = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(pem, certificate.get());
  char* text = nullptr;
  long size = BIO_get_mem_data(pem, &text);  // NOLINT(google-runtime-int): OpenSSL's type
  result.pem.assign(text, static_cast<size_t>(size));
  BIO_free(pem);
  return result;
}

std::string Bytes(const Der& der) { return std::string(der.begin(), der.end()); }

// Every certificate of an open store, in enumeration order; the store stays open.
std::vector<Der> Enumerate(HCERTSTORE store) {
  std::vector<Der> all;
  PCCERT_CONTEXT context = nullptr;
  while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
    EXPECT_EQ(context->dwCertEncodingType, static_cast<DWORD>(X509_ASN_ENCODING));
    EXPECT_EQ(context->hCertStore, store);
    all.emplace_back(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
  }
  EXPECT_EQ(GetLastError(), CRYPT_E_NOT_FOUND);
  return all;
}

std::vector<Der> ReadStore(const char16_t* name) {
  HCERTSTORE store = CertOpenSystemStoreW(0, name);
  EXPECT_NE(store, nullptr) << GetLastError();
  if (store == nullptr) return {};
  std::vector<Der> all = Enumerate(store);
  EXPECT_TRUE(CertCloseStore(store, 0));
  return all;
}

TEST(CertificateStore, MissingOrEmptyFolderIsAnEmptyStore) {
  EXPECT_THAT(ReadStore(u"CA"), testing::IsEmpty());
  std::filesystem::create_directories(StoreFolder("MY"));
  EXPECT_THAT(ReadStore(u"MY"), testing::IsEmpty());
}

TEST(CertificateStore, PemAndDerFilesAreEnumeratedInNameOrder) {
  Certificate first = MakeCertificate("first"), second = MakeCertificate("second"), third = MakeCertificate("third"),
              fourth = MakeCertificate("fourth");
  const std::string folder = StoreFolder("MY");
  WriteTextFile(folder + "/a-bundle.pem", "comment before\n" + first.pem + "between\n" + second.pem);
  WriteTextFile(folder + "/b.der", Bytes(third.der));
  WriteTextFile(folder + "/c.crt", fourth.pem);
  // Passed over: files that are not certificates, keys, subfolders and dangling links.
  WriteTextFile(folder + "/README", "not a certificate\n");
  WriteTextFile(folder + "/truncated.der", Bytes(Der(third.der.begin(), third.der.end() - 5)));
  WriteTextFile(folder + "/key.pem",
                "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEG\n-----END PRIVATE KEY-----\n");
  WriteTextFile(folder + "/sub/inner.pem", first.pem);
  std::filesystem::create_symlink(folder + "/nowhere", folder + "/dangling.pem");

  std::vector<Der> expected = {first.der, second.der, third.der, fourth.der};
  EXPECT_EQ(ReadStore(u"MY"), expected);
  // The same store through the system-store provider, named in another letter case.
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, u"my");
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(Enumerate(store), expected);
  EXPECT_TRUE(CertCloseStore(store, 0));
  store = CertOpenSystemStoreA(0, "My");
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(Enumerate(store), expected);
  EXPECT_TRUE(CertCloseStore(store, 0));
}

TEST(CertificateStore, RootAddsTheSystemTrustAnchors) {
  Certificate mine = MakeCertificate("mine"), anchor = MakeCertificate("anchor"), other = MakeCertificate("other");
  WriteTextFile(StoreFolder("ROOT") + "/mine.pem", mine.pem);
  const std::string bundle = zorbel::test::TestRoot() + "/anchors.pem";
  WriteTextFile(bundle, anchor.pem + other.pem);
  // Where OpenSSL itself looks first; the layer reads it from its own environment block.
  const std::u16string bundleName(bundle.begin(), bundle.end());  // an ASCII path
  ASSERT_TRUE(SetEnvironmentVariableW(u"SSL_CERT_FILE", bundleName.c_str()));

  EXPECT_EQ(ReadStore(u"ROOT"), (std::vector<Der>{mine.der, anchor.der, other.der}));
  EXPECT_EQ(ReadStore(u"CA"), std::vector<Der>());  // the anchors are in "ROOT" only
}

TEST(CertificateStore, ContextsAreCountedAndOutliveTheirStore) {
  Certificate first = MakeCertificate("first"), second = MakeCertificate("second");
  WriteTextFile(StoreFolder("CA") + "/both.pem", first.pem + second.pem);
  HCERTSTORE store = CertOpenSystemStoreW(0, u"CA");
  ASSERT_NE(store, nullptr);
  PCCERT_CONTEXT context = CertEnumCertificatesInStore(store, nullptr);
  ASSERT_NE(context, nullptr);
  PCCERT_CONTEXT kept = CertDuplicateCertificateContext(context);
  EXPECT_EQ(kept, context);
  PCCERT_CONTEXT next = CertEnumCertificatesInStore(store, context);  // frees one reference of `context`
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(Der(next->pbCertEncoded, next->pbCertEncoded + next->cbCertEncoded), second.der);

  // Closing with contexts still held closes the store and says so; the contexts stay valid.
  EXPECT_FALSE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG));
  EXPECT_EQ(GetLastError(), CRYPT_E_PENDING_CLOSE);
  EXPECT_EQ(Der(kept->pbCertEncoded, kept->pbCertEncoded + kept->cbCertEncoded), first.der);
  EXPECT_EQ(CertEnumCertificatesInStore(store, next), nullptr);  // the handle is gone
  EXPECT_TRUE(CertFreeCertificateContext(kept));
  EXPECT_TRUE(CertFreeCertificateContext(next));
  EXPECT_FALSE(CertFreeCertificateContext(next));  // already freed: refused, not a double free
  EXPECT_TRUE(CertFreeCertificateContext(nullptr));
  EXPECT_TRUE(CertCloseStore(nullptr, 0));
}

TEST(CertificateStore, OpenFailsForOtherNamesProvidersAndLocations) {
  struct Case {
    const char* what;
    std::function<HCERTSTORE()> open;
    DWORD error;
  };
  const Case cases[] = {
      {"unknown store", [] { return CertOpenSystemStoreW(0, u"Trust"); }, ERROR_FILE_NOT_FOUND},
      {"a path", [] { return CertOpenSystemStoreW(0, u"../ROOT"); }, ERROR_FILE_NOT_FOUND},
      {"a path inside", [] { return CertOpenSystemStoreA(0, "ROOT/../MY"); }, ERROR_FILE_NOT_FOUND},
      {"no name", [] { return CertOpenSystemStoreA(0, nullptr); }, ERROR_INVALID_PARAMETER},
      {"machine stores",
       [] { return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, u"ROOT"); },
       ERROR_NOT_SUPPORTED},
      {"another provider",
       [] {
         return CertOpenStore(reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(2)), 0, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                              nullptr);
       },
       ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(c.open(), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

TEST(CertificateStore, StorePathThatIsNoFolderFailsTheOpen) {
  WriteTextFile(StoreFolder("CA"), "not a folder\n");
  SetLastError(0);
  EXPECT_EQ(CertOpenSystemStoreW(0, u"CA"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST(CertificateStore, FolderThatCannotBeReadFailsTheOpen) {
  // A file where the store's folder belongs: no one, root included, can list it.
  std::filesystem::create_directories(std::filesystem::path(StoreFolder("CA")).parent_path());
  std::ofstream(StoreFolder("CA")) << "not a folder";
  SetLastError(0);
  EXPECT_EQ(CertOpenSystemStoreW(0, u"CA"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));

  // Permission bits do not stop root from reading a folder.
  if (geteuid() == 0) return;
  std::filesystem::create_directories(StoreFolder("MY"));
  ASSERT_EQ(chmod(StoreFolder("MY").c_str(), 0), 0);
  SetLastError(0);
  EXPECT_EQ(CertOpenSystemStoreW(0, u"MY"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  chmod(StoreFolder("MY").c_str(), 0700);
}

}  // namespace
