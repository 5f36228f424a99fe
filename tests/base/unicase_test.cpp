#include "base/unicase.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>

namespace varno {
namespace {

struct CodePointCase {
  char32_t cp;
  char32_t upper;
  char32_t lower;
};

// Where python3's str.upper()/str.lower() give a single code point, they agree
// with these values (checked over the whole code space when the table was made).
// The other rows have a multi-code-point full mapping and keep their simple one.
TEST(UnicaseTest, CodePointMappings) {
  const CodePointCase cases[] = {
      {U'a', U'A', U'a'},
      {U'Z', U'Z', U'z'},
      {U'1', U'1', U'1'},
      {0x00E9, 0x00C9, 0x00E9},  // é
      {0x00FF, 0x0178, 0x00FF},  // ÿ -> Ÿ, outside Latin-1
      {0x00B5, 0x039C, 0x00B5},  // micro sign -> Greek capital mu
      {0x00DF, 0x00DF, 0x00DF},  // ß: no simple upper-case form
      {0x1E9E, 0x1E9E, 0x00DF},  // capital sharp s
      {0x0101, 0x0100, 0x0101},  // alternating pairs (stride 2)
      {0x0100, 0x0100, 0x0101},
      {0x0131, 0x0049, 0x0131},  // dotless i
      {0x0130, 0x0130, 0x0069},  // capital I with dot: simple lower is plain i
      {0x017F, 0x0053, 0x017F},  // long s
      {0x01C5, 0x01C4, 0x01C6},  // title-case digraph Dž
      {0x03C2, 0x03A3, 0x03C2},  // final sigma
      {0x03A3, 0x03A3, 0x03C3},
      {0x2126, 0x2126, 0x03C9},     // ohm sign
      {0x212A, 0x212A, 0x006B},     // kelvin sign
      {0x1F88, 0x1F88, 0x1F80},     // Greek title case with iota: no simple upper
      {0xFB01, 0xFB01, 0xFB01},     // ligature fi: no simple mapping
      {0x0561, 0x0531, 0x0561},     // Armenian
      {0x13A0, 0x13A0, 0xAB70},     // Cherokee
      {0x24D0, 0x24B6, 0x24D0},     // circled letter
      {0x10428, 0x10400, 0x10428},  // Deseret (4-byte UTF-8)
      {0x1E922, 0x1E900, 0x1E922},  // Adlam
      {0x4E2D, 0x4E2D, 0x4E2D},     // uncased
      {0xD800, 0xD800, 0xD800},     // surrogate
      {0x110000, 0x110000, 0x110000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.cp));
    EXPECT_EQ(upperOf(c.cp), c.upper);
    EXPECT_EQ(lowerOf(c.cp), c.lower);
  }
}

struct TextCase {
  std::string_view in;
  std::string_view out;
};

TEST(UnicaseTest, UpperUtf8) {
  const TextCase cases[] = {
      {"élève", "ÉLÈVE"},
      {"straße", "STRAßE"},  // ß stays: one code point for one
      {"αβγ ωσς άέ", "ΑΒΓ ΩΣΣ ΆΈ"},
      {"привет, ёж", "ПРИВЕТ, ЁЖ"},
      {"ÿ", "Ÿ"},  // 2 bytes become 2 other bytes
      {"ı", "I"},  // 2 bytes become 1
      {"ⱥ", "Ⱥ"},  // 3 bytes become 2
      {"𐐨𐐩", "𐐀𐐁"},
      {"abc-XYZ 09_", "ABC-XYZ 09_"},
      {"", ""},
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3)},
      // Not well-formed: each offending byte is copied, the rest is mapped.
      {"a\xFF"
       "é",
       "A\xFF"
       "É"},
      {"\xE9t\xE9", "\xE9T\xE9"},  // Latin-1 bytes
      {"\xC3"
       "a",
       "\xC3"
       "A"},               // lead byte without continuation
      {"é\xC3", "É\xC3"},  // truncated at the end
      {"\xC0\xAF"
       "b",
       "\xC0\xAF"
       "B"},                                     // overlong
      {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},  // above U+10FFFF
      {"\x80\xBF"
       "z",
       "\x80\xBF"
       "Z"},                             // stray continuation bytes
      {"\xED\xA0\x80", "\xED\xA0\x80"},  // encoded surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(upperUtf8(c.in), c.out);
  }
}

TEST(UnicaseTest, LowerUtf8) {
  const TextCase cases[] = {
      {"ÉLÈVE", "élève"},
      {"ÇA", "ça"},
      {"ΣΑΣ", "σασ"},  // no final-sigma rule in the simple mapping
      {"ПРИВЕТ Ё", "привет ё"},
      {"İ", "i"},
      {"ẞ", "ß"},
      {"ǄǅǆDŽ", "ǆǆǆdž"},
      {"Ω K", "ω k"},  // ohm and kelvin signs
      {"𐐀", "𐐨"},
      {"MiXeD 42!", "mixed 42!"},
      {"A\xFF\xFE"
       "É",
       "a\xFF\xFE"
       "é"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lowerUtf8(c.in), c.out);
  }
}

