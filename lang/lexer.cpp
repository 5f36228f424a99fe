#include "lang/lexer.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cstdint>
#include <cstring>

#include "base/kb_assert.h"
#include "base/text.h"
#include "lang/core.h"

namespace varno {

SyntaxError::SyntaxError(const std::string& f, int64_t l, const std::string& d)
    : std::runtime_error(displayableText(f) + ":" + std::to_string(l) + ": " + d),
      message(displayableText(f) + ":" + std::to_string(l) + ": " + d),
      line(l),
      file(f),
      detail(d) {}

void synErr(const std::string& file, int64_t line, const std::string& detail) { throw SyntaxError(file, line, detail); }

namespace {

// Float literals are read in the C locale whatever the process locale is.
double parseFloat(const std::string& text) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(text.c_str(), nullptr, cLocale);
}

// The dotted logical words: letters between the points (lower-cased) and the
// word they stand for.
// A line or column number as a token keeps it. Sources are below 4 GB (the
// packer's limit), so both fit; a larger text saturates rather than wraps.
uint32_t position(int64_t v) { return v > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(v); }

const char* dottedWord(std::string_view letters) {
  static constexpr struct {
    const char* written;
    const char* word;
  } kWords[] = {
      {"v", "vrai"}, {"t", "vrai"}, {"vrai", "vrai"}, {"f", "faux"},  {"faux", "faux"}, {"et", "et"},
      {"and", "et"}, {"ou", "ou"},  {"or", "ou"},     {"non", "non"}, {"not", "non"},   {"nul", "nul"},
  };
  if (letters.size() > 4) return nullptr;
  char low[5];
  for (size_t i = 0; i < letters.size(); i++) low[i] = char(letters[i] | 0x20);
  std::string_view l(low, letters.size());
  for (const auto& w : kWords)
    if (l == w.written) return w.word;
  return nullptr;
}

bool isTwoByteOp(char a, char b) {
  switch (a) {
    case '=': return b == '=';
    case '<': return b == '>' || b == '=';
    case '!': return b == '=';
    case '>': return b == '=';
    case '-': return b == '>' || b == '=';
    case '.': return b == '.';
    case '*': return b == '*';
    case '?': return b == '?';
    case '+': return b == '=';
    default: return false;
  }
}

bool isOneByteOp(char c) { return c != '\0' && std::strchr("#$%()*+,-./:<=>?[]^{}@", c) != nullptr; }

}  // namespace

// Lexer state for one source. Invariants: lineStart <= pos; depth >= 0;
// the tokens made never hold two tkNewline in a row nor start with one.
class Lexer {
 public:
  Lexer(std::string_view src, const std::string& file) : src_(src), file_(file) { skipShebang(); }

  std::vector<Token> run() {
    toks_.reserve(src_.size() / 4 + 8);
    while (lex(SIZE_MAX)) {
    }
    return std::move(toks_);
  }

  // Lexes on until `want` tokens wait in toks_ or the source ends (the
  // tkEof then added); false once the source is all read.
  bool lex(size_t want) {
    if (done_) return false;
    const size_t n = src_.size();
    while (pos_ < n) {
      if (toks_.size() >= want) return true;
      const unsigned char c = static_cast<unsigned char>(src_[pos_]);
      switch (c) {
        case ' ':
        case '\t':
        case '\v':
        case '\f':
        case '\r': pos_++; continue;
        case '\n':
          if (depth_ == 0) endStatement(pos_ - lineStart_);
          nextLine(pos_ + 1);
          continue;
        case ';': semicolon(); continue;
        case '"':
        case '\'': quoted(c); continue;
        default: break;
      }
      if (c == '*' && stmtStart_) {
        skipComment();
      } else if ((c == '&' && peek(1) == '&') || (c == '/' && peek(1) == '/')) {
        skipComment();
      } else if (c == '[' && peek(1) == '[') {
        longString();
      } else if (c == '.' && dotted()) {
        // token added by dotted()
      } else if (isIdentStart(c)) {
        identifier();
      } else if (isAsciiDigit(c)) {
        number();
      } else if (!op()) {
        synErr(file_, line_, std::string("caractère inattendu : « ") + char(c) + " »");
      }
    }
    if (depth_ == 0) endStatement(n - lineStart_);
    Token& eof = toks_.emplace_back();
    eof.kind = tkEof;
    eof.line = position(line_);
    eof.col = 0;
    done_ = true;
    return true;
  }

