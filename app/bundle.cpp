#include "app/bundle.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/crypto.h"
#include "base/paths.h"
#include "lang/core.h"

namespace varno {

namespace {

const char* const kInvalid = "projet embarqué invalide";
const char* const kTruncated = "projet embarqué tronqué";

void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(char((v >> (8 * i)) & 0xFF));
}

void putStr(std::string& out, std::string_view s) {
  putU32(out, uint32_t(s.size()));
  out.append(s);
}

void applyKey(Bundle& b, const std::string& key, std::string value) {
  if (key == "@type") {
    b.kind = value == "graphique"      ? bkGraphique
             : value == "service"      ? bkService
             : value == "bibliotheque" ? bkBibliotheque
                                       : bkNone;
  } else if (key == "@nom") {
    b.name = std::move(value);
  } else if (key == "@principal") {
    b.mainFile = std::move(value);
  } else if (key == "@cible") {
    b.target = std::move(value);
  } else if (key.compare(0, 4, "prg:") == 0) {
    b.files.emplace_back(key.substr(4), std::move(value));
  }
}

// A path the block may name: relative to the project root and never leaving
// it, so no component "..". The packer writes nothing else; any other path
// comes from a damaged or forged block and would run or load files outside
// the project.
bool insideProject(std::string_view path) {
  if (!path.empty() && path[0] == '/') return false;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (path.substr(i, j - i) == "..") return false;
    i = j + 1;
  }
  return true;
}

}  // namespace

void unscramble(std::string& bytes) {
  uint32_t state = kBundleSeed;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = char(uint8_t(c) ^ uint8_t(state & 0xFF));
  }
}

uint32_t u32(Cursor& c) {
  if (c.bytes.size() - c.pos < 4) throw ValueError(kTruncated);
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t(uint8_t(c.bytes[c.pos + i])) << (8 * i);
  c.pos += 4;
  return v;
}

std::string str(Cursor& c) {
  uint32_t n = u32(c);
  if (c.bytes.size() - c.pos < n) throw ValueError(kTruncated);
  std::string s(c.bytes.substr(c.pos, n));
  c.pos += n;
  return s;
}

bool sealedBlock(std::string_view plain) {
  return plain.size() >= 10 + kSealSize && plain.substr(plain.size() - kSealSize, kSealMagic.size()) == kSealMagic;
}

Bundle decodeBundle(std::string bytes) {
  unscramble(bytes);
  Bundle b;
  if (bytes.size() < 10 || std::string_view(bytes).substr(0, 6) != kBundleMagic) throw ValueError(kInvalid);
  // Everything before the seal is covered: the count, every key and value,
  // and any bytes after the last entry. Without the seal nothing of the
  // block is trusted: a changed marker would otherwise let changed code run.
  if (!sealedBlock(bytes)) throw ValueError(kInvalid);
  std::string_view entries = std::string_view(bytes).substr(0, bytes.size() - kSealSize);
  std::string_view digest = std::string_view(bytes).substr(bytes.size() - kSealSize + kSealMagic.size());
  if (sha256(entries) != digest) throw ValueError(kInvalid);
  Cursor c{entries, 6};
  uint32_t n = u32(c);
  for (uint32_t i = 0; i < n; i++) {
    std::string key = str(c);
    std::string value = str(c);
    applyKey(b, key, std::move(value));
  }
  if (!insideProject(b.mainFile)) throw ValueError(kInvalid);
  for (const auto& file : b.files)
    if (!insideProject(file.first)) throw ValueError(kInvalid);
  // A program runs from its block alone: without its main file there, the
  // loader would look for it on the disk, beside the executable.
  std::string main = normalizeAbsolute(b.mainFile);
  bool hasMain = false;
  for (const auto& file : b.files) hasMain = hasMain || normalizeAbsolute(file.first) == main;
  if (!hasMain) throw ValueError(kInvalid);
  return b;
}

std::string encodeBundle(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out(kBundleMagic);
  putU32(out, uint32_t(entries.size()));
  for (const auto& [key, value] : entries) {
    putStr(out, key);
    putStr(out, value);
  }
  std::string digest = sha256(out);
  out.append(kSealMagic);
  out.append(digest);
  unscramble(out);
  return out;
}

std::string blockTrailer(uint64_t blockSize) {
  std::string out;
  for (int i = 0; i < 8; i++) out.push_back(char((blockSize >> (8 * i)) & 0xFF));
  out.append(kTrailerMagic);
  return out;
}

std::pair<uint64_t, uint64_t> locateBlock(std::string_view tail, uint64_t fileSize) {
  std::pair<uint64_t, uint64_t> none{fileSize, 0};
  if (tail.size() < kTrailerSize || fileSize < kTrailerSize) return none;
  std::string_view t = tail.substr(tail.size() - kTrailerSize);
  if (t.substr(8) != kTrailerMagic) return none;
  uint64_t size = 0;
  for (int i = 0; i < 8; i++) size |= uint64_t(uint8_t(t[i])) << (8 * i);
  if (size > fileSize - kTrailerSize) return none;
  return {fileSize - kTrailerSize - size, size};
}

std::string normalizeAbsolute(std::string_view path) { return normalizePath("/" + std::string(path)); }

std::string absoluteNormalized(std::string_view path) {
  if (!path.empty() && path[0] == '/') return normalizeAbsolute(path);
  std::string cwd = std::filesystem::current_path().string();
  return normalizeAbsolute(cwd + "/" + std::string(path));
}

std::string joinNormalized(std::string_view root, std::string_view rel) {
  return normalizeAbsolute(std::string(root) + "/" + std::string(rel));
}

// ---------------------------------------------------------------------------
// The block of this process

namespace {

// The file this code was loaded from, as the dynamic loader names it: the
// shared object (its path as the host gave it) when the runtime is a
// library, else "/proc/self/exe" (the main program has no name there).
std::string loadedFile() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&loadedFile), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) && map &&
      map->l_name && map->l_name[0]) {
    std::string name = map->l_name;
    std::error_code ec;
    if (name[0] != '/') name = std::filesystem::absolute(name, ec).string();
    return ec ? std::string(map->l_name) : name;
  }
  return "/proc/self/exe";
}

}  // namespace

const std::string& runtimeFile() {
  static const std::string file = loadedFile();
  return file;
}

namespace {

// The block mapped read-only for the life of the process. Invariant: `data`
// is null exactly when `size` is 0.
struct MappedBlock {
  const char* data = nullptr;
  size_t size = 0;

  MappedBlock() {
    int fd = open(runtimeFile().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    char tail[kTrailerSize];
    if (fstat(fd, &st) == 0 && uint64_t(st.st_size) >= kTrailerSize &&
        pread(fd, tail, kTrailerSize, st.st_size - off_t(kTrailerSize)) == off_t(kTrailerSize)) {
      auto [offset, length] = locateBlock(std::string_view(tail, kTrailerSize), uint64_t(st.st_size));
      if (length > 0) {
        uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
        uint64_t start = offset - offset % page;
        void* p = mmap(nullptr, size_t(offset - start + length), PROT_READ, MAP_PRIVATE, fd, off_t(start));
        if (p != MAP_FAILED) {
          data = static_cast<const char*>(p) + (offset - start);
          size = size_t(length);
        }
      }
    }
    close(fd);
  }
};

const MappedBlock& mappedBlock() {
  static const MappedBlock block;
  return block;
}

}  // namespace

const char* embeddedBlock() { return mappedBlock().data; }
size_t embeddedBlockSize() { return mappedBlock().size; }

}  // namespace varno
