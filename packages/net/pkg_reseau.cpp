/*
 * Gives scripts TCP, TLS and UDP sockets over IPv4, plus name lookup and the host name, and
 * registers the network packages. The opener puts the socket methods in a per-thread table that
 * wrapSock attaches to each new script object, so it must run on a thread before any socket is
 * made there. The functions that make a socket end in wrapSock, which also registers a closer; the
 * methods find their socket again through checkSock, or checkUser for fermer. System calls that
 * may fail run mostly inside netStep, which turns their errors into script errors, and long waits
 * mostly release the interpreter lock. The receive bound is the one setting shared by all threads.
 */
#include "packages/net/pkg_reseau.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>

#include "base/errno_text.h"
#include "base/kb_assert.h"
#include "lang/api.h"
#include "lang/native_class.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "packages/net/net_limits.h"
#include "packages/net/net_socket.h"
#include "packages/net/pkg_ftp.h"
#include "packages/net/pkg_http.h"
#include "packages/net/pkg_ssh.h"

namespace varno {

namespace {

// The script object "socket". Invariant: `sock` is open exactly while
// `closed` is false; timeoutMs <= 0 means receives wait without limit.
struct SocketObj : HostObject {
  // Stays non-null after closing: closeSock closes the NetSock but does not reset the pointer.
  std::unique_ptr<NetSock> sock;
  bool closed = false;
  // In milliseconds. Set by connecter or delai, and read afresh at the start of each recevoir.
  int64_t timeoutMs = -1;
};

// Closes the socket once; the program's fermer and the interpreter's
// shutdown both come here.
void closeSock(SocketObj& s) {
  // Makes a second call a no-op, whichever of the two callers came first.
  if (s.closed) return;
  // Set before the close, so that a close that throws is not tried again later.
  s.closed = true;
  s.sock->close();
}

// The bound on what one receive keeps in memory, for the whole process: a
// peer that streams without end would otherwise grow the program until
// memory runs out. 512 MiB until a program changes it (reseau.limite).
constexpr int64_t kDefaultReceiveLimit = int64_t(512) << 20;
// Atomic because scripts on several threads share it. A receive loads it once at its start, so a
// change applies to later receives only.
std::atomic<int64_t> receiveLimit{kDefaultReceiveLimit};

[[noreturn]] void receiveTooLarge(int64_t limit) {
  rtError("reseau : données reçues trop grandes (plus de " + std::to_string(limit) +
          " octets) : relevez la limite avec reseau.limite(octets)");
}

// maxLine is the limit that applied to this call: the smaller of the receive bound and
// NetSock::kMaxLine.
[[noreturn]] void lineTooLong(size_t maxLine) {
  rtError("reseau : ligne reçue trop longue (plus de " + std::to_string(maxLine) + " octets)");
}

// The socket method table, made by the opener of each thread.
thread_local Ref<LTable> sockMethods;

// Takes ownership of the socket. The closer's copy of the Ref keeps the object alive even when the
// script drops it, so the connection stays open until fermer or the shutdown.
Value wrapSock(Interp& ctx, std::unique_ptr<NetSock> sock, int64_t timeoutMs) {
  Ref<SocketObj> obj(new SocketObj);
  obj->sock = std::move(sock);
  obj->timeoutMs = timeoutMs;
  // Held until closed: fermer takes the closer back out, so that a server
  // accepting clients for days does not pile up closers.
  addCloser(ctx, obj.get(), [obj] {
    // Swallows errors, so that one failed close does not stop the shutdown from going on.
    try {
      closeSock(*obj);
    } catch (...) {
    }
  });
  return wrap(ctx, obj.get(), "socket", sockMethods);
}

// Argument 1 is the socket itself, so a method's own arguments start at 2. The reference is good
// only as long as the caller's arguments hold the object.
SocketObj& checkSock(Interp& ctx, const ValueList& args, const char* fname) {
  SocketObj& s = checkUser<SocketObj>(ctx, args, 1, fname, "socket");
  if (s.closed) rtError("socket fermé");
  KB_ASSERT(s.sock);  // open while not closed
  return s;
}

// Runs a network step; its operating-system and time-out errors become
// run-time errors with their text (prefixed when asked), TLS errors pass
// unchanged. The step releases the lock itself where it waits.
template <class F>
auto netStep(F&& step, const std::string& prefix = "") -> decltype(step()) {
  // The return type follows the step's, so a step may return a descriptor, a socket or nothing.
  try {
    return step();
  } catch (const NetError& e) {
    // Rethrows the same exception object, so the caller still sees a NetError of kind Tls and no
    // prefix is added.
    if (e.kind == NetErrorKind::Tls) throw;
    rtError(prefix + e.what());
  }
}

// Resolves a name or dotted address and takes the first result. Asking for AF_INET only is what
// makes the cast to sockaddr_in valid. Throws NetError, so callers run it inside netStep.
sockaddr_in ipv4Address(const std::string& host, int64_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) {
    if (res) freeaddrinfo(res);
    throw NetError(NetErrorKind::Os, resolverErrorText(rc));
  }
  // Copied out before freeaddrinfo releases the list it points into.
  sockaddr_in a = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
  freeaddrinfo(res);
  // The lookup was given no service, so the port is filled in here, in network byte order. Only
  // the low 16 bits are kept: 65616 becomes 80.
  a.sin_port = htons(uint16_t(port & 0xFFFF));
  return a;
}

Value addressRecord(const sockaddr_in& a, const char* dataKey = nullptr, std::string data = {}) {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  std::vector<std::pair<std::string, Value>> pairs;
  if (dataKey) pairs.emplace_back(dataKey, strV(data));
  pairs.emplace_back("adresse", strV(text));
  pairs.emplace_back("port", intV(ntohs(a.sin_port)));
  return record(pairs);
}

// ---------------------------------------------------------------------------
// Package functions

ValueList rConnecter(Interp& ctx, const ValueList& args) {
  std::string host = checkStr(ctx, args, 1, "connecter");
  int64_t port = checkInt(ctx, args, 2, "connecter");
  const LTable* opts = asTable(arg(args, 3));
  bool useTls = optField(opts, "tls", false);
  int64_t connectMs = secondsToMs(optField(opts, "delai", 0.0));
  // The same option gives both limits, but the defaults differ: 0 seconds for connecting, and a
  // negative value here, which means receives wait without limit.
  int64_t recvMs = secondsToMs(optField(opts, "delai", -0.001));
  std::unique_ptr<NetSock> sock = netStep([&] { return tcpConnect(&ctx, host, port, useTls, connectMs); },
                                          host + ":" + std::to_string(port) + " : ");
  return {wrapSock(ctx, std::move(sock), recvMs)};
}

ValueList rEcouter(Interp& ctx, const ValueList& args) {
  int64_t port = checkInt(ctx, args, 1, "ecouter");
  std::string host = optStr(ctx, args, 2, "ecouter", "0.0.0.0");
  int fd = netStep([] { return newSocketFd(true); });
  // Wrapped before bind and listen, so that a failure there unwinds through the NetSock's
  // destructor.
  auto sock = std::make_unique<NetSock>(fd, true);
  netStep([&] {
    int one = 1;
    // Must come before bind. It lets a restarted server take its port again while old connections
    // on it are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = ipv4Address(host, port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throwOs(errno);
    // The backlog is a request: the kernel lowers it to its own maximum.
    if (listen(fd, 4096) != 0) throwOs(errno);
  });
  return {wrapSock(ctx, std::move(sock), -1)};
}

ValueList rUdp(Interp& ctx, const ValueList& args) {
  // Without a port the socket stays unbound, and the system picks a local port at the first send.
  bool bindIt = !arg(args, 1).isNil();
  int64_t port = bindIt ? checkInt(ctx, args, 1, "udp") : 0;
  std::string host = bindIt ? optStr(ctx, args, 2, "udp", "0.0.0.0") : "";
  int fd = netStep([] { return newSocketFd(false); });
  auto sock = std::make_unique<NetSock>(fd, false);
  if (bindIt)
    netStep([&] {
      sockaddr_in a = ipv4Address(host, port);
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throwOs(errno);
    });
  return {wrapSock(ctx, std::move(sock), -1)};
}

ValueList rResoudre(Interp& ctx, const ValueList& args) {
  std::string host = checkStr(ctx, args, 1, "resoudre");
  std::string addr;
  bool found = false;
  {
    // The block ends before the error is raised, so rtError runs with the interpreter lock held
    // again; `found` carries the outcome out.
    WithoutLock unlocked(ctx);
    try {
      addr = resolveFirst(host);
      found = true;
    } catch (const NetError&) {
    }
  }
  if (!found) rtError(host + " : nom introuvable");
  return {strV(addr)};
}

ValueList rNomhote(Interp&, const ValueList&) {
  char name[256];
  if (gethostname(name, sizeof name) != 0) throwOs(errno);
  // gethostname need not end a truncated name with a zero, so the last byte is forced.
  name[sizeof name - 1] = 0;
  return {strV(name)};
}

// ---------------------------------------------------------------------------
// Socket methods

ValueList sEnvoyer(Interp& ctx, const ValueList& args) {
  SocketObj& s = checkSock(ctx, args, "envoyer");
  // A copy of its own, so the bytes stay put while the lock is released during the send.
  std::string data = checkStr(ctx, args, 2, "envoyer");
  netStep([&] {
    WithoutLock unlocked(ctx);
    try {
      s.sock->sendAll(data);
    } catch (const NetError& e) {
      // The count would claim bytes that never left.
      if (e.kind == NetErrorKind::PeerGone) throw NetError(NetErrorKind::Os, std::string("reseau : ") + kPeerGoneText);
      throw;
    }
  });
  // Reached only when sendAll returned without an error, so the count is the full size in bytes,
  // not characters: "é" in UTF-8 counts 2.
  return {intV(int64_t(data.size()))};
}

enum class RecvMode : uint8_t { Line, All, Count };

// Picks a mode from argument 2, tries the line buffer, then reads with the lock released. The
// results come back through `line` or `out` and two flags, and the script errors are raised after
// the lock is taken again. Returns nil when nothing was got.
ValueList sRecevoir(Interp& ctx, const ValueList& args) {
  SocketObj& s = checkSock(ctx, args, "recevoir");
  const Value& m = arg(args, 2);
  RecvMode mode = RecvMode::Line;
  int64_t count = 0;
  if (m.isNumber()) {
    bool ok;
    count = toInteger(m, ok);  // a fraction or an overflow counts as 0
    if (count < 0) argError(2, "recevoir", "nombre d'octets positif ou nul attendu");
    mode = RecvMode::Count;
  } else if (m.kind == vkStr) {
    std::string_view t = m.str();
    while (!t.empty() && t.front() == '*') t.remove_prefix(1);
    while (!t.empty() && t.back() == '*') t.remove_suffix(1);
    // Stars around the letter are dropped, so "*t" equals "t". Other strings, "l" included, and a
    // missing mode leave the default, one line.
    if (t == "t" || t == "a" || t == "tout") mode = RecvMode::All;
  }
  // Returns nil without touching the socket, so this nil does not mean that the peer closed.
  if (mode == RecvMode::Count && count == 0) return {Value()};
  int64_t limit = s.timeoutMs;
  NetSock& sock = *s.sock;
  // Every mode keeps at most the bound; a line, at most the line length
  // too. Past them the call fails: a cut would pass for the whole.
  int64_t bound = receiveLimit.load(std::memory_order_relaxed);
  size_t maxLine = uint64_t(bound) < NetSock::kMaxLine ? size_t(bound) : NetSock::kMaxLine;
  StrBuilder out;
  std::string line;
  // A line already received is handed out without releasing the lock:
  // nothing waits, and a loop over many short lines stays cheap.
  if (mode == RecvMode::Line && sock.bufferedLine(line, maxLine)) {
    // bufferedLine can report a line longer than allowed, so its size is checked before it is
    // handed out.
    if (line.size() > maxLine) lineTooLong(maxLine);
    return {strV(line)};
  }
  bool got = true, whole = true;
  netStep([&] {
    WithoutLock unlocked(ctx);
    if (mode == RecvMode::All) {
      // `got` stays true here, so a peer that closes without sending gives an empty result, not
      // nil. This mode passes on the limit itself, while the other two turn it into one deadline
      // for the call.
      whole = sock.readAllInto(out, limit, uint64_t(bound));
    } else if (mode == RecvMode::Count) {
      // One byte past the bound at most, to tell a count that fits.
      uint64_t n = uint64_t(count) <= uint64_t(bound) ? uint64_t(count) : uint64_t(bound) + 1;
      // With a bound of 10 and a count of 25, n is 11. If 11 bytes arrive, `whole` turns false and
      // the call fails; if the read ends after 8, those 8 are returned.
      sock.readCountInto(out, n, deadlineIn(limit));
      got = out.size() > 0;
      whole = out.size() <= uint64_t(bound);
    } else {
      got = sock.readLine(line, deadlineIn(limit), maxLine);
    }
  });
  if (!whole) receiveTooLarge(bound);
  if (!got) return {Value()};
  if (mode == RecvMode::Line && line.size() > maxLine) lineTooLong(maxLine);
  return {mode == RecvMode::Line ? strV(line) : out.take()};
}

// The bound on one receive: returns the bound in force, and sets a new one
// when given.
ValueList rLimite(Interp& ctx, const ValueList& args) { return limitSetting(ctx, args, receiveLimit); }

// Nil removes the limit. Only recevoir uses this value: accepter and recevoirde wait with
// kNoDeadline.
ValueList sDelai(Interp& ctx, const ValueList& args) {
  SocketObj& s = checkSock(ctx, args, "delai");
  s.timeoutMs = arg(args, 2).isNil() ? -1 : secondsToMs(checkNum(ctx, args, 2, "delai"));
  return {};
}

ValueList sAccepter(Interp& ctx, const ValueList& args) {
  SocketObj& s = checkSock(ctx, args, "accepter");
  int listenFd = s.sock->fd();
  int fd = netStep([&] {
    WithoutLock unlocked(ctx);
    for (;;) {
      // On Linux an accepted socket does not inherit the listener's flags, so they are set in the
      // same call.
      int c = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c >= 0) return c;
      // ECONNABORTED means that one client left before it was accepted; the listener still works,
      // so it waits for the next.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        waitFd(listenFd, false, kNoDeadline);
        continue;
      }
      throwOs(errno);
    }
  });
  return {wrapSock(ctx, std::make_unique<NetSock>(fd, true), -1)};
}

