// Table built-ins of package base: sizes, key and value lists, raw access,
// metatables, insertion and removal in the list part, the stable sort, and
// calling a procedure reference. They are thin layers over the table
// operations of core.h; the table errors those raise (ValueError) reach the
// script as run-time errors with the same text.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/kb_assert.h"
#include "lang/fonctions.h"
#include "lang/interp.h"

namespace varno {

namespace {

// Runs a table operation, turning its ValueError into a run-time error.
template <class Op>
auto tableOp(Op&& op) -> decltype(op()) {
  try {
    return op();
  } catch (const ValueError& e) {
    rtError(e.what());
  }
}

// A new list holding `items` under the keys 1..n (no nil among them, so
// they all belong to the array part).
Value listOf(std::vector<Value> items) {
  auto t = newLTable(0);
  t->arr = std::move(items);
  return tableV(t);
}

// ---------------------------------------------------------------------------
// Sorting

// The three-way order of one call of trier: negative when a (the element
// that stands first in the list) goes first, positive when b does, zero
// when they are equal. Without a comparator it is `<`; a comparator only
// answers "does its first argument come before its second", so it is
// asked (a, b) and then, when that is not true, (b, a).
struct SortOrder {
  Interp& ctx;
  Value cmp;                     // nil: the default order
  std::optional<Caller2> calls;  // cmp's, once it is known to be callable

