#include "packages/net/http_exchange.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/errno_text.h"
#include "base/kb_assert.h"
#include "base/text.h"
#include "base/unicase.h"
#include "lang/errors.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "packages/file_ops.h"
#include "packages/net/http_url.h"
#include "packages/net/net_limits.h"
#include "packages/net/net_socket.h"
#include "packages/net/net_tls.h"

namespace varno {

namespace {

// ---------------------------------------------------------------------------
// Bounds on what a server can make us hold. A response head is small in
// real life; a body held in memory (lire, envoyer, requete) is bounded by
// a setting the program can raise (http.limite); a body saved to a file
// streams to the disk and has no bound.

constexpr size_t kMaxHeaders = 100;
constexpr size_t kMaxHeadBytes = 64 * 1024;
constexpr int kMaxInterim = 10;
constexpr int64_t kDefaultBodyLimit = int64_t(512) << 20;

std::atomic<int64_t> bodyLimit{kDefaultBodyLimit};

// A request without a time-out still ends when the server stays silent
// (or stops reading) this long: otherwise a server that accepts and never
// answers holds the program for ever.
constexpr int64_t kDefaultIdleLimitMs = 5 * 60 * 1000;
std::atomic<int64_t> idleLimit{kDefaultIdleLimitMs};

[[noreturn]] void bodyTooLarge(int64_t limit) {
  throw HttpError("corps de la réponse trop grand (plus de " + std::to_string(limit) +
                  " octets) : relevez la limite avec http.limite(octets) ou téléchargez dans un fichier");
}

// ---------------------------------------------------------------------------
// The exchange

using HeaderList = std::vector<std::pair<std::string, std::string>>;  // lower-case names

// One response as received: head and body.
struct Response {
  int64_t status = 0;
  std::string reason;
  HeaderList headers;  // in the order received
  StrBuilder body;

  const std::string* header(std::string_view name) const {
    const std::string* found = nullptr;
    for (auto& [n, v] : headers)
      if (n == name) found = &v;
    return found;
  }
};

// A request and its redirects. Invariant: every header name is lower case
// and free of CR, LF and NUL, as is every value; `timeoutMs` is -1 for no
// limit, otherwise the limit of the whole exchange, redirects included,
// from the start of `run` (0 or less: no wait at all); without it each
// connection has the idle bound instead.
struct Exchange {
  std::string method;
  Url url;
  HeaderList headers;
  std::string body;
  int64_t timeoutMs = -1;
  mutable std::shared_ptr<TlsContext> tls;  // made at the first https hop, then shared by the chain
  std::string savePath;                     // "": the body stays in the response
  int64_t until = kNoDeadline;              // the deadline of the whole exchange, set by `run`
  int64_t idleMs = 0;                       // the silence a connection may keep; 0: none

  int64_t deadline() const { return until; }

  bool has(std::string_view name) const {
    for (auto& h : headers)
      if (h.first == name) return true;
    return false;
  }
  void drop(std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return h.first == name; });
  }

  std::string head() const {
    std::string out = method + " " + url.target + " HTTP/1.1\r\n";
    if (!has("host")) out += "Host: " + url.hostHeader() + "\r\n";
    if (!has("connection")) out += "Connection: Keep-Alive\r\n";
    for (auto& [n, v] : headers) {
      // Refused when the program gave them: nothing here ends a line early.
      KB_ASSERT(asciiLower(n) == n && !hasBreakOrNul(n) && !hasBreakOrNul(v));
      out += n + ": " + v + "\r\n";
    }
    if (!has("user-agent")) out += std::string("user-agent: ") + kHttpUserAgent + "\r\n";
    bool noBody = body.empty() && (method == "GET" || method == "HEAD");
    if (!noBody && !has("content-length")) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "\r\n";
    return out;
  }

  std::string line(NetSock& sock) const {
    std::string l;
    if (!sock.readLine(l, deadline())) throw HttpError("connexion fermée par le serveur avant la réponse");
    return l;
  }

