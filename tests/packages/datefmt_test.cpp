// systeme.date and systeme.temps under a fixed time zone (Central European
// rules written out, so no zone database is needed): a table of
// (format, instant) -> text, the date tables, and dates read back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "console_prog.h"
#include "tests/pattern.h"

namespace varno {
namespace {

// Runs short programs that call systeme.date and systeme.temps with the process time zone pinned,
// and compares their text, numbers or error messages with fixed values. SetUp saves TZ and
// replaces it before each test, and TearDown puts it back, since the environment is shared by the
// whole process. The date helper passes its inputs through the interpreter's globals, while other
// tests write them into the source. Formats, errors, date tables and the reverse conversion each
// have their own test.
class Dates : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    hadTz = tz != nullptr;
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    if (tz) oldTz = tz;
    // POSIX signs run backwards: CET-1 is one hour ahead of UTC. Summer time runs from the last
    // Sunday of March to the last Sunday of October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz)
      setenv("TZ", oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    // localtime_r need not reread TZ by itself, so without this call later tests in the process
    // could keep the fixed zone.
    tzset();
  }

  // Format and instant travel as globals, so quotes or accents in a format need no escaping in the
  // program source. The result comes back in brackets, which tells an empty text "[]" from "nul".
  std::string date(const std::string& format, int64_t t) {
    rawSet(*p.I->globals, strV("FMT"), strV(format));
    rawSet(*p.I->globals, strV("T"), intV(t));
    return p.shown("retourner systeme.date(FMT, T)");
  }

