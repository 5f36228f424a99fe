#include "packages/pkg_systeme.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/errno_text.h"
#include "base/environment_lock.h"
#include "base/process_changes.h"
#include "base/paths.h"
#include "lang/number_text.h"
#include "lang/run_limits.h"
#include "lang/without_lock.h"

extern char** environ;

namespace varno {

namespace fs = std::filesystem;

namespace {

// Zero of systeme.horloge for every interpreter and thread. Taken when the
// program is loaded and again, once, by the module's initialiser; only read
// once interpreters exist.
std::chrono::steady_clock::time_point clockStart = std::chrono::steady_clock::now();

// ===========================================================================
// Dates

const char* const kDayNames[] = {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
const char* const kMonthNames[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                   "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};

// One instant broken down into calendar fields, in the local zone or in UTC.
// Ranges: month 1..12, day 1..31, hour 0..23, minute 0..59, second 0..60,
// weekday 0..6 from Sunday, yearDay 0..365.
struct BrokenDown {
  int64_t year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;
  int yearDay = 0;
  bool dst = false;
  bool utc = false;
};

// The instant in the zone, or nothing when the year does not fit the C
// library's calendar. The local rules are read again from TZ at each call
// (systeme.fixerenv may have changed it), under the environment lock.
std::optional<BrokenDown> breakDown(int64_t t, bool utc) {
  time_t tt = time_t(t);
  struct tm tm {};
  bool ok;
  if (utc) {
    ok = ::gmtime_r(&tt, &tm) != nullptr;
  } else {
    std::lock_guard<std::mutex> hold(environmentMutex());
    ::tzset();
    ok = ::localtime_r(&tt, &tm) != nullptr;
  }
  if (!ok) return std::nullopt;
  BrokenDown b;
  b.year = int64_t(tm.tm_year) + 1900;
  b.month = tm.tm_mon + 1;
  b.day = tm.tm_mday;
  b.hour = tm.tm_hour;
  b.minute = tm.tm_min;
  b.second = tm.tm_sec;
  b.weekday = tm.tm_wday;
  b.yearDay = tm.tm_yday;
  b.dst = !utc && tm.tm_isdst > 0;
  b.utc = utc;
  return b;
}

std::string twoDigits(int64_t n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

std::string padded(int64_t n, size_t width) {
  std::string s = std::to_string(n);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// The year as %F and %x write it: 1..9999 on four digits, later years as
// "+" and their digits; a year before 1 is first turned into 1 - year.
std::string fourDigitYear(int64_t year) {
  if (year < 1) year = 1 - year;
  if (year > 9999) return "+" + std::to_string(year);
  return padded(year, 4);
}

// The first n characters (not bytes) of a UTF-8 text.
std::string firstChars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(s.substr(0, i));
}

std::string clockText(const BrokenDown& b) {
  return twoDigits(b.hour) + ":" + twoDigits(b.minute) + ":" + twoDigits(b.second);
}

// The format with its %-directives replaced; text around them, accents
// included, is copied byte for byte.
std::string strftime(std::string_view format, const BrokenDown& b) {
  const std::string day = kDayNames[b.weekday];
  const std::string month = kMonthNames[b.month - 1];
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char d = format[++i];
    switch (d) {
      case '%': out += '%'; break;
      case 'A': out += day; break;
      case 'a': out += day.substr(0, 3); break;
      case 'B': out += month; break;
      case 'b': out += firstChars(month, 3); break;
      case 'c':
        out += day + " " + std::to_string(b.day) + " " + month + " " + std::to_string(b.year) + " " + clockText(b);
        break;
      case 'd': out += twoDigits(b.day); break;
      case 'F': out += fourDigitYear(b.year) + "-" + twoDigits(b.month) + "-" + twoDigits(b.day); break;
      case 'H': out += twoDigits(b.hour); break;
      case 'M': out += twoDigits(b.minute); break;
      case 'S': out += twoDigits(b.second); break;
      case 'T':
      case 'X': out += clockText(b); break;
      case 'j': out += padded(b.yearDay + 1, 3); break;
      case 'm': out += twoDigits(b.month); break;
      case 'w': out += std::to_string(b.weekday); break;
      case 'x': out += twoDigits(b.day) + "/" + twoDigits(b.month) + "/" + fourDigitYear(b.year); break;
      case 'Y': out += std::to_string(b.year); break;
      case 'y': out += twoDigits(((b.year % 100) + 100) % 100); break;
      case 'Z': out += b.utc ? "Etc/UTC" : "LOCAL"; break;
      default: fail(std::string("conversion invalide « %") + d + " » dans systeme.date");
    }
  }
  return out;
}

Value dateTable(const BrokenDown& b) {
  return record({{"annee", intV(b.year)},
                 {"mois", intV(b.month)},
                 {"jour", intV(b.day)},
                 {"heure", intV(b.hour)},
                 {"minute", intV(b.minute)},
                 {"seconde", intV(b.second)},
                 {"joursemaine", intV(b.weekday + 1)},
                 {"jourannee", intV(b.yearDay + 1)},
                 {"ete", boolV(b.dst)}});
}

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

ValueList sysDate(Interp& ctx, const ValueList& args) {
  std::string format = optStr(ctx, args, 1, "date", "%c");
  int64_t t = arg(args, 2).isNil() ? nowSeconds() : checkInt(ctx, args, 2, "date");
  bool utc = !format.empty() && format[0] == '!';
  std::string_view rest(format);
  if (utc) rest.remove_prefix(1);
  auto b = breakDown(t, utc);
  if (!b) fail("instant hors limites dans systeme.date : " + std::to_string(t));
  if (rest.substr(0, 2) == "*t") return {dateTable(*b)};
  return {strV(strftime(rest, *b))};
}

// One field of a date table as an integer.
int64_t tmField(const LTable& t, const char* name, int64_t def, bool required) {
  Value v = field(&t, name);
  if (v.isNil()) {
    if (required) fail(std::string("champ « ") + name + " » manquant dans la table de date");
    return def;
  }
  bool ok;
  int64_t n = toInteger(v, ok);
  if (!ok) fail(std::string("champ « ") + name + " » invalide dans la table de date");
  return n;
}

void checkRange(const char* name, int64_t v, int64_t lo, int64_t hi) {
  if (v < lo || v > hi)
    fail(std::string("champ « ") + name + " » hors limites dans la table de date (" + std::to_string(lo) + " à " +
         std::to_string(hi) + ")");
}

bool leapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t year, int64_t month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// The instant of a local date table. A date the C library would silently
// carry into the next month (31 April, 29 February of a common year) is
// refused rather than turned into another day.
int64_t instantOf(const LTable& t) {
  int64_t year = tmField(t, "annee", 0, true);
  int64_t month = tmField(t, "mois", 1, true);
  checkRange("mois", month, 1, 12);
  int64_t day = tmField(t, "jour", 1, true);
  checkRange("jour", day, 1, 31);
  int64_t hour = tmField(t, "heure", 12, false);
  checkRange("heure", hour, 0, 23);
  int64_t minute = tmField(t, "minute", 0, false);
  checkRange("minute", minute, 0, 59);
  int64_t second = tmField(t, "seconde", 0, false);
  checkRange("seconde", second, 0, 60);
  if (day > daysInMonth(year, month))
    fail("date inexistante dans la table de date (" + std::to_string(day) + " " + kMonthNames[month - 1] + " " +
         std::to_string(year) + ")");
  checkRange("annee", year, int64_t(INT_MIN) + 1900, INT_MAX);  // what the C calendar holds

  struct tm tm {};
  tm.tm_year = int(year - 1900);
  tm.tm_mon = int(month - 1);
  tm.tm_mday = int(day);
  tm.tm_hour = int(hour);
  tm.tm_min = int(minute);
  tm.tm_sec = int(second);
  tm.tm_isdst = -1;  // the zone decides
  tm.tm_wday = -1;   // stays -1 only when mktime fails (-1 is also a valid instant)
  time_t r;
  {
    std::lock_guard<std::mutex> hold(environmentMutex());
    r = ::mktime(&tm);
  }
  if (tm.tm_wday < 0) fail("date hors limites dans la table de date");
  return int64_t(r);
}

ValueList sysTemps(Interp&, const ValueList& args) {
  const Value& a = arg(args, 1);
  if (a.kind != vkTable) return {intV(nowSeconds())};
  Ref<LTable> t(a.t);
  return {intV(instantOf(*t))};
}

// ===========================================================================
// Environment

ValueList sysEnv(Interp& ctx, const ValueList& args) {
  std::string name = checkStr(ctx, args, 1, "env");
  if (name.find('\0') != std::string::npos) return {Value()};
  std::lock_guard<std::mutex> hold(environmentMutex());
  const char* v = ::getenv(name.c_str());
  return {v ? strV(v) : Value()};
}

ValueList sysFixerenv(Interp& ctx, const ValueList& args) {
  std::string name = checkStr(ctx, args, 1, "fixerenv");
  std::string value = checkStr(ctx, args, 2, "fixerenv");
  // A NUL byte would silently cut the name or the value.
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos)
    fail("fixerenv : nom de variable invalide « " + name + " » (vide, ou contenant « = » ou un octet nul)");
  if (value.find('\0') != std::string::npos) fail("fixerenv : valeur invalide pour « " + name + " » (octet nul)");
  int rc, err;
  {
    std::lock_guard<std::mutex> hold(environmentMutex());
    if (ctx.processChanges) ctx.processChanges->noteVariable(name, value);
    rc = ::setenv(name.c_str(), value.c_str(), 1);
    err = errno;
  }
  if (rc != 0) fail("fixerenv : impossible de définir la variable « " + name + " » (" + errnoText(err) + ")");
  return {};
}

// ===========================================================================
// Shell commands

// The status a shell reports: the exit code, or 128 + the signal that
// ended the command.
int64_t shellStatus(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return st;
}

// The status of a shell that could not be started at all.
constexpr int64_t kCannotRun = 127;

// Starts "/bin/sh -c command"; -1 when the process could not be made. The
// child gets the default actions for SIGPIPE and SIGXFSZ (the runtime ignores them) and no
// blocked signals, whatever the calling thread had. The environment and
// the current folder are inherited under their lock.
pid_t spawnShell(const std::string& command, const posix_spawn_file_actions_t* actions) {
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigemptyset(&mask);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setsigmask(&attr, &mask);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char sh[] = "sh";
  char dashC[] = "-c";
  char* argv[] = {sh, dashC, const_cast<char*>(command.c_str()), nullptr};
  pid_t pid = -1;
  int rc;
  {
    std::lock_guard<std::mutex> hold(environmentMutex());
    rc = ::posix_spawn(&pid, "/bin/sh", actions, &attr, argv, environ);
  }
  ::posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

int64_t waitStatus(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return kCannotRun;
  }
  return shellStatus(st);
}

// A command text holding a NUL byte would run only its part before the NUL.
std::string commandArg(Interp& ctx, const ValueList& args, const char* fname) {
  std::string command = checkStr(ctx, args, 1, fname);
  if (command.find('\0') != std::string::npos)
    fail(std::string(fname) + " : commande invalide (octet nul dans le texte)");
  return command;
}

ValueList sysExecuter(Interp& ctx, const ValueList& args) {
  std::string command = commandArg(ctx, args, "executer");
  // The command writes to the process's own streams: what the program
  // wrote before must come out first.
  std::fflush(stdout);
  std::fflush(stderr);
  int64_t status;
  {
    WithoutLock unlocked(ctx);
    pid_t pid = spawnShell(command, nullptr);
    status = pid < 0 ? kCannotRun : waitStatus(pid);
  }
  return {intV(status)};
}

// The captured output as lines, each ending with "\n": CR LF becomes LF and
// a last line without its end gains one.
std::string asLines(const std::string& raw) {
  std::string out;
  out.reserve(raw.size() + 1);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

// Runs the command with its standard error joined to its standard output
// (dup2 of the pipe onto 1, then of 1 onto 2) and reads it all. Its input
// is empty: a command that reads finds the end at once, and the program's
// own input is left to the program.
bool captureShell(const std::string& command, std::string& output, int64_t& status) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = spawnShell(command, &actions);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    status = kCannotRun;
    return true;
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      output.append(buf, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  status = waitStatus(pid);
  return true;
}

ValueList sysCapturer(Interp& ctx, const ValueList& args) {
  std::string command = commandArg(ctx, args, "capturer");
  std::string raw;
  int64_t status = kCannotRun;
  bool ok;
  {
    WithoutLock unlocked(ctx);
    ok = captureShell(command, raw, status);
  }
  if (!ok) fail("capturer : impossible de créer le tube de lecture");
  return {record({{"sortie", strV(asLines(raw))}, {"code", intV(status)}})};
}

// ===========================================================================
// Files

ValueList sysSupprimer(Interp& ctx, const ValueList& args) {
  std::string path = checkPath(ctx, args, 1, "supprimer");
  std::error_code ec;
  if (path.find('\0') != std::string::npos) fail(path + " : fichier introuvable");
  if (fs::is_directory(path, ec)) {
    fs::remove_all(withoutTrailingSlashes(path), ec);  // a link to a folder: the link alone
  } else if (fs::is_regular_file(path, ec)) {
    fs::remove(path, ec);
  } else {
    fail(path + " : fichier introuvable");
  }
  if (ec) fail(path + " : suppression impossible");
  return {boolV(true)};
}

// Moves `from` onto `to` (replacing it) across file systems: copy with the
// permissions, then remove the original; a copy whose original cannot be
// removed is taken back.
bool moveAcross(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) || ec) return false;
  if (!fs::remove(from, ec) || ec) {
    fs::remove(to, ec);
    return false;
  }
  return true;
}

ValueList sysRenommer(Interp& ctx, const ValueList& args) {
  std::string from = checkPath(ctx, args, 1, "renommer");
  std::string to = checkPath(ctx, args, 2, "renommer");
  bool ok = false;
  if (from.find('\0') == std::string::npos && to.find('\0') == std::string::npos) {
    if (::rename(from.c_str(), to.c_str()) == 0)
      ok = true;
    else if (errno == EXDEV)
      ok = moveAcross(from, to);
  }
  if (!ok) fail(from + " : renommage impossible");
  return {boolV(true)};
}

}  // namespace

std::string tempFolder() {
  std::string dir = "/tmp";
  {
    std::lock_guard<std::mutex> hold(environmentMutex());
    for (const char* name : {"TMPDIR", "TEMP", "TMP", "TEMPDIR"}) {
      const char* v = ::getenv(name);
      if (v && *v) {
        dir = v;
        break;
      }
    }
  }
  if (dir.back() != '/') dir += '/';
  return dir;
}

namespace {

// A name "kbvarno_" + pid + "_" + milliseconds in the temporary folder. The
// file is made at once, empty, private (0600) and exclusively: another
// process that guessed the name cannot have it first, nor plant a link
// there. When the name is taken (a second call in the same millisecond),
// the following milliseconds are tried.
ValueList sysNomtemporaire(Interp&, const ValueList&) {
  std::string base = tempFolder();
  std::string prefix = base + "kbvarno_" + std::to_string(::getpid()) + "_";
  int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  for (int64_t k = 0; k < 1000; ++k) {
    std::string name = prefix + std::to_string(ms + k);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return {strV(name)};
    }
    if (errno != EEXIST) break;
  }
  rtError("nomtemporaire : impossible de créer un fichier temporaire dans « " + base + " »");
}

// ===========================================================================
// Program

ValueList sysQuitter(Interp& ctx, const ValueList& args) {
  const Value& a = arg(args, 1);
  int64_t code = a.kind == vkBool ? (a.b ? 0 : 1) : optInt(ctx, args, 1, "quitter", 0);
  throw VarnoExit(code);
}

// Sleeps in steps of at most 50 ms without the interpreter lock, testing
// the stop flag before each step.
ValueList sysAttendre(Interp& ctx, const ValueList& args) {
  double seconds = checkNum(ctx, args, 1, "attendre");
  {
    WithoutLock unlocked(ctx);
    double ms = runLimits().instantWaits ? 0 : std::trunc(seconds * 1000.0);
    int64_t n = ms > 0 ? (ms < 9e18 ? int64_t(ms) : INT64_MAX) : 0;
    while (n > 0 && !stopRequested(ctx)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(n, 50)));
      n -= 50;
    }
  }
  checkStop(ctx);
  return {};
}

