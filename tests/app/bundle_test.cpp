#include "app/bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/crypto.h"
#include "lang/core.h"

using namespace varno;

namespace {

std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; i++) s.push_back(char((v >> (8 * i)) & 0xFF));
  return s;
}

std::string entry(const std::string& key, const std::string& value) {
  return le32(uint32_t(key.size())) + key + le32(uint32_t(value.size())) + value;
}

// Plain bytes followed by the seal the packer ends every block with.
std::string sealed(const std::string& plain) { return plain + std::string(kSealMagic) + sha256(plain); }

// Plain bytes scrambled as they stand, without a seal.
std::string scrambledAsIs(std::string plain) {
  unscramble(plain);
  return plain;
}

// A block as the packer writes it: plain bytes, sealed and scrambled.
std::string scrambled(const std::string& plain) { return scrambledAsIs(sealed(plain)); }

std::string header(uint32_t n) { return "KBVNB1" + le32(n); }

// The entry of the default main file, which every block must hold.
std::string mainEntry() { return entry("prg:principal.prg", "? 1"); }

// The error of the block made of `plain`, sealed unless told otherwise.
std::string decodeError(const std::string& plain, bool seal = true) {
  try {
    decodeBundle(seal ? scrambled(plain) : scrambledAsIs(plain));
  } catch (const ValueError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// The first keystream bytes for the shared seed, computed independently with
// python3 (xorshift 13/17/5 on 32 bits, state advanced before each byte).
TEST(Bundle, KeystreamMatchesReference) {
  std::string zeros(16, '\0');
  unscramble(zeros);
  const unsigned char want[16] = {0x99, 0x2D, 0x8D, 0x2C, 0xD0, 0x05, 0x94, 0xD5,
                                  0xA6, 0x1C, 0x8A, 0xE4, 0x9F, 0x11, 0x4D, 0x69};
  EXPECT_EQ(zeros, std::string(reinterpret_cast<const char*>(want), 16));
  unscramble(zeros);
  EXPECT_EQ(zeros, std::string(16, '\0'));
}

TEST(Bundle, CursorReadsLittleEndianAndAdvances) {
  std::string bytes = std::string("\x01\x02\x03\x04", 4) + le32(3) + "abcX";
  Cursor c{bytes, 0};
  EXPECT_EQ(u32(c), 0x04030201u);
  EXPECT_EQ(c.pos, 4u);
  EXPECT_EQ(str(c), "abc");
  EXPECT_EQ(c.pos, 11u);
  EXPECT_THROW(u32(c), ValueError);  // one byte left
  EXPECT_EQ(c.pos, 11u);
}

TEST(Bundle, InvalidAndTruncatedBlocks) {
  struct Case {
    const char* what;
    std::string plain;
    const char* error;
  };
  const Case cases[] = {
      {"empty block", "", "projet embarqué invalide"},
      // The loader would read a main file the block lacks from the disk.
      {"no entries", header(0), "projet embarqué invalide"},
      {"no main file", header(1) + entry("prg:autre.prg", "? 1"), "projet embarqué invalide"},
      {"main file named but absent", header(2) + entry("@principal", "app.prg") + mainEntry(),
       "projet embarqué invalide"},
      {"nine bytes", "KBVNB1" + std::string(3, '\0'), "projet embarqué invalide"},
      {"wrong magic", "KBVNB2" + le32(0), "projet embarqué invalide"},
      {"magic in lower case", "kbvnb1" + le32(0), "projet embarqué invalide"},
      {"N beyond the entries", header(2) + entry("@nom", "x"), "projet embarqué tronqué"},
      {"key length cut", header(1) + std::string("\x05\x00\x00", 3), "projet embarqué tronqué"},
      {"key runs past the end", header(1) + le32(10) + "abc", "projet embarqué tronqué"},
      {"value length missing", header(1) + le32(4) + "@nom", "projet embarqué tronqué"},
      {"value runs past the end", header(1) + le32(4) + "@nom" + le32(2) + "x", "projet embarqué tronqué"},
      {"huge length", header(1) + le32(0xFFFFFFFFu) + "abc", "projet embarqué tronqué"},
      // Paths leaving the project: a forged block must not run or load them.
      {"main file climbs out", header(1) + entry("@principal", "../../etc/passwd"), "projet embarqué invalide"},
      {"main file is the root", header(1) + entry("@principal", "/"), "projet embarqué invalide"},
      {"absolute main file", header(1) + entry("@principal", "/etc/passwd"), "projet embarqué invalide"},
      {"main file ends in ..", header(1) + entry("@principal", "sous/.."), "projet embarqué invalide"},
      {"file climbs out", header(2) + entry("prg:principal.prg", "") + entry("prg:a/../../x.prg", ""),
       "projet embarqué invalide"},
      {"absolute file", header(1) + entry("prg:/tmp/x.prg", ""), "projet embarqué invalide"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeError(c.plain), c.error) << c.what;
}

TEST(Bundle, DotsInsideNamesAreNotClimbing) {
  Bundle b = decodeBundle(scrambled(header(4) + entry("@principal", "..app.prg") + entry("prg:a..b/c.prg", "") +
                                    entry("prg:./d.prg", "") + entry("prg:..app.prg", "")));
  EXPECT_EQ(b.mainFile, "..app.prg");
  ASSERT_EQ(b.files.size(), 3u);
  EXPECT_EQ(b.files[0].first, "a..b/c.prg");
}

TEST(Bundle, MinimalBlockGivesDefaults) {
  Bundle b = decodeBundle(scrambled(header(1) + mainEntry()));
  EXPECT_EQ(b.kind, bkNone);
  EXPECT_EQ(b.name, "");
  EXPECT_EQ(b.mainFile, "principal.prg");
  EXPECT_EQ(b.target, "");
  ASSERT_EQ(b.files.size(), 1u);
  EXPECT_EQ(b.files[0].first, "principal.prg");
}

TEST(Bundle, TypeValues) {
  struct Case {
    const char* value;
    BundleKind kind;
  };
  const Case cases[] = {{"graphique", bkGraphique}, {"service", bkService},   {"bibliotheque", bkBibliotheque},
                        {"Service", bkNone},        {"bibliothèque", bkNone}, {"", bkNone}};
  for (const Case& c : cases)
    EXPECT_EQ(decodeBundle(scrambled(header(2) + entry("@type", c.value) + mainEntry())).kind, c.kind) << c.value;
}

TEST(Bundle, KeysAreExactAndTheLastOneWins) {
  std::string plain = header(12) + entry("prg:app.prg", "") + entry("@nom", "premier") + entry("@nom", "second") +
                      entry("@NOM", "ignoré") + entry("@principal", "app.prg") + entry("@cible", "linux") +
                      entry("@type", "service") + entry("@type", "autre") + entry("prg:b.prg", "B") +
                      entry("PRG:c.prg", "ignoré") + entry("prg:a.prg", std::string("A\0A", 3)) +
                      entry("prg:b.prg", "B2") + "octets en trop";
  Bundle b = decodeBundle(scrambled(plain));
  EXPECT_EQ(b.name, "second");
  EXPECT_EQ(b.mainFile, "app.prg");
  EXPECT_EQ(b.target, "linux");
  EXPECT_EQ(b.kind, bkNone);
  ASSERT_EQ(b.files.size(), 4u);
  EXPECT_EQ(b.files[1], std::make_pair(std::string("b.prg"), std::string("B")));
  EXPECT_EQ(b.files[2], std::make_pair(std::string("a.prg"), std::string("A\0A", 3)));
  EXPECT_EQ(b.files[3], std::make_pair(std::string("b.prg"), std::string("B2")));
}

TEST(Bundle, EncodeRoundTrip) {
  std::vector<std::pair<std::string, std::string>> entries = {{"@type", "graphique"},
                                                              {"@nom", "démo"},
                                                              {"prg:", "racine"},
                                                              {"prg:sous/module.prg", std::string(70000, 'x')},
                                                              {"prg:principal.prg", "? 1"}};
  std::string block = encodeBundle(entries);
  std::string plain = block;
  unscramble(plain);
  EXPECT_EQ(plain.substr(0, 10), header(5));
  Bundle b = decodeBundle(block);
  EXPECT_EQ(b.kind, bkGraphique);
  EXPECT_EQ(b.name, "démo");
  ASSERT_EQ(b.files.size(), 3u);
  EXPECT_EQ(b.files[0].first, "");
  EXPECT_EQ(b.files[1].second.size(), 70000u);
}

// The packer seals its blocks: the entries are followed by the seal, which
// a reader that stops after the N-th entry never sees.
TEST(Bundle, SealFollowsTheEntries) {
  std::string plain = encodeBundle({{"prg:principal.prg", "? 1"}});
  unscramble(plain);
  std::string entries = header(1) + mainEntry();
  ASSERT_EQ(plain.size(), entries.size() + kSealSize);
  EXPECT_EQ(plain.substr(0, entries.size()), entries);
  EXPECT_EQ(plain.substr(entries.size(), kSealMagic.size()), kSealMagic);
  EXPECT_EQ(plain.substr(entries.size() + kSealMagic.size()), sha256(entries));
  EXPECT_TRUE(sealedBlock(plain));
  EXPECT_FALSE(sealedBlock(entries));
}

// Every one-bit change of a sealed block is refused, whatever it hits: the
// magic, the count, a length, a key, a source's text, the seal's marker or
// the digest.
TEST(Bundle, EveryBitFlipOfASealedBlockIsRefused) {
  std::vector<std::pair<std::string, std::string>> entries = {
      {"@nom", "essai"}, {"prg:lib.prg", "procedure p\n? 2\nfinprocedure\n"}, {"prg:principal.prg", "p()\n? 1\n"}};
  const std::string block = encodeBundle(entries);
  ASSERT_NO_THROW(decodeBundle(block));
  for (size_t bit = 0; bit < block.size() * 8; bit++) {
    std::string damaged = block;
    damaged[bit / 8] = char(damaged[bit / 8] ^ (1 << (bit % 8)));
    try {
      decodeBundle(damaged);
      ADD_FAILURE() << "bit " << bit << " accepted";
    } catch (const ValueError& e) {
      std::string what = e.what();
      EXPECT_TRUE(what == "projet embarqué invalide" || what == "projet embarqué tronqué") << what;
    }
  }
}

// Only a sealed block runs: one without a seal (its code changed by hand
// and the seal cut off), or whose seal lost its marker, is refused even
// when its entries are well formed; bytes after the entries stay ignored.
TEST(Bundle, UnsealedBlocksAreRefused) {
  const std::string plain = header(1) + mainEntry() + "octets en trop";
  ASSERT_EQ(decodeBundle(scrambled(plain)).files.size(), 1u);
  std::string markerless = sealed(plain);
  markerless[plain.size()] = char(markerless[plain.size()] ^ 1);
  for (const std::string& block : {plain, markerless}) EXPECT_EQ(decodeError(block, false), "projet embarqué invalide");
}

TEST(Bundle, LocateBlockFromTrailer) {
  std::string file = std::string(100, 'E') + "BLOCK" + blockTrailer(5);
  EXPECT_EQ(locateBlock(file, file.size()), std::make_pair(uint64_t(100), uint64_t(5)));
  // Only the tail is needed.
  EXPECT_EQ(locateBlock(std::string_view(file).substr(file.size() - 16), file.size()),
            std::make_pair(uint64_t(100), uint64_t(5)));

  std::string none = std::string(100, 'E');
  EXPECT_EQ(locateBlock(none, none.size()), std::make_pair(uint64_t(100), uint64_t(0)));
  std::string tooLong = "ab" + blockTrailer(3);  // claims more than the file holds
  EXPECT_EQ(locateBlock(tooLong, tooLong.size()).second, 0u);
  std::string whole = blockTrailer(0);
  EXPECT_EQ(locateBlock(whole, whole.size()), std::make_pair(uint64_t(0), uint64_t(0)));
  EXPECT_EQ(locateBlock("short", 5).second, 0u);
}

TEST(Bundle, PathsUnderTheRoot) {
  EXPECT_EQ(joinNormalized("/opt/app", ""), "/opt/app");  // "prg:" alone names the root
  EXPECT_EQ(joinNormalized("/opt/app", "sous/module.prg"), "/opt/app/sous/module.prg");
  EXPECT_EQ(joinNormalized("/opt/app", "./sous//../b.prg"), "/opt/app/b.prg");
  EXPECT_EQ(joinNormalized("/", "principal.prg"), "/principal.prg");
  EXPECT_EQ(normalizeAbsolute("/../.."), "/");
  EXPECT_EQ(normalizeAbsolute("/a/b/"), "/a/b");
  EXPECT_EQ(absoluteNormalized("/x/./y"), "/x/y");
  EXPECT_EQ(absoluteNormalized("rel"), normalizeAbsolute(std::filesystem::current_path().string() + "/rel"));
}