  void readHead(NetSock& sock, Response& r) const {
    for (int interim = 0;; ++interim) {
      if (interim > kMaxInterim) throw HttpError("réponse invalide (plus de 10 réponses intermédiaires)");
      size_t headBytes = 0;
      auto headLine = [&] {
        std::string l = line(sock);
        headBytes += l.size() + 2;
        if (headBytes > kMaxHeadBytes) throw HttpError("réponse invalide (en-têtes de plus de 64 Kio)");
        return l;
      };
      std::string status = headLine();
      if (status.rfind("HTTP/1.1 ", 0) != 0 && status.rfind("HTTP/1.0 ", 0) != 0)
        throw HttpError("réponse HTTP invalide");
      r.reason = status.substr(9);
      // Exactly three digits, then a blank or the end: a longer number is
      // no status, and its first three digits are not its value.
      if (r.reason.size() < 3 || !isdigit((unsigned char)r.reason[0]) || !isdigit((unsigned char)r.reason[1]) ||
          !isdigit((unsigned char)r.reason[2]) || (r.reason.size() > 3 && r.reason[3] != ' '))
        throw HttpError("réponse HTTP invalide (statut)");
      r.status = std::stoi(r.reason.substr(0, 3));
      r.headers.clear();
      for (;;) {
        std::string h = headLine();
        if (h.empty()) break;
        if ((h[0] == ' ' || h[0] == '\t') && !r.headers.empty()) {  // a folded continuation
          r.headers.back().second += " " + trim(h);
          continue;
        }
        size_t colon = h.find(':');
        if (colon == h.npos) continue;
        if (r.headers.size() == kMaxHeaders) throw HttpError("réponse invalide (plus de 100 en-têtes)");
        r.headers.emplace_back(asciiLower(trim(h.substr(0, colon))), trim(h.substr(colon + 1)));
      }
      // Interim answers (100 Continue ...) come before the real one.
      if (r.status >= 100 && r.status < 200 && r.status != 101) continue;
      return;
    }
  }

