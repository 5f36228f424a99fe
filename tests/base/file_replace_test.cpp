// Replacing a file's content: a failed write never damages the old file,
// the mode, group and symbolic links survive, things that are not regular
// files are refused without blocking unless asked for, the in-place
// fallbacks for folders that take no new file and for files with other
// links, and the piecewise writer.
#include "base/file_replace.h"
#include "base/save_mark.h"
#include "tests/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/errno_text.h"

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

// A path that stands for a descriptor of this process (/dev/stdout
// redirected to a file) is written where the descriptor stands, as a
// write to it would: what was written to the file before and after stays,
// the file is never replaced (the script test packages/sortie_standard
// shows the runtime's own standard output).
TEST_F(FileReplace, OwnDescriptorIsWrittenWhereItStands) {
  const fs::path f = dir / "sortie.txt";
  const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  struct stat before;
  ASSERT_EQ(::stat(f.c_str(), &before), 0);
  const std::string n = std::to_string(fd);
  ASSERT_TRUE(varno::writeAll(fd, "a\n"));
  EXPECT_TRUE(replaceFile("/proc/self/fd/" + n, "b\n"));
  EXPECT_TRUE(replaceFile("/dev/fd/" + n, "c\n"));
  EXPECT_TRUE(replaceFile("/proc/thread-self/fd/" + n, "d\n"));
  {
    varno::FileReplacer w;
    ASSERT_TRUE(w.open("/proc/" + std::to_string(::getpid()) + "/fd/" + n));
    ASSERT_TRUE(w.write("e"));
    ASSERT_TRUE(w.write("\n"));
    ASSERT_TRUE(w.commit());
  }
  EXPECT_EQ(varno::ownDescriptorFor("/dev/fd/" + n), fd);
  ASSERT_TRUE(varno::writeAll(fd, "f\n"));
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);  // still open: only copies were closed
  ::close(fd);
  EXPECT_EQ(slurp(f), "a\nb\nc\nd\ne\nf\n");
  struct stat after;
  ASSERT_EQ(::stat(f.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(names(), std::vector<std::string>{"sortie.txt"});

  // Not one of ours: a descriptor number nobody opened is a path like any
  // other, and the descriptors of another process are never taken.
  EXPECT_EQ(varno::ownDescriptorFor("/dev/fd/987654"), -1);
  EXPECT_EQ(varno::ownDescriptorFor("/proc/1/fd/0"), -1);
  EXPECT_EQ(varno::ownDescriptorFor(f.string()), -1);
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

namespace {

// Bytes that a shift or a zeroed block would change.
std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 7 + (i >> 8)) & 0xff);
  return s;
}

// Runs f under a file-size limit, so that a write past `limit` bytes fails
// with EFBIG as a full disk would fail it.
bool underSizeLimit(rlim_t limit, const std::function<bool()>& f) {
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved;
  if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return false;
  struct rlimit small = saved;
  small.rlim_cur = limit;
  if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return false;
  const bool ok = f();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  return ok;
}

// The two ways of giving the new content: whole, or piece by piece.
bool saveWhole(const fs::path& f, const std::string& bytes, const varno::ReplaceOptions& how) {
  return replaceFile(f.string(), bytes, how);
}
bool savePieces(const fs::path& f, const std::string& bytes, const varno::ReplaceOptions& how) {
  varno::FileReplacer w;
  if (!w.open(f.string(), how)) return false;
  for (size_t at = 0; at < bytes.size(); at += 777)
    if (!w.write(std::string_view(bytes).substr(at, 777))) return false;
  return w.commit();
}

}  // namespace

// A save written in place (second hard link, locked folder) that fails
// half-way leaves the old bytes, byte for byte, in both links; the same
// save that fits then goes through whole.
TEST_F(FileReplace, InPlaceSaveThatFailsKeepsTheOldBytes) {
  varno::ReplaceOptions how;
  how.inPlaceWhenRenameChangesFile = true;
  how.inPlaceWhenFolderLocked = true;
  const std::string old = pattern(700, 1), big = pattern(5000, 2), fits = pattern(300, 3);
  struct Case {
    const char* name;
    bool (*save)(const fs::path&, const std::string&, const varno::ReplaceOptions&);
    bool locked;
  };
  for (const Case& c : {Case{"lien, entier", saveWhole, false}, Case{"lien, par morceaux", savePieces, false},
                        Case{"dossier verrouillé, entier", saveWhole, true},
                        Case{"dossier verrouillé, par morceaux", savePieces, true}}) {
    SCOPED_TRACE(c.name);
    const fs::path f = dir / "f.bin", other = dir / "autre.bin";
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove(other);
    spit(f, old);
    ::chmod(f.c_str(), 0666);
    if (!c.locked) fs::create_hard_link(f, other);
    auto run = [&](const std::function<bool()>& save) { return c.locked ? lockedRun(dir, save) : save(); };
    EXPECT_FALSE(run([&] { return underSizeLimit(1000, [&] { return c.save(f, big, how); }); }));
    EXPECT_EQ(slurp(f), old);
    if (!c.locked) {
      EXPECT_EQ(slurp(other), old);
    }
    EXPECT_TRUE(run([&] { return c.save(f, fits, how); }));
    EXPECT_EQ(slurp(f), fits);
    if (!c.locked) {
      EXPECT_EQ(slurp(other), fits);
    }
    fs::permissions(dir, fs::perms::owner_all);
    const std::vector<std::string> expected =
        c.locked ? std::vector<std::string>{"f.bin"} : std::vector<std::string>{"autre.bin", "f.bin"};
    EXPECT_EQ(names(), expected);
  }
}

