// One timing of the picture decoders or of their peers (libpng,
// libjpeg-turbo: benchmarks only), decoding from memory, for
// bench/pictures.sh (each run its own process, interleaved, medians).
//
//   picture_peers png|jpeg ours|peer|scalar|avx2 FILE
//   picture_peers png|jpeg hash FILE
//   picture_peers png|jpeg pair FILE
//
// Prints the megapixels per second of the decoder chosen (repeated until
// it has used 1 s of CPU time) and, untimed, the largest difference of any RGB sample
// between ours and the peer on the same file: 0 for PNG (16-bit samples
// are compared by their high byte), a few units for JPEG (the peer's fast
// integer transform against our float64 one). libjpeg-turbo is asked for
// RGBX, four bytes a pixel as ours writes (the callers take RGBA), so
// that both sides do the same work. "hash" prints the SHA-256
// of our RGBA pixels instead, to compare two builds of the decoder;
// "scalar" and "avx2" time ours with the JPEG decoder's scalar or AVX2
// kernels (by default it takes the widest the processor has). "pair"
// decodes with ours and the peer in turn within one process, 41 rounds
// of one decode each, and prints the median of the rounds' time ratios
// (the peer's over ours) and each side's median time: on a loaded
// machine the two decodes of a round meet the same load, where separate
// processes a second apart may not.
// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "pictures/imagedecode.h"
#include "pictures/jpegdecode.h"
#include "pictures/picturefile.h"

namespace {

// The levels of our JPEG kernels (the peer picks its own SIMD from the
// processor).
const char* const kLevels[] = {"scalar", "avx2", "avx512"};

// The process's CPU time, in seconds: on a shared machine the wall clock
// also counts the time other programs hold the core.
double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Rgb {
  int64_t width = 0, height = 0;
  int channels = 3;               // RGB, or RGBX / RGBA (the fourth not compared)
  std::vector<unsigned char> px;  // `channels` per pixel, pre-faulted
};

// libpng to 8-bit RGB: palettes and low depths expanded, the high byte of
// 16-bit samples, alpha dropped.
void pngPeer(const std::string& file, Rgb& out) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) std::abort();
  img.format = PNG_FORMAT_RGB;
  out.width = img.width;
  out.height = img.height;
  out.px.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.px.data(), 0, nullptr)) std::abort();
}

void jpegPeer(const std::string& file, Rgb& out) {
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(file.data()), file.size());
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_EXT_RGBX;
  jpeg_start_decompress(&c);
  out.width = c.output_width;
  out.height = c.output_height;
  out.channels = 4;
  out.px.resize(static_cast<size_t>(out.width * out.height * 4));
  while (c.output_scanline < c.output_height) {
    unsigned char* row = out.px.data() + static_cast<size_t>(c.output_scanline) * out.width * 4;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
}

void ours(bool png, const std::string& file, Rgb& out) {
  const varno::picture::DecodedImage img = png ? varno::picture::decodePng(file) : varno::picture::decodeJpeg(file);
  out.width = img.width;
  out.height = img.height;
  out.channels = png ? 3 : 4;
  out.px.resize(static_cast<size_t>(img.width * img.height * out.channels));
  for (size_t i = 0, j = 0; i < img.pixels.size(); i += 4, j += out.channels)
    std::memcpy(&out.px[j], img.pixels.data() + i, out.channels);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: picture_peers png|jpeg ours|peer|scalar|avx2|hash|pair FILE\n");
    return 2;
  }
  const bool png = std::strcmp(argv[1], "png") == 0, scalar = std::strcmp(argv[2], "scalar") == 0;
  const bool avx2 = std::strcmp(argv[2], "avx2") == 0;
  const bool mine = scalar || avx2 || std::strcmp(argv[2], "ours") == 0;
  if (scalar) varno::picture::setJpegKernels(varno::picture::JpegKernels::scalar);
  if (avx2) varno::picture::setJpegKernels(varno::picture::JpegKernels::avx2);
  // Pre-faulted buffers for every decoder: large blocks come from the heap
  // and stay mapped once freed, so after the first (untimed) decode the
  // timed ones reuse memory already touched, as the peers' pre-made output
  // buffers are, and no run pays the kernel's page faults.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const std::string file = varno::picture::readPictureFile(argv[3]);
  if (std::strcmp(argv[2], "hash") == 0) {
    const auto img = png ? varno::picture::decodePng(file) : varno::picture::decodeJpeg(file);
    std::printf("%s\n", varno::toHex(varno::sha256(img.pixels)).c_str());
    return 0;
  }
  auto decodePeer = [&](Rgb& r) { png ? pngPeer(file, r) : jpegPeer(file, r); };
  Rgb a, b;
  decodePeer(b);
  if (std::strcmp(argv[2], "pair") == 0) {
    auto decodeOurs = [&] { return png ? varno::picture::decodePng(file) : varno::picture::decodeJpeg(file); };
    a.px.assign(b.px.size(), 1);
    if (decodeOurs().pixels.empty()) return 1;  // the warm-up runs
    decodePeer(a);
    std::vector<double> ratios, mine, theirs;
    for (int round = 0; round < 41; ++round) {
      const double t0 = cpuSeconds();
      if (decodeOurs().pixels.empty()) return 1;
      const double t1 = cpuSeconds();
      decodePeer(a);
      const double t2 = cpuSeconds();
      mine.push_back(t1 - t0);
      theirs.push_back(t2 - t1);
      ratios.push_back((t2 - t1) / (t1 - t0));
    }
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    std::printf("pair %.3f ours_ms %.2f peer_ms %.2f kernels %s\n", median(ratios), median(mine) * 1e3,
                median(theirs) * 1e3, png ? "-" : kLevels[static_cast<int>(varno::picture::jpegKernels())]);
    return 0;
  }
  a.px.assign(b.px.size(), 1);   // pre-faulted
  if (mine) ours(png, file, a);  // the warm-up run
  int n = 0;
  const double start = cpuSeconds();
  double seconds = 0;
  do {
    if (mine) {
      // Decode only: ours builds its RGBA picture itself; the RGB copy for
      // the comparison is made once, untimed, below.
      const auto img = png ? varno::picture::decodePng(file) : varno::picture::decodeJpeg(file);
      if (img.pixels.empty()) return 1;
    } else {
      decodePeer(a);
    }
    ++n;
    seconds = cpuSeconds() - start;
  } while (seconds < 1.0);
  ours(png, file, a);
  int diff = a.px.size() == b.px.size() && a.channels == b.channels ? 0 : 999;
  for (size_t i = 0; i < std::min(a.px.size(), b.px.size()); ++i)
    if (b.channels == 3 || i % 4 != 3) diff = std::max(diff, std::abs(a.px[i] - b.px[i]));
  std::printf("mpix %.2f maxdiff %d kernels %s\n", static_cast<double>(b.width * b.height) * n / seconds / 1e6, diff,
              mine ? kLevels[static_cast<int>(varno::picture::jpegKernels())] : "peer");
  return 0;
}
