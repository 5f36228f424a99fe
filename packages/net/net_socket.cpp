/*
 * Carries bytes over non-blocking IPv4 sockets, with or without TLS, and turns calls that would
 * block into waits bounded by a deadline. tcpConnect resolves the name, tries its addresses in
 * turn and hands the descriptor to a NetSock, which then owns it. Reads drain the buffer first and
 * only then reach rawRead, which picks TLS or recv; line reading goes through fill, while bulk
 * reading goes straight to the caller's memory. The kind in a NetError decides what happens next,
 * as when connectAny chooses between the next address and giving up.
 */
#include "packages/net/net_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/errno_text.h"
#include "base/kb_assert.h"
#include "packages/net/net_tls.h"

namespace varno {

void throwOs(int err) { throw NetError(NetErrorKind::Os, errnoText(err)); }

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void waitFd(int fd, bool forWrite, int64_t deadlineMs) {
  for (;;) {
    int wait = -1;
    if (deadlineMs != kNoDeadline) {
      // Worked out anew on each turn, so a poll cut short by a signal does not lengthen the total
      // wait.
      int64_t left = deadlineMs - nowMs();
      if (left <= 0) throw NetError(NetErrorKind::Timeout, kTimeoutText);
      // poll takes an int: a longer wait is made in slices of 1,000,000,000 ms (about 11 days),
      // and the loop goes on after each.
      wait = left > 1000000000 ? 1000000000 : int(left);
    }
    pollfd p{fd, short(forWrite ? POLLOUT : POLLIN), 0};
    int rc = poll(&p, 1, wait);
    if (rc > 0) return;  // ready, or an error the next call reports
    if (rc < 0 && errno != EINTR) throwOs(errno);
  }
}

std::string idleTimeoutText(int64_t idleMs) {
  // The largest unit that divides the time exactly: 300000 gives "5 min", 90000 "90 s", 1500 "1500
  // ms".
  std::string shown = idleMs % 60000 == 0  ? std::to_string(idleMs / 60000) + " min"
                      : idleMs % 1000 == 0 ? std::to_string(idleMs / 1000) + " s"
                                           : std::to_string(idleMs) + " ms";
  return std::string(kTimeoutText) + " (aucun octet échangé pendant " + shown + ")";
}

void waitFdIdle(int fd, bool forWrite, int64_t deadlineMs, int64_t idleMs) {
  if (idleMs <= 0) return waitFd(fd, forWrite, deadlineMs);
  const int64_t idleEnd = nowMs() + idleMs;
  // When the deadline comes first or at the same moment, its plain text is the right one; past
  // this line a time-out can only mean silence.
  if (deadlineMs != kNoDeadline && deadlineMs <= idleEnd) return waitFd(fd, forWrite, deadlineMs);
  try {
    waitFd(fd, forWrite, idleEnd);
  } catch (const NetError& e) {
    if (e.kind == NetErrorKind::Timeout) throw NetError(NetErrorKind::Timeout, idleTimeoutText(idleMs));
    throw;
  }
}

namespace {

// The resolver's addresses of a name (IPv4), or its error as NetError.
struct AddrList {
  addrinfo* head = nullptr;
  ~AddrList() {
    if (head) freeaddrinfo(head);
  }
};

void resolveAll(const std::string& host, AddrList& out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &out.head);
  // EAI_SYSTEM means that the real cause is in errno.
  if (rc == EAI_SYSTEM) throwOs(errno);
  if (rc != 0) throw NetError(NetErrorKind::Os, resolverErrorText(rc));
  if (!out.head) throw NetError(NetErrorKind::Os, "aucune adresse");
}

}  // namespace

std::string resolveFirst(const std::string& host) {
  AddrList list;
  resolveAll(host, list);
  char text[INET_ADDRSTRLEN];
  auto* sin = reinterpret_cast<sockaddr_in*>(list.head->ai_addr);
  inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
  return text;
}

int newSocketFd(bool stream) {
  int fd = socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throwOs(errno);
  return fd;
}

// ---------------------------------------------------------------------------
// NetSock

NetSock::NetSock(int fd, bool stream) : fd_(fd), stream_(stream) {}

NetSock::~NetSock() {
  // close may throw, and an exception leaving a destructor would end the program.
  try {
    close();
  } catch (...) {
  }
}

void NetSock::startTls(std::shared_ptr<TlsContext> ctx, const std::string& host, int64_t deadlineMs) {
  tls_ = std::make_unique<TlsConn>(std::move(ctx), fd_, host, deadlineMs, idleMs_);
}

