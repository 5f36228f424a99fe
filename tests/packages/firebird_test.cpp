// Package firebird and its client layer. The first part needs no server:
// status texts, scripts, parameter buffers, the loader (with stand-in
// libraries), binding and decoding on hand-built descriptors. The second
// part runs against a real Firebird server on 127.0.0.1 and checks what it
// stored with Firebird's own isql-fb; it is skipped unless ISC_PASSWORD is
// set and the server answers (scripts/firebird-server.sh starts one).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "lang/api.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "packages/firebird/firebird_client.h"
#include "packages/firebird/firebird_conn.h"
#include "packages/firebird/firebird_status.h"
#include "packages/firebird/firebird_stmt.h"
#include "packages/firebird/firebird_values.h"
#include "packages/firebird/pkg_firebird.h"

namespace varno {
namespace {

namespace fs = std::filesystem;
using namespace fb;

// The message of the run-time error that f raises ("" when none).
std::string errorOf(const std::function<void()>& f) {
  // Just VarnoError is caught. Another exception type passes through and fails the test, and an
  // error with an empty text would look the same as no error.
  try {
    f();
  } catch (const VarnoError& e) {
    return e.what();
  }
  return "";
}

// Each int is narrowed to one byte, so a list may mix character literals with values up to 255.
// Zero bytes are kept because they are appended one at a time, where a C string literal would stop
// at the first zero.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += char(uint8_t(x));
  return s;
}

// Short form for option tables. The pairs carry strings as keys, so lists with numeric keys are
// built by hand with rawSet instead.
Value tbl(const std::vector<std::pair<std::string, Value>>& fields) { return record(fields); }

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // A null value removes the variable for the scope, which differs from setting it to an empty
  // string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old text is copied into old_ before setenv runs, because the pointer from getenv may no
    // longer be valid once the environment changes. had_ tells a variable that was unset from one
    // that was set but empty.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Scopes nested on the same name unwind in reverse order of construction, so the inner one puts
  // back the outer one's value before the outer one restores the original.
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// An interpreter holding its lock, as native code runs.
struct FirebirdInterp : ::testing::Test {
  Ref<Interp> interp = newInterp();
  // Bound to the object that interp holds, so it must stay declared after interp: members are
  // initialised in declaration order.
  Interp& I = *interp;
  void SetUp() override { enter(I); }
  void TearDown() override {
    // The shutdown comes before the lock is given up, since closers registered by packages run
    // there and they are native code that expects the lock to be held.
    shutdown(I);
    leave(I);
  }
};

// ===========================================================================
// Status vectors

// A stand-in interpreter of status vectors: each pair (1, code) gives the
// message "msg<code>"; a zero ends the messages.
int32_t fakeInterpret(char* buf, unsigned len, const IscStatus** cursor) {
  // Works on the caller's cursor as the real function does: each message moves it two entries on.
  // With {1, 11, 1, 22, 0} the first call writes "msg11", the second "msg22", and the third sees
  // the zero, returns 0 and leaves the cursor where it is.
  const IscStatus* p = *cursor;
  if (p[0] == 0) return 0;
  int n = std::snprintf(buf, len, "msg%ld", long(p[1]));
  *cursor = p + 2;
  return n;
}
// The older entry point receives no buffer length, so a fixed 1024 is passed on. The caller's
// buffer must be at least that large.
IscStatus fakeInterprete(char* buf, const IscStatus** cursor) { return fakeInterpret(buf, 1024, cursor); }
int32_t sqlcodeMinus104(const IscStatus*) { return -104; }
int32_t sqlcodeZero(const IscStatus*) { return 0; }
int32_t sqlcodeUnknown(const IscStatus*) { return -999; }

// Each FbApi has a different subset of entry points filled in, because the text must adapt to what
// the loaded library offers. With no interpreter function the number in the second element is
// shown, and the SQLCODE is appended independently of where the message came from.
TEST(FirebirdStatus, TextOfVectors) {
  const StatusVector two = {1, 11, 1, 22, 0};
  FbApi none;
  FbApi modern;
  modern.fb_interpret = fakeInterpret;
  modern.isc_sqlcode = sqlcodeMinus104;
  FbApi legacy;
  legacy.isc_interprete = fakeInterprete;
  legacy.isc_sqlcode = sqlcodeZero;
  FbApi unknownCode;
  unknownCode.fb_interpret = fakeInterpret;
  unknownCode.isc_sqlcode = sqlcodeUnknown;
  FbApi codeOnly;
  codeOnly.isc_sqlcode = sqlcodeMinus104;

  // With neither an interpreter nor a SQLCODE function, the text falls back to the first code in
  // the vector; the second one, 22, is not mentioned.
  EXPECT_EQ(statusText(none, two.data()), "erreur 11");
  EXPECT_EQ(statusText(modern, two.data()), "msg11 ; msg22 (SQLCODE -104)");
  EXPECT_EQ(statusText(legacy, two.data()), "msg11 ; msg22");
  EXPECT_EQ(statusText(unknownCode, two.data()), "msg11 ; msg22");
  EXPECT_EQ(statusText(codeOnly, two.data()), "erreur 11 (SQLCODE -104)");
  // The leading 0 makes fakeInterpret stop at once, so modern gives the same fallback as an API
  // without an interpreter: the code from the second element, here 7, with the SQLCODE still
  // added.
  const StatusVector silent = {0, 7};  // the interpreter gives no message
  EXPECT_EQ(statusText(modern, silent.data()), "erreur 7 (SQLCODE -104)");

  // Failure takes both a 1 in the first element and a code other than zero in the second. {1, 0}
  // has no code, and {0, 5} does not start with 1, so both count as success.
  const StatusVector ok = {1, 0}, warning = {0, 5};
  EXPECT_TRUE(failed(two.data()));
  EXPECT_FALSE(failed(ok.data()));
  EXPECT_FALSE(failed(warning.data()));
}

// ===========================================================================
// Scripts

TEST(FirebirdScript, SplitsOutsideLiteralsAndComments) {
  struct Case {
    const char* script;
    std::vector<std::string> statements;
  };
  // The cases fix several rules. A comment is removed without leaving a blank, hence "1FROM".
  // Empty or blank statements are dropped. An unclosed comment swallows the rest of the script,
  // while an unclosed literal is kept together with its semicolon. A doubled quote stays inside
  // the literal, so the semicolon in 'l''eau;' does not split.
  const Case cases[] = {
      {"INSERT INTO T VALUES ('a;b'); -- note ; ici\nSELECT 1 FROM RDB$DATABASE;",
       {"INSERT INTO T VALUES ('a;b')", "SELECT 1 FROM RDB$DATABASE"}},
      {"SELECT 1/* c */FROM X", {"SELECT 1FROM X"}},
      {"a;; \t\n ;b;", {"a", "b"}},
      {"a; b /* jamais fermé; c", {"a", "b"}},
      {"x = 'l''eau;'; y", {"x = 'l''eau;'", "y"}},
      {"a - b / c; 'sans fin;", {"a - b / c", "'sans fin;"}},
      {"fin'", {"fin'"}},
      {"-- tout est commentaire ;", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitScript(c.script), c.statements) << c.script;
}

TEST(FirebirdScript, InfoIntReadsLittleEndianWithinTheBuffer) {
  const char buf[] = {0x01, 0x02, 0x03};
  // The low byte comes first: 0x01 + (0x02 << 8) = 0x0201.
  EXPECT_EQ(infoInt(buf, 3, 0, 2), 0x0201u);
  // Four bytes are asked for from offset 1 but just two remain, so the value is built from 0x02
  // and 0x03. Neither a zero nor a negative length reads anything, as the next two checks show.
  EXPECT_EQ(infoInt(buf, 3, 1, 4), 0x0302u);  // stops at the end
  EXPECT_EQ(infoInt(buf, 3, 0, 0), 0u);
  EXPECT_EQ(infoInt(buf, 3, 0, -1), 0u);
}

// ===========================================================================
// Connection arguments, DPB and TPB

TEST(FirebirdConnection, TransactionParameterBuffers) {
  struct Case {
    Value options;  // nil: no options table
    std::string tpb;
  };
  // The expected bytes differ from the default in one place per option. The second byte is 8 for
  // lecture and 9 otherwise, even when lecture is the integer 0, which counts as true. The last
  // byte is 7 when attente is false, else 6. A positive whole attente appends 21, 4 and four
  // bytes, low byte first: 70000 is 0x11170, so 0x70 0x11 0x01 0x00. Isolation names match
  // whatever their case, accents, blanks or underscores, and an unknown name gives the default.
  const Case cases[] = {
      {Value(), bytes({3, 9, 15, 17, 6})},
      {tbl({{"lecture", boolV(true)}, {"isolation", strV("Instantané")}, {"attente", boolV(false)}}),
       bytes({3, 8, 2, 7})},
      {tbl({{"attente", intV(10)}}), bytes({3, 9, 15, 17, 6, 21, 4, 10, 0, 0, 0})},
      {tbl({{"attente", numV(70000)}}), bytes({3, 9, 15, 17, 6, 21, 4, 0x70, 0x11, 0x01, 0})},
      {tbl({{"attente", strV("10")}}), bytes({3, 9, 15, 17, 6})},
      {tbl({{"attente", intV(0)}}), bytes({3, 9, 15, 17, 6})},
      {tbl({{"attente", intV(-5)}}), bytes({3, 9, 15, 17, 6})},
      {tbl({{"attente", numV(2.5)}}), bytes({3, 9, 15, 17, 6})},
      // Floats with no 64-bit integer value count as 0: a plain wait.
      {tbl({{"attente", numV(1e30)}}), bytes({3, 9, 15, 17, 6})},
      {tbl({{"attente", numV(-1e30)}}), bytes({3, 9, 15, 17, 6})},
      {tbl({{"attente", numV(std::numeric_limits<double>::infinity())}}), bytes({3, 9, 15, 17, 6})},
      {tbl({{"attente", boolV(true)}}), bytes({3, 9, 15, 17, 6})},
      {tbl({{"isolation", strV("lecture_validee")}}), bytes({3, 9, 15, 17, 6})},
      {tbl({{"isolation", strV("SERIALIZABLE")}}), bytes({3, 9, 1, 6})},
      {tbl({{"isolation", strV("Sérialisable")}}), bytes({3, 9, 1, 6})},
      {tbl({{"isolation", strV("snap shot")}}), bytes({3, 9, 2, 6})},
      {tbl({{"isolation", strV("inconnue")}, {"lecture", intV(0)}}), bytes({3, 8, 15, 17, 6})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buildTpb(asTable(c.options)), c.tpb) << display(c.options);
  }
  // 3000000000 would fit an unsigned 32-bit field but is above the signed maximum of 2147483647,
  // and is refused. Unlike the strings, zero and negative values above, a positive whole number
  // that is too large raises an error rather than becoming a plain wait.
  EXPECT_EQ(errorOf([] {
              buildTpb(asTable(tbl({{"attente", intV(3000000000)}})));
            }),
            "firebird : attente hors limites : 3000000000");
  // The same limit applies to a float with a whole value. 1e10 has a 64-bit integer value and so
  // is range checked, whereas 1e30 has none and counted as 0 above. The message prints it in full,
  // without an exponent.
  EXPECT_EQ(errorOf([] {
              buildTpb(asTable(tbl({{"attente", numV(1e10)}})));
            }),
            "firebird : attente hors limites : 10000000000");
}

TEST(FirebirdConnection, DatabaseParameterBuffers) {
  // After the leading 1, each item is a tag, a length byte and the text: 28, 1, 'u' for the user,
  // then 29, 2, 'p', 'w' for the password. Without options the character set is UTF8, written as
  // 48, 4 and its four letters.
  EXPECT_EQ(buildDpb("u", "pw", nullptr), bytes({1, 28, 1, 'u', 29, 2, 'p', 'w', 48, 4, 'U', 'T', 'F', '8'}));
  // An empty user or password is left out altogether, but an empty jeu is still written, as tag 48
  // with length 0. It replaces the UTF8 default, so "given but empty" and "not given" are not the
  // same.
  EXPECT_EQ(buildDpb("", "", asTable(tbl({{"jeu", strV("")}, {"role", strV("R")}}))), bytes({1, 48, 0, 60, 1, 'R'}));
  // 255 is the most a one-byte length can state. One character more must raise an error, since the
  // length would wrap round to 0 and the rest of the text would be read as further items.
  std::string longest(255, 'x');
  EXPECT_EQ(buildDpb(longest, "", nullptr).substr(0, 3), bytes({1, 28, 255}));
  EXPECT_EQ(errorOf([&] { buildDpb(longest + "x", "", nullptr); }), "firebird : paramètre de connexion trop long");
  EXPECT_EQ(errorOf([&] {
              buildDpb("", "", asTable(tbl({{"role", strV(longest + "x")}})));
            }),
            "firebird : paramètre de connexion trop long");

  // The client's attach call takes the length of the name as a signed 16-bit number, so 32767
  // characters is the longest name accepted. An empty result from errorOf means the plan was made
  // without an error.
  EXPECT_EQ(errorOf([] { planAttach(std::string(32767, 'd'), "", "", nullptr); }), "");
  EXPECT_EQ(errorOf([] { planAttach(std::string(32768, 'd'), "", "", nullptr); }), "firebird : nom de base trop long");
}

TEST_F(FirebirdInterp, FirebirdConnectionArguments) {
  // Both variables are set for the test so that the expected user and password don't depend on the
  // machine's own environment.
  ScopedEnv user("ISC_USER", "envuser");
  ScopedEnv password("ISC_PASSWORD", "envpw");
  struct Case {
    ValueList args;
    std::string database, user, password;
    bool options;
  };
  // The port is given as a string here and as an integer in the second case; both must end up as
  // "srv/3050:".
  const Value host = tbl({{"base", strV("/data/x.fdb")}, {"hote", strV("srv")}, {"port", strV("3050")}});
  // The environment fills in a user or password that is missing or nil, but an empty string counts
  // as given and stays empty. A port without a host is ignored. When the first argument is a table
  // it also serves as the options table, so options is true; a fourth argument that is not a table
  // is taken as no options instead of raising an error.
  const Case cases[] = {
      {{host}, "srv/3050:/data/x.fdb", "envuser", "envpw", true},
      {{tbl({{"base", strV("/data/x.fdb")}, {"hote", strV("srv")}, {"port", intV(3050)}})},
       "srv/3050:/data/x.fdb",
       "envuser",
       "envpw",
       true},
      {{tbl({{"base", strV("/data/x.fdb")}, {"hote", strV("srv")}})}, "srv:/data/x.fdb", "envuser", "envpw", true},
      {{tbl({{"base", strV("/data/x.fdb")}, {"port", intV(3050)}, {"utilisateur", strV("")}})},
       "/data/x.fdb",
       "",
       "envpw",
       true},
      {{strV("db"), Value(), Value(), strV("pas une table")}, "db", "envuser", "envpw", false},
      {{strV("db"), strV("u"), strV("p"), tbl({{"jeu", strV("WIN1252")}})}, "db", "u", "p", true},
      {{strV("db"), strV("")}, "db", "", "envpw", false},
  };
  for (const Case& c : cases) {
    ConnArgs a = connectArgs(I, c.args, "connecter");
    EXPECT_EQ(a.database, c.database);
    EXPECT_EQ(a.user, c.user);
    EXPECT_EQ(a.password, c.password);
    // Checked for presence alone: connectArgs hands on the table, and the parameter buffers read
    // from it later.
    EXPECT_EQ(bool(a.options), c.options) << c.database;
  }
  // The name passed in is the one shown in the message, so connecter and creer can share this
  // argument check.
  EXPECT_EQ(errorOf([&] { connectArgs(I, {}, "creer"); }),
            "argument n°1 invalide pour « creer » (chaîne attendue, nul reçu)");
}

// ===========================================================================
// Loading the client library

TEST(FirebirdLoader, CandidatesInSearchOrder) {
  // The path does not exist: candidates lists places to look without testing them, so the
  // variable's value comes first whatever it holds.
  ScopedEnv env("KBVARNO_FIREBIRD", "/ailleurs/libfbclient.so");
  ScopedEnv gui("KBGUI_PATH", "/nulle/part");  // not a folder: the executable's
  std::vector<std::string> c = fb::candidates({"/prog"});
  // Nine entries: one from the variable, two for the executable's folder, two for the program
  // folder passed in, and four system names. In each folder the linOS subfolder comes before the
  // folder itself.
  ASSERT_EQ(c.size(), 9u);  // never the working directory
  EXPECT_EQ(c[0], "/ailleurs/libfbclient.so");
  // The executable's own link is read, not the current folder, so the expectation holds from
  // wherever the test is started.
  std::string exeDir = fs::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(c[1], exeDir + "/linOS/libfbclient.so");
  EXPECT_EQ(c[2], exeDir + "/libfbclient.so");
  EXPECT_EQ(c[3], "/prog/linOS/libfbclient.so");
  EXPECT_EQ(c[4], "/prog/libfbclient.so");
  EXPECT_EQ(std::vector<std::string>(c.begin() + 5, c.end()),
            (std::vector<std::string>{"libfbclient.so.2", "libfbclient.so", "/opt/firebird/lib/libfbclient.so",
                                      "/usr/lib/x86_64-linux-gnu/libfbclient.so.2"}));
  // An empty variable counts as unset. With no program folders either, six entries are left: two
  // for the executable's folder and the four system names.
  ScopedEnv empty("KBVARNO_FIREBIRD", "");
  EXPECT_EQ(fb::candidates({}).size(), 6u);
}

TEST(FirebirdLoader, FirstLibraryThatOpensIsUsed) {
  FbApi api;
  std::string error;
  // When no candidate opens, the error is one general text that says how to provide the library;
  // it does not name the paths tried.
  EXPECT_FALSE(loadInto(api, {"/nulle/part/libfbclient.so"}, error));
  EXPECT_EQ(error,
            "bibliothèque cliente Firebird (libfbclient.so) introuvable ; installez le client Firebird, placez la "
            "bibliothèque dans le dossier « linOS » à côté de l'exécutable ou du programme, ou indiquez son chemin "
            "dans la variable KBVARNO_FIREBIRD");

  // The incomplete library opens first: the complete one after it is not tried.
  EXPECT_FALSE(
      loadInto(api, {"/nulle/part.so", KBVARNO_TEST_FBCLIENT_STUB_INCOMPLETE, KBVARNO_TEST_FBCLIENT_STUB}, error));
  EXPECT_EQ(error, "symbole Firebird manquant : isc_dsql_sql_info");
  EXPECT_EQ(api.isc_attach_database, nullptr);  // left untouched
  // The C library opens but has none of the client's functions, so the first required symbol
  // looked up is the one reported.
  EXPECT_FALSE(loadInto(api, {"libc.so.6"}, error));
  EXPECT_EQ(error, "symbole Firebird manquant : isc_attach_database");

  // Optional entry points may be missing.
  ASSERT_TRUE(loadInto(api, {KBVARNO_TEST_FBCLIENT_STUB}, error));
  EXPECT_NE(api.isc_close_blob, nullptr);
  EXPECT_EQ(api.fb_interpret, nullptr);
  EXPECT_EQ(api.isc_get_client_version, nullptr);
}

// ===========================================================================
// Values without a server

TEST(FirebirdValues, DatesAndTimes) {
  struct DateCase {
    const char* text;
    bool ok;
    int32_t days;
  };
  // Dates are counted in days from 1858-11-17, so the day before is -1 and 2024-02-29 is 60369.
  // The form is strict, with four, two and two digits, and the day must exist in that month. Text
  // after the tenth character is accepted here; whether a string with a time may be sent as a date
  // is decided in the binding, tested below.
  const DateCase dates[] = {
      {"2024-02-29", true, 60369},       {"1858-11-17", true, 0},  {"1858-11-16", true, -1},
      {"2024-02-29 10:00", true, 60369}, {"2024-02-30", false, 0}, {"2023-02-29", false, 0},
      {"2024-2-29", false, 0},           {"2024-13-01", false, 0}, {"abcd-01-01", false, 0},
      {"2024-02-2", false, 0},
  };
  for (const DateCase& c : dates) {
    // Checked just on success; what a failed parse leaves in days is not part of the contract
    // tested here.
    int32_t days = 0;
    EXPECT_EQ(parseDate(c.text, days), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(days, c.days) << c.text;
    }
  }
  EXPECT_EQ(dateTexte(60369), "2024-02-29");
  EXPECT_EQ(dateTexte(0), "1858-11-17");
  // The earliest date in Firebird's range, to check that the calendar arithmetic holds far below
  // zero.
  EXPECT_EQ(dateTexte(-678575), "0001-01-01");
  EXPECT_EQ(heureTexte(0), "00:00:00");
  // Times are counted in ten-thousandths of a second: a day has 864000000, so 863999999 is the
  // last one. 10:30:05.25 is 37805.25 seconds, hence 378052500. The fraction is shown with four
  // digits, or dropped when it is zero.
  EXPECT_EQ(heureTexte(863999999), "23:59:59.9999");
  EXPECT_EQ(heureTexte(378052500), "10:30:05.2500");
  EXPECT_EQ(heureTexte(378050000), "10:30:05");
}

// An input descriptor whose variables the server described with these
// (base type, scale, subtype).
struct Described {
  int type;
  int scale = 0;
  int subtype = 0;
};
// Puts the descriptor into the state the server's describe call would leave. sqld must be set
// because it says how many variables are in use.
void describeInput(Da& da, const std::vector<Described>& vars) {
  newDa(da, int(vars.size()));
  da.sqlda->sqld = int16_t(vars.size());
  for (size_t i = 0; i < vars.size(); ++i) {
    // The parameter named vars hides the function of the same name, so the call needs its
    // namespace.
    XSQLVAR& v = varno::vars(da)[i];
    // An odd sqltype marks a variable that accepts NULL; the base type is the even number below
    // it. The same convention explains the odd types expected in the binding test.
    v.sqltype = int16_t(vars[i].type + 1);
    v.sqlscale = int16_t(vars[i].scale);
    v.sqlsubtype = int16_t(vars[i].subtype);
    v.sqllen = 8;
  }
}

TEST(FirebirdValues, BindingDescribesTheValueSent) {
  struct Case {
    Described described;
    Value value;
    int sqltype, sqllen, scale, subtype;
    std::string data;
    int16_t indicator;
  };
  // Copies the number's bytes as they lie in memory, which is also how the binding hands them to
  // the client.
  auto le64 = [](int64_t x) { return std::string(reinterpret_cast<const char*>(&x), 8); };
  double half = 0.5;
  // The type sent follows the value more than the column, leaving conversions to the server. An
  // integer goes out as a 64-bit one with scale 0 even for a column of scale -2; a float goes as a
  // double. Nil is a one-byte text whose indicator is -1. A string becomes a date just when it is
  // a plain valid date; with a time, or with an impossible day, it goes as text. Text sent to a
  // text column keeps the subtype, otherwise it is 0.
  const Case cases[] = {
      {{SQL_LONG}, Value(), 453, 1, 0, 0, std::string(1, '\0'), -1},
      {{SQL_BOOLEAN}, boolV(true), 32765, 1, 0, 0, "\x01", 0},
      {{SQL_SHORT}, boolV(true), 581, 8, 0, 0, le64(1), 0},
      {{SQL_INT64, -2}, intV(5), 581, 8, 0, 0, le64(5), 0},
      {{SQL_LONG}, numV(0.5), 481, 8, 0, 0, std::string(reinterpret_cast<const char*>(&half), 8), 0},
      {{SQL_TYPE_DATE}, strV("2024-02-29"), 571, 4, 0, 0, bytes({0xD1, 0xEB, 0, 0}), 0},  // 60369
      {{SQL_TYPE_DATE}, strV("2024-02-29 10:00"), 453, 16, 0, 0, "2024-02-29 10:00", 0},
      {{SQL_TYPE_DATE}, strV("2024-02-30"), 453, 10, 0, 0, "2024-02-30", 0},
      {{SQL_VARYING, 0, 4}, strV("été"), 453, 5, 0, 4, "été", 0},
      {{SQL_TEXT, 0, 1}, strV("ab"), 453, 2, 0, 1, "ab", 0},
      {{SQL_LONG, 0, 3}, strV("12"), 453, 2, 0, 0, "12", 0},
      {{SQL_VARYING, 0, 4}, strV(""), 453, 0, 0, 4, "", 0},
  };
  FirebirdConn conn;
  conn.refs = 1;  // a stack object: never freed through a reference
  // No BLOB column is among the cases, so no transaction needs to exist and a zero handle is
  // enough.
  FbHandle tr = 0;
  for (const Case& c : cases) {
    Da da;
    describeInput(da, {c.described});
    bindParams(conn, &tr, da, {c.value});
    const XSQLVAR& v = vars(da)[0];
    std::string what = display(c.value) + " / " + std::to_string(c.described.type);
    EXPECT_EQ(v.sqltype, c.sqltype) << what;
    EXPECT_EQ(v.sqllen, c.sqllen) << what;
    EXPECT_EQ(v.sqlscale, c.scale) << what;
    EXPECT_EQ(v.sqlsubtype, c.subtype) << what;
    // The buffer is compared by length, since bound text has no terminating zero and the numbers
    // contain zero bytes.
    EXPECT_EQ(std::string(v.sqldata, c.data.size()), c.data) << what;
    EXPECT_EQ(*v.sqlind, c.indicator) << what;
  }

  // Each call gets a fresh descriptor, because bindParams rewrites the types and lengths it is
  // given.
  auto bindError = [&](Described d, Value value) {
    return errorOf([&] {
      Da da;
      describeInput(da, {d});
      bindParams(conn, &tr, da, {value});
    });
  };
  // Text lengths travel in a signed 16-bit field, so 32767 bytes is the longest string that can be
  // bound. The advice to use a BLOB appears for the text column but not for the date column, and
  // the parameter is numbered from 1.
  EXPECT_EQ(bindError({SQL_VARYING}, strV(std::string(32767, 'a'))), "");
  EXPECT_EQ(bindError({SQL_VARYING}, strV(std::string(32768, 'a'))),
            "firebird : paramètre 1 trop long (32768 octets) ; utilisez une colonne BLOB");
  EXPECT_EQ(bindError({SQL_TYPE_DATE}, strV(std::string(32768, 'a'))), "firebird : paramètre 1 trop long");
  EXPECT_EQ(bindError({SQL_LONG}, tableV(newLTable())), "firebird : type de paramètre non pris en charge (table)");
  EXPECT_EQ(bindError({SQL_LONG}, fnV("f", NativeFn())), "firebird : type de paramètre non pris en charge (procedure)");
}

// One output column as the server described it, and the bytes it wrote.
struct Column {
  int type;  // base type
  bool nullable;
  int scale;
  int subtype;
  int sqllen;
  const char* name;
  const char* alias;
  std::string data;  // copied into the column's buffer (for a VARYING: after the prefix)
  int prefix;        // VARYING length prefix (-1: data size)
  bool null;
};

TEST(FirebirdValues, RowTablesFromOutputDescriptors) {
  // Takes the size from the type of its argument, so each number below must be cast to the exact
  // width of its column.
  auto le = [](auto x) { return std::string(reinterpret_cast<const char*>(&x), sizeof x); };
  // One column for each decoding rule. The newer types (INT128, DEC34, DEC16 and the zoned
  // timestamp) carry text, because allocOutput asks the server to convert them. The others carry
  // the raw bytes of their type.
  const std::vector<Column> cols = {
      {SQL_INT128, true, 0, 0, 16, "BIG", "", "170141183460469231731687303715884105727", -1, false},
      {SQL_INT128, true, 0, 0, 16, "SMALL", "", " 42 ", -1, false},
      {SQL_DEC34, true, 0, 0, 16, "DEC", "", "1.5", -1, false},
      {SQL_DEC16, true, 0, 0, 8, "DEC16", "", "pas un nombre", -1, false},
      {SQL_TIMESTAMP_TZ, true, 0, 0, 12, "TSZ", "", "2024-02-29 10:00:00.0000 Europe/Paris", -1, false},
      {SQL_TEXT, true, 0, 4, 40, "C", "", "abc" + std::string(37, ' '), -1, false},
      {SQL_TEXT, false, 0, 1, 4, "O", "", "ab  ", -1, false},
      {SQL_VARYING, false, 0, 0, 5, "V", "", "hello", 200, false},  // the prefix is clamped
      {SQL_LONG, true, 0, 0, 4, "NUL", "", le(int32_t(9)), -1, true},
      {SQL_SHORT, false, 0, 0, 2, "S", "", le(int16_t(-7)), -1, false},
      {SQL_INT64, false, -4, 0, 8, "N", "", le(int64_t(12345678)), -1, false},
      {SQL_LONG, false, -2, 0, 4, "N2", "", le(int32_t(500)), -1, false},
      {SQL_FLOAT, false, 0, 0, 4, "F", "", le(1.5f), -1, false},
      {SQL_DOUBLE, false, 0, 0, 8, "D", "", le(2.25), -1, false},
      {SQL_TYPE_DATE, false, 0, 0, 4, "DT", "", le(int32_t(60369)), -1, false},
      {SQL_TYPE_TIME, false, 0, 0, 4, "TM", "", le(uint32_t(863999999)), -1, false},
      {SQL_TIMESTAMP, false, 0, 0, 8, "TS", "", le(int32_t(60369)) + le(uint32_t(0)), -1, false},
      {SQL_BOOLEAN, false, 0, 0, 1, "B", "", "\x02", -1, false},
      {SQL_LONG, false, 0, 0, 4, "X", "VALEUR", le(int32_t(1)), -1, false},
      {SQL_LONG, false, 0, 0, 4, "  dup ", "", le(int32_t(1)), -1, false},
      {SQL_LONG, false, 0, 0, 4, "DUP", "", le(int32_t(2)), -1, false},
      {9998, false, 0, 0, 4, "INCONNU", "", le(int32_t(3)), -1, false},
      {SQL_LONG, false, 0, 0, 4, "été", "", le(int32_t(4)), -1, false},
  };
  Da da;
  // The descriptor is made for exactly these columns and filled by hand, so the decoding can be
  // tested without a server.
  newDa(da, int(cols.size()));
  da.sqlda->sqld = int16_t(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    XSQLVAR& v = vars(da)[i];
    const Column& c = cols[i];
    v.sqltype = int16_t(c.type + (c.nullable ? 1 : 0));
    v.sqlscale = int16_t(c.scale);
    v.sqlsubtype = int16_t(c.subtype);
    v.sqllen = int16_t(c.sqllen);
    // Names have an explicit length and no terminating zero, so the code that reads them must rely
    // on the length.
    v.sqlname_length = int16_t(std::strlen(c.name));
    std::memcpy(v.sqlname, c.name, std::strlen(c.name));
    v.aliasname_length = int16_t(std::strlen(c.alias));
    std::memcpy(v.aliasname, c.alias, std::strlen(c.alias));
  }
  // Has to run before the data is copied in: it gives each column its buffer and indicator, and
  // changes the description of types that are to arrive as text. The type from before the change
  // is kept in da.types, which is what the loop compares.
  allocOutput(da);
  ASSERT_EQ(da.types.size(), cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    XSQLVAR& v = vars(da)[i];
    const Column& c = cols[i];
    EXPECT_EQ(da.types[i], c.type);
    // Tested on the descriptor, not on the column list: the types rewritten as text are VARYING by
    // now and need the length prefix too.
    if (baseType(v) == SQL_VARYING) {
      // Column V claims 200 bytes while its buffer holds 5. Copying is limited to sqllen here, and
      // the decoder must apply the same limit, or it would read past the buffer.
      uint16_t prefix = uint16_t(c.prefix < 0 ? c.data.size() : size_t(c.prefix));
      std::memcpy(v.sqldata, &prefix, 2);
      std::memcpy(v.sqldata + 2, c.data.data(), std::min(c.data.size(), size_t(v.sqllen)));
    } else {
      std::memcpy(v.sqldata, c.data.data(), c.data.size());
    }
    *v.sqlind = c.null ? -1 : 0;
  }
  // 449 is the VARYING type with the nullable bit set. The 64 bytes leave room for the longest
  // texts used here, such as the 39 digits of BIG.
  EXPECT_EQ(vars(da)[0].sqltype, 449);  // asked as text
  EXPECT_EQ(vars(da)[0].sqllen, 64);

  FirebirdConn conn;
  conn.refs = 1;
  FbHandle tr = 0;
  Ref<LTable> row = rowTable(conn, &tr, da);
  std::map<std::string, Value> got;
  // The row is copied into a map so that a missing key can be told from a nil value and each
  // lookup can name its key on failure.
  for (auto& [k, v] : snapshotPairs(*row)) got[std::string(k.str())] = v;

  // An ASSERT inside a lambda leaves just the lambda, so one missing column does not stop the
  // checks of the others.
  auto expectNum = [&](const char* key, double x) {
    ASSERT_TRUE(got.count(key)) << key;
    EXPECT_EQ(got[key].kind, vkNum) << key;
    EXPECT_DOUBLE_EQ(got[key].n, x) << key;
  };
  auto expectInt = [&](const char* key, int64_t x) {
    ASSERT_TRUE(got.count(key)) << key;
    EXPECT_EQ(got[key].kind, vkInt) << key;
    EXPECT_EQ(got[key].i, x) << key;
  };
  auto expectStr = [&](const char* key, const std::string& s) {
    ASSERT_TRUE(got.count(key)) << key;
    EXPECT_EQ(got[key].kind, vkStr) << key;
    EXPECT_EQ(got[key].str(), s) << key;
  };
  // The text of a wide integer becomes an integer when it fits 64 bits, as " 42 " does after
  // trimming. 2^127 - 1 does not fit, so it becomes a float.
  expectNum("BIG", 1.7014118346046923e38);
  expectInt("SMALL", 42);
  expectNum("DEC", 1.5);
  // Text that is not a number is kept as it is, not turned into an error or a zero.
  expectStr("DEC16", "pas un nombre");
  expectStr("TSZ", "2024-02-29 10:00:00.0000 Europe/Paris");
  // Trailing blanks are padding in a CHAR column and are removed. Column O has subtype 1, which
  // holds raw bytes, so its blanks are data and stay.
  expectStr("C", "abc");
  expectStr("O", "ab  ");
  expectStr("V", "hello");
  // A NULL column has no key at all in the row, although its buffer holds a 9: the indicator
  // decides, not the data.
  EXPECT_FALSE(got.count("NUL"));
  expectInt("S", -7);
  // The stored integer is divided by a power of ten: 12345678 with scale -4 gives 1234.5678. With
  // a scale the result is a float even when whole, so 500 with scale -2 is 5.0.
  expectNum("N", 1234.5678);
  expectNum("N2", 5.0);
  expectNum("F", 1.5);
  expectNum("D", 2.25);
  expectStr("DT", "2024-02-29");
  expectStr("TM", "23:59:59.9999");
  expectStr("TS", "2024-02-29 00:00:00");
  ASSERT_TRUE(got.count("B"));
  EXPECT_EQ(got["B"].kind, vkBool);
  // The byte written was 2: a value other than 0 reads as true, not just 1.
  EXPECT_TRUE(got["B"].b);
  // The alias takes the place of the column name, so there is no key X.
  expectInt("VALEUR", 1);
  EXPECT_FALSE(got.count("X"));
  expectInt("DUP", 2);  // the later column of the same name wins
  // A column of an unknown type is left out, and the rest of the row is still decoded.
  EXPECT_FALSE(got.count("INCONNU"));
  // Keys are trimmed and put in upper case, accented letters included.
  expectInt("ÉTÉ", 4);
  // 23 columns less 3 gives 20 keys.
  EXPECT_EQ(count(*row), int64_t(cols.size()) - 3);  // no NUL, INCONNU, nor a second DUP
}

// ===========================================================================
// Package record

TEST_F(FirebirdInterp, FirebirdPackageRecordAndOpener) {
  initPkgFirebird();
  initPkgFirebird();  // registers once
  // The matches are counted, not just found, so that a second registration by the repeated call
  // would show up as 2.
  int found = 0;
  for (const PackageDef& def : packages()) {
    if (def.name != "firebird") continue;
    ++found;
    EXPECT_FALSE(def.autoOpen);
    EXPECT_EQ(def.title, "Bases Firebird (client natif fbclient)");
    // Twenty entries: the four package functions and the sixteen connection methods checked
    // further down. Adding a method means updating its documentation and both counts.
    ASSERT_EQ(def.docs.size(), 20u);
    EXPECT_EQ(def.docs[0].signature, "firebird.connecter(base, utilisateur, motdepasse[, options])");
    EXPECT_EQ(def.docs[12].signature,
              "db:debut([{isolation=\"lecturevalidee\"|\"instantane\"|\"serialisable\", lecture=faux, "
              "attente=vrai|faux|secondes}])");
    EXPECT_EQ(def.docs[19].description, "Ferme la connexion (une transaction explicite non validée est annulée).");
  }
  EXPECT_EQ(found, 1);

  Value pkg = openPackage(I, "firebird");
  ASSERT_EQ(pkg.kind, vkTable);
  std::vector<std::string> names;
  for (auto& [k, v] : snapshotPairs(*pkg.t)) names.emplace_back(k.str());
  EXPECT_EQ(names, (std::vector<std::string>{"CONNECTER", "CREER", "VERSION", "DISPONIBLE"}));
  // Connection values find their methods through this registry table, so it must exist as soon as
  // the package is opened, before a connection is made.
  Value meta = rawGetStr(*I.registry, "meta:firebird");
  ASSERT_EQ(meta.kind, vkTable);
  Value methods = get(*meta.t, "__index");
  ASSERT_EQ(methods.kind, vkTable);
  EXPECT_EQ(count(*methods.t), 16);
  // This is what a script does when it calls a method with "." instead of ":": the SQL text
  // arrives where the connection should be. The type check must refuse it before anything uses it
  // as a connection.
  EXPECT_EQ(errorOf([&] { call(I, get(*methods.t, "executer"), {strV("SELECT 1")}); }),
            "argument n°1 invalide pour « executer » (base firebird attendu (appelez la méthode avec « : »))");
}

// ===========================================================================
// Against a real server

bool serverAnswers() {
  // Completing a TCP connection is the whole test; nothing is sent. A failure to create the socket
  // counts as no server, so the tests are skipped, not failed.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(3050);
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Runs `sql` with isql-fb (SET LIST ON) on the database and returns the
// "NAME value" lines as a map (a repeated name keeps its last value), with
// every error line under "!".
std::map<std::string, std::string> isql(const std::string& dir, const std::string& database, const std::string& sql) {
  std::string file = dir + "/isql.sql";
  // The stream is a temporary, destroyed at the end of the statement. The script is therefore
  // flushed and closed before isql-fb opens it. Each call overwrites the same file.
  std::ofstream(file) << "SET LIST ON;\n" << sql << "\n";
  // Error output is merged into the normal output, since popen reads just the latter. isql-fb
  // makes its own connection, so it sees committed data alone; the transaction tests depend on
  // that.
  std::string cmd = "isql-fb -q -i '" + file + "' '" + database + "' 2>&1";
  std::map<std::string, std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.empty()) continue;
    size_t sp = s.find(' ');
    // A line without a blank is a name with no value. The entry is still made, with an empty text.
    if (sp == std::string::npos) {
      out[s] = "";
      continue;
    }
    // The value's start is found before the trailing blanks are removed. For a column holding
    // nothing but blanks there is no such position, and the npos test below gives an empty value.
    size_t val = s.find_first_not_of(' ', sp);
    while (!s.empty() && s.back() == ' ') s.pop_back();  // CHAR columns are shown padded
    std::string name = s.substr(0, sp);
    // isql-fb starts its error lines with these words or with a dash. They are gathered under one
    // key so that a test can check that no error was printed. The first word is replaced by the
    // key, so "Statement failed" is stored as "failed".
    if (name == "Statement" || s.rfind("-", 0) == 0 || name == "After") name = "!";
    // Values that share a name are joined with line breaks, which keeps the several lines of one
    // error together.
    out[name] += (out[name].empty() ? "" : "\n") + (val == std::string::npos ? "" : s.substr(val));
  }
  // Waits for isql-fb to exit, so its connection has ended before the caller goes on to count
  // connections.
  pclose(p);
  return out;
}

class FirebirdServer : public FirebirdInterp {
 protected:
  void SetUp() override {
    // The lock must be taken before packages are opened or called below.
    FirebirdInterp::SetUp();
    const char* user = std::getenv("ISC_USER");
    const char* pw = std::getenv("ISC_PASSWORD");
    // GTEST_SKIP returns from SetUp at once, but TearDown still runs, so the members it uses must
    // be valid in their initial state.
    if (!user || !*user || !pw || !*pw)
      GTEST_SKIP() << "ISC_USER ou ISC_PASSWORD absent : lancer « sudo bash scripts/firebird-server.sh » puis "
                      "exporter ISC_USER et ISC_PASSWORD lus dans /etc/firebird/3.0/SYSDBA.password";
    if (!serverAnswers()) GTEST_SKIP() << "aucun serveur Firebird sur 127.0.0.1:3050 (scripts/firebird-server.sh)";
    if (std::system("command -v isql-fb >/dev/null 2>&1") != 0) GTEST_SKIP() << "isql-fb absent (firebird3.0-utils)";
    std::string tmpl = (fs::temp_directory_path() / "firebird_test.XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so dir_ is assigned afterwards. It
    // stays empty if the folder could not be made.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The server runs as its own user and creates the files itself.
    fs::permissions(dir_, fs::perms::all);
    // This runs for each test of the process; the package registers itself once, so repeating it
    // adds nothing.
    initPkgFirebird();
    pkg_ = openPackage(I, "firebird");
    ASSERT_EQ(pkg_.kind, vkTable);
    path_ = dir_ + "/t.fdb";
    // The host is given so that the server creates the file over TCP, and user and password come
    // from the environment. Creation also opens the connection that the tests use as db_.
    db_ = fnCall("creer", {tbl({{"base", strV(path_)}, {"hote", strV("127.0.0.1")}})});
    ASSERT_EQ(db_.kind, vkUser);
  }
  void TearDown() override {
    // The interpreter is shut down first, which closes the remaining connections; only then is the
    // folder with their database files removed. dir_ is empty when the test was skipped early.
    FirebirdInterp::TearDown();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string remote() const { return "127.0.0.1:" + path_; }

  // Keeps the first result and drops the others. A test that needs several results has to use call
  // directly.
  Value fnCall(const char* name, const ValueList& args) { return first(call(I, get(*pkg_.t, name), args)); }
  // Does what db:name(...) does in a script: the method is looked up on the connection, which is
  // then put in front of the arguments. args is taken by value because of that insertion.
  Value m(const Value& conn, const char* name, ValueList args = {}) {
    args.insert(args.begin(), conn);
    return first(call(I, index(I, conn, strV(cle(name))), args));
  }
  Value m(const char* name, ValueList args = {}) { return m(db_, name, std::move(args)); }
  std::string mError(const char* name, ValueList args = {}) {
    return errorOf([&] { m(name, std::move(args)); });
  }
  std::map<std::string, std::string> isqlHere(const std::string& sql) { return isql(dir_, remote(), sql); }
  // Transactions open in this connection besides the one asking.
  int64_t otherTransactions() {
    // The query itself runs in a transaction and is counted, so one is subtracted: a connection
    // with nothing else open gives 1 - 1 = 0.
    Value n = m("valeur", {strV("SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION")});
    return n.i - 1;
  }

  std::string dir_, path_;
  Value pkg_, db_;
};

// Field `key` of a row table value.
Value col(const Value& row, const char* key) { return row.kind == vkTable ? rawGetStr(*row.t, key) : Value(); }

TEST_F(FirebirdServer, EveryTypeRoundTripsAndAgreesWithIsql) {
  // A new database holds its system tables, and these must not be listed.
  EXPECT_EQ(count(*m("tables").t), 0);
  m("executer", {strV("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S SMALLINT, I INTEGER, G BIGINT, "
                      "N NUMERIC(10,2), N4 NUMERIC(18,4), F FLOAT, D DOUBLE PRECISION, C CHAR(10), "
                      "O CHAR(4) CHARACTER SET OCTETS, V VARCHAR(50), DT DATE, TM TIME, TS TIMESTAMP, B BOOLEAN, "
                      "BL BLOB SUB_TYPE TEXT, BB BLOB SUB_TYPE BINARY)")});
  Value tables = m("tables");
  ASSERT_EQ(rawLen(*tables.t), 1);
  EXPECT_EQ(rawGetInt(*tables.t, 1).str(), "T");

  // 40,000 bytes: three segments of 16,384, 16,384 and 7,232 bytes.
  std::string blob;
  // The digits repeat every 10 bytes while a segment has 16,384, which is 4 more than a multiple
  // of 10. A segment lost, doubled or out of place would therefore shift the pattern and show.
  for (int i = 0; blob.size() < 40000; ++i) blob += std::to_string(i % 10);
  const std::string insert =
      "INSERT INTO T (ID, S, I, G, N, N4, F, D, C, O, V, DT, TM, TS, B, BL, BB) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  EXPECT_EQ(m("executer", {strV(insert), intV(1), intV(7), numV(2.6), intV(9000000000), intV(5), numV(1234.5678),
                           numV(1.5), numV(2.25), strV("abc"), strV("ab"), strV("été"), strV("2024-02-29"),
                           strV("23:59:59.9999"), strV("2024-02-29 00:00:00"), boolV(true), strV(blob), strV("")})
                .i,
            1);
  // The remaining elements are nil and are bound as NULL. The SQL text is inserted in front
  // afterwards, so the indexes here are those of the columns.
  ValueList nulls(17);
  nulls[0] = intV(2);
  nulls[1] = boolV(true);  // a boolean into SMALLINT is the integer 1
  nulls.insert(nulls.begin(), strV(insert));
  EXPECT_EQ(m("executer", nulls).i, 1);
  EXPECT_EQ(m("modifications").i, 1);

