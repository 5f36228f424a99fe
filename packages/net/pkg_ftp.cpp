#include "packages/net/pkg_ftp.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errno_text.h"
#include "base/file_replace.h"
#include "base/kb_assert.h"
#include "base/paths.h"
#include "base/text.h"
#include "lang/api.h"
#include "lang/native_class.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "packages/file_ops.h"
#include "packages/net/net_limits.h"
#include "packages/net/net_socket.h"

namespace varno {

namespace {

// Time limits of the protocol, in milliseconds.
constexpr int64_t kConnectMs = 30000;
constexpr int64_t kReplyLineMs = 30000;
constexpr int64_t kDataReadMs = 60000;
constexpr size_t kDataBlock = 65536;
// The most one read of a data connection takes. A read hands over what the
// socket holds, often megabytes on a fast link: reads of 64 KiB made a
// large download cost about a fifth more in system calls and wake-ups.
constexpr size_t kDataRead = size_t(1) << 20;

// Bounds on what a server can make us hold: one reply (all its lines), and
// data kept in memory (lire without a local file, liste), which the program
// can raise with ftp.limite. Data saved to a local file streams to the disk
// and has no bound.
constexpr size_t kMaxReplyBytes = 64 * 1024;
constexpr int64_t kDefaultDataLimit = int64_t(512) << 20;
std::atomic<int64_t> dataLimit{kDefaultDataLimit};

// The script object "ftp". Invariant: `sock` (the control connection) is
// open exactly while `closed` is false; `host` serves every data
// connection, whatever address PASV names.
struct FtpSession : HostObject {
  std::unique_ptr<NetSock> sock;
  bool closed = false;
  std::string host;
};

void closeSession(FtpSession& s) {
  if (s.closed) return;
  s.closed = true;
  s.sock->close();
}

thread_local Ref<LTable> sessionMethods;

FtpSession& checkFtp(Interp& ctx, const ValueList& args, const char* fname) {
  FtpSession& s = checkUser<FtpSession>(ctx, args, 1, fname, "connexion ftp");
  if (s.closed) rtError("connexion ftp fermée");
  KB_ASSERT(s.sock);  // the control connection is open while not closed
  return s;
}

bool hasBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

// A command as messages show it: never the password.
std::string shownCommand(const std::string& cmd) { return cmd.rfind("PASS", 0) == 0 ? "PASS ****" : cmd; }

struct FtpReply {
  int64_t code = 0;
  std::string text;
};

// One line of the control connection: "" when it closed first, CR LF for
// an empty line.
std::string replyLine(NetSock& sock) {
  std::string line;
  if (!sock.readLine(line, deadlineIn(kReplyLineMs))) return "";
  return line.empty() ? "\r\n" : line;
}

bool endsReply(const std::string& line, std::string_view prefix) {
  return line.size() > 3 && line.compare(0, 3, prefix) == 0 && line[3] == ' ';
}

// The text of one reply, its lines joined by "\n" ("" when the connection
// closed first): a multi-line reply runs to the line that starts with its
// code and a space. tooLong when it passed kMaxReplyBytes (the rest is left
// unread).
std::string readReplyText(NetSock& sock, bool& tooLong) {
  tooLong = false;
  std::string text = replyLine(sock);
  if (text.size() > 3 && text[3] == '-') {
    std::string prefix = text.substr(0, 3);
    for (;;) {
      std::string line = replyLine(sock);
      if (line.empty()) break;  // closed
      if (text.size() + line.size() > kMaxReplyBytes) {
        tooLong = true;
        break;
      }
      text += "\n" + line;
      if (endsReply(line, prefix)) break;
    }
  }
  return text;
}

FtpReply checkedReply(std::string text, bool tooLong) {
  if (tooLong || text.size() > kMaxReplyBytes) rtError("ftp : réponse du serveur trop longue (plus de 64 Kio)");
  if (text.size() <= 2) rtError("ftp : réponse invalide du serveur");
  bool ok;
  Value code = str2number(text.substr(0, 3)).second;
  int64_t n = toInteger(code, ok);
  if (!ok || code.kind != vkInt) rtError("ftp : réponse invalide « " + displayableText(text) + " »");
  return {n, std::move(text)};
}

FtpReply ftpReply(Interp& ctx, FtpSession& s) {
  std::string text;
  bool tooLong = false;
  {
    WithoutLock unlocked(ctx);
    text = readReplyText(*s.sock, tooLong);
  }
  return checkedReply(std::move(text), tooLong);
}

// A line break would smuggle a second command to the server. Checked
// before anything of the operation is sent.
void checkCommand(const std::string& cmd) {
  if (hasBreakOrNul(cmd))
    rtError("ftp : commande refusée (retour chariot, saut de ligne ou octet nul) : " +
            shownCommand(cmd.substr(0, cmd.find_first_of(std::string_view("\r\n\0", 3)))));
}

// A server that hung up may have said why before going (421): that reply
// tells more than the failed send, which only shows when none came.
[[noreturn]] void peerGone(const std::string& what) { rtError("ftp : " + what + " : connexion fermée par le serveur"); }

FtpReply ftpCmd(Interp& ctx, FtpSession& s, const std::string& cmd, std::string_view accepted) {
  checkCommand(cmd);
  bool sent = true;
  std::string text;
  bool tooLong = false;
  {
    WithoutLock unlocked(ctx);
    try {
      s.sock->sendAll(cmd + "\r\n");
    } catch (const NetError& e) {
      if (e.kind != NetErrorKind::PeerGone) throw;
      sent = false;
    }
    text = readReplyText(*s.sock, tooLong);
  }
  if (!sent && text.empty()) peerGone(shownCommand(cmd));
  FtpReply r = checkedReply(std::move(text), tooLong);
  if (accepted.find(r.text[0]) == accepted.npos) rtError("ftp : " + shownCommand(cmd) + " → " + r.text);
  return r;
}

std::unique_ptr<NetSock> ftpData(Interp& ctx, FtpSession& s) {
  FtpReply r = ftpCmd(ctx, s, "PASV", "2");
  int64_t port = pasvPort(r.text);
  if (port <= 0) rtError("ftp : réponse PASV invalide");
  // The address of the reply is not used: data goes to the host we chose.
  return tcpConnect(&ctx, s.host, port, false, kConnectMs);
}

// A local file that could not take the data (its message ready).
struct FtpWriteFailure {
  std::string message;
};

[[noreturn]] void dataTooLarge(int64_t limit) {
  rtError("ftp : données trop grandes pour la mémoire (plus de " + std::to_string(limit) +
          " octets) : relevez la limite avec ftp.limite(octets) ou téléchargez dans un fichier");
}

// Receives a data connection to its end: into `out`, bounded by the
// limit, or, with `file`, through `out` to the file piece by piece. Each
// block of kDataBlock bytes has its own time limit. False when the bound
// was passed (the connection is then left unread); in memory a read never
// goes more than one byte past the bound, which is enough to know.
bool receiveData(NetSock& sock, StrBuilder& out, FileReplacer* file, const std::string& local) {
  constexpr size_t kSpill = 1 << 20;
  uint64_t limit = uint64_t(dataLimit.load(std::memory_order_relaxed));  // never negative
  int64_t deadline = deadlineIn(kDataReadMs);
  size_t sinceDeadline = 0;
  for (;;) {
    size_t want = kDataRead;
    if (!file && limit - out.size() + 1 < want) want = size_t(limit - out.size() + 1);  // size() <= limit here
    size_t got = sock.readSome(out.room(want), want, deadline);
    if (got == 0) break;
    out.commit(got);
    if (!file && out.size() > limit) return false;
    if (file && out.size() >= kSpill) {
      if (!file->write(out.view()))
        throw FtpWriteFailure{"écriture impossible de " + local + " : " + errnoText(file->error())};
      out.clear();
    }
    sinceDeadline += got;
    if (sinceDeadline >= kDataBlock) {  // a block is complete: the next one gets its own limit
      deadline = deadlineIn(kDataReadMs);
      sinceDeadline %= kDataBlock;
    }
  }
  if (file && !file->write(out.view()))
    throw FtpWriteFailure{"écriture impossible de " + local + " : " + errnoText(file->error())};
  return true;
}

// One transfer. `file` (with its path, for messages), when given, receives
// a download instead of the returned builder.
StrBuilder ftpTransfer(Interp& ctx, FtpSession& s, const std::string& cmd, std::string_view data, bool upload,
                       FileReplacer* file = nullptr, const std::string& local = "") {
  checkCommand(cmd);  // before TYPE and PASV go out
  ftpCmd(ctx, s, "TYPE I", "2");
  std::unique_ptr<NetSock> dataSock = ftpData(ctx, s);
  ftpCmd(ctx, s, cmd, "12");
  StrBuilder received;
  bool whole = true;
  bool sent = true;
  std::string failure;
  {
    WithoutLock unlocked(ctx);
    try {
      if (upload)
        dataSock->sendAll(data);
      else
        whole = receiveData(*dataSock, received, file, local);
    } catch (const FtpWriteFailure& e) {
      failure = e.message;
    } catch (const NetError& e) {
      if (e.kind != NetErrorKind::PeerGone) throw;
      sent = false;
    }
    dataSock->close();
  }
  if (!failure.empty()) rtError("ftp : " + failure);
  if (!sent) {
    // The server cut the upload short; its report says why (quota, disk
    // full), and never counts as a success.
    FtpReply r = ftpReply(ctx, s);
    if (r.text[0] != '2') rtError("ftp : " + cmd + " → " + r.text);
    peerGone(cmd);
  }
  if (!whole) {
    // The server's report would follow an abandoned transfer at any time:
    // the session cannot be trusted to stay in step, so it ends here.
    closeSession(s);
    dataTooLarge(dataLimit.load());
  }
  // The server's report on the transfer: a transfer it says broke off
  // (426, 451) brought only part of the data, which is no success.
  FtpReply r = ftpReply(ctx, s);
  if (r.text[0] != '2') rtError("ftp : " + cmd + " → " + r.text);
  return received;
}

// ---------------------------------------------------------------------------
// Package function and methods

ValueList ftpConnecter(Interp& ctx, const ValueList& args) {
  LTable& opts = checkTable(ctx, args, 1, "connecter");
  std::string host = optField(&opts, "hote", "");
  int64_t port = optField(&opts, "port", int64_t(21));
  std::string user = optField(&opts, "utilisateur", "anonymous");
  std::string password = optField(&opts, "motdepasse", "");
  if (hasBreakOrNul(user) || hasBreakOrNul(password))
    rtError("ftp : utilisateur ou mot de passe refusé (retour chariot, saut de ligne ou octet nul)");
  std::unique_ptr<NetSock> sock;
  try {
    sock = tcpConnect(&ctx, host, port, false, kConnectMs);
  } catch (const NetError& e) {
    rtError(host + " : " + e.what());
  }
  Ref<FtpSession> s(new FtpSession);
  s->sock = std::move(sock);
  s->host = host;
  try {
    ftpReply(ctx, *s);
    FtpReply r = ftpCmd(ctx, *s, "USER " + user, "23");
    if (r.code == 331) ftpCmd(ctx, *s, "PASS " + password, "2");
  } catch (...) {
    closeSession(*s);
    throw;
  }
  // Closes without QUIT when the program never calls fermer.
  addCloser(ctx, s.get(), [s] {
    try {
      closeSession(*s);
    } catch (...) {
    }
  });
  return {wrap(ctx, s.get(), "ftp", sessionMethods)};
}

ValueList ftpListe(Interp& ctx, const ValueList& args) {
  FtpSession& s = checkFtp(ctx, args, "liste");
  std::string path = optPath(ctx, args, 2, "liste", "");
  bool detail = optBool(args, 3, false);
  StrBuilder received = ftpTransfer(ctx, s, (detail ? "LIST " : "NLST ") + path, "", false);
  std::string_view data = received.view();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= data.size(); ++i) {
    if (i < data.size() && data[i] != '\n' && data[i] != '\r') continue;
    std::string line(data.substr(start, i - start));
    if (!stripAsciiBlanks(line).empty()) lines.push_back(line);
    if (i + 1 < data.size() && data[i] == '\r' && data[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return {toV(lines)};
}

ValueList ftpLire(Interp& ctx, const ValueList& args) {
  FtpSession& s = checkFtp(ctx, args, "lire");
  std::string remote = checkPath(ctx, args, 2, "lire");
  if (arg(args, 3).isNil()) return {ftpTransfer(ctx, s, "RETR " + remote, "", false).take()};
  std::string local = checkPath(ctx, args, 3, "lire");
  // Streams to a temporary file beside the target, renamed over it once
  // the transfer is whole: any size, and the old file stays on failure.
  checkCommand("RETR " + remote);
  FileReplacer file;
  if (!file.open(local, packageSaveOptions()))
    rtError("ftp : écriture impossible de " + local + " : " + errnoText(file.error()));
  ftpTransfer(ctx, s, "RETR " + remote, "", false, &file, local);
  if (!file.commit()) rtError("ftp : écriture impossible de " + local + " : " + errnoText(file.error()));
  return {boolV(true)};
}

ValueList ftpEnvoyer(Interp& ctx, const ValueList& args) {
  FtpSession& s = checkFtp(ctx, args, "envoyer");
  std::string source = checkPath(ctx, args, 2, "envoyer");
  std::string remote = optPath(ctx, args, 3, "envoyer", lastComponent(source));
  std::string data;
  if (pathKind(source) == PathKind::File && !optBool(args, 4, false)) {
    if (!readWholeFile(source, data)) rtError("ftp : lecture impossible de " + source + " : " + errnoText(errno));
  } else {
    data = source;
  }
  ftpTransfer(ctx, s, "STOR " + remote, data, true);
  return {boolV(true)};
}

// The methods that are one command answered by 2xx.
template <const char* Name, const char* Verb>
ValueList simpleCommand(Interp& ctx, const ValueList& args) {
  FtpSession& s = checkFtp(ctx, args, Name);
  std::string path = checkPath(ctx, args, 2, Name);
  ftpCmd(ctx, s, std::string(Verb) + " " + path, "2");
  return {boolV(true)};
}
constexpr char kDossier[] = "dossier", kCwd[] = "CWD";
constexpr char kCreerdossier[] = "creerdossier", kMkd[] = "MKD";
constexpr char kSupprimer[] = "supprimer", kDele[] = "DELE";
constexpr char kSupprimerdossier[] = "supprimerdossier", kRmd[] = "RMD";

ValueList ftpCourant(Interp& ctx, const ValueList& args) {
  FtpSession& s = checkFtp(ctx, args, "courant");
  FtpReply r = ftpCmd(ctx, s, "PWD", "2");
  size_t q1 = r.text.find('"');
  size_t q2 = q1 == std::string::npos ? q1 : r.text.find('"', q1 + 1);
  if (q2 == std::string::npos) return {strV(r.text)};
  return {strV(r.text.substr(q1 + 1, q2 - q1 - 1))};
}

ValueList ftpRenommer(Interp& ctx, const ValueList& args) {
  FtpSession& s = checkFtp(ctx, args, "renommer");
  std::string from = checkPath(ctx, args, 2, "renommer");
  std::string to = checkPath(ctx, args, 3, "renommer");
  // Both names checked before RNFR: a refused RNTO would leave the server
  // waiting for it.
  checkCommand("RNFR " + from);
  checkCommand("RNTO " + to);
  ftpCmd(ctx, s, "RNFR " + from, "3");
  ftpCmd(ctx, s, "RNTO " + to, "2");
  return {boolV(true)};
}

// The bound on data kept in memory, for the whole process: returns the
// bound in force, and sets a new one when given.
ValueList ftpLimite(Interp& ctx, const ValueList& args) { return limitSetting(ctx, args, dataLimit); }

ValueList ftpFermer(Interp& ctx, const ValueList& args) {
  FtpSession& s = checkUser<FtpSession>(ctx, args, 1, "fermer", "connexion ftp");
  if (s.closed) return {boolV(true)};
  try {
    ftpCmd(ctx, s, "QUIT", "2");
  } catch (const VarnoError&) {
    // A refused or garbled answer to QUIT still ends the session.
  }
  dropCloser(ctx, &s);
  closeSession(s);
  return {boolV(true)};
}

// ---------------------------------------------------------------------------
// Registration: one row per function and per session method, in the
// documented order.

constexpr NativeDef kFtpFns[] = {
    {"connecter", "ftp.connecter{hote=, port=21, utilisateur=\"anonymous\", motdepasse=\"\"}",
     "Ouvre une session FTP (mode passif).", ftpConnecter},
    // Registered, not in the package's table: docs/reference/ftp.md says it.
    {"limite", "", "", ftpLimite},
};

constexpr NativeDef kSessionMethods[] = {
    {"liste", "c:liste([chemin], [detail])", "Noms des fichiers (detail = vrai : format détaillé).", ftpListe},
    {"lire", "c:lire(distant, [local])", "Télécharge : renvoie les données, ou les écrit dans le fichier local.",
     ftpLire},
    {"envoyer", "c:envoyer(local_ou_donnees, [distant], [sontdesdonnees])", "Envoie un fichier local (ou des données).",
     ftpEnvoyer},
    {"dossier", "c:dossier(chemin)", "Change de dossier distant.", simpleCommand<kDossier, kCwd>},
    {"courant", "c:courant()", "Dossier distant courant.", ftpCourant},
    {"creerdossier", "c:creerdossier(chemin)", "Crée un dossier.", simpleCommand<kCreerdossier, kMkd>},
    {"supprimerdossier", "c:supprimerdossier(chemin)", "Supprime un dossier.", simpleCommand<kSupprimerdossier, kRmd>},
    {"supprimer", "c:supprimer(chemin)", "Supprime un fichier.", simpleCommand<kSupprimer, kDele>},
    {"renommer", "c:renommer(ancien, nouveau)", "Renomme.", ftpRenommer},
    {"fermer", "c:fermer()", "Ferme la session.", ftpFermer},
};

}  // namespace

std::pair<int64_t, std::string> readFtpReply(NetSock& sock) {
  bool tooLong = false;
  std::string text = readReplyText(sock, tooLong);
  FtpReply r = checkedReply(std::move(text), tooLong);
  return {r.code, std::move(r.text)};
}

int64_t pasvPort(std::string_view reply) {
  size_t open = reply.find('(');
  size_t close = open == std::string_view::npos ? open : reply.find(')', open);
  if (close == std::string_view::npos) return -1;
  std::string_view inner = reply.substr(open + 1, close - open - 1);
  int64_t fields[6];
  size_t n = 0;
  for (size_t start = 0;;) {
    size_t comma = inner.find(',', start);
    std::string_view f = inner.substr(start, comma == std::string_view::npos ? comma : comma - start);
    while (!f.empty() && isAsciiBlank(f.front())) f.remove_prefix(1);
    while (!f.empty() && isAsciiBlank(f.back())) f.remove_suffix(1);
    if (n == 6 || f.empty() || f.size() > 3) return -1;
    int64_t v = 0;
    for (char c : f) {
      if (!isAsciiDigit(c)) return -1;
      v = v * 10 + (c - '0');
    }
    if (v > 255) return -1;
    fields[n++] = v;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (n != 6) return -1;
  int64_t port = fields[4] * 256 + fields[5];
  return port > 0 ? port : -1;
}

Value openFtp(Interp& ctx) {
  Ref<LTable> methods = newLib();
  fns(*methods, kSessionMethods);
  sessionMethods = methods;
  userMeta(ctx, "ftp", methods);
  Ref<LTable> lib = newLib();
  fns(*lib, kFtpFns);
  return tableV(lib);
}

PackageDef ftpPackage() {
  return {"ftp", "Client FTP", false, openFtp, [] { return docs("ftp", {kFtpFns, kSessionMethods}); }};
}

}  // namespace varno
