#include "gui/controls/markdown/markdown_parse.h"

#include <algorithm>

namespace kbgui::markdown {

namespace {

// ---------------------------------------------------------------------------
// White space: the Unicode White_Space set, matched on its UTF-8 bytes so
// that broken sequences are never taken for white space.

// Length of the white-space character starting at s[i], 0 when none.
std::size_t whiteAt(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const std::size_t left = s.size() - i;
  const unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (left < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;                                               // U+2000..200A, U+2028, U+2029, U+202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Length of the white-space character ending just before s[end], 0 when
// none. Lead bytes (0xC2, 0xE1..0xE3) never continue a sequence, so a match
// of the whole suffix is a whole character.
std::size_t whiteBefore(std::string_view s, std::size_t end) {
  for (std::size_t n = 1; n <= 3 && n <= end; ++n) {
    if (whiteAt(s.substr(0, end), end - n) == n) return n;
  }
  return 0;
}

bool isAsciiPunct(unsigned char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// ---------------------------------------------------------------------------
// Block reader state.

struct BlockReader {
  std::vector<MdBlock> out;
  MdBlock block;
  bool open = false;
  std::vector<int> indents;  // list indents, innermost last, strictly growing

  void flush() {
    if (!open) return;
    block.text = std::string(stripWhite(block.text));
    out.push_back(std::move(block));
    block = MdBlock{};
    open = false;
  }
  void start(MdBlockKind kind) {
    block = MdBlock{};
    block.kind = kind;
    open = true;
  }
};

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::string_view rest(text);
  for (;;) {
    const std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back(rest);
      return lines;
    }
    lines.push_back(rest.substr(0, nl));
    rest.remove_prefix(nl + 1);
  }
}

std::string normaliseLineEnds(std::string_view source) {
  std::string text;
  text.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r') {
      text += '\n';
      if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
    } else {
      text += source[i];
    }
  }
  return text;
}

std::string expandTabs(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '\t') {
      out += "    ";
    } else {
      out += c;
    }
  }
  return out;
}

// A heading line: returns its level, 0 when the line is not a heading.
int headingLevel(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == '#') ++n;
  if (n == 0 || n > 6) return 0;
  if (n < s.size() && s[n] != ' ') return 0;
  return static_cast<int>(n);
}

std::string_view trimSpacesAndHashes(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" #");
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(" #");
  return s.substr(b, e - b + 1);
}

// ---------------------------------------------------------------------------
// Inline reader. Every "is there a later X" question of the walk is asked
// with a position that never goes back, so each is answered by a cursor
// that only moves forward: the whole walk stays linear whatever the text.

// First occurrence of `needle` at or after p, for non-decreasing p.
class ForwardFind {
 public:
  ForwardFind(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
  std::size_t from(std::size_t p) {
    // The last answer stands while it is not behind p: nothing matched
    // between the position it was asked for and itself.
    if (asked_ && p >= askedAt_ && (found_ == std::string_view::npos || found_ >= p)) return found_;
    asked_ = true;
    askedAt_ = p;
    found_ = text_.find(needle_, p);
    return found_;
  }

 private:
  std::string_view text_;
  std::string_view needle_;
  bool asked_ = false;
  std::size_t askedAt_ = 0;
  std::size_t found_ = 0;
};

// Closing runs of code spans. The walk asks "first run of at least n
// backticks starting at or after p", p being the end of the run that opens
// (so never inside a run, and never going back). For each distinct run
// length d, the starts of the runs at least d long are listed in order;
// the lists together hold at most as many entries as the text has
// backticks, sit in one array, and each is read by a forward cursor.
class BacktickRuns {
 public:
  explicit BacktickRuns(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // start, length
    for (std::size_t i = text.find('`'); i != std::string_view::npos; i = text.find('`', i)) {
      std::size_t j = i;
      while (j < text.size() && text[j] == '`') ++j;
      runs.emplace_back(i, j - i);
      i = j;
    }
    if (runs.empty()) return;
    for (const auto& r : runs) lengths_.push_back(r.second);
    std::sort(lengths_.begin(), lengths_.end());
    lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
    // Runs at least lengths_[k] long: counted per exact length, then summed
    // from the longest down.
    const std::size_t d = lengths_.size();
    std::vector<std::size_t> rank(runs.size());
    std::vector<std::size_t> count(d + 1, 0);
    for (std::size_t r = 0; r < runs.size(); ++r) {
      rank[r] = static_cast<std::size_t>(std::lower_bound(lengths_.begin(), lengths_.end(), runs[r].second) -
                                         lengths_.begin());
      ++count[rank[r]];
    }
    for (std::size_t k = d; k-- > 0;) count[k] += count[k + 1];
    begin_.assign(d + 1, 0);
    for (std::size_t k = 0; k < d; ++k) begin_[k + 1] = begin_[k] + count[k];
    starts_.resize(begin_[d]);
    cursor_.assign(begin_.begin(), begin_.end() - 1);  // also the fill positions
    for (std::size_t r = 0; r < runs.size(); ++r) {
      for (std::size_t k = 0; k <= rank[r]; ++k) starts_[cursor_[k]++] = runs[r].first;
    }
    cursor_.assign(begin_.begin(), begin_.end() - 1);
  }

