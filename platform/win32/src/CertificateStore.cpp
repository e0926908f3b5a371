// System certificate stores as folders of certificate files. A store's certificates are read
// at open into one shared block; each context handed out is a record of its own that keeps
// that block alive, so contexts stay valid after the store is closed, as on Windows.
#include <dirent.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ConfigFolder.h"
#include "Handles.h"
#include "Internal.h"
#include "win32posix/handles.h"
#include "win32posix/wincrypt.h"

namespace win32posix {
namespace {

// Larger files are not certificates (nor bundles of them) and are not read.
constexpr size_t kLargestFile = 16 * 1024 * 1024;

// Filled while the store is opened and const once shared. Contexts point straight into these byte
// vectors, so changing them later would leave callers with dangling encodings.
struct StoreContents {
  std::vector<std::vector<BYTE>> certificates;  // DER encodings
};

class CertificateStore : public KernelObject {
 public:
  explicit CertificateStore(std::shared_ptr<const StoreContents> contents) : contents(std::move(contents)) {}
  const std::shared_ptr<const StoreContents> contents;
};

// The address of `context` is both the pointer the caller holds and the key in the table.
// `contents` keeps the bytes behind pbCertEncoded alive, and `index` tells an enumeration where to
// go on.
struct ContextRecord {
  CERT_CONTEXT context{};
  // One reference belongs to the caller who receives the context; each duplicate adds one, and the
  // record goes when the count reaches 0.
  int references = 1;
  std::shared_ptr<const StoreContents> contents;
  size_t index = 0;
};

// Every context handed out, so a pointer the caller gives back is checked before use.
struct ContextTable {
  // Guards the map and the reference counts inside its records.
  std::mutex mutex;
  std::unordered_map<const CERT_CONTEXT*, std::unique_ptr<ContextRecord>> records;
};

ContextTable& Contexts() {
  static ContextTable* table = new ContextTable;  // never destroyed: contexts may be freed during exit
  return *table;
}

void Warn(const std::string& path, const char* message) {
  std::fprintf(stderr, "win32posix: %s: %s\n", path.c_str(), message);
}

// The plain DER of a parsed certificate, when `der` is exactly one certificate.
bool IsCertificate(const std::vector<BYTE>& der) {
  const unsigned char* cursor = der.data();
  // d2i_X509 moves the cursor past what it parsed, so trailing bytes show up as a cursor short of
  // the end: a 900-byte certificate followed by one newline stops at 900 of 901 and is refused.
  X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));  // NOLINT(google-runtime-int)
  bool whole = certificate != nullptr && cursor == der.data() + der.size();
  X509_free(certificate);
  return whole;
}

// The certificates of one PEM text, in their order: CERTIFICATE blocks as they are, TRUSTED
// CERTIFICATE blocks without OpenSSL's trust settings. Other blocks (keys) are passed over.
void AddPemCertificates(const std::string& text, const std::string& path, std::vector<std::vector<BYTE>>* out) {
  // The BIO reads `text` in place without copying it, so the text must outlive it. The file size
  // limit keeps the length within int.
  BIO* input = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  if (input == nullptr) return;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;  // NOLINT(google-runtime-int): OpenSSL's type
    if (PEM_read_bio(input, &name, &header, &data, &length) != 1) {
      // Running out of blocks also ends in an error, PEM_R_NO_START_LINE, which is the normal end
      // of the text. Another reason means a damaged block; certificates already added from this
      // file stay.
      unsigned long error = ERR_peek_last_error();  // NOLINT(google-runtime-int)
      if (ERR_GET_REASON(error) != PEM_R_NO_START_LINE)
        Warn(path, "unreadable PEM block; the rest of the file is not used");
      break;
    }
    std::vector<BYTE> der(data, data + length);
    if (std::strcmp(name, "TRUSTED CERTIFICATE") == 0) {
      // d2i_X509_AUX accepts the trust settings that follow the certificate, and i2d_X509 writes
      // back the certificate alone into a buffer it allocates. If either fails, `der` is left
      // empty and the check below refuses it.
      const unsigned char* cursor = data;
      X509* certificate = d2i_X509_AUX(nullptr, &cursor, length);
      unsigned char* plain = nullptr;
      int plainLength = certificate != nullptr ? i2d_X509(certificate, &plain) : -1;
      der = plainLength > 0 ? std::vector<BYTE>(plain, plain + plainLength) : std::vector<BYTE>();
      OPENSSL_free(plain);
      X509_free(certificate);
    }
    // Decided before `name` is freed; the frees must run for skipped blocks too, since
    // PEM_read_bio allocates all three for each block.
    bool isCertificate = std::strcmp(name, "CERTIFICATE") == 0 || std::strcmp(name, "X509 CERTIFICATE") == 0 ||
                         std::strcmp(name, "TRUSTED CERTIFICATE") == 0;
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    if (!isCertificate) continue;
    if (IsCertificate(der)) {
      out->push_back(std::move(der));
    } else {
      Warn(path, "a PEM certificate block that is not a certificate is not used");
    }
  }
  BIO_free(input);
  // Even a normal end leaves an error in OpenSSL's per-thread queue, where later OpenSSL calls on
  // this thread could mistake it for their own.
  ERR_clear_error();
}