TEST(UnicaseTest, AsciiFunctionsLeaveOtherBytesAlone) {
  EXPECT_EQ(asciiUpper("héllo, wORLD_9"), "HéLLO, WORLD_9");
  EXPECT_EQ(asciiLower("HÉLLO, World_9"), "hÉllo, world_9");
  EXPECT_EQ(asciiLower("__INDEX"), "__index");

  // Over every byte value, the ASCII path of the Unicode functions agrees
  // with the ASCII functions, and only letters change.
  std::string all;
  for (int b = 0; b < 0x80; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(upperUtf8(all), asciiUpper(all));
  EXPECT_EQ(lowerUtf8(all), asciiLower(all));
  std::string upper = asciiUpper(all);
  for (int b = 0; b < 0x80; ++b) {
    const bool lowerLetter = b >= 'a' && b <= 'z';
    EXPECT_EQ(upper[b], static_cast<char>(lowerLetter ? b - 32 : b)) << b;
  }
  std::string high;
  for (int b = 0x80; b < 0x100; ++b) high.push_back(static_cast<char>(b));
  EXPECT_EQ(asciiUpper(high), high);
  EXPECT_EQ(asciiLower(high), high);
}

TEST(UnicaseTest, Utf8Length) {
  const struct {
    std::string_view text;
    std::size_t length;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"été", 3},
      {"a€𝄞é", 4},  // 1, 3, 4 and 2 bytes
      {"\xFF\x80"
       "a",
       3},                // bytes that lead nothing count one each
      {"ab\xE2\x82", 3},  // truncated character at the end counts one
      {"\xC3"
       "A",
       1},  // counted from the lead byte, not validated
      {"\xF8\x88\x80\x80\x80"
       "x",
       2},  // 5-byte lead
      {"\xFC\x84\x80\x80\x80\x80"
       "x",
       2},  // 6-byte lead
      // Runs of eight ASCII bytes and more, cut by other characters.
      {"abcdefghijklmnopq", 17},
      {"abcdefgé", 8},
      {"€€€€abcdefgh", 12},
      {"ab\xC3"
       "Acdefghijk",
       12},  // a lead byte takes the ASCII byte after it
      {"0123456789\xE2\x82", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf8Length(c.text), c.length);
  }
}

TEST(UnicaseTest, EncodeDecodeRoundTrip) {
  const struct {
    char32_t cp;
    std::string_view bytes;
  } cases[] = {
      {0x0000, std::string_view("\0", 1)},
      {0x007F, "\x7F"},
      {0x0080, "\xC2\x80"},
      {0x00E9, "\xC3\xA9"},
      {0x07FF, "\xDF\xBF"},
      {0x0800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xD800, "\xED\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1D11E, "\xF0\x9D\x84\x9E"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.cp));
    std::string out = "x";
    utf8Append(out, c.cp);
    EXPECT_EQ(out.substr(1), c.bytes);

    std::size_t pos = 1;
    char32_t cp = 0;
    EXPECT_TRUE(utf8Decode(out, pos, cp));
    EXPECT_EQ(cp, c.cp);
    EXPECT_EQ(pos, out.size());
    EXPECT_EQ(utf8Length(out), 2u);
  }

  std::string out;
  utf8Append(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD");  // beyond Unicode: replacement character
}

TEST(UnicaseTest, DecodeRejectsMalformedInputOneByteAtATime) {
  const std::string_view cases[] = {
      "\x80",
      "\xBF",
      "\xC0\x80",
      "\xC1\xBF",
      "\xE0\x80\x80",
      "\xE0\x9F\xBF",
      "\xF0\x80\x80\x80",
      "\xF0\x8F\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\xF8\x88\x80\x80\x80",
      "\xFE",
      "\xFF",
      "\xC3",
      "\xE2\x82",
      "\xF0\x9D\x84",
      "\xC3"
      "A",
      "\xE2\x82"
      "A",
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    std::size_t pos = 0;
    char32_t cp = 0;
    EXPECT_FALSE(utf8Decode(text, pos, cp));
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(cp, static_cast<unsigned char>(text[0]));
  }

  // At the end nothing is consumed.
  std::size_t pos = 2;
  char32_t cp = 0;
  EXPECT_FALSE(utf8Decode("ab", pos, cp));
  EXPECT_EQ(pos, 2u);
}

TEST(UnicaseTest, DecodeWalksMixedText) {
  const std::string text =
      "a\xFF"
      "é€"
      "\xC3";
  const char32_t expected[] = {U'a', 0xFF, 0xE9, 0x20AC, 0xC3};
  const bool valid[] = {true, false, true, true, false};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    char32_t cp = 0;
    EXPECT_EQ(utf8Decode(text, pos, cp), valid[i]) << i;
    EXPECT_EQ(cp, expected[i]) << i;
  }
  EXPECT_EQ(pos, text.size());
}

}  // namespace
}  // namespace varno
