// The embedded project block: the scrambled record of a project's kind,
// name, main file, target and source files that an executable carries.
//
// Layout once unscrambled (integers are unsigned 32-bit little-endian):
//   "KBVNB1", N, then N entries of (key length, key, value length, value).
// Bytes after the N-th entry are ignored, up to the seal at the very end:
//   kSealMagic, then the SHA-256 of every byte before the seal.
// The packer writes a block and its runtime together, so every block it
// makes is sealed: a block without a seal, with a damaged seal marker or
// with a digest that does not match is refused, and so is one that does
// not hold its main file. Keys are compared byte for byte:
//   "@type", "@nom", "@principal", "@cible" set the record's fields (the last
//   occurrence wins); every "prg:"+path key adds a source file; other keys
//   are ignored.
//
// Where the block sits: the packer appends it to a copy of the runtime file,
// followed by a trailer of its length (u64 little-endian) and kTrailerMagic.
// The runtime finds it in its own file (embeddedBlock / embeddedBlockSize).
// Everything here is pure except those two accessors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varno {

// Seed of the keystream; the runtime and the packer share this one value.
inline constexpr uint32_t kBundleSeed = 0x6B62766Eu;
inline constexpr std::string_view kBundleMagic = "KBVNB1";
// Start of the seal that ends every block; readers that stop after the
// N-th entry skip it.
inline constexpr std::string_view kSealMagic = "KBVNSCEL";
inline constexpr size_t kSealSize = 8 + 32;  // magic + SHA-256
// Last 8 bytes of a file that carries a block.
inline constexpr std::string_view kTrailerMagic = "KBVNBLOC";
inline constexpr size_t kTrailerSize = 16;  // u64 block length + magic

enum BundleKind : uint8_t {
  bkNone = 0,
  bkGraphique = 1,
  bkService = 2,
  bkBibliotheque = 3,
};

// One project as read from a block. Invariant: `mainFile` is never empty
// unless the block said so explicitly; `files` keep block order.
struct Bundle {
  BundleKind kind = bkNone;
  std::string name;
  std::string mainFile = "principal.prg";
  std::string target;
  std::vector<std::pair<std::string, std::string>> files;  // (path, content)
};

// Applies the xorshift keystream (13, 17, 5) starting from kBundleSeed to
// every byte. Scrambling and unscrambling are the same operation.
void unscramble(std::string& bytes);

// A read position in a byte string. Invariant: pos <= bytes.size().
struct Cursor {
  std::string_view bytes;
  size_t pos = 0;
};

// Reads a little-endian u32 and advances; "projet embarqué tronqué" when
// fewer than 4 bytes remain.
uint32_t u32(Cursor& c);
// Reads a length with u32 and that many bytes; same error when they run
// past the end.
std::string str(Cursor& c);

// Whether the unscrambled block ends with a seal (its digest unchecked).
bool sealedBlock(std::string_view plain);

// Unscrambles `bytes` in place and parses them. Raises ValueError
// "projet embarqué invalide" or "projet embarqué tronqué"; "invalide" also
// when the block has no seal or one that does not match, when the block
// does not hold its main file,
// and when the main file or a file's path is absolute or has a ".."
// component.
Bundle decodeBundle(std::string bytes);

// The packer's side: the scrambled block holding `entries` in order,
// sealed.
std::string encodeBundle(const std::vector<std::pair<std::string, std::string>>& entries);
// The trailer that follows a block of `blockSize` bytes in a file.
std::string blockTrailer(uint64_t blockSize);

// Where a block sits in a file whose last bytes are `tail` (at least the
// trailer) and whose size is `fileSize`. Returns (offset, size) of the
// block, or (fileSize, 0) when the file carries none or the trailer is
// inconsistent.
std::pair<uint64_t, uint64_t> locateBlock(std::string_view tail, uint64_t fileSize);

// "/" + the components of `path` with "", "." and ".." resolved; `path`
// must be absolute (a relative path is taken from "/"). Never ends with "/"
// except for the root itself.
std::string normalizeAbsolute(std::string_view path);
// `path` made absolute against the current working folder, then normalised.
// Raises std::filesystem::filesystem_error when the folder cannot be read.
std::string absoluteNormalized(std::string_view path);
// root joined with rel by "/", normalised.
std::string joinNormalized(std::string_view root, std::string_view rel);

// The file the runtime was loaded from: the shared object's path made
// absolute when the runtime is a library, else "/proc/self/exe". Fixed on
// the first call, so a library pins it as soon as it is loaded, before the
// host can change its working folder.
const std::string& runtimeFile();

// The block this process carries: a read-only view into the mapped file of
// the runtime (the shared object or executable that contains this code).
// Empty when the file carries none or cannot be read.
const char* embeddedBlock();
size_t embeddedBlockSize();

}  // namespace varno
