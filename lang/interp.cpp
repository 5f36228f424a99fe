// The interpreter record, its lock and its lifecycle: making an
// interpreter with its default output and input closures, taking and
// releasing the lock, and shutting it down.
//
// The evaluator lives beside it, one concern per file: lang/callstack.cpp
// (frames, errors, tracebacks, the stop flag), lang/operators.cpp,
// lang/meta.cpp (indexing and metatables), lang/compile.cpp (trees to
// nodes), lang/eval.cpp (expressions and calls), lang/exec.cpp
// (statements) and lang/load.cpp (program loading and running); what they
// share is in lang/eval_support.h and lang/code.h.
#include "lang/interp.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/kb_assert.h"
#include "lang/code.h"
#include "lang/semaphore.h"
#include "lang/tasks.h"

namespace varno {

using namespace detail;

static void writeStream(FILE* f, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
}

// The output hooks of programs: a write to standard output or standard
// error that the system refuses (a full disk, /dev/full, a closed pipe)
// raises the error a file stream raises, at the statement whose write the
// system refused. When the stream is buffered, that is the write that
// flushes the buffer: the bytes it held are gone, which the error says.
// The error flag is cleared with it, so that the end of the run does not
// report the same loss a second time; a loss nobody reported (a flush
// elsewhere) keeps the flag for that end.
static void writeChecked(FILE* f, const std::string& text) {
  if (text.empty() || std::fwrite(text.data(), 1, text.size(), f) == text.size()) return;
  std::clearerr(f);
  rtError("cannot write string to file");
}

static std::optional<std::string> readStdinLine(const std::string& prompt) {
  if (!prompt.empty()) {
    writeStream(stdout, prompt);
    std::fflush(stdout);
  }
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n = ::getline(&buf, &cap, stdin);
  if (n < 0) {
    std::free(buf);
    return std::nullopt;
  }
  std::string line(buf, size_t(n));
  std::free(buf);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Ref<Interp> newInterp() {
  auto I = makeRef<Interp>();
  I->globals = newLTable();
  I->loaded = newLTable();
  I->registry = newLTable();
  I->builtins = newLTable();
  I->procs = newLTable();
  I->procs->reserveKeys(32);
  I->keyPool = newLTable();
  seedKeyPool(*I->keyPool);
  I->procsGen = nextProcsGen();
  I->maxDepth = kMaxCallDepth;
  I->lock = newSem(1);
  I->ext.reserve(32);
  I->startTime = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  I->writeOut = [](const std::string& s) { writeChecked(stdout, s); };
  I->writeErr = [](const std::string& s) { writeChecked(stderr, s); };
  I->readLine = readStdinLine;
  I->logLine = [](const std::string& s) { writeStream(stderr, s + "\n"); };
  return I;
}

void enter(Interp& I) { I.lock->wait(); }
void leave(Interp& I) { I.lock->post(); }

void shutdown(Interp& I) {
  closeTasks(I);
  std::vector<std::function<void()>> closers = std::move(I.closers);
  I.closers.clear();
  for (auto& c : closers) {
    try {
      c();
    } catch (const std::exception&) {
      // A failing closer must not keep the others from running.
    }
  }
}

Interp::Interp() = default;
Interp::~Interp() = default;

namespace detail {

// Numbers that procsGen takes, unique across interpreters (never 0, which
// call sites start with).
uint64_t nextProcsGen() {
  static std::atomic<uint64_t> counter{1};
  const uint64_t gen = counter.fetch_add(1, std::memory_order_relaxed);
  KB_ASSERT(gen != 0);  // 0 is what no call site has cached
  return gen;
}

}  // namespace detail

}  // namespace varno