ValueList sysDossierprogramme(Interp& ctx, const ValueList&) {
  if (ctx.mainPath.empty()) {
    std::error_code ec;
    fs::path cwd;
    {
      std::lock_guard<std::mutex> hold(environmentMutex());
      cwd = fs::current_path(ec);
    }
    return {strV(ec ? "." : cwd.string())};
  }
  fs::path folder = fs::path(ctx.mainPath).lexically_normal().parent_path();
  return {strV(folder.empty() ? "." : folder.string())};
}

Value argsTable(const Interp& ctx) {
  auto t = newLTable(int64_t(ctx.scriptArgs.size()));
  rawSet(*t, intV(0), strV(ctx.mainPath));
  int64_t k = 0;
  for (const std::string& a : ctx.scriptArgs) rawSet(*t, intV(++k), strV(a));
  return tableV(t);
}

}  // namespace

constexpr NativeDef kSystemeFns[] = {
    {"temps", "systeme.temps([date])",
     "Heure actuelle (secondes Unix), ou date d'une table {annee, mois, jour, heure, minute, seconde}.", sysTemps},
    {"horloge", "systeme.horloge()", "Temps écoulé depuis le lancement, en secondes (horloge monotone).",
     [](Interp&, const ValueList&) -> ValueList {
       auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - clockStart);
       return {numV(double(ns.count()) / 1e9)};
     }},
    {"date", "systeme.date([format], [t])",
     "Date formatée : %Y %m %d %H %M %S %A (jour) %B (mois) %F %T %x... ; \"*t\" renvoie une table ; \"!\" en tête "
     "pour l'heure UTC.",
     sysDate},
    {"ecart", "systeme.ecart(t2, t1)", "Différence en secondes.",
     [](Interp& c, const ValueList& args) -> ValueList {
       double t2 = checkNum(c, args, 1, "ecart");
       double t1 = optNum(c, args, 2, "ecart", 0);
       return {numV(t2 - t1)};
     }},
    {"env", "systeme.env(nom)", "Variable d'environnement (nul si absente).", sysEnv},
    {"fixerenv", "systeme.fixerenv(nom, valeur)", "Définit une variable d'environnement.", sysFixerenv},
    {"executer", "systeme.executer(commande)", "Exécute une commande système ; renvoie son code de retour.",
     sysExecuter},
    {"capturer", "systeme.capturer(commande)", "Exécute une commande ; renvoie {sortie, code}.", sysCapturer},
    {"supprimer", "systeme.supprimer(chemin)", "Supprime un fichier ou un dossier.", sysSupprimer},
    {"renommer", "systeme.renommer(ancien, nouveau)", "Renomme un fichier.", sysRenommer},
    {"nomtemporaire", "systeme.nomtemporaire()", "Nom de fichier temporaire.", sysNomtemporaire},
    {"quitter", "systeme.quitter([code])", "Termine le programme.", sysQuitter},
    {"attendre", "systeme.attendre(secondes)", "Pause (les fenêtres restent réactives).", sysAttendre},
    {"plateforme", "systeme.plateforme()", "\"linux\", \"macosx\", \"windows\"...",
     [](Interp&, const ValueList&) -> ValueList { return {strV("linux")}; }},
    {"dossierprogramme", "systeme.dossierprogramme()", "Dossier du programme principal.", sysDossierprogramme},
    {"args", "systeme.args", "Arguments du programme ; systeme.args[0] est le chemin du programme."},
};

Value openSysteme(Interp& ctx) {
  auto lib = newLib();
  fns(*lib, kSystemeFns);
  set(*lib, "args", argsTable(ctx));
  return tableV(lib);
}

void initSysteme() {
  static std::once_flag once;
  std::call_once(once, [] {
    clockStart = std::chrono::steady_clock::now();
    registerPackage(
        {"systeme", "Système d'exploitation", true, openSysteme, [] { return docs("systeme", {kSystemeFns}); }});
  });
}

}  // namespace varno
