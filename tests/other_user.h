#pragma once
// Acting as a second user on the machine: the tests run as root, and the
// unprivileged user 65534 (nobody) plays whoever else shares the machine.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace varno {

inline constexpr uid_t kOtherUser = 65534;

// Turns this process into user 65534 with no supplementary group; false
// when that was refused (the caller then proves nothing and should say so).
inline bool becomeOtherUser() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0;
}

// Runs f as user 65534 in a child process; true when it returned true.
inline bool asOtherUser(const std::function<bool()>& f) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!becomeOtherUser()) ::_exit(2);
    ::_exit(f() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace varno