  std::size_t find(std::size_t p, std::size_t n) {
    const auto it = std::lower_bound(lengths_.begin(), lengths_.end(), n);
    if (it == lengths_.end()) return std::string_view::npos;
    const std::size_t k = static_cast<std::size_t>(it - lengths_.begin());
    std::size_t& c = cursor_[k];
    while (c < begin_[k + 1] && starts_[c] < p) ++c;
    return c < begin_[k + 1] ? starts_[c] : std::string_view::npos;
  }

 private:
  std::vector<std::size_t> lengths_;  // distinct run lengths, ascending
  std::vector<std::size_t> starts_;   // list k is starts_[begin_[k] .. begin_[k + 1])
  std::vector<std::size_t> begin_;
  std::vector<std::size_t> cursor_;
};

// The bytes that start an inline rule; any other byte is plain text.
constexpr bool isSpecial(char c) { return c == '\\' || c == '\n' || c == '`' || c == '*' || c == '_' || c == '['; }

struct InlineReader {
  std::string_view text;
  std::vector<MdSpan> out;
  std::string buffer;
  bool bold = false;
  bool italic = false;

  // The buffer is reserved once for the whole text, so a long piece is
  // never regrown run by run. A piece that fills most of it takes the
  // buffer itself; a shorter one gets a copy of its own size, and the
  // buffer keeps its room for the next.
  void emit() {
    if (buffer.empty()) return;
    MdSpan s;
    if (buffer.size() * 2 >= buffer.capacity()) {
      s.text = std::move(buffer);
    } else {
      s.text = buffer;
    }
    s.bold = bold;
    s.italic = italic;
    out.push_back(std::move(s));
    buffer.clear();
  }
};

}  // namespace

// ---------------------------------------------------------------------------

