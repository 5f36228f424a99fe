// Text built-ins of package base: case, trimming, length, extraction,
// search, conversions, repetition, replacement, splitting and joining,
// escaping, and characters from and to code points.
//
// Texts are UTF-8 byte strings. Built-ins that work in characters walk the
// bytes and cut at character boundaries instead of decoding whole texts, so
// a call costs at most one pass and one copy of the part it returns. A text
// argument that already is a string is read in place; a result that is the
// whole argument hands back the same (immutable) string.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/kb_assert.h"
#include "base/unicase.h"
#include "lang/fonctions.h"
#include "lang/interp.h"
#include "lang/run_limits.h"

namespace varno {

namespace {

// Largest text a built-in builds from sizes a program chooses (widths,
// repeat counts, replacements, joins): beyond it the call fails instead of
// exhausting memory. 256 Mio unless the host lowered it.
inline size_t maxText() { return runLimits().maxText; }

[[noreturn]] void tooLong(std::string_view fname) {
  rtError(std::string(fname) + " : texte trop long (" + std::to_string(maxText() >> 20) + " Mio au plus)");
}
// Fails unless a text of `have` bytes can grow by `more` within maxText().
inline void checkRoom(std::string_view fname, size_t have, size_t more) {
  if (have > maxText() || more > maxText() - have) tooLong(fname);
}

// Argument i as tostrArg gives it, without copying a string argument.
// Invariant: `view` points either into the argument's own string (alive
// for the whole call) or into `own`; hence not copyable or movable.
class TextArg {
 public:
  TextArg(Interp& ctx, const ValueList& args, int64_t i) : src_(arg(args, i)) {
    if (src_.kind == vkStr) {
      view_ = src_.str();
    } else {
      own_ = tostr(ctx, src_);
      view_ = own_;
    }
  }
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;

  std::string_view view() const { return view_; }
  // A text value of `part`, a piece of view(): the argument itself when the
  // piece is the whole string argument.
  Value piece(std::string_view part) const {
    KB_ASSERT(part.data() >= view_.data() && part.data() + part.size() <= view_.data() + view_.size());
    if (src_.kind == vkStr && part.size() == view_.size()) return src_;
    return strV(part);
  }