  Value rows = m("requete", {strV("SELECT * FROM T ORDER BY ID")});
  ASSERT_EQ(rawLen(*rows.t), 2);
  Value r = rawGetInt(*rows.t, 1);
  EXPECT_EQ(col(r, "S").kind, vkInt);
  EXPECT_EQ(col(r, "S").i, 7);
  EXPECT_EQ(col(r, "I").i, 3);  // 2.6 converted by the server
  EXPECT_EQ(col(r, "G").i, 9000000000);
  EXPECT_EQ(col(r, "N").kind, vkNum);
  EXPECT_EQ(col(r, "N").n, 5.0);
  EXPECT_DOUBLE_EQ(col(r, "N4").n, 1234.5678);
  EXPECT_EQ(col(r, "F").n, 1.5);
  EXPECT_EQ(col(r, "D").n, 2.25);
  EXPECT_EQ(col(r, "C").str(), "abc");
  EXPECT_EQ(col(r, "O").str(), std::string("ab\0\0", 4));  // OCTETS pad with zero bytes, kept
  EXPECT_EQ(col(r, "V").str(), "été");
  EXPECT_EQ(col(r, "DT").str(), "2024-02-29");
  EXPECT_EQ(col(r, "TM").str(), "23:59:59.9999");
  EXPECT_EQ(col(r, "TS").str(), "2024-02-29 00:00:00");
  EXPECT_EQ(col(r, "B").kind, vkBool);
  EXPECT_TRUE(col(r, "B").b);
  EXPECT_EQ(col(r, "BL").str(), blob);
  // An empty BLOB comes back as an empty string, distinct from a NULL one, which would have no
  // key.
  EXPECT_EQ(col(r, "BB").kind, vkStr);
  EXPECT_EQ(col(r, "BB").str(), "");
  Value r2 = rawGetInt(*rows.t, 2);
  EXPECT_EQ(count(*r2.t), 2);  // NULL columns are left out
  EXPECT_EQ(col(r2, "S").i, 1);

