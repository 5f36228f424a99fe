#include "reports/etats/line_breaking.h"

#include <array>
#include <cstdint>

#include "reports/pdfwriter.h"

namespace varno {

namespace {

constexpr double kPointsPerMm = 72 / 25.4;

// The length of the character at s[i] as winAnsi reads it.
size_t lbCharLen(std::string_view s, size_t i) {
  const auto b = static_cast<uint8_t>(s[i]);
  size_t len = 1;
  if ((b & 0xE0) == 0xC0)
    len = 2;
  else if ((b & 0xF0) == 0xE0)
    len = 3;
  else if ((b & 0xF8) == 0xF0)
    len = 4;
  else if ((b & 0xFC) == 0xF8)
    len = 5;
  else if ((b & 0xFE) == 0xFC)
    len = 6;
  return s.size() - i < len ? 1 : len;
}

// Every lead byte followed by its continuation bytes: then no character
// spans a blank and the width of any slice cut at character boundaries is
// the sum of its characters' widths.
bool lbWellFormed(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t len = lbCharLen(s, i);
    const auto b = static_cast<uint8_t>(s[i]);
    if (len == 1 && b >= 0xC0 && b <= 0xFD) return false;  // lead cut short by the end
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Glyph widths in font units of every WinAnsi byte, per font.
const std::array<std::array<int64_t, 256>, pdf::kFontCount>& lbUnitTables() {
  static const auto tables = [] {
    std::array<std::array<int64_t, 256>, pdf::kFontCount> t{};
    for (int f = 0; f < pdf::kFontCount; ++f)
      for (int b = 0; b < 256; ++b)
        t[f][b] = static_cast<int64_t>(pdf::ansiWidth(f, std::string(1, static_cast<char>(b)), 1000));
    return t;
  }();
  return tables;
}

// Measures slices of one paragraph in font units.
struct LbMeter {
  int font;
  const std::array<int64_t, 256>& units;
  double size;
  double maxWidth;

  bool fits(int64_t sum) const { return static_cast<double>(sum) * size / 1000 <= maxWidth; }
  bool wider(int64_t sum) const { return static_cast<double>(sum) * size / 1000 > maxWidth; }
  // The literal measure, for the lines of a malformed paragraph.
  bool fitsText(std::string_view text) const { return pdf::textWidth(font, text, size) <= maxWidth; }

  // The width of the character s[i, i + len).
  int64_t charUnits(std::string_view s, size_t i, size_t len) const {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) return units[b];
    int64_t sum = 0;
    for (char c : pdf::winAnsi(s.substr(i, len))) sum += units[static_cast<uint8_t>(c)];
    return sum;
  }
  int64_t sliceUnits(std::string_view s) const {
    int64_t sum = 0;
    for (size_t i = 0; i < s.size();) {
      const size_t len = lbCharLen(s, i);
      sum += charUnits(s, i, len);
      i += len;
    }
    return sum;
  }
};

int lbFont(int font) { return font < 0 || font >= pdf::kFontCount ? 0 : font; }

// One paragraph that does not fit whole, words cut at byte 32. `sums`:
// lines are measured by running sums (well-formed paragraphs), else on
// their whole text.
void lbWrapParagraph(std::string_view para, const LbMeter& m, bool sums, std::vector<std::string>& out) {
  const int64_t spaceUnits = m.units[' '];
  // The current line is always one slice of the paragraph: words joined by
  // the single blanks that separated them.
  size_t curStart = 0, curLen = 0;
  int64_t curUnits = 0;
  size_t pos = 0;
  for (;;) {
    size_t end = para.find(' ', pos);
    if (end == std::string_view::npos) end = para.size();
    const size_t wStart = pos;
    const int64_t wUnits = m.sliceUnits(para.substr(wStart, end - wStart));
    // The word alone after an empty line, else the line, one blank and
    // the word: the slice from the line's start.
    const bool alone = curLen == 0;
    const size_t cStart = alone ? wStart : curStart;
    const int64_t cUnits = alone ? wUnits : curUnits + spaceUnits + wUnits;
    const bool fit = sums ? m.fits(cUnits) : m.fitsText(para.substr(cStart, end - cStart));
    if (fit) {
      curStart = cStart;
      curLen = end - cStart;
      curUnits = cUnits;
    } else {
      if (curLen > 0) out.emplace_back(para.substr(curStart, curLen));
      size_t ws = wStart;
      int64_t wu = wUnits;
      for (;;) {
        const std::string_view w = para.substr(ws, end - ws);
        const size_t first = w.empty() ? 0 : lbCharLen(w, 0);
        if (!m.wider(wu) || first >= w.size()) break;
        // The first character whatever its width, then each next one
        // while the piece still fits.
        size_t j = first;
        int64_t pu = m.charUnits(w, 0, first);
        while (j < w.size()) {
          const size_t len = lbCharLen(w, j);
          const int64_t cu = m.charUnits(w, j, len);
          if (!m.fits(pu + cu)) break;
          pu += cu;
          j += len;
        }
        out.emplace_back(w.substr(0, j));
        ws += j;
        wu -= pu;
      }
      curStart = ws;
      curLen = end - ws;
      curUnits = wu;
    }
    if (end == para.size()) break;
    pos = end + 1;
  }
  out.emplace_back(para.substr(curStart, curLen));
}

// The paragraphs of a text: n line feeds give n + 1 of them.
template <class F>
void lbEachParagraph(std::string_view text, F&& f) {
  size_t pos = 0;
  for (;;) {
    const size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      f(text.substr(pos));
      return;
    }
    f(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
}

// Characters of a word as the cutter reads them: at least two?
bool lbTwoChars(std::string_view w) { return !w.empty() && lbCharLen(w, 0) < w.size(); }

}  // namespace

std::vector<std::string> layoutLines(std::string_view text, int font, bool wrap, double size, double maxWidth) {
  std::vector<std::string> out;
  font = lbFont(font);
  const LbMeter m{font, lbUnitTables()[static_cast<size_t>(font)], size, maxWidth};
  lbEachParagraph(text, [&](std::string_view para) {
    if (!wrap) {
      out.emplace_back(para);
      return;
    }
    const bool sums = lbWellFormed(para);
    if (sums ? m.fits(m.sliceUnits(para)) : m.fitsText(para)) {
      out.emplace_back(para);
      return;
    }
    lbWrapParagraph(para, m, sums, out);
  });
  return out;
}

std::vector<std::string> layoutLinesByMeasure(std::string_view text, int font, bool wrap, double size,
                                              double maxWidth) {
  std::vector<std::string> out;
  auto width = [&](std::string_view s) { return pdf::textWidth(font, s, size); };
  lbEachParagraph(text, [&](std::string_view para) {
    if (!wrap || width(para) <= maxWidth) {
      out.emplace_back(para);
      return;
    }
    std::string line;
    size_t pos = 0;
    for (;;) {
      size_t end = para.find(' ', pos);
      if (end == std::string_view::npos) end = para.size();
      std::string word(para.substr(pos, end - pos));
      const std::string candidate = line.empty() ? word : line + " " + word;
      if (width(candidate) <= maxWidth) {
        line = candidate;
      } else {
        if (!line.empty()) out.push_back(line);
        line.clear();
        while (width(word) > maxWidth && lbTwoChars(word)) {
          size_t j = lbCharLen(word, 0);
          while (j < word.size()) {
            const size_t len = lbCharLen(word, j);
            if (!(width(std::string_view(word).substr(0, j + len)) <= maxWidth)) break;
            j += len;
          }
          out.push_back(word.substr(0, j));
          word.erase(0, j);
        }
        line = word;
      }
      if (end == para.size()) break;
      pos = end + 1;
    }
    out.push_back(line);
  });
  return out;
}

double availableWidthPt(double widthMm) {
  const double w = widthMm * kPointsPerMm - 2;
  return w >= 1 ? w : 1;
}

}  // namespace varno