// A file created through a broken link by a save that fails goes again:
// the link stays broken, as it was.
TEST_F(FileReplace, FailedSaveThroughABrokenLinkCreatesNothing) {
  const fs::path link = dir / "vers", named = dir / "nouveau.bin";
  fs::create_symlink(named, link);
  EXPECT_FALSE(underSizeLimit(1000, [&] { return replaceFile(link.string(), pattern(5000, 4)); }));
  EXPECT_FALSE(fs::exists(named));
  EXPECT_TRUE(fs::is_symlink(link));
}

// A real full disk: a 1 MiB tmpfs, mounted only where the tests may.
class FullDisk : public FileReplace {
 protected:
  void SetUp() override {
    FileReplace::SetUp();
    disk = dir / "disk";
    fs::create_directory(disk);
    if (::geteuid() != 0 ||
        std::system(("mount -t tmpfs -o size=" + diskSize() + " tmpfs " + disk.string() + " 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
    mounted = true;
  }
  void TearDown() override {
    if (mounted) (void)std::system(("umount " + disk.string()).c_str());
    FileReplace::TearDown();
  }
  virtual std::string diskSize() const { return "1m"; }
  fs::path disk;
  bool mounted = false;
};

// Whatever way the save takes (renamed temporary file, in place over a
// second link, whole or by pieces), a disk too full for the new content
// leaves the old one byte for byte and names the cause.
TEST_F(FullDisk, KeepsTheOldBytesAndTellsWhy) {
  const std::string old = pattern(300 << 10, 5), big = pattern(600 << 10, 6);
  const fs::path f = disk / "f.bin", other = disk / "autre.bin";
  spit(f, old);
  spit(disk / "plein", pattern(500 << 10, 7));  // leaves about 200 KiB
  varno::ReplaceOptions inPlace;
  inPlace.inPlaceWhenRenameChangesFile = true;
  EXPECT_FALSE(replaceFile(f.string(), big));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(slurp(f), old);
  fs::create_hard_link(f, other);
  EXPECT_FALSE(replaceFile(f.string(), big, inPlace));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(slurp(f), old);
  varno::FileReplacer w;
  ASSERT_TRUE(w.open(f.string(), inPlace));
  bool wrote = true;
  for (size_t at = 0; wrote && at < big.size(); at += 65536) wrote = w.write(std::string_view(big).substr(at, 65536));
  EXPECT_FALSE(wrote && w.commit());
  EXPECT_EQ(w.error(), ENOSPC);
  EXPECT_EQ(slurp(f), old);
  EXPECT_EQ(slurp(other), old);
  // A shorter content too: the old one must fit beside the file first
  // (never in another folder).
  EXPECT_FALSE(replaceFile(f.string(), "court", inPlace));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(slurp(other), old);
  fs::remove(disk / "plein");
  ASSERT_TRUE(replaceFile(f.string(), "court", inPlace));
  EXPECT_EQ(slurp(other), "court");
}

namespace {

const varno::ReplaceOptions& keepLinks() {
  static const varno::ReplaceOptions how = [] {
    varno::ReplaceOptions h;
    h.inPlaceWhenRenameChangesFile = true;
    h.inPlaceWhenFolderLocked = true;
    return h;
  }();
  return how;
}

}  // namespace

// A user's own file whose group the user is not in: the temporary file
// cannot take that group, so the save goes in place (where it may) and
// keeps file, group and content whole; without the in-place road it is
// renamed as before, in the user's own group.
TEST_F(FileReplace, OwnFileOfAForeignGroupIsSavedInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file a group its owner is not in";
  const fs::path u = dir / "u", f = u / "doc.txt";
  fs::create_directory(u);
  ::chmod(dir.c_str(), 0755);
  ASSERT_EQ(::chown(u.c_str(), 65534, 65534), 0);
  for (bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "sur place" : "renommé");
    spit(f, "ancien");
    ASSERT_EQ(::chown(f.c_str(), 65534, 4242), 0);
    ::chmod(f.c_str(), 0664);
    struct stat before, after;
    ASSERT_EQ(::stat(f.c_str(), &before), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      if (!varno::becomeOtherUser()) ::_exit(2);
      ::_exit(replaceFile(f.string(), "nouveau", inPlace ? keepLinks() : varno::ReplaceOptions()) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(slurp(f), "nouveau");
    ASSERT_EQ(::stat(f.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, inPlace);
    EXPECT_EQ(after.st_gid, inPlace ? 4242u : 65534u);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(u)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"doc.txt"});
  }
}

// A save in place opens its file once, when it begins: a path swapped for
// a link to another file while the content arrives fails the commit, and
// neither the file the link names nor the one first opened changes.
TEST_F(FileReplace, InPlaceSaveRefusesAPathSwappedMeanwhile) {
  const fs::path f = dir / "f.bin", other = dir / "autre.bin", secret = dir / "secret", moved = dir / "ancien.bin";
  spit(secret, "secret");
  for (bool toLink : {true, false}) {
    SCOPED_TRACE(toLink ? "a link in its place" : "another file in its place");
    fs::remove(f);
    fs::remove(other);
    fs::remove(moved);
    spit(f, "old content");
    fs::create_hard_link(f, other);
    varno::FileReplacer w;
    ASSERT_TRUE(w.open(f.string(), keepLinks()));
    ASSERT_TRUE(w.write("new content from afar"));
    fs::rename(f, moved);
    if (toLink)
      fs::create_symlink(secret, f);
    else
      spit(f, "someone else's");
    EXPECT_FALSE(w.commit());
    EXPECT_EQ(w.error(), ESTALE);
    EXPECT_EQ(slurp(secret), "secret");
    EXPECT_EQ(slurp(other), "old content");
    if (!toLink) {
      EXPECT_EQ(slurp(f), "someone else's");
    }
  }
}

namespace {

// What a reader of `p` is told: "" when it may read the file, else the
// aside copy the refusal names.
std::string refusalOf(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY);
  if (fd < 0) return "(ouverture impossible)";
  const bool ok = varno::beginRead(fd);
  const int err = errno;
  ::close(fd);
  if (ok) return "";
  return err == varno::kSaveInterrupted ? varno::interruptedSaveCopy() : "(errno " + std::to_string(err) + ")";
}

// The aside copies in `dir`.
std::vector<fs::path> asideCopies(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".kbaside") out.push_back(e.path());
  return out;
}

bool marked(const fs::path& p) { return ::getxattr(p.c_str(), "user.kbvarno.sauvegarde", nullptr, 0) >= 0; }

// Starts `save` in a child and kills it once `when` holds (polled), or
// lets it end when it finishes first; true when the kill landed.
bool killWhen(const std::function<bool()>& save, const std::function<bool()>& when) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(save() ? 0 : 1);
  for (;;) {
    int status;
    if (::waitpid(child, &status, WNOHANG) == child) return false;
    if (when()) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      return true;
    }
  }
}

}  // namespace