  // The check goes through isql-fb so that an error made the same way in writing and reading can't
  // cancel out. P1 and P2 take ten characters across the segment limits at 16,384 and 32,768; P3
  // takes the last six.
  auto seen = isqlHere(
      "SELECT S, I, G, N, N4, C, V, DT, TM, TS, B, CHAR_LENGTH(BL) AS L, "
      "CAST(SUBSTRING(BL FROM 16380 FOR 10) AS VARCHAR(10)) AS P1, "
      "CAST(SUBSTRING(BL FROM 32765 FOR 10) AS VARCHAR(10)) AS P2, "
      "CAST(SUBSTRING(BL FROM 39995) AS VARCHAR(10)) AS P3, OCTET_LENGTH(BB) AS LB "
      "FROM T WHERE ID = 1;");
  EXPECT_EQ(seen["!"], "");
  EXPECT_EQ(seen["S"], "7");
  EXPECT_EQ(seen["I"], "3");
  EXPECT_EQ(seen["G"], "9000000000");
  EXPECT_EQ(seen["N"], "5.00");
  EXPECT_EQ(seen["N4"], "1234.5678");
  EXPECT_EQ(seen["C"], "abc");
  EXPECT_EQ(seen["V"], "été");
  EXPECT_EQ(seen["DT"], "2024-02-29");
  EXPECT_EQ(seen["TM"], "23:59:59.9999");
  // isql-fb prints the four decimals even when zero, while the package drops them, hence the
  // different text for the same value.
  EXPECT_EQ(seen["TS"], "2024-02-29 00:00:00.0000");
  EXPECT_EQ(seen["B"], "<true>");
  EXPECT_EQ(seen["L"], "40000");
  // SQL counts characters from 1 and substr from 0, so position 16380 becomes 16379.
  EXPECT_EQ(seen["P1"], blob.substr(16379, 10));
  EXPECT_EQ(seen["P2"], blob.substr(32764, 10));
  EXPECT_EQ(seen["P3"], blob.substr(39994));
  EXPECT_EQ(seen["LB"], "0");