std::string_view stripWhiteStart(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t n = whiteAt(s, i);
    if (n == 0) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view stripWhite(std::string_view s) {
  s = stripWhiteStart(s);
  std::size_t end = s.size();
  while (end > 0) {
    const std::size_t n = whiteBefore(s, end);
    if (n == 0) break;
    end -= n;
  }
  return s.substr(0, end);
}

bool isWordByte(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b >= 128;
}

bool isRule(std::string_view s) {
  if (s.size() <= 2) return false;
  const char m = s[0];
  if (m != '*' && m != '-' && m != '_') return false;
  std::size_t count = 0;
  for (char c : s) {
    if (c == m) {
      ++count;
    } else if (c != ' ') {
      return false;
    }
  }
  return count >= 3;
}

MdListItem listItem(std::string_view line) {
  const std::string_view t = stripWhiteStart(line);
  MdListItem item;
  if (t.size() >= 2 && (t[0] == '*' || t[0] == '+' || t[0] == '-') && t[1] == ' ') {
    item.found = true;
    item.content = std::string(t.substr(2));
    return item;
  }
  std::size_t k = 0;
  while (k < t.size() && k < 10 && t[k] >= '0' && t[k] <= '9') ++k;
  if (k >= 1 && k <= 9 && k + 1 < t.size() && (t[k] == '.' || t[k] == ')') && t[k + 1] == ' ') {
    item.found = true;
    item.ordered = true;
    item.number = std::string(t.substr(0, k + 1));
    item.content = std::string(t.substr(k + 2));
  }
  return item;
}

int indentOf(std::string_view line) {
  int n = 0;
  for (char c : line) {
    if (c == ' ') {
      n += 1;
    } else if (c == '\t') {
      n += 4;
    } else {
      break;
    }
  }
  return n;
}

void joinLine(std::string& text, std::string_view line) {
  bool hardBreak = line.size() >= 2 && line.substr(line.size() - 2) == "  ";
  std::string_view t = stripWhite(line);
  if (!t.empty() && t.back() == '\\' && !(t.size() >= 2 && t[t.size() - 2] == '\\')) {
    t.remove_suffix(1);
    hardBreak = true;
  }
  if (t.empty()) return;
  if (!text.empty() && text.back() != '\n') text += ' ';
  text += t;
  if (hardBreak) text += '\n';
}

std::vector<MdBlock> parseBlocks(std::string_view source) {
  // Line ends are rewritten only when the text has carriage returns.
  std::string normalised;
  if (source.find('\r') != std::string_view::npos) normalised = normaliseLineEnds(source);
  const std::vector<std::string_view> lines = splitLines(normalised.empty() ? source : normalised);
  BlockReader r;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view s = stripWhite(line);

    if (startsWith(s, "```") || startsWith(s, "~~~")) {
      r.flush();
      r.indents.clear();
      const std::string_view fence = s.substr(0, 3);
      MdBlock code;
      code.kind = codeBlock;
      std::size_t j = i + 1;
      for (; j < lines.size() && !startsWith(stripWhite(lines[j]), fence); ++j) {
        code.lines.push_back(expandTabs(lines[j]));
      }
      r.out.push_back(std::move(code));
      i = j;  // the closing line (or the end) is consumed
      continue;
    }
    if (s.empty()) {
      r.flush();
      continue;
    }
    if (const int level = headingLevel(s)) {
      r.flush();
      r.indents.clear();
      MdBlock h;
      h.kind = heading;
      h.level = level;
      h.text = std::string(trimSpacesAndHashes(s.substr(static_cast<std::size_t>(level))));
      r.out.push_back(std::move(h));
      continue;
    }
    if (isRule(s)) {
      r.flush();
      r.indents.clear();
      MdBlock ruleBlock;
      ruleBlock.kind = rule;
      r.out.push_back(std::move(ruleBlock));
      continue;
    }
    if (s[0] == '>') {
      const std::string_view q = s.substr(1);
      if (r.open && r.block.kind == quote) {
        if (!stripWhite(q).empty()) {
          joinLine(r.block.text, q);
        } else if (!r.block.text.empty() && r.block.text.back() != '\n') {
          r.block.text += '\n';  // a ">" line alone parts paragraphs of the quote
        }
      } else {
        r.flush();
        r.indents.clear();
        r.start(quote);
        joinLine(r.block.text, q);
      }
      continue;
    }
    if (MdListItem item = listItem(line); item.found) {
      r.flush();
      const int d = indentOf(line);
      while (!r.indents.empty() && d < r.indents.back()) r.indents.pop_back();
      if (r.indents.empty() || r.indents.back() < d) r.indents.push_back(d);
      r.start(item.ordered ? numberedItem : bulletItem);
      r.block.level = static_cast<std::int64_t>(r.indents.size()) - 1;
      r.block.marker = std::move(item.number);
      joinLine(r.block.text, item.content);
      continue;
    }
    if (!r.open) {
      r.indents.clear();
      r.start(paragraph);
    }
    joinLine(r.block.text, line);
  }
  r.flush();
  return std::move(r.out);
}

