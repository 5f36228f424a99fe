// Connections to Firebird databases: the connection object that programs
// hold, the reading of the connection arguments, the database and
// transaction parameter buffers (DPB, TPB), the attach and the closing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lang/api.h"
#include "packages/firebird/firebird_client.h"

namespace varno::fb {

// Something that lives on a connection and must end before it detaches
// (a row iteration with its statement and perhaps its own transaction).
struct ConnChild {
  virtual ~ConnChild() = default;
  // Ends it because the connection closes; never raises.
  virtual void cutOff() noexcept = 0;
  // True once it has ended, whatever the way.
  virtual bool ended() const noexcept = 0;
};

// A connection as programs see it (type name "firebird").
// Invariants: `db` holds the attached database until `closed` is set, and
// is never used after; `tr` is 0 or the open explicit transaction; `tpb` is
// a complete transaction parameter buffer (at least its version byte).
// Dropping the last reference does not close it: closeConn does, called by
// fermer or by the closer registered at attach.
struct FirebirdConn : HostObject {
  FbHandle db = 0;
  FbHandle tr = 0;
  std::string tpb;
  bool closed = false;
  int64_t affected = 0;
  // Live row iterations, finished before the database is detached.
  std::vector<std::weak_ptr<ConnChild>> children;
};

// Connection arguments as read from a script's call.
struct ConnArgs {
  std::string database;
  std::string user;
  std::string password;
  Ref<LTable> options;  // may be null
};

// Reads base[, utilisateur[, motdepasse[, options]]] or one table of named
// options; user and password default to $ISC_USER and $ISC_PASSWORD. Errors
// name `fname`. An empty database is left to the caller.
ConnArgs connectArgs(Interp& ctx, const ValueList& args, std::string_view fname);

// Appends one DPB item (tag, length byte, text); a text of 256 bytes or
// more raises "firebird : paramètre de connexion trop long".
void addItem(std::string& dpb, uint8_t tag, std::string_view text);

// The DPB sent with the attach request: version, user and password when
// not empty, character set (option "jeu", default UTF8), role when given.
std::string buildDpb(const std::string& user, const std::string& password, const LTable* options);

// The TPB made of the options "lecture", "isolation" and "attente" (null:
// no options). An "attente" outside the 32-bit range raises.
std::string buildTpb(const LTable* options);

// Everything an attach sends, checked before anything reaches the server.
struct AttachPlan {
  std::string dpb;
  std::string tpb;
};
AttachPlan planAttach(const std::string& database, const std::string& user, const std::string& password,
                      const LTable* options);

// Attaches (the interpreter lock released during the call) and returns the
// new connection as an object value; registers its closer with the
// interpreter. A failed attach leaves nothing behind.
Value attach(Interp& ctx, const std::string& database, const std::string& user, const std::string& password,
             const LTable* options);

// Closes once: ends the live iterations, rolls back an explicit
// transaction, detaches. Library errors are ignored; a closed connection is
// left alone.
void closeConn(FirebirdConn& conn) noexcept;

// The method table of connections, kept per thread by the package's
// opener; attach wraps new connections with it.
Ref<LTable>& connMethods();

}  // namespace varno::fb