  static std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
  }

  // Where a body saved to a file goes, piece by piece: the builder then
  // only holds the last megabyte, and the file replaces the old one whole
  // once the body is complete.
  mutable std::unique_ptr<FileReplacer> file;

  [[noreturn]] void saveFailed() const {
    throw HttpError("écriture impossible de " + savePath + " : " + errnoText(file->error()));
  }
  void openSaveFile() const {
    file = std::make_unique<FileReplacer>();
    if (!file->open(savePath, packageSaveOptions())) saveFailed();
  }
  void spill(StrBuilder& out, size_t atLeast) const {
    if (!file || out.size() < atLeast) return;
    if (!file->write(out.view())) saveFailed();
    out.clear();
  }
  void finishSaveFile(StrBuilder& out) const {
    if (!file) return;
    spill(out, 0);
    if (!file->commit()) saveFailed();
  }

  // The body kept in memory may not pass the limit; one saved to a file
  // only keeps its last piece here.
  void checkHeld(const StrBuilder& out, uint64_t more) const {
    if (file) return;
    int64_t limit = bodyLimit.load(std::memory_order_relaxed);
    if (more > uint64_t(limit) || out.size() > uint64_t(limit) - more) bodyTooLarge(limit);
  }

  // Exactly n bytes of the body, straight into it.
  void readExact(NetSock& sock, uint64_t n, StrBuilder& out) const {
    constexpr uint64_t kChunk = 65536;
    checkHeld(out, n);
    while (n > 0) {
      size_t want = size_t(n < kChunk ? n : kChunk);
      size_t got = sock.readSome(out.room(want), want, deadline());
      if (got == 0) throw HttpError("réponse tronquée");
      out.commit(got);
      spill(out, kSpill);
      n -= got;
    }
  }
  static constexpr size_t kSpill = 1 << 20;

  // A size line as an error shows it: at most 40 bytes, control bytes as
  // "?".
  static std::string shownSizeLine(std::string_view l) {
    std::string out(l.substr(0, 40));
    for (char& c : out)
      if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
    return l.size() > 40 ? out + "…" : out;
  }

  void readChunked(NetSock& sock, StrBuilder& out) const {
    for (;;) {
      std::string sizeLine = line(sock);
      uint64_t size = 0;
      size_t i = 0;
      for (; i < sizeLine.size() && hexDigit(sizeLine[i]) >= 0; ++i) {
        if (size > (UINT64_MAX >> 4)) throw HttpError("réponse invalide (bloc trop grand)");
        size = size * 16 + uint64_t(hexDigit(sizeLine[i]));
      }
      // After the hexadecimal digits only blanks and an extension after
      // ";" may follow: "0x5" or "5 6" is no size, and reading it as one
      // would end the body early or misplace every later chunk.
      size_t rest = i;
      while (rest < sizeLine.size() && (sizeLine[rest] == ' ' || sizeLine[rest] == '\t')) ++rest;
      if (i == 0 || (rest < sizeLine.size() && sizeLine[rest] != ';'))
        throw HttpError("réponse invalide (taille de bloc « " + shownSizeLine(sizeLine) + " »)");
      if (size == 0) break;
      readExact(sock, size, out);
      // Exactly CR LF ends a chunk: anything else means the sizes and the
      // bytes disagree, and the body would be wrong.
      if (!line(sock).empty()) throw HttpError("réponse invalide (fin de bloc)");
    }
    size_t trailer = 0;
    for (std::string l = line(sock); !l.empty(); l = line(sock)) {  // trailer fields, dropped
      trailer += l.size() + 2;
      if (trailer > kMaxHeadBytes) throw HttpError("réponse invalide (en-têtes de plus de 64 Kio)");
    }
  }

  // Every value of the header `name`, each header's comma-separated list
  // split and trimmed, in the order received.
  static std::vector<std::string> listValues(const Response& r, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& [n, v] : r.headers) {
      if (n != name) continue;
      for (size_t from = 0;;) {
        size_t comma = v.find(',', from);
        out.push_back(trim(std::string_view(v).substr(from, comma == v.npos ? v.npos : comma - from)));
        if (comma == v.npos) break;
        from = comma + 1;
      }
    }
    return out;
  }

  // The header's values as an error shows them: one line of valid UTF-8,
  // at most 60 bytes of each.
  static std::string shownValues(const Response& r, std::string_view name) {
    std::string out;
    for (const auto& [n, v] : r.headers) {
      if (n != name) continue;
      if (!out.empty()) out += " | ";
      out += displayableText(std::string_view(v).substr(0, 60));
    }
    return out;
  }

  // The body's framing: chunked (the only transfer coding undone here),
  // or one length. A coding the body would keep (gzip, ...) or two
  // lengths that disagree would hand the program bytes that are not the
  // body; identical repeated lengths are one length.
  void readBody(NetSock& sock, Response& r) const {
    if (method == "HEAD" || r.status == 204 || r.status == 304 || (r.status >= 100 && r.status < 200)) return;
    if (r.header("transfer-encoding")) {
      std::vector<std::string> codings;
      for (std::string& c : listValues(r, "transfer-encoding"))
        if (!equalsIgnoringAsciiCase(c, "identity")) codings.push_back(std::move(c));
      if (codings.size() == 1 && equalsIgnoringAsciiCase(codings[0], "chunked")) return readChunked(sock, r.body);
      if (!codings.empty())
        throw HttpError("réponse invalide (Transfer-Encoding « " + shownValues(r, "transfer-encoding") + " »)");
    }
    if (r.header("content-length")) {
      std::optional<uint64_t> length;
      for (const std::string& cl : listValues(r, "content-length")) {
        uint64_t n = 0;
        if (cl.empty()) throw HttpError("réponse invalide (Content-Length)");
        for (char c : cl) {
          if (c < '0' || c > '9' || n > UINT64_MAX / 10 - 10) throw HttpError("réponse invalide (Content-Length)");
          n = n * 10 + uint64_t(c - '0');
        }
        if (length && *length != n)
          throw HttpError("réponse invalide (Content-Length « " + shownValues(r, "content-length") + " »)");
        length = n;
      }
      return readExact(sock, *length, r.body);
    }
    for (;;) {  // no length: the body ends when the server closes
      // In memory, one byte past the limit at most is read, to tell a body
      // that just fits from one that does not.
      size_t want = 65536;
      if (!file) {
        uint64_t limit = uint64_t(bodyLimit.load(std::memory_order_relaxed));
        uint64_t room = limit - std::min<uint64_t>(limit, r.body.size()) + 1;
        if (room < want) want = size_t(room);
      }
      size_t got = sock.readSome(r.body.room(want), want, deadline());
      if (got == 0) return;
      r.body.commit(got);
      checkHeld(r.body, 0);
      spill(r.body, kSpill);
    }
  }

  // The request's own context; a plain http request never needs one, so a
  // machine without a CA list can still speak plain http.
  std::shared_ptr<TlsContext> tlsContext() const {
    if (!tls) tls = TlsContext::make();
    return tls;
  }

  static bool isRedirect(int64_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  }

  // One request on a new connection. The body of a redirect that will be
  // followed is not read: the connection just closes.
  Response once(bool lastHop) const {
    int64_t connectMs = idleMs;
    if (until != kNoDeadline) {
      connectMs = until - nowMs();
      if (connectMs <= 0) throw NetError(NetErrorKind::Timeout, kTimeoutText);
    }
    std::unique_ptr<NetSock> sock = tcpConnect(nullptr, url.host, url.port, false, connectMs);
    sock->setIdleLimit(idleMs);
    if (url.https) sock->startTls(tlsContext(), url.host, until);
    // A server may answer before it has read the whole request (a 413 for
    // a body too large) and close: its answer is still the one to give,
    // and the send's failure only when no answer came.
    std::optional<NetError> sendFailure;
    try {
      sock->sendAll(head(), until);
      if (!body.empty()) sock->sendAll(body, until);
    } catch (const NetError& e) {
      if (e.kind != NetErrorKind::PeerGone) throw;
      sendFailure = e;
    }
    // An explicit limit of 0 or less allows no wait at all, however fast
    // the server.
    if (timeoutMs != -1 && timeoutMs <= 0) throw NetError(NetErrorKind::Timeout, kTimeoutText);
    Response r;
    try {
      readHead(*sock, r);
    } catch (const std::exception&) {
      if (sendFailure) throw *sendFailure;
      throw;
    }
    if (lastHop || !isRedirect(r.status)) {
      // Only a successful answer replaces the target file: an error page
      // or a redirect left unfollowed is not the resource.
      if (!savePath.empty() && (r.status < 200 || r.status > 299)) return r;
      if (!savePath.empty()) openSaveFile();
      readBody(*sock, r);
      finishSaveFile(r.body);
    }
    return r;
  }

  // Follows up to 5 redirects; the response after the fifth comes back as
  // it is.
  Response run() {
    if (timeoutMs != -1)
      until = nowMs() + std::max<int64_t>(timeoutMs, 0);
    else
      idleMs = idleLimit.load(std::memory_order_relaxed);
    for (int hops = 0;; ++hops) {
      Response probe = once(hops == 5);
      if (hops == 5 || !isRedirect(probe.status)) return probe;
      const std::string* loc = probe.header("location");
      if (!loc) throw HttpError("redirection sans en-tête Location");
      Url next = parseUrl(resolveLocation(url, *loc));
      if (probe.status != 307 && probe.status != 308) {
        if (method != "HEAD") method = "GET";
        body.clear();
        drop("content-length");
      }
      // Credentials stay with the origin they were given for: scheme, host
      // and port (another port of the same host may be another service).
      // A Host header the program gave names the host and port it was
      // given for.
      bool otherHost = asciiLower(next.host) != asciiLower(url.host) || next.port != url.port;
      if (!sameOrigin(url, next)) {
        drop("authorization");
        drop("cookie");
        drop("proxy-authorization");
        url.userinfo.clear();
        next.userinfo.clear();
        if (otherHost) drop("host");
      }
      url = std::move(next);
    }
  }
};

}  // namespace

