// A control kind's methods as rows: what the package registers (name,
// documentation pair, function) and what the reference says of each
// (its arguments, what it gives back, what it does), written once.
//
// Most methods are the same few lines: take the receiver, read the
// arguments in order, make one call of the toolkit by the control, turn
// the answer into a value. Such a method is a row whose function is
// `bound<call, Readers...>`: the readers read the arguments and name their
// kinds for the reference, and the call's return type names the result,
// so the reference cannot say something the method does not do. A method
// that reads its arguments out of order, or does more than one call,
// keeps its own function and names its kinds in its row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "gui_package/ui.h"
#include "lang/api.h"
#include "lang/called.h"

namespace varno::ui {

// One method of a kind. `params` are the arguments' names as a call shows
// them ("liste, texte"; "[n]" optional, "cellule, ..." all the rest),
// `kinds` their kinds in the same order ("entier, texte"; "textes" for all
// the rest), `result` what it gives ("": nothing), `text` what it does
// ("": its documentation pair says it all). The documentation pair of
// `def` is "" when the package's table has no row for the method.
struct MethodRow {
  NativeDef def;
  std::string_view params;
  std::string_view kinds;
  std::string_view result;
  std::string_view text;

  consteval MethodRow(NativeDef d, std::string_view p, std::string_view k, std::string_view r, std::string_view t)
      : def(d), params(p), kinds(k), result(r), text(t) {
    if (items(p) != items(k)) throw "autant de genres que d'arguments";
  }

