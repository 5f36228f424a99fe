// The mark of an in-place save under way: an extended attribute of the
// file itself, so that every name of the file carries it and a new file
// never does. Its text is "2 ", the device and inode of the folder the
// save went through, and the name of the aside copy in that folder: only
// ever shown to the user, never opened. Marks of the earlier format ("1 ",
// ten numbers, the copy's absolute path) still refuse a read, and name the
// copy by its last component.
#include "base/save_mark.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "base/paths.h"
#include "base/text.h"

namespace varno {

namespace save_mark {

namespace {

thread_local std::string lastInterruptedCopy;

// How long a save waits for the file's lock, and a reader for a save.
std::atomic<int> patienceMs{10000};

constexpr const char* kMarkName = "user.kbvarno.sauvegarde";

// Whether `name` is of the form the runtime gives its aside copies:
// ".<name>.<random>.kbaside", one component, <random> a decimal number.
bool copyNameLooksRight(std::string_view name) {
  constexpr std::string_view suffix = ".kbaside";
  if (name.size() > NAME_MAX || name.size() < suffix.size() + 4 || name[0] != '.') return false;
  if (name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string_view stem = name.substr(1, name.size() - 1 - suffix.size());  // <name>.<random>
  const std::size_t dot = stem.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view random = stem.substr(dot + 1);
  return !random.empty() && random.size() <= 20 && random.find_first_not_of("0123456789") == std::string_view::npos;
}

// The first `count` words of `text` separated by one space, and the rest.
bool splitWords(std::string_view text, int count, std::vector<std::string_view>& words, std::string_view& rest) {
  words.clear();
  for (int i = 0; i < count; ++i) {
    const std::size_t sp = text.find(' ');
    if (sp == std::string_view::npos) return false;
    words.push_back(text.substr(0, sp));
    text.remove_prefix(sp + 1);
  }
  rest = text;
  return true;
}

bool markNumber(std::string_view word, std::uint64_t& out) {
  if (word.empty() || word.size() > 20 || word.find_first_not_of("0123456789") != std::string_view::npos) return false;
  errno = 0;
  out = std::strtoull(std::string(word).c_str(), nullptr, 10);
  return errno == 0;
}

// Where a reader of the file open as fd is told the old content is: the
// copy's path in the folder it opened the file in, when the save went
// through that folder (wherever it has been moved since); else the copy's
// name alone, which is beside the name the save went through.
std::string copyShownTo(int fd, const MarkText& m) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
  if (n <= 0 || path[0] != '/') return m.copy;
  path.resize(static_cast<std::size_t>(n));
  const std::string folder = path.substr(0, path.rfind('/'));
  struct stat st;
  if (::stat(folder.empty() ? "/" : folder.c_str(), &st) != 0 || st.st_dev != m.dirDev || st.st_ino != m.dirIno)
    return m.copy;
  return folder + "/" + m.copy;
}

}  // namespace

bool lockWithinPatience(int fd, int op) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs.load());
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::flock(fd, op | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      errno = EBUSY;
      return false;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(2000));
  }
}

Mark readMark(int fd, MarkText& m) {
  std::string text(256, '\0');
  ssize_t n;
  while ((n = ::fgetxattr(fd, kMarkName, text.data(), text.size())) < 0 && errno == ERANGE && text.size() < 65536)
    text.resize(text.size() * 4);
  if (n < 0) return errno == ENODATA || errno == ENOTSUP || errno == EACCES ? Mark::None : Mark::Foreign;
  text.resize(static_cast<std::size_t>(n));
  std::vector<std::string_view> words;
  std::string_view rest;
  m = MarkText();
  if (text.rfind("2 ", 0) == 0) {
    if (!splitWords(text, 3, words, rest) || !markNumber(words[1], m.dirDev) || !markNumber(words[2], m.dirIno))
      return Mark::Foreign;
    m.copy = std::string(rest);
  } else if (text.rfind("1 ", 0) == 0) {
    if (!splitWords(text, 11, words, rest) || rest.empty() || rest[0] != '/') return Mark::Foreign;
    m.copy = lastComponent(rest);
  } else {
    return Mark::Foreign;
  }
  return copyNameLooksRight(m.copy) ? Mark::Ours : Mark::Foreign;
}

bool writeMark(int fd, int dirFd, const std::string& copy) {
  struct stat folder;
  if (::fstat(dirFd, &folder) != 0) return false;
  const std::string text = "2 " + std::to_string(folder.st_dev) + " " + std::to_string(folder.st_ino) + " " + copy;
  return ::fsetxattr(fd, kMarkName, text.data(), text.size(), 0) == 0;
}

bool removeMark(int fd) { return ::fremovexattr(fd, kMarkName) == 0 || errno == ENODATA; }

}  // namespace save_mark

bool beginRead(int fd) {
  using namespace save_mark;
  // An in-place save holds the file's lock, exclusive, from before its
  // first overwrite until it has taken its mark off: under the shared
  // lock no save runs, and a mark still there is a killed save's.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK || errno == EINTR;
    // Without locks (ENOLCK, a file system that keeps none) no save can
    // run in place either: only the mark tells.
    if (held && !lockWithinPatience(fd, LOCK_SH)) return false;
  }
  MarkText m;
  if (readMark(fd, m) != Mark::Ours) return true;
  (void)::flock(fd, LOCK_UN);
  lastInterruptedCopy = displayableText(copyShownTo(fd, m));
  errno = kSaveInterrupted;
  return false;
}

const std::string& interruptedSaveCopy() { return save_mark::lastInterruptedCopy; }

std::string interruptedSaveCause() {
  return "une sauvegarde a été interrompue ; l'ancien contenu est dans " + save_mark::lastInterruptedCopy;
}

void setSavePatience(int milliseconds) { save_mark::patienceMs.store(std::max(0, milliseconds)); }

}  // namespace varno