  // A NUMERIC(18,4) stored as 12345678 comes back as 1234.5678.
  m("executer", {strV("UPDATE T SET N4 = 1234.5678, TM = '00:00:00' WHERE ID = 2")});
  // RAW shows the stored integer: 1234.5678 * 10000 = 12345678. A scale applied twice or not at
  // all would be visible there even if N4 looked right.
  Value back = m("premier", {strV("SELECT N4, TM, CAST(N4 * 10000 AS BIGINT) AS RAW FROM T WHERE ID = 2")});
  EXPECT_DOUBLE_EQ(col(back, "N4").n, 1234.5678);
  EXPECT_EQ(col(back, "RAW").i, 12345678);
  EXPECT_EQ(col(back, "TM").str(), "00:00:00");
}

TEST_F(FirebirdServer, ScriptsRunInOneTransaction) {
  m("executer", {strV("CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(10))")});
  // Without parameters the text is split and the counts of the statements are added up: three
  // inserts give 3. One semicolon is in a literal and one in a comment, and neither may split.
  EXPECT_EQ(m("executer", {strV("INSERT INTO P VALUES (1, 'a;b'); -- un ; ici\n"
                                "INSERT INTO P VALUES (2, 'x');\nINSERT INTO P VALUES (3, 'y');")})
                .i,
            3);
  EXPECT_EQ(m("valeur", {strV("SELECT COUNT(*) FROM P")}).i, 3);
  EXPECT_EQ(m("valeur", {strV("SELECT S FROM P WHERE ID = 1")}).str(), "a;b");

  // A failing statement takes the whole script back.
  std::string err = mError("executer", {strV("INSERT INTO P VALUES (4, 'q'); INSERT INTO P VALUES (5, 'r'); "
                                             "INSERT INTO P VALUES (1, 'dup')")});
  EXPECT_EQ(err.rfind("firebird : exécution : violation of PRIMARY or UNIQUE KEY constraint", 0), 0u) << err;
  EXPECT_EQ(isqlHere("SELECT COUNT(*) AS N FROM P;")["N"], "3");

  // Inside an explicit transaction the work before the failure stays.
  EXPECT_TRUE(m("debut").b);
  EXPECT_NE(mError("executer", {strV("INSERT INTO P VALUES (4, 'q'); INSERT INTO P VALUES (5, 'r'); "
                                     "INSERT INTO P VALUES (1, 'dup')")}),
            "");
  EXPECT_TRUE(m("entransaction").b);
  // Rows 4 and 5 exist in the open transaction but isql-fb still sees 3. After valider it sees 5.
  EXPECT_EQ(isqlHere("SELECT COUNT(*) AS N FROM P;")["N"], "3");
  EXPECT_TRUE(m("valider").b);
  EXPECT_FALSE(m("entransaction").b);
  EXPECT_EQ(isqlHere("SELECT COUNT(*) AS N FROM P;")["N"], "5");

  // With parameters the text is one statement whatever it holds.
  EXPECT_EQ(m("executer", {strV("INSERT INTO P VALUES (?, 'c;d')"), intV(6)}).i, 1);
  // The nil has no marker to fill and is ignored, yet its presence alone makes this a call with
  // parameters, so the text is not split.
  EXPECT_EQ(m("executer", {strV("INSERT INTO P VALUES (7, 'e;f')"), Value()}).i, 1);  // nul is a parameter

  // A PSQL block is sent whole.
  m("executer", {strV("CREATE PROCEDURE PLUS_UN (X INTEGER) RETURNS (Y INTEGER) AS\nBEGIN\n  Y = X + 1;\n"
                      "  Y = Y * 1;\nEND")});
  // EXECUTE PROCEDURE returns its values without opening a cursor; requete must still present them
  // as a list of one row.
  Value rows = m("requete", {strV("EXECUTE PROCEDURE PLUS_UN(?)"), intV(41)});
  ASSERT_EQ(rawLen(*rows.t), 1);
  EXPECT_EQ(col(rawGetInt(*rows.t, 1), "Y").i, 42);

  // Changed-row counts.
  EXPECT_EQ(m("executer", {strV("UPDATE P SET S = 'z' WHERE ID <= 3")}).i, 3);
  EXPECT_EQ(m("modifications").i, 3);
  // The table holds rows 1 to 7 here: one is updated and rows 6 and 7 are deleted, 3 in all.
  EXPECT_EQ(m("executer", {strV("UPDATE P SET S = 'w' WHERE ID = 1; DELETE FROM P WHERE ID >= 6")}).i, 3);
  // A statement that both changes and returns a row updates the count, unlike the plain query that
  // follows.
  rows = m("requete", {strV("INSERT INTO P VALUES (8, 'h') RETURNING ID, S")});
  ASSERT_EQ(rawLen(*rows.t), 1);
  EXPECT_EQ(col(rawGetInt(*rows.t, 1), "ID").i, 8);
  EXPECT_EQ(m("modifications").i, 1);
  m("requete", {strV("SELECT * FROM P")});
  EXPECT_EQ(m("modifications").i, 1);  // a query leaves the count alone
  // No statement is left after splitting, which is a count of 0 and not an error.
  EXPECT_EQ(m("executer", {strV(";;")}).i, 0);
}

