// IPv4 stream and datagram sockets with one read buffer, the common ground
// of reseau, http and ftp. Nothing here touches script values: callers
// release the interpreter lock around every call that may wait.
//
// Time limits are absolute deadlines on the monotonic clock in
// milliseconds (kNoDeadline: wait as long as the system does); a helper
// turns a per-call limit into one.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lang/interp.h"
#include "lang/without_lock.h"

namespace varno {

class TlsConn;
class TlsContext;

// What failed: the operating system (or the resolver), a time limit, TLS,
// or a send to a peer that has gone (reset, broken pipe): the bytes did not
// all leave, but what the peer sent before going may still be read.
enum class NetErrorKind : uint8_t { Os, Timeout, Tls, PeerGone };

// An error of the network layer; what() is its text alone, callers add the
// host or URL in front where the message needs it.
struct NetError : std::runtime_error {
  NetErrorKind kind;
  NetError(NetErrorKind k, const std::string& text) : std::runtime_error(text), kind(k) {}
};

// The text of a time-out, the same wherever a wait runs out.
inline constexpr const char* kTimeoutText = "délai dépassé";
// The text of a send to a peer that has gone.
inline constexpr const char* kPeerGoneText = "connexion fermée par le pair";

// Raises NetError(NetErrorKind::Os) with the text of errno `err`.
[[noreturn]] void throwOs(int err);

constexpr int64_t kNoDeadline = -1;
int64_t nowMs();
// The deadline of a wait of `limitMs` from now; a limit of 0 or less means
// none.
inline int64_t deadlineIn(int64_t limitMs) { return limitMs > 0 ? nowMs() + limitMs : kNoDeadline; }
// Waits until fd is readable (or writable); raises NetError(NetErrorKind::Timeout) when
// the deadline passes first. A deadline already past fails at once.
// `fd` stays non-blocking: every wait of this layer goes through here.
void waitFd(int fd, bool forWrite, int64_t deadlineMs);
// The same wait, also bounded by `idleMs` from now when that is above 0: a
// peer that stays silent (or does not read) that long fails with the
// time-out text and the silent time. Each wait starts the idle bound
// afresh, so any byte that moves resets it.
void waitFdIdle(int fd, bool forWrite, int64_t deadlineMs, int64_t idleMs);
// "délai dépassé (aucun octet échangé pendant 5 min)", the time as given.
std::string idleTimeoutText(int64_t idleMs);

// The first IPv4 address of a name in dotted form; raises NetError(NetErrorKind::Os)
// with the resolver's text when there is none.
std::string resolveFirst(const std::string& host);

// One socket and its read buffer. Invariants: `buf_[pos_..]` holds bytes
// received and not yet handed out, in order, and every read of any mode
// takes from there before the socket; a TCP socket is non-blocking so that
// every wait goes through waitFd with its deadline; the descriptor is
// close-on-exec. Not thread-safe: one caller at a time.
class NetSock {
 public:
  NetSock(int fd, bool stream);  // takes ownership of fd
  ~NetSock();
  NetSock(const NetSock&) = delete;
  NetSock& operator=(const NetSock&) = delete;

  int fd() const { return fd_; }

  // Wraps the connected socket in TLS (handshake bounded by the deadline).
  void startTls(std::shared_ptr<TlsContext> ctx, const std::string& host, int64_t deadlineMs);
  // Bounds every later wait of this socket (reads, sends, the handshake)
  // by `ms` of silence as well as by its deadline; 0 or less: no such
  // bound. Set before startTls for the handshake to have it.
  void setIdleLimit(int64_t ms) { idleMs_ = ms; }

  // Line mode: false when the connection ends (closed or reset) before a
  // line end; the unfinished line is dropped. A line ends at LF, CR LF, or
  // a CR followed by another byte (kept for the next read); a line longer
  // than maxLine bytes comes in pieces of maxLine + 1 bytes, so a caller
  // that refuses longer lines knows one by its size.
  static constexpr size_t kMaxLine = 1000000;
  bool readLine(std::string& line, int64_t deadlineMs, size_t maxLine = kMaxLine);
  // A line already whole in the buffer, taken without any wait; false
  // when reading it would need the socket.
  bool bufferedLine(std::string& line, size_t maxLine = kMaxLine);
  // Up to n bytes appended to `out`, fewer when the peer closes first; all
  // must arrive by the deadline. The bytes go straight into `out`, which
  // grows as they come (a large n reserves nothing).
  void readCountInto(StrBuilder& out, uint64_t n, int64_t deadlineMs);
  // Everything until the peer closes, appended to `out`; each block of
  // `block` bytes must arrive within limitMs (0 or less: no limit). False
  // when more than maxBytes came: the read stops one byte past them, and
  // the rest stays unread.
  bool readAllInto(StrBuilder& out, int64_t limitMs, uint64_t maxBytes, size_t block = 4096);
  // Bytes into dst: the buffered ones first, else one read of the socket;
  // 0 at the end of the stream.
  size_t readSome(char* dst, size_t len, int64_t deadlineMs);

  // Sends every byte by the deadline; raises NetError(NetErrorKind::PeerGone) when the
  // peer has gone before all of them left.
  void sendAll(std::string_view data, int64_t deadlineMs = kNoDeadline);
  // Closes (TLS first sends its closing alert). Idempotent.
  void close();

 private:
  // Reads into the buffer once: bytes added, 0 at the end of the stream.
  size_t fill(int64_t deadlineMs);
  size_t buffered() const { return buf_.size() - pos_; }
  const char* bufferedData() const { return buf_.data() + pos_; }
  void consume(size_t n);
  size_t rawRead(char* dst, size_t len, int64_t deadlineMs);

  int fd_;
  bool stream_;
  std::unique_ptr<TlsConn> tls_;
  std::string buf_;
  size_t pos_ = 0;
  size_t scanned_ = 0;  // bytes after pos_ already known to hold no line end
  bool eof_ = false;
  int64_t idleMs_ = 0;
};

// A new IPv4 socket, TCP stream or UDP, non-blocking and close-on-exec.
int newSocketFd(bool stream);
// Connects to host:port (low 16 bits) with an optional time-out (0 or less:
// none) and optional TLS over `tlsCtx` (the thread's socket context when
// null). With an interpreter, its lock is released for the resolution and
// the connection and held for the TLS handshake, which the same time-out
// bounds; without one the caller manages the lock. Raises NetError.
std::unique_ptr<NetSock> tcpConnect(Interp* ctx, const std::string& host, int64_t port, bool useTls, int64_t timeoutMs,
                                    std::shared_ptr<TlsContext> tlsCtx = nullptr);

}  // namespace varno
