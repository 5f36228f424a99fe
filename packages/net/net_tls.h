// TLS client over OpenSSL for the network packages. The libraries are the
// ones start-up opened (libssl and libcrypto, by the same names): their
// functions are resolved here, in this one module, with our own
// declarations, and nothing of OpenSSL's headers is used.
//
// A TlsContext is a verified client context (CA list, ciphers); a TlsConn
// is one handshaken connection over a connected socket. Failures are raised
// as NetError of kind NetErrorKind::Tls with the TLS layer's text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace varno {

struct TlsContextImpl;

// A client context: peer verification on, against the first CA list that
// loads: SSL_CERT_FILE and SSL_CERT_DIR, then Debian's usual places.
class TlsContext {
 public:
  // Makes a new context; raises NetError(NetErrorKind::Tls) when the library or no CA
  // list can be loaded.
  static std::shared_ptr<TlsContext> make();
  ~TlsContext();
  void* raw() const { return ctx_; }

 private:
  TlsContext() = default;
  void* ctx_ = nullptr;
};

// The calling thread's socket context, made on first use and kept for the
// thread's life.
std::shared_ptr<TlsContext> threadTlsContext();

// True when `host` is a literal IPv4 or IPv6 address.
bool isIpLiteral(const std::string& host);

// One TLS connection. The socket stays owned by the caller; the connection
// only drives it. The fd is non-blocking: every call waits with poll up to
// the deadline it is given (deadlineMs < 0: no deadline, as an absolute
// monotonic time in milliseconds otherwise).
class TlsConn {
 public:
  // Handshake over the connected fd: SNI and name check for a host name,
  // address check against the certificate's IP entries for a literal.
  // Every wait, here and in read and write, is also bounded by idleMs of
  // silence when that is above 0 (waitFdIdle).
  TlsConn(std::shared_ptr<TlsContext> ctx, int fd, const std::string& host, int64_t deadlineMs, int64_t idleMs = 0);
  ~TlsConn();
  TlsConn(const TlsConn&) = delete;
  TlsConn& operator=(const TlsConn&) = delete;

  // Bytes read (0: closed by the peer); raises on time-out or failure.
  size_t read(char* buf, size_t len, int64_t deadlineMs, int64_t idleMs = 0);
  // Bytes written; 0 when the peer has gone (reset, broken pipe).
  size_t write(const char* buf, size_t len, int64_t deadlineMs = -1, int64_t idleMs = 0);
  // Sends the closing alert without waiting for the peer's.
  void shutdown();

 private:
  std::shared_ptr<TlsContext> ctx_;
  void* ssl_ = nullptr;
  int fd_;
};

}  // namespace varno
