/*
 * Turns a script's connection arguments into an attached database object, and takes that object
 * down again. connectArgs reads the arguments, planAttach builds both parameter buffers, and
 * attach sends the request, stores the transaction buffer on the connection and registers
 * closeConn as its closer. Bad options raise before the server is contacted. Closing goes from the
 * dependent things to the database: iterations, explicit transaction, attachment.
 */
#include "packages/firebird/firebird_conn.h"

#include <cstdlib>
#include <limits>

#include "lang/api.h"
#include "lang/native_class.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "lang/without_lock.h"
#include "packages/firebird/firebird_status.h"

namespace varno::fb {

namespace {

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The isolation option compared without case, "_", spaces or the accent of
// "é" ("Instantané", "lecture_validee" ...).
std::string normaliseIsolation(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_' || c == ' ') continue;
    // In UTF-8 "é" is the two bytes C3 A9; both are consumed and one "e" is written, so
    // "Instantané" becomes "instantane".
    if (c == '\xC3' && i + 1 < text.size() && text[i + 1] == '\xA9') {  // é
      out += 'e';
      ++i;
      continue;
    }
    out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  return out;
}

// The lock timeout of "attente": n > 0 seconds, 0 for none. A number with
// no integer value (a fraction, beyond 64 bits, not finite) gives 0; an
// integer value that does not fit the server's signed 32-bit count raises.
int64_t lockTimeout(const Value& v) {
  bool ok = false;
  int64_t n = toInteger(v, ok);
  if (!ok) return 0;
  // buildTpb writes the count in four bytes, so a larger value would be cut without notice.
  // Negative values pass and mean no timeout.
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    rtError("firebird : attente hors limites : " + rawToString(v));
  return n;
}

}  // namespace

Ref<LTable>& connMethods() {
  thread_local Ref<LTable> methods;
  return methods;
}

ConnArgs connectArgs(Interp& ctx, const ValueList& args, std::string_view fname) {
  ConnArgs out;
  const Value& first = arg(args, 1);
  if (first.kind == vkTable) {
    const LTable* t = first.t;
    std::string base = optField(t, "base", "");
    std::string hote = optField(t, "hote", "");
    // With a host the name takes the form host[/port]:base: "srv", "3051" and "/d/x.fdb" give
    // "srv/3051:/d/x.fdb". The port is read only when there is a host.
    if (!hote.empty()) {
      std::string port = optField(t, "port", "");
      out.database = hote + (port.empty() ? "" : "/" + port) + ":" + base;
    } else {
      out.database = base;
    }
    out.user = optField(t, "utilisateur", envOr("ISC_USER"));
    out.password = optField(t, "motdepasse", envOr("ISC_PASSWORD"));
    out.options = Ref<LTable>(first.t);
    return out;
  }
  out.database = checkPath(ctx, args, 1, fname);
  out.user = optStr(ctx, args, 2, fname, envOr("ISC_USER"));
  out.password = optStr(ctx, args, 3, fname, envOr("ISC_PASSWORD"));
  const Value& opts = arg(args, 4);
  if (opts.kind == vkTable) out.options = Ref<LTable>(opts.t);
  return out;
}

void addItem(std::string& dpb, uint8_t tag, std::string_view text) {
  // The length travels in a single byte, so 255 is the longest text that fits.
  if (text.size() >= 256) rtError("firebird : paramètre de connexion trop long");
  dpb += char(tag);
  dpb += char(uint8_t(text.size()));
  dpb += text;
}

std::string buildDpb(const std::string& user, const std::string& password, const LTable* options) {
  // The version byte comes first, then the items. User "ab" with no password, options or role
  // gives 1, 28, 2, 'a', 'b', 48, 4, 'U', 'T', 'F', '8'.
  std::string dpb(1, char(isc_dpb_version1));
  if (!user.empty()) addItem(dpb, isc_dpb_user_name, user);
  if (!password.empty()) addItem(dpb, isc_dpb_password, password);
  addItem(dpb, isc_dpb_lc_ctype, optField(options, "jeu", "UTF8"));
  std::string role = optField(options, "role", "");
  if (!role.empty()) addItem(dpb, isc_dpb_sql_role_name, role);
  return dpb;
}

std::string buildTpb(const LTable* options) {
  std::string tpb(1, char(isc_tpb_version3));
  tpb += char(optField(options, "lecture", false) ? isc_tpb_read : isc_tpb_write);

  std::string iso = normaliseIsolation(optField(options, "isolation", "lecturevalidee"));
  if (iso == "instantane" || iso == "snapshot" || iso == "concurrency") {
    tpb += char(isc_tpb_concurrency);
  } else if (iso == "serialisable" || iso == "consistency" || iso == "serializable") {
    tpb += char(isc_tpb_consistency);
  } else {
    // Reached by the default and also by a text that matches none of the names above, which raises
    // no error.
    tpb += char(isc_tpb_read_committed);
    tpb += char(isc_tpb_rec_version);
  }

  Value wait = field(options, "attente");
  // Only the boolean false refuses to wait. An absent option, true, or a number of zero or less
  // waits without a limit.
  if (wait.kind == vkBool && !wait.b) {
    tpb += char(isc_tpb_nowait);
    return tpb;
  }
  tpb += char(isc_tpb_wait);
  if (wait.kind == vkInt || wait.kind == vkNum) {
    int64_t n = lockTimeout(wait);
    if (n > 0) {
      tpb += char(isc_tpb_lock_timeout);
      tpb += char(4);
      // The count is written lowest byte first: 300 seconds gives the bytes 44, 1, 0, 0 after the
      // tag and the length 4.
      for (int i = 0; i < 4; ++i) tpb += char(uint8_t(uint64_t(n) >> (8 * i)));
    }
  }
  return tpb;
}

AttachPlan planAttach(const std::string& database, const std::string& user, const std::string& password,
                      const LTable* options) {
  AttachPlan plan;
  plan.dpb = buildDpb(user, password, options);
  // The attach call takes the name's length as a signed 16-bit number, at most 32767.
  if (database.size() >= 32768) rtError("firebird : nom de base trop long");
  // The default transaction options are checked before the attach, so that
  // a bad option never leaves a database attached.
  plan.tpb = buildTpb(options);
  return plan;
}

Value attach(Interp& ctx, const std::string& database, const std::string& user, const std::string& password,
             const LTable* options) {
  AttachPlan plan = planAttach(database, user, password, options);
  StatusVector status{};
  FbHandle db = 0;
  {
    // Other script threads can run during the call, so this block touches only C++ strings and
    // local variables. The failure is raised after it, with the lock held again.
    WithoutLock unlocked(ctx);
    fbApi().isc_attach_database(status.data(), int16_t(database.size()), database.c_str(), &db,
                                int16_t(plan.dpb.size()), plan.dpb.data());
  }
  if (failed(status.data())) rtError("firebird : connexion à " + database + " : " + statusText(status.data()));

  Ref<FirebirdConn> conn = makeRef<FirebirdConn>();
  conn->db = db;
  conn->tpb = std::move(plan.tpb);
  // The closer holds its own reference, so the connection outlives the script's last one for as
  // long as the closer is registered.
  addCloser(ctx, conn.get(), [conn] { closeConn(*conn); });
  return wrap(ctx, conn.get(), "firebird", connMethods());
}

void closeConn(FirebirdConn& conn) noexcept {
  if (conn.closed) return;
  // An iteration holds a statement and perhaps its own transaction: the
  // database could not be detached while they are open.
  std::vector<std::weak_ptr<ConnChild>> children = std::move(conn.children);
  // The walk uses the local list, so a child may change conn.children while it ends without
  // disturbing the loop.
  conn.children.clear();
  for (auto& weak : children)
    if (auto child = weak.lock()) child->cutOff();
  const FbApi& api = fbApi();
  if (conn.tr != 0) {
    StatusVector status{};
    api.isc_rollback_transaction(status.data(), &conn.tr);
    conn.tr = 0;
  }
  // Set whatever the detach then answers, so a second call returns at once and the handle is not
  // detached twice.
  conn.closed = true;
  StatusVector status{};
  api.isc_detach_database(status.data(), &conn.db);
}

}  // namespace varno::fb
