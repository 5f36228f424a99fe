// Replacing a file's content: a failed write never damages the old file,
// the mode, group and symbolic links survive, things that are not regular
// files are refused without blocking unless asked for, the in-place
// fallbacks for folders that take no new file and for files with other
// links, and the piecewise writer.
#include "base/file_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;
using varno::replaceFile;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

class FileReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kbreplaceXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }
  // The names in the folder: a replacement leaves no temporary file behind.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir;
};

TEST_F(FileReplace, CreatesAndReplacesKeepingTheMode) {
  const fs::path f = dir / "a.csv";
  ASSERT_TRUE(replaceFile(f.string(), "one\n"));
  EXPECT_EQ(slurp(f), "one\n");
  ::chmod(f.c_str(), 0640);
  ASSERT_TRUE(replaceFile(f.string(), "two\n"));
  EXPECT_EQ(slurp(f), "two\n");
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_TRUE(replaceFile(f.string(), ""));
  EXPECT_EQ(slurp(f), "");
  EXPECT_EQ(names(), std::vector<std::string>{"a.csv"});
}

TEST_F(FileReplace, SymbolicLinkSurvivesAndItsTargetChanges) {
  const fs::path target = dir / "data.json", link = dir / "link.json";
  spit(target, "old");
  fs::create_symlink(target, link);
  ASSERT_TRUE(replaceFile(link.string(), "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(target), "new");
}

TEST_F(FileReplace, RefusesWhatIsNoRegularFile) {
  EXPECT_FALSE(replaceFile(dir.string(), "x"));                      // a folder
  EXPECT_FALSE(replaceFile((dir / "missing/f.csv").string(), "x"));  // no such folder
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(replaceFile(fifo.string(), "x"));  // returns at once: nobody reads the FIFO
  EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

TEST_F(FileReplace, FailedWriteLeavesTheOldFile) {
  // A file-size limit makes the write of the new content fail half-way,
  // as a full disk would.
  const fs::path f = dir / "keep.csv";
  spit(f, "precious\n");
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = replaceFile(f.string(), std::string(5000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(ok);
  EXPECT_EQ(slurp(f), "precious\n");
  EXPECT_EQ(names(), std::vector<std::string>{"keep.csv"});
}

// Runs f without the right to create files in `dir`: as an unprivileged
// user when the tests run as root (root ignores folder permissions).
bool lockedRun(const fs::path& dir, const std::function<bool()>& f) {
  ::chmod(dir.c_str(), 0555);
  if (::geteuid() != 0) return f();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(f() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(FileReplace, LockedFolderWritesInPlaceOnlyWhenAsked) {
  const fs::path f = dir / "shared.csv";
  spit(f, "a much longer old content\n");
  ::chmod(f.c_str(), 0666);
  EXPECT_FALSE(lockedRun(dir, [&] { return replaceFile(f.string(), "new\n"); }));
  EXPECT_EQ(slurp(f), "a much longer old content\n");
  varno::ReplaceOptions inPlace;
  inPlace.inPlaceWhenFolderLocked = true;
  EXPECT_TRUE(lockedRun(dir, [&] { return replaceFile(f.string(), "new\n", inPlace); }));
  EXPECT_EQ(slurp(f), "new\n");  // truncated to the new length
  // A file that does not exist cannot be written in a locked folder.
  EXPECT_FALSE(lockedRun(dir, [&] { return replaceFile((dir / "n.csv").string(), "x", inPlace); }));
}

TEST_F(FileReplace, KeepsTheGroupAndFollowsABrokenLink) {
  const fs::path f = dir / "g.csv";
  spit(f, "old");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(f.c_str(), 0, 65534), 0);
    ::chmod(f.c_str(), 0664);
    ASSERT_TRUE(replaceFile(f.string(), "new"));
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
  }
  // A broken link creates the file it names and stays a link.
  const fs::path link = dir / "vers", named = dir / "nouveau.txt";
  fs::create_symlink(named, link);
  ASSERT_TRUE(replaceFile(link.string(), "créé"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(named), "créé");
}

TEST_F(FileReplace, HardLinksSurviveOnlyWhenAsked) {
  const fs::path a = dir / "a.txt", b = dir / "b.txt";
  spit(a, "a longer old content");
  fs::create_hard_link(a, b);
  varno::ReplaceOptions keep;
  keep.inPlaceWhenRenameChangesFile = true;
  ASSERT_TRUE(replaceFile(a.string(), "both", keep));
  EXPECT_EQ(slurp(b), "both");  // one inode, truncated to the new length
  ASSERT_TRUE(replaceFile(a.string(), "alone"));
  EXPECT_EQ(slurp(a), "alone");
  EXPECT_EQ(slurp(b), "both");  // the rename gave a.txt an inode of its own
  EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(FileReplace, SpecialFilesOnlyWhenAsked) {
  varno::ReplaceOptions special;
  special.writeSpecialFiles = true;
  EXPECT_FALSE(replaceFile("/dev/null", "x"));
  EXPECT_TRUE(replaceFile("/dev/null", "x", special));
  EXPECT_FALSE(replaceFile(dir.string(), "x", special));  // a folder never
}

TEST_F(FileReplace, PiecewiseWriterCommitsWholeOrNothing) {
  const fs::path f = dir / "dl.bin";
  spit(f, "old");
  {
    varno::FileReplacer w;
    ASSERT_TRUE(w.open(f.string()));
    ASSERT_TRUE(w.write("half"));
  }  // dropped without commit
  EXPECT_EQ(slurp(f), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"dl.bin"});
  varno::FileReplacer w;
  ASSERT_TRUE(w.open(f.string()));
  ASSERT_TRUE(w.write("one,"));
  ASSERT_TRUE(w.write("two"));
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(slurp(f), "one,two");
  EXPECT_FALSE(w.commit());  // nothing open any more
}

// The piecewise writer tells why it failed, for callers that explain it.
TEST_F(FileReplace, PiecewiseWriterTellsTheReason) {
  varno::FileReplacer w;
  EXPECT_FALSE(w.open((dir / "absent" / "f.bin").string()));
  EXPECT_EQ(w.error(), ENOENT);
  EXPECT_FALSE(w.open(std::string("a\0b", 3)));
  EXPECT_EQ(w.error(), 0);  // no system reason, and none left from before

  const fs::path f = dir / "big.bin";
  spit(f, "old");
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool opened = w.open(f.string());
  const bool wrote = opened && w.write(std::string(5000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(w.error(), EFBIG);
  EXPECT_EQ(slurp(f), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"big.bin"});
}

}  // namespace

// A save after one killed mid-way removes the dead process's temporary
// file of the same target, and nothing else: not a live process's, not
// another target's, not a name that only looks like ours.
TEST_F(FileReplace, StaleTemporariesOfDeadProcessesGo) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // its pid now names no process
  const std::string dead = std::to_string(child), live = std::to_string(::getppid());
  for (const std::string& n :
       {".f.txt.kbtmp" + dead + "-0", ".f.txt.kbtmp" + dead + "-12", ".f.txt.kbtmp" + live + "-3",
        ".g.txt.kbtmp" + dead + "-0", ".f.txt.kbtmp" + dead + "-x", std::string(".f.txt.kbtmp-1")})
    spit(dir / n, "reste");
  ASSERT_TRUE(replaceFile((dir / "f.txt").string(), "neuf"));
  std::vector<std::string> kept = {".f.txt.kbtmp" + live + "-3", ".f.txt.kbtmp" + dead + "-x", ".f.txt.kbtmp-1",
                                   ".g.txt.kbtmp" + dead + "-0", "f.txt"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names(), kept);
}
