// The pre-tokenizer's splits, classes and lenient decoding.
#include "llm/tokenizer/pretokenize.h"

#include <gtest/gtest.h>

#include "tests/llm/tokenizer/peer_vocab.h"

using namespace varno::llm;
using varno::llm::test::joined;
using varno::llm::test::unhex;

namespace {

// Expected splits, "|" between pre-tokens; "=" means the same as llama-bpe.
struct Split {
  // Raw input bytes, not necessarily valid UTF-8; also the trace label when a case fails.
  std::string text;
  const char* llama;
  // "=" is a marker, not a split, so a case whose qwen2 result really is a lone "=" could not be
  // written this way.
  const char* qwen;
  // Compared literally: the "=" shorthand is not understood here, so the split is written out even
  // when it equals the llama one.
  const char* gpt2;
};

TEST(PreTokenize, Splits) {
  // The three kinds differ most on digits: "12345" is cut into groups of at most three for
  // llama-bpe (123, 45), digit by digit for qwen2, and stays whole for gpt2. Since "|" separates
  // the pre-tokens, a text containing "|" would make its expected split ambiguous.
  const Split cases[] = {
      {"Hello world", "Hello| world", "=", "Hello| world"},
      {"I'm here", "I|'m| here", "=", "I|'m| here"},
      {"I'M", "I|'M", "=", "I|'M"},
      {"don't", "don|'t", "=", "don|'t"},
      {"we'RE they'll", "we|'RE| they|'ll", "=", "we|'RE| they|'ll"},
      {"'x", "'x", "=", "'|x"},
      // Lower-casing, not case folding: long s (U+017F) forms no contraction.
      {"'\xC5\xBFt", "'\xC5\xBFt", "=", "'|\xC5\xBFt"},
      {"12345", "123|45", "1|2|3|4|5", "12345"},
      {" 42", " |42", " |4|2", " 42"},
      {"hi!!\n\nyo", "hi|!!\n\n|yo", "=", "hi|!!|\n|\n|yo"},
      {"a   b", "a|  | b", "=", "a|  | b"},
      {"a   ", "a|   ", "=", "a|   "},
      {"a \n  b", "a| \n| | b", "=", "a| \n | b"},
      {"\tword", "\tword", "=", "\t|word"},
      {" !?", " !?", "=", " !?"},
      {"\t!?", "\t|!?", "=", "\t|!?"},
      {"caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC", "caf\xC3\xA9| \xE6\x9D\xB1\xE4\xBA\xAC", "=",
       "caf\xC3\xA9| \xE6\x9D\xB1\xE4\xBA\xAC"},
      {"x\xC2\xB2", "x|\xC2\xB2", "=", "x|\xC2\xB2"},  // superscript two is a number
      {"\xC2\xA0word", "\xC2\xA0word", "=", "\xC2\xA0|word"},
      {"", "", "=", ""},
      {" ", " ", "=", " "},
      {"a\xC3", "a|\xEF\xBF\xBD", "=", "a|\xEF\xBF\xBD"},  // truncated sequence: U+FFFD
      {"\xFF", "\xC3\xBF", "=", "\xC3\xBF"},               // a stray byte: its own code point
      {"a\r\n\r\nb", "a|\r\n\r\n|b", "=", "a|\r\n\r|\n|b"},
      // A Garay letter (Unicode 16.0) is a mark here.
      {"a\xF0\x90\xB5\x80", "a|\xF0\x90\xB5\x80", "=", "a|\xF0\x90\xB5\x80"},
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(joined(preTokenize(c.text, PreKind::pkLlamaBpe)), c.llama);
    // Wrapping in std::string compares the characters; two const char* would compare addresses.
    EXPECT_EQ(joined(preTokenize(c.text, PreKind::pkQwen2)), std::string(c.qwen) == "=" ? c.llama : c.qwen);
    EXPECT_EQ(joined(preTokenize(c.text, PreKind::pkGpt2)), c.gpt2);
  }
}

TEST(PreTokenize, Classes) {
  int spaces = 0;
  // Walks the whole code space, surrogates included, adding 1 per space. The total reveals a
  // missing or extra entry, though not one swapped for another.
  for (uint32_t cp = 0; cp < 0x110000; ++cp) spaces += isSpace(cp);
  EXPECT_EQ(spaces, 25);
  struct Class {
    uint32_t cp;
    bool letter, number;
  };
  // Neighbouring pairs such as 0x2EE5D and 0x2EE5E sit on both sides of a range's end, where an
  // off-by-one would show. 0x7FFFFFFF lies beyond Unicode but can come out of lenient decoding, so
  // the lookups must answer for it too.
  const Class cases[] = {
      {'A', true, false},     {'0', false, true},      {0xAA, true, false},        {0xB2, false, true},
      {0x2F8, false, false},  {0x662, false, true},    {0x6F9, false, true},       {0x2EBF0, true, false},
      {0x2EE5D, true, false}, {0x2EE5E, false, false}, {0x323AF, true, false},     {0x323B0, false, false},
      {0x1FBF9, false, true}, {0x1FBFA, false, false}, {0x7FFFFFFF, false, false}, {0x10D40, false, false},
  };
  for (const Class& c : cases) {
    EXPECT_EQ(isLetter(c.cp), c.letter) << std::hex << c.cp;
    EXPECT_EQ(isNumber(c.cp), c.number) << std::hex << c.cp;
  }
  EXPECT_TRUE(isNewline('\r'));
  EXPECT_FALSE(isNewline(0x85));
  // Both ends of a range are inclusive: 9 is inside {5, 9} and 10 is not. The last argument is the
  // number of ranges, so with 0 even 5 is not found.
  const CodeRange one[] = {{5, 9}};
  EXPECT_FALSE(inRanges(5, one, 0));
  EXPECT_TRUE(inRanges(9, one, 1));
  EXPECT_FALSE(inRanges(10, one, 1));
}

// 5- and 6-byte sequences decode to values up to 2^31 - 1 and come back
// out byte for byte.
TEST(PreTokenize, LenientLongSequences) {
  // The lead 0xFD carries one payload bit and each of the five following bytes six, all ones: 31
  // bits, 0x7FFFFFFF.
  const std::string six = "\xFD\xBF\xBF\xBF\xBF\xBF";
  // Only 0x88 contributes: its payload 8 shifted left by 18 gives 0x200000.
  const std::string five = "\xF8\x88\x80\x80\x80";
  EXPECT_EQ(decodeLenient(six), (std::vector<uint32_t>{0x7FFFFFFF}));
  EXPECT_EQ(decodeLenient(five), (std::vector<uint32_t>{0x200000}));
  // Neither value is a letter, number or space, so the two stay together in one run after "a".
  EXPECT_EQ(joined(preTokenize("a" + six + five, PreKind::pkGpt2)), "a|" + six + five);
  // Continuation bytes are not checked: "\xC3A" is one code point.
  EXPECT_EQ(decodeLenient("\xC3"
                          "A"),
            (std::vector<uint32_t>{0xC1}));
  // 0xFC announces six bytes but two remain: the lead alone becomes U+FFFD, and decoding resumes
  // at the next byte, which stands for itself.
  EXPECT_EQ(decodeLenient("\xFC\x80"), (std::vector<uint32_t>{0xFFFD, 0x80}));
}

}  // namespace

