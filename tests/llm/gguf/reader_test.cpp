// The reader on files written independently by python's struct
// (tests/llm/gguf/gguf_py.py), on hand-made hostile bytes, and on every
// prefix of a valid file.
#include "llm/gguf/reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/llm/test_util.h"

using namespace varno::llm;
using varno::llm::test::errorOf;
using varno::llm::test::TempDir;

namespace {

// Fixture for the tests that read the python-written files. They share one folder, so a test that
// writes a file of its own, such as version.gguf or vide.gguf, needs a name that no other test
// reads.
class Reader : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test: one run of python serves them all. A non-zero exit
  // status is reported here, at the cause, rather than as a series of files not found.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    ASSERT_EQ(test::runPython("gguf/gguf_py.py", "fixtures " + dir_->path()), 0);
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string file(const std::string& name) { return dir_->file(name); }
  static TempDir* dir_;
};
TempDir* Reader::dir_ = nullptr;

TEST_F(Reader, VersionsTwoToFour) {
  for (int v : {2, 3, 4}) {
    auto g = openGguf(file("v" + std::to_string(v) + ".gguf"));
    EXPECT_EQ(g->version, v);
    EXPECT_EQ(getStr(*g, "general.architecture", ""), "llama");
    EXPECT_EQ(getInt(*g, "n", 0), 7);
    // 32 is the alignment in force when the file does not set another; Alignment64 covers a file
    // with its own.
    EXPECT_EQ(g->dataOffset % 32, 0);
    auto t = tensorF32(*g, "t");
    ASSERT_EQ(t.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(t[i], float(i));
    EXPECT_EQ(byteSize(*g->tensors.find("t")), 48);
  }
}

// Only the layouts known here are read: below 2 is too old, above 4 a
// layout of the future; the same file with version 2, 3 or 4 reads.
TEST_F(Reader, VersionsOutsideTwoToFourAreRefused) {
  // One valid file held in memory. Each case overwrites only its version field, so nothing else
  // can explain a change of result.
  std::string bytes = test::readAll(file("v3.gguf"));
  const std::pair<uint32_t, std::string> cases[] = {
      {0u, "version GGUF trop ancienne : 0"},
      {1u, "version GGUF trop ancienne : 1"},
      {5u, "version GGUF non prise en charge : 5 (versions 2 à 4 lues)"},
      {4294967295u, "version GGUF non prise en charge : 4294967295 (versions 2 à 4 lues)"},
      {4u, "(aucune erreur)"},
      {2u, "(aucune erreur)"},
      {3u, "(aucune erreur)"},
  };
  for (const auto& [v, msg] : cases) {
    // The version is the four bytes just after the 4-byte magic. Each pass replaces all four, so
    // no case depends on the one before.
    std::memcpy(bytes.data() + 4, &v, 4);
    test::writeAll(file("version.gguf"), bytes);
    EXPECT_EQ(errorOf([&] { openGguf(file("version.gguf")); }), msg) << v;
    // The same bytes parsed from memory, without a file: both entry points must give the same
    // message.
    EXPECT_EQ(errorOf([&] {
                GgufFile g;
                parseGguf(g, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
              }),
              msg)
        << v;
  }
}

TEST_F(Reader, HeaderErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {"v1.gguf", "version GGUF trop ancienne : 1"},
      {"pasgguf.gguf", "ce n'est pas un fichier GGUF : " + file("pasgguf.gguf")},
      {"trois.gguf", "fichier GGUF tronqué"},
      {"absent.gguf", "fichier introuvable : " + file("absent.gguf")},
  };
  for (const auto& [name, msg] : cases) EXPECT_EQ(errorOf([&] { openGguf(file(name)); }), msg) << name;
  // For an empty file and for a folder only the exception type is checked, so the wording of those
  // two errors can change without breaking the test.
  test::writeAll(file("vide.gguf"), "");
  EXPECT_THROW(openGguf(file("vide.gguf")), GgufError);
  EXPECT_THROW(openGguf(dir_->path()), GgufError);  // a folder
}

TEST_F(Reader, Alignment64) {
  auto g = openGguf(file("align64.gguf"));
  EXPECT_EQ(g->alignment, 64);
  // 128 is two steps of 64. A reader that ignored the file's alignment and rounded to 32 could
  // stop at an earlier offset and read every tensor from the wrong place.
  EXPECT_EQ(g->dataOffset, 128);
  auto q = tensorF32(*g, "q");
  for (int i = 0; i < 32; ++i) EXPECT_EQ(q[i], float(i) * 0.5f);
  EXPECT_EQ(tensorF32(*g, "h"), (std::vector<float>{1.0f, -2.0f, 0.25f}));
  // Tensor offsets count from the start of the data section, not of the file: h lies 64 bytes into
  // the section, so 128 + 64 = 192 bytes from base.
  EXPECT_EQ(g->tensors.find("h")->data, g->base + 128 + 64);
}

TEST_F(Reader, RepeatedKeysAndNames) {
  auto g = openGguf(file("repete.gguf"));
  // A repeated key or name must leave one entry, not two. The size is asserted before begin() is
  // dereferenced.
  ASSERT_EQ(g->metadata.size(), 2u);
  EXPECT_EQ(g->metadata.begin()->first, "a");
  const GgufValue& a = *g->metadata.begin()->second;
  EXPECT_EQ(a.kind, GgufValueKind::gvU8);
  EXPECT_EQ(a.i, 2);
  ASSERT_EQ(g->tensors.size(), 2u);
  EXPECT_EQ(g->tensors.begin()->first, "w");
  EXPECT_EQ(tensorF32(*g, "w"), (std::vector<float>{3.0f, 4.0f}));
  EXPECT_EQ(tensorF32(*g, "v"), (std::vector<float>{2.0f}));
  // Unlike the metadata getters, which return a default, asking for a tensor that is not there
  // throws.
  EXPECT_EQ(errorOf([&] { tensorF32(*g, "x"); }), "tenseur absent : x");
}

TEST_F(Reader, ValuesAndGetters) {
  auto g = openGguf(file("valeurs.gguf"));
  // Two dereferences: find gives a pointer to the entry, and the entry is itself a pointer to the
  // value.
  const GgufValue& n = **g->metadata.find("nested");
  // The outer array's elements are arrays too, and each inner one has its own element kind:
  // integers, strings, then one more level holding floats.
  ASSERT_EQ(n.elemKind, GgufValueKind::gvArray);
  ASSERT_EQ(n.arr.size(), 3u);
  EXPECT_EQ(n.arr[0]->elemKind, GgufValueKind::gvI32);
  EXPECT_EQ(n.arr[0]->arr[1]->i, -2);
  EXPECT_EQ(n.arr[1]->arr[1]->s, "yz");
  EXPECT_EQ(n.arr[2]->arr[0]->arr[0]->f, 0.5);
  EXPECT_TRUE(getBool(*g, "bool2", false));
  // Integers come back as signed 64-bit, so the largest unsigned value, 2^64 - 1, reads as -1.
  EXPECT_EQ(getInt(*g, "u64max", 0), -1);
  // A float asked for as an integer is cut towards zero, not rounded: 2.9 gives 2, where rounding
  // would give 3.
  EXPECT_EQ(getInt(*g, "f29", 0), 2);
  EXPECT_EQ(getInt(*g, "fm29", 0), -2);
  EXPECT_EQ(getInt(*g, "vrai", 0), 1);
  // The two getters differ on booleans: getInt turns true into 1, while getFloat treats it as the
  // wrong kind and returns the default, 9.5.
  EXPECT_EQ(getFloat(*g, "vrai", 9.5), 9.5);
  EXPECT_EQ(getFloat(*g, "entier", 0), 42.0);
  // The stored 32-bit value is widened as it is, so the result is double(2.9f) and not the double
  // 2.9. The f64 entry below keeps 0.1 exactly.
  EXPECT_EQ(getFloat(*g, "f29", 0), double(2.9f));
  // No conversion between text and numbers, in either direction: the wrong kind gives the caller's
  // default.
  EXPECT_EQ(getStr(*g, "entier", "def"), "def");
  EXPECT_EQ(getInt(*g, "texte", -7), -7);
  EXPECT_EQ(getStr(*g, "texte", ""), "é");
  EXPECT_EQ(getInt(*g, "i8", 0), -5);
  EXPECT_EQ(getInt(*g, "u16", 0), 65535);
  EXPECT_EQ(getInt(*g, "i16", 0), -300);
  EXPECT_EQ(getInt(*g, "i64", 0), -(int64_t(1) << 40));
  EXPECT_EQ(getFloat(*g, "f64", 0), 0.1);
  EXPECT_EQ(getFloatArray(*g, "floats"), (std::vector<float>{1.5f, -2.0f}));
  // Numeric arrays convert element by element by the same rules as single values: 1.5 becomes 1.
  EXPECT_EQ(getFloatArray(*g, "ints"), (std::vector<float>{3.0f, 4.0f}));
  EXPECT_EQ(getIntArray(*g, "floats"), (std::vector<int64_t>{1, -2}));
  EXPECT_EQ(getStrArray(*g, "mots"), (std::vector<std::string>{"un", "deux"}));
  // An array of the wrong kind gives an empty result, the same as an absent key; a caller that
  // must tell them apart needs has().
  EXPECT_TRUE(getStrArray(*g, "ints").empty());
  EXPECT_TRUE(getIntArray(*g, "mots").empty());
  EXPECT_TRUE(getStrArray(*g, "absent").empty());
  EXPECT_FALSE(has(*g, "absent"));
  EXPECT_EQ(g->dataOffset % 32, 0);
}

TEST_F(Reader, EmptyTensorEndingTheFile) {
  auto g = openGguf(file("vide_fin.gguf"));
  const GgufTensorInfo& ti = *g->tensors.find("vide");
  // The data offset is rounded up to the alignment, and this file ends before that point. That is
  // accepted because its tensor has no bytes to read; with a single element it would be a
  // truncated file.
  EXPECT_GT(g->dataOffset, g->size);
  EXPECT_EQ(numElements(ti), 0);
  EXPECT_EQ(byteSize(ti), 0);
  EXPECT_TRUE(tensorF32(*g, "vide").empty());
}

TEST_F(Reader, CloseKeepsMetadata) {
  auto g = openGguf(file("v3.gguf"));
  // The second close checks that closing twice is harmless.
  close(*g);
  close(*g);
  EXPECT_EQ(g->base, nullptr);
  // close also clears the data pointer of each tensor, so none is left pointing at memory that has
  // been given back. The metadata are held apart from the file's bytes and stay usable.
  EXPECT_EQ(g->tensors.find("t")->data, nullptr);
  EXPECT_TRUE(has(*g, "n"));
  EXPECT_EQ(getInt(*g, "n", 0), 7);
  EXPECT_EQ(errorOf([&] { tensorF32(*g, "t"); }), "fichier GGUF fermé : " + file("v3.gguf"));
}

TEST_F(Reader, EveryPrefixIsTruncated) {
  // Files with tensors: without, the final padding is never read.
  for (const char* name : {"v2.gguf", "v3.gguf", "align64.gguf", "repete.gguf"}) {
    const std::string bytes = test::readAll(file(name));
    // From 1 byte up to one short of the whole file. Prefixes of 1 to 3 bytes cut the magic itself
    // and must still be called truncated, not a wrong format.
    for (size_t n = 1; n < bytes.size(); ++n) {
      GgufFile g;
      g.path = name;
      // Only the length shrinks; the bytes after n are still in memory. A read past n would
      // therefore not crash, but would show up as a missing or different error.
      ASSERT_EQ(errorOf([&] { parseGguf(g, reinterpret_cast<const uint8_t*>(bytes.data()), n); }),
                "fichier GGUF tronqué")
          << name << " " << n;
    }
  }
}

// A header and raw fields after it, built by hand.
struct Bytes {
  // Starts with the magic, so a case begins at the version. The calls return the object itself and
  // can be chained in the order of the file's fields.
  std::string b = "GGUF";
  // Integers are copied in the machine's own byte order, which must be little-endian to match the
  // format.
  Bytes& u32(uint32_t v) { return raw(&v, 4); }
  Bytes& u64(uint64_t v) { return raw(&v, 8); }
  // A string in the file is a 64-bit length followed by its bytes, with no ending zero.
  Bytes& str(const std::string& s) {
    u64(s.size());
    b += s;
    return *this;
  }
  Bytes& raw(const void* p, size_t n) {
    b.append(static_cast<const char*>(p), n);
    return *this;
  }
  Bytes& zeros(size_t n) {
    b.append(n, '\0');
    return *this;
  }
};

// Parses from memory under the path x. A successful parse gives the text (aucune erreur), so
// accepted and refused cases fit in one table.
std::string parseError(const Bytes& x) {
  GgufFile g;
  g.path = "x";
  return errorOf([&] { parseGguf(g, reinterpret_cast<const uint8_t*>(x.b.data()), x.b.size()); });
}

TEST(ReaderHostile, CountsLengthsAndTypes) {
  // 2^63 is the first value that turns negative in a signed 64-bit integer, so a size check done
  // on signed numbers could let it through.
  const uint64_t huge = uint64_t(1) << 63;
  // After the version come the tensor count, the metadata count, the metadata, then the tensors.
  // In the zeros(20) and zeros(23) rows the header ends at byte 57, the data start at 64 and four
  // floats take 16 bytes, up to 80: 23 more bytes are just enough, 20 are not. The wrapping key
  // length is 2^64 - 3: added to position 32 it would give 29, which looks inside the file. 2^61
  // floats is a count that fits in 64 signed bits, but their 2^63 bytes do not.
  const std::pair<Bytes, std::string> cases[] = {
      {Bytes().u32(3).u64(0).u64(huge), "fichier GGUF tronqué"},
      {Bytes().u32(3).u64(~0ull).u64(0), "fichier GGUF tronqué"},
      {Bytes().u32(3).u64(0).u64(1).u64(~0ull - 2).zeros(16), "fichier GGUF tronqué"},  // key length wraps
      {Bytes().u32(3).u64(0).u64(1).str("k").u32(13).zeros(8), "type de valeur invalide pour k"},
      {Bytes().u32(3).u64(0).u64(1).str("k").u32(9).u32(13).u64(0), "type de tableau invalide"},
      {Bytes().u32(3).u64(0).u64(1).str("k").u32(9).u32(0).u64(huge).zeros(8), "fichier GGUF tronqué"},
      {Bytes().u32(3).u64(0).u64(1).str("k").u32(9).u32(8).u64(1u << 20).zeros(64), "fichier GGUF tronqué"},
      {Bytes().u32(3).u64(0).u64(1).str("general.alignment").u32(8).str("64"),
       "alignement invalide pour general.alignment (entier de 1 à 65536 attendu)"},
      {Bytes().u32(3).u64(0).u64(1).str("general.alignment").u32(4).u32(0),
       "alignement invalide pour general.alignment (entier de 1 à 65536 attendu)"},
      {Bytes().u32(3).u64(0).u64(1).str("general.alignment").u32(4).u32(1u << 20),
       "alignement invalide pour general.alignment (entier de 1 à 65536 attendu)"},
      {Bytes().u32(3).u64(1).u64(0).str("t").u32(1).u64(4).u32(4).u64(0),
       "type de tenseur inconnu (4) pour t - formats IQ* non pris en charge"},
      {Bytes().u32(3).u64(1).u64(0).str("t").u32(1).u64(4).u32(31).u64(0),
       "type de tenseur inconnu (31) pour t - formats IQ* non pris en charge"},
      {Bytes().u32(3).u64(1).u64(0).str("t").u32(0x40000000).zeros(16), "fichier GGUF tronqué"},
      {Bytes().u32(3).u64(1).u64(0).str("t").u32(1).u64(~0ull).u32(0).u64(0), "dimension négative pour le tenseur t"},
      {Bytes().u32(3).u64(1).u64(0).str("t").u32(1).u64(4).u32(0).u64(~0ull), "décalage négatif pour le tenseur t"},
      // Tensor bytes past the end, offsets that would wrap, overflowing products.
      {Bytes().u32(3).u64(1).u64(0).str("t").u32(1).u64(4).u32(0).u64(0).zeros(20), "fichier GGUF tronqué"},
      {Bytes().u32(3).u64(1).u64(0).str("t").u32(1).u64(4).u32(0).u64(0).zeros(23), "(aucune erreur)"},
      {Bytes().u32(3).u64(1).u64(0).str("t").u32(1).u64(1).u32(0).u64(huge - 1).zeros(32), "fichier GGUF tronqué"},
      {Bytes().u32(3).u64(1).u64(0).str("t").u32(2).u64(1ull << 40).u64(1ull << 40).u32(0).u64(0),
       "nombre d'éléments trop grand pour le tenseur t"},
      {Bytes().u32(3).u64(1).u64(0).str("t").u32(2).u64(1ull << 61).u64(1).u32(0).u64(0),
       "taille trop grande pour le tenseur t"},
  };
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(parseError(cases[k].first), cases[k].second) << k;
}

// Keys and tensor names come from whoever wrote the file: an error shows
// them as one line of valid UTF-8, their control bytes and invalid bytes
// escaped, so that no name can end the message's line or send the
// terminal a command.
TEST(ReaderHostile, NamesFromTheFileAreShownEscaped) {
  // The bytes from ESC to BEL form a sequence that sets a terminal's title, and 0xFF never occurs
  // in UTF-8. In the last case 0x9B stands alone and is escaped, while the valid accented letters
  // before it are kept.
  const std::string title = "a\nb\x1b]0;titre\x07\xff";
  const std::pair<Bytes, std::string> cases[] = {
      {Bytes().u32(3).u64(0).u64(1).str(title).u32(13).zeros(8),
       "type de valeur invalide pour a\\nb\\x1B]0;titre\\x07\\xFF"},
      {Bytes().u32(3).u64(1).u64(0).str("t\r\n").u32(1).u64(~0ull).u32(0).u64(0),
       "dimension négative pour le tenseur t\\r\\n"},
      {Bytes().u32(3).u64(1).u64(0).str("été\x9b").u32(1).u64(4).u32(4).u64(0),
       "type de tenseur inconnu (4) pour été\\x9B - formats IQ* non pris en charge"},
  };
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(parseError(cases[k].first), cases[k].second) << k;
}

// Four million one-byte elements would take some 400 MB once parsed.
TEST(ReaderHostile, MetadataMemoryIsBounded) {
  Bytes x;
  // All 4,194,304 bytes announced are present, so the length checks pass and only the limit on
  // memory can refuse the file.
  x.u32(3).u64(0).u64(1).str("tokenizer.ggml.precompiled_charsmap").u32(9).u32(0).u64(4u << 20).zeros(4u << 20);
  EXPECT_EQ(parseError(x), "métadonnées trop volumineuses pour tokenizer.ggml.precompiled_charsmap");
  // A real tokenizer's arrays pass: 150,000 strings and as many floats.
  Bytes ok;
  ok.u32(3).u64(0).u64(2).str("tokens").u32(9).u32(8).u64(150000);
  for (int i = 0; i < 150000; ++i) ok.str("tok" + std::to_string(i));
  ok.str("scores").u32(9).u32(6).u64(150000).zeros(4 * 150000);
  EXPECT_EQ(parseError(ok), "(aucune erreur)");
}

TEST(ReaderHostile, NestingStopsAtEightLevels) {
  // Builds arrays nested to the given depth, each holding one element. Line by line for 2: the
  // key's type is array, one pass of the loop adds an array element type and a count of 1, and the
  // last step adds a single byte as the innermost element.
  auto nested = [](int depth) {
    Bytes x;
    x.u32(3).u64(0).u64(1).str("k").u32(9);
    for (int d = 1; d < depth; ++d) x.u32(9).u64(1);
    x.u32(0).u64(1).zeros(1);
    return x;
  };
  // Eight and nine sit on either side of the limit, so a shift by one in the reader's depth count
  // fails one of the two.
  EXPECT_EQ(parseError(nested(8)), "(aucune erreur)");
  EXPECT_EQ(parseError(nested(9)), "tableaux imbriqués trop profondément pour k");
}

}  // namespace
