// The type and clock built-ins, called through a real interpreter with the
// base package opened. The clock is checked against an independent
// calendar computation under a fixed-offset time zone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "lang/fonctions.h"
#include "lang/interp.h"
#include "lang/number_text.h"

using namespace varno;

namespace {

struct TypesFixture {
  Ref<Interp> I = newInterp();

  TypesFixture() {
    initFonctions();
    openGlobals(*I);
    setCtx(std::make_shared<ExecCtx>());
  }
  Value call1(const char* name, const ValueList& args = {}) {
    Value f = rawGetStr(*I->builtins, cle(name));
    EXPECT_EQ(f.kind, vkFunc) << name;
    return first(call(*I, f, args));
  }
};

// Sets TZ for the lifetime of the object, then puts the old value back.
class FixedZone {
 public:
  explicit FixedZone(const std::string& tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz.c_str(), 1);
    tzset();
  }
  ~FixedZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// "AAAA-MM-JJ HH:MM:SS" of a Unix time shifted by `offset` seconds, by the
// days-to-civil-date algorithm (no C library time functions).
std::string civilText(int64_t unixSecs, int64_t offset) {
  int64_t s = unixSecs + offset;
  int64_t days = s / 86400, rem = s % 86400;
  if (rem < 0) rem += 86400, --days;
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", (long long)y, (long long)m, (long long)d,
                (long long)(rem / 3600), (long long)(rem / 60 % 60), (long long)(rem % 60));
  return buf;
}

double realNow() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Obj : HostObject {};

}  // namespace

TEST(TypeBuiltins, TypeAndEstnul) {
  TypesFixture b;
  auto tbl = newLTable();
  Value fnVal = fnV("f", [](Interp&, const ValueList&) -> ValueList { return {}; });
  Obj* o = new Obj();
  o->typeName = "chose";
  Value obj = userV(o);
  struct Case {
    ValueList args;
    const char* type;
    bool nul;
  };
  const Case cases[] = {
      {{}, "nul", true},
      {{Value()}, "nul", true},
      {{boolV(false)}, "logique", false},
      {{intV(0)}, "nombre", false},
      {{numV(1.5)}, "nombre", false},
      {{strV("")}, "chaine", false},
      {{tableV(tbl)}, "table", false},
      {{fnVal}, "procedure", false},
      {{obj}, "objet", false},
      {{Value(), intV(1)}, "nul", true},  // extra arguments are ignored
  };
  for (const Case& c : cases) {
    std::string what = c.args.empty() ? "(rien)" : display(c.args[0]);
    EXPECT_EQ(b.call1("type", c.args).str(), c.type) << what;
    Value n = b.call1("estnul", c.args);
    ASSERT_EQ(n.kind, vkBool) << what;
    EXPECT_EQ(n.b, c.nul) << what;
  }
}

TEST(TypeBuiltins, Vide) {
  TypesFixture b;
  auto emptied = newLTable();
  rawSet(*emptied, strV("A"), intV(1));
  rawSet(*emptied, strV("A"), Value());
  auto emptiedList = newLTable();
  rawSet(*emptiedList, intV(1), intV(1));
  rawSet(*emptiedList, intV(1), Value());
  auto one = newLTable();
  rawSet(*one, strV("A"), intV(1));
  // A table with a metatable is judged by its own contents.
  auto withMeta = newLTable();
  withMeta->meta = one;
  Obj* o = new Obj();
  o->typeName = "chose";

  struct Case {
    const char* label;
    ValueList args;
    bool empty;
  };
  const Case cases[] = {
      {"rien", {}, true},
      {"nul", {Value()}, true},
      {"faux", {boolV(false)}, true},
      {"0", {intV(0)}, true},
      {"0.0", {numV(0.0)}, true},
      {"-0.0", {numV(-0.0)}, true},
      {"texte vide", {strV("")}, true},
      {"blancs", {strV(" \t\n\v\f\r ")}, true},
      {"table vidée", {tableV(emptied)}, true},
      {"liste vidée", {tableV(emptiedList)}, true},
      {"table à métatable", {tableV(withMeta)}, true},
      {"vrai", {boolV(true)}, false},
      {"1", {intV(1)}, false},
      {"-1", {intV(-1)}, false},
      {"0.5", {numV(0.5)}, false},
      {"nan", {numV(std::nan(""))}, false},
      {"espace insécable", {strV("\xC2\xA0")}, false},
      {"octet nul", {strV(std::string_view("\0", 1))}, false},
      {"lettre entre blancs", {strV("  x ")}, false},
      {"table d'un élément", {tableV(one)}, false},
      {"procédure", {fnV("f", [](Interp&, const ValueList&) -> ValueList { return {}; })}, false},
      {"objet", {userV(o)}, false},
  };
  for (const Case& c : cases) {
    Value r = b.call1("vide", c.args);
    ASSERT_EQ(r.kind, vkBool) << c.label;
    EXPECT_EQ(r.b, c.empty) << c.label;
  }
}

// The local time follows TZ. The offset is chosen so that the local time of
// day is close to 09:05:30, which also checks the leading zeros; the
// result must match one of the seconds that passed during the calls.
TEST(TypeBuiltins, LocalDateAndTime) {
  TypesFixture b;
  int64_t now = int64_t(std::time(nullptr));
  int64_t offset = ((9 * 3600 + 5 * 60 + 30) - now % 86400 + 86400) % 86400;
  char tz[64];
  std::snprintf(tz, sizeof tz, "VNT-%02lld:%02lld:%02lld", (long long)(offset / 3600), (long long)(offset / 60 % 60),
                (long long)(offset % 60));
  FixedZone zone(tz);

  // The same clock as the built-ins: time() reads a coarser clock that can
  // still show the previous second when the built-ins see the next one.
  auto realSeconds = [] {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec);
  };
  int64_t t0 = realSeconds();
  std::string full(b.call1("maintenant").str());
  std::string day(b.call1("date", {intV(1), strV("ignoré")}).str());
  std::string hour(b.call1("heure").str());
  int64_t t1 = realSeconds();

  std::set<std::string> fulls, days, hours;
  for (int64_t s = t0; s <= t1; ++s) {
    std::string t = civilText(s, offset);
    fulls.insert(t);
    days.insert(t.substr(0, 10));
    hours.insert(t.substr(11));
  }
  EXPECT_TRUE(fulls.count(full)) << full << " vs " << *fulls.begin();
  EXPECT_TRUE(days.count(day)) << day;
  EXPECT_TRUE(hours.count(hour)) << hour;
  EXPECT_EQ(hour.substr(0, 4), "09:0");
}

TEST(TypeBuiltins, HorodatageFollowsTheRealTimeClock) {
  TypesFixture b;
  FixedZone zone("VNT-05:30");  // the zone plays no part
  double t0 = realNow();
  Value h = b.call1("horodatage");
  double t1 = realNow();
  ASSERT_EQ(h.kind, vkNum);
  EXPECT_LE(t0, h.n);
  EXPECT_LE(h.n, t1);
}