// A save in place killed at any moment leaves each name of the file, for
// the next reader, old or new and whole, or refused with the path of the
// aside copy that holds the old content; never torn. The next save of the
// same file then writes it whole, at exactly its length, and unmarks it;
// the copy stays for its owner. Whole content or piece by piece, growing
// or shrinking; the kill comes when the save has got to a random point of
// the file (or has only marked it).
TEST_F(FileReplace, InPlaceSaveKilledAnywhereLeavesOldNewOrARefusal) {
  // On a small tmpfs where the tests may mount one, so that 200 saves and
  // their flushes take seconds; else in the scratch folder.
  const fs::path work = dir / "disk";
  fs::create_directory(work);
  const bool mounted = ::geteuid() == 0 &&
                       std::system(("mount -t tmpfs -o size=64m tmpfs " + work.string() + " 2>/dev/null").c_str()) == 0;
  std::srand(12345);
  const fs::path f = work / "f.bin", other = work / "autre.bin";
  for (bool pieces : {false, true})
    for (bool grow : {true, false}) {
      const std::size_t small = (1 << 20) + 300000, large = (2 << 20) + 300000;
      const std::string old = pattern(grow ? small : large, 10), neu = pattern(grow ? large : small, 11),
                        next = pattern(grow ? small / 2 : small + 1000, 12);
      int sawOld = 0, sawNew = 0, sawCopy = 0;
      for (int attempt = 0; attempt < 50; ++attempt) {
        SCOPED_TRACE(std::string(pieces ? "par morceaux" : "entier") + (grow ? ", plus long" : ", plus court") +
                     ", essai " + std::to_string(attempt));
        fs::remove(f);
        fs::remove(other);
        for (const fs::path& c : asideCopies(work)) fs::remove(c);
        spit(f, old);
        fs::create_hard_link(f, other);
        std::size_t at = std::size_t(std::rand()) % neu.size();
        while (at < neu.size() && at < old.size() && neu[at] == old[at]) ++at;
        const bool atMark = attempt % 5 == 0 || at >= std::min(old.size(), neu.size());
        const int fd = ::open(f.c_str(), O_RDONLY);
        killWhen([&] { return pieces ? savePieces(f, neu, keepLinks()) : saveWhole(f, neu, keepLinks()); },
                 [&] {
                   if (atMark) return marked(f);
                   char c;
                   return ::pread(fd, &c, 1, off_t(at)) == 1 && c == neu[at];
                 });
        ::close(fd);
        const std::string copy = refusalOf(f);
        EXPECT_EQ(refusalOf(other), copy);  // the same through both names
        if (copy.empty()) {
          const std::string seen = slurp(f);
          EXPECT_TRUE(seen == old || seen == neu) << "torn: " << seen.size() << " bytes";
          EXPECT_EQ(slurp(other), seen);
          sawOld += seen == old;
          sawNew += seen == neu;
          continue;
        }
        ++sawCopy;
        ASSERT_EQ(fs::path(copy).parent_path(), work);
        EXPECT_EQ(slurp(copy), old);
        // The next save by the same user.
        ASSERT_TRUE(saveWhole(f, next, keepLinks())) << varno::errnoText(errno);
        EXPECT_EQ(slurp(other), next);
        EXPECT_EQ(refusalOf(other), "");
        EXPECT_EQ(slurp(copy), old);
      }
      EXPECT_GT(sawCopy, 0) << sawOld << " old, " << sawNew << " new";  // the kills did land inside saves
      EXPECT_EQ(sawOld + sawNew + sawCopy, 50);
    }
  if (mounted) (void)std::system(("umount " + work.string()).c_str());
}

