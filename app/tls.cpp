#include "app/tls.h"

#include <cstdint>
#include <iterator>
#include <vector>

#include "base/dynlib.h"

namespace varno {

namespace {

// Newest first; the unversioned name only exists where the -dev package is
// installed, so it comes last.
const char* const kCryptoNames[] = {"libcrypto.so.3", "libcrypto.so.1.1", "libcrypto.so"};
const char* const kSslNames[] = {"libssl.so.3", "libssl.so.1.1", "libssl.so"};

void* cryptoLib = nullptr;
void* sslLib = nullptr;

// Opens the first of `names` that the dynamic loader finds; `tried` lists
// them all, for the failure line.
template <size_t N>
void* openFirstName(const char* const (&names)[N], std::string& tried) {
  std::vector<std::string> candidates(std::begin(names), std::end(names));
  for (const std::string& name : candidates) tried += (tried.empty() ? "" : ", ") + name;
  // Global, so that libssl finds the libcrypto symbols opened here.
  return openFirst(candidates, RTLD_NOW | RTLD_GLOBAL);
}

}  // namespace

std::string loadTlsLibraries() {
  std::string tried;
  if (!cryptoLib) cryptoLib = openFirstName(kCryptoNames, tried);
  if (!cryptoLib) return "impossible de charger libcrypto (essayé : " + tried + ")";
  tried.clear();
  if (!sslLib) sslLib = openFirstName(kSslNames, tried);
  if (!sslLib) return "impossible de charger libssl (essayé : " + tried + ")";
  return "";
}

std::string initTls() {
  if (!sslLib) return "impossible d'initialiser TLS : libssl n'est pas chargée";
  // OpenSSL 1.1 and later: OPENSSL_init_ssl(opts, settings) returns 1.
  // OpenSSL's exit handler would free every table it built (4 % of an
  // empty program's instructions) while threads still running at exit may
  // be using them; the process's end frees them anyway. 1.1.1b and later
  // know the option; earlier ones ignore it.
  constexpr uint64_t kNoAtExit = 0x00080000;  // OPENSSL_INIT_NO_ATEXIT
  using InitSsl = int (*)(uint64_t, const void*);
  if (auto init = reinterpret_cast<InitSsl>(findSymbol(sslLib, "OPENSSL_init_ssl"))) {
    if (init(kNoAtExit, nullptr) == 1) return "";
    return "impossible d'initialiser TLS (OPENSSL_init_ssl)";
  }
  // OpenSSL 1.0: SSL_library_init always returns 1.
  using LibraryInit = int (*)();
  if (auto init = reinterpret_cast<LibraryInit>(findSymbol(sslLib, "SSL_library_init"))) {
    init();
    return "";
  }
  return "impossible d'initialiser TLS : aucune fonction d'initialisation dans libssl";
}

}  // namespace varno
