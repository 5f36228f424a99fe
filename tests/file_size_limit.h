#pragma once
// Lowers the process's file-size limit for one scope, so that a write past
// it fails with EFBIG as a full disk would fail it, and puts the old limit
// and the SIGXFSZ handler back at the end (pass or fail).

#include <sys/resource.h>

#include <csignal>

namespace varno {

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t limit) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    active_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
    struct rlimit small = old_;
    small.rlim_cur = limit;
    active_ = active_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  ~ScopedFileSizeLimit() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

  // False when the limit could not be set (the test then proves nothing).
  bool active() const { return active_; }

 private:
  void (*oldHandler_)(int);
  struct rlimit old_ {};
  bool active_ = false;
};

}  // namespace varno
