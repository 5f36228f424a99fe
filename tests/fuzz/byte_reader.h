// What the harnesses that drive a model with input bytes share: the check
// whose failure is a finding, and the reader that hands the input out
// byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varno::fuzz {

// A broken invariant stops the run where libFuzzer reports it.
inline void require(bool ok) {
  if (!ok) __builtin_trap();
}

// The input, consumed from the front; once it is used up every byte reads
// as 0, so a short input still drives a whole run.
struct ByteReader {
  const uint8_t* p;
  size_t n;

  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  // A text of fewer than `lengths` bytes, its length chosen by the next
  // byte; shorter when the input runs out.
  std::string text(size_t lengths) {
    size_t len = byte() % lengths;
    std::string s;
    while (len-- && n) s += char(byte());
    return s;
  }
};

}  // namespace varno::fuzz