 private:
  const Value& src_;
  std::string own_;
  std::string_view view_;
};

// --- Character walking ------------------------------------------------------
// Extraction counts characters as decoding finds them: a well-formed
// character is one unit, any other byte a unit of its own (kept as it is).

inline size_t nextChar(std::string_view s, size_t pos) {
  if (static_cast<unsigned char>(s[pos]) < 0x80) return pos + 1;
  char32_t cp;
  utf8Decode(s, pos, cp);  // moves one byte on when malformed
  return pos;
}

// Start of the character that ends at `end` (end > 0).
size_t prevChar(std::string_view s, size_t end) {
  for (size_t back = 1; back <= 4 && back <= end; ++back) {
    size_t q = end - back;
    if ((static_cast<unsigned char>(s[q]) & 0xC0) == 0x80) continue;  // continuation byte
    if (back == 1) return q;
    size_t p = q;
    char32_t cp;
    return utf8Decode(s, p, cp) && p == end ? q : end - 1;
  }
  return end - 1;
}

// Byte offset after skipping n characters from `pos` (stops at the end).
size_t skipChars(std::string_view s, size_t pos, int64_t n) {
  while (n > 0 && pos < s.size()) {
    pos = nextChar(s, pos);
    --n;
  }
  return pos;
}

// --- Built-ins ------------------------------------------------------------

bool isTrimmed(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

ValueList majuscule(Interp& ctx, const ValueList& args) {
  TextArg s(ctx, args, 1);
  return one(strV(upperUtf8(s.view())));
}

ValueList minuscule(Interp& ctx, const ValueList& args) {
  TextArg s(ctx, args, 1);
  return one(strV(lowerUtf8(s.view())));
}

// Trims the blank bytes (tab, line feed, vertical tab, form feed, carriage
// return, space) on the left and/or right.
ValueList trim(Interp& ctx, const ValueList& args, bool left, bool right) {
  TextArg s(ctx, args, 1);
  std::string_view v = s.view();
  size_t a = 0, b = v.size();
  if (left)
    while (a < b && isTrimmed(v[a])) ++a;
  if (right)
    while (b > a && isTrimmed(v[b - 1])) --b;
  return one(s.piece(v.substr(a, b - a)));
}

ValueList longueur(Interp& ctx, const ValueList& args) {
  const Value& v = arg(args, 1);
  if (v.kind == vkTable) return one(intV(rawLen(*v.t)));
  if (v.kind == vkStr) return one(intV(int64_t(utf8Length(v.str()))));
  return one(intV(int64_t(utf8Length(tostr(ctx, v)))));
}

ValueList souschaine(Interp& ctx, const ValueList& args) {
  TextArg s(ctx, args, 1);
  int64_t debut = checkInt(ctx, args, 2, "souschaine");
  bool counted = !arg(args, 3).isNil();
  int64_t n = counted ? checkInt(ctx, args, 3, "souschaine") : 0;
  std::string_view v = s.view();
  if (counted && n <= 0) return one(strV(""));
  size_t from = skipChars(v, 0, std::max<int64_t>(debut, 1) - 1);
  if (from >= v.size()) return one(strV(""));
  // Without a count the rest of the text is taken.
  size_t to = counted ? skipChars(v, from, n) : v.size();
  return one(s.piece(v.substr(from, to - from)));
}

ValueList gauche(Interp& ctx, const ValueList& args) {
  TextArg s(ctx, args, 1);
  int64_t n = checkInt(ctx, args, 2, "gauche");
  std::string_view v = s.view();
  return one(s.piece(v.substr(0, skipChars(v, 0, n))));
}

ValueList droite(Interp& ctx, const ValueList& args) {
  TextArg s(ctx, args, 1);
  int64_t n = checkInt(ctx, args, 2, "droite");
  std::string_view v = s.view();
  size_t from = v.size();
  for (; n > 0 && from > 0; --n) from = prevChar(v, from);
  return one(s.piece(v.substr(from)));
}

ValueList positionFn(Interp& ctx, const ValueList& args) {
  TextArg s(ctx, args, 2);  // the text is read before the searched piece
  TextArg sous(ctx, args, 1);
  size_t k = s.view().find(sous.view());
  if (k == std::string_view::npos) return one(intV(0));
  return one(intV(int64_t(utf8Length(s.view().substr(0, k))) + 1));
}

// Digits of x rounded to the nearest integer, halves away from zero.
std::string roundedDigits(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  double r = std::round(x);
  char buf[400];
  std::to_chars_result res;
  if (r >= -9223372036854775808.0 && r < 9223372036854775808.0)
    res = std::to_chars(buf, buf + sizeof buf, int64_t(r));
  else  // beyond 64 bits: the exact digits of the (integral) float
    res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 0);
  return std::string(buf, res.ptr);
}

// chaine and texte: one closure; its errors name « chaine ».
ValueList chaine(Interp& ctx, const ValueList& args) {
  const Value& v = arg(args, 1);
  if (args.size() <= 1 || !v.isNumber()) {
    if (v.kind == vkStr) return one(v);
    return one(strV(tostr(ctx, v)));
  }
  int64_t largeur = checkInt(ctx, args, 2, "chaine");
  int64_t decimales = optInt(ctx, args, 3, "chaine", 0);
  double x = fl(v);
  std::string text;
  if (decimales < 1) {
    text = roundedDigits(x);
  } else if (decimales <= 32) {
    // Correctly rounded from the float's exact value, and with a point
    // whatever the C locale says. At most a sign, 309 integer digits, a
    // point and 32 decimals.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, int(decimales));
    text.assign(buf, res.ptr);
  } else {
    argError(3, "chaine", "32 décimales au plus");
  }
  // A negative width pads nothing; a longer text is never cut.
  if (largeur > int64_t(text.size())) {
    if (uint64_t(largeur) > maxText()) tooLong("chaine");
    text.insert(0, size_t(largeur) - text.size(), ' ');
  }
  return one(strV(text));
}

// valeur and nombre: the number of a number or number text (booleans
// excluded); otherwise `otherwise`.
ValueList numberOf(const ValueList& args, const Value& otherwise) {
  const Value& v = arg(args, 1);
  bool ok;
  Value n = toNumber(v, ok);
  if (ok && v.kind != vkBool) return one(n);
  return one(otherwise);
}

ValueList espace(Interp& ctx, const ValueList& args) {
  int64_t n = checkInt(ctx, args, 1, "espace");
  if (n <= 0) return one(strV(""));
  if (uint64_t(n) > maxText()) tooLong("espace");
  return one(strV(std::string(size_t(n), ' ')));
}

ValueList repliquer(Interp& ctx, const ValueList& args) {
  TextArg s(ctx, args, 1);
  int64_t n = checkInt(ctx, args, 2, "repliquer");
  std::string_view v = s.view();
  if (n <= 0 || v.empty()) return one(strV(""));
  if (n == 1) return one(s.piece(v));
  if (uint64_t(n) > maxText() / v.size()) tooLong("repliquer");
  std::string out;
  out.reserve(v.size() * size_t(n));
  for (int64_t i = 0; i < n; ++i) out.append(v);
  return one(strV(out));
}

ValueList remplacertexte(Interp& ctx, const ValueList& args) {
  if (args.size() < 3) return fail("remplacertexte : 3 arguments attendus");
  TextArg a(ctx, args, 2);
  if (a.view().empty()) {
    TextArg s(ctx, args, 1);
    return one(s.piece(s.view()));
  }
  TextArg s(ctx, args, 1);
  TextArg b(ctx, args, 3);
  std::string_view sv = s.view(), av = a.view(), bv = b.view();
  // Counted first, so that the result's size is known (and bounded) before
  // anything is built.
  size_t count = 0;
  for (size_t k = sv.find(av); k != std::string_view::npos; k = sv.find(av, k + av.size())) ++count;
  if (count == 0) return one(s.piece(sv));
  if (bv.size() > av.size() && count > (maxText() - std::min(sv.size(), maxText())) / (bv.size() - av.size()))
    tooLong("remplacertexte");
  std::string out;
  out.reserve(sv.size() - count * av.size() + count * bv.size());
  size_t from = 0;
  for (size_t k = sv.find(av); k != std::string_view::npos; k = sv.find(av, from)) {
    out.append(sv.substr(from, k - from));
    out.append(bv);
    from = k + av.size();
  }
  out.append(sv.substr(from));
  return one(strV(out));
}

ValueList contient(Interp& ctx, const ValueList& args) {
  const Value& v = arg(args, 1);
  if (v.kind == vkTable) {
    const Value& sous = arg(args, 2);
    if (sous.isNil()) return one(boolV(false));
    // An __EQ metamethod may change the table: sizes are read again at
    // each step and each element is copied before the comparison.
    Ref<LTable> t(v.t);
    for (size_t i = 0; i < t->arr.size(); ++i) {
      Value e = t->arr[i];
      if (equals(ctx, e, sous)) return one(boolV(true));
    }
    for (size_t i = 0; i < t->slotCount(); ++i) {
      Value e = t->valAt(i);
      if (!e.isNil() && equals(ctx, e, sous)) return one(boolV(true));
    }
    return one(boolV(false));
  }
  TextArg s(ctx, args, 1);
  TextArg sous(ctx, args, 2);
  return one(boolV(s.view().find(sous.view()) != std::string_view::npos));
}

ValueList commencepar(Interp& ctx, const ValueList& args) {
  TextArg s(ctx, args, 1);
  TextArg debut(ctx, args, 2);
  return one(boolV(s.view().starts_with(debut.view())));
}

ValueList finitpar(Interp& ctx, const ValueList& args) {
  TextArg s(ctx, args, 1);
  TextArg fin(ctx, args, 2);
  return one(boolV(s.view().ends_with(fin.view())));
}

ValueList decouper(Interp& ctx, const ValueList& args) {
  TextArg s(ctx, args, 1);
  std::string own;
  std::string_view sep = ",";
  if (args.size() >= 2 && !args[1].isNil()) {
    own = tostrArg(ctx, args, 2);
    sep = own;
  }
  std::string_view v = s.view();
  auto t = newLTable();
  // A new table has no hash part, so pieces go straight to its array part.
  if (!v.empty()) {
    if (sep.empty()) {
      t->arr.push_back(s.piece(v));
    } else {
      size_t from = 0;
      for (size_t k = v.find(sep); k != std::string_view::npos; k = v.find(sep, from)) {
        t->arr.push_back(strV(v.substr(from, k - from)));
        from = k + sep.size();
      }
      t->arr.push_back(strV(v.substr(from)));
    }
  }
  return one(tableV(t));
}

// The text of v as tostr gives it: a view of a string value, else of
// `own`, which receives the conversion.
std::string_view textOf(Interp& ctx, const Value& v, std::string& own) {
  if (v.kind == vkStr) return v.str();
  if (v.kind == vkInt) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v.i);
    own.assign(buf, r.ptr);
  } else {
    own = tostr(ctx, v);
  }
  return own;
}

