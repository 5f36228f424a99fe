// The text of a PDF file, found without parsing its object structure: every
// "stream" ... "endstream" span is a candidate, Flate streams are inflated,
// and the literal strings of text objects are strung into lines. Fonts,
// encodings and hexadecimal strings are not interpreted: what a model gets
// is the words, not the layout.
//
// Invariant: none of these fails on any input. One PDF inflates at most
// `budget` bytes over all its streams together (a bomb spread over many
// streams costs no more than one); a stream that would pass what is left
// is skipped, and so is every stream after the budget is spent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "media/inflate.h"

namespace varno::llm {

std::string pdfText(std::string_view data, int64_t budget = media::kInflateMaxOut);
// The text lines of one content stream.
std::string extractPdfStrings(std::string_view content);
// A literal string's bytes (between its parentheses) as UTF-8: escapes
// decoded, bytes of 128 and above read as Latin-1.
std::string pdfUnescape(std::string_view s);

}  // namespace varno::llm
