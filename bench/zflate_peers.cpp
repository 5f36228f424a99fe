// One timing of the reports' zlib codec or of a peer, on the same buffers,
// for bench/reports.sh (which runs each as its own process, interleaved,
// and takes medians).
//
//   zflate_peers deflate ours|zlib1|zlib6|libdeflate6 FILE...
//   zflate_peers inflate ours|serial|zlib|libdeflate FILE...
//
// The buffers are the files plus two the reports make: page content
// streams (60 rows of text and frames per page) and RGB and alpha planes
// of a picture. deflate prints the input MB/s and the compressed size in
// per cent of the input; inflate decompresses zlib -6 streams of the same
// buffers (made untimed) and prints the output MB/s. Each buffer is run
// until 0.3 s of the thread's CPU time have passed (on a shared machine,
// the time the work took rather than the wait for a core); the figure is
// for the whole set. deflate ours also prints the start of the SHA-256 of
// everything it wrote, which must not change from one build to the next.
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "bench/timing.h"
#include "base/inflate_serial.h"
#include "reports/pdfwriter.h"
#include "pictures/zflate.h"

namespace {

std::string readAll(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// What a report's pages hold: rows of numbers and words in frames.
std::string contentStreams() {
  auto doc = varno::pdf::newPdf("");
  std::string all;
  for (int page = 0; page < 20; ++page) {
    varno::pdf::addPage(*doc, 595.276, 841.89);
    for (int row = 0; row < 60; ++row) {
      const double y = 800 - row * 12.5;
      varno::pdf::rect(*doc, 40, y - 3, 515, 12.5, varno::pdf::PdfRgb{0.6, 0.6, 0.6}, std::nullopt, 0.5, 0);
      varno::pdf::text(*doc, row % 7 == 0 ? 1 : 0, 9, 42.52, y,
                       "Client " + std::to_string(1000 + page * 60 + row) + " — facture n° " +
                           std::to_string((page * 7919 + row * 104729) % 100000) + " réglée",
                       {0, 0, 0}, false);
      varno::pdf::text(*doc, 8, 9, 480, y, std::to_string((row * 37 + page * 11) % 9973) + ",00 €", {0, 0, 0.4}, false);
    }
    all += doc->pages.back().content;
  }
  return all;
}

// A 640 x 480 picture: gradients, shapes and some noise, as RGB then alpha.
std::string picturePlanes() {
  const int w = 640, h = 480;
  std::string rgb, alpha;
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      const bool disc = (x - 320) * (x - 320) + (y - 240) * (y - 240) < 150 * 150;
      const int noise = static_cast<int>(seed >> 29);
      rgb += static_cast<char>(disc ? 220 : x * 255 / w);
      rgb += static_cast<char>(disc ? 40 + noise : y * 255 / h);
      rgb += static_cast<char>((x ^ y) & 0x3F);
      alpha += static_cast<char>(disc || y > 400 ? 255 : 128);
    }
  return rgb + alpha;
}

template <class F>
double secondsPerRun(F&& f) {
  int runs = 0;
  const kbbench::Stopwatch watch;
  double elapsed = 0;
  do {
    f();
    ++runs;
    elapsed = watch.cpuMs() / 1e3;
  } while (elapsed < 0.3);
  return elapsed / runs;
}

std::string zlibCompress(const std::string& in, int level) {
  uLongf n = compressBound(in.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size(), level);
  out.resize(n);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zflate_peers deflate|inflate IMPL FILE...\n");
    return 2;
  }
  const std::string op = argv[1], impl = argv[2];
  std::vector<std::string> buffers;
  for (int i = 3; i < argc; ++i) buffers.push_back(readAll(argv[i]));
  buffers.push_back(contentStreams());
  buffers.push_back(picturePlanes());

  libdeflate_compressor* ldc = libdeflate_alloc_compressor(6);
  libdeflate_decompressor* ldd = libdeflate_alloc_decompressor();
  double seconds = 0;
  size_t inBytes = 0, outBytes = 0;
  // Our compressed bytes, all buffers in turn, so that runs before and
  // after a change can be seen to write the same thing.
  std::string ourBytes;
  for (const std::string& b : buffers) {
    inBytes += b.size();
    if (op == "deflate") {
      std::string z;
      auto once = [&] {
        if (impl == "ours") {
          z = varno::zflate::zlibCompress(b);
        } else if (impl == "zlib1" || impl == "zlib6") {
          z = zlibCompress(b, impl == "zlib1" ? 1 : 6);
        } else {
          z.resize(libdeflate_zlib_compress_bound(ldc, b.size()));
          z.resize(libdeflate_zlib_compress(ldc, b.data(), b.size(), z.data(), z.size()));
        }
      };
      seconds += secondsPerRun(once);
      outBytes += z.size();
      if (impl == "ours") ourBytes += z;
    } else {
      const std::string z = zlibCompress(b, 6);
      std::string out;
      auto once = [&] {
        if (impl == "ours") {
          out = varno::zflate::zlibDecompress(z);
        } else if (impl == "serial") {
          out = varno::serial::inflateSerial(z, 2, varno::zflate::inflateRules());
        } else if (impl == "zlib") {
          uLongf n = b.size();
          out.resize(n);
          uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(z.data()), z.size());
          out.resize(n);
        } else {
          out.resize(b.size());
          size_t n = 0;
          libdeflate_zlib_decompress(ldd, z.data(), z.size(), out.data(), out.size(), &n);
          out.resize(n);
        }
      };
      seconds += secondsPerRun(once);
      if (out != b) {
        std::fprintf(stderr, "%s: wrong output\n", impl.c_str());
        return 1;
      }
      outBytes += z.size();
    }
  }
  libdeflate_free_compressor(ldc);
  libdeflate_free_decompressor(ldd);
  std::printf("%s %s MB/s %.1f size %.2f bytes %zu", op.c_str(), impl.c_str(), inBytes / seconds / 1e6,
              100.0 * static_cast<double>(outBytes) / static_cast<double>(inBytes), inBytes);
  if (!ourBytes.empty()) std::printf(" sha256 %s", varno::toHex(varno::sha256(ourBytes)).substr(0, 16).c_str());
  std::printf("\n");
  return 0;
}
