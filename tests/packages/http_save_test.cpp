// A download cut short never costs the old file: a loopback server that
// announces a million bytes and sends ten thousand, over a target with a
// second hard link (saved in place) and over a plain one (renamed); a
// download saved in place over another user's file that the user swaps
// for a link while the body arrives writes nothing through the link.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <functional>
#include <thread>

#include "console_prog.h"
#include "packages/net/pkg_reseau.h"
#include "tests/wait_until.h"

namespace varno {
namespace {

namespace fs = std::filesystem;

// Answers each connection with a head that announces 1,000,000 bytes,
// sends 10,000 of them and closes.
class CutServer {
 public:
  CutServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CutServer() {
    ::shutdown(fd_, SHUT_RDWR);  // wakes the accept
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port = 0;

 private:
  void serve() {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, size_t(n));
      }
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(10000, 'n');
      for (size_t done = 0; done < reply.size();) {
        const ssize_t n = ::write(c, reply.data() + done, reply.size() - done);
        if (n <= 0) break;
        done += size_t(n);
      }
      ::close(c);
    }
  }
  int fd_ = -1;
  std::thread thread_;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HttpSauvegarde, CutDownloadKeepsTheOldBytes) {
  initReseau();
  CutServer srv;
  ASSERT_GT(srv.port, 0);
  ConsoleProg p;
  char tmpl[] = "/tmp/kbhttpsaveXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  std::string old(70000, '\0');
  for (size_t i = 0; i < old.size(); ++i) old[i] = char(i * 37 + i / 251);
  const std::string url = "http://127.0.0.1:" + std::to_string(srv.port) + "/gros";
  for (bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "second hard link" : "one link");
    const fs::path f = dir / "modele.bin", other = dir / "lien.bin";
    fs::remove(other);
    std::ofstream(f, std::ios::binary) << old;
    if (linked) fs::create_hard_link(f, other);
    EXPECT_EQ(p.raised("http.telecharger(\"" + url + "\", \"" + f.string() + "\")"), url + " : réponse tronquée");
    EXPECT_EQ(slurp(f), old);
    if (linked) {
      EXPECT_EQ(slurp(other), old);
    }
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), linked ? 2 : 1);
  }
  fs::remove_all(dir);
}

// Sends one answer of 200,000 bytes in two halves; between them it runs
// `between` (which waits for what it needs itself).
class TwoHalvesServer {
 public:
  explicit TwoHalvesServer(std::function<void()> between) : between_(std::move(between)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TwoHalvesServer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port = 0;

 private:
  static void send(int c, const std::string& s) {
    for (size_t done = 0; done < s.size();) {
      const ssize_t n = ::write(c, s.data() + done, s.size() - done);
      if (n <= 0) return;
      done += size_t(n);
    }
  }
  void serve() {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, size_t(n));
    }
    send(c, "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + std::string(100000, 's'));
    between_();
    send(c, std::string(100000, 's'));
    ::close(c);
  }
  std::function<void()> between_;
  int fd_ = -1;
  std::thread thread_;
};

// True when this process holds a descriptor on a file of `folder` (the
// download has begun its save there).
bool holdsFileIn(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path to = fs::read_symlink(e.path(), ec);
    if (!ec && to.parent_path() == folder) return true;
  }
  return false;
}

TEST(HttpSauvegarde, LinkSwappedInDuringTheDownloadIsNotWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (the file belongs to another user)";
  initReseau();
  char tmpl[] = "/tmp/kbhttpswapXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl, theirs = dir / "theirs", f = theirs / "rapport.bin", secret = dir / "secret";
  ::chmod(dir.c_str(), 0755);
  fs::create_directory(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  std::ofstream(secret, std::ios::binary) << "root only";
  ::chmod(secret.c_str(), 0600);
  std::ofstream(f, std::ios::binary) << "their old report";
  ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);  // another owner: saved in place
  bool swapped = false;
  TwoHalvesServer srv([&] {
    waitUntil([&] { return holdsFileIn(theirs); }, std::chrono::seconds(10));
    const std::string swap = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'rm -f " + f.string() +
                             " && ln -s " + secret.string() + " " + f.string() + "'";
    swapped = std::system(swap.c_str()) == 0;
  });
  ASSERT_GT(srv.port, 0);
  ConsoleProg p;
  const std::string url = "http://127.0.0.1:" + std::to_string(srv.port) + "/rapport";
  const std::string message = p.raised("http.telecharger(\"" + url + "\", \"" + f.string() + "\")");
  EXPECT_TRUE(swapped);
  EXPECT_NE(message.find("écriture impossible de " + f.string() + " : fichier remplacé ou supprimé entre-temps"),
            std::string::npos)
      << message;
  EXPECT_TRUE(slurp(secret) == "root only") << "the root-only file was written through the link";
  struct stat st;
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace varno