namespace {

// Runs `save` in a child traced by this process and kills it as it enters
// its system call number `nth` (from 1, counting every call); true when
// the kill landed, false when the save ended first (`calls` then holds how
// many calls it made). A kill at each call in turn reaches every step of a
// save, in the order the save takes them.
bool killAtCall(const std::function<bool()>& save, int nth, int* calls = nullptr) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::_exit(save() ? 0 : 1);
  }
  int status;
  ::waitpid(child, &status, 0);  // stopped by its own SIGSTOP
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int entered = 0;
  bool inCall = false;
  int pass = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
    pass = 0;
    if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass = WSTOPSIG(status);  // a signal of the child's own: handed on
      continue;
    }
    inCall = !inCall;
    if (inCall && ++entered == nth) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return true;
    }
  }
  if (calls) *calls = entered;
  return false;
}

bool tracingWorks() {
  int calls = 0;
  return !killAtCall([] { return true; }, 1 << 30, &calls) && calls > 0;
}

}  // namespace

// Killed at every system call of an in-place save in turn, growing and
// shrinking, whole and by pieces: each name of the file then reads old or
// new, whole, or is refused naming a copy that holds the old content; and
// the next save, longer than the killed one's content and shorter than the
// old (or the reverse), leaves the file exactly its own content, unmarked.
TEST_F(FileReplace, InPlaceSaveKilledAtEachCallLeavesOldNewOrARefusal) {
  if (!tracingWorks()) GTEST_SKIP() << "this system lets no process trace its child";
  const fs::path f = dir / "f.bin", other = dir / "autre.bin";
  struct Case {
    std::size_t oldSize, newSize, nextSize;
    bool pieces;
  };
  for (const Case& c : {Case{10000, 100, 5000, false}, Case{100, 10000, 5000, false}, Case{200000, 70000, 150000, true},
                        Case{70000, 200000, 100000, true}, Case{0, 3000, 10, false}}) {
    const std::string old = pattern(c.oldSize, 20), neu = pattern(c.newSize, 21), next = pattern(c.nextSize, 22);
    auto save = [&] { return c.pieces ? savePieces(f, neu, keepLinks()) : saveWhole(f, neu, keepLinks()); };
    auto reset = [&] {
      fs::remove(f);
      fs::remove(other);
      for (const fs::path& copy : asideCopies(dir)) fs::remove(copy);
      spit(f, old);
      fs::create_hard_link(f, other);
    };
    reset();
    int calls = 0;
    ASSERT_FALSE(killAtCall(save, 1 << 30, &calls));
    ASSERT_EQ(slurp(other), neu);
    int refused = 0;
    for (int nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(std::to_string(c.oldSize) + " -> " + std::to_string(c.newSize) + ", appel " + std::to_string(nth));
      reset();
      // A run may take a call or two fewer than the counted one (memory
      // the allocator already has): it then ends with the new content.
      if (!killAtCall(save, nth)) {
        EXPECT_EQ(slurp(f), neu);
        EXPECT_FALSE(marked(f));
        continue;
      }
      const std::string copy = refusalOf(other);
      EXPECT_EQ(refusalOf(f), copy);
      if (copy.empty()) {
        const std::string seen = slurp(f);
        EXPECT_TRUE(seen == old || seen == neu) << "torn: " << seen.size() << " bytes";
      } else {
        ++refused;
        EXPECT_EQ(slurp(copy), old);
      }
      ASSERT_TRUE(saveWhole(other, next, keepLinks())) << varno::errnoText(errno);
      EXPECT_EQ(slurp(f), next);
      EXPECT_FALSE(marked(f));
      if (!copy.empty()) {
        EXPECT_EQ(slurp(copy), old);
      }
    }
    EXPECT_GT(refused, 0);
  }
}