  ConsoleProg p;
  // Tells an unset TZ from an empty one, which TearDown must restore differently.
  bool hadTz = false;
  std::string oldTz;
};

TEST_F(Dates, Formats) {
  struct Case {
    const char* format;
    int64_t t;
    const char* want;
  };
  const int64_t kMonday = 1707141789;  // 2024-02-05 14:03:09 UTC
  // A leading "!" selects UTC: kMonday gives 14:03:09 with it and 15:03:09 without. A lone "%" at
  // the end stays as text, and year 987 is padded to four digits by %F but not by %Y.
  const Case cases[] = {
      {"!%F %T", 0, "1970-01-01 00:00:00"},
      {"!%A %a %w %j", 0, "jeudi jeu 4 001"},
      {"%H:%M %Z", 0, "01:00 LOCAL"},
      {"!%H %Z", 0, "00 Etc/UTC"},
      {"!%c", kMonday, "lundi 5 février 2024 14:03:09"},
      {"%c", kMonday, "lundi 5 février 2024 15:03:09"},
      {"!%d/%m %x %X %S", kMonday, "05/02 05/02/2024 14:03:09 09"},
      {"!%a %b %B", kMonday, "lun fév février"},
      {"!%b %B", 1717977600, "jui juin"},     // 2024-06-10
      {"!%b %B", 1720569600, "jui juillet"},  // 2024-07-10
      {"!%b", 1723680000, "aoû"},             // 2024-08-15
      {"%H %j", 1735689599, "00 001"},        // 2024-12-31 23:59:59 UTC is New Year in Paris
      {"!%j", 1735689599, "366"},             // leap year
      {"!%y %Y", 1109912767, "05 2005"},      // 2005-03-04 05:06:07
      {"!%Y %F %x %y", -31007404800, "987 0987-06-01 01/06/0987 87"},
      {"!%F", 253402300800, "+10000-01-01"},
      {"!100%% et 5%", 0, "100% et 5%"},
      {"!Été %Y à midi", 0, "Été 1970 à midi"},
      {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(date(c.format, c.t), std::string("[") + c.want + "]") << c.format;
}

TEST_F(Dates, FormatErrors) {
  EXPECT_EQ(p.raised("x = systeme.date('%Y %q', 0)"), "conversion invalide « %q » dans systeme.date");
  EXPECT_EQ(p.raised("x = systeme.date('%E', 0)"), "conversion invalide « %E » dans systeme.date");
  EXPECT_EQ(p.raised("x = systeme.date('%Y', 1.5)"), "argument n°2 invalide pour « date » (nombre entier attendu)");
  EXPECT_EQ(p.raised("x = systeme.date('!%Y', 9223372036854775807)"),
            "instant hors limites dans systeme.date : 9223372036854775807");
  // The lower bound is the smallest 32-bit int plus 1900: -2147483648 + 1900 = -2147481748.
  EXPECT_EQ(p.raised("x = systeme.temps({annee = 99999999999, mois = 1, jour = 1})"),
            "champ « annee » hors limites dans la table de date (-2147481748 à 2147483647)");
}

TEST_F(Dates, DefaultIsTheLongFormOfNow) {
  Value v = p.run1("retourner systeme.date()");
  ASSERT_EQ(v.kind, vkStr);
  std::string s(v.str());
  // The clock decides the text, so only its shape can be checked.
  EXPECT_TRUE(varno::testing::matchesWhole(s, "[a-z]+ [0-9]{1,2} [a-zéû]+ [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")) << s;
}

TEST_F(Dates, DateTables) {
  // joursemaine counts from 1 at Sunday, so this Thursday is 5, where %w gives 4.
  EXPECT_EQ(
      p.shown("d = systeme.date('!*t', 0)\n"
              "retourner d.annee .. ' ' .. d.mois .. ' ' .. d.jour .. ' ' .. d.heure .. ' ' .. d.minute .. ' ' .. "
              "d.seconde .. ' ' .. d.joursemaine .. ' ' .. d.jourannee .. ' ' .. d.ete"),
      "[1970 1 1 0 0 0 5 1 faux]");
  // Only the "*t" prefix counts. The instant is 07:30 UTC in July, hence 9:30 with summer time on.
  EXPECT_EQ(p.shown("d = systeme.date('*tout ce qui suit', 1720942200)\n"
                    "retourner d.heure .. ':' .. d.minute .. ' ' .. d.ete"),
            "[9:30 vrai]");
  // A local date table read back gives the same instant.
  for (int64_t t : {int64_t(0), int64_t(1707141789), int64_t(1720942200), int64_t(1735689599)}) {
    rawSet(*p.I->globals, strV("T"), intV(t));
    EXPECT_EQ(p.shown("retourner systeme.temps(systeme.date('*t', T))"), "[" + std::to_string(t) + "]");
  }
}

TEST_F(Dates, TempsReadsDateTables) {
  struct Case {
    const char* table;
    const char* want;
  };
  // Noon on 1 March 2024 is 11:00 UTC, or 1709290800. Second 60 is accepted and carries over:
  // -3600 + 60 = -3540. A day within 1 to 31 that its month lacks is refused, not rolled into the
  // next month.
  const Case cases[] = {
      {"{annee = 2024, mois = 3, jour = 1}", "[1709290800]"},  // noon by default
      {"{annee = 2024, mois = '3', jour = 1.0, heure = 12}", "[1709290800]"},
      {"{annee = 2024, mois = 7, jour = 14, heure = 9, minute = 30}", "[1720942200]"},
      {"{annee = 2024, mois = 2, jour = 29, heure = 0}", "[1709161200]"},
      {"{annee = 1970, mois = 1, jour = 1, heure = 0, seconde = 60}", "[-3540]"},
      {"{mois = 1, jour = 1}", "champ « annee » manquant dans la table de date"},
      {"{annee = 2024, jour = 1}", "champ « mois » manquant dans la table de date"},
      {"{annee = 2024, mois = 1}", "champ « jour » manquant dans la table de date"},
      {"{annee = 2024, mois = 'mars', jour = 1}", "champ « mois » invalide dans la table de date"},
      {"{annee = 2024, mois = 1, jour = 1, heure = 'midi'}", "champ « heure » invalide dans la table de date"},
      {"{annee = 2024, mois = 13, jour = 1}", "champ « mois » hors limites dans la table de date (1 à 12)"},
      {"{annee = 2024, mois = 1, jour = 0}", "champ « jour » hors limites dans la table de date (1 à 31)"},
      {"{annee = 2024, mois = 1, jour = 1, heure = 24}", "champ « heure » hors limites dans la table de date (0 à 23)"},
      {"{annee = 2024, mois = 1, jour = 1, minute = 60}",
       "champ « minute » hors limites dans la table de date (0 à 59)"},
      {"{annee = 2024, mois = 1, jour = 1, seconde = 61}",
       "champ « seconde » hors limites dans la table de date (0 à 60)"},
      {"{annee = 2024, mois = 4, jour = 31}", "date inexistante dans la table de date (31 avril 2024)"},
      {"{annee = 2023, mois = 2, jour = 29}", "date inexistante dans la table de date (29 février 2023)"},
  };
  for (const Case& c : cases) {
    std::string src = std::string("retourner systeme.temps(") + c.table + ")";
    // An expected text starting with "[" is a result; anything else is an error message. If no
    // error comes, raised returns "(aucune erreur)" and the comparison fails.
    std::string got = c.want[0] == '[' ? p.shown(src) : p.raised(src);
    EXPECT_EQ(got, c.want) << c.table;
  }
  // An argument that is not a table gives the current time. Two seconds of slack cover the gap
  // between the two clock readings.
  Value now = p.run1("retourner systeme.temps(42)");
  ASSERT_EQ(now.kind, vkInt);
  EXPECT_LE(std::abs(now.i - int64_t(time(nullptr))), 2);
}

}  // namespace
}  // namespace varno
