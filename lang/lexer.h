// Lexer: the text of one source file becomes a flat token sequence.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

enum TokenKind : uint8_t {
  tkIdent = 0,    // identifier, or a dotted logical word (.et. -> "et")
  tkNum = 1,      // number literal
  tkStr = 2,      // string literal
  tkOp = 3,       // operator or punctuation
  tkNewline = 4,  // end of a statement
  tkEof = 5,      // end of the source; always the last token
};

// One token. `text` is the identifier as written, the decoded string
// contents, the number text as written or the operator text; it is empty
// for tkNewline and tkEof. A whole file's tokens are held while it is
// parsed, six or so per line: the record stays small.
struct Token {
  std::string text;
  int64_t ival = 0;
  double nval = 0;
  uint32_t line = 0;  // 1-based line of the first character
  uint32_t col = 0;   // 0-based byte offset of the first character in its line
  TokenKind kind = tkEof;
  bool isInt = false;  // number literals: ival holds the value, else nval

  // Identifiers: the name in upper case, as names are compared (cle);
  // empty for every other kind.
  std::string upper() const;
};

// Error of the lexer and of the parser. what() is "file:line: detail".
struct SyntaxError : std::runtime_error {
  std::string message;  // the whole text; what() stops at a NUL byte
  int64_t line;
  std::string file;
  std::string detail;
  SyntaxError(const std::string& file, int64_t line, const std::string& detail);
};

// Raises SyntaxError with the message built from its parts.
[[noreturn]] void synErr(const std::string& file, int64_t line, const std::string& detail);

// Bytes of value 128 and more are identifier bytes: UTF-8 letters may appear
// anywhere in a name without any decoding.
inline bool isIdentStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 128;
}
inline bool isIdentChar(unsigned char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

// The whole token sequence of a source, ending with one tkEof; raises
// SyntaxError at the first lexical error.
std::vector<Token> tokenize(std::string_view src, const std::string& file);

// The tokens of a source as a reader asks for them, so that a file's whole
// token list is never held at once. The source must outlive the stream.
class Lexer;
class TokenStream {
 public:
  TokenStream(std::string_view src, const std::string& file);
  ~TokenStream();
  // Appends about n more tokens to out (fewer at the end of the source,
  // whose last is tkEof); false once the source is all read.
  bool more(std::deque<Token>& out, size_t n);

 private:
  std::unique_ptr<Lexer> lexer_;
  bool failed_ = false;
};

}  // namespace varno
