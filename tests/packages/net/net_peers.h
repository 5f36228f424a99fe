// Peers for the network tests: child processes serving on 127.0.0.1 (the
// Python peers of net_peers.py, openssl s_server, sshd), a scratch folder,
// and a test certificate authority. Every wait is bounded; every peer is
// killed and reaped when its object goes.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace varno::nettest {

inline std::string here() { return std::filesystem::path(__FILE__).parent_path().string(); }
inline std::string peersScript() { return here() + "/net_peers.py"; }
// Debian's interpreter: it has the python3-pyftpdlib module.
inline const char* kPython = "/usr/bin/python3";

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const std::string& path, const std::string& data, bool executable = false) {
  std::ofstream(path, std::ios::binary) << data;
  if (executable) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A scratch folder, removed with everything in it.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/kbvarno-net-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A port free at the time of asking. Any process may take it before the
// caller binds it: only for a caller that retries with another port when
// its bind finds the port taken.
inline int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A TCP socket bound to a loopback port the system picks; throws when
// there is none. `port` gets the port.
inline int boundLoopbackSocket(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no loopback port to reserve");
  }
  port = ntohs(a.sin_port);
  return fd;
}

// A loopback port where nothing listens, for as long as the object lives:
// a socket is bound to it and never listens, so a connection to it is
// refused and no other socket can bind it. A port found free and closed
// again could be taken by a parallel test's server, or be picked as the
// local port of an outgoing connection, before the test connects to it.
class ReservedPort {
 public:
  ReservedPort() : fd_(boundLoopbackSocket(port_)) {}
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;
  ~ReservedPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int port_ = 0;
  int fd_ = -1;
};

// A loopback socket that listens and never accepts: a connection made to
// it waits in its queue, so after a call that returns, an empty queue
// shows that nothing reached it.
class SilentListener {
 public:
  SilentListener() : fd_(boundLoopbackSocket(port_)) {
    if (listen(fd_, 8) != 0) {
      ::close(fd_);
      throw std::runtime_error("no loopback listener");
    }
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }
  bool reached() const {
    pollfd pfd{fd_, POLLIN, 0};
    return poll(&pfd, 1, 0) == 1;
  }

 private:
  int port_ = 0;
  int fd_ = -1;
};

// One peer process, listening on a port it bound itself (port 0: the
// system picks one no one holds) and names on a line of its output, read
// within 15 s: the first line, or the first that starts with `portLine`;
// the port is the number that ends that line. A peer never gets a port
// chosen for it in advance: another process could take it first.
class Peer {
 public:
  explicit Peer(const std::vector<std::string>& argv, const std::string& portLine = "") {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);  // its own group, killed whole
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = posix_spawnp(&pid_, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("peer not started: " + argv[0]);
    }
    out_ = out[0];
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::string got, line;
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < until) {
      size_t nl = got.find('\n');
      if (nl != std::string::npos) {
        line = got.substr(0, nl);
        got.erase(0, nl + 1);
        found = line.rfind(portLine, 0) == 0;
        continue;
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char c[256];
      ssize_t n = read(out_, c, sizeof c);
      if (n <= 0) break;  // the peer ended before naming its port
      got.append(c, size_t(n));
    }
    size_t digits = line.find_last_not_of("0123456789");
    if (found) port = atoi(line.c_str() + (digits == std::string::npos ? 0 : digits + 1));
    if (port <= 0) {
      stop();
      throw std::runtime_error("peer gave no port: " + argv[0]);
    }
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { stop(); }
  int port = 0;

 private:
  void stop() {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    ::close(out_);
  }
  pid_t pid_ = -1;
  int out_ = -1;
};

inline Peer pyPeer(std::vector<std::string> args) {
  args.insert(args.begin(), {kPython, peersScript()});
  return Peer(args);
}

// A test CA with two leaves signed by it: "leaf" for localhost and
// 127.0.0.1, "other" for autre.exemple only. SSL_CERT_FILE names the CA.
struct TestCa {
  explicit TestCa(const TempDir& dir) : d(dir.path) {
    std::string script =
        "set -e; cd '" + d +
        "';"
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=ca-test "
        "-keyout ca.key -out ca.pem -addext basicConstraints=critical,CA:TRUE 2>/dev/null;"
        "for n in leaf other; do "
        "  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=$n -keyout $n.key "
        "    -out $n.csr 2>/dev/null; done;"
        "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > leaf.ext;"
        "printf 'subjectAltName=DNS:autre.exemple\\n' > other.ext;"
        "for n in leaf other; do "
        "  openssl x509 -req -in $n.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile $n.ext "
        "    -out $n.pem 2>/dev/null; done";
    if (system(script.c_str()) != 0) throw std::runtime_error("test CA not made");
    setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
  }
  std::string d;
  std::string cert(const char* n) const { return d + "/" + n + ".pem"; }
  std::string key(const char* n) const { return d + "/" + n + ".key"; }
};

}  // namespace varno::nettest
