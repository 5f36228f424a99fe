// The sound buffer and its WAV files; see buffer.h for the rules.
#include "base/errno_text.h"
#include "media/audio/buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/errors.h"
#include "base/file_replace.h"

namespace varno::audio {

int64_t sampleCount(double x) {
  if (std::isnan(x)) return 0;
  // 2^63 is exactly representable; anything at or past it saturates.
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);  // truncates toward zero
}

void reserveSamples(AudioBuffer& buf, int64_t more) {
  if (more <= 0) return;
  const int64_t have = static_cast<int64_t>(buf.samples.size());
  if (have > kMaxSamples || more > kMaxSamples - have) throw ValueError(kTooLong);
  buf.samples.reserve(static_cast<size_t>(have + more));
}

AudioBuffer newAudio(int64_t sampleRate) {
  AudioBuffer b;
  b.sampleRate = sampleRate;
  return b;
}

void silence(AudioBuffer& buf, double seconds) {
  const int64_t n = sampleCount(seconds * static_cast<double>(buf.sampleRate));
  if (n <= 0) return;
  reserveSamples(buf, n);
  buf.samples.resize(buf.samples.size() + static_cast<size_t>(n), 0.0f);
}

void concat(AudioBuffer& buf, const AudioBuffer& other) {
  reserveSamples(buf, static_cast<int64_t>(other.samples.size()));
  // A copy first: `other` may be `buf` itself, whose storage the insert moves.
  const std::vector<float> tail = other.samples;
  buf.samples.insert(buf.samples.end(), tail.begin(), tail.end());
}

double duration(const AudioBuffer& buf) {
  return static_cast<double>(buf.samples.size()) / static_cast<double>(buf.sampleRate);
}

void normalize(AudioBuffer& buf, double peak) {
  float m = 0.0f;
  for (float s : buf.samples)
    if (!std::isnan(s)) m = std::max(m, std::fabs(s));
  if (!(m > 0.0f)) return;
  const float g = static_cast<float>(peak) / m;
  for (float& s : buf.samples) s *= g;
}

// ---------------------------------------------------------------------------
// Reading. The file is read through its descriptor, chunk headers and
// bodies where they lie, so that a header costs a few reads whatever the
// file's size and a sound is decoded without a second copy of the file.

namespace {

// The bytes of a WAV file: a descriptor, or bytes already in memory (the
// attachments' files, which never go through a temporary file).
class WavFile {
 public:
  WavFile(std::string_view bytes, const std::string& name) : path_(name), mem_(bytes), inMemory_(true) {
    size_ = bytes.size();
  }
  explicit WavFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) fail();
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      fail();
    }
    size_ = static_cast<uint64_t>(st.st_size);
  }
  ~WavFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  uint64_t size() const { return size_; }

  // Reads up to `len` bytes at `offset`; returns how many the file holds
  // there (fewer at its end).
  size_t readAt(uint64_t offset, void* out, size_t len) const {
    if (inMemory_) {
      if (offset >= size_) return 0;
      const size_t take = static_cast<size_t>(std::min<uint64_t>(len, size_ - offset));
      std::memcpy(out, mem_.data() + offset, take);
      return take;
    }
    size_t got = 0;
    while (got < len) {
      const ssize_t r = ::pread(fd_, static_cast<char*>(out) + got, len - got, static_cast<off_t>(offset + got));
      if (r < 0) {
        if (errno == EINTR) continue;
        fail();
      }
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
    return got;
  }

 private:
  [[noreturn]] void fail() const { throw IOError("impossible de lire " + path_ + " : " + errnoText(errno)); }

  std::string path_;
  std::string_view mem_;
  bool inMemory_ = false;
  int fd_ = -1;
  uint64_t size_ = 0;
};

uint32_t wavLe32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t wavLe16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct WavChunk {
  uint64_t body = 0;  // offset of the body in the file
  uint32_t size = 0;  // body size as the header states it
};