// Data written after a kill is never replaced by the old content: not by
// a reader (readers never write), not by the next save, through either
// name. The mark is taken off by the next save, which writes the file
// whole, or by hand once the user has seen the file is whole again; the
// copy is the user's, to rename over the file or to delete.
TEST_F(FileReplace, NewerDataIsNeverRevertedAfterAKill) {
  const fs::path f = dir / "f.bin", other = dir / "autre.bin";
  const std::string old = pattern(6 << 20, 13), neu = pattern(12 << 20, 14), later = "écrit après\n";
  for (bool byHand : {true, false}) {
    SCOPED_TRACE(byHand ? "marque ôtée à la main" : "sauvegarde suivante");
    fs::remove(f);
    fs::remove(other);
    for (const fs::path& c : asideCopies(dir)) fs::remove(c);
    spit(f, old);
    fs::create_hard_link(f, other);
    const int fd = ::open(f.c_str(), O_RDONLY);
    const std::size_t at = 3 << 20;
    ASSERT_TRUE(killWhen([&] { return saveWhole(f, neu, keepLinks()); },
                         [&] {
                           char c;
                           return ::pread(fd, &c, 1, off_t(at)) == 1 && c == neu[at];
                         }));
    ::close(fd);
    const std::string copy = refusalOf(other);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(slurp(copy), old);
    std::ofstream(other, std::ios::binary | std::ios::in) << later;  // another program writes in place
    EXPECT_EQ(refusalOf(f), copy);
    EXPECT_EQ(varno::errnoText(varno::kSaveInterrupted),
              "une sauvegarde a été interrompue ; l'ancien contenu est dans " + copy);
    // Removing the copy says nothing of the file's bytes: still refused.
    fs::rename(copy, dir / "gardee");
    EXPECT_EQ(refusalOf(f), copy);
    if (byHand) {
      ASSERT_EQ(::removexattr(f.c_str(), "user.kbvarno.sauvegarde"), 0);
      EXPECT_EQ(refusalOf(other), "");
      EXPECT_EQ(slurp(f).substr(0, later.size()), later);
    } else {
      ASSERT_TRUE(saveWhole(f, "nouveau", keepLinks())) << varno::errnoText(errno);
      EXPECT_EQ(slurp(other), "nouveau");
      EXPECT_FALSE(marked(f));
    }
    EXPECT_EQ(slurp(dir / "gardee"), old);
    fs::remove(dir / "gardee");
  }
}

