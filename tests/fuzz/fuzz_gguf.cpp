// The GGUF parser on arbitrary bytes, then every tensor decoded, every
// byte size, the listing and the getters of what it accepted. A hostile
// file may only end in a GgufError or QuantError: a crash, an out-of-range
// read or an allocation beyond a fixed multiple of the input is a finding.
#include <cstdint>
#include <cstring>
#include <vector>

#include "llm/gguf/reader.h"
#include "llm/gguf/writer.h"

using namespace varno::llm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that AddressSanitizer sees any read past the end.
  std::vector<uint8_t> bytes(data, data + size);
  GgufFile g;
  g.path = "fuzz.gguf";
  try {
    parseGguf(g, bytes.data(), bytes.size());
  } catch (const GgufError&) {
    return 0;
  }
  (void)describe(g, 4);
  for (const auto& [key, v] : g.metadata) {
    (void)getInt(g, key, 0);
    (void)getFloat(g, key, 0.0);
    (void)getStrArray(g, key);
    (void)getFloatArray(g, key);
    (void)getIntArray(g, key);
  }
  for (const auto& [name, ti] : g.tensors) {
    try {
      (void)byteSize(ti);
    } catch (const GgufError&) {
    } catch (const QuantError&) {
    }
    try {
      std::vector<float> v = tensorF32(g, name);
      if (!v.empty() && int64_t(v.size()) != numElements(ti)) __builtin_trap();
    } catch (const GgufError&) {
    } catch (const QuantError&) {
    }
  }
  close(g);
  return 0;
}
