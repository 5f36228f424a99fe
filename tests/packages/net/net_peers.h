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
#include <string>
#include <thread>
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

// A port free at the time of asking (for peers that must be told a port).
inline int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline bool canConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// One peer process. With announce, its first output line is its port
// (read within 15 s); otherwise `port` is set by the caller and the peer
// is ready once a connection to it succeeds.
class Peer {
 public:
  Peer(const std::vector<std::string>& argv, bool announce = true, int knownPort = 0) : port(knownPort) {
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
    if (announce) {
      std::string line;
      while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char c[64];
        ssize_t n = read(out_, c, sizeof c);
        if (n <= 0) break;
        line.append(c, size_t(n));
      }
      port = atoi(line.c_str());
    } else {
      while (!canConnect(port) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (port <= 0) throw std::runtime_error("peer gave no port: " + argv[0]);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    ::close(out_);
  }
  int port = 0;

 private:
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
