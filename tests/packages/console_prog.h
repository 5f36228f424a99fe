// A real interpreter with packages es and systeme opened as globals, its
// console hooks captured (output, error output, and input lines fed from a
// list), holding its lock while the test runs small programs in it.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "lang/api.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "packages/pkg_es.h"
#include "packages/pkg_systeme.h"
#include "tests/wait_until.h"

namespace varno {

struct ConsoleProg {
  Ref<Interp> I;
  std::string out;
  std::string err;
  std::deque<std::string> input;  // lines the input hook hands out; empty: end of input
  // Called by the input hook before it answers (while the program waits).
  std::function<void()> onRead;

  // `setup` runs before the packages are opened (main path, arguments).
  explicit ConsoleProg(const std::function<void(Interp&)>& setup = nullptr) {
    initEs();
    initSysteme();
    I = newInterp();
    I->writeOut = [this](const std::string& s) { out += s; };
    I->writeErr = [this](const std::string& s) { err += s; };
    I->readLine = [this](const std::string&) -> std::optional<std::string> {
      if (onRead) onRead();
      if (input.empty()) return std::nullopt;
      std::string line = input.front();
      input.pop_front();
      return line;
    };
    if (setup) setup(*I);
    setCtx(std::make_shared<ExecCtx>());
    openGlobals(*I);
    enter(*I);
  }
  ~ConsoleProg() {
    shutdown(*I);
    leave(*I);
  }

  ValueList run(const std::string& src) { return runMain(*I, {}, load(*I, src, "main.prg")); }
  Value run1(const std::string& src) { return first(run(src)); }
  // The program's one result as text: "nul" for nil, else [text].
  std::string shown(const std::string& src) {
    Value v = run1(src);
    return v.isNil() ? "nul" : "[" + rawToString(v) + "]";
  }
  // The message of the error the program raises, without its position.
  std::string raised(const std::string& src) {
    try {
      run(src);
    } catch (const VarnoError& e) {
      return rawToString(e.value);
    }
    return "(aucune erreur)";
  }
};

// Sets the interpreter's stop flag from another thread, as a signal handler
// of a service does, once `ready` holds (or after ten seconds, so that a
// fault ends the program instead of hanging), or once `delay` has passed
// when that time is what the test is about; joined when it goes out of
// scope.
struct StopLater {
  std::thread t;
  StopLater(Interp& in, std::function<bool()> ready)
      : t([&in, ready = std::move(ready)] {
          waitUntil(ready, std::chrono::seconds(10));
          in.stop.store(true);
        }) {}
  StopLater(Interp& in, std::chrono::milliseconds delay)
      : t([&in, delay] {
          std::this_thread::sleep_for(delay);
          in.stop.store(true);
        }) {}
  ~StopLater() { t.join(); }
};

}  // namespace varno
