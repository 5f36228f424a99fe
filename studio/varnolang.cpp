/*
 * Turns source text into typed tokens, one line at a time. lexAll threads a single LexState
 * through the lines, and each line gets its own LineLexer, which first finishes a long string left
 * open above and then takes one token per step until the line ends. The tests in step run in a
 * fixed order and the first match wins, so comments, dotted words and long strings have to be
 * tried before the operators and punctuation that share their characters. Each step emits the
 * bytes it consumed and returns the position after them, which keeps the tokens contiguous and the
 * loop moving.
 */
#include "studio/varnolang.h"

#include <unordered_set>

#include "base/unicase.h"
#include "studio/langdocs.h"

namespace varno {

const std::array<std::string_view, 77> kKeywords = {
    "si",        "sinonsi",    "sinon",        "finsi",          "tantque",     "fintantque",
    "faire",     "cas",        "autrement",    "fincas",         "pour",        "chaque",
    "dans",      "jusqua",     "pas",          "suivant",        "finpour",     "sortir",
    "boucler",   "procedure",  "fonction",     "finprocedure",   "finfonction", "parametres",
    "retourner", "retour",     "locale",       "local",          "globale",     "stocker",
    "liberer",   "nouvelle",   "table",        "supprimer",      "inserer",     "retirer",
    "position",  "clef",       "cle",          "fixermetatable", "comme",       "essayer",
    "capturer",  "finessayer", "erreur",       "avec",           "sql",         "utiliser",
    "alias",     "ordre",      "filtre",       "selectionner",   "fermer",      "tout",
    "aller",     "haut",       "bas",          "debut",          "sauter",      "ajouter",
    "vide",      "remplacer",  "par",          "effacer",        "localiser",   "continuer",
    "chercher",  "parcourir",  "finparcourir", "compter",        "rafraichir",  "et",
    "ou",        "non",        "vrai",         "faux",           "nul",
};

// The set is built on the first call and holds views into kKeywords, whose text lives as long as
// the program. The match is exact, so callers pass the word in lower case.
bool isKeyword(std::string_view word) {
  static const std::unordered_set<std::string_view> set(kKeywords.begin(), kKeywords.end());
  return set.count(word) != 0;
}

std::string upper(std::string_view s) { return upperUtf8(s); }

namespace {

// Compared after ASCII lower-casing, so ".ET." matches as well as ".et.". A word longer than the
// four letters of "vrai" needs a new limit in isDottedWord.
constexpr std::string_view kDottedWords[] = {"et",   "ou",   "non", "v",   "f",  "t",
                                             "vrai", "faux", "nul", "and", "or", "not"};
// Tried before the single characters; otherwise "<=" would come out as "<" and "=".
constexpr std::string_view kTwoCharOps[] = {"==", "<>", "!=", "<=", ">=", "->", "..", "**", "??", "+=", "-="};
constexpr std::string_view kOneCharOps = "#$%*+-./:<=>^";
constexpr std::string_view kPunct = "(),;[]{}";

bool isDottedWord(std::string_view letters) {
  if (letters.size() > 4) return false;
  std::string lower(letters);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (std::string_view w : kDottedWords)
    if (w == lower) return true;
  return false;
}

// One line's scan; `out` collects the tokens. The first-token flag is true
// while only blanks have been met on the line, which is what makes a "*"
// a comment.
class LineLexer {
 public:
  LineLexer(std::string_view line, LexState& state, std::vector<LexToken>& out)
      : s_(line), n_(int64_t(line.size())), state_(state), out_(out) {}

  void run() {
    int64_t p = 0;
    // The line starts inside a long string. Without a "]]" the whole line is string and the mode
    // stays 2 for the next one; an empty line emits nothing, which avoids a zero-length token.
    if (state_.mode == 2) {
      size_t d = s_.find("]]");
      if (d == std::string_view::npos) {
        if (n_ > 0) emit(lkString, 0, n_);
        return;
      }
      emit(lkString, 0, int64_t(d) + 2);
      // The closing brackets belong to the string token. Emitting it has cleared first_, so a "*"
      // right after them is an operator, not a comment.
      state_.mode = 0;
      p = int64_t(d) + 2;
    }
    while (p < n_) p = step(p);
  }

 private:
  // Reads 0 past the end, so a look-ahead needs no bounds check of its own to stay inside the
  // view.
  unsigned char at(int64_t i) const { return i < n_ ? static_cast<unsigned char>(s_[size_t(i)]) : 0; }

  // The single place where tokens are added, so first_ can't drift from what has been emitted.
  // Blanks leave it set, which lets an indented "*" still open a comment.
  void emit(LexKind kind, int64_t start, int64_t len) {
    out_.push_back({kind, start, len});
    if (kind != lkSpace) first_ = false;
  }

