// Operators and conversions: numeric coercion, arithmetic that wraps
// around, the two concatenations, equality and ordering across kinds, the
// length operator, negation and the text form of a value, each trying the
// operands' metamethods where a table or an object takes part.
//
// Invariant: every failure raises through rtError with the operator's text
// in the message; no operation returns an error value.
#include "lang/eval_support.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicase.h"
#include "lang/number_text.h"

namespace varno {

using namespace detail;

// On failure ok is false and the returned Value() is a mere placeholder, so a caller has to test
// ok before using the result. Booleans count as 1 and 0.
Value toNumber(const Value& v, bool& ok) {
  ok = true;
  switch (v.kind) {
    case vkInt:
    case vkNum: return v;
    case vkBool: return intV(v.b ? 1 : 0);
    case vkStr: {
      auto [good, num] = str2number(v.str());
      if (good) return num;
      break;
    }
    default: break;
  }
  ok = false;
  return Value();
}

// Either raises or returns what toNumber accepted, so arith and negate may test for vkInt and
// otherwise treat the result as a double.
Value numArg(const char* op, const Value& v) {
  bool ok;
  Value r = toNumber(v, ok);
  if (ok) return r;
  std::string msg = std::string("opération « ") + op + " » : nombre attendu, " + typeName(v);
  if (v.kind == vkStr) {
    msg += " \"";
    msg += v.str();
    msg += "\"";
  }
  msg += " reçu";
  rtError(msg);
}

namespace detail {

namespace {

// The raw text form of v as a view: strings and integers need no
// std::string (an integer is written into buf); other kinds go to `keep`.
std::string_view rawView(const Value& v, char (&buf)[24], std::string& keep) {
  switch (v.kind) {
    case vkNil: return {};
    case vkStr: return v.str();
    case vkInt: {
      // The longest int64 text, "-9223372036854775808", takes 20 characters, so 24 are enough and
      // the error code needs no test. No terminator is written; the length comes from r.ptr.
      auto r = std::to_chars(buf, buf + sizeof buf, v.i);
      return {buf, size_t(r.ptr - buf)};
    }
    default: keep = rawToString(v); return keep;
  }
}

}  // namespace

Value concatRaw(const Value& a, const Value& b) {
  char ba[24], bb[24];
  // The views x and y may point into these strings or the buffers above, which therefore have to
  // live until strV has copied the text.
  std::string ka, kb;
  std::string_view x = rawView(a, ba, ka), y = rawView(b, bb, kb);
  // The kind test matters: 5 .. "" has to give the string "5", not the integer 5, so an operand is
  // handed back as is only when it is already a string.
  if (y.empty() && a.kind == vkStr) return a;
  if (x.empty() && b.kind == vkStr) return b;
  return strV(x, y);  // written once, straight into the new string
}

// a must already hold a string: a.s is read without a look at a.kind, and the pointer that comes
// back replaces it.
void appendRaw(Value& a, const Value& b) {
  char bb[24];
  std::string kb;
  a.s = LStr::appendOwned(a.s, rawView(b, bb, kb));
}

namespace {

[[noreturn]] void noMetaError(int op, const Value& a, const Value& b) {
  // Names a when a is the table or object, otherwise b, so the caller must have checked that one
  // of them is.
  const Value& x = isTableOrObject(a) ? a : b;
  rtError(std::string("opération « ") + opText(op) + " » impossible sur une " + typeName(x) + " (métaméthode " +
          std::string(kArith[op]->lowName()) + " absente)");
}

}  // namespace

// Two-operand metamethod with ready-made keys.
bool tryMetaK(Interp& I, const MetaKey& k, const Value& a, const Value& b, Value& r) {
  // The left operand's handler wins over the right one's. Whichever is found, the operands are
  // passed in their written order.
  const Value* h = metaFind(a, k);
  if (!h) h = metaFind(b, k);
  if (!h) return false;
  // Copied because h points at a value stored elsewhere, which the handler's own code could change
  // while it runs.
  Value handler = *h;
  r = call1(I, handler, {a, b});
  return true;
}

namespace {

bool contains(Interp& I, const Value& x, const Value& y) {
  if (x.kind == vkStr && y.kind == vkStr) return y.str().find(x.str()) != std::string_view::npos;
  std::string needle = tostr(I, x);  // x's __TOSTRING runs first
  return tostr(I, y).find(needle) != std::string::npos;
}

}  // namespace

// Any two-operand operator (the slow path of the operator nodes).
Value binop(Interp& I, BinOp op, const Value& x, const Value& y) {
  switch (op) {
    case boAdd:
    case boSub:
    case boMul:
    case boDiv:
    case boMod:
    case boPow:
    case boConcat: return arith(I, op, x, y);
    case boEq: return boolV(equals(I, x, y));
    case boNe: return boolV(!equals(I, x, y));
    case boLt: return boolV(lessThan(I, false, "<", x, y));
    case boLe: return boolV(lessThan(I, true, "<=", x, y));
    // x > y is evaluated as y < x, so __lt or __le handlers receive swapped operands. The original
    // operator text is passed on for the error message.
    case boGt: return boolV(lessThan(I, false, ">", y, x));
    case boGe: return boolV(lessThan(I, true, ">=", y, x));
    case boIn: return boolV(contains(I, x, y));
  }
  rtError(std::string("opérateur inconnu ") + opText(op));
}

}  // namespace detail

Value arith(Interp& I, int op, const Value& a, const Value& b) {
  if (a.kind == vkInt && b.kind == vkInt) {
    if (op == boAdd) return intV(wrapAdd(a.i, b.i));
    if (op == boSub) return intV(wrapSub(a.i, b.i));
    if (op == boMul) return intV(wrapMul(a.i, b.i));
  }
  // Must come before kArith[op] is indexed below; it relies on boAdd to boConcat being contiguous.
  if (op < boAdd || op > boConcat) rtError(std::string("opérateur inconnu ") + opText(op));
  if (isTableOrObject(a) || isTableOrObject(b)) {
    Value r;
    if (tryMetaK(I, *kArith[op], a, b, r)) return r;
    if (op == boConcat && a.kind != vkTable && b.kind != vkTable &&
        (metaFind(a, kToString) || metaFind(b, kToString))) {
      // A statement of its own, since C++ leaves open which operand of + is evaluated first.
      std::string text = tostr(I, a);  // a's handler runs first
      return strV(text + tostr(I, b));
    }
    noMetaError(op, a, b);
  }
  // A string on either side turns + into concatenation, so "2" + 3 gives "23", whereas the other
  // arithmetic operators convert the string to a number.
  if (op == boConcat || (op == boAdd && (a.kind == vkStr || b.kind == vkStr))) return concatRaw(a, b);
  const char* text = opText(op);
  Value x = numArg(text, a);
  Value y = numArg(text, b);
  if (x.kind == vkInt && y.kind == vkInt) {
    int64_t p = x.i, q = y.i;
    switch (op) {
      case boAdd: return intV(wrapAdd(p, q));
      case boSub: return intV(wrapSub(p, q));
      case boMul: return intV(wrapMul(p, q));
      case boDiv:
        if (q == 0) rtError("division par zéro");
        // The one quotient of two integers that has no integer form is
        // exactly 2^63, which a double holds.
        if (q == -1 && p == INT64_MIN) return numV(9223372036854775808.0);
        // An exact quotient stays an integer: 6 / 3 gives 2, while 7 / 2 gives 3.5.
        if (p % q == 0) return intV(p / q);
        return numV(double(p) / double(q));
      case boMod: {
        if (q == 0) rtError("modulo par zéro");
        if (q == -1) return intV(0);  // INT64_MIN % -1 would trap
        int64_t r = p % q;
        // Moves C++'s truncated remainder to the divisor's sign: for -7 and 3, r is -1 and becomes
        // 2; for 7 and -3, r is 1 and becomes -2.
        if (r != 0 && ((r < 0) != (q < 0))) r += q;
        return intV(r);
      }
      // The power of two integers leaves the switch here and is computed in doubles below.
      default: break;
    }
  }
  double p = asDouble(x), q = asDouble(y);
  switch (op) {
    case boAdd: return numV(p + q);
    case boSub: return numV(p - q);
    case boMul: return numV(p * q);
    case boDiv:
      if (q == 0.0) rtError("division par zéro");
      return numV(p / q);
    case boMod:
      if (q == 0.0) rtError("modulo par zéro");
      // Same sign rule as for integers: -7.5 and 2 give floor(-3.75) = -4, hence -7.5 + 8 = 0.5.
      return numV(p - std::floor(p / q) * q);
    case boPow: return numV(std::pow(p, q));
    default: rtError(std::string("opérateur inconnu ") + text);
  }
}

Value negate(Interp& I, const Value& v) {
  if (isTableOrObject(v)) {
    const Value* h = metaFind(v, kUnm);
    if (!h) rtError("négation impossible d'une table (__unm absente)");
    Value handler = *h;
    // The operand is passed twice, so a __unm handler is called with two arguments like the binary
    // ones.
    return call1(I, handler, {v, v});
  }
  Value x = numArg("-", v);
  // Negating INT64_MIN wraps around to INT64_MIN itself.
  if (x.kind == vkInt) return intV(wrapSub(0, x.i));
  return numV(-x.n);
}

Value length(Interp& I, const Value& v) {
  if (v.kind == vkStr) return intV(int64_t(utf8Length(v.str())));
  if (isTableOrObject(v)) {
    if (const Value* h = metaFind(v, kLen)) {
      Value handler = *h;
      return call1(I, handler, {v});
    }
    if (v.kind == vkTable) return intV(rawLen(*v.t));
    rtError("« # » : table ou chaîne attendue, objet reçu");
  }
  rtError(std::string("« # » : table ou chaîne attendue, ") + typeName(v) + " reçu");
}

bool equals(Interp& I, const Value& a, const Value& b) {
  if (rawEquals(a, b)) return true;
  // A handler is consulted only for two tables or two objects that are not already raw-equal; a
  // mixed pair is simply unequal.
  if (a.kind == b.kind && isTableOrObject(a)) {
    Value r;
    if (tryMetaK(I, kEq, a, b, r)) return truthy(r);
  }
  return false;
}

bool lessThan(Interp& I, bool orEqual, const char* op, const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    if (a.kind == vkInt && b.kind == vkInt) return orEqual ? a.i <= b.i : a.i < b.i;
    double x = asDouble(a), y = asDouble(b);
    return orEqual ? x <= y : x < y;
  }
  if (a.kind == vkStr && b.kind == vkStr) {
    // Strings compare as text, so "10" is less than "9". A string against a number is not
    // converted: it needs a handler or raises.
    int c = a.str().compare(b.str());
    return orEqual ? c <= 0 : c < 0;
  }
  Value r;
  if (tryMetaK(I, orEqual ? kLe : kLt, a, b, r)) return truthy(r);
  rtError(std::string("comparaison « ") + op + " » impossible entre " + typeName(a) + " et " + typeName(b));
}

std::string tostr(Interp& I, const Value& v) {
  if (isTableOrObject(v)) {
    if (const Value* h = metaFind(v, kToString)) {
      Value handler = *h;
      // The handler's result is rendered raw, so a table returned by it does not start a second
      // __tostring call.
      return rawToString(call1(I, handler, {v}));
    }
  }
  return rawToString(v);
}

}  // namespace varno
