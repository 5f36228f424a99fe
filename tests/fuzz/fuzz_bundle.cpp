// The embedded-project block. The input is the block in clear; it is
// sealed and scrambled first so that the fuzzer works on the structure the
// reader sees, not on the keystream or the digest.
#include "app/bundle.h"
#include "base/crypto.h"
#include "lang/core.h"
#include "tests/fuzz/harness.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string block(fuzz::bytes(data, size));
  block += std::string(kSealMagic) + sha256(block);
  unscramble(block);
  try {
    Bundle b = decodeBundle(block);
    for (const auto& file : b.files) joinNormalized("/projet", file.first);
    joinNormalized("/projet", b.mainFile);
  } catch (const ValueError&) {
  }
  return 0;
}