TEST_F(FirebirdServer, FailedCommitsAreRolledBack) {
  m("executer", {strV("CREATE TABLE U (A INTEGER)")});
  // The two equal values are needed: they are what makes the later unique constraint impossible.
  m("executer", {strV("INSERT INTO U VALUES (1); INSERT INTO U VALUES (1)")});
  // The unique index is built at commit, where the duplicates make it fail.
  const std::string failing =
      "EXECUTE BLOCK AS BEGIN INSERT INTO U VALUES (2); "
      "EXECUTE STATEMENT 'ALTER TABLE U ADD CONSTRAINT UQ UNIQUE (A)'; END";

  // The prefix names the commit, which shows that the block itself ran without error and that the
  // failure came afterwards.
  std::string err = mError("executer", {strV(failing)});
  EXPECT_EQ(err.rfind("firebird : validation : ", 0), 0u) << err;
  EXPECT_EQ(otherTransactions(), 0);
  // The row with 2 that the block inserted is gone as well, leaving the two original rows.
  EXPECT_EQ(isqlHere("SELECT COUNT(*) AS N FROM U;")["N"], "2");

  // An explicit transaction stays open after a failed commit.
  m("debut");
  m("executer", {strV(failing)});
  // The failure does not end an explicit transaction, so the caller must still call annuler, as
  // checked next.
  EXPECT_NE(mError("valider"), "");
  EXPECT_TRUE(m("entransaction").b);
  EXPECT_TRUE(m("annuler").b);
  EXPECT_FALSE(m("entransaction").b);

  // transaction(): the failed commit is rolled back and reported.
  Value proc = fnV("proc", [&](Interp&, const ValueList& a) -> ValueList {
    m(a.at(0), "executer", {strV(failing)});
    return {strV("fini")};
  });
  err = mError("transaction", {proc});
  EXPECT_EQ(err.rfind("firebird : validation : ", 0), 0u) << err;
  EXPECT_FALSE(m("entransaction").b);

  // lignes(): the commit at the end of the rows fails, and rolls back.
  Value it = m("lignes", {strV("EXECUTE BLOCK RETURNS (X INTEGER) AS BEGIN INSERT INTO U VALUES (3); "
                               "EXECUTE STATEMENT 'ALTER TABLE U ADD CONSTRAINT UQ UNIQUE (A)'; X = 1; SUSPEND; END")});
  // SUSPEND gives out one row, so the first call succeeds. The second finds no more rows and
  // commits, which fails; the third must return nil and not repeat the error.
  Value row = first(call(I, it, {}));
  EXPECT_EQ(col(row, "X").i, 1);
  err = errorOf([&] { call(I, it, {}); });
  EXPECT_EQ(err.rfind("firebird : validation : ", 0), 0u) << err;
  EXPECT_EQ(otherTransactions(), 0);
  EXPECT_TRUE(first(call(I, it, {})).isNil());
  EXPECT_EQ(isqlHere("SELECT COUNT(*) AS N FROM U;")["N"], "2");
}