// The mark is a flag that nothing follows. Whatever it names (another
// user's secret by its absolute path and identity, a path out of the
// folder, a FIFO, a file someone holds locked), and whoever holds a lock
// on the file itself: a reader is refused or reads, within the patience,
// and a save writes the file whole at its new length and unmarks it; what
// the mark names is neither read, changed, removed nor waited on.
TEST_F(FileReplace, ForgedMarksAreFlagsThatNothingFollows) {
  const fs::path root = dir / "root", u = dir / "u", f = u / "notes.txt", other = u / "lien.txt";
  fs::create_directories(root);
  fs::create_directories(u);
  spit(root / "secret.conf", "mot de passe");
  ::chmod((root / "secret.conf").c_str(), 0600);
  ::mkfifo((u / ".notes.txt.1.kbaside").c_str(), 0600);
  spit(u / ".notes.txt.2.kbaside", "verrouillé");
  const int held = ::open((u / ".notes.txt.2.kbaside").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  spit(root / ".notes.txt.9.kbaside", "autre secret");
  ::chmod((root / ".notes.txt.9.kbaside").c_str(), 0600);
  struct stat st, folder;
  ASSERT_EQ(::stat((root / "secret.conf").c_str(), &st), 0);
  ASSERT_EQ(::stat(u.c_str(), &folder), 0);
  const std::string ids = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " ";
  const std::string here = std::to_string(folder.st_dev) + " " + std::to_string(folder.st_ino) + " ";
  struct Case {
    std::string mark;
    std::string refusal;  // "" when the mark is none of ours and the file reads
  } cases[] = {
      // The old form: the secret with its identity, a copy's name elsewhere.
      {"1 " + ids + "- - 12 0 0 0 0 - " + (root / "secret.conf").string(), ""},
      {"1 " + ids + "- - 12 0 0 0 0 - " + (root / ".notes.txt.9.kbaside").string(), ".notes.txt.9.kbaside"},
      {"2 " + ids + "../root/secret.conf", ""},
      {"2 " + ids + ".notes.txt.1.kbaside", ".notes.txt.1.kbaside"},
      {"2 " + here + ".notes.txt.2.kbaside", (u / ".notes.txt.2.kbaside").string()},
      {std::string(3000, 'x'), ""},
      // Names of no form the runtime makes (no random number) are no mark.
      {"2 " + here + ".notes.txt.kbaside", ""},
      {"2 " + here + ".notes.txt.1x.kbaside", ""},
      // A name holding a line break and terminal commands is shown escaped,
      // on one line.
      {"2 " + here + ".a\n\x1b[2J\x1b]0;pwn\x07.3.kbaside", (u / ".a\\n\\x1B[2J\\x1B]0;pwn\\x07.3.kbaside").string()},
  };
  varno::setSavePatience(200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark.substr(0, 60));
    fs::remove(f);
    fs::remove(other);
    spit(f, "");
    fs::create_hard_link(f, other);
    ASSERT_EQ(::setxattr(f.c_str(), "user.kbvarno.sauvegarde", c.mark.data(), c.mark.size(), 0), 0);
    EXPECT_EQ(refusalOf(other), c.refusal);
    if (!c.refusal.empty()) {
      EXPECT_EQ(varno::errnoText(varno::kSaveInterrupted).find_first_of("\n\x1b"), std::string::npos);
    }
    // Someone holds a lock on the file itself: readers and saves wait no
    // longer than the patience.
    const int lock = ::open(f.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(lock, LOCK_SH), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(refusalOf(other), c.refusal);
    EXPECT_FALSE(saveWhole(f, "bloqué", keepLinks()));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ::close(lock);
    ASSERT_TRUE(saveWhole(f, "nouveau contenu", keepLinks())) << varno::errnoText(errno);
    EXPECT_EQ(slurp(other), "nouveau contenu");
    EXPECT_FALSE(marked(f));
    EXPECT_EQ(slurp(root / "secret.conf"), "mot de passe");
    EXPECT_EQ(slurp(root / ".notes.txt.9.kbaside"), "autre secret");
    EXPECT_EQ(slurp(u / ".notes.txt.2.kbaside"), "verrouillé");
    EXPECT_TRUE(fs::is_fifo(u / ".notes.txt.1.kbaside"));
  }
  varno::setSavePatience(10000);
  ::close(held);
}

// Where the file's folder takes no new file, the save still runs in place,
// but nothing of it ever goes to the temporary folder: a kill leaves
// nothing there for a later read to take for another file's old content.
TEST_F(FileReplace, LockedFolderSaveLeavesNothingInTheTemporaryFolder) {
  const fs::path f = dir / "f.bin", temp = dir / "tmp";
  fs::create_directory(temp);
  fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
  const std::string old = pattern(1 << 20, 18), neu = pattern(30 << 20, 19);
  spit(f, old);
  ::chmod(f.c_str(), 0666);
  ::setenv("TMPDIR", temp.c_str(), 1);
  const int fd = ::open(f.c_str(), O_RDONLY);
  ::chmod(dir.c_str(), 0555);
  // The saver itself gives up root (which ignores folder permissions), so
  // that the kill reaches it.
  const bool killed = killWhen(
      [&] {
        return (::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0)) && saveWhole(f, neu, keepLinks());
      },
      [&] {
        char c;
        return ::pread(fd, &c, 1, 1000) == 1 && c == neu[1000];
      });
  ::close(fd);
  ::unsetenv("TMPDIR");
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_TRUE(killed);
  EXPECT_TRUE(fs::is_empty(temp));
  EXPECT_EQ(names(), (std::vector<std::string>{"f.bin", "tmp"}));
}

