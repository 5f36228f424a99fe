// Type and date built-ins of package base: inspecting a value (type,
// estnul, vide) and reading the real-time clock in local time (date,
// heure, maintenant, horodatage). None raises an error of its own.
#include <cstdio>
#include <ctime>
#include <string>

#include "lang/fonctions.h"
#include "lang/number_text.h"

namespace varno {

namespace {

// The xBase EMPTY test. Tables are judged by their contents alone (no
// metamethod); functions and objects are never empty.
bool isEmpty(const Value& v) {
  switch (v.kind) {
    case vkNil: return true;
    case vkBool: return !v.b;
    case vkInt: return v.i == 0;
    case vkNum: return v.n == 0.0;  // -0.0 too; NaN is not empty
    case vkStr:
      for (char c : v.str())
        if (c != ' ' && (c < '\t' || c > '\r')) return false;
      return true;
    case vkTable: return count(*v.t) == 0;
    default: return false;
  }
}

timespec realTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}

// The real-time clock read once, broken down in the local time zone.
std::tm localNow() {
  time_t secs = realTime().tv_sec;
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

std::string dateText(const std::tm& tm) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string timeText(const std::tm& tm) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

constexpr NativeDef kTypeRows[] = {
    {"type", "type(v)",
     "\"nul\", \"logique\", \"nombre\", \"chaine\", \"table\", \"procedure\", \"objet\" ou \"tache\".",
     [](Interp&, const ValueList& args) -> ValueList { return {strV(typeName(arg(args, 1)))}; }},
    {"estnul", "estnul(v)", "Vrai si v vaut nul.",
     [](Interp&, const ValueList& args) -> ValueList { return {boolV(arg(args, 1).isNil())}; }},
    {"vide", "vide(v)", "Vrai pour nul, faux, 0, une chaîne blanche ou une table sans élément (EMPTY).",
     [](Interp&, const ValueList& args) -> ValueList { return {boolV(isEmpty(arg(args, 1)))}; }},
    {"sisinon", "sisinon(condition, si_vrai, si_faux)",
     "Valeur selon la condition ; seule la branche choisie est calculée (IIF)."},
    {"date", "date()", "Date du jour, AAAA-MM-JJ.",
     [](Interp&, const ValueList&) -> ValueList { return {strV(dateText(localNow()))}; }},
    {"heure", "heure()", "Heure, HH:MM:SS.",
     [](Interp&, const ValueList&) -> ValueList { return {strV(timeText(localNow()))}; }},
    {"maintenant", "maintenant()", "Date et heure.",
     [](Interp&, const ValueList&) -> ValueList {
       std::tm tm = localNow();
       return {strV(dateText(tm) + " " + timeText(tm))};
     }},
    {"horodatage", "horodatage()", "Secondes depuis le 1er janvier 1970 (avec décimales).",
     [](Interp&, const ValueList&) -> ValueList {
       timespec ts = realTime();
       return {numV(double(ts.tv_sec) + double(ts.tv_nsec) / 1e9)};
     }},
};

const std::span<const NativeDef> typeBuiltins = kTypeRows;

}  // namespace varno
