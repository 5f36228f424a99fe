// The inflate engine against its bit-serial reference and against zlib,
// and our compressor against zlib's inflate.
//
// The input is taken as a zlib stream (the seeds in tests/fuzz/seeds/inflate
// are zlib's own output at levels 0 to 9, fixed-Huffman streams and
// streams with several blocks). For every input:
// - the engine and the bit-serial decoder give the same bytes or the same
//   message, with and without an output limit, under the reports' rules
//   (a limit that discards) and under failing-limit rules;
// - when zlib inflates the raw data without error, the engine gives the
//   same bytes (zlib is stricter: it refuses incomplete codes and more than
//   286 or 30 symbols, which the engine decodes);
// - our compressor's stream of the input inflates, in zlib and in the
//   engine, to the input.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "base/inflate.h"
#include "base/inflate_serial.h"
#include "pictures/zflate.h"

using namespace varno;

namespace {

class LimitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void raiseLimit(const char* m) { throw LimitError(m); }

template <class Error, class F>
std::string outcome(F&& f) {
  try {
    return "ok:" + f();
  } catch (const Error& e) {
    return std::string("error:") + e.what();
  }
}

// zlib's raw inflate of data[start..]: true with the bytes when it reaches
// the end of the final block.
bool zlibInflateRaw(const std::string& data, size_t start, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + start));
  z.avail_in = static_cast<uInt>(data.size() - start);
  char buf[16384];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (out.size() > (64u << 20)) rc = Z_MEM_ERROR;
  } while (rc == Z_OK);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_inflate: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string data(reinterpret_cast<const char*>(bytes), size);
  const size_t start = size < 2 ? size : 2;

  const std::string mine = outcome<ValueError>([&] { return zflate::inflateRaw(data, 2); });
  const std::string ref =
      outcome<ValueError>([&] { return serial::inflateSerial(data, start, zflate::inflateRules()); });
  check(mine == ref, "engine and reference differ");

  // A limit from the last byte: the reports' rule discards past it...
  const int64_t limit = size ? static_cast<int64_t>(bytes[size - 1]) * 37 : 0;
  const std::string cut = outcome<ValueError>([&] { return zflate::inflateRaw(data, 2, limit); });
  const std::string cutRef =
      outcome<ValueError>([&] { return serial::inflateSerial(data, start, zflate::inflateRules(limit)); });
  check(cut == cutRef, "engine and reference differ under a discarding limit");
  if (mine.rfind("ok:", 0) == 0)
    check(
        cut == mine.substr(0, 3 + static_cast<size_t>(std::min<int64_t>(limit, static_cast<int64_t>(mine.size()) - 3))),
        "limit is not a prefix");
  else
    check(cut == mine, "a fault past the limit is lost");

  // ... and a failing limit (the language-model decoder's rule).
  InflateRules failing = zflate::inflateRules(limit);
  failing.failOverLimit = true;
  failing.raise = raiseLimit;
  const std::string f1 = outcome<LimitError>([&] { return inflateEngine(data, start, failing); });
  const std::string f2 = outcome<LimitError>([&] { return serial::inflateSerial(data, start, failing); });
  check(f1 == f2, "engine and reference differ under a failing limit");

  std::string z;
  if (zlibInflateRaw(data, start, z)) check(mine == "ok:" + z, "zlib inflates what the engine does not");

  const std::string packed = zflate::zlibCompress(data);
  std::string back;
  check(zlibInflateRaw(packed, 2, back) && back == data, "zlib does not read our stream back");
  check(zflate::zlibDecompress(packed) == data, "the engine does not read our stream back");
  uLong sum = adler32(1, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  check(zflate::adler32(data) == sum, "Adler-32 differs from zlib's");
  return 0;
}