  int operator()(const Value& a, const Value& b) const {
    if (cmp.isNil()) {
      // Two texts or two integers: one comparison gives what the two `<`
      // below give (texts compare byte for byte, as `<` compares them).
      if (a.kind == vkStr && b.kind == vkStr) {
        const int c = a.str().compare(b.str());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
      }
      if (a.kind == vkInt && b.kind == vkInt) return a.i < b.i ? -1 : b.i < a.i ? 1 : 0;
      if (lessThan(ctx, false, "<", a, b)) return -1;
      return lessThan(ctx, false, "<", b, a) ? 1 : 0;
    }
    if (calls->before(a, b)) return -1;
    return calls->before(b, a) ? 1 : 0;
  }
};

// Stable bottom-up merge sort. Runs of width w are aligned on the end of
// the list (the leftmost one may be shorter); each pass merges pairs of
// runs from the end toward the start, so that a left run never exceeds
// min(w, n - w) <= n/2 elements and fits the buffer. A merge whose halves
// are already in order costs one comparison.
//
// Whatever the comparison answers, even inconsistently, every index stays
// inside its run and each element is moved, never duplicated or lost: the
// list always ends as a permutation of its input. The interpreter's stop
// flag is polled once per merge.
// Asks the processor to fetch the record or text v points to, ahead of
// the comparison that reads it: the elements of a long list sit all over
// memory, and a comparator waits on each one that is not in the cache.
inline void prefetchPointee(const Value& v) {
  if (v.kind >= vkStr) __builtin_prefetch(v.t);
}
template <class T>
inline void prefetchPointee(const T&) {}

template <class T, class Order>
void mergeSort(Interp& ctx, std::vector<T>& a, const Order& order) {
  const size_t n = a.size();
  if (n < 2) return;
  std::vector<T> buf(n / 2);
  for (size_t w = 1; w < n; w *= 2) {
    for (size_t hi = n; hi > w; hi = hi > 2 * w ? hi - 2 * w : 0) {
      checkStop(ctx);
      const size_t mid = hi - w;
      const size_t lo = mid > w ? mid - w : 0;
      if (order(a[mid - 1], a[mid]) <= 0) continue;
      const size_t len = mid - lo;
      KB_ASSERT(len <= buf.size());  // a left run fits the buffer
      for (size_t i = 0; i < len; ++i) buf[i] = std::move(a[lo + i]);
      // Invariant: k = lo + i + (j - mid), so k < j while the buffer is not
      // empty and the right run is never overwritten before it is read.
      size_t i = 0, j = mid, k = lo;
      while (i < len && j < hi) {
        // The next comparison reads one of these two, whichever this one
        // leaves in place.
        if (j + 1 < hi) prefetchPointee(a[j + 1]);
        if (i + 1 < len) prefetchPointee(buf[i + 1]);
        if (order(buf[i], a[j]) <= 0)
          a[k++] = std::move(buf[i++]);
        else
          a[k++] = std::move(a[j++]);
      }
      while (i < len) a[k++] = std::move(buf[i++]);
      KB_ASSERT(k == j);  // the merged run ends where the unread rest begins
    }
  }
}

// A text of a list of texts beside its first eight bytes as a big-endian
// number (zeros past its end): most comparisons of two such texts are
// decided by those numbers, without reaching the texts' bytes. A strictly
// smaller number means a strictly smaller text; equal numbers leave the
// order to the bytes.
struct PrefixedText {
  uint64_t prefix = 0;
  Value text;
};

uint64_t prefixOf(std::string_view s) {
  uint64_t p = 0;
  for (size_t i = 0; i < 8; ++i) p = p << 8 | (i < s.size() ? uint8_t(s[i]) : 0);
  return p;
}

struct PrefixedOrder {
  int operator()(const PrefixedText& a, const PrefixedText& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    const int c = a.text.str().compare(b.text.str());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
};

// The default order on a list of texts alone, through their prefixes.
void sortTexts(Interp& ctx, std::vector<Value>& list) {
  std::vector<PrefixedText> keyed(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    keyed[i].prefix = prefixOf(list[i].str());
    keyed[i].text = std::move(list[i]);
  }
  mergeSort(ctx, keyed, PrefixedOrder{});
  for (size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].text);
}

}  // namespace

constexpr NativeDef kTableRows[] = {
    {"taille", "taille(t)", "Nombre d'éléments de la partie liste (#t).",
     [](Interp& ctx, const ValueList& args) -> ValueList { return {intV(rawLen(tableArg(ctx, args, 1, "taille")))}; }},
    {"nbelements", "nbelements(t)", "Nombre total d'éléments.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       return {intV(count(tableArg(ctx, args, 1, "nbelements")))};
     }},
    // Both lists follow the iteration order: the array part, then the hash
    // part in insertion order, removed entries skipped.
    {"clefs", "clefs(t)", "Liste des clefs.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       std::vector<Value> keys;
       for (auto& [k, v] : snapshotPairs(tableArg(ctx, args, 1, "clefs"))) keys.push_back(std::move(k));
       return {listOf(std::move(keys))};
     }},
    {"valeurs", "valeurs(t)", "Liste des valeurs.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       std::vector<Value> vals;
       for (auto& [k, v] : snapshotPairs(tableArg(ctx, args, 1, "valeurs"))) vals.push_back(std::move(v));
       return {listOf(std::move(vals))};
     }},
    {"aclef", "aclef(t, k)", "Vrai si la clef existe.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       LTable& t = tableArg(ctx, args, 1, "aclef");
       return {boolV(!rawGet(t, arg(args, 2)).isNil())};
     }},
    {"copier", "copier(t)", "Copie de premier niveau.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       LTable& t = tableArg(ctx, args, 1, "copier");
       return {tableV(tableOp([&] { return copyTable(t); }))};
     }},
    {"fixermetatable", "fixermetatable(t, mt)", "Donne une métatable ; renvoie t.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       LTable& t = tableArg(ctx, args, 1, "fixermetatable");
       const Value& mt = arg(args, 2);
       if (mt.kind == vkTable)
         t.meta = Ref<LTable>(mt.t);
       else if (mt.isNil())
         t.meta = nullptr;
       else
         return fail("fixermetatable : la métatable doit être une table ou nul");
       return {args[0]};
     }},
    {"obtenirmetatable", "obtenirmetatable(t)", "La métatable ou nul.",
     [](Interp&, const ValueList& args) -> ValueList {
       LTable* mt = getMeta(arg(args, 1));
       return {mt ? tableV(mt) : Value()};
     }},
    {"lirebrut", "lirebrut(t, k)", "Lecture sans métaméthode.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       LTable& t = tableArg(ctx, args, 1, "lirebrut");
       return {rawGet(t, arg(args, 2))};
     }},
    {"ecrirebrut", "ecrirebrut(t, k, v)", "Écriture sans métaméthode ; renvoie t.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       LTable& t = tableArg(ctx, args, 1, "ecrirebrut");
       tableOp([&] { rawSet(t, arg(args, 2), arg(args, 3)); });
       return {args[0]};
     }},
    // With a position (three arguments or more, even a nil one) the position
    // is checked first, whatever the value; a nil value then changes nothing.
    {"inserer", "inserer(t, v, [position])", "Ajoute v (à la fin ou à la position) ; renvoie t.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       LTable& t = tableArg(ctx, args, 1, "inserer");
       const Value& v = arg(args, 2);
       if (args.size() < 3) {
         if (!v.isNil()) tableOp([&] { rawSet(t, intV(rawLen(t) + 1), v); });
       } else {
         int64_t pos = checkInt(ctx, args, 3, "inserer");
         tableOp([&] { insertAt(t, pos, v); });
       }
       return {args[0]};
     }},
    {"retirer", "retirer(t, [position])", "Enlève et renvoie un élément (le dernier par défaut).",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       LTable& t = tableArg(ctx, args, 1, "retirer");
       int64_t pos = optInt(ctx, args, 2, "retirer", rawLen(t));
       return {tableOp([&] { return removeAt(t, pos); })};
     }},
    // Sorts a private copy of t[1..n] and writes it back only once the sort
    // is complete: an error or a stop during the sort leaves t untouched, and
    // a comparator that changes t does not change what is sorted.
    {"trier", "trier(t, [@comparer])", "Trie la liste sur place ; renvoie t.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       LTable& t = tableArg(ctx, args, 1, "trier");
       SortOrder order{ctx, arg(args, 2), std::nullopt};
       if (!order.cmp.isNil() && !callable(order.cmp)) return fail("trier : procédure de comparaison attendue (@NOM)");
       if (!order.cmp.isNil()) order.calls.emplace(ctx, order.cmp);
       const int64_t n = rawLen(t);
       std::vector<Value> list;
       list.reserve(size_t(n));
       for (int64_t k = 1; k <= n; ++k) list.push_back(rawGetInt(t, k));
       if (order.cmp.isNil() && std::all_of(list.begin(), list.end(), [](const Value& v) { return v.kind == vkStr; }))
         sortTexts(ctx, list);
       else
         mergeSort(ctx, list, order);
       tableOp([&] {
         for (int64_t k = 1; k <= n; ++k) rawSet(t, intV(k), list[size_t(k - 1)]);
       });
       return {args[0]};
     }},
    {"appeler", "appeler(@proc, ...)", "Appelle une procédure référencée.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       if (args.empty()) return fail("appeler : procédure attendue");
       ValueList rest(args.begin() + 1, args.end());
       return {first(call(ctx, args[0], rest))};
     }},
};

const std::span<const NativeDef> tableBuiltins = kTableRows;

}  // namespace varno