  // Lexes the token at p and returns where the next one starts (n_ to stop).
  int64_t step(int64_t p) {
    const unsigned char c = at(p);
    if (c == ' ' || c == '\t' || c == '\r') {
      int64_t q = p + 1;
      while (q < n_ && (at(q) == ' ' || at(q) == '\t' || at(q) == '\r')) ++q;
      emit(lkSpace, p, q - p);
      return q;
    }
    // Has to come before the operators: "/" is one of them, and "//" would otherwise give two.
    if (p + 1 < n_ && ((c == '&' && at(p + 1) == '&') || (c == '/' && at(p + 1) == '/'))) {
      emit(lkComment, p, n_ - p);
      return n_;
    }
    if (c == '*' && first_) {
      emit(lkComment, p, n_ - p);
      return n_;
    }
    if (c == '"' || c == '\'') return quoted(p, c);
    if (c == '[' && at(p + 1) == '[' && p + 1 < n_) {
      // The search starts after the opening brackets. In "[[]]" it finds offset 2, and the token
      // is 2 + 2 - 0 = 4 bytes long.
      size_t e = s_.find("]]", size_t(p) + 2);
      if (e == std::string_view::npos) {
        emit(lkString, p, n_ - p);
        // Tells the next line's run to begin inside the string.
        state_.mode = 2;
        return n_;
      }
      emit(lkString, p, int64_t(e) + 2 - p);
      return int64_t(e) + 2;
    }
    // A dot and letters form a special token only when a closing dot follows and the word is
    // listed: ".et." is one token of 4 bytes. In ".nom" just the dot is emitted, and the letters
    // are lexed by the next step as a name.
    if (c == '.' && p + 1 < n_ && isAsciiLetter(at(p + 1))) {
      int64_t q = p + 1;
      while (q < n_ && isAsciiLetter(at(q))) ++q;
      if (q < n_ && at(q) == '.' && isDottedWord(s_.substr(size_t(p) + 1, size_t(q - p - 1)))) {
        emit(lkSpecial, p, q + 1 - p);
        return q + 1;
      }
      emit(lkOperator, p, 1);
      return p + 1;
    }
    if (isAsciiDigit(c)) return number(p);
    if (isIdentStart(c)) {
      int64_t q = p + 1;
      while (q < n_ && isIdentChar(at(q))) ++q;
      std::string_view word = s_.substr(size_t(p), size_t(q - p));
      // Keywords win over built-ins when a word is both.
      emit(isKeyword(word) ? lkKeyword : isBuiltin(word) ? lkBuiltin : lkIdent, p, q - p);
      return q;
    }
    if (kPunct.find(char(c)) != std::string_view::npos) {
      emit(lkPunct, p, 1);
      return p + 1;
    }
    if (c == '?') {
      int64_t len = (p + 1 < n_ && at(p + 1) == '?') ? 2 : 1;
      emit(lkSpecial, p, len);
      return p + len;
    }
    // The name may be empty: a lone "@" is a special token of one byte.
    if (c == '@') {
      int64_t q = p + 1;
      while (q < n_ && isIdentChar(at(q))) ++q;
      emit(lkSpecial, p, q - p);
      return q;
    }
    if (p + 1 < n_) {
      std::string_view two = s_.substr(size_t(p), 2);
      for (std::string_view op : kTwoCharOps)
        if (op == two) {
          // "->" is special while the other pairs are operators; isMemberOp in the lint relies on
          // that kind.
          emit(op == "->" ? lkSpecial : lkOperator, p, 2);
          return p + 2;
        }
    }
    if (kOneCharOps.find(char(c)) != std::string_view::npos) {
      emit(lkOperator, p, 1);
      return p + 1;
    }
    // A byte that starts no token, with the UTF-8 continuation bytes after it.
    int64_t q = p + 1;
    while (q < n_ && (at(q) & 0xC0) == 0x80) ++q;
    emit(lkInvalid, p, q - p);
    return q;
  }

  // A quoted string on this line only: string parts between escapes; an
  // unclosed tail is invalid.
  int64_t quoted(int64_t p, unsigned char quote) {
    int64_t part = p, q = p + 1;
    while (q < n_) {
      unsigned char b = at(q);
      // A backslash that ends the line has no byte to escape and stays in the unclosed tail.
      // Skipping two bytes keeps an escaped quote from closing the string.
      if (b == '\\' && q + 1 < n_) {
        if (q > part) emit(lkString, part, q - part);
        emit(lkEscape, q, 2);
        q += 2;
        part = q;
        continue;
      }
      if (b == quote) {
        emit(lkString, part, q + 1 - part);
        return q + 1;
      }
      ++q;
    }
    if (n_ > part) emit(lkInvalid, part, n_ - part);
    return n_;
  }

  int64_t number(int64_t p) {
    int64_t q = p;
    while (q < n_ && isAsciiDigit(at(q))) ++q;
    // The dot needs a digit after it, so "1..5" gives the number 1, the operator ".." and the
    // number 5.
    if (q + 1 < n_ && at(q) == '.' && isAsciiDigit(at(q + 1))) {
      q += 2;
      while (q < n_ && isAsciiDigit(at(q))) ++q;
    }
    if (q < n_ && (at(q) == 'e' || at(q) == 'E')) {
      // The exponent is scanned with its own index and q moves only once a digit is found. In
      // "2e+" q stays on the "e", and the check below marks "2e" invalid.
      int64_t e = q + 1;
      if (e < n_ && (at(e) == '+' || at(e) == '-')) ++e;
      if (e < n_ && isAsciiDigit(at(e))) {
        while (e < n_ && isAsciiDigit(at(e))) ++e;
        q = e;
      }
    }
    if (q < n_ && isIdentStart(at(q))) {
      while (q < n_ && isIdentChar(at(q))) ++q;
      emit(lkInvalid, p, q - p);
    } else {
      emit(lkNumber, p, q - p);
    }
    return q;
  }

  std::string_view s_;
  int64_t n_;
  LexState& state_;
  std::vector<LexToken>& out_;
  bool first_ = true;
};

}  // namespace

std::vector<LexToken> lexLine(std::string_view line, LexState& state) {
  std::vector<LexToken> out;
  LineLexer(line, state, out).run();
  return out;
}

LexResult lexAll(std::span<const std::string> lines) {
  LexResult r;
  r.tokens.reserve(lines.size());
  r.states.reserve(lines.size() + 1);
  LexState st;
  for (const std::string& line : lines) {
    // The state is copied before lexLine changes it, so states[i] is what line i starts from and
    // lexing can restart there. No lines at all still give one state.
    r.states.push_back(st);
    r.tokens.push_back(lexLine(line, st));
  }
  r.states.push_back(st);
  return r;
}

}  // namespace varno