void NetSock::close() {
  if (fd_ < 0) return;
  int fd = fd_;
  // Cleared first, so a second close, or the destructor after a failure, does not close a
  // descriptor number that may by then belong to another socket.
  fd_ = -1;
  // TLS goes before the descriptor it works on: its alert has to leave while the socket is open,
  // and a failure to send it does not stop the close.
  if (tls_) {
    try {
      tls_->shutdown();
    } catch (...) {
    }
    tls_.reset();
  }
  // On Linux the descriptor is gone even when close reports EINTR, so that is no error and must
  // not be retried.
  if (::close(fd) != 0 && errno != EINTR) throwOs(errno);
}

size_t NetSock::rawRead(char* dst, size_t len, int64_t deadlineMs) {
  if (fd_ < 0) throw NetError(NetErrorKind::Os, "socket fermé");
  if (tls_) return tls_->read(dst, len, deadlineMs, idleMs_);
  for (;;) {
    ssize_t n = recv(fd_, dst, len, 0);
    if (n >= 0) return size_t(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitFdIdle(fd_, false, deadlineMs, idleMs_);
      continue;
    }
    if (errno == ECONNRESET) return 0;  // a reset reads as the end
    throwOs(errno);
  }
}

size_t NetSock::fill(int64_t deadlineMs) {
  if (eof_) return 0;
  // Drop what was handed out once it is most of the buffer, so the buffer
  // stays about the size of what is pending.
  if (pos_ > 0 && pos_ * 2 >= buf_.size()) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  constexpr size_t kChunk = 65536;
  size_t old = buf_.size();
  buf_.resize(old + kChunk);
  size_t n = 0;
  try {
    n = rawRead(buf_.data() + old, kChunk, deadlineMs);
  } catch (...) {
    // Takes back the space added, so that after a time-out the buffer holds received bytes only
    // and a later read can go on.
    buf_.resize(old);
    throw;
  }
  KB_ASSERT(n <= kChunk);
  buf_.resize(old + n);
  if (n == 0) eof_ = true;
  return n;
}

void NetSock::consume(size_t n) {
  KB_ASSERT(n <= buf_.size() - pos_);  // only bytes received and not yet handed out
  pos_ += n;
  // scanned_ counts from pos_, so it loses its meaning when pos_ moves.
  scanned_ = 0;
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
}

bool NetSock::bufferedLine(std::string& line, size_t maxLine) {
  const char* base = bufferedData();
  size_t have = buffered();
  size_t limit = have < maxLine + 1 ? have : maxLine + 1;
  size_t i = scanned_ < limit ? scanned_ : limit;
  while (i < limit && base[i] != '\n' && base[i] != '\r') ++i;
  // Whole: an LF, a CR with a byte after it, or a piece of the longest size.
  bool whole = i < limit ? (base[i] == '\n' || i + 1 < have) : have >= maxLine + 1;
  scanned_ = i;
  // readLine resumes at i and finds the same line end, so it returns without calling fill, and the
  // missing deadline is never used.
  return whole && readLine(line, kNoDeadline, maxLine);
}

bool NetSock::readLine(std::string& line, int64_t deadlineMs, size_t maxLine) {
  for (;;) {
    const char* base = bufferedData();
    size_t have = buffered();
    size_t limit = have < maxLine + 1 ? have : maxLine + 1;
    size_t i = scanned_ < limit ? scanned_ : limit;
    while (i < limit && base[i] != '\n' && base[i] != '\r') ++i;
    if (i < limit) {
      if (base[i] == '\n') {
        line.assign(base, i);
        consume(i + 1);
        return true;
      }
      // A CR: the next byte decides whether it belongs to the end.
      if (i + 1 < have) {
        line.assign(base, i);
        consume(base[i + 1] == '\n' ? i + 2 : i + 1);
        return true;
      }
      // Stops at the CR, not after it, so the next turn sees it again with the byte that follows.
      scanned_ = i;
      if (fill(deadlineMs) == 0) {  // a CR as the very last byte ends the line
        line.assign(bufferedData(), i);
        consume(i + 1);
        return true;
      }
      continue;
    }
    if (have >= maxLine + 1) {
      // With maxLine 10, eleven bytes without a line end come out as one piece; the rest stays for
      // the next call.
      line.assign(base, maxLine + 1);
      consume(maxLine + 1);
      return true;
    }
    scanned_ = i;
    if (fill(deadlineMs) == 0) {
      consume(buffered());  // an unfinished line is dropped
      return false;
    }
  }
}

size_t NetSock::readSome(char* dst, size_t len, int64_t deadlineMs) {
  if (size_t have = buffered()) {
    size_t take = have < len ? have : len;
    memcpy(dst, bufferedData(), take);
    consume(take);
    return take;
  }
  if (eof_) return 0;
  size_t n = rawRead(dst, len, deadlineMs);
  if (n == 0) eof_ = true;
  return n;
}

