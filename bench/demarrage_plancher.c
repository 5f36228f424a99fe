/* The floor that the runtime's start-up order sets: the libraries it must
 * load before any program runs, loaded the way it loads them, and nothing
 * else. SDL3 and SDL3_ttf from linOS/ (named by the first argument),
 * libcrypto and libssl, TLS initialised; then the one line the empty
 * program prints. The floor side of bench/demarrage.sh. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define OPENSSL_INIT_NO_ATEXIT 0x00080000u

static void* open_or_die(const char* path, int flags) {
  void* h = dlopen(path, flags);
  if (!h) fprintf(stderr, "could not load: %s\n", path);
  return h;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage : demarrage_plancher LINOS\n");
    return 1;
  }
  char path[4096];
  snprintf(path, sizeof path, "%s/libSDL3.so", argv[1]);
  if (!open_or_die(path, RTLD_LAZY)) return 1;
  snprintf(path, sizeof path, "%s/libSDL3_ttf.so", argv[1]);
  if (!open_or_die(path, RTLD_LAZY)) return 1;
  if (!open_or_die("libcrypto.so.3", RTLD_NOW | RTLD_GLOBAL)) return 1;
  void* ssl = open_or_die("libssl.so.3", RTLD_NOW | RTLD_GLOBAL);
  if (!ssl) return 1;
  int (*init)(uint64_t, const void*);
  void* sym = dlsym(ssl, "OPENSSL_init_ssl");
  memcpy(&init, &sym, sizeof init);
  if (!init || init(OPENSSL_INIT_NO_ATEXIT, NULL) != 1) return 1;
  puts("x");
  return 0;
}
