#include "packages/net/pkg_ssh.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "lang/interp.h"
#include "lang/native_class.h"
#include "lang/number_text.h"
#include "packages/net/net_socket.h"

extern char** environ;

namespace varno {

namespace {

// One session: connection settings only, fixed when it is made. The
// password never leaves this record but through the child's SSHPASS.
struct SshSession : HostObject {
  std::string host;
  std::string user;
  std::string key;
  std::string password;
  int64_t port = 0;
  std::vector<std::string> options;
};

thread_local Ref<LTable> sshSessionMethods;

SshSession& checkSsh(Interp& ctx, const ValueList& args, const char* fname) {
  return checkUser<SshSession>(ctx, args, 1, fname, "session ssh");
}

// A host or user that the tools could read as an option (a leading "-"),
// or that would split or bend the target (blanks, control characters).
bool unsafeTargetPart(const std::string& s) {
  if (!s.empty() && s[0] == '-') return true;
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7F) return true;
  return false;
}

// An option that would change how the server's key is checked. The
// program's options go to the tools after our own "-o" settings, and the
// first value given to OpenSSH wins only for some keywords, so the keyword
// is refused wherever it appears in an element: glued ("-oX=y"), separate
// ("-o", "X y") or in any letter case, as OpenSSH reads keywords.
bool weakensHostKeyCheck(const std::string& option) {
  static const char* const kKeywords[] = {"stricthostkeychecking", "userknownhostsfile", "globalknownhostsfile",
                                          "knownhostscommand", "checkhostip"};
  std::string lower = asciiLower(option);
  for (const char* k : kKeywords)
    if (lower.find(k) != std::string::npos) return true;
  return false;
}

Ref<SshSession> sshFromOpts(const LTable& opts) {
  Ref<SshSession> s(new SshSession);
  s->host = optField(&opts, "hote", "");
  s->user = optField(&opts, "utilisateur", "");
  s->key = optField(&opts, "clef", "");
  s->password = optField(&opts, "motdepasse", "");
  s->port = optField(&opts, "port", int64_t(0));
  Value list = field(&opts, "options");
  if (list.kind == vkTable) {
    int64_t n = rawLen(*list.t);
    for (int64_t i = 1; i <= n; ++i) s->options.push_back(rawToString(rawGetInt(*list.t, i)));
  }
  if (s->host.empty()) rtError("ssh : champ hote manquant");
  if (unsafeTargetPart(s->host))
    rtError("ssh : champ hote refusé (commence par « - » ou contient un blanc ou un caractère de contrôle)");
  if (unsafeTargetPart(s->user))
    rtError("ssh : champ utilisateur refusé (commence par « - » ou contient un blanc ou un caractère de contrôle)");
  for (const std::string& o : s->options)
    if (weakensHostKeyCheck(o))
      rtError("ssh : option refusée (elle changerait la vérification de la clef de l'hôte) : " + o);
  return s;
}

std::string target(const SshSession& s) { return s.user.empty() ? s.host : s.user + "@" + s.host; }

std::vector<std::string> baseOpts(const SshSession& s, const char* portFlag) {
  std::vector<std::string> out = {"-o", "StrictHostKeyChecking=accept-new", "-o", "ConnectTimeout=20"};
  if (s.password.empty()) out.insert(out.end(), {"-o", "BatchMode=yes"});
  if (s.port > 0) out.insert(out.end(), {portFlag, std::to_string(s.port)});
  if (!s.key.empty()) out.insert(out.end(), {"-i", s.key});
  out.insert(out.end(), s.options.begin(), s.options.end());
  return out;
}

// The full path of an executable found in PATH's folders (links followed),
// or "".
std::string findInPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0;;) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      char real[PATH_MAX];
      return realpath(candidate.c_str(), real) ? std::string(real) : candidate;
    }
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

