// The per-thread call stack (ExecCtx and its frames), run-time errors with
// their position and traceback, and the stop flag's test.
//
// Invariant: a thread's context is made on first use and lives as long as
// the thread (or the task whose stack it is); an error captures the file,
// line and call-stack text of the raising thread at the raise, and nothing
// is recomputed when it is caught or printed.
#include "lang/interp.h"
#include "lang/number_text.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace varno {

// Values per segment of the locals stack (a frame with more locals gets a
// segment of its own size).
static constexpr size_t kSegValues = 4096;

void ExecCtx::enterSegment(size_t i) {
  KB_ASSERT(i < segs.size());
  seg = i;
  base = segs[i].first.get();
  cap = segs[i].second;
}

// The reservation does not fit in the current segment: it starts the next
// one (made, or made larger, when needed). The rest of the current segment
// stays unused until the reservation ends.
Value* ExecCtx::reserveNewSegment(size_t n) {
  if (n == 0) return nullptr;
  size_t next = segs.empty() ? 0 : seg + 1;
  if (next == segs.size() || segs[next].second < n) {
    size_t size = std::max(kSegValues, n);
    auto fresh = std::make_pair(std::unique_ptr<Value[]>(new Value[size]), size);
    if (next == segs.size())
      segs.push_back(std::move(fresh));
    else
      segs[next] = std::move(fresh);  // above the top, so all nil
  }
  enterSegment(next);
  KB_ASSERT(n <= cap);
  used = n;
  return base;
}

// A spare frame for the next push, owned by (and pointing back at) this
// context.
Frame* ExecCtx::addFrame() {
  frames.push_back(std::make_unique<Frame>());
  Frame* f = frames.back().get();
  f->owner = this;
  if (frames.size() > 1) frames[frames.size() - 2]->next = f;
  return f;
}

void ExecCtx::cutTo(size_t n) {
  while (depth > n) pop();
}

// The owner keeps the context alive; the plain pointer is what the hot path
// reads (a trivially destructible thread_local needs no init guard).
static thread_local std::shared_ptr<ExecCtx> tlsCtxOwner;
static thread_local ExecCtx* tlsCtx = nullptr;

ExecCtx& ctx() {
  if (!tlsCtx) [[unlikely]] {
    tlsCtxOwner = std::make_shared<ExecCtx>();
    tlsCtx = tlsCtxOwner.get();
  }
  return *tlsCtx;
}

void setCtx(std::shared_ptr<ExecCtx> c) {
  tlsCtx = c.get();
  tlsCtxOwner = std::move(c);
}

VarnoError::VarnoError(const std::string& message, Value v, std::string f, int64_t l, std::string t)
    : std::runtime_error(message),
      message(message),
      value(std::move(v)),
      file(std::move(f)),
      line(l),
      trace(std::move(t)) {}

std::pair<std::string, int64_t> position() {
  ExecCtx& x = ctx();
  for (size_t i = x.depth; i-- > 0;) {
    const Frame& f = x.at(i);
    if (f.proto) return {f.proto->file, f.line};
  }
  return {"", 0};
}

std::string traceback(const ExecCtx* c) {
  const ExecCtx& x = c ? *c : ctx();
  std::string out = "pile d'appels :";
  int written = 0;
  for (size_t i = x.depth; i-- > 0;) {
    const Frame& f = x.at(i);
    if (f.proto) {
      out += "\n  " + f.proto->file + ":" + std::to_string(f.line) + " dans ";
      if (f.name.empty())
        out += f.proto->name;
      else
        out += f.name;
    } else {
      out += "\n  [intégrée] ";
      out += f.name;
    }
    // The dots follow the 31st line even when no frame is left.
    if (++written == 31) {
      out += "\n  ...";
      break;
    }
  }
  return out;
}

void raiseValue(const Value& v) {
  auto [file, line] = position();
  std::string msg = file.empty() ? std::string() : file + ":" + std::to_string(line) + ": ";
  msg += display(v);
  throw VarnoError(msg, v, std::move(file), line, traceback());
}

void rtError(const std::string& msg) { raiseValue(strV(msg)); }

void checkStop(const Interp& I) {
  if (stopRequested(I)) throw VarnoStop("exécution arrêtée");
}

}  // namespace varno