// Bytes of the joined text as far as the array part tells without running
// script code: its texts and integers, plus the separators. Other elements
// count nothing (the text grows as they come). Past maxText() the join fails
// anyway, so the count stops there.
size_t joinedSizeHint(const LTable& liste, int64_t n, size_t sepSize) {
  if (n <= 0) return 0;
  if (sepSize > 0 && uint64_t(n - 1) > maxText() / sepSize) return maxText() + 1;
  size_t total = size_t(n - 1) * sepSize;
  size_t inArray = std::min(size_t(n), liste.arr.size());
  for (size_t i = 0; i < inArray && total <= maxText(); ++i) {
    const Value& e = liste.arr[i];
    if (e.kind == vkStr) {
      total += e.s->len;
    } else if (e.kind == vkInt) {
      char buf[24];
      total += size_t(std::to_chars(buf, buf + sizeof buf, e.i).ptr - buf);
    }
  }
  return total;
}

// `glued` with `sep` between its pieces, the k-th piece ending at ends[k]
// (at least two pieces).
std::string interleave(std::string_view glued, const std::vector<size_t>& ends, std::string_view sep) {
  size_t gaps = ends.size() - 1;
  if (gaps > (maxText() - std::min(glued.size(), maxText())) / sep.size()) tooLong("joindre");
  std::string out;
  out.reserve(glued.size() + gaps * sep.size());
  size_t from = 0;
  for (size_t k = 0; k < ends.size(); ++k) {
    if (k > 0) out.append(sep);
    out.append(glued.substr(from, ends[k] - from));
    from = ends[k];
  }
  return out;
}