TEST_F(FirebirdServer, RowIterations) {
  m("executer", {strV("CREATE TABLE R (ID INTEGER)")});
  m("executer", {strV("INSERT INTO R VALUES (1); INSERT INTO R VALUES (2); INSERT INTO R VALUES (3)")});

  size_t closers = I.closers.size();
  Value it = m("lignes", {strV("SELECT ID FROM R WHERE ID >= ? ORDER BY ID"), intV(1)});
  // An open iteration registers a closer, so that shutdown can end it even if the loop is
  // abandoned.
  EXPECT_EQ(I.closers.size(), closers + 1);
  for (int64_t id = 1; id <= 3; ++id) EXPECT_EQ(col(first(call(I, it, {})), "ID").i, id);
  // The last row has been handed out but its end not yet noticed: it takes one more call to find
  // that there are no rows left and to commit.
  EXPECT_EQ(otherTransactions(), 1);  // the iteration's own transaction
  EXPECT_TRUE(first(call(I, it, {})).isNil());
  EXPECT_EQ(otherTransactions(), 0);  // committed at the end of the rows
  EXPECT_TRUE(first(call(I, it, {})).isNil());

  // INSERT ... RETURNING hands out its row, then ends.
  it = m("lignes", {strV("INSERT INTO R VALUES (4) RETURNING ID")});
  EXPECT_EQ(col(first(call(I, it, {})), "ID").i, 4);
  EXPECT_TRUE(first(call(I, it, {})).isNil());
  EXPECT_EQ(isqlHere("SELECT COUNT(*) AS N FROM R;")["N"], "4");

  // A failing statement makes no iterator.
  closers = I.closers.size();
  EXPECT_NE(mError("lignes", {strV("SELECT NOPE FROM R")}), "");
  EXPECT_EQ(I.closers.size(), closers);
  EXPECT_EQ(otherTransactions(), 0);

  // A loop left early keeps its transaction until the connection closes,
  // which ends the iteration first.
  it = m("lignes", {strV("SELECT ID FROM R")});
  first(call(I, it, {}));
  EXPECT_EQ(otherTransactions(), 1);
  // Opened before db_ is closed, to look at the server from a connection that stays valid.
  Value other = fnCall("connecter", {strV(remote())});
  EXPECT_TRUE(m("fermer").b);
  // Closing a second time is allowed and also returns true.
  EXPECT_TRUE(m("fermer").b);
  // The asking connection and the server's own are excluded, so 0 means that db_ really detached
  // although its iteration was still open.
  EXPECT_EQ(m(other, "valeur",
              {strV("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                    "AND COALESCE(MON$SYSTEM_FLAG, 0) = 0")})
                .i,
            0);
  EXPECT_EQ(errorOf([&] { call(I, it, {}); }), "base firebird fermée");
  EXPECT_EQ(mError("valeur", {strV("SELECT 1 FROM RDB$DATABASE")}), "base firebird fermée");

  // At shutdown too, the connection's closer ends its iteration first.
  Value third = fnCall("connecter", {strV(remote())});
  it = m(third, "lignes", {strV("SELECT ID FROM R")});
  first(call(I, it, {}));
  // Closed first so that third is the sole connection left for shutdown to deal with; otherwise
  // the count below could not be pinned on it.
  m(other, "fermer");
  shutdown(I);
  Value last = fnCall("connecter", {strV(remote())});
  EXPECT_EQ(m(last, "valeur",
              {strV("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                    "AND COALESCE(MON$SYSTEM_FLAG, 0) = 0")})
                .i,
            0);
}

TEST_F(FirebirdServer, ScriptsUseThePackage) {
  m("executer", {strV("CREATE TABLE R (ID INTEGER, NOM VARCHAR(20))")});
  // The program has no other way to know the temporary database, so its address is passed as a
  // global.
  rawSet(*I.globals, strV("BASE"), strV(remote()));
  // The second insert passes its values as one list, the first as separate arguments. The loop
  // reads both r.ID and r.nom, so field names must be found whatever their case.
  const char* program =
      "db = firebird.connecter(BASE)\n"
      "db:executer(\"INSERT INTO R VALUES (?, ?)\", 1, \"un\")\n"
      "db:executer(\"INSERT INTO R VALUES (?, ?)\", {2, \"deux\"})\n"
      "TOTAL = 0\n"
      "NOMS = \"\"\n"
      "pour chaque r dans db:lignes(\"SELECT ID, NOM FROM R ORDER BY ID\")\n"
      "  TOTAL = TOTAL + r.ID\n"
      "  NOMS = NOMS + r.nom\n"
      "suivant\n"
      "ENCOURS = db:entransaction()\n"
      "db:fermer()\n";
  openGlobals(I);
  runMain(I, {}, load(I, program, "essai.prg"));
  // 1 + 2 = 3, and the names are joined in the order of ID.
  EXPECT_EQ(rawGetStr(*I.globals, "TOTAL").i, 3);
  EXPECT_EQ(rawGetStr(*I.globals, "NOMS").str(), "undeux");
  // The loop's own transaction does not count as an explicit one, and it has ended by the time the
  // question is asked.
  EXPECT_FALSE(rawGetStr(*I.globals, "ENCOURS").b);
  EXPECT_EQ(isqlHere("SELECT COUNT(*) AS N FROM R;")["N"], "2");
}

TEST_F(FirebirdServer, ParametersAndSingleValues) {
  m("executer", {strV("CREATE TABLE Q (ID INTEGER NOT NULL, S VARCHAR(10))")});

  // No row gives nil, whereas COUNT(*) on the empty table gives a row holding 0.
  EXPECT_TRUE(m("premier", {strV("SELECT * FROM Q")}).isNil());
  EXPECT_EQ(m("valeur", {strV("SELECT COUNT(*) FROM Q")}).i, 0);
  EXPECT_TRUE(m("valeur", {strV("UPDATE Q SET S = 'x'")}).isNil());
  // With several columns the first one is returned.
  EXPECT_EQ(m("valeur", {strV("SELECT 1 AS A, 2 AS B FROM RDB$DATABASE")}).i, 1);

  // Parameters: count checked, one list fills the markers, extras ignored.
  EXPECT_EQ(mError("executer", {strV("INSERT INTO Q VALUES (?, ?)"), intV(1)}),
            "firebird : 2 paramètre(s) attendu(s), 1 fourni(s)");
  // Only the statement asking is left allocated.
  EXPECT_EQ(m("valeur", {strV("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION")}).i,
            1);
  // A table stands for the list of values just when it is the sole argument after the SQL. With a
  // second argument it is an ordinary value, and tables can't be bound.
  EXPECT_EQ(mError("executer", {strV("INSERT INTO Q VALUES (?, ?)"), tbl({}), strV("x")}),
            "firebird : type de paramètre non pris en charge (table)");
  Value list = tableV(newLTable());
  rawSet(*list.t, intV(1), intV(2));
  rawSet(*list.t, intV(2), strV("deux"));
  EXPECT_EQ(m("executer", {strV("INSERT INTO Q VALUES (?, ?)"), list}).i, 1);
  EXPECT_EQ(m("executer", {strV("INSERT INTO Q VALUES (?, ?)"), intV(3), strV("trois"), strV("de trop")}).i, 1);
  EXPECT_EQ(m("valeur", {strV("SELECT S FROM Q WHERE ID = 2")}).str(), "deux");
  EXPECT_EQ(otherTransactions(), 0);
}

TEST_F(FirebirdServer, ErrorsAndMetadata) {
  m("executer", {strV("CREATE TABLE Q (ID INTEGER NOT NULL, S VARCHAR(10))")});
  // The quotes keep the mixed case in the database, which the lookups by name below rely on.
  m("executer", {strV("CREATE TABLE \"Mixte\" (A INTEGER)")});
  m("executer", {strV("CREATE SEQUENCE G")});

  std::string err = mError("requete", {strV("SELEC 1")});
  // The server's messages are joined with " ; " after the package's prefix. The middle part
  // varies, so just the start and end are compared; the suffix " (SQLCODE -104)" has 15
  // characters.
  EXPECT_EQ(err.rfind("firebird : requête invalide : Dynamic SQL Error ; SQL error code = -104 ; ", 0), 0u) << err;
  EXPECT_EQ(err.substr(err.size() - 15), " (SQLCODE -104)") << err;

  // The second argument is the step: a new sequence goes from 0 to 10, then by the default step of
  // 1 to 11.
  EXPECT_EQ(m("sequence", {strV("G"), intV(10)}).i, 10);
  EXPECT_EQ(m("sequence", {strV("G")}).i, 11);
  // A sequence name is part of the SQL text and can't be a parameter, so blanks and semicolons are
  // refused before a statement is made. A$_1 has permitted characters, passes the check and is
  // then rejected by the server as unknown.
  EXPECT_EQ(mError("sequence", {strV("G X")}), "sequence : nom invalide : G X");
  EXPECT_EQ(mError("sequence", {strV("G;")}), "sequence : nom invalide : G;");
  err = mError("sequence", {strV("A$_1")});
  EXPECT_EQ(err.rfind("firebird : requête invalide : ", 0), 0u) << err;

  Value cols = m("colonnes", {strV("q")});
  ASSERT_EQ(rawLen(*cols.t), 2);
  Value id = rawGetInt(*cols.t, 1);
  EXPECT_EQ(col(id, "NOM").str(), "ID");
  EXPECT_EQ(col(id, "TYPE").i, 8);
  EXPECT_EQ(col(id, "LONGUEUR").i, 4);
  EXPECT_EQ(col(id, "ECHELLE").i, 0);
  EXPECT_EQ(col(id, "OBLIGATOIRE").i, 1);
  EXPECT_EQ(col(rawGetInt(*cols.t, 2), "OBLIGATOIRE").i, 0);
  // The lower-case q found the table Q, but mixte does not find the quoted name Mixte. An unknown
  // table gives an empty list, not an error.
  EXPECT_EQ(rawLen(*m("colonnes", {strV("mixte")}).t), 0);
  Value tables = m("tables");
  ASSERT_EQ(rawLen(*tables.t), 2);
  EXPECT_EQ(rawGetInt(*tables.t, 1).str(), "Mixte");
  EXPECT_EQ(rawGetInt(*tables.t, 2).str(), "Q");
  EXPECT_EQ(m("serveur").str().substr(0, 2), "3.");

  // 40 columns, a repeated name, an alias.
  std::string sql = "SELECT ";
  // Builds "1 AS C1, 2 AS C2" and so on, so that each value shows which column it came from.
  for (int i = 1; i <= 40; ++i) sql += (i > 1 ? ", " : "") + std::to_string(i) + " AS C" + std::to_string(i);
  Value wide = m("premier", {strV(sql + " FROM RDB$DATABASE")});
  EXPECT_EQ(count(*wide.t), 40);
  EXPECT_EQ(col(wide, "C40").i, 40);
  // The server itself turns x into X, giving two columns of one name, of which the later stays.
  // The quoted "valeur" reaches the package in lower case and is put in upper case there.
  Value same = m("premier", {strV("SELECT 1 AS X, 2 AS x, 3 AS \"valeur\" FROM RDB$DATABASE")});
  EXPECT_EQ(count(*same.t), 2);
  EXPECT_EQ(col(same, "X").i, 2);
  EXPECT_EQ(col(same, "VALEUR").i, 3);

  // Explicit transactions.
  EXPECT_EQ(mError("valider"), "firebird : aucune transaction en cours");
  EXPECT_EQ(mError("annuler"), "firebird : aucune transaction en cours");
  m("debut", {tbl({{"isolation", strV("instantane")}, {"attente", boolV(false)}})});
  EXPECT_EQ(mError("debut"), "firebird : une transaction est déjà en cours");
  // The open transaction is noticed first, so the empty function passed here is not called.
  EXPECT_EQ(mError("transaction", {fnV("p", NativeFn())}), "firebird : une transaction est déjà en cours");
  m("annuler");

  // transaction(): an error rolls back and passes through; valider inside
  // ends it without a second commit; results come back unchanged.
  Value boom = fnV("boum", [&](Interp&, const ValueList& a) -> ValueList {
    m(a.at(0), "executer", {strV("INSERT INTO Q VALUES (1, 'perdu')")});
    // Raised after the insert, so the empty table checked below proves the rollback. The text must
    // arrive unchanged, without a package prefix.
    rtError("boum");
  });
  EXPECT_EQ(mError("transaction", {boom}), "boum");
  EXPECT_FALSE(m("entransaction").b);
  EXPECT_EQ(m("valeur", {strV("SELECT COUNT(*) FROM Q")}).i, 0);
  Value commits = fnV("valide", [&](Interp&, const ValueList& a) -> ValueList {
    m(a.at(0), "executer", {strV("INSERT INTO Q VALUES (2, 'garde')")});
    m(a.at(0), "valider");
    return {intV(1), strV("deux")};
  });
  // Called directly because m would keep just the first of the two results.
  ValueList results = call(I, index(I, db_, strV("TRANSACTION")), {db_, commits});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].str(), "deux");
  EXPECT_EQ(isqlHere("SELECT COUNT(*) AS N FROM Q;")["N"], "1");

  // Connections that fail leave nothing behind.
  size_t closers = I.closers.size();
  err = errorOf([&] { fnCall("connecter", {strV("127.0.0.1:" + dir_ + "/absente.fdb")}); });
  EXPECT_EQ(err.rfind("firebird : connexion à 127.0.0.1:" + dir_ + "/absente.fdb : ", 0), 0u) << err;
  // The database exists here, so the error comes from the options: 2^40 = 1099511627776 is beyond
  // the limit. The count below checks that no connection was left open on the server.
  err = errorOf([&] { fnCall("connecter", {strV(remote()), Value(), Value(), tbl({{"attente", intV(1LL << 40)}})}); });
  EXPECT_EQ(err, "firebird : attente hors limites : 1099511627776");
  EXPECT_EQ(errorOf([&] { fnCall("connecter", {strV("")}); }), "connecter : nom de la base attendu");
  EXPECT_EQ(I.closers.size(), closers);
  EXPECT_EQ(m("valeur", {strV("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                              "AND COALESCE(MON$SYSTEM_FLAG, 0) = 0")})
                .i,
            0);
}

TEST_F(FirebirdServer, CreatesDatabasesWithQuotedNames) {
  // The apostrophe would end the literal holding the path in the CREATE DATABASE statement if it
  // were not doubled.
  std::string quoted = dir_ + "/l'an";
  fs::create_directory(quoted);
  // The server's user has to write into this new folder as well; the permissions given to its
  // parent don't extend to it.
  fs::permissions(quoted, fs::perms::all);
  std::string base = quoted + "/n.fdb";
  EXPECT_EQ(errorOf([&] {
              fnCall("creer", {tbl({{"base", strV(base)}, {"hote", strV("127.0.0.1")}, {"jeu", strV("UTF8 X")}})});
            }),
            "creer : jeu de caractères invalide : UTF8 X");
  // An empty name passes the check and is refused by the server.
  std::string err = errorOf([&] {
    fnCall("creer", {tbl({{"base", strV(base)}, {"hote", strV("127.0.0.1")}, {"jeu", strV("")}})});
  });
  EXPECT_EQ(err.rfind("firebird : création de 127.0.0.1:" + base + " : ", 0), 0u) << err;
  EXPECT_EQ(errorOf([&] {
              fnCall("creer", {tbl({{"base", strV(base)}, {"hote", strV("127.0.0.1")}, {"attente", numV(1e12)}})});
            }),
            "firebird : attente hors limites : 1000000000000");
  // Checked after all three refusals: none of them, the bad wait time included, may leave a
  // database file behind.
  EXPECT_FALSE(fs::exists(base));

  // The nil user and password are taken from the environment, and the address holds host and path
  // in one string, unlike the tables above.
  Value db = fnCall("creer", {strV("127.0.0.1:" + base), Value(), Value(),
                              tbl({{"taillepage", intV(4096)}, {"jeu", strV("WIN1252")}})});
  ASSERT_EQ(db.kind, vkUser);
  EXPECT_TRUE(fs::exists(base));
  // Page size and default character set are read back from the database itself, to show that both
  // options reached the creation statement.
  Value info = m(db, "premier",
                 {strV("SELECT MON$PAGE_SIZE AS P, TRIM(RDB$CHARACTER_SET_NAME) AS J "
                       "FROM MON$DATABASE CROSS JOIN RDB$DATABASE")});
  EXPECT_EQ(col(info, "P").i, 4096);
  EXPECT_EQ(col(info, "J").str(), "WIN1252");
  // The file exists by now, so creation must fail and not overwrite it.
  err = errorOf([&] { fnCall("creer", {strV("127.0.0.1:" + base)}); });
  EXPECT_EQ(err.rfind("firebird : création de 127.0.0.1:" + base + " : ", 0), 0u) << err;

  EXPECT_TRUE(fnCall("disponible", {}).b);
  EXPECT_FALSE(fnCall("version", {}).str().empty());
}

}  // namespace
}  // namespace varno
