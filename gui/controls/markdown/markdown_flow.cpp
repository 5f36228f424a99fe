#include "gui/controls/markdown/markdown_flow.h"

#include <algorithm>
#include <limits>

#include "base/kb_assert.h"

namespace kbgui::markdown {

namespace {

// Length of the character at s[i]: a whole valid UTF-8 sequence, else 1
// (a stray byte is a character of its own, so no cut lands inside a valid
// sequence and broken input still moves forward).
std::size_t charLen(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  const std::size_t left = s.size() - i;
  const auto cont = [&](std::size_t k) { return k < left && (at(i + k) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 1;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 1;
    const unsigned char c1 = at(i + 1);
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 1;  // overlong, surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 1;
    const unsigned char c1 = at(i + 1);
    if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 1;
    return 4;
  }
  return 1;
}

// Byte ends of the first characters of a text, found only as far as asked.
class CharEnds {
 public:
  explicit CharEnds(std::string_view s) : s_(s) {}
  // The byte end of character k (from 1), or npos when the text has fewer.
  std::size_t end(std::size_t k) {
    while (ends_.size() < k && pos_ < s_.size()) {
      pos_ += charLen(s_, pos_);
      ends_.push_back(pos_);
    }
    return k <= ends_.size() ? ends_[k - 1] : std::string_view::npos;
  }
  std::size_t countSoFar() const { return ends_.size(); }

 private:
  std::string_view s_;
  std::vector<std::size_t> ends_;
  std::size_t pos_ = 0;
};

// Texts up to this many bytes are measured whole; longer ones are probed.
constexpr std::size_t kMeasureWhole = 512;
constexpr std::size_t kFirstProbe = 16;  // characters

bool isBreakChar(char c) {
  switch (c) {
    case '(':
    case ',':
    case '-':
    case '.':
    case '/':
    case ';':
    case '=':
    case '[':
    case '{': return true;
    default: return false;
  }
}

// The style a plain span is set in.
std::uint8_t spanStyle(const MdSpan& s, std::uint8_t base) {
  if (base == styleHeading1 || base == styleHeading2 || base == styleHeading3) return base;
  if (s.bold && s.italic) return styleBoldItalic;
  if (s.bold) return styleBold;
  if (s.italic) return styleItalic;
  return base;
}

// An atom that may share the previous atom's cluster: glued to it in the
// source, French spaced punctuation, or either side of a guillemet.
bool joinsCluster(const MdAtom& prev, const MdAtom& a) {
  if (a.isBreak || prev.isBreak) return false;
  if (!a.spaceBefore) return true;
  if (a.text == ":" || a.text == ";" || a.text == "!" || a.text == "?") return true;
  if (a.text.starts_with("\xC2\xBB")) return true;  // »
  return prev.text == "\xC2\xAB";                   // «
}

}  // namespace

std::vector<MdAtom> atomsOf(const std::vector<MdSpan>& spans, std::uint8_t baseStyle, Color textColour,
                            Color codeColour, Color codeBackground, Color linkColour) {
  std::vector<MdAtom> atoms;
  bool pending = false;
  for (const MdSpan& s : spans) {
    if (s.lineBreak) {
      MdAtom a;
      a.isBreak = true;
      atoms.push_back(std::move(a));
      pending = false;
      continue;
    }
    if (s.code) {
      MdAtom a;
      a.text = s.text;
      a.style = styleMono;
      a.colour = codeColour;
      a.background = codeBackground;
      a.spaceBefore = pending;
      atoms.push_back(std::move(a));
      pending = false;
      continue;
    }
    const std::uint8_t style = spanStyle(s, baseStyle);
    const Color colour = s.isLink ? linkColour : textColour;
    std::string word;
    const auto flushWord = [&] {
      if (word.empty()) return;
      MdAtom a;
      a.text = std::move(word);
      a.url = s.url;
      a.isLink = s.isLink;
      a.style = style;
      a.colour = colour;
      a.spaceBefore = pending;
      atoms.push_back(std::move(a));
      word.clear();
      pending = false;
    };
    const std::string_view t = s.text;
    for (std::size_t i = 0; i < t.size();) {
      if (t[i] == ' ' || t[i] == '\t') {
        flushWord();
        pending = true;
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      while (end < t.size() && t[end] != ' ' && t[end] != '\t') ++end;
      word.append(t, i, end - i);
      i = end;
    }
    flushWord();
  }
  return atoms;
}

double atomW(MdFonts& f, Drawing& d, const MdAtom& atom) {
  return measure(f, d, atom.style, atom.text) + (atom.background.a != 0 ? 6 : 0);
}

void emitLine(MdLine& line) {
  // The width is the right edge of the last segment (summed the same way).
  KB_ASSERT(line.segments.empty() ? line.lineWidth == 0
                                  : line.lineWidth == line.segments.back().x + line.segments.back().width);
  const auto& heights = *line.fontHeights;
  double lineH = heights[styleRegular];
  for (const MdSegment& s : line.segments) lineH = std::max(lineH, heights[s.style]);

  for (std::size_t i = 0; i < line.segments.size(); ++i) {
    MdSegment& s = line.segments[i];
    const double fh = heights[s.style];
    const double top = line.y + (lineH - fh) / 2;
    const double x = line.left + s.x;
    // The segments are dropped below, so their texts move into the items.
    if (s.background.a != 0) {
      line.items->push_back({itemRoundFill, x, top, s.width, fh, {}, {}, s.style, s.background});
      line.items->push_back({itemText, x + 3, top, s.width, fh, std::move(s.text), {}, s.style, s.colour});
    } else {
      line.items->push_back({itemText, x, top, s.width, fh, std::move(s.text), s.url, s.style, s.colour});
    }
    if (s.isLink) {
      double start = x;
      if (i > 0) {
        const MdSegment& prev = line.segments[i - 1];
        if (prev.isLink && prev.url == s.url) start = line.left + prev.x + prev.width;
      }
      line.items->push_back(
          {itemFill, start, top + fh - 2, x + s.width - start, 1, {}, {}, s.style, withAlpha(s.colour, 160)});
    }
  }
  if (line.firstHeight < 0) line.firstHeight = lineH;
  line.y += lineH + line.gap;
  line.segments.clear();
  line.lineWidth = 0;
}

namespace {

MdSegment segmentOf(const MdAtom& a, std::string text, double x, double width) {
  MdSegment s;
  s.text = std::move(text);
  s.url = a.url;
  s.style = a.style;
  s.colour = a.colour;
  s.background = a.background;
  s.isLink = a.isLink;
  s.x = x;
  s.width = width;
  return s;
}

}  // namespace

double flowInline(MdFonts& f, Drawing& d, std::vector<MdDrawItem>& items, const std::vector<MdAtom>& atoms, double& y,
                  double left, double width, double gap) {
  MdLine line;
  line.items = &items;
  line.fontHeights = &f.fontHeights;
  line.y = y;
  line.left = left;
  line.gap = gap;

  // Clusters as [begin, end) ranges of atoms.
  std::vector<std::pair<std::size_t, std::size_t>> clusters;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (!clusters.empty() && joinsCluster(atoms[i - 1], atoms[i])) {
      clusters.back().second = i + 1;
    } else {
      clusters.emplace_back(i, i + 1);
    }
  }

  std::vector<double> widths;  // of the current cluster's atoms
  for (const auto& [begin, end] : clusters) {
    const MdAtom& first = atoms[begin];
    if (first.isBreak) {
      emitLine(line);
      continue;
    }
    widths.clear();
    double cw = 0;
    for (std::size_t k = begin; k < end; ++k) {
      const MdAtom& a = atoms[k];
      if (a.text.size() > kMeasureWhole) {
        // A long word either fits a whole line or makes the cluster too
        // wide, and then its exact width is never used: measure no more of
        // it than needed to know which.
        const double pad = a.background.a != 0 ? 6 : 0;
        double w = 0;
        if (!fitsWithin(f, d, a.style, a.text, width - pad, &w)) w = std::numeric_limits<double>::infinity();
        widths.push_back(w + pad);
      } else {
        widths.push_back(atomW(f, d, a));
      }
      cw += widths.back();
      if (k > begin && a.spaceBefore) cw += spaceW(f, d, a.style);
    }
    if (!line.segments.empty()) {
      const double lead = first.spaceBefore ? spaceW(f, d, first.style) : 0;
      if (line.lineWidth + lead + cw > width) emitLine(line);
    }

    if (cw <= width) {
      if (!line.segments.empty() && first.spaceBefore) line.lineWidth += spaceW(f, d, first.style);
      for (std::size_t k = begin; k < end; ++k) {
        if (k > begin && atoms[k].spaceBefore) line.lineWidth += spaceW(f, d, atoms[k].style);
        line.segments.push_back(segmentOf(atoms[k], atoms[k].text, line.lineWidth, widths[k - begin]));
        line.lineWidth += widths[k - begin];
      }
      continue;
    }

    // Longer than a whole line: atom by atom, cutting where needed.
    for (std::size_t k = begin; k < end; ++k) {
      const MdAtom& a = atoms[k];
      std::string_view t = a.text;
      const double pad = a.background.a != 0 ? 6 : 0;
      bool space = k > begin && a.spaceBefore;
      while (!t.empty()) {
        const double sp = (!line.segments.empty() && space) ? spaceW(f, d, a.style) : 0;
        double tw = 0;
        if (fitsWithin(f, d, a.style, t, width - line.lineWidth - sp - pad, &tw)) {
          tw += pad;
          line.lineWidth += sp;
          line.segments.push_back(segmentOf(a, std::string(t), line.lineWidth, tw));
          line.lineWidth += tw;
          break;
        }
        const double room = width - line.lineWidth - sp - pad;
        if (!line.segments.empty() && room < 4 * spaceW(f, d, a.style)) {
          emitLine(line);
          space = false;
          continue;
        }
        const MdSplit cut = splitToFit(f, d, a.style, t, true, room);
        line.lineWidth += sp;
        const double hw = measure(f, d, a.style, cut.head) + pad;
        line.segments.push_back(segmentOf(a, std::string(cut.head), line.lineWidth, hw));
        line.lineWidth += hw;
        emitLine(line);
        t = cut.rest;
        space = false;
      }
    }
  }
  if (!line.segments.empty()) emitLine(line);

  if (line.firstHeight < 0) return f.fontHeights[styleRegular];
  y = line.y - gap;
  return line.firstHeight;
}

bool fitsWithin(MdFonts& f, Drawing& d, int style, std::string_view text, double maxWidth, double* width) {
  if (text.size() <= kMeasureWhole) {
    const double w = measure(f, d, style, text);
    if (width) *width = w;
    return w <= maxWidth;
  }
  // Widths grow with length: a prefix that is too wide settles it.
  CharEnds ends(text);
  for (std::size_t k = kFirstProbe;; k *= 2) {
    const std::size_t e = ends.end(k);
    if (e == std::string_view::npos || e == text.size()) break;
    if (!(measure(f, d, style, text.substr(0, e)) <= maxWidth)) return false;
  }
  const double w = measure(f, d, style, text);
  if (width) *width = w;
  return w <= maxWidth;
}

std::size_t fitPrefix(MdFonts& f, Drawing& d, int style, std::string_view text, double maxWidth) {
  if (text.empty()) return 0;
  CharEnds ends(text);
  const auto fits = [&](std::size_t k) { return measure(f, d, style, text.substr(0, ends.end(k))) <= maxWidth; };
  // lo characters fit (or lo is the one character always taken); hi do not.
  std::size_t lo = 1;
  std::size_t hi = 0;
  for (std::size_t k = kFirstProbe;; k *= 2) {
    if (ends.end(k) == std::string_view::npos) {
      const std::size_t total = ends.countSoFar();
      if (total <= lo || fits(total)) return ends.end(std::max<std::size_t>(total, 1));
      hi = total;
      break;
    }
    if (!fits(k)) {
      hi = k;
      break;
    }
    lo = k;
  }
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (fits(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return ends.end(lo);
}

MdSplit splitToFit(MdFonts& f, Drawing& d, int style, std::string_view text, bool preferBreak, double maxWidth) {
  std::size_t headLen = fitPrefix(f, d, style, text, maxWidth);
  if (headLen < text.size() && preferBreak) {
    const long e = static_cast<long>(headLen);
    const long lo = e < 6 ? 1 : e / 3;
    long found = -1;
    for (long p = e - 2; p >= lo && found < 0; --p) {
      if (text[static_cast<std::size_t>(p)] == ' ') found = p;
    }
    for (long p = e - 2; p >= lo && found < 0; --p) {
      if (isBreakChar(text[static_cast<std::size_t>(p)])) found = p;
    }
    if (found >= 0) headLen = static_cast<std::size_t>(found) + 1;
  }
  return {text.substr(0, headLen), stripWhiteStart(text.substr(headLen))};
}

}  // namespace kbgui::markdown