HttpResponseParts readHttpResponse(NetSock& sock, const std::string& method) {
  Exchange ex;
  ex.method = method;
  Response r;
  ex.readHead(sock, r);
  ex.readBody(sock, r);
  return {r.status, r.reason, r.headers, std::string(r.body.view())};
}

namespace {

const char* const kMethods[] = {"HEAD", "GET", "POST", "PUT", "DELETE", "TRACE", "OPTIONS", "CONNECT", "PATCH"};

// A header name as HTTP defines it: one or more letters, digits and
// "!#$%&'*+-.^_`|~".
bool isHeaderToken(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos)
      return false;
  return true;
}

// A refused name as it can be shown: control bytes as "?".
std::string shownHeaderName(std::string name) {
  for (char& c : name)
    if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
  return name;
}

// The program's headers: array part, then hash part in order; text keys
// only, nil values skipped, a later name (letter case aside) replacing an
// earlier one in place. Runs under the lock (tostr may call the program).
HeaderList programHeaders(Interp& ctx, const LTable* t, const std::string& shownUrl) {
  HeaderList out;
  if (!t) return out;
  for (auto& [k, v] : snapshotPairs(*t)) {
    if (k.kind != vkStr || v.isNil()) continue;
    std::string name = asciiLower(k.str());
    if (!isHeaderToken(name))
      rtError(shownUrl + " : nom d'en-tête refusé « " + shownHeaderName(name) +
              " » (vide, ou avec un blanc, « : » ou un caractère de contrôle)");
    // A table, function or object without __tostring would go out as
    // its address in memory.
    if (v.kind >= vkTable && metaField(v, "__TOSTRING").isNil())
      rtError(shownUrl + " : valeur de l'en-tête « " + name + " » refusée (" + typeName(v) + " sans __tostring)");
    std::string value = tostr(ctx, v);
    if (hasBreakOrNul(name) || hasBreakOrNul(value)) {
      // The value may be a secret: the message names the header only.
      std::string shownName = name.substr(0, name.find_first_of(std::string_view("\r\n\0", 3)));
      rtError(shownUrl + " : en-tête « " + shownName + " » refusé (retour chariot, saut de ligne ou octet nul)");
    }
    bool replaced = false;
    for (auto& h : out)
      if (h.first == name) h.second = value, replaced = true;
    if (!replaced) out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// The runtime frames the body: a length of the program's own that is not
// the body's would end the request early and send the rest as a second
// request of the program's making (or leave the server waiting), and a
// transfer coding of its own would go out beside the length with a body
// that is not coded. Both are refused before anything is sent.
void checkFraming(const HeaderList& headers, size_t bodySize, const std::string& shownUrl) {
  for (auto& [name, value] : headers) {
    if (name == "transfer-encoding")
      rtError(shownUrl + " : en-tête « transfer-encoding » refusé (le corps part avec sa propre longueur)");
    if (name != "content-length") continue;
    std::string digits = Exchange::trim(value);
    bool number = !digits.empty() && digits.size() <= 19;
    for (char c : digits) number = number && isAsciiDigit(c);
    if (!number || std::stoull(digits) != bodySize)
      rtError(shownUrl + " : en-tête « content-length » refusé (« " + shownHeaderName(value.substr(0, 40)) +
              " » au lieu de " + std::to_string(bodySize) + ", la longueur du corps)");
  }
}

}  // namespace

// The whole request: headers built under the lock; the exchange, and the
// saved file as the body arrives, without it; the result table under it
// again.
Value httpRequest(Interp& ctx, const std::string& method, const std::string& url, const LTable* headers,
                  const std::string& body, int64_t timeoutMs, const std::string& savePath) {
  std::string shown = maskedUrl(url);
  Exchange ex;
  ex.headers = programHeaders(ctx, headers, shown);
  checkFraming(ex.headers, body.size(), shown);
  ex.body = body;
  ex.timeoutMs = timeoutMs;
  ex.method = method;
  ex.savePath = savePath;
  for (char& c : ex.method)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  Response r;
  try {
    bool known = false;
    for (const char* m : kMethods) known = known || ex.method == m;
    if (!known) throw HttpError("méthode HTTP non prise en charge : " + ex.method);
    ex.url = parseUrl(url);
    WithoutLock unlocked(ctx);
    r = ex.run();
  } catch (const VarnoError&) {
    throw;
  } catch (const VarnoStop&) {
    throw;
  } catch (const std::bad_alloc&) {
    rtError(shown + " : " + kOutOfMemory);
  } catch (const std::exception& e) {
    rtError(shown + " : " + e.what());
  }
  if (!savePath.empty() && (r.status < 200 || r.status > 299))
    rtError(shown + " : réponse « " + r.reason + " », " + savePath + " n'est pas modifié");
  Ref<LTable> result = newLTable();
  set(*result, "statut", intV(r.status));
  set(*result, "raison", strV(r.reason));
  set(*result, "corps", r.body.take());
  Ref<LTable> heads = newLTable();
  for (auto& [n, v] : r.headers) rawSet(*heads, strV(n), strV(v));
  set(*result, "entetes", tableV(heads));
  return tableV(result);
}

std::atomic<int64_t>& httpBodyLimit() { return bodyLimit; }

std::atomic<int64_t>& httpIdleLimit() { return idleLimit; }

}  // namespace varno