  std::vector<Token> toks_;  // made and not yet taken

 private:
  std::string_view src_;
  const std::string& file_;
  size_t pos_ = 0;
  int64_t line_ = 1;
  size_t lineStart_ = 0;
  int64_t depth_ = 0;
  bool stmtStart_ = true;
  // A token other than tkNewline was made since the last one (toks_ may
  // have been taken meanwhile).
  bool inStatement_ = false;
  bool done_ = false;

  char peek(size_t k) const { return pos_ + k < src_.size() ? src_[pos_ + k] : '\0'; }

  void nextLine(size_t after) {
    line_++;
    pos_ = after;
    lineStart_ = after;
  }

  Token& add(TokenKind k, size_t start) {
    KB_ASSERT(start >= lineStart_ && depth_ >= 0);
    Token& t = toks_.emplace_back();
    t.kind = k;
    t.line = position(line_);
    t.col = position(int64_t(start - lineStart_));
    stmtStart_ = false;
    inStatement_ = true;
    return t;
  }

  // Ends the statement: one tkNewline unless nothing precedes or one is there.
  void endStatement(size_t col) {
    if (inStatement_) {
      inStatement_ = false;
      // A token came since the last line end (the ones already handed out
      // are gone from toks_).
      KB_ASSERT(toks_.empty() || toks_.back().kind != tkNewline);
      Token& t = toks_.emplace_back();
      t.kind = tkNewline;
      t.line = position(line_);
      t.col = position(int64_t(col));
    }
    stmtStart_ = true;
  }

  void skipShebang() {
    if (src_.size() >= 2 && src_[0] == '#' && src_[1] == '!') {
      size_t lf = src_.find('\n');
      pos_ = lf == std::string_view::npos ? src_.size() : lf;
    }
  }

  // Comments run to the end of the line; the line feed is left in place.
  void skipComment() {
    size_t lf = src_.find('\n', pos_);
    pos_ = lf == std::string_view::npos ? src_.size() : lf;
  }

  // A semicolon followed only by blanks (and an && comment) up to the line
  // feed continues the statement on the next line; otherwise it ends the
  // statement, or is an operator inside brackets.
  void semicolon() {
    size_t p = pos_ + 1;
    const size_t n = src_.size();
    while (p < n && (src_[p] == ' ' || src_[p] == '\t' || src_[p] == '\r')) p++;
    if (p + 1 < n && src_[p] == '&' && src_[p + 1] == '&') {
      size_t lf = src_.find('\n', p);
      p = lf == std::string_view::npos ? n : lf;
    }
    if (p >= n) {
      pos_ = n;
      return;
    }
    if (src_[p] == '\n') {
      nextLine(p + 1);
      return;
    }
    if (depth_ == 0) {
      endStatement(pos_ - lineStart_);
    } else {
      add(tkOp, pos_).text = ";";
    }
    pos_++;
  }