std::vector<MdSpan> parseInline(std::string_view text) {
  InlineReader r{text, {}, {}, false, false};
  r.buffer.reserve(text.size());
  const std::size_t n = text.size();
  const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };

  BacktickRuns ticks(text);
  ForwardFind nextStar(text, "*"), nextUnder(text, "_"), nextStars(text, "**"), nextUnders(text, "__");
  ForwardFind nextClose(text, "]"), nextParen(text, ")");
  constexpr std::size_t none = std::string_view::npos;

  std::size_t i = 0;
  while (i < n) {
    const char ch = text[i];

    if (ch == '\\' && i + 1 < n && isAsciiPunct(byteAt(i + 1))) {
      r.buffer += text[i + 1];
      i += 2;
      continue;
    }
    if (ch == '\n') {
      r.emit();
      MdSpan br;
      br.lineBreak = true;
      r.out.push_back(std::move(br));
      i += 1;
      continue;
    }
    if (ch == '`') {
      std::size_t run = 0;
      while (i + run < n && text[i + run] == '`') ++run;
      const std::size_t h = ticks.find(i + run, run);
      if (h == none) {
        r.buffer.append(run, '`');
        i += run;
        continue;
      }
      r.emit();
      std::string_view code = text.substr(i + run, h - (i + run));
      if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ') {
        code = code.substr(1, code.size() - 2);
      }
      if (!code.empty()) {
        MdSpan s;
        s.text = std::string(code);
        s.code = true;
        r.out.push_back(std::move(s));
      }
      i = h + run;
      continue;
    }
    if ((ch == '*' || ch == '_') && i + 1 < n && text[i + 1] == ch) {
      if (r.bold) {
        r.emit();
        r.bold = false;
        i += 2;
        continue;
      }
      auto& twin = ch == '*' ? nextStars : nextUnders;
      if (i + 2 < n && text[i + 2] != ' ' && twin.from(i + 2) != none) {
        r.emit();
        r.bold = true;
        i += 2;
        continue;
      }
      // Not a bold marker: the first character is read as a single one.
    }
    if (ch == '*' || ch == '_') {
      const bool insideWord = ch == '_' && i > 0 && i + 1 < n && isWordByte(byteAt(i - 1)) && isWordByte(byteAt(i + 1));
      if (!insideWord) {
        if (r.italic) {
          r.emit();
          r.italic = false;
          i += 1;
          continue;
        }
        auto& twin = ch == '*' ? nextStar : nextUnder;
        if (i + 1 < n && text[i + 1] != ' ' && twin.from(i + 1) != none) {
          r.emit();
          r.italic = true;
          i += 1;
          continue;
        }
      }
      r.buffer += ch;
      i += 1;
      continue;
    }
    if (ch == '[') {
      const std::size_t close = nextClose.from(i + 1);
      if (close != none && close + 1 < n && text[close + 1] == '(') {
        const std::size_t paren = nextParen.from(close + 2);
        if (paren != none) {
          r.emit();
          const std::string_view label = text.substr(i + 1, close - i - 1);
          if (!label.empty()) {
            MdSpan s;
            s.text = std::string(label);
            s.url = std::string(stripWhite(text.substr(close + 2, paren - close - 2)));
            s.bold = r.bold;
            s.italic = r.italic;
            s.isLink = true;
            r.out.push_back(std::move(s));
          }
          i = paren + 1;
          continue;
        }
      }
    }
    // Rule 7: up to the next byte any rule looks at, all is plain text.
    std::size_t stop = i + 1;
    while (stop < n && !isSpecial(text[stop])) ++stop;
    r.buffer.append(text, i, stop - i);
    i = stop;
  }
  r.emit();
  return std::move(r.out);
}

}  // namespace kbgui::markdown