 private:
  // The items of a list joined by ", ": an options table "{...}" is one,
  // and a "..." item (the repeat of the one before it, which takes all the
  // rest) does not count.
  static constexpr size_t items(std::string_view s) {
    if (s.empty()) return 0;
    size_t n = 1;
    int depth = 0;
    for (char c : s) {
      depth += c == '{' ? 1 : c == '}' ? -1 : 0;
      n += c == ',' && depth == 0;
    }
    if (s.ends_with(", ...")) n--;
    return n;
  }
};

// What the reference and the registration read of a kind's methods.
struct BoundMethod {
  NativeProc fn;
  std::string_view kinds;
  std::string_view result;
};

namespace bind_detail {

// The kinds of the readers joined by ", ", made once at compile time.
template <std::string_view const&... K>
struct Joined {
  static constexpr size_t size = [] {
    size_t n = 0;
    ((n += K.size() + 2), ...);
    return n >= 2 ? n - 2 : 0;
  }();
  static constexpr std::array<char, size + 1> text = [] {
    std::array<char, size + 1> out{};
    size_t at = 0;
    [[maybe_unused]] auto put = [&](std::string_view k) {
      if (at) out[at++] = ',', out[at++] = ' ';
      for (char c : k) out[at++] = c;
    };
    (put(K), ...);
    return out;
  }();
  static constexpr std::string_view value{text.data(), size};
};

template <class R>
constexpr std::string_view resultKind() {
  if constexpr (std::is_void_v<R>)
    return "";
  else if constexpr (std::is_same_v<R, bool>)
    return "booléen";
  else if constexpr (std::is_integral_v<R>)
    return "entier";
  else if constexpr (std::is_floating_point_v<R>)
    return "nombre";
  else if constexpr (std::is_same_v<R, std::string>)
    return "texte";
  else
    return "liste de textes";
}

inline Value toValue(bool b) { return boolV(b); }
inline Value toValue(std::int64_t n) { return intV(n); }
inline Value toValue(double n) { return numV(n); }
inline Value toValue(const std::string& s) { return strV(s); }
inline Value toValue(const std::vector<std::string>& list) { return toV(list); }

}  // namespace bind_detail

// Argument readers: `read` takes argument n of the call (the receiver is
// argument 1), `kind` is how the reference names what it takes.
inline constexpr std::string_view kIntKind = "entier", kNumKind = "nombre", kTextKind = "texte",
                                  kPathKind = "chemin de fichier", kTextsKind = "textes", kTreePathKind = "chemin",
                                  kControlKind = "contrôle", kBoolKind = "booléen";

struct Int {
  static constexpr const std::string_view& kind = kIntKind;
  static std::int64_t read(Interp& ctx, const ValueList& a, std::int64_t n) { return checkInt(ctx, a, n); }
};
struct Num {
  static constexpr const std::string_view& kind = kNumKind;
  static double read(Interp& ctx, const ValueList& a, std::int64_t n) { return checkNum(ctx, a, n); }
};
struct Text {
  static constexpr const std::string_view& kind = kTextKind;
  static std::string read(Interp& ctx, const ValueList& a, std::int64_t n) { return checkStr(ctx, a, n); }
};
struct Path {
  static constexpr const std::string_view& kind = kPathKind;
  static std::string read(Interp& ctx, const ValueList& a, std::int64_t n) { return checkPath(ctx, a, n); }
};
// Every argument from n on, each as its text.
struct Texts {
  static constexpr const std::string_view& kind = kTextsKind;
  static std::vector<std::string> read(Interp& ctx, const ValueList& a, std::int64_t n) { return strs(ctx, a, n); }
};
// A tree or menu path from the arguments n.. (pathOf).
struct TreePath {
  static constexpr const std::string_view& kind = kTreePathKind;
  static std::string read(Interp& ctx, const ValueList& a, std::int64_t n) { return pathOf(ctx, a, n); }
};
// Another control, given to the toolkit as its target.
struct Control {
  static constexpr const std::string_view& kind = kControlKind;
  static kbgui::Target read(Interp&, const ValueList& a, std::int64_t n) {
    return targetOf(ctlOf(arg(a, n), "contrôle"));
  }
};
template <std::int64_t Default>
struct OptInt {
  static constexpr const std::string_view& kind = kIntKind;
  static std::int64_t read(Interp& ctx, const ValueList& a, std::int64_t n) { return optInt(ctx, a, n, Default); }
};
// The default is a whole number: clang 14, which builds the fuzz tree,
// takes no floating-point template argument.
template <std::int64_t Default>
struct OptNum {
  static constexpr const std::string_view& kind = kNumKind;
  static double read(Interp& ctx, const ValueList& a, std::int64_t n) {
    return optNum(ctx, a, n, static_cast<double>(Default));
  }
};
// A file name or, when absent, "".
struct OptPath {
  static constexpr const std::string_view& kind = kPathKind;
  static std::string read(Interp& ctx, const ValueList& a, std::int64_t n) { return optPath(ctx, a, n, ""); }
};
template <bool Default>
struct OptBool {
  static constexpr const std::string_view& kind = kBoolKind;
  static bool read(Interp&, const ValueList& a, std::int64_t n) { return optBool(a, n, Default); }
};

// The method: the receiver, then each reader in order (a braced list runs
// them left to right, so the first bad argument is the one reported), then
// `Call`(the receiver's target, the values...). The target is taken once
// the arguments are read, as the hand-written methods take it.
template <auto Call, class... A>
ValueList boundCall(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  return [&]<std::size_t... I>(std::index_sequence<I...>)->ValueList {
    std::tuple<decltype(A::read(ctx, args, 0))...> values{A::read(ctx, args, std::int64_t(I) + 2)...};
    const kbgui::Target target = targetOf(c);
    using R = decltype(Call(target, std::get<I>(values)...));
    if constexpr (std::is_void_v<R>) {
      Call(target, std::get<I>(values)...);
      return {};
    } else {
      return {bind_detail::toValue(Call(target, std::get<I>(values)...))};
    }
  }
  (std::index_sequence_for<A...>{});
}

template <auto Call, class... A>
struct Bound {
  using R = decltype(Call(std::declval<const kbgui::Target&>(),
                          A::read(std::declval<Interp&>(), std::declval<const ValueList&>(), 0)...));
  static constexpr BoundMethod value{&boundCall<Call, A...>, bind_detail::Joined<A::kind...>::value,
                                     bind_detail::resultKind<R>()};
};

template <auto Call, class... A>
inline constexpr BoundMethod bound = Bound<Call, A...>::value;

// A row of a bound method; its kinds and result are the binding's.
consteval MethodRow row(std::string_view name, std::string_view signature, std::string_view description,
                        std::string_view params, const BoundMethod& b, std::string_view text) {
  return MethodRow(NativeDef(name, signature, description, b.fn), params, b.kinds, b.result, text);
}

// A row of a method with its own function.
consteval MethodRow row(std::string_view name, std::string_view signature, std::string_view description, NativeProc fn,
                        std::string_view params, std::string_view kinds, std::string_view result,
                        std::string_view text) {
  return MethodRow(NativeDef(name, signature, description, fn), params, kinds, result, text);
}

}  // namespace varno::ui
