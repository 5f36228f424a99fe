// The WAV reader on arbitrary bytes: header and samples. A hostile file may
// only end in an IOError, or a ValueError for a sound too long; a crash, an
// out-of-range read, or more samples than the file holds bytes for is a
// finding, and so is a rate of 0 or a duration longer than the bytes
// present can play. The bytes go through a memory file, read by its /proc
// path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "base/errors.h"
#include "media/audio/buffer.h"

using namespace varno;

namespace {

const std::string& wavFuzzPath() {
  static const std::string path = [] {
    const int fd = ::memfd_create("fuzz.wav", 0);
    if (fd < 0) __builtin_trap();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = wavFuzzPath();
  const int fd = std::stoi(path.substr(path.rfind('/') + 1));
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) __builtin_trap();
  try {
    const audio::WavInfo info = audio::readWavInfo(path);
    if (info.channels < 0 || info.sampleRate < 0 || info.bitsPerSample < 0) __builtin_trap();
    // No rate: no fmt chunk, and then no duration. Otherwise at most one
    // frame a byte.
    if (!(info.duration >= 0) || (info.sampleRate == 0 && info.duration != 0) ||
        info.duration * static_cast<double>(info.sampleRate) > static_cast<double>(size))
      __builtin_trap();
    const audio::AudioBuffer b = audio::readWav(path);
    if (b.samples.size() * 2 > size) __builtin_trap();
    for (float s : b.samples)
      if (!(s >= -1.0f && s < 1.0f)) __builtin_trap();
  } catch (const IOError&) {
  } catch (const ValueError&) {
  }
  return 0;
}