ValueList sEnvoyervers(Interp& ctx, const ValueList& args) {
  SocketObj& s = checkSock(ctx, args, "envoyervers");
  std::string host = checkStr(ctx, args, 4, "envoyervers");
  int64_t port = checkInt(ctx, args, 3, "envoyervers");
  std::string data = checkStr(ctx, args, 2, "envoyervers");
  netStep([&] {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    // Asking for datagram sockets keeps the list from repeating each address once per socket type.
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0) throw NetError(NetErrorKind::Os, resolverErrorText(rc));
    // Frees the list on every way out of the step, whether by return or by exception.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> hold(res, freeaddrinfo);
    // Reported if the list holds no address to try; otherwise the last sendto error replaces it.
    int err = EHOSTUNREACH;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
      sockaddr_in a = *reinterpret_cast<sockaddr_in*>(ai->ai_addr);
      a.sin_port = htons(uint16_t(port & 0xFFFF));
      // Up to 100 tries per address: a full send buffer waits until writable and an interrupted
      // call repeats at once. Another error moves on to the next address, and the first success
      // ends the step.
      for (int tries = 0; tries < 100; ++tries) {
        if (sendto(s.sock->fd(), data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a) >=
            0)
          return;
        err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) {
          waitFd(s.sock->fd(), true, kNoDeadline);
          continue;
        }
        if (err != EINTR) break;
      }
    }
    throwOs(err);
  });
  return {boolV(true)};
}

