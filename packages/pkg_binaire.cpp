#include "packages/pkg_binaire.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

#include "base/text.h"
#include "lang/core.h"
#include "lang/run_limits.h"

namespace varno {

namespace {

constexpr int64_t kNoCount = -1;
// A single item may not make more bytes than this: a typing slip such as
// "c99999999999" gets an error instead of exhausting the memory.
// A host that lowers the longest text built-ins make lowers this alike.
int64_t maxItemBytes() { return std::min(int64_t(1) << 30, int64_t(runLimits().maxText)); }

const char* const kTooShort = "données trop courtes pour « decoder »";
const char* const kMissingC = "taille manquante pour « c » dans le format";
const char* const kTooLarge = "taille trop grande dans le format";

// One item of a format: its character and its count (kNoCount without
// digits; counts beyond the 64-bit range read as the largest integer).
struct Item {
  char code;
  int64_t count;
};

// The decimal digits at `pos`, which moves past them; kNoCount when there
// is none.
int64_t readNum(std::string_view fmt, size_t& pos) {
  if (pos >= fmt.size() || fmt[pos] < '0' || fmt[pos] > '9') return kNoCount;
  int64_t n = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  while (pos < fmt.size() && fmt[pos] >= '0' && fmt[pos] <= '9') {
    int d = fmt[pos++] - '0';
    n = n > (kMax - d) / 10 ? kMax : n * 10 + d;
  }
  return n;
}

Item nextItem(std::string_view fmt, size_t& pos) {
  char c = fmt[pos++];
  return {c, readNum(fmt, pos)};
}

bool isItem(char c) {
  switch (c) {
    case ' ':
    case '<':
    case '=':
    case '>':
    case '!':
    case 'b':
    case 'B':
    case 'h':
    case 'H':
    case 'i':
    case 'I':
    case 'l':
    case 'L':
    case 'j':
    case 'J':
    case 'f':
    case 'd':
    case 'n':
    case 'z':
    case 's':
    case 'c':
    case 'x': return true;
    default: return false;
  }
}

[[noreturn]] void badItem(char c) { fail(std::string("option de format invalide « ") + c + " »"); }

// Checks an item code and handles those that carry no value: blanks and the
// byte-order marks (which set `little`). True when the item is consumed.
bool layoutItem(char c, bool& little) {
  if (!isItem(c)) badItem(c);
  if (c == ' ') return true;
  if (c == '<' || c == '=' || c == '>' || c == '!') {
    little = c == '<' || c == '=';
    return true;
  }
  return false;
}

int64_t fmtSize(char c, int64_t count) {
  switch (c) {
    case 'b':
    case 'B': return 1;
    case 'h':
    case 'H': return 2;
    case 'i':
    case 'I':
    case 'f': return 4;
    case 'l':
    case 'L':
    case 'j':
    case 'J':
    case 'd':
    case 'n': return 8;
    case 'c': return count;
    default: return 0;
  }
}

// Bytes of an integer item: the count of "i" and "I" when it is 1 or more.
int64_t intSize(const Item& it) {
  if ((it.code == 'i' || it.code == 'I') && it.count >= 1) return it.count;
  return fmtSize(it.code, it.count);
}

bool isIntItem(char c) {
  switch (c) {
    case 'b':
    case 'B':
    case 'h':
    case 'H':
    case 'i':
    case 'I':
    case 'l':
    case 'L':
    case 'j':
    case 'J': return true;
    default: return false;
  }
}

// Byte k (from 0) is the value shifted right by 8k bits; bytes past the
// eighth repeat the sign. Little-endian writes k = 0, 1, ...; big-endian
// k = n-1, ..., 0.
void putInt(std::string& out, uint64_t v, int64_t n, bool little) {
  auto byteAt = [v](int64_t k) -> char {
    if (k < 8) return char((v >> (8 * k)) & 0xff);
    return int64_t(v) < 0 ? char(0xff) : char(0);
  };
  if (little)
    for (int64_t k = 0; k < n; ++k) out += byteAt(k);
  else
    for (int64_t k = n - 1; k >= 0; --k) out += byteAt(k);
}

// The unsigned value of n bytes at `off` (the counterpart of putInt); of a
// field wider than 8 bytes only its 8 low bytes count.
uint64_t getInt(std::string_view data, int64_t off, int64_t n, bool little) {
  int64_t used = n < 8 ? n : 8;
  uint64_t v = 0;
  if (little) {
    for (int64_t k = used - 1; k >= 0; --k) v = (v << 8) | uint8_t(data[size_t(off + k)]);
  } else {
    for (int64_t k = n - used; k < n; ++k) v = (v << 8) | uint8_t(data[size_t(off + k)]);
  }
  return v;
}

// True when `size` bytes from `off` lie inside data of length `len`.
bool fits(int64_t off, int64_t size, int64_t len) { return off >= 0 && off <= len && size <= len - off; }

// ---------------------------------------------------------------------------
// coder

ValueList bCoder(Interp& ctx, const ValueList& args) {
  std::string fmt = checkStr(ctx, args, 1, "coder");
  std::string out;
  bool little = true;
  int64_t next = 2;  // the argument that the next value-taking item reads
  size_t pos = 0;
  while (pos < fmt.size()) {
    Item it = nextItem(fmt, pos);
    char c = it.code;
    if (layoutItem(c, little)) continue;
    if (c == 'x') {
      out += '\0';
      continue;
    }
    if (isIntItem(c)) {
      int64_t n = intSize(it);
      if (n > maxItemBytes()) fail(kTooLarge);
      putInt(out, uint64_t(checkInt(ctx, args, next++, "coder")), n, little);
    } else if (c == 'f') {
      float f = float(checkNum(ctx, args, next++, "coder"));
      putInt(out, std::bit_cast<uint32_t>(f), 4, little);
    } else if (c == 'd' || c == 'n') {
      putInt(out, std::bit_cast<uint64_t>(checkNum(ctx, args, next++, "coder")), 8, little);
    } else if (c == 'z') {
      out += checkStr(ctx, args, next++, "coder");
      out += '\0';
    } else if (c == 's') {
      int64_t n = it.count >= 1 ? it.count : 8;
      if (n > maxItemBytes()) fail(kTooLarge);
      std::string text = checkStr(ctx, args, next++, "coder");
      putInt(out, uint64_t(text.size()), n, little);
      out += text;
    } else {  // 'c'
      if (it.count == kNoCount) fail(kMissingC);
      if (it.count > maxItemBytes()) fail(kTooLarge);
      int64_t argPos = next++;
      std::string text = checkStr(ctx, args, argPos, "coder");
      if (int64_t(text.size()) > it.count) argError(argPos, "coder", "chaîne plus longue que la taille donnée");
      out += text;
      out.append(size_t(it.count) - text.size(), '\0');
    }
  }
  return {strV(out)};
}

// ---------------------------------------------------------------------------
// decoder

ValueList bDecoder(Interp& ctx, const ValueList& args) {
  std::string fmt = checkStr(ctx, args, 1, "decoder");
  std::string data = checkStr(ctx, args, 2, "decoder");
  int64_t position = optInt(ctx, args, 3, "decoder", 1);
  const int64_t len = int64_t(data.size());
  auto result = newLTable();
  int64_t nvalues = 0;
  auto append = [&](const Value& v) { rawSet(*result, intV(++nvalues), v); };
  bool little = true;
  // offset + 1 is always representable: "suite" is computed from it.
  if (position == std::numeric_limits<int64_t>::min()) fail(kTooShort);
  int64_t off = position - 1;
  size_t pos = 0;
  while (pos < fmt.size()) {
    Item it = nextItem(fmt, pos);
    char c = it.code;
    if (layoutItem(c, little)) continue;
    if (c == 'x') {
      if (off >= std::numeric_limits<int64_t>::max() - 1) fail(kTooShort);
      ++off;
      continue;
    }
    if (isIntItem(c)) {
      int64_t n = intSize(it);
      if (!fits(off, n, len)) fail(kTooShort);
      uint64_t v = getInt(data, off, n, little);
      bool isSigned = c >= 'a' && c <= 'z';
      if (isSigned && n < 8 && ((v >> (8 * n - 1)) & 1)) v |= ~uint64_t(0) << (8 * n);
      append(intV(int64_t(v)));
      off += n;
    } else if (c == 'f') {
      if (!fits(off, 4, len)) fail(kTooShort);
      append(numV(double(std::bit_cast<float>(uint32_t(getInt(data, off, 4, little))))));
      off += 4;
    } else if (c == 'd' || c == 'n') {
      if (!fits(off, 8, len)) fail(kTooShort);
      append(numV(std::bit_cast<double>(getInt(data, off, 8, little))));
      off += 8;
    } else if (c == 's') {
      int64_t n = it.count >= 1 ? it.count : 8;
      if (!fits(off, n, len)) fail(kTooShort);
      uint64_t size = getInt(data, off, n, little);
      off += n;
      if (size > uint64_t(len - off)) fail(kTooShort);
      append(strV(std::string_view(data).substr(size_t(off), size_t(size))));
      off += int64_t(size);
    } else if (c == 'c') {
      if (it.count == kNoCount) fail(kMissingC);
      if (!fits(off, it.count, len)) fail(kTooShort);
      append(strV(std::string_view(data).substr(size_t(off), size_t(it.count))));
      off += it.count;
    } else {  // 'z'
      size_t zero = off >= 0 && off <= len ? data.find('\0', size_t(off)) : std::string::npos;
      if (zero == std::string::npos) fail("chaîne non terminée pour « z »");
      append(strV(std::string_view(data).substr(size_t(off), zero - size_t(off))));
      off = int64_t(zero) + 1;
    }
  }
  set(*result, "suite", intV(off + 1));
  return {tableV(result)};
}

// ---------------------------------------------------------------------------
// taille, hex, dehex

ValueList bTaille(Interp& ctx, const ValueList& args) {
  std::string fmt = checkStr(ctx, args, 1, "taille");
  int64_t total = 0;
  size_t pos = 0;
  while (pos < fmt.size()) {
    Item it = nextItem(fmt, pos);
    char c = it.code;
    if (c == 'z' || c == 's') fail(std::string("taille variable pour « ") + c + " »");
    if (c == 'c' && it.count == kNoCount) fail(kMissingC);
    int64_t n = c == 'x' ? 1 : intSize(it);
    if (__builtin_add_overflow(total, n, &total)) fail(kTooLarge);
  }
  return {intV(total)};
}

ValueList bHex(Interp& ctx, const ValueList& args) {
  static const char kDigits[] = "0123456789abcdef";
  std::string data = checkStr(ctx, args, 1, "hex");
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char b : data) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return {strV(out)};
}

// One pair of characters as a byte: hexadecimal digits in either case, a
// leading "#" allowed and underscores passed over; -1 when it holds no
// digit or any other character.
int pairValue(char a, char b) {
  const char pair[2] = {a, b};
  int value = 0;
  int digits = 0;
  for (int k = 0; k < 2; ++k) {
    char c = pair[k];
    if ((k == 0 && c == '#') || c == '_') continue;
    int d = hexDigit(c);
    if (d < 0) return -1;
    value = value * 16 + d;
    ++digits;
  }
  return digits > 0 ? value : -1;
}

ValueList bDehex(Interp& ctx, const ValueList& args) {
  std::string hex = checkStr(ctx, args, 1, "dehex");
  if (hex.size() % 2 != 0) fail("longueur hexadécimale impaire");
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = pairValue(hex[i], hex[i + 1]);
    if (v < 0) fail("chaîne hexadécimale invalide");
    out += char(v);
  }
  return {strV(out)};
}

}  // namespace

constexpr NativeDef kBinaireFns[] = {
    {"coder", "binaire.coder(format, ...)",
     "Code des valeurs en binaire. Format : < petit-boutiste, > gros-boutiste, b/B 8 bits, h/H 16, i/I 32 (iN : N "
     "octets), l/L/j/J 64, f flottant 32, d flottant 64, z chaîne terminée par zéro, s chaîne préfixée par sa "
     "longueur, cN chaîne de N octets, x octet nul.",
     bCoder},
    {"decoder", "binaire.decoder(format, donnees, [position])",
     "Décode ; renvoie la liste des valeurs, avec le champ suite (position suivante).", bDecoder},
    {"taille", "binaire.taille(format)", "Taille d'un format fixe.", bTaille},
    {"hex", "binaire.hex(donnees)", "Représentation hexadécimale.", bHex},
    {"dehex", "binaire.dehex(hex)", "Octets à partir de l'hexadécimal.", bDehex},
};

Value openBinaire(Interp&) {
  auto lib = newLib();
  fns(*lib, kBinaireFns);
  return tableV(lib);
}

PackageDef binairePackage() {
  return {"binaire", "Données binaires", false, openBinaire, [] { return docs("binaire", {kBinaireFns}); }};
}

}  // namespace varno