struct WavLayout {
  WavInfo info;
  std::vector<WavChunk> data;  // every "data" chunk, in file order
};

// Validates the RIFF/WAVE header and walks the chunks. Offsets are 64-bit:
// a body size near 4 GiB moves the walk past the end, never back to the
// start. A "fmt " chunk must hold its 16 bytes, in the file, and a rate
// above 0: a header that cannot say how long the sound is makes the file
// invalid. The duration counts the data bytes present, whatever size the
// header claims.
WavLayout wavScan(const WavFile& f, const std::string& path) {
  WavLayout out;
  const IOError invalid("fichier WAV invalide : " + path);
  unsigned char head[12];
  if (f.size() < 44 || f.readAt(0, head, 12) < 12 || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    throw invalid;
  uint64_t dataSize = 0;
  for (uint64_t off = 12; off + 8 <= f.size();) {
    unsigned char ch[8];
    if (f.readAt(off, ch, 8) < 8) break;
    const uint32_t s = wavLe32(ch + 4);
    const uint64_t body = off + 8;
    if (std::memcmp(ch, "fmt ", 4) == 0) {
      unsigned char fmt[16] = {};
      if (s < 16 || f.readAt(body, fmt, 16) < 16) throw invalid;
      out.info.channels = wavLe16(fmt + 2);
      out.info.sampleRate = wavLe32(fmt + 4);
      out.info.bitsPerSample = wavLe16(fmt + 14);
      if (out.info.sampleRate == 0) throw invalid;
    } else if (std::memcmp(ch, "data", 4) == 0) {
      dataSize = std::min<uint64_t>(s, f.size() - body);
      out.data.push_back({body, s});
    }
    off = body + s + (s & 1u);
  }
  WavInfo& info = out.info;
  if (info.sampleRate > 0) {
    const int64_t bits = info.channels * info.bitsPerSample;
    const int64_t frame = bits >= 16 ? bits / 8 : 1;
    info.duration = static_cast<double>(dataSize) / static_cast<double>(frame) / static_cast<double>(info.sampleRate);
  }
  return out;
}

}  // namespace

WavInfo readWavInfo(const std::string& path) {
  WavFile f(path);
  return wavScan(f, path).info;
}

WavInfo parseWavInfo(std::string_view bytes, const std::string& name) {
  WavFile f(bytes, name);
  return wavScan(f, name).info;
}

