#include "packages/net/net_tls.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <vector>

#include "base/dynlib.h"
#include "packages/net/net_socket.h"

namespace varno {

namespace {

// ---------------------------------------------------------------------------
// The OpenSSL functions we call, resolved once from the libraries start-up
// opened. Opaque handles are void*; the constants are OpenSSL's.

constexpr long kCtrlMode = 33;                        // SSL_CTRL_MODE
constexpr long kCtrlOptions = 32;                     // SSL_CTRL_OPTIONS (1.1: a macro over ctrl)
constexpr long kCtrlSetTlsextHostname = 55;           // SSL_CTRL_SET_TLSEXT_HOSTNAME
constexpr long kModeAutoRetry = 0x4;                  // SSL_MODE_AUTO_RETRY
constexpr uint64_t kOpIgnoreUnexpectedEof = 1u << 7;  // SSL_OP_IGNORE_UNEXPECTED_EOF (3.0)
constexpr int kVerifyPeer = 1;                        // SSL_VERIFY_PEER
constexpr unsigned kNoPartialWildcards = 0x4;         // X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS
constexpr int kErrWantRead = 2, kErrWantWrite = 3, kErrSyscall = 5, kErrZeroReturn = 6;

struct SslApi {
  const void* (*clientMethod)() = nullptr;
  void* (*ctxNew)(const void*) = nullptr;
  void (*ctxFree)(void*) = nullptr;
  int (*ctxSetCipherList)(void*, const char*) = nullptr;
  int (*ctxSetCiphersuites)(void*, const char*) = nullptr;  // 1.1.1 and later
  uint64_t (*ctxSetOptions)(void*, uint64_t) = nullptr;     // a function from 3.0
  long (*ctxCtrl)(void*, int, long, void*) = nullptr;
  void (*ctxSetVerify)(void*, int, void*) = nullptr;
  int (*ctxLoadVerifyLocations)(void*, const char*, const char*) = nullptr;
  void* (*sslNew)(void*) = nullptr;
  void (*sslFree)(void*) = nullptr;
  int (*setFd)(void*, int) = nullptr;
  long (*sslCtrl)(void*, int, long, void*) = nullptr;
  int (*set1Host)(void*, const char*) = nullptr;
  void* (*get0Param)(void*) = nullptr;
  int (*connect)(void*) = nullptr;
  int (*getError)(const void*, int) = nullptr;
  int (*read)(void*, void*, int) = nullptr;
  int (*write)(void*, const void*, int) = nullptr;
  int (*shutdown)(void*) = nullptr;
  long (*getVerifyResult)(const void*) = nullptr;
  int (*paramSet1IpAsc)(void*, const char*) = nullptr;
  void (*paramSetHostflags)(void*, unsigned) = nullptr;
  const char* (*verifyErrorString)(long) = nullptr;
  unsigned long (*errGetError)() = nullptr;
  void (*errErrorStringN)(unsigned long, char*, size_t) = nullptr;
  void (*errClearError)() = nullptr;
  std::string failure;  // why the API is unusable ("" when it is)
};

// The same names, in the same order, as start-up's loader: a library it
// opened is found again, already loaded.
const char* const kCryptoNames[] = {"libcrypto.so.3", "libcrypto.so.1.1", "libcrypto.so"};
const char* const kSslNames[] = {"libssl.so.3", "libssl.so.1.1", "libssl.so"};

// Already loaded by start-up, found again first; else opened here. Global,
// as start-up opens them, so that libssl finds libcrypto's symbols.
template <size_t N>
void* reopen(const char* const (&names)[N]) {
  std::vector<std::string> candidates(std::begin(names), std::end(names));
  if (void* h = openFirst(candidates, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD)) return h;
  return openFirst(candidates, RTLD_NOW | RTLD_GLOBAL);
}

// The name of the first function the libraries lack, in the order below
// (libssl's, then libcrypto's); null when all are there. The optional
// ones are looked up on the side.
const char* resolveAll(void* ssl, void* crypto, SslApi& a) {
  a.clientMethod = reinterpret_cast<const void* (*)()>(findSymbol(ssl, "TLS_client_method"));
  if (!a.clientMethod) {
    // Before 1.1 the same method had the old name.
    const EntryPoint older[] = {entryPoint("SSLv23_client_method", a.clientMethod)};
    if (const char* missing = resolveEntries(ssl, older)) return missing;
  }
  a.ctxSetCiphersuites = reinterpret_cast<int (*)(void*, const char*)>(findSymbol(ssl, "SSL_CTX_set_ciphersuites"));
  a.ctxSetOptions = reinterpret_cast<uint64_t (*)(void*, uint64_t)>(findSymbol(ssl, "SSL_CTX_set_options"));
  const EntryPoint sslEntries[] = {
      entryPoint("SSL_CTX_new", a.ctxNew),
      entryPoint("SSL_CTX_free", a.ctxFree),
      entryPoint("SSL_CTX_set_cipher_list", a.ctxSetCipherList),
      entryPoint("SSL_CTX_ctrl", a.ctxCtrl),
      entryPoint("SSL_CTX_set_verify", a.ctxSetVerify),
      entryPoint("SSL_CTX_load_verify_locations", a.ctxLoadVerifyLocations),
      entryPoint("SSL_new", a.sslNew),
      entryPoint("SSL_free", a.sslFree),
      entryPoint("SSL_set_fd", a.setFd),
      entryPoint("SSL_ctrl", a.sslCtrl),
      entryPoint("SSL_set1_host", a.set1Host),
      entryPoint("SSL_get0_param", a.get0Param),
      entryPoint("SSL_connect", a.connect),
      entryPoint("SSL_get_error", a.getError),
      entryPoint("SSL_read", a.read),
      entryPoint("SSL_write", a.write),
      entryPoint("SSL_shutdown", a.shutdown),
      entryPoint("SSL_get_verify_result", a.getVerifyResult),
  };
  if (const char* missing = resolveEntries(ssl, sslEntries)) return missing;
  const EntryPoint cryptoEntries[] = {
      entryPoint("X509_VERIFY_PARAM_set1_ip_asc", a.paramSet1IpAsc),
      entryPoint("X509_VERIFY_PARAM_set_hostflags", a.paramSetHostflags),
      entryPoint("X509_verify_cert_error_string", a.verifyErrorString),
      entryPoint("ERR_get_error", a.errGetError),
      entryPoint("ERR_error_string_n", a.errErrorStringN),
      entryPoint("ERR_clear_error", a.errClearError),
  };
  return resolveEntries(crypto, cryptoEntries);
}

SslApi loadApi() {
  SslApi a;
  void* crypto = reopen(kCryptoNames);
  void* ssl = reopen(kSslNames);
  if (!crypto || !ssl) {
    a.failure = "TLS indisponible : libssl ou libcrypto introuvable";
    return a;
  }
  if (const char* missing = resolveAll(ssl, crypto, a))
    a.failure = std::string("TLS indisponible : fonction ") + missing + " absente de OpenSSL";
  return a;
}

const SslApi& sslApi() {
  static const SslApi a = loadApi();
  if (!a.failure.empty()) throw NetError(NetErrorKind::Tls, a.failure);
  return a;
}

// The text of the oldest error queued by the library, else `fallback`.
std::string queuedError(const SslApi& a, const char* fallback) {
  unsigned long code = a.errGetError();
  if (!code) return fallback;
  char buf[256];
  a.errErrorStringN(code, buf, sizeof buf);
  a.errClearError();
  return std::string("TLS : ") + buf;
}

const char* const kCipherList =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:DHE-RSA-AES128-GCM-SHA256:"
    "DHE-RSA-AES256-GCM-SHA384";
const char* const kTls13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

// CA places: the variables first, then where Debian and its relatives keep
// their bundles. Each entry is (file, folder); the first that loads wins.
bool loadCaList(const SslApi& a, void* ctx) {
  const char* envFile = getenv("SSL_CERT_FILE");
  const char* envDir = getenv("SSL_CERT_DIR");
  if (envFile && *envFile && a.ctxLoadVerifyLocations(ctx, envFile, nullptr) == 1) return true;
  if (envDir && *envDir && a.ctxLoadVerifyLocations(ctx, nullptr, envDir) == 1) return true;
  static const char* const kFiles[] = {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                                       "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"};
  for (const char* f : kFiles)
    if (a.ctxLoadVerifyLocations(ctx, f, nullptr) == 1) return true;
  return a.ctxLoadVerifyLocations(ctx, nullptr, "/etc/ssl/certs") == 1;
}

// Why the certificate was refused, in French for the results a user meets
// (numbers of OpenSSL's X509_V_ERR_*, the same in every version loaded
// here); any other keeps the library's own text.
std::string verifyFailureText(const SslApi& a, long code, const std::string& host) {
  switch (code) {
    case 2: return "certificat de l'émetteur introuvable";
    case 7: return "signature du certificat invalide";
    case 9: return "certificat pas encore valide";
    case 10: return "certificat expiré";
    case 18: return "certificat auto-signé";
    case 19: return "certificat auto-signé dans la chaîne de certification";
    case 20: return "autorité de certification inconnue";
    case 21: return "signature du certificat impossible à vérifier";
    case 22: return "chaîne de certification trop longue";
    case 23: return "certificat révoqué";
    case 26: return "certificat non prévu pour cet usage";
    case 27: return "certificat sans confiance";
    case 28: return "certificat rejeté";
    case 62: return "le certificat ne correspond pas au nom « " + host + " »";
    case 64: return "le certificat ne correspond pas à l'adresse « " + host + " »";
    case 66: return "clé du certificat trop courte";
    case 67: return "clé de l'autorité de certification trop courte";
    case 68: return "algorithme de signature de l'autorité de certification trop faible";
    default: {
      const char* text = a.verifyErrorString(code);
      return text ? text : "erreur de vérification " + std::to_string(code);
    }
  }
}

// The most one call moves: the library counts bytes in an int.
int oneCallLength(size_t len) { return len > (1u << 30) ? (1 << 30) : int(len); }

// One SSL_read or SSL_write on `ssl` (`call`), carried through as both
// need: made again, after waiting on the socket up to the deadline, for as
// long as the library wants the socket ready. Gives the bytes moved, or 0
// when the peer closed or has gone (reset, broken pipe); raises the OS
// error, else the queued TLS error or `failure`.
template <class Call>
size_t carryThrough(const SslApi& a, void* ssl, int fd, int64_t deadlineMs, int64_t idleMs, const char* failure,
                    Call&& call) {
  for (;;) {
    a.errClearError();
    errno = 0;
    int rc = call();
    if (rc > 0) return size_t(rc);
    int err = a.getError(ssl, rc);
    if (err == kErrWantRead || err == kErrWantWrite) {
      waitFdIdle(fd, err == kErrWantWrite, deadlineMs, idleMs);
      continue;
    }
    if (err == kErrZeroReturn) return 0;
    if (err == kErrSyscall) {
      int e = errno;
      if (e == 0 || e == ECONNRESET || e == EPIPE) return 0;
      if (e == EINTR) continue;
      throwOs(e);
    }
    throw NetError(NetErrorKind::Tls, queuedError(a, failure));
  }
}

}  // namespace

std::shared_ptr<TlsContext> TlsContext::make() {
  const SslApi& a = sslApi();
  a.errClearError();
  void* ctx = a.ctxNew(a.clientMethod());
  if (!ctx) throw NetError(NetErrorKind::Tls, queuedError(a, "TLS : contexte impossible à créer"));
  std::shared_ptr<TlsContext> out(new TlsContext);
  out->ctx_ = ctx;
  a.ctxSetCipherList(ctx, kCipherList);
  if (a.ctxSetCiphersuites) a.ctxSetCiphersuites(ctx, kTls13Suites);
  a.ctxCtrl(ctx, kCtrlMode, kModeAutoRetry, nullptr);
  // Many servers close without the closing alert; that end reads as the
  // end of the data, as it does without TLS.
  if (a.ctxSetOptions)
    a.ctxSetOptions(ctx, kOpIgnoreUnexpectedEof);
  else
    a.ctxCtrl(ctx, kCtrlOptions, long(kOpIgnoreUnexpectedEof), nullptr);
  a.ctxSetVerify(ctx, kVerifyPeer, nullptr);
  if (!loadCaList(a, ctx)) {
    a.errClearError();
    throw NetError(NetErrorKind::Tls, "TLS : aucune liste d'autorités de certification lisible");
  }
  a.errClearError();
  return out;
}

TlsContext::~TlsContext() {
  if (ctx_) sslApi().ctxFree(ctx_);
}

std::shared_ptr<TlsContext> threadTlsContext() {
  thread_local std::shared_ptr<TlsContext> ctx;
  if (!ctx) ctx = TlsContext::make();
  return ctx;
}

bool isIpLiteral(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

TlsConn::TlsConn(std::shared_ptr<TlsContext> ctx, int fd, const std::string& host, int64_t deadlineMs, int64_t idleMs)
    : ctx_(std::move(ctx)), fd_(fd) {
  const SslApi& a = sslApi();
  a.errClearError();
  ssl_ = a.sslNew(ctx_->raw());
  if (!ssl_) throw NetError(NetErrorKind::Tls, queuedError(a, "TLS : connexion impossible à créer"));
  a.setFd(ssl_, fd);
  // A literal address gets no SNI (names only) but must be one of the
  // certificate's IP entries; a name goes as SNI and must match.
  bool ok;
  if (isIpLiteral(host)) {
    ok = a.paramSet1IpAsc(a.get0Param(ssl_), host.c_str()) == 1;
  } else {
    a.paramSetHostflags(a.get0Param(ssl_), kNoPartialWildcards);
    ok = a.sslCtrl(ssl_, kCtrlSetTlsextHostname, 0, const_cast<char*>(host.c_str())) == 1 &&
         a.set1Host(ssl_, host.c_str()) == 1;
  }
  if (!ok) {
    a.sslFree(ssl_);
    throw NetError(NetErrorKind::Tls, queuedError(a, "TLS : nom d'hôte refusé"));
  }
  for (;;) {
    int rc = a.connect(ssl_);
    if (rc == 1) break;
    int err = a.getError(ssl_, rc);
    try {
      if (err == kErrWantRead || err == kErrWantWrite) {
        waitFdIdle(fd, err == kErrWantWrite, deadlineMs, idleMs);
        continue;
      }
    } catch (...) {
      a.sslFree(ssl_);
      throw;
    }
    long verify = a.getVerifyResult(ssl_);
    std::string text = verify != 0 ? "TLS : certificat refusé : " + verifyFailureText(a, verify, host)
                                   : queuedError(a, "TLS : échec de la négociation (connexion fermée)");
    a.errClearError();
    a.sslFree(ssl_);
    throw NetError(NetErrorKind::Tls, text);
  }
}

TlsConn::~TlsConn() {
  if (ssl_) sslApi().sslFree(ssl_);
}

size_t TlsConn::read(char* buf, size_t len, int64_t deadlineMs, int64_t idleMs) {
  const SslApi& a = sslApi();
  const int want = oneCallLength(len);
  return carryThrough(a, ssl_, fd_, deadlineMs, idleMs, "TLS : erreur de lecture",
                      [&] { return a.read(ssl_, buf, want); });
}

size_t TlsConn::write(const char* buf, size_t len, int64_t deadlineMs, int64_t idleMs) {
  const SslApi& a = sslApi();
  const int want = oneCallLength(len);
  return carryThrough(a, ssl_, fd_, deadlineMs, idleMs, "TLS : erreur d'écriture",
                      [&] { return a.write(ssl_, buf, want); });
}

void TlsConn::shutdown() {
  const SslApi& a = sslApi();
  a.shutdown(ssl_);  // one call: sends our alert, does not wait for the peer's
  a.errClearError();
}

}  // namespace varno