// Reads one certificate file (PEM, possibly several certificates, or DER). A file that cannot
// be read or holds no certificate is reported and passed over.
void AddFileCertificates(const std::string& path, std::vector<std::vector<BYTE>>* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Warn(path, "cannot be read; not used");
    return;
  }
  std::string text;
  char buffer[65536];
  bool failed = false;
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      failed = count < 0;
      break;
    }
    text.append(buffer, static_cast<size_t>(count));
    // Checked after each chunk, so memory use stays within one buffer of the limit; a file of
    // exactly 16 MiB still passes.
    if (text.size() > kLargestFile) {
      failed = true;
      break;
    }
  }
  ::close(fd);
  if (failed) {
    Warn(path, "cannot be read or is too large; not used");
    return;
  }
  // The marker may stand anywhere, so PEM files with leading text are recognised. Without it the
  // whole file must be a single DER certificate.
  if (text.find("-----BEGIN") != std::string::npos) {
    AddPemCertificates(text, path, out);
    return;
  }
  std::vector<BYTE> der(text.begin(), text.end());
  if (IsCertificate(der)) {
    out->push_back(std::move(der));
  } else {
    Warn(path, "is not a certificate; not used");
  }
}

// The store's folder, read in file-name order. A missing folder is an empty store.
DWORD ReadStoreFolder(const std::string& folder, std::vector<std::vector<BYTE>>* out) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    if (errno == ENOENT) return ERROR_SUCCESS;
    return errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno);
  }
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  // readdir promises no order, so sorting is what makes the enumeration order repeatable. Names
  // compare byte by byte: "10.pem" comes before "2.pem".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = folder + '/' + name;
    struct stat info;
    // stat follows links, so a link to a regular file is read. The check also drops "." and "..",
    // and keeps the open from blocking on a named pipe.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;  // folders, dangling links
    AddFileCertificates(path, out);
  }
  return ERROR_SUCCESS;
}

// The system's trust anchors: the file OpenSSL itself would load ($SSL_CERT_FILE, else its
// built-in default). Missing, it adds nothing.
void AddSystemAnchors(std::vector<std::vector<BYTE>>* out) {
  std::string path;
  // An empty variable counts as unset and gives way to the built-in path.
  if (!EnvironmentValueUtf8(X509_get_default_cert_file_env(), &path) || path.empty())
    path = X509_get_default_cert_file();
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  AddFileCertificates(path, out);
}

// The caller's name only selects one of the three literals and never becomes part of the path
// itself: "my" opens the folder "MY", and a name such as "../x" matches nothing.
HCERTSTORE OpenStore(const std::string& name) {
  std::string folderName;
  for (const char* known : {"ROOT", "CA", "MY"})
    if (strcasecmp(name.c_str(), known) == 0) folderName = known;
  if (folderName.empty()) return Fail<HCERTSTORE>(ERROR_FILE_NOT_FOUND, nullptr);
  std::string base;
  if (DWORD status = UserConfigFolder(&base)) return Fail<HCERTSTORE>(status, nullptr);
  auto contents = std::make_shared<StoreContents>();
  if (DWORD status = ReadStoreFolder(base + "/win32posix/certificates/" + folderName, &contents->certificates))
    return Fail<HCERTSTORE>(status, nullptr);
  // Appended after the folder's files, which puts the anchors last in the enumeration. A
  // certificate present in both places is listed twice.
  if (folderName == "ROOT") AddSystemAnchors(&contents->certificates);
  // The handle is created only after all reading is done, so no caller can see a half-filled
  // store.
  HANDLE handle = InsertHandle(std::make_shared<CertificateStore>(std::move(contents)));
  return handle;
}

// Drops one reference of a known context; false when `context` is not one.
bool ReleaseContext(PCCERT_CONTEXT context) {
  // Declared before the lock so that it is destroyed after the unlock: dropping the last reference
  // to a store's contents may free many buffers, and that happens outside the mutex.
  std::unique_ptr<ContextRecord> released;
  ContextTable& table = Contexts();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.records.find(context);
  if (found == table.records.end()) return false;
  if (--found->second->references == 0) {
    released = std::move(found->second);
    table.records.erase(found);
  }
  return true;
}

}  // namespace
}  // namespace win32posix

HCERTSTORE WINAPI CertOpenSystemStoreW(HCRYPTPROV_LEGACY, LPCWSTR storeName) {
  if (storeName == nullptr) return win32posix::Fail<HCERTSTORE>(ERROR_INVALID_PARAMETER, nullptr);
  return win32posix::OpenStore(win32posix::Utf8FromUtf16(storeName));
}

HCERTSTORE WINAPI CertOpenSystemStoreA(HCRYPTPROV_LEGACY, LPCSTR storeName) {
  if (storeName == nullptr) return win32posix::Fail<HCERTSTORE>(ERROR_INVALID_PARAMETER, nullptr);
  return win32posix::OpenStore(storeName);
}