AudioBuffer readWav(const std::string& path) {
  WavFile f(path);
  const WavLayout lay = wavScan(f, path);
  AudioBuffer buf = newAudio(lay.info.sampleRate);
  const int64_t channels = lay.info.channels;
  // Only 16-bit PCM is decoded; without channels there is no frame to read.
  if (lay.info.bitsPerSample != 16 || channels <= 0) return buf;
  const uint64_t frameBytes = 2 * static_cast<uint64_t>(channels);
  int64_t total = 0;
  for (const WavChunk& c : lay.data) {
    const uint64_t avail = std::min<uint64_t>(f.size() - std::min(f.size(), c.body), c.size);
    total += static_cast<int64_t>(avail / frameBytes);
    if (total > kMaxSamples) throw ValueError(kTooLong);
  }
  reserveSamples(buf, total);
  buf.samples.resize(static_cast<size_t>(total));
  float* dst = buf.samples.data();
  float* const end = dst + total;
  // Read in blocks of whole frames (at least one frame per block). The
  // mean of the channels' v / 32768 is exact from the integer sum: the
  // terms have 15 fraction bits, so their double sum rounds nothing.
  if (total == 0) return buf;
  const uint64_t blockFrames =
      std::min<uint64_t>(static_cast<uint64_t>(total), std::max<uint64_t>(1, (1u << 20) / frameBytes));
  std::vector<unsigned char> block(static_cast<size_t>(blockFrames * frameBytes));
  for (const WavChunk& c : lay.data) {
    const uint64_t avail = std::min<uint64_t>(f.size() - std::min(f.size(), c.body), c.size);
    uint64_t frames = avail / frameBytes;
    uint64_t pos = c.body;
    while (frames > 0 && dst < end) {
      const uint64_t take = std::min({frames, blockFrames, static_cast<uint64_t>(end - dst)});
      const size_t want = static_cast<size_t>(take * frameBytes);
      const size_t got = f.readAt(pos, block.data(), want);
      const uint64_t whole = got / frameBytes;  // the file may have shrunk meanwhile
      const unsigned char* p = block.data();
      if (channels == 1) {
        for (uint64_t i = 0; i < whole; ++i, p += 2)
          *dst++ = static_cast<float>(static_cast<int16_t>(wavLe16(p))) * (1.0f / 32768.0f);
      } else if (channels == 2) {
        for (uint64_t i = 0; i < whole; ++i, p += 4) {
          const int32_t sum = static_cast<int16_t>(wavLe16(p)) + static_cast<int16_t>(wavLe16(p + 2));
          *dst++ = static_cast<float>(sum) * (1.0f / 65536.0f);
        }
      } else {
        for (uint64_t i = 0; i < whole; ++i) {
          int64_t sum = 0;
          for (int64_t k = 0; k < channels; ++k, p += 2) sum += static_cast<int16_t>(wavLe16(p));
          *dst++ = static_cast<float>(static_cast<double>(sum) / 32768.0 / static_cast<double>(channels));
        }
      }
      if (whole < take) break;
      frames -= take;
      pos += want;
    }
  }
  // A file that shrank while it was read gives the frames that were there.
  buf.samples.resize(static_cast<size_t>(dst - buf.samples.data()));
  return buf;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

void wavPut16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}
void wavPut32(std::string& out, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

}  // namespace

void writeWav(const std::string& path, const AudioBuffer& buf) {
  const uint64_t n = buf.samples.size();
  // The sizes of the header are 32-bit: a longer sound cannot be stored.
  if (n > (UINT32_MAX - 36) / 2) throw IOError("impossible d'écrire " + path);
  std::string out(44, '\0');
  std::memcpy(&out[0], "RIFF", 4);
  wavPut32(out, 4, static_cast<uint32_t>(36 + 2 * n));
  std::memcpy(&out[8], "WAVEfmt ", 8);
  wavPut32(out, 16, 16);
  wavPut16(out, 20, 1);
  wavPut16(out, 22, 1);
  wavPut32(out, 24, static_cast<uint32_t>(buf.sampleRate));
  wavPut32(out, 28, static_cast<uint32_t>(static_cast<uint64_t>(buf.sampleRate) * 2));
  wavPut16(out, 32, 2);
  wavPut16(out, 34, 16);
  std::memcpy(&out[36], "data", 4);
  wavPut32(out, 40, static_cast<uint32_t>(2 * n));
  // The samples go out in blocks, so that a long sound needs no second
  // copy in memory; the file replaces the old one only once all is written.
  FileReplacer file;
  bool ok = file.open(path) && file.write(out);
  constexpr size_t kBlock = 32768;  // samples a block
  out.resize(2 * kBlock);
  for (size_t at = 0; ok && at < n; at += kBlock) {
    const size_t count = std::min<size_t>(kBlock, n - at);
    for (size_t i = 0; i < count; ++i) {
      float s = buf.samples[at + i];
      // NaN is written as silence: clamping it and then truncating it to an
      // integer would be undefined.
      if (std::isnan(s)) s = 0.0f;
      s = std::clamp(s, -1.0f, 1.0f);
      const auto v = static_cast<int16_t>(static_cast<int32_t>(s * 32767.0f));
      wavPut16(out, 2 * i, static_cast<uint16_t>(v));
    }
    ok = file.write(std::string_view(out).substr(0, 2 * count));
  }
  if (!ok || !file.commit()) throw IOError("impossible d'écrire " + path);
}

}  // namespace varno::audio
