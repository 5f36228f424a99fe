// Replacing a file's content: a failed write never damages the old file,
// the mode, group and symbolic links survive, things that are not regular
// files are refused without blocking unless asked for, the in-place
// fallbacks for folders that take no new file and for files with other
// links, and the piecewise writer.
#include "base/file_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
        std::system(("mount -t tmpfs -o size=1m tmpfs " + disk.string() + " 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
    mounted = true;
  }
  void TearDown() override {
    if (mounted) (void)std::system(("umount " + disk.string()).c_str());
    FileReplace::TearDown();
  }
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
  // A shorter content fits over the old blocks.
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

// Writes an aside copy by hand, as a save killed half-way leaves it.
void leaveAside(const fs::path& at, const fs::path& of, const std::string& old, bool otherInode = false) {
  struct stat st;
  ASSERT_EQ(::stat(of.c_str(), &st), 0);
  spit(at, "kbvarno-aside 1 " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino + (otherInode ? 1 : 0)) +
               " " + std::to_string(old.size()) + "\n" + old);
}

}  // namespace

// The next look at a file puts back the old content that a killed save
// left aside, and removes the copy; a copy a live save holds (locked), one
// for another file, or a file that is none of ours stays as it is.
TEST_F(FileReplace, AsideCopyOfADeadSaveIsPutBack) {
  const fs::path f = dir / "f.bin", aside = dir / ".f.bin.kbaside";
  const std::string old = pattern(100000, 8);
  struct Case {
    const char* name;
    bool locked, otherInode, foreign;
    bool restored, kept;
  };
  for (const Case& c :
       {Case{"dead save", false, false, false, true, false}, Case{"live save", true, false, false, false, true},
        Case{"another file's", false, true, false, false, false},
        Case{"none of ours", false, false, true, false, true}}) {
    SCOPED_TRACE(c.name);
    spit(f, pattern(150000, 9).substr(0, 60000) + std::string(90000, '\0'));  // torn
    const std::string torn = slurp(f);
    if (c.foreign)
      spit(aside, "not an aside copy\n");
    else
      leaveAside(aside, f, old, c.otherInode);
    const int holder = c.locked ? ::open(aside.c_str(), O_RDONLY) : -1;
    if (c.locked) {
      ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    }
    varno::recoverInterruptedSave(f.string());
    EXPECT_EQ(slurp(f), c.restored ? old : torn);
    EXPECT_EQ(fs::exists(aside), c.kept);
    if (holder >= 0) ::close(holder);
    fs::remove(aside);
  }
  // Found through a link to the file, and in the temporary folder by the
  // file's device and inode.
  spit(f, "torn");
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  const fs::path inTemp =
      dir / (".kbvarno-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".kbaside");
  leaveAside(inTemp, f, old);
  fs::create_symlink(f, dir / "lien");
  ::setenv("TMPDIR", dir.c_str(), 1);
  varno::recoverInterruptedSave((dir / "lien").string());
  ::unsetenv("TMPDIR");
  EXPECT_EQ(slurp(f), old);
  EXPECT_FALSE(fs::exists(inTemp));
}

// A save in place killed at any moment leaves the file for the next look
// old or new, whole, in both of its links: whole content or piece by
// piece, growing or shrinking. The kill comes when the save has got to a
// random point of the file (or has only made its aside copy).
TEST_F(FileReplace, InPlaceSaveKilledAnywhereLeavesOldOrNew) {
  std::srand(12345);
  const fs::path f = dir / "f.bin", other = dir / "autre.bin";
  for (bool pieces : {false, true})
    for (bool grow : {true, false}) {
      const std::string old = pattern(grow ? (3 << 20) : (4 << 20), 10),
                        neu = pattern(grow ? (4 << 20) : (3 << 20), 11);
      int sawOld = 0, sawNew = 0;
      for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(std::string(pieces ? "par morceaux" : "entier") + (grow ? ", plus long" : ", plus court") +
                     ", essai " + std::to_string(attempt));
        fs::remove(other);
        spit(f, old);
        fs::create_hard_link(f, other);
        // Where the kill comes: at a byte of the file that the new content
        // changes, or once the aside copy exists.
        std::size_t at = std::size_t(std::rand()) % neu.size();
        while (at < neu.size() && at < old.size() && neu[at] == old[at]) ++at;
        const bool atAside = attempt % 5 == 0 || at >= std::min(old.size(), neu.size());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          const bool ok = pieces ? savePieces(f, neu, keepLinks()) : saveWhole(f, neu, keepLinks());
          ::_exit(ok ? 0 : 1);
        }
        const int fd = ::open(f.c_str(), O_RDONLY);
        for (;;) {
          int status;
          if (::waitpid(child, &status, WNOHANG) == child) break;  // finished before the point
          bool there;
          if (atAside) {
            there = fs::exists(dir / ".f.bin.kbaside");
          } else {
            char c;
            there = ::pread(fd, &c, 1, off_t(at)) == 1 && c == neu[at];
          }
          if (there) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            break;
          }
        }
        ::close(fd);
        varno::recoverInterruptedSave(f.string());
        const std::string seen = slurp(f);
        EXPECT_TRUE(seen == old || seen == neu) << "torn: " << seen.size() << " bytes";
        EXPECT_EQ(slurp(other), seen);
        sawOld += seen == old;
        sawNew += seen == neu;
        EXPECT_EQ(names(), (std::vector<std::string>{"autre.bin", "f.bin"}));
      }
      EXPECT_GT(sawOld, 0);  // the kills did land inside saves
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