ValueList joindre(Interp& ctx, const ValueList& args) {
  Ref<LTable> liste(&tableArg(ctx, args, 1, "joindre"));
  // The separator is converted after the elements, so that its __TOSTRING
  // runs last. Only a table or an object can run script code when
  // converted: any other separator is read up front (same result) and
  // goes in as the elements come; the others are put in afterwards.
  const bool sepLast = arg(args, 2).kind == vkTable || arg(args, 2).kind == vkUser;
  std::string sep = args.size() < 2 || sepLast ? std::string() : tostrArg(ctx, args, 2);
  int64_t n = rawLen(*liste);
  std::string out, own;
  std::vector<size_t> ends;  // with sepLast: where each element's text ends in out
  // One allocation for the common list of texts and numbers.
  if (size_t hint = joinedSizeHint(*liste, n, sep.size()); hint <= maxText()) out.reserve(hint);
  for (int64_t i = 1; i <= n; ++i) {
    if (i > 1) {
      checkRoom("joindre", out.size(), sep.size());
      out += sep;
    }
    // A text of the array part is read in place (nothing runs before it is
    // copied); any other element is held while it converts, as a
    // __TOSTRING may change the list.
    Value e;
    std::string_view piece;
    if (uint64_t(i) <= liste->arr.size() && liste->arr[size_t(i - 1)].kind == vkStr) {
      piece = liste->arr[size_t(i - 1)].str();
    } else {
      e = rawGetInt(*liste, i);
      piece = textOf(ctx, e, own);
    }
    checkRoom("joindre", out.size(), piece.size());
    out.append(piece);
    if (sepLast) ends.push_back(out.size());
  }
  if (sepLast) {
    sep = tostrArg(ctx, args, 2);
    if (ends.size() >= 2 && !sep.empty()) out = interleave(out, ends, sep);
  }
  return one(strV(out));
}

ValueList html(Interp& ctx, const ValueList& args) {
  TextArg s(ctx, args, 1);
  return one(strV(htmlEscape(s.view())));
}

// Percent-encoding with the unreserved set of URIs; a space is %20.
ValueList url(Interp& ctx, const ValueList& args) {
  static const char kHex[] = "0123456789ABCDEF";
  TextArg s(ctx, args, 1);
  std::string out;
  out.reserve(s.view().size() + 16);
  for (char ch : s.view()) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return one(strV(out));
}

