#include "llm/attachments/pdftext.h"

#include <algorithm>
#include <exception>

#include "base/text.h"
#include "llm/conversation/generation.h"

namespace varno::llm {

namespace {

// How far before "stream" its dictionary may begin.
constexpr size_t kPdfDictReach = 2000;
// No deflate stream expands past 1032 bytes per input byte (a 258-byte
// match costs at least two bits): the most a stream that failed half-way
// may have cost.
constexpr int64_t kPdfMaxExpansion = 1032;

bool pdfIsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a byte may begin what extractPdfStrings reads: a string, an
// array bracket, a line operator or a number.
bool pdfStartsToken(char c) {
  return c == '(' || c == '[' || c == ']' || c == 'E' || c == 'T' || c == '-' || pdfIsDigit(c);
}

void pdfSpaceIfNeeded(std::string& line) {
  if (!line.empty() && line.back() != ' ') line += ' ';
}

// The stream's dictionary: from the last "<<" that begins within reach
// before the keyword, up to the keyword. Searching only that reach keeps a
// file full of "stream" words without dictionaries linear.
std::string_view pdfDictionary(std::string_view data, size_t s) {
  const size_t from = s > kPdfDictReach - 1 ? s - (kPdfDictReach - 1) : 0;
  const std::string_view window = data.substr(from, s - from);
  const size_t open = window.rfind("<<");
  if (open == std::string_view::npos) return {};
  return window.substr(open);
}

}  // namespace

std::string pdfUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\\' && i + 1 < s.size()) {
      const char e = s[i + 1];
      if (e >= '0' && e <= '7') {
        char32_t v = 0;
        size_t k = i + 1;
        for (int digits = 0; digits < 3 && k < s.size() && s[k] >= '0' && s[k] <= '7'; ++digits, ++k)
          v = v * 8 + char32_t(s[k] - '0');
        utf8Append(out, v);
        i = k;
        continue;
      }
      if (e == 'n')
        out += '\n';
      else if (e == 't')
        out += '\t';
      else if (e == '(' || e == ')' || e == '\\')
        out += e;
      // Any other escape (\r, \b, \f, a line break...) is dropped whole.
      i += 2;
      continue;
    }
    if (c >= 0x80)
      utf8Append(out, char32_t(c));  // Latin-1
    else
      out += char(c);
    ++i;
  }
  return out;
}

std::string extractPdfStrings(std::string_view content) {
  std::string result, line;
  auto endLine = [&] {
    result += trimWhiteSpace(line);
    result += '\n';
    line.clear();
  };
  const size_t n = content.size();
  for (size_t i = 0; i < n;) {
    // Most bytes of a stream start nothing (operands, names, blanks, the
    // padding of a hostile stream): skipped in a tight loop.
    while (i < n && !pdfStartsToken(content[i])) ++i;
    if (i == n) break;
    const char c = content[i];
    if (c == '(') {
      std::string raw;
      size_t j = i + 1;
      for (int depth = 1; j < n; ++j) {
        const char b = content[j];
        if (b == '\\' && j + 1 < n) {
          raw += b;
          raw += content[++j];
          continue;
        }
        if (b == '(') {
          ++depth;
        } else if (b == ')' && --depth == 0) {
          break;
        }
        raw += b;
      }
      line += pdfUnescape(raw);
      i = j + 1;  // past the closing parenthesis (or the end)
      continue;
    }
    if (c == '[' || c == ']') {
      ++i;
      continue;
    }
    if (i + 1 < n) {
      const std::string_view op = content.substr(i, 2);
      if (op == "ET" || op == "T*" || op == "Td" || op == "TD") {
        pdfSpaceIfNeeded(line);
        if (op != "Td") endLine();
        i += 2;
        continue;
      }
    }
    if (c == '-' || pdfIsDigit(c)) {
      const bool negative = c == '-';
      size_t j = negative ? i + 1 : i;
      bool large = false;  // 200 or more; the value itself may be any length
      uint32_t value = 0;
      for (; j < n && pdfIsDigit(content[j]); ++j) {
        value = value * 10 + uint32_t(content[j] - '0');
        if (value >= 200) {
          large = true;
          value = 200;
        }
      }
      // A large negative shift in a text array is a gap between words.
      if (negative && large && !line.empty()) pdfSpaceIfNeeded(line);
      i = std::max(j, i + 1);
      continue;
    }
    ++i;
  }
  if (!line.empty()) endLine();
  return result;
}

std::string pdfText(std::string_view data, int64_t budget) {
  std::string result;
  int64_t left = std::max<int64_t>(budget, 0);
  for (size_t pos = 0;;) {
    const size_t s = data.find("stream", pos);
    if (s == std::string_view::npos) break;
    size_t start = s + 6;
    if (start < data.size() && data[start] == '\r') ++start;
    if (start < data.size() && data[start] == '\n') ++start;
    const size_t e = data.find("endstream", start);
    if (e == std::string_view::npos) break;
    pos = e + 9;
    const std::string_view dict = pdfDictionary(data, s);
    // Pictures are not read, so they are not inflated either.
    if (dict.find("Image") != std::string_view::npos) continue;
    std::string_view content = data.substr(start, e - start);
    std::string inflated;
    if (dict.find("FlateDecode") != std::string_view::npos) {
      // The whole file shares one budget of inflated bytes: once it is
      // spent, compressed streams are skipped unread.
      if (left <= 0) continue;
      try {
        inflated = media::zlibDecompress(content, left);
        left -= std::min<int64_t>(left, int64_t(inflated.size()));
      } catch (const std::exception&) {
        // Charged with the most it may have produced before failing.
        const int64_t cost =
            int64_t(content.size()) > left / kPdfMaxExpansion ? left : int64_t(content.size()) * kPdfMaxExpansion;
        left -= cost;
        continue;
      }
      content = inflated;
    } else if (dict.find("Filter") != std::string_view::npos) {
      continue;  // other filters are not decoded
    }
    if (content.find("BT") != std::string_view::npos) result += extractPdfStrings(content);
  }
  return result;
}

}  // namespace varno::llm