void NetSock::readCountInto(StrBuilder& out, uint64_t n, int64_t deadlineMs) {
  constexpr uint64_t kChunk = 65536;
  while (n > 0) {
    size_t want = size_t(n < kChunk ? n : kChunk);
    size_t got = readSome(out.room(want), want, deadlineMs);
    if (got == 0) return;
    out.commit(got);
    n -= got;
  }
}

bool NetSock::readAllInto(StrBuilder& out, int64_t limitMs, uint64_t maxBytes, size_t block) {
  constexpr size_t kChunk = 65536;
  int64_t deadline = deadlineIn(limitMs);
  size_t sinceDeadline = 0;
  uint64_t start = out.size();
  for (;;) {
    uint64_t held = out.size() - start;
    if (held > maxBytes) return false;
    // One byte more than allowed, to tell a full body from one too long: with maxBytes 10 and 10
    // held, one more byte is asked for; getting 0 means it fits, getting 1 makes the next turn
    // return false.
    uint64_t room = maxBytes - held + 1;
    size_t want = room < kChunk ? size_t(room) : kChunk;
    size_t got = readSome(out.room(want), want, deadline);
    if (got == 0) return true;
    out.commit(got);
    sinceDeadline += got;
    if (sinceDeadline >= block) {  // a block is complete: the next one gets its own limit
      deadline = deadlineIn(limitMs);
      // Bytes beyond the block count toward the next: 10000 received with a block of 4096 leaves
      // 1808.
      sinceDeadline %= block;
    }
  }
}

void NetSock::sendAll(std::string_view data, int64_t deadlineMs) {
  if (fd_ < 0) throw NetError(NetErrorKind::Os, "socket fermé");
  size_t done = 0;
  int retries = 0;
  while (done < data.size()) {
    if (tls_) {
      size_t n = tls_->write(data.data() + done, data.size() - done, deadlineMs, idleMs_);
      if (n == 0) throw NetError(NetErrorKind::PeerGone, kPeerGoneText);
      done += n;
      continue;
    }
    // MSG_NOSIGNAL turns the SIGPIPE of a closed connection, which would end the process by
    // default, into EPIPE.
    ssize_t n = send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n >= 0) {
      done += size_t(n);
      continue;
    }
    int e = errno;
    if (e == EPIPE || e == ECONNRESET) throw NetError(NetErrorKind::PeerGone, kPeerGoneText);
    if (e == EINTR) {
      if (++retries >= 100) throwOs(e);
      continue;
    }
    if (e == EAGAIN || e == EWOULDBLOCK) {
      // A stream waits as long as its limits allow; a datagram socket gives up at the hundredth
      // retry, counted together with interruptions.
      if (!stream_ && ++retries >= 100) throwOs(e);
      waitFdIdle(fd_, true, deadlineMs, idleMs_);
      continue;
    }
    throwOs(e);
  }
}

// ---------------------------------------------------------------------------
// Connecting

namespace {

// One non-blocking connection attempt; the socket on success.
int connectOne(const sockaddr_in& addr, int64_t deadlineMs) {
  int fd = newSocketFd(true);
  try {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      if (errno != EINPROGRESS && errno != EINTR) throwOs(errno);
      // The connection goes on in the background, also after EINTR; the socket turns writable when
      // it has succeeded or failed, and SO_ERROR tells which.
      waitFd(fd, true, deadlineMs);
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) throwOs(errno);
      if (err != 0) throwOs(err);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  return fd;
}

int connectAny(const std::string& host, int64_t port, int64_t deadlineMs) {
  AddrList list;
  resolveAll(host, list);
  for (addrinfo* ai = list.head;; ai = ai->ai_next) {
    sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(ai->ai_addr);
    addr.sin_port = htons(uint16_t(port & 0xFFFF));
    try {
      return connectOne(addr, deadlineMs);
    } catch (const NetError& e) {
      // All addresses share one deadline, so after a time-out the next would fail at once;
      // otherwise the last address's error is the one reported.
      if (e.kind == NetErrorKind::Timeout || !ai->ai_next) throw;
    }
  }
}

}  // namespace

std::unique_ptr<NetSock> tcpConnect(Interp* ctx, const std::string& host, int64_t port, bool useTls, int64_t timeoutMs,
                                    std::shared_ptr<TlsContext> tlsCtx) {
  int64_t deadline = deadlineIn(timeoutMs);
  int fd;
  if (ctx) {
    WithoutLock unlocked(*ctx);
    fd = connectAny(host, port, deadline);
  } else {
    fd = connectAny(host, port, deadline);
  }
  auto sock = std::make_unique<NetSock>(fd, true);
  if (useTls) {
    // The handshake gets the whole limit again: the connection's share of
    // it is spent, but a slow handshake is a wait of its own.
    sock->startTls(tlsCtx ? std::move(tlsCtx) : threadTlsContext(), host, deadlineIn(timeoutMs));
  }
  return sock;
}

}  // namespace varno