  void quoted(char q) {
    const size_t start = pos_;
    const int64_t startLine = line_;
    const size_t startCol = start - lineStart_;
    const size_t n = src_.size();
    std::string out;
    size_t p = pos_ + 1;
    for (;;) {
      // Copy the run of ordinary bytes in one go.
      size_t run = p;
      while (run < n && src_[run] != q && src_[run] != '\\' && src_[run] != '\n') run++;
      out.append(src_.data() + p, run - p);
      p = run;
      if (p >= n || src_[p] == '\n') synErr(file_, startLine, "chaîne non terminée");
      if (src_[p] == q) {
        p++;
        break;
      }
      // Backslash escape.
      if (p + 1 >= n) synErr(file_, startLine, "chaîne non terminée");
      const char e = src_[p + 1];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '"':
        case '\'':
        case '\\': out += e; break;
        default:
          out += '\\';
          out += e;
          // A line feed kept this way still counts as a line.
          if (e == '\n') {
            line_++;
            lineStart_ = p + 2;
          }
          break;
      }
      p += 2;
    }
    Token& t = toks_.emplace_back();
    t.kind = tkStr;
    t.line = position(startLine);
    t.col = position(int64_t(startCol));
    t.text = std::move(out);
    stmtStart_ = false;
    inStatement_ = true;
    pos_ = p;
  }

  void longString() {
    Token& t = add(tkStr, pos_);
    size_t p = pos_ + 2;
    if (p + 1 < src_.size() && src_[p] == '\r' && src_[p + 1] == '\n')
      p += 2;
    else if (p < src_.size() && src_[p] == '\n')
      p += 1;
    const size_t close = src_.find("]]", p);
    if (close == std::string_view::npos) synErr(file_, line_, "chaîne longue [[ ... ]] non terminée");
    t.text.assign(src_.data() + p, close - p);
    for (size_t i = pos_; i < close; i++) {
      if (src_[i] == '\n') {
        line_++;
        lineStart_ = i + 1;
      }
    }
    pos_ = close + 2;
  }

  // A dotted logical word (.et., .T. ...); false when the point is not one.
  bool dotted() {
    size_t p = pos_ + 1;
    while (p < src_.size() && isAsciiLetter(src_[p])) p++;
    if (p == pos_ + 1 || p >= src_.size() || src_[p] != '.') return false;
    const char* word = dottedWord(src_.substr(pos_ + 1, p - pos_ - 1));
    if (!word) return false;
    Token& t = add(tkIdent, pos_);
    t.text = word;
    pos_ = p + 1;
    return true;
  }

  void identifier() {
    size_t p = pos_;
    while (p < src_.size() && isIdentChar(static_cast<unsigned char>(src_[p]))) p++;
    Token& t = add(tkIdent, pos_);
    std::string_view word = src_.substr(pos_, p - pos_);
    // The lone letter à is the preposition of counting loops: it reads as a.
    if (word == "\xC3\xA0") word = "a";
    t.text.assign(word);
    pos_ = p;
  }

  void number() {
    const size_t start = pos_;
    const size_t n = src_.size();
    size_t p = pos_;
    bool isFloat = false;
    while (p < n && isAsciiDigit(src_[p])) p++;
    if (p + 1 < n && src_[p] == '.' && isAsciiDigit(src_[p + 1])) {
      isFloat = true;
      p++;
      while (p < n && isAsciiDigit(src_[p])) p++;
    }
    if (p < n && (src_[p] == 'e' || src_[p] == 'E')) {
      size_t q = p + 1;
      if (q < n && (src_[q] == '+' || src_[q] == '-')) q++;
      if (q < n && isAsciiDigit(src_[q])) {
        isFloat = true;
        p = q;
        while (p < n && isAsciiDigit(src_[p])) p++;
      }
    }
    if (p < n && isIdentStart(static_cast<unsigned char>(src_[p]))) {
      synErr(file_, line_, "nombre mal formé près de « " + std::string(src_.substr(start, p + 1 - start)) + " »");
    }
    Token& t = add(tkNum, start);
    t.text.assign(src_.data() + start, p - start);
    if (!isFloat) {
      auto [end, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), t.ival);
      (void)end;
      t.isInt = ec == std::errc();
    }
    if (!t.isInt) {
      t.ival = 0;
      t.nval = parseFloat(t.text);
    }
    pos_ = p;
  }

  // Operators, longest first; brackets keep the depth count.
  bool op() {
    const char c = src_[pos_];
    size_t len = 0;
    if (c == '.' && peek(1) == '.' && peek(2) == '.')
      len = 3;
    else if (isTwoByteOp(c, peek(1)))
      len = 2;
    else if (isOneByteOp(c))
      len = 1;
    else
      return false;
    add(tkOp, pos_).text.assign(src_.data() + pos_, len);
    if (c == '(' || c == '[' || c == '{') {
      depth_++;
    } else if ((c == ')' || c == ']' || c == '}') && depth_ > 0) {
      depth_--;
    }
    pos_ += len;
    return true;
  }
};

std::vector<Token> tokenize(std::string_view src, const std::string& file) { return Lexer(src, file).run(); }

TokenStream::TokenStream(std::string_view src, const std::string& file) : lexer_(std::make_unique<Lexer>(src, file)) {}
TokenStream::~TokenStream() = default;

bool TokenStream::more(std::deque<Token>& out, size_t n) {
  Lexer& lx = *lexer_;
  // After an error the lexer's position is wherever it stopped: nothing
  // more comes, as nothing would have come after a whole lexing's error.
  if (failed_) return false;
  bool made;
  try {
    made = lx.lex(n);
  } catch (...) {
    failed_ = true;
    throw;
  }
  for (Token& t : lx.toks_) out.push_back(std::move(t));
  lx.toks_.clear();
  return made;
}

std::string Token::upper() const { return kind == tkIdent ? cle(text) : std::string(); }

}  // namespace varno