ValueList sRecevoirde(Interp& ctx, const ValueList& args) {
  SocketObj& s = checkSock(ctx, args, "recevoirde");
  // Bytes of a datagram beyond this size are lost, since recvfrom drops what does not fit.
  int64_t size = optInt(ctx, args, 2, "recevoirde", 8192);
  if (size <= 0) argError(2, "recevoirde", "taille positive attendue");
  if (size > 65535) size = 65535;  // no datagram is larger
  std::string buf(size_t(size), '\0');
  sockaddr_in from{};
  int fd = s.sock->fd();
  netStep([&] {
    WithoutLock unlocked(ctx);
    for (;;) {
      // Reset on each try, because recvfrom overwrites it with the length of the sender's address.
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n >= 0) {
        // Cuts the buffer to what arrived. Zero is a valid empty datagram here, not the end of a
        // connection.
        buf.resize(size_t(n));
        return;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        waitFd(fd, false, kNoDeadline);
        continue;
      }
      throwOs(errno);
    }
  });
  return {addressRecord(from, "donnees", buf)};
}

ValueList sDistant(Interp& ctx, const ValueList& args) {
  SocketObj& s = checkSock(ctx, args, "distant");
  sockaddr_in a{};
  socklen_t len = sizeof a;
  netStep([&] {
    // Fails on a socket without a peer, such as a listening one, and the script gets the system's
    // error text.
    if (getpeername(s.sock->fd(), reinterpret_cast<sockaddr*>(&a), &len) != 0) throwOs(errno);
  });
  return {addressRecord(a)};
}

