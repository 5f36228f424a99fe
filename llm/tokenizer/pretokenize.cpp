// The pre-tokenizer scanner and the character classes.
#include "llm/tokenizer/pretokenize.h"

namespace varno::llm {

namespace {
#include "llm/tokenizer/unicode_ranges.inc"

constexpr int64_t kLetterCount = int64_t(sizeof kLetterRanges / sizeof kLetterRanges[0]);
constexpr int64_t kNumberCount = int64_t(sizeof kNumberRanges / sizeof kNumberRanges[0]);

// Whatever is not a space, letter or number counts as a mark, including control characters and
// U+FFFD, so no code point is left without a class.
bool isMark(uint32_t cp) { return !isSpace(cp) && !isLetter(cp) && !isNumber(cp); }

uint32_t asciiLower(uint32_t cp) { return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp; }

// Length of a contraction at i ('s, 't, 'm, 'd, 're, 've, 'll in any
// case), 0 when there is none. Only ASCII letters lower-case to these, so
// ASCII folding is the full Unicode lower-casing here.
size_t contraction(const std::vector<uint32_t>& r, size_t i) {
  const size_t n = r.size();
  // A lone apostrophe at the end of the text is no contraction; the bound also protects the read
  // of r[i + 1].
  if (r[i] != '\'' || i + 1 >= n) return 0;
  const uint32_t a = asciiLower(r[i + 1]);
  if (a == 's' || a == 't' || a == 'm' || a == 'd') return 2;
  if (i + 2 >= n) return 0;
  const uint32_t b = asciiLower(r[i + 2]);
  if ((a == 'r' && b == 'e') || (a == 'v' && b == 'e') || (a == 'l' && b == 'l')) return 3;
  return 0;
}

// The end is exclusive, and equals from when the first code point already fails the test or from
// is the end of the text.
template <class Pred>
size_t runEnd(const std::vector<uint32_t>& r, size_t from, Pred pred) {
  size_t e = from;
  while (e < r.size() && pred(r[e])) ++e;
  return e;
}

// End of the pre-token starting at i under the llama-3 and Qwen2 rules;
// maxDigits is 3 or 1.
size_t llamaStep(const std::vector<uint32_t>& r, size_t i, size_t maxDigits) {
  const size_t n = r.size();
  const uint32_t u = r[i];
  // Tried before the rule that lets a mark lead a word: "'sa" gives "'s" and then "a", where the
  // later rule would take all three characters.
  if (size_t c = contraction(r, i)) return i + c;
  if (isLetter(u)) return runEnd(r, i, isLetter);
  // One leading space, tab or mark joins the word after it, as in " hello" or "(foo". Newlines and
  // digits do not.
  if (!isNewline(u) && !isNumber(u) && i + 1 < n && isLetter(r[i + 1])) return runEnd(r, i + 1, isLetter);
  if (isNumber(u)) {
    // "12345" is cut into "123" and "45" with a limit of 3, and into five single digits with a
    // limit of 1.
    size_t e = i;
    while (e < n && e - i < maxDigits && isNumber(r[e])) ++e;
    return e;
  }
  // A run of marks may take one space before it and all the newlines directly after it, so a
  // space, "!!" and two newlines form one pre-token.
  const size_t j = u == ' ' ? i + 1 : i;
  if (j < n && isMark(r[j])) {
    size_t e = runEnd(r, j, isMark);
    return runEnd(r, e, isNewline);
  }
  // White space: u is a space here.
  const size_t e = runEnd(r, i, isSpace);
  size_t lastNewline = 0;
  bool hasNewline = false;
  for (size_t k = i; k < e; ++k) {
    if (isNewline(r[k])) {
      lastNewline = k;
      hasNewline = true;
    }
  }
  // The cut falls after the last newline of the run, and any spaces behind it are left for the
  // next step.
  if (hasNewline) return lastNewline + 1;
  // The last space is held back so that it can lead what follows: three spaces and "x" give two
  // spaces, then " x". At the end of the text the run is kept whole.
  if (e < n && e - i > 1) return e - 1;
  return e;
}

// Differs from llamaStep in that only a plain space can lead a run, it can lead digits too, digit
// runs have no length limit, and newlines get no rule of their own.
size_t gpt2Step(const std::vector<uint32_t>& r, size_t i) {
  const size_t n = r.size();
  const uint32_t u = r[i];
  if (size_t c = contraction(r, i)) return i + c;
  const size_t s = (u == ' ' && i + 1 < n && !isSpace(r[i + 1])) ? i + 1 : i;
  const uint32_t v = r[s];
  if (isLetter(v)) return runEnd(r, s, isLetter);
  if (isNumber(v)) return runEnd(r, s, isNumber);
  if (isMark(v)) return runEnd(r, s, isMark);
  // Reached only when r[s] is white space, which means s equals i.
  const size_t e = runEnd(r, i, isSpace);
  if (e < n && e - i > 1) return e - 1;
  return e;
}

}  // namespace

bool isSpace(uint32_t cp) {
  if (cp < 0x80) return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20;
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool isLetter(uint32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  return inRanges(cp, kLetterRanges, kLetterCount);
}

bool isNumber(uint32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return inRanges(cp, kNumberRanges, kNumberCount);
}

bool isNewline(uint32_t cp) { return cp == 0x0D || cp == 0x0A; }

bool inRanges(uint32_t cp, const CodeRange* table, int64_t count) {
  // Values from 5- and 6-byte sequences reach 2^31 - 1; compared as 64-bit
  // numbers they stay above every row.
  const int64_t c = int64_t(cp);
  // The binary search needs rows sorted in ascending order without overlaps. An empty table makes
  // hi -1 and gives false.
  int64_t lo = 0, hi = count - 1;
  while (lo <= hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (c < table[mid].low) {
      hi = mid - 1;
    } else if (c > table[mid].high) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

// pos must be inside the text, as the first byte is read without a test. At least one byte is
// consumed in every branch, so loops over it end.
uint32_t nextCodePoint(std::string_view text, size_t& pos) {
  const auto b0 = uint8_t(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t len;
  uint32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07;
  } else if ((b0 & 0xFC) == 0xF8) {
    len = 5, cp = b0 & 0x03;
  } else if ((b0 & 0xFE) == 0xFC) {
    len = 6, cp = b0 & 0x01;
  } else {
    // A stray continuation byte, 0xFE or 0xFF becomes a code point of the same value. Byte 0x80
    // gives U+0080, which appendCodePoint writes as two bytes, so malformed input does not come
    // back byte for byte.
    ++pos;
    return b0;
  }
  if (text.size() - pos < len) {
    ++pos;
    return 0xFFFD;
  }
  // Each further byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 = 0xE9.
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (uint8_t(text[pos + k]) & 0x3F);
  pos += len;
  return cp;
}

std::vector<uint32_t> decodeLenient(std::string_view text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) out.push_back(nextCodePoint(text, pos));
  return out;
}

void appendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
    return;
  }
  int len;
  if (cp < 0x800) {
    len = 2;
  } else if (cp < 0x10000) {
    len = 3;
  } else if (cp < 0x200000) {
    len = 4;
  } else if (cp < 0x4000000) {
    len = 5;
  } else {
    len = 6;
  }
  static const uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  char buf[6];
  // Filled from the last byte backwards, six bits at a time, leaving the top bits for the lead
  // byte. 0xE9 puts A9 last, and the remaining 3 makes the lead C3.
  for (int k = len - 1; k > 0; --k) {
    buf[k] = char(0x80 | (cp & 0x3F));
    cp >>= 6;
  }
  buf[0] = char(kLead[len] | cp);
  out.append(buf, size_t(len));
}

std::vector<std::string> preTokenize(std::string_view text, PreKind kind) {
  const std::vector<uint32_t> r = decodeLenient(text);
  std::vector<std::string> out;
  size_t i = 0;
  while (i < r.size()) {
    // Both step functions return an end greater than i, which is what keeps this loop moving.
    size_t e;
    switch (kind) {
      case PreKind::pkQwen2: e = llamaStep(r, i, 1); break;
      case PreKind::pkGpt2: e = gpt2Step(r, i); break;
      default: e = llamaStep(r, i, 3); break;
    }
    std::string piece;
    piece.reserve(e - i);
    for (size_t k = i; k < e; ++k) appendCodePoint(piece, r[k]);
    out.push_back(std::move(piece));
    i = e;
  }
  return out;
}

}  // namespace varno::llm
