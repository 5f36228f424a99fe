// Cutting text into pre-tokens before byte-level BPE: words with an
// optional leading space or mark, short digit runs, punctuation runs and
// white-space runs, by a hand-made scanner over code points whose classes
// come from tables generated from the Unicode 15.1 character database.
//
// Invariants: the pre-tokens cover the input in order without gaps or
// overlaps; for well-formed UTF-8 each is a byte-exact slice of the input.
// Code points come from a lenient decoder that accepts 5- and 6-byte
// sequences, so values up to 2^31 - 1 reach the class tests and the
// encoder: both take any 32-bit value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "llm/tokenizer/vocab.h"

namespace varno::llm {

struct CodeRange {
  int32_t low;
  int32_t high;
};

std::vector<std::string> preTokenize(std::string_view text, PreKind kind);

bool isSpace(uint32_t cp);
bool isLetter(uint32_t cp);
bool isNumber(uint32_t cp);
bool isNewline(uint32_t cp);
bool inRanges(uint32_t cp, const CodeRange* table, int64_t count);

// Lenient decoding: every byte is consumed; truncated sequences give
// U+FFFD and move on by one byte; continuation bytes are not checked.
std::vector<uint32_t> decodeLenient(std::string_view text);
// Reads the code point at text[pos] and moves pos past it.
uint32_t nextCodePoint(std::string_view text, size_t& pos);
// Appends cp in the same scheme, 1 to 6 bytes as the value needs.
void appendCodePoint(std::string& out, uint32_t cp);

}  // namespace varno::llm