ValueList sFermer(Interp& ctx, const ValueList& args) {
  // Does not go through checkSock, which refuses closed sockets, so closing twice simply returns
  // true again.
  SocketObj& s = checkUser<SocketObj>(ctx, args, 1, "fermer", "socket");
  if (!s.closed) {
    // Removes the closer and the reference it holds, so the closed object can be freed before the
    // shutdown.
    dropCloser(ctx, &s);
    closeSock(s);
  }
  return {boolV(true)};
}

// ---------------------------------------------------------------------------
// Registration: one row per function and per socket method, in the
// documented order.

constexpr NativeDef kReseauFns[] = {
    {"connecter", "reseau.connecter(hote, port, [options])",
     "Connexion TCP. options : tls (vrai pour TLS), delai (secondes).", rConnecter},
    {"ecouter", "reseau.ecouter(port, [hote])", "Socket serveur TCP.", rEcouter},
    {"udp", "reseau.udp([port], [hote])", "Socket UDP, éventuellement lié à un port.", rUdp},
    {"resoudre", "reseau.resoudre(hote)", "Adresse IP d'un nom.", rResoudre},
    {"nomhote", "reseau.nomhote()", "Nom de la machine.", rNomhote},
    // Registered, not in the package's table: docs/reference/reseau.md says it.
    {"limite", "", "", rLimite},
};

