// The dispatcher and the handler threads, without SDL: events are emitted
// on windows that were never realised, as a program does before its loop.
#include "gui/app/dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "gui/core/registry.h"
#include "probe.h"
#include "tests/thread_state.h"
#include "tests/wait_until.h"
#include "ui_fixture.h"

namespace kbgui::testui {
namespace {

using ::testing::ElementsAre;

using namespace std::chrono_literals;

class DispatcherTest : public UiTest {};

// Handlers that block until the test lets them go, one gate per event
// index.
struct Gates {
  std::mutex m;
  std::condition_variable cv;
  std::vector<bool> started, open;
  std::set<long> handlerIds;  // the kernel ids of the threads that passed
  explicit Gates(std::size_t n) : started(n), open(n) {}

  void pass(int i) {
    std::unique_lock<std::mutex> lock(m);
    started[i] = true;
    handlerIds.insert(callingThreadId());
    cv.notify_all();
    cv.wait(lock, [&] { return bool(open[i]); });
  }
  void release(int i) {
    std::lock_guard<std::mutex> lock(m);
    open[i] = true;
    cv.notify_all();
  }
  bool waitStarted(int count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, limit, [&] { return std::count(started.begin(), started.end(), true) >= count; });
  }
  bool isStarted(int i) {
    std::lock_guard<std::mutex> lock(m);
    return started[i];
  }
  std::set<long> handlers() {
    std::lock_guard<std::mutex> lock(m);
    return handlerIds;
  }
};

void emitOn(const std::shared_ptr<Control>& c, int index = 0) {
  GuiLock lock;
  emit(c.get(), {.kind = EventKind::Click, .index = index});
}

TEST_F(DispatcherTest, AtMost64HandlersRunAndThe65thWaitsForTheFirst) {
  Gates gates(65);
  auto w = newWindow(
      "Limite", 100, 100, [&](Event& ev) { gates.pass(ev.index); }, themeLinux(false), LayoutKind::LayoutVertical);
  for (int i = 0; i < 65; ++i) emitOn(w, i);
  const std::set<long> before = threadIds();
  startDispatcher();
  ASSERT_TRUE(gates.waitStarted(64, 5s));
  // The dispatcher has taken the 65th event once the channel is empty; from
  // then on it must sleep joining the first handler, not start a 65th. When
  // it sleeps, any thread it started is already listed by the kernel.
  ASSERT_TRUE(waitUntil([] { return eventChannel().size() == 0; }, 5s));
  std::set<long> others;
  const std::set<long> handlers = gates.handlers();
  for (long id : threadIds())
    if (!before.count(id) && !handlers.count(id)) others.insert(id);
  ASSERT_EQ(others.size(), 1u) << "a thread besides the dispatcher and its 64 handlers";
  const std::atomic<long> dispatcher{*others.begin()};
  ASSERT_TRUE(waitThreadAsleep(dispatcher));
  std::set<long> now = threadIds();
  std::erase_if(now, [&](long id) { return before.count(id) > 0; });
  EXPECT_EQ(now.size(), 65u) << "the dispatcher started more than 64 handlers";
  EXPECT_FALSE(gates.isStarted(64));
  gates.release(0);
  ASSERT_TRUE(gates.waitStarted(65, 5s));
  for (int i = 1; i < 65; ++i) gates.release(i);
  stopDispatcher();
}

TEST_F(DispatcherTest, TheChainGoesOnAfterAFailingHandlerAndStopsWhenAsked) {
  auto w = newWindow("Chaîne", 100, 100, nullptr, themeLinux(false), LayoutKind::LayoutVertical);
  auto box = addChild(w, newSupercontrol(LayoutKind::LayoutVertical, 0));
  auto p = addChild<Probe>(box, std::make_shared<Probe>("P"));
  std::mutex m;
  std::vector<std::int64_t> calls;
  {
    GuiLock lock;
    w->handler = [&](Event& ev) {
      {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back(ev.current);
      }
      if (ev.index == 1 && ev.current == p->id) throw std::runtime_error("panne du gestionnaire");
      if (ev.index == 2 && ev.current == box->id) throw 42;
      if (ev.index == 3 && ev.current == p->id) stopPropagation(ev);
    };
  }
  testing::internal::CaptureStderr();
  startDispatcher();
  for (int index = 1; index <= 3; ++index) {
    emitOn(p, index);
    stopDispatcher();  // each event's handler has finished
    if (index < 3) startDispatcher();
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "kbgui: Exception dans le gestionnaire d'événements: panne du gestionnaire\n"
            "kbgui: Exception dans le gestionnaire d'événements: erreur inconnue\n");
  std::int64_t root = w->root->id;
  EXPECT_THAT(calls, ElementsAre(p->id, box->id, root, w->id,  // error at P
                                 p->id, box->id, root, w->id,  // error at the box
                                 p->id));                      // stopped at P
}

TEST_F(DispatcherTest, EveryEventOfABurstIsHandledBeforeStopReturns) {
  std::atomic<int> handled{0};
  auto w = newWindow(
      "Rafale", 100, 100,
      [&](Event&) {
        std::this_thread::sleep_for(1ms);  // slow handlers, so that the events pile up
        ++handled;
      },
      themeLinux(false), LayoutKind::LayoutVertical);
  startDispatcher();
  for (int i = 0; i < 300; ++i) emitOn(w, i);
  stopDispatcher();
  EXPECT_EQ(handled.load(), 300);
}

TEST_F(DispatcherTest, ADialogEventRunsAtOnceWhile64HandlersBlock) {
  Gates gates(64);
  auto main = newWindow(
      "Principale", 100, 100, [&](Event& ev) { gates.pass(ev.index); }, themeLinux(false), LayoutKind::LayoutVertical);
  std::atomic<bool> dialogHandled{false};
  auto dialog = newWindow(
      "Dialogue", 100, 100, [&](Event&) { dialogHandled = true; }, themeLinux(false), LayoutKind::LayoutVertical);
  {
    GuiLock lock;
    dialog->directEvents = true;
    directEventHook = spawnNow;  // as the running loop installs it
  }
  startDispatcher();
  for (int i = 0; i < 64; ++i) emitOn(main, i);
  ASSERT_TRUE(gates.waitStarted(64, 5s));
  // A script thread gives a dialog control the focus: spawnNow runs there.
  std::thread script([&] { emitOn(dialog); });
  script.join();
  EXPECT_TRUE(waitUntil([&] { return dialogHandled.load(); }, 5s));
  {
    GuiLock lock;
    directEventHook = nullptr;
  }
  joinDirectHandlers();
  for (int i = 0; i < 64; ++i) gates.release(i);
  stopDispatcher();
}

// A window with a sink: its events go to the sink at emission, in order
// and on the emitting thread, never through the channel; a task sent to
// the dispatcher runs on a handler thread of its own, behind the events
// sent before it, and stopDispatcher waits for it. A task that throws
// costs one line on standard error, not the process.
TEST_F(DispatcherTest, SinkTakesTheWindowsEventsAndTasksRunOnHandlerThreads) {
  struct Recorder : EventSink {
    std::vector<int> seen;  // written with the GUI lock held, by emit
    void post(const Event& ev) override { seen.push_back(ev.index); }
  };
  auto sink = std::make_shared<Recorder>();
  std::atomic<int> handled{0};
  auto plain = newWindow(
      "Canal", 100, 100, [&](Event&) { ++handled; }, themeLinux(false), LayoutKind::LayoutVertical);
  auto sunk = newWindow(
      "Puits", 100, 100, [&](Event&) { ++handled; }, themeLinux(false), LayoutKind::LayoutVertical);
  {
    GuiLock lock;
    sunk->sink = sink;
  }
  for (int i = 0; i < 5; ++i) emitOn(sunk, i);
  EXPECT_EQ(eventChannel().size(), 0u);
  EXPECT_THAT(sink->seen, ElementsAre(0, 1, 2, 3, 4));

  std::mutex m;
  std::vector<std::string> order;
  const std::thread::id self = std::this_thread::get_id();
  bool otherThread = true;
  emitOn(plain, 1);
  runOnHandlerThread([&] {
    std::lock_guard<std::mutex> lock(m);
    order.push_back("tâche");
    otherThread = std::this_thread::get_id() != self;
  });
  runOnHandlerThread([] { throw std::runtime_error("panne"); });
  testing::internal::CaptureStderr();
  startDispatcher();
  stopDispatcher();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(handled.load(), 1);
  EXPECT_THAT(order, ElementsAre("tâche"));
  EXPECT_TRUE(otherThread);
  EXPECT_EQ(err, "kbgui: Exception dans le gestionnaire d'événements: panne\n");
}

TEST_F(DispatcherTest, ReapJoinsFinishedThreadsAndMovesTheLastIntoTheGap) {
  Gates gates(3);
  auto w = newWindow(
      "Ramassage", 100, 100, [&](Event& ev) { gates.pass(ev.index); }, themeLinux(false), LayoutKind::LayoutVertical);
  HandlerList threads;
  for (int i = 0; i < 3; ++i) {
    Event ev;
    ev.window = w->id;
    ev.id = w->id;
    ev.index = i;
    ASSERT_TRUE(startHandler(threads, ev));
  }
  ASSERT_TRUE(gates.waitStarted(3, 5s));
  auto third = threads[2].done;
  gates.release(0);
  EXPECT_TRUE(waitUntil([&] { return threads[0].done->load(); }, 5s));
  reap(threads, false);
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0].done, third);  // the last took the first's place
  gates.release(1);
  gates.release(2);
  reap(threads, true);
  EXPECT_TRUE(threads.empty());
}

}  // namespace
}  // namespace kbgui::testui
