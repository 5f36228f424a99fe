// Number built-ins of package base: absolute value, truncation, rounding,
// square root, modulo, maximum and minimum, random numbers, trigonometry,
// exponential and logarithm, π.
//
// Arguments are read with numOf, which keeps the integer or float kind;
// whole results of moderate size come back as integers through numResult.
// The trigonometric and logarithmic functions always return floats.
#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/random.h"
#include "lang/fonctions.h"
#include "lang/interp.h"

namespace varno {

namespace {

// --- Random generator -------------------------------------------------------

// The calling thread's generator: the system's one generator type, seeded
// on the thread's first draw from 8 bytes of the system's random source (a
// fixed seed when that source fails) by the generator's own seeding rule.
RandomState& theRng() {
  thread_local RandomState rng;
  thread_local bool seeded = false;
  if (!seeded) {
    uint64_t seed = 0x2545F4914F6CDD1Dull;
    unsigned char buf[8];
    size_t got = 0;
    while (got < sizeof buf) {
      ssize_t n = getrandom(buf + got, sizeof buf - got, 0);
      if (n > 0) {
        got += size_t(n);
      } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      } else {
        break;
      }
    }
    if (got == sizeof buf) std::memcpy(&seed, buf, sizeof seed);
    rng = RandomState::seeded(int64_t(seed));
    seeded = true;
  }
  return rng;
}

// --- Built-ins ------------------------------------------------------------

ValueList absFn(Interp& ctx, const ValueList& args) {
  Value x = numOf(ctx, args, 1, "abs");
  if (x.kind == vkInt) {
    // The smallest integer has no positive integer form: 2^63 as a float.
    if (x.i == INT64_MIN) return one(numV(9223372036854775808.0));
    return one(intV(x.i < 0 ? -x.i : x.i));
  }
  return one(numV(std::fabs(x.n)));
}

// A built-in's name as a template argument, for the families below.
template <size_t N>
struct FnName {
  char text[N];
  constexpr FnName(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// A built-in that maps the float of argument 1 through f, then numResult.
template <double (*F)(double), FnName Name>
ValueList wholeFn(Interp& ctx, const ValueList& args) {
  return one(numResult(F(fl(numOf(ctx, args, 1, Name.text)))));
}

// A built-in that maps the float of argument 1 through f to a float.
template <double (*F)(double), FnName Name>
ValueList floatFn(Interp& ctx, const ValueList& args) {
  return one(numV(F(fl(numOf(ctx, args, 1, Name.text)))));
}

double truncD(double x) { return std::trunc(x); }
double floorD(double x) { return std::floor(x); }
double ceilD(double x) { return std::ceil(x); }
double sinD(double x) { return std::sin(x); }
double cosD(double x) { return std::cos(x); }
double tanD(double x) { return std::tan(x); }
double asinD(double x) { return std::asin(x); }
double acosD(double x) { return std::acos(x); }
double expD(double x) { return std::exp(x); }

ValueList arrondi(Interp& ctx, const ValueList& args) {
  double decimales = optNum(ctx, args, 2, "arrondi", 0.0);  // read before x
  double m = std::pow(10.0, decimales);
  double x = fl(numOf(ctx, args, 1, "arrondi"));
  double r;
  if (!std::isfinite(x) || std::isinf(m) || std::isinf(x * m))
    r = x;  // more decimals than a float holds: nothing to round
  else if (m == 0.0)
    r = 0.0;  // a unit larger than any float: everything rounds to 0
  else
    r = std::round(x * m) / m;  // std::round: halves away from zero
  if (decimales <= 0) return one(numResult(r));
  return one(numV(r));
}

ValueList racine(Interp& ctx, const ValueList& args) {
  double x = fl(numOf(ctx, args, 1, "racine"));
  if (x < 0) rtError("racine d'un nombre négatif");
  return one(numResult(std::sqrt(x)));
}

ValueList modFn(Interp& ctx, const ValueList& args) {
  Value a = numOf(ctx, args, 1, "mod");
  Value b = numOf(ctx, args, 2, "mod");
  return one(arith(ctx, boMod, a, b));
}

// max and min: the first argument that no later one beats; ties keep the
// earliest, and a NaN never wins nor loses a comparison.
template <bool isMax>
ValueList extremum(Interp& ctx, const ValueList& args) {
  if (args.empty()) return fail(isMax ? "max : au moins un argument attendu" : "min : au moins un argument attendu");
  Value best = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const Value& v = args[i];
    if (isMax ? lessThan(ctx, false, ">", best, v) : lessThan(ctx, false, "<", v, best)) best = v;
  }
  return one(best);
}

ValueList aleatoire(Interp& ctx, const ValueList& args) {
  if (arg(args, 1).isNil()) return one(numV(theRng().uniform()));
  int64_t n = checkInt(ctx, args, 1, "aleatoire");
  if (n < 2) return one(intV(1));
  return one(intV(1 + theRng().intUpTo(n - 1)));
}

ValueList atanFn(Interp& ctx, const ValueList& args) {
  double y = fl(numOf(ctx, args, 1, "atan"));
  if (args.size() < 2) return one(numV(std::atan(y)));
  double x = fl(numOf(ctx, args, 2, "atan"));
  return one(numV(std::atan2(y, x)));
}

ValueList logFn(Interp& ctx, const ValueList& args) {
  double x = fl(numOf(ctx, args, 1, "log"));
  if (args.size() < 2) return one(numV(std::log(x)));
  double base = fl(numOf(ctx, args, 2, "log"));
  return one(numV(std::log(x) / std::log(base)));
}

}  // namespace

constexpr NativeDef kNumberRows[] = {
    {"abs", "abs(x)", "Valeur absolue.", absFn},
    {"entier", "entier(x)", "Partie entière, vers zéro (INT).", wholeFn<truncD, "entier">},
    {"arrondi", "arrondi(x, [decimales])", "Arrondi (0 décimale par défaut).", arrondi},
    {"plancher", "plancher(x)", "Entier inférieur.", wholeFn<floorD, "plancher">},
    {"plafond", "plafond(x)", "Entier supérieur.", wholeFn<ceilD, "plafond">},
    {"racine", "racine(x)", "Racine carrée.", racine},
    {"mod", "mod(a, b)", "Reste de la division, du signe du diviseur.", modFn},
    {"max", "max(a, b, ...)", "Plus grande valeur (nombres ou chaînes).", extremum<true>},
    {"min", "min(a, b, ...)", "Plus petite valeur.", extremum<false>},
    {"aleatoire", "aleatoire([n])", "Réel entre 0 et 1, ou entier entre 1 et n.", aleatoire},
    {"sin", "sin(x)", "Sinus (radians).", floatFn<sinD, "sin">},
    {"cos", "cos(x)", "Cosinus.", floatFn<cosD, "cos">},
    {"tan", "tan(x)", "Tangente.", floatFn<tanD, "tan">},
    {"asin", "asin(x)", "Arc sinus.", floatFn<asinD, "asin">},
    {"acos", "acos(x)", "Arc cosinus.", floatFn<acosD, "acos">},
    {"atan", "atan(y, [x])", "Arc tangente (atan2 avec deux arguments).", atanFn},
    {"exp", "exp(x)", "Exponentielle.", floatFn<expD, "exp">},
    {"log", "log(x, [base])", "Logarithme (népérien par défaut).", logFn},
    {"pi", "pi()", "π.", [](Interp&, const ValueList&) { return one(numV(std::numbers::pi)); }},
};

const std::span<const NativeDef> numberBuiltins = kNumberRows;

}  // namespace varno