// Aside copies take names no one can take in advance: names planted by
// anyone who may write the folder (the old fixed name, guesses) block no
// save, and are neither used nor removed.
TEST_F(FileReplace, PlantedNamesBlockNoSave) {
  const fs::path f = dir / "f.txt", other = dir / "lien.txt";
  spit(f, "ancien contenu");
  fs::create_hard_link(f, other);
  const std::vector<std::string> planted = {".f.txt.kbaside", ".f.txt.0.kbaside", ".f.txt.kbaside.kbaside"};
  for (const std::string& n : planted) spit(dir / n, "planté");
  for (int round = 0; round < 3; ++round)
    ASSERT_TRUE(replaceFile(f.string(), "neuf " + std::to_string(round), keepLinks()));
  EXPECT_EQ(slurp(other), "neuf 2");
  std::vector<std::string> expected = planted;
  expected.insert(expected.end(), {"f.txt", "lien.txt"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
  for (const std::string& n : planted) EXPECT_EQ(slurp(dir / n), "planté");
}

// The folder is opened once when a save begins: a folder exchanged for a
// link to another folder meanwhile sends nothing there; the save lands
// whole in the folder it began in, and leaves nothing behind. Renamed
// temporary file and in place alike.
TEST_F(FileReplace, FolderSwappedForALinkSendsNothingElsewhere) {
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "sur place" : "fichier temporaire");
    const fs::path home = dir / "home", real = home / "u", link = home / "lien", secret = dir / "secret";
    fs::remove_all(home);
    fs::remove_all(secret);
    fs::create_directories(real);
    fs::create_directory(secret);
    fs::permissions(secret, fs::perms::owner_all);
    fs::create_directory_symlink(secret, link);
    spit(real / "doc.txt", "ancien");
    if (inPlace) fs::create_hard_link(real / "doc.txt", real / "lien.txt");
    varno::FileReplacer w;
    ASSERT_TRUE(w.open((real / "doc.txt").string(), keepLinks()));
    ASSERT_TRUE(w.write(pattern(3 << 20, 15)));
    // home/u is now the link to the secret folder, and the real folder is home/lien.
    ASSERT_EQ(::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
    EXPECT_TRUE(w.commit());
    EXPECT_TRUE(fs::is_empty(secret));
    EXPECT_EQ(slurp(link / "doc.txt"), pattern(3 << 20, 15));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(link)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected =
        inPlace ? std::vector<std::string>{"doc.txt", "lien.txt"} : std::vector<std::string>{"doc.txt"};
    EXPECT_EQ(left, expected);
  }
}

// The aside copy of the old content goes beside the file first: a small
// temporary folder does not fail a save that its own disk has room for.
TEST_F(FullDisk, AsideCopyGoesBesideTheFileFirst) {
  const fs::path f = dir / "f.bin", other = dir / "autre.bin";
  const std::string old = pattern(3 << 20, 12), neu = pattern(2 << 20, 13);
  spit(f, old);
  fs::create_hard_link(f, other);
  ::setenv("TMPDIR", disk.c_str(), 1);  // 1 MiB
  const bool whole = replaceFile(f.string(), neu, keepLinks());
  const int err = errno;
  const bool piecewise = savePieces(f, old, keepLinks());
  ::unsetenv("TMPDIR");
  EXPECT_TRUE(whole) << varno::errnoText(err);
  EXPECT_TRUE(piecewise);
  EXPECT_EQ(slurp(other), old);
  EXPECT_EQ(names(), (std::vector<std::string>{"autre.bin", "disk", "f.bin"}));
}

// A disk of 100 MB.
class RoomyDisk : public FullDisk {
 protected:
  std::string diskSize() const override { return "100m"; }
};

// A sparse file costs its data, not its length: 5 bytes saved in place
// over a 1 GB file holding 4 kB of data, on a disk with 100 MB free.
TEST_F(RoomyDisk, SparseFileIsCopiedByItsDataOnly) {
  const fs::path f = disk / "creux.bin", other = disk / "lien.bin";
  const std::string data = pattern(4096, 16);
  {
    const int fd = ::open(f.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 512 << 20), ssize_t(data.size()));
    ASSERT_EQ(::ftruncate(fd, off_t(1) << 30), 0);
    ::close(fd);
  }
  fs::create_hard_link(f, other);
  ASSERT_TRUE(replaceFile(f.string(), "5 oct", keepLinks())) << varno::errnoText(errno);
  EXPECT_EQ(slurp(other), "5 oct");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(disk)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"creux.bin", "lien.bin"}));
}