// Owns the descriptors of a run; closes whatever is still open.
struct Fds {
  int fd[4] = {-1, -1, -1, -1};  // stdin read, stdin write, output read, output write
  ~Fds() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void closeOne(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

// Starts the program, writes `input` while reading the merged output (so
// neither side can fill a pipe and stall the other), reaps the child.
// Runs without the interpreter lock. Raises NetError(NetErrorKind::Os) on a failure of
// the platform.
std::pair<std::string, int64_t> spawnAndWait(const std::vector<std::string>& argv, char** envp,
                                             const std::string& input) {
  Fds p;
  if (pipe2(p.fd, O_CLOEXEC) != 0 || pipe2(p.fd + 2, O_CLOEXEC) != 0) throwOs(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, p.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, p.fd[3], 1);
  posix_spawn_file_actions_adddup2(&actions, p.fd[3], 2);
  // The child starts with default signal handling: the runtime ignores
  // SIGPIPE and SIGXFSZ, which the tools must not inherit.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throwOs(rc);
  p.closeOne(0);
  p.closeOne(3);
  fcntl(p.fd[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (input.empty()) p.closeOne(1);  // a remote command sees the end of its input at once
  std::string out;
  char buf[65536];
  while (p.fd[2] >= 0) {
    pollfd fds[2] = {{p.fd[2], POLLIN, 0}, {p.fd[1], POLLOUT, 0}};
    int n = poll(fds, p.fd[1] >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p.fd[1] >= 0 && fds[1].revents) {
      ssize_t w = write(p.fd[1], input.data() + written, input.size() - written);
      if (w > 0) written += size_t(w);
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) p.closeOne(1);
    }
    if (fds[0].revents) {
      ssize_t r = read(p.fd[2], buf, sizeof buf);
      if (r > 0)
        out.append(buf, size_t(r));
      else if (r == 0 || (errno != EAGAIN && errno != EINTR))
        p.closeOne(2);
    }
  }
  p.closeOne(1);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throwOs(errno);
  int64_t code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return {std::move(out), code};
}

std::pair<std::string, int64_t> runTool(Interp& ctx, const SshSession& s, const std::string& tool,
                                        const std::vector<std::string>& args, const std::string& input = "") {
  std::string toolPath = findInPath(tool);
  if (toolPath.empty()) rtError(tool + " introuvable : installez le client OpenSSH");
  for (const std::string& a : args)
    if (a.find('\0') != std::string::npos) rtError(tool + " : argument refusé (octet nul)");
  std::vector<std::string> argv;
  std::vector<std::string> envStore;
  std::vector<char*> env;
  char** envp = environ;
  if (!s.password.empty()) {
    std::string sshpass = findInPath("sshpass");
    if (sshpass.empty())
      rtError("authentification par mot de passe : installez « sshpass », ou utilisez une clef (clef=)");
    argv = {sshpass, "-e", toolPath};
    // The password goes to sshpass through its variable only, never on a
    // command line that other users could read.
    for (char** e = environ; *e; ++e)
      if (strncmp(*e, "SSHPASS=", 8) != 0) envStore.emplace_back(*e);
    envStore.push_back("SSHPASS=" + s.password);
    for (std::string& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);
    envp = env.data();
  } else {
    argv = {toolPath};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  try {
    WithoutLock unlocked(ctx);
    return spawnAndWait(argv, envp, input);
  } catch (const NetError& e) {
    throw std::runtime_error(tool + " : " + e.what());
  }
}

std::string trimWs(std::string_view s) {
  const char* ws = " \t\n\r\v\f";
  size_t a = s.find_first_not_of(ws);
  if (a == s.npos) return "";
  size_t b = s.find_last_not_of(ws);
  return std::string(s.substr(a, b - a + 1));
}

// Raises the tool's trimmed output when it failed.
void requireSuccess(const std::pair<std::string, int64_t>& r) {
  if (r.second != 0) fail(trimWs(r.first));
}

Value resultTable(const std::pair<std::string, int64_t>& r) {
  return record({{"sortie", strV(r.first)}, {"code", intV(r.second)}});
}

std::pair<std::string, int64_t> runSsh(Interp& ctx, const SshSession& s, const std::string& command) {
  std::vector<std::string> args = baseOpts(s, "-p");
  // "--" ends the options: OpenSSH would otherwise read options again after
  // the destination, and a command such as "-oProxyCommand=..." would run
  // locally.
  args.insert(args.end(), {"--", target(s), command});
  return runTool(ctx, s, "ssh", args);
}

std::pair<std::string, int64_t> sftpBatch(Interp& ctx, const SshSession& s, const std::string& batch) {
  std::vector<std::string> args = baseOpts(s, "-P");
  args.insert(args.end(), {"-b", "-", "--", target(s)});
  return runTool(ctx, s, "sftp", args, batch);
}

// A remote path for a batch line; a line break would end the line and
// start a command of the path's choosing. sftp reads flags inside quotes
// too ("ls -1 "-la""), so a path starting with "-" gets "./" in front.
std::string batchPath(const std::string& path, const char* method) {
  if (path.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    rtError(std::string(method) + " : chemin distant refusé (retour chariot, saut de ligne ou octet nul)");
  return quoteRemote(!path.empty() && path[0] == '-' ? "./" + path : path);
}

// A relative path that a tool would not read as a plain local path: one
// starting with "-" (an option), or, for scp, one with ":" before its first
// "/" (a host: "sauvegarde:copie.txt"). "./" in front keeps its meaning.
std::string asLocalPath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  size_t colon = path.find(':');
  if (path[0] == '-' || (colon != std::string::npos && colon < path.find('/'))) return "./" + path;
  return path;
}

// ---------------------------------------------------------------------------
// Package functions and session methods

ValueList sConnecter(Interp& ctx, const ValueList& args) {
  LTable& opts = checkTable(ctx, args, 1, "connecter");
  Ref<SshSession> s = sshFromOpts(opts);
  if (optBool(args, 2, true)) requireSuccess(runSsh(ctx, *s, "exit"));
  return {wrap(ctx, s.get(), "ssh", sshSessionMethods)};
}

ValueList sExecuterPkg(Interp& ctx, const ValueList& args) {
  LTable& opts = checkTable(ctx, args, 1, "executer");
  Ref<SshSession> s = sshFromOpts(opts);
  return {resultTable(runSsh(ctx, *s, optField(&opts, "commande", "")))};
}

ValueList mSshExecuter(Interp& ctx, const ValueList& args) {
  SshSession& s = checkSsh(ctx, args, "executer");
  std::string command = checkStr(ctx, args, 2, "executer");
  return {resultTable(runSsh(ctx, s, command))};
}

ValueList sshLire(Interp& ctx, const ValueList& args) {
  SshSession& s = checkSsh(ctx, args, "lire");
  std::string remote = checkPath(ctx, args, 2, "lire");
  std::string local = optPath(ctx, args, 3, "lire", lastComponent(remote));
  std::vector<std::string> a = baseOpts(s, "-P");
  a.insert(a.end(), {"-r", "--", target(s) + ":" + remote, asLocalPath(local)});
  requireSuccess(runTool(ctx, s, "scp", a));
  return {boolV(true)};
}

ValueList mEnvoyer(Interp& ctx, const ValueList& args) {
  SshSession& s = checkSsh(ctx, args, "envoyer");
  std::string local = checkPath(ctx, args, 2, "envoyer");
  std::string remote = optPath(ctx, args, 3, "envoyer", lastComponent(local));
  std::vector<std::string> a = baseOpts(s, "-P");
  a.insert(a.end(), {"-r", "--", asLocalPath(local), target(s) + ":" + remote});
  requireSuccess(runTool(ctx, s, "scp", a));
  return {boolV(true)};
}

ValueList mListe(Interp& ctx, const ValueList& args) {
  SshSession& s = checkSsh(ctx, args, "liste");
  std::string path = optPath(ctx, args, 2, "liste", ".");
  auto r = sftpBatch(ctx, s, "ls -1 " + batchPath(path, "liste") + "\n");
  requireSuccess(r);
  std::vector<std::string> names;
  const std::string& out = r.first;
  size_t start = 0;
  for (size_t i = 0; i <= out.size(); ++i) {
    if (i < out.size() && out[i] != '\n' && out[i] != '\r') continue;
    std::string line = trimWs(std::string_view(out).substr(start, i - start));
    if (!line.empty() && line.rfind("sftp>", 0) != 0) names.push_back(line);
    if (i + 1 < out.size() && out[i] == '\r' && out[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return {toV(names)};
}

// The sftp methods that are one batch command on one path.
template <const char* Name, const char* Verb>
ValueList batchCommand(Interp& ctx, const ValueList& args) {
  SshSession& s = checkSsh(ctx, args, Name);
  std::string path = checkPath(ctx, args, 2, Name);
  requireSuccess(sftpBatch(ctx, s, std::string(Verb) + " " + batchPath(path, Name) + "\n"));
  return {boolV(true)};
}
constexpr char kSshCreerdossier[] = "creerdossier", kMkdir[] = "mkdir";
constexpr char kSshSupprimerdossier[] = "supprimerdossier", kRmdir[] = "rmdir";
constexpr char kSshSupprimer[] = "supprimer", kRm[] = "rm";

ValueList mRenommer(Interp& ctx, const ValueList& args) {
  SshSession& s = checkSsh(ctx, args, "renommer");
  std::string from = checkPath(ctx, args, 2, "renommer");
  std::string to = checkPath(ctx, args, 3, "renommer");
  std::string line = "rename " + batchPath(from, "renommer") + " " + batchPath(to, "renommer") + "\n";
  requireSuccess(sftpBatch(ctx, s, line));
  return {boolV(true)};
}

// ---------------------------------------------------------------------------
// Registration: one row per function and per session method, in the
// documented order. Package sftp hands out the same sessions: its one row
// only documents its connecter.

constexpr NativeDef kSshFns[] = {
    {"connecter", "ssh.connecter{hote=, utilisateur=, port=22, clef=, motdepasse=, options={}}",
     "Ouvre une session (vérifie la connexion). Authentification par clef ; motdepasse demande sshpass.", sConnecter},
    {"executer", "ssh.executer{hote=, utilisateur=, commande=, ...}",
     "Exécute une commande sans garder de session : {sortie, code}.", sExecuterPkg},
};

constexpr NativeDef kSshSessionMethods[] = {
    {"executer", "session:executer(commande)", "Exécute une commande distante : {sortie, code}.", mSshExecuter},
    {"lire", "session:lire(distant, [local])", "Télécharge un fichier ou dossier (scp).", sshLire},
    {"envoyer", "session:envoyer(local, [distant])", "Envoie un fichier ou dossier (scp).", mEnvoyer},
    {"liste", "session:liste([chemin])", "Noms d'un dossier distant (sftp).", mListe},
    {"creerdossier", "session:creerdossier(chemin)", "Crée un dossier distant (sftp).",
     batchCommand<kSshCreerdossier, kMkdir>},
    {"supprimerdossier", "session:supprimerdossier(chemin)", "Supprime un dossier distant (sftp).",
     batchCommand<kSshSupprimerdossier, kRmdir>},
    {"supprimer", "session:supprimer(chemin)", "Supprime un fichier distant (sftp).", batchCommand<kSshSupprimer, kRm>},
    {"renommer", "session:renommer(ancien, nouveau)", "Renomme (sftp).", mRenommer},
};

constexpr NativeDef kSftpFns[] = {
    {"connecter", "sftp.connecter{hote=, utilisateur=, port=22, clef=, motdepasse=}",
     "Ouvre une session de transfert (identique à ssh.connecter)."},
};

}  // namespace

std::string quoteRemote(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

Value openSsh(Interp& ctx) {
  Ref<LTable> methods = newLib();
  fns(*methods, kSshSessionMethods);
  sshSessionMethods = methods;
  userMeta(ctx, "ssh", methods);
  Ref<LTable> lib = newLib();
  fns(*lib, kSshFns);
  return tableV(lib);
}

Value openSftp(Interp& ctx) { return openPackage(ctx, "ssh"); }

PackageDef sshPackage() {
  return {"ssh", "SSH (client OpenSSH)", false, openSsh, [] { return docs("ssh", {kSshFns, kSshSessionMethods}); }};
}

PackageDef sftpPackage() {
  return {"sftp", "SFTP : mêmes sessions que ssh", false, openSftp, [] { return docs("sftp", {kSftpFns}); }};
}

}  // namespace varno
