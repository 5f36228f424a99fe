#include "lang/native_lists.h"

#include "lang/api.h"
#include "lang/errors.h"
#include "lang/json.h"
#include "lang/number_text.h"

namespace varno {

std::vector<Value> listItems(const Value& v) {
  std::vector<Value> out;
  if (v.kind != vkTable) return out;
  int64_t n = rawLen(*v.t);
  out.reserve(size_t(n));
  for (int64_t i = 1; i <= n; ++i) out.push_back(rawGetInt(*v.t, i));
  return out;
}

std::vector<std::string> toStrings(Interp& ctx, const Value& v) {
  std::vector<std::string> out;
  if (v.isNil()) return out;
  if (v.kind != vkTable) {
    out.push_back(tostr(ctx, v));
    return out;
  }
  for (const Value& item : listItems(v)) out.push_back(tostr(ctx, item));
  return out;
}

namespace {
// The shape both number lists share: nil gives no items, one number one
// item, a table each of its items. `convert(value, ok)` turns an item into
// T and clears ok for one it refuses, which fails with fname + " : " +
// `expected`; a value of another kind fails with its kind named too.
template <class T, class Convert>
std::vector<T> toNumbers(std::string_view fname, const Value& v, const char* expected, Convert convert) {
  std::vector<T> out;
  const std::string bad = std::string(fname) + " : " + expected;
  auto add = [&](const Value& item) {
    bool ok = false;
    T x = convert(item, ok);
    if (!ok) rtError(bad);
    out.push_back(x);
  };
  switch (v.kind) {
    case vkNil: return out;
    case vkInt:
    case vkNum: add(v); return out;
    case vkTable:
      for (const Value& item : listItems(v)) add(item);
      return out;
    default: rtError(bad + ", " + typeName(v) + " reçu");
  }
}
}  // namespace

std::vector<int64_t> toInts(std::string_view fname, const Value& v) {
  return toNumbers<int64_t>(fname, v, "liste d'entiers attendue",
                            [](const Value& x, bool& ok) { return toInteger(x, ok); });
}

std::vector<float> toFloats(std::string_view fname, const Value& v) {
  return toNumbers<float>(fname, v, "liste de nombres attendue",
                          [](const Value& x, bool& ok) { return float(toFloat(x, ok)); });
}

namespace {
template <class T, class F>
Value listOfItems(const std::vector<T>& items, F make) {
  Ref<LTable> t = newLTable(int64_t(items.size()));
  int64_t k = 0;
  for (const T& x : items) rawSet(*t, intV(++k), make(x));  // a nil item stays a hole
  return tableV(std::move(t));
}
}  // namespace

Value stringsV(const std::vector<std::string>& items) {
  return listOfItems(items, [](const std::string& s) { return strV(s); });
}
Value intsV(const std::vector<int64_t>& items) {
  return listOfItems(items, [](int64_t x) { return intV(x); });
}
Value floatsV(const std::vector<float>& items) {
  return listOfItems(items, [](float x) { return numV(double(x)); });
}
Value listV(const std::vector<Value>& items) {
  return listOfItems(items, [](const Value& x) { return x; });
}

Value jsonV(const JsonNode* node) { return node ? fromJsonNode(*node, false) : Value(); }

}  // namespace varno
