// The Markdown view's reader: source text to blocks, block text to inline
// pieces.
//
// The dialect is small and our own (it is not CommonMark): ATX headings,
// paragraphs, bullet and numbered list items nested by relative indent,
// quotes, fenced code, rules; inline bold, italic, code spans, links and
// hard breaks. Anything else is plain text. Every function here is pure:
// bytes in, data out, any input gives a result (invalid UTF-8 is carried
// through as it is), and the cost is linear in the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kbgui::markdown {

enum MdBlockKind : std::uint8_t {
  paragraph = 0,
  heading = 1,
  bulletItem = 2,
  numberedItem = 3,  // a list item's kind is bulletItem + ordered
  quote = 4,
  codeBlock = 5,
  rule = 6,
};

// One block of the document. `text` holds the inline source of paragraphs,
// headings, list items and quotes (soft line ends as one space, hard breaks
// as "\n"); `lines` holds the raw lines of a code block (tabs as four
// spaces). A field that does not apply to the kind is empty or 0.
struct MdBlock {
  MdBlockKind kind = paragraph;
  std::int64_t level = 0;  // heading 1..6, list item depth from 0
  std::string marker;      // numbered item: digits and "." or ")"
  std::string text;
  std::vector<std::string> lines;

  bool operator==(const MdBlock&) const = default;
};

// One inline piece. A code piece is never bold or italic; a line break has
// no text; no other piece is empty.
struct MdSpan {
  std::string text;
  std::string url;  // links only, white space stripped
  bool bold = false;
  bool italic = false;
  bool code = false;
  bool isLink = false;
  bool lineBreak = false;

  bool operator==(const MdSpan&) const = default;
};

// What `listItem` makes of one raw line.
struct MdListItem {
  bool found = false;
  bool ordered = false;
  std::string number;   // digits and delimiter of a numbered item
  std::string content;  // the line after the marker and one space
};

std::vector<MdBlock> parseBlocks(std::string_view source);
std::vector<MdSpan> parseInline(std::string_view text);

// The pieces of parseBlocks, exposed for their own tests.
bool isRule(std::string_view stripped);
MdListItem listItem(std::string_view line);
int indentOf(std::string_view line);
void joinLine(std::string& text, std::string_view line);

// ASCII letters and digits and every byte of a non-ASCII character: an "_"
// between two of these is part of a word, not emphasis.
bool isWordByte(unsigned char b);

// `s` without the Unicode white space at both ends (or at the start only).
std::string_view stripWhite(std::string_view s);
std::string_view stripWhiteStart(std::string_view s);

}  // namespace kbgui::markdown