ValueList car(Interp& ctx, const ValueList& args) {
  std::string out;
  for (int64_t i = 1; i <= int64_t(args.size()); ++i) {
    int64_t c = checkInt(ctx, args, i, "car");
    if (c < 0 || c > 0x10FFFF) argError(i, "car", "code de caractère invalide");
    utf8Append(out, char32_t(c));
  }
  return one(strV(out));
}

ValueList code(Interp& ctx, const ValueList& args) {
  TextArg s(ctx, args, 1);
  int64_t i = optInt(ctx, args, 2, "code", 1);
  std::string_view v = s.view();
  if (i < 1) return one(Value());
  size_t pos = skipChars(v, 0, i - 1);
  if (pos >= v.size()) return one(Value());
  char32_t cp;
  utf8Decode(v, pos, cp);  // a malformed byte gives its own value
  return one(intV(int64_t(cp)));
}

}  // namespace

constexpr NativeDef kTextRows[] = {
    {"majuscule", "majuscule(s)", "Texte en majuscules (accents compris).", majuscule},
    {"minuscule", "minuscule(s)", "Texte en minuscules.", minuscule},
    {"rogner", "rogner(s)", "Retire les espaces aux deux bouts (ALLTRIM).",
     [](Interp& ctx, const ValueList& a) { return trim(ctx, a, true, true); }},
    {"rognerg", "rognerg(s)", "Retire les espaces à gauche (LTRIM).",
     [](Interp& ctx, const ValueList& a) { return trim(ctx, a, true, false); }},
    {"rognerd", "rognerd(s)", "Retire les espaces à droite (RTRIM).",
     [](Interp& ctx, const ValueList& a) { return trim(ctx, a, false, true); }},
    {"longueur", "longueur(s)", "Nombre de caractères (ou d'éléments d'une liste).", longueur},
    {"souschaine", "souschaine(s, debut, [n])",
     "Extrait n caractères à partir de debut (SUBSTR) ; positions à partir de 1.", souschaine},
    {"gauche", "gauche(s, n)", "Les n premiers caractères.", gauche},
    {"droite", "droite(s, n)", "Les n derniers caractères.", droite},
    {"position", "position(sous, s)", "Position de sous dans s, 0 si absente (AT).", positionFn},
    {"chaine", "chaine(v, [largeur], [decimales])", "Texte d'une valeur ; avec largeur : nombre aligné à droite (STR).",
     chaine},
    {"texte", "texte(v)", "Texte d'une valeur (utilise __tostring).", chaine},
    {"valeur", "valeur(s)", "Nombre d'un texte (virgule décimale admise), 0 si impossible (VAL).",
     [](Interp&, const ValueList& a) { return numberOf(a, intV(0)); }},
    {"nombre", "nombre(s)", "Nombre d'un texte, nul si impossible.",
     [](Interp&, const ValueList& a) { return numberOf(a, Value()); }},
    {"espace", "espace(n)", "n espaces (SPACE).", espace},
    {"repliquer", "repliquer(s, n)", "s répété n fois (REPLICATE).", repliquer},
    {"remplacertexte", "remplacertexte(s, a, b)", "Remplace toutes les occurrences de a par b (STRTRAN).",
     remplacertexte},
    {"contient", "contient(s, sous)", "Vrai si s contient sous ; avec une table : vrai si la valeur y figure.",
     contient},
    {"commencepar", "commencepar(s, debut)", "Vrai si s commence par debut.", commencepar},
    {"finitpar", "finitpar(s, fin)", "Vrai si s finit par fin.", finitpar},
    {"decouper", "decouper(s, [separateur])", "Liste des morceaux (séparateur « , » par défaut).", decouper},
    {"joindre", "joindre(liste, [separateur])", "Texte des éléments d'une liste.", joindre},
    {"html", "html(s)", "Échappe < > & \" ' pour le HTML.", html},
    {"url", "url(s)", "Encode un texte pour une URL.", url},
    {"car", "car(code, ...)", "Caractères à partir de leurs codes Unicode.", car},
    {"code", "code(s, [i])", "Code Unicode du i-ème caractère.", code},
};

const std::span<const NativeDef> textBuiltins = kTextRows;

}  // namespace varno
