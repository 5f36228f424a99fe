/*
 * Converts parameter values into the variables of an input XSQLDA, and fetched variables back into
 * values. On the way in, bindParams replaces the type, length and scale the library described with
 * those of the value sent, and the Da owns the buffers through keep. A text meant for a blob
 * column is first written by writeBlob, and the variable then carries the blob's id. On the way
 * out, rowTable passes the columns to decode, which may read a blob through the same transaction,
 * and then turns INT128 and DECFLOAT texts into numbers.
 */
#include "packages/firebird/firebird_values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/unicase.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "packages/firebird/firebird_status.h"

namespace varno::fb {

namespace {

// Also the largest int16_t, so bindText's cast to sqllen cannot wrap once its caller has checked
// the size.
constexpr size_t kMaxText = 32767;       // longest text sent as SQL_TEXT
// This size and the next must fit the uint16_t lengths of the segment calls.
constexpr size_t kWriteSegment = 16384;  // blob segment written
constexpr uint16_t kReadBuffer = 32768;  // blob buffer read into

bool isValueBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\r' || c == '\n' || c == '\f'; }

// The result points into `s` and must not outlive it; a text made of blanks gives an empty view.
std::string_view trimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isValueBlank(s[b])) ++b;
  while (e > b && isValueBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Copies the bytes out because a column buffer need not be aligned for T, as with the second half
// of a timestamp.
template <class T>
T readAs(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The buffer comes from keep, so the pointer stays valid as long as the descriptor does, past the
// execution that reads it.
template <class T>
char* store(Da& da, T v) {
  char* p = keep(da, sizeof v);
  std::memcpy(p, &v, sizeof v);
  return p;
}

// Digits only, as an integer; false when a byte is not a digit.
bool digits(std::string_view s, int& out) {
  // Without this test an empty text would pass as 0.
  if (s.empty()) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // There is no overflow check: parseDate passes at most four digits, so v ends at 9999 or less.
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// The text of an INT128 or DECFLOAT column as a number: an integer when it
// has no ".", "e" or "E" and fits 64 bits, else a float; the text itself
// when it reads as neither.
Value numberFromText(const Value& text) {
  std::string s(trimView(text.str()));
  if (s.empty()) return text;
  const char* begin = s.c_str();
  char* end = nullptr;
  // "9223372036854775808" is one past the 64-bit range, so strtoll sets errno and the text goes on
  // to strtod. "NaN" has none of these characters either, but stops strtoll at its first letter
  // and also ends in strtod.
  if (s.find_first_of(".eE") == std::string::npos) {
    errno = 0;
    long long i = std::strtoll(begin, &end, 10);
    if (errno == 0 && *end == '\0') return intV(int64_t(i));
  }
  errno = 0;
  double x = std::strtod(begin, &end);
  if (*end == '\0' && end != begin) return numV(x);
  return text;
}

// The text bound as SQL_TEXT: its bytes and length; sqlsubtype is left to
// the caller.
void bindText(Da& in, XSQLVAR& v, std::string_view s) {
  // The low bit of sqltype marks the variable as nullable, which makes the library look at sqlind.
  v.sqltype = SQL_TEXT + 1;
  v.sqllen = int16_t(s.size());
  char* p = keep(in, s.size());
  // An empty view may have a null data(), which memcpy must not receive even for 0 bytes.
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  v.sqldata = p;
}

// Picks the form by the column's described type: a blob id, a day number, or plain text that the
// server converts. The blob is created in `tr`, so that must be the transaction the statement runs
// in. `position` counts from 1 and serves the messages.
void bindString(FirebirdConn& conn, FbHandle* tr, Da& in, XSQLVAR& v, int described, size_t position,
                std::string_view s) {
  if (described == SQL_BLOB) {
    IscQuad id = writeBlob(conn, tr, s);
    v.sqltype = SQL_BLOB + 1;
    v.sqllen = 8;
    v.sqldata = store(in, id);
    return;
  }
  if (described == SQL_TYPE_DATE) {
    int32_t days;
    // parseDate ignores what follows the tenth byte, so the length test keeps "2024-05-01 10:00"
    // from losing its time unnoticed; such a text goes to the server as it is.
    if (s.size() == 10 && parseDate(s, days)) {
      v.sqltype = SQL_TYPE_DATE + 1;
      v.sqllen = 4;
      v.sqldata = store(in, days);
      return;
    }
    if (s.size() > kMaxText) rtError("firebird : paramètre " + std::to_string(position) + " trop long");
    // For a text variable the subtype carries the character set, so the value described for a date
    // column must not stay there.
    v.sqlsubtype = 0;
    bindText(in, v, s);
    return;
  }
  if (s.size() > kMaxText)
    rtError("firebird : paramètre " + std::to_string(position) + " trop long (" + std::to_string(s.size()) +
            " octets) ; utilisez une colonne BLOB");
  // A text column keeps its described character set.
  if (described != SQL_TEXT && described != SQL_VARYING) v.sqlsubtype = 0;
  bindText(in, v, s);
}

}  // namespace

std::chrono::sys_days dateOrigin() {
  using namespace std::chrono;
  // The sys_days epoch, 1 January 1970, is day 40587 from here.
  static const sys_days origin = sys_days{year{1858} / November / 17};
  return origin;
}

// ---------------------------------------------------------------------------
// Binding

void bindParams(FirebirdConn& conn, FbHandle* tr, Da& in, const ValueList& params) {
  int n = count(in);
  for (int i = 0; i < n; ++i) {
    XSQLVAR& v = vars(in)[i];
    const Value& value = params[size_t(i)];
    // Read before the switch, which overwrites sqltype with the type being sent.
    int described = baseType(v);
    // Each accepted value ends up with a nullable sqltype, so the library reads this indicator
    // whatever the column.
    v.sqlind = reinterpret_cast<int16_t*>(keep(in, 2));
    switch (value.kind) {
      case vkNil:
        // With an indicator of -1 the content does not matter, so a one-byte text stands for NULL
        // in a column of any type.
        v.sqltype = SQL_TEXT + 1;
        v.sqlsubtype = 0;
        v.sqllen = 1;
        v.sqldata = keep(in, 1);
        *v.sqlind = -1;
        break;
      case vkBool:
        if (described == SQL_BOOLEAN) {
          v.sqltype = SQL_BOOLEAN + 1;
          v.sqllen = 1;
          v.sqldata = store(in, uint8_t(value.b ? 1 : 0));
        } else {
          // A column that is not BOOLEAN, such as a SMALLINT flag, receives 1 or 0.
          v.sqltype = SQL_INT64 + 1;
          v.sqlscale = 0;
          v.sqllen = 8;
          v.sqldata = store(in, int64_t(value.b ? 1 : 0));
        }
        break;
      case vkInt:
        v.sqltype = SQL_INT64 + 1;
        // A NUMERIC(9,2) column is described with scale -2; left in place, it would make the
        // integer 5 arrive as 0.05.
        v.sqlscale = 0;
        v.sqlsubtype = 0;
        v.sqllen = 8;
        v.sqldata = store(in, value.i);
        break;
      case vkNum:
        v.sqltype = SQL_DOUBLE + 1;
        v.sqlscale = 0;
        v.sqlsubtype = 0;
        v.sqllen = 8;
        v.sqldata = store(in, value.n);
        break;
      case vkStr: bindString(conn, tr, in, v, described, size_t(i) + 1, value.str()); break;
      default: rtError(std::string("firebird : type de paramètre non pris en charge (") + typeName(value) + ")");
    }
  }
}

bool parseDate(std::string_view text, int32_t& days) {
  using namespace std::chrono;
  // The length is tested first, since indexes 4 and 7 are read next.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  int y, m, d;
  if (!digits(text.substr(0, 4), y) || !digits(text.substr(5, 2), m) || !digits(text.substr(8, 2), d)) return false;
  year_month_day ymd{year{y}, month{unsigned(m)}, day{unsigned(d)}};
  // Refuses dates the calendar lacks, such as "2023-02-29" or a month 13.
  if (!ymd.ok()) return false;
  // "2000-01-01" gives 51544; dates before the origin give negative numbers.
  days = int32_t((sys_days{ymd} - dateOrigin()).count());
  return true;
}

// ---------------------------------------------------------------------------
// Blobs

IscQuad writeBlob(FirebirdConn& conn, FbHandle* tr, std::string_view text) {
  const FbApi& api = fbApi();
  StatusVector status{};
  FbHandle blob = 0;
  IscQuad id;
  api.isc_create_blob2(status.data(), &conn.db, tr, &blob, &id, 0, nullptr);
  if (failed(status.data())) fbError(status.data(), "création du blob");
  // 40000 bytes go out as 16384, 16384 and 7232. An empty text writes no segment and gives an
  // empty blob, which is not NULL.
  for (size_t pos = 0; pos < text.size(); pos += kWriteSegment) {
    size_t len = std::min(kWriteSegment, text.size() - pos);
    status = {};
    api.isc_put_segment(status.data(), &blob, uint16_t(len), text.data() + pos);
    if (failed(status.data())) {
      // A second status vector keeps the write error intact for the message that follows.
      StatusVector ignored{};
      api.isc_close_blob(ignored.data(), &blob);
      fbError(status.data(), "écriture du blob");
    }
  }
  // The id is returned only once the close has succeeded.
  status = {};
  api.isc_close_blob(status.data(), &blob);
  if (failed(status.data())) fbError(status.data(), "fermeture du blob");
  return id;
}

std::string readBlob(FirebirdConn& conn, FbHandle* tr, IscQuad id) {
  const FbApi& api = fbApi();
  StatusVector status{};
  FbHandle blob = 0;
  api.isc_open_blob2(status.data(), &conn.db, tr, &blob, &id, 0, nullptr);
  if (failed(status.data())) fbError(status.data(), "ouverture du blob");
  std::string out;
  auto buf = std::make_unique<char[]>(kReadBuffer);
  for (;;) {
    status = {};
    uint16_t got = 0;
    api.isc_get_segment(status.data(), &blob, &got, kReadBuffer, buf.get());
    out.append(buf.get(), std::min<uint16_t>(got, kReadBuffer));
    // This status and the end-of-blob one below arrive as error codes, so both must be tested
    // before failed() would raise on them.
    if (status[0] == 1 && status[1] == isc_segment) continue;  // part of a longer segment
    if (status[1] == isc_segstr_eof) break;
    if (failed(status.data())) {
      StatusVector ignored{};
      api.isc_close_blob(ignored.data(), &blob);
      fbError(status.data(), "lecture du blob");
    }
    if (got == 0) break;
  }
  StatusVector ignored{};
  api.isc_close_blob(ignored.data(), &blob);
  return out;
}

// ---------------------------------------------------------------------------
// Decoding

double pow10(int n) { return std::pow(10.0, n); }

Value scaled(int64_t value, int scale) {
  // 1234 with scale -2 gives 12.34. A double holds 53 bits, so larger unscaled values may be
  // rounded.
  if (scale < 0) return numV(double(value) / pow10(-scale));
  return intV(value);
}

// Day 0 gives "1858-11-17" and day -1 gives "1858-11-16".
std::string dateTexte(int32_t days) {
  using namespace std::chrono;
  year_month_day ymd{dateOrigin() + std::chrono::days{days}};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return buf;
}

// 452965000 gives "12:34:56.5000": 12 hours, 34 minutes, 56 seconds and 5000 ten-thousandths.
std::string heureTexte(uint32_t t) {
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", t / 36000000u, (t / 600000u) % 60u, (t / 10000u) % 60u);
  if (t % 10000u != 0) std::snprintf(buf + n, sizeof buf - size_t(n), ".%04u", t % 10000u);
  return buf;
}

Value decode(FirebirdConn& conn, FbHandle* tr, const XSQLVAR& v) {
  // The indicator counts only when the low bit says the column is nullable.
  if ((v.sqltype & 1) && v.sqlind && *v.sqlind < 0) return Value();
  const char* p = v.sqldata;
  if (!p) return Value();
  switch (baseType(v)) {
    case SQL_VARYING: {
      // The prefix is the server's; the buffer holds at most sqllen bytes.
      size_t len = std::min<size_t>(readAs<uint16_t>(p), size_t(std::max<int16_t>(v.sqllen, 0)));
      return strV(std::string_view(p + 2, len));
    }
    case SQL_TEXT: {
      std::string_view s(p, size_t(std::max<int16_t>(v.sqllen, 0)));
      // CHAR values come padded with blanks to the column's length, and the padding is dropped
      // here.
      if (v.sqlsubtype != 1) {  // OCTETS keep their trailing bytes
        while (!s.empty() && isValueBlank(s.back())) s.remove_suffix(1);
      }
      return strV(s);
    }
    case SQL_SHORT: return scaled(readAs<int16_t>(p), v.sqlscale);
    case SQL_LONG: return scaled(readAs<int32_t>(p), v.sqlscale);
    case SQL_INT64: return scaled(readAs<int64_t>(p), v.sqlscale);
    case SQL_FLOAT: return numV(double(readAs<float>(p)));
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return numV(readAs<double>(p));
    case SQL_TYPE_DATE: return strV(dateTexte(readAs<int32_t>(p)));
    case SQL_TYPE_TIME: return strV(heureTexte(readAs<uint32_t>(p)));
    // A timestamp is the day number followed by the time, four bytes each.
    case SQL_TIMESTAMP: return strV(dateTexte(readAs<int32_t>(p)) + " " + heureTexte(readAs<uint32_t>(p + 4)));
    case SQL_BLOB:
    // The column holds only an id, so the content is read now, while the transaction is open;
    // decode can therefore raise.
    case SQL_QUAD: return strV(readBlob(conn, tr, readAs<IscQuad>(p)));
    case SQL_BOOLEAN: return boolV(*p != 0);
    default: return Value();
  }
}

std::string colName(const XSQLVAR& v) {
  auto part = [](const char* name, int16_t len) {
    // The name arrays hold 32 bytes and need no terminating zero, so the length is clamped to stay
    // inside them.
    return std::string_view(name, size_t(std::clamp<int16_t>(len, 0, 32)));
  };
  std::string_view name =
      v.aliasname_length > 0 ? part(v.aliasname, v.aliasname_length) : part(v.sqlname, v.sqlname_length);
  return upperUtf8(trimView(name));
}

Ref<LTable> rowTable(FirebirdConn& conn, FbHandle* tr, const Da& out) {
  Ref<LTable> row = newLTable();
  int n = count(out);
  for (int i = 0; i < n; ++i) {
    const XSQLVAR& var = vars(out)[i];
    Value v = decode(conn, tr, var);
    // decode sees only the text type that was asked for; out.types keeps the described one, which
    // tells a number's text from an ordinary one.
    if (v.kind == vkStr && size_t(i) < out.types.size()) {
      int type = out.types[size_t(i)];
      if (type == SQL_INT128 || type == SQL_DEC16 || type == SQL_DEC34) v = numberFromText(v);
    }
    if (!v.isNil()) hset(*row, strV(colName(var)), v);
  }
  return row;
}

}  // namespace varno::fb