namespace {

// 100,000 generated strings per kind over edge code points, split by the
// published patterns in python3-regex (tests/llm/tokenizer/pretok_regex.py).
TEST(PreTokenize, AgreesWithThePublishedPatterns) {
  // Each line holds the kind, the text and the comma-separated pre-tokens, split by tabs. Text and
  // pre-tokens are in hexadecimal, so tabs, commas or newlines inside them cannot break the
  // format.
  const std::string lines = varno::llm::test::pythonOutput("tokenizer/pretok_regex.py", "100000 58");
  size_t pos = 0, checked = 0, differ = 0;
  while (pos < lines.size()) {
    const size_t end = lines.find('\n', pos);
    const std::string line = lines.substr(pos, end - pos);
    pos = end == std::string::npos ? lines.size() : end + 1;
    const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    const std::string kind = line.substr(0, t1);
    const std::string text = unhex(line.substr(t1 + 1, t2 - t1 - 1));
    std::vector<std::string> want;
    // An empty last field leaves the list empty, the expected split of an empty text.
    for (size_t p = t2 + 1; p < line.size();) {
      size_t c = line.find(',', p);
      if (c == std::string::npos) c = line.size();
      want.push_back(unhex(line.substr(p, c - p)));
      p = c + 1;
    }
    const PreKind pre = kind == "gpt2" ? PreKind::pkGpt2 : kind == "qwen2" ? PreKind::pkQwen2 : PreKind::pkLlamaBpe;
    // The counter advances only on a mismatch: the first five are printed, the rest only counted
    // for the final check.
    if (preTokenize(text, pre) != want && ++differ <= 5) {
      ADD_FAILURE() << kind << ": " << joined(preTokenize(text, pre)) << " / " << joined(want);
    }
    ++checked;
  }
  // Three kinds of 100,000 strings make about 300,000 lines. Without this floor, a script that
  // failed to start would give no output and the test would pass having compared nothing.
  EXPECT_GT(checked, 290000u);
  EXPECT_EQ(differ, 0u);
}

}  // namespace