// A guarded reader never returns bytes that an in-place save changed while
// it read them: through the other name of a file saved in place in a loop
// by another process (two contents of different lengths), each read gives
// one of them whole, or is refused as busy; the saves all go through.
TEST_F(FileReplace, ReadsNeverOverlapAnInPlaceSave) {
  const fs::path work = dir / "disk";
  fs::create_directory(work);
  const bool mounted = ::geteuid() == 0 &&
                       std::system(("mount -t tmpfs -o size=64m tmpfs " + work.string() + " 2>/dev/null").c_str()) == 0;
  const fs::path f = work / "t", other = work / "u";
  const std::string a = pattern(4 << 20, 30), b = pattern(2 << 20, 31);
  spit(f, a);
  fs::create_hard_link(f, other);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t saver = ::fork();
  if (saver == 0) {
    ::close(ready[0]);
    bool ok = true;
    for (int round = 0; ok && round < 100; ++round) {
      ok = saveWhole(f, round % 2 ? a : b, keepLinks());
      if (round == 0) (void)!::write(ready[1], "s", 1);
    }
    ::_exit(ok ? 0 : 1);
  }
  ::close(ready[1]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);  // the first save is done: the others run while we read
  ::close(ready[0]);
  int reads = 0, torn = 0, busy = 0, status = 0;
  while (::waitpid(saver, &status, WNOHANG) == 0) {
    const int fd = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (!varno::beginRead(fd)) {
      EXPECT_EQ(errno, EBUSY);
      ++busy;
      ::close(fd);
      continue;
    }
    std::string got;
    char buf[1 << 16];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    ::close(fd);
    ++reads;
    if (got != a && got != b) ++torn;
  }
  if (mounted) (void)std::system(("umount " + work.string()).c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
  EXPECT_GE(reads, 3);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(busy, 0);
}

namespace {

// The save's result and errno, run in a child that is killed if it does
// not end within 20 s (a save blocked on a FIFO): -1 then.
int saveInChild(const fs::path& f, const varno::ReplaceOptions& how) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(replaceFile(f.string(), "rapport de root", how) ? 0 : errno == 0 ? 255 : errno);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    ::sched_yield();
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// A save by root into a folder of another user: a link that user made, as
// the file or as a folder on the way, is not followed (the file it names
// stays as it was), and a FIFO the user made fails the save at once
// instead of holding it. Root's own links there, and a user's own links,
// are followed as before.
TEST_F(FileReplace, AnotherUsersLinksAndFifosHoldNoSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const fs::path root = dir / "root", u = dir / "u", secret = root / "secret.conf";
  fs::create_directories(root);
  fs::create_directories(u);
  ::chmod(dir.c_str(), 0755);
  ::chmod(root.c_str(), 0700);
  ASSERT_EQ(::chown(u.c_str(), 65534, 65534), 0);
  spit(secret, "mot de passe");
  ::chmod(secret.c_str(), 0600);
  varno::ReplaceOptions how = keepLinks();
  how.writeSpecialFiles = true;
  struct Case {
    const char* what;
    std::function<bool()> make;  // as the user, in u
    fs::path saved;              // the path root saves
    int result;                  // 0: saved; else the errno
  } cases[] = {
      {"un lien de l'utilisateur vers un fichier de root",
       [&] { return ::symlink(secret.c_str(), (u / "notes.txt").c_str()) == 0; }, u / "notes.txt",
       varno::kLinkNotFollowed},
      {"un dossier du chemin remplacé par un lien de l'utilisateur",
       [&] { return ::symlink(root.c_str(), (u / "docs").c_str()) == 0; }, u / "docs" / "secret.conf",
       varno::kLinkNotFollowed},
      {"une FIFO que personne ne lit", [&] { return ::mkfifo((u / "notes.txt").c_str(), 0666) == 0; }, u / "notes.txt",
       ENXIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(u)) fs::remove(e.path());
    ASSERT_TRUE(varno::asOtherUser(c.make));
    EXPECT_EQ(saveInChild(c.saved, how), c.result);
    EXPECT_EQ(slurp(secret), "mot de passe");
  }
  // Followed: root's own link in the user's folder, and the user's own
  // link when the user saves.
  for (const auto& e : fs::directory_iterator(u)) fs::remove(e.path());
  spit(u / "vrai.txt", "");
  ASSERT_EQ(::chown((u / "vrai.txt").c_str(), 65534, 65534), 0);
  fs::create_symlink(u / "vrai.txt", u / "de_root.txt");
  EXPECT_EQ(saveInChild(u / "de_root.txt", how), 0);
  EXPECT_EQ(slurp(u / "vrai.txt"), "rapport de root");
  ASSERT_TRUE(varno::asOtherUser([&] { return ::symlink("vrai.txt", (u / "a_lui.txt").c_str()) == 0; }));
  EXPECT_TRUE(varno::asOtherUser([&] { return replaceFile((u / "a_lui.txt").string(), "à lui", how); }));
  EXPECT_EQ(slurp(u / "vrai.txt"), "à lui");
  EXPECT_TRUE(fs::is_symlink(u / "a_lui.txt"));
}
