#include "app/tls.h"

#include <dlfcn.h>

#include <cstdint>

namespace varno {

namespace {

// Newest first; the unversioned name only exists where the -dev package is
// installed, so it comes last.
const char* const kCryptoNames[] = {"libcrypto.so.3", "libcrypto.so.1.1", "libcrypto.so"};
const char* const kSslNames[] = {"libssl.so.3", "libssl.so.1.1", "libssl.so"};

void* cryptoLib = nullptr;
void* sslLib = nullptr;

template <size_t N>
void* openFirst(const char* const (&names)[N], std::string& tried) {
  for (const char* name : names) {
    // Global, so that libssl finds the libcrypto symbols opened here.
    if (void* h = dlopen(name, RTLD_NOW | RTLD_GLOBAL)) return h;
    if (!tried.empty()) tried += ", ";
    tried += name;
  }
  return nullptr;
}

}  // namespace

std::string loadTlsLibraries() {
  std::string tried;
  if (!cryptoLib) cryptoLib = openFirst(kCryptoNames, tried);
  if (!cryptoLib) return "impossible de charger libcrypto (essayé : " + tried + ")";
  tried.clear();
  if (!sslLib) sslLib = openFirst(kSslNames, tried);
  if (!sslLib) return "impossible de charger libssl (essayé : " + tried + ")";
  return "";
}

std::string initTls() {
  if (!sslLib) return "impossible d'initialiser TLS : libssl n'est pas chargée";
  // OpenSSL 1.1 and later: OPENSSL_init_ssl(opts, settings) returns 1.
  using InitSsl = int (*)(uint64_t, const void*);
  if (auto init = reinterpret_cast<InitSsl>(dlsym(sslLib, "OPENSSL_init_ssl"))) {
    if (init(0, nullptr) == 1) return "";
    return "impossible d'initialiser TLS (OPENSSL_init_ssl)";
  }
  // OpenSSL 1.0: SSL_library_init always returns 1.
  using LibraryInit = int (*)();
  if (auto init = reinterpret_cast<LibraryInit>(dlsym(sslLib, "SSL_library_init"))) {
    init();
    return "";
  }
  return "impossible d'initialiser TLS : aucune fonction d'initialisation dans libssl";
}

void* tlsCryptoLibrary() { return cryptoLib; }
void* tlsSslLibrary() { return sslLib; }

}  // namespace varno