constexpr NativeDef kSocketMethods[] = {
    {"envoyer", "s:envoyer(donnees)", "Envoie des octets ; renvoie le nombre envoyé.", sEnvoyer},
    {"recevoir", "s:recevoir([mode])",
     "Reçoit : \"l\" une ligne (défaut), \"t\" tout jusqu'à la fermeture, ou un nombre d'octets ; nul si la "
     "connexion est fermée.",
     sRecevoir},
    {"delai", "s:delai(secondes)", "Délai maximal des réceptions (nul = aucun).", sDelai},
    {"accepter", "s:accepter()", "Attend un client (socket serveur) ; renvoie son socket.", sAccepter},
    {"envoyervers", "s:envoyervers(donnees, port, hote)", "Envoi UDP.", sEnvoyervers},
    {"recevoirde", "s:recevoirde([taille])", "Réception UDP : {donnees, adresse, port}.", sRecevoirde},
    {"distant", "s:distant()", "{adresse, port} de l'autre extrémité.", sDistant},
    {"fermer", "s:fermer()", "Ferme le socket.", sFermer},
};

}  // namespace

Value openReseau(Interp& ctx) {
  Ref<LTable> methods = newLib();
  fns(*methods, kSocketMethods);
  // wrapSock reads this on the same thread, so it is set before the package table reaches the
  // script.
  sockMethods = methods;
  userMeta(ctx, "socket", methods);
  Ref<LTable> lib = newLib();
  fns(*lib, kReseauFns);
  return tableV(lib);
}

PackageDef reseauPackage() {
  // The documentation comes from the same tables that the opener registers, so a new row serves
  // both.
  return {"reseau", "Sockets TCP/UDP", false, openReseau, [] { return docs("reseau", {kReseauFns, kSocketMethods}); }};
}

void initReseau() {
  static std::once_flag once;
  // If a registration throws, the flag stays unset and a later call runs the whole list again. The
  // opener of sftp opens ssh by name, so both must be registered.
  std::call_once(once, [] {
    registerPackage(reseauPackage());
    registerPackage(httpPackage());
    registerPackage(ftpPackage());
    registerPackage(sshPackage());
    registerPackage(sftpPackage());
  });
}

}  // namespace varno