HCERTSTORE WINAPI CertOpenStore(LPCSTR provider, DWORD, HCRYPTPROV_LEGACY, DWORD flags, const void* parameter) {
  using namespace win32posix;
  // The provider is a small number carried in a pointer, so it is compared by value and must never
  // be dereferenced.
  if (provider != CERT_STORE_PROV_SYSTEM_W && provider != CERT_STORE_PROV_SYSTEM_A)
    return Fail<HCERTSTORE>(ERROR_NOT_SUPPORTED, nullptr);
  // Only the location bits count here: 0x00018000 (current user, read only) masks to 0x00010000
  // and passes, while 0x00020000 is refused.
  if ((flags & CERT_SYSTEM_STORE_LOCATION_MASK) != CERT_SYSTEM_STORE_CURRENT_USER)
    return Fail<HCERTSTORE>(ERROR_NOT_SUPPORTED, nullptr);
  if (parameter == nullptr) return Fail<HCERTSTORE>(ERROR_INVALID_PARAMETER, nullptr);
  // The provider also decides how `parameter` is read: as UTF-16 for the _W form, as a byte string
  // for _A.
  return OpenStore(provider == CERT_STORE_PROV_SYSTEM_W ? Utf8FromUtf16(static_cast<LPCWSTR>(parameter))
                                                        : std::string(static_cast<LPCSTR>(parameter)));
}

PCCERT_CONTEXT WINAPI CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT previous) {
  using namespace win32posix;
  // This reference keeps the contents alive through the call even if another thread closes the
  // store meanwhile.
  std::shared_ptr<CertificateStore> object = LookUpHandleAs<CertificateStore>(store);
  if (!object) return nullptr;
  size_t next = 0;
  if (previous != nullptr) {
    ContextTable& table = Contexts();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Each open builds its own contents block, so a context from another opening of the same store
    // is refused as well, and it is not freed in that case.
    auto found = table.records.find(previous);
    if (found == table.records.end() || found->second->contents != object->contents)
      return Fail<PCCERT_CONTEXT>(ERROR_INVALID_PARAMETER, nullptr);
    next = found->second->index + 1;
  }
  // ReleaseContext locks the same non-recursive mutex, so it has to run after the block above has
  // unlocked, and the index must be copied first because the record may vanish here.
  if (previous != nullptr) ReleaseContext(previous);
  // With three certificates, passing the context of index 2 gives 3 and ends the enumeration;
  // `previous` is already released, so the caller's loop has nothing left to free.
  if (next >= object->contents->certificates.size()) return Fail<PCCERT_CONTEXT>(CRYPT_E_NOT_FOUND, nullptr);

  auto record = std::make_unique<ContextRecord>();
  record->contents = object->contents;
  record->index = next;
  const std::vector<BYTE>& der = object->contents->certificates[next];
  record->context.dwCertEncodingType = X509_ASN_ENCODING;
  // The bytes are shared by all contexts for this certificate from the same opening, so they must
  // not be written through this pointer.
  record->context.pbCertEncoded = const_cast<BYTE*>(der.data());
  record->context.cbCertEncoded = static_cast<DWORD>(der.size());
  record->context.pCertInfo = nullptr;
  // Only the handle value is noted; it does not keep the store open.
  record->context.hCertStore = store;
  // Taken before the record is moved into the table; moving the unique_ptr leaves the record where
  // it is, so the pointer stays valid.
  PCCERT_CONTEXT context = &record->context;
  ContextTable& table = Contexts();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.records.emplace(context, std::move(record));
  return context;
}

PCCERT_CONTEXT WINAPI CertDuplicateCertificateContext(PCCERT_CONTEXT context) {
  using namespace win32posix;
  if (context == nullptr) return nullptr;
  ContextTable& table = Contexts();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.records.find(context);
  if (found == table.records.end()) return Fail<PCCERT_CONTEXT>(ERROR_INVALID_PARAMETER, nullptr);
  // The same pointer is returned, so every duplicate needs a free of its own.
  ++found->second->references;
  return context;
}

BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT context) {
  if (context == nullptr) return TRUE;
  return win32posix::ReleaseContext(context) ? TRUE : win32posix::Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
}

BOOL WINAPI CertCloseStore(HCERTSTORE store, DWORD flags) {
  using namespace win32posix;
  if (store == nullptr) return TRUE;
  std::shared_ptr<CertificateStore> object = LookUpHandleAs<CertificateStore>(store);
  if (!object) return FALSE;
  bool contextsHeld = false;
  if (flags & CERT_CLOSE_STORE_CHECK_FLAG) {
    ContextTable& table = Contexts();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Matching by contents block counts only contexts from this opening of the store.
    for (const auto& entry : table.records) contextsHeld = contextsHeld || entry.second->contents == object->contents;
  }
  // Held contexts do not stop the close, since each record has its own reference to the contents.
  // The pending status is reported only after the close has succeeded.
  if (!CloseHandle(store)) return FALSE;
  return contextsHeld ? Fail<BOOL>(CRYPT_E_PENDING_CLOSE, FALSE) : TRUE;
}
