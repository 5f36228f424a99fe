// The web-window library under a real X server (tests/webview/xvfb_run.sh):
// pages calling bindings, answers, evaluation, the loop driven from other
// threads, windows of two threads, destruction with calls pending, and the
// refusal of pages of another origin. Each test bounds its loops with a
// watchdog that ends them after a while, so a fault fails instead of hanging.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webview/webview.h"

namespace {

using namespace std::chrono_literals;

// What the bindings of one window saw, with the handle they answer on.
struct Seen {
  webview_t w = nullptr;
  std::mutex mu;
  std::vector<std::string> calls;  // "name req"
  std::thread::id thread;
  void add(const std::string& name, const char* req) {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back(name + " " + req);
    thread = std::this_thread::get_id();
  }
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> lock(mu);
    return calls;
  }
};

// echo: answers with its argument list; report: records and ends the loop;
// fail: rejects with a text.
void echoCb(const char* id, const char* req, void* arg) {
  auto* s = static_cast<Seen*>(arg);
  s->add("echo", req);
  webview_return(s->w, id, 0, req);
}
void reportCb(const char* id, const char* req, void* arg) {
  auto* s = static_cast<Seen*>(arg);
  s->add("report", req);
  webview_return(s->w, id, 0, "null");
  webview_terminate(s->w);
}
void failCb(const char* id, const char*, void* arg) {
  auto* s = static_cast<Seen*>(arg);
  webview_return(s->w, id, 1, "\"non merci\"");
}
void silentCb(const char*, const char* req, void* arg) { static_cast<Seen*>(arg)->add("silent", req); }

// Ends the window's loop after `limit` unless disarmed first.
struct Watchdog {
  std::atomic<bool> done{false};
  std::atomic<bool> fired{false};
  std::thread t;
  Watchdog(webview_t w, std::chrono::milliseconds limit) {
    t = std::thread([this, w, limit] {
      auto end = std::chrono::steady_clock::now() + limit;
      while (!done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
      if (!done) {
        fired = true;
        webview_terminate(w);
      }
    });
  }
  ~Watchdog() {
    done = true;
    t.join();
  }
};

webview_t makeWindow(Seen& s) {
  webview_t w = webview_create(0, nullptr);
  s.w = w;
  if (w) {
    webview_bind(w, "echo", echoCb, &s);
    webview_bind(w, "report", reportCb, &s);
    webview_bind(w, "fail", failCb, &s);
  }
  return w;
}

TEST(Webview, PageCallsAreAnsweredAndEvalRuns) {
  Seen s;
  webview_t w = makeWindow(s);
  ASSERT_NE(w, nullptr);
  webview_set_title(w, "essai");
  webview_set_size(w, 400, 300, WEBVIEW_HINT_NONE);
  webview_set_html(w,
                   "<script>"
                   "async function go(){"
                   " var r = await echo(1, 'a', {b: [true, null]});"
                   " var e = ''; try { await fail(); } catch (x) { e = x; }"
                   " await report(r, e, location.href, typeof window.__kbwv);"
                   "}"
                   "go();"
                   "</script>");
  {
    Watchdog dog(w, 20s);
    webview_run(w);
    EXPECT_FALSE(dog.fired);
  }
  auto calls = s.all();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "echo [1,\"a\",{\"b\":[true,null]}]");
  EXPECT_EQ(calls[1], "report [[1,\"a\",{\"b\":[true,null]}],\"non merci\",\"about:blank\",\"object\"]");
  EXPECT_EQ(s.thread, std::this_thread::get_id()) << "callbacks run on the loop's thread";
  webview_destroy(w);
}

TEST(Webview, EvalDispatchAndTerminateFromOtherThreads) {
  Seen s;
  webview_t w = makeWindow(s);
  ASSERT_NE(w, nullptr);
  webview_set_html(w, "<script>echo('pret')</script>");
  std::atomic<bool> dispatched{false};
  std::thread::id dispatchThread;
  std::thread other([&] {
    // Waits for the page, then evaluates into it from this thread.
    for (int i = 0; i < 2000 && s.all().empty(); ++i) std::this_thread::sleep_for(10ms);
    webview_eval(w, "echo('eval', 6 * 7)");
    for (int i = 0; i < 2000 && s.all().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    webview_dispatch(
        w,
        [](webview_t, void* arg) {
          auto* p = static_cast<std::pair<std::atomic<bool>*, std::thread::id*>*>(arg);
          *p->second = std::this_thread::get_id();
          p->first->store(true);
        },
        new std::pair<std::atomic<bool>*, std::thread::id*>(&dispatched, &dispatchThread));
    for (int i = 0; i < 2000 && !dispatched; ++i) std::this_thread::sleep_for(10ms);
    webview_terminate(w);
  });
  {
    Watchdog dog(w, 25s);
    webview_run(w);
    EXPECT_FALSE(dog.fired);
  }
  other.join();
  auto calls = s.all();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "echo [\"pret\"]");
  EXPECT_EQ(calls[1], "echo [\"eval\",42]");
  EXPECT_TRUE(dispatched);
  EXPECT_EQ(dispatchThread, std::this_thread::get_id());
  webview_destroy(w);
  // A destroyed handle is safe for the calls any thread may make.
  webview_terminate(w);
  webview_dispatch(
      w, [](webview_t, void*) { ADD_FAILURE() << "rappel sur fenêtre détruite"; }, nullptr);
}

TEST(Webview, WindowsOfTwoThreadsRunTheirOwnCallbacks) {
  Seen a, b;
  std::thread::id ta, tb;
  auto run = [](Seen& s, std::thread::id& me, const char* tag) {
    me = std::this_thread::get_id();
    webview_t w = makeWindow(s);
    ASSERT_NE(w, nullptr);
    webview_set_html(w, (std::string("<script>report('") + tag + "')</script>").c_str());
    Watchdog dog(w, 25s);
    webview_run(w);
    EXPECT_FALSE(dog.fired);
    webview_destroy(w);
  };
  std::thread t1([&] { run(a, ta, "a"); });
  std::thread t2([&] { run(b, tb, "b"); });
  t1.join();
  t2.join();
  EXPECT_EQ(a.all(), std::vector<std::string>{"report [\"a\"]"});
  EXPECT_EQ(b.all(), std::vector<std::string>{"report [\"b\"]"});
  EXPECT_EQ(a.thread, ta);
  EXPECT_EQ(b.thread, tb);
}

// A loopback HTTP server that answers every request with no content and
// prints the path asked for, one line each: how a page tells the test that
// it got somewhere. The process ends with the object.
struct Beacon {
  FILE* out = nullptr;
  std::string pending;  // read from the server, not yet a whole line
  pid_t pid = -1;
  int port = 0;
  Beacon() {
    out = popen(
        "exec python3 -c \"import http.server,socketserver,os\n"
        "class H(http.server.BaseHTTPRequestHandler):\n"
        "  def do_GET(s):\n"
        "    print(s.path, flush=True)\n"
        "    s.send_response(204)\n"
        "    s.end_headers()\n"
        "  def log_message(s, *a): pass\n"
        "s=socketserver.TCPServer(('127.0.0.1',0),H)\n"
        "print(os.getpid(), s.server_address[1], flush=True)\n"
        "s.serve_forever()\"",
        "r");
    std::string first;
    if (out && nextLine(first, std::chrono::seconds(10)) && std::sscanf(first.c_str(), "%d %d", &pid, &port) != 2)
      pid = -1, port = 0;
  }
  ~Beacon() {
    if (pid > 0) kill(pid, SIGTERM);
    if (out) pclose(out);
  }
  // The server's next line, read straight from the pipe (no stdio buffer
  // that poll could not see); false when `limit` passes or the server ends.
  bool nextLine(std::string& line, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fileno(out), POLLIN, 0};
      if (poll(&p, 1, int(left.count())) <= 0) continue;
      char buf[256];
      const ssize_t n = read(fileno(out), buf, sizeof buf);
      if (n <= 0) return false;
      pending.append(buf, size_t(n));
    }
  }
  // True once a request for `path` has come, false after `limit`.
  bool waitFor(const std::string& path, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (std::string line;
         nextLine(line, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));)
      if (line == path) return true;
    return false;
  }
};

TEST(Webview, DestroyDropsCallsNotYetRun) {
  Beacon beacon;
  ASSERT_GT(beacon.port, 0);
  Seen s;
  webview_t w = webview_create(0, nullptr);
  ASSERT_NE(w, nullptr);
  s.w = w;
  webview_bind(w, "silent", silentCb, &s);
  webview_bind(w, "report", reportCb, &s);
  // The page's calls wait in the queue: no loop runs them yet. A call of no
  // binding, made after them, is refused at once on its arrival, behind
  // them: once its answer is back, they are queued, and the page says so.
  const std::string page =
      "<script>silent(1); silent(2); report('x');\n"
      "document.addEventListener('kbwv-reponse', function (e) {\n"
      "  if (JSON.parse(e.detail).id === 'fin') new Image().src = 'http://127.0.0.1:" +
      std::to_string(beacon.port) +
      "/en-file';\n"
      "});\n"
      "document.dispatchEvent(new CustomEvent('kbwv-appel', {detail: JSON.stringify({id: 'fin', n: 'inconnue', a: "
      "'[]'})}));\n"
      "</script>";
  webview_set_html(w, page.c_str());
  ASSERT_TRUE(beacon.waitFor("/en-file", 60s)) << "the page never had its calls queued";
  webview_destroy(w);
  webview_run(w);  // a destroyed window has no loop to run
  EXPECT_TRUE(s.all().empty());
}

// A loopback HTTP server serving `dir`; the process ends with the object.
struct HttpServer {
  pid_t pid = -1;
  int port = 0;
  explicit HttpServer(const std::string& dir) {
    std::string cmd = "cd '" + dir +
                      "' && exec python3 -c \"import http.server,socketserver,sys,os\n"
                      "h=http.server.SimpleHTTPRequestHandler\n"
                      "h.log_message=lambda *a: None\n"
                      "s=socketserver.TCPServer(('127.0.0.1',0),h)\n"
                      "print(os.getpid(), s.server_address[1], flush=True)\n"
                      "s.serve_forever()\"";
    FILE* f = popen(cmd.c_str(), "r");
    if (f && fscanf(f, "%d %d", &pid, &port) != 2) pid = -1;
    // The pipe stays open: the server keeps running until killed.
  }
  ~HttpServer() {
    if (pid > 0) kill(pid, SIGTERM);
  }
};

TEST(Webview, PagesOfAnotherOriginAreRefused) {
  auto dir = std::filesystem::temp_directory_path() / ("kbwv_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  HttpServer good(dir.string()), evil(dir.string());
  ASSERT_GT(good.port, 0);
  ASSERT_GT(evil.port, 0);
  std::string goodUrl = "http://127.0.0.1:" + std::to_string(good.port);
  std::string evilUrl = "http://127.0.0.1:" + std::to_string(evil.port);
  // The program's page calls echo, then sends the window to the other
  // origin, whose page tries echo and comes back with what it got.
  std::ofstream(dir / "page.html") << "<script>\n"
                                      "if (location.search) { report(decodeURIComponent(location.search.slice(1))); }\n"
                                      "else { echo('bon').then(function(){ location.href = '"
                                   << evilUrl
                                   << "/evil.html'; }); }\n"
                                      "</script>";
  std::ofstream(dir / "evil.html")
      << "<script>\n"
         "echo('pirate').then(function(v){ return 'accepte'; }, function(e){ return 'refuse:' + e; })\n"
         ".then(function(r){ location.href = '"
      << goodUrl
      << "/page.html?' + encodeURIComponent(r); });\n"
         "</script>";
  Seen s;
  webview_t w = makeWindow(s);
  ASSERT_NE(w, nullptr);
  webview_navigate(w, (goodUrl + "/page.html").c_str());
  {
    Watchdog dog(w, 25s);
    webview_run(w);
    EXPECT_FALSE(dog.fired);
  }
  webview_destroy(w);
  auto calls = s.all();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "echo [\"bon\"]");
  EXPECT_EQ(calls[1], "report [\"refuse:appel refusé : page d'une autre origine (" + evilUrl + ")\"]");
  std::filesystem::remove_all(dir);
}

TEST(Webview, FramesOfAnotherOriginCannotReachTheHandler) {
  auto dir = std::filesystem::temp_directory_path() / ("kbwv_frame_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  HttpServer good(dir.string()), evil(dir.string());
  ASSERT_GT(good.port, 0);
  ASSERT_GT(evil.port, 0);
  std::string evilUrl = "http://127.0.0.1:" + std::to_string(evil.port);
  // The program's page holds a frame of another origin, which posts to the
  // message handler directly (it cannot know the window's token) and tells
  // the page what came back.
  std::ofstream(dir / "hote.html") << "<script>addEventListener('message', function (ev) { report(ev.data); });"
                                      "</script><iframe src='"
                                   << evilUrl << "/cadre.html'></iframe>";
  std::ofstream(dir / "cadre.html") << "<script>\n"
                                       "var hs = window.webkit && window.webkit.messageHandlers;\n"
                                       "var h = hs && hs.kbvarno;\n"
                                       "if (!h) parent.postMessage('absent', '*');\n"
                                       "else h.postMessage({t: 'devine', n: 'echo', a: '[\"pirate\"]'}).then(\n"
                                       "  function (r) { parent.postMessage('reponse:' + r, '*'); },\n"
                                       "  function (e) { parent.postMessage('erreur:' + e, '*'); });\n"
                                       "</script>";
  Seen s;
  webview_t w = makeWindow(s);
  ASSERT_NE(w, nullptr);
  webview_navigate(w, ("http://127.0.0.1:" + std::to_string(good.port) + "/hote.html").c_str());
  {
    Watchdog dog(w, 25s);
    webview_run(w);
    EXPECT_FALSE(dog.fired);
  }
  webview_destroy(w);
  auto calls = s.all();
  ASSERT_EQ(calls.size(), 1u) << "echo n'est jamais appelé";
  EXPECT_EQ(calls[0], "report [\"absent\"]");
  std::filesystem::remove_all(dir);
}

// The page's own scripts never reach the message handler: it lives in the
// bridge's world, with the token. A page that replaces every function the
// old bridge used still gets its calls answered, and learns nothing.
TEST(Webview, PageWorldHoldsNoHandlerNorToken) {
  Seen s;
  webview_t w = makeWindow(s);
  ASSERT_NE(w, nullptr);
  webview_set_html(w,
                   "<script>"
                   "var seen = [];"
                   "var hs = window.webkit && window.webkit.messageHandlers;"
                   "var keep = JSON.stringify;"
                   "JSON.stringify = function (v) { if (v && v.t) seen.push(v.t); return keep(v); };"
                   "echo('x').then(function (r) {"
                   " JSON.stringify = keep;"
                   " report(typeof (hs && hs.kbvarno), seen.length, r); });"
                   "</script>");
  {
    Watchdog dog(w, 20s);
    webview_run(w);
    EXPECT_FALSE(dog.fired);
  }
  webview_destroy(w);
  auto calls = s.all();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], "report [\"undefined\",0,[\"x\"]]");
}

// The page as a user sees it: a screenshot of the X screen once the page
// has drawn, saved for a look and checked for the page's colours.
void shootCb(const char* id, const char*, void* arg) {
  auto* s = static_cast<Seen*>(arg);
  std::filesystem::create_directories(KBVARNO_SCREENSHOTS);
  std::string cmd = std::string("import -window root ") + KBVARNO_SCREENSHOTS + "/webview_page.png";
  s->add("shoot", std::system(cmd.c_str()) == 0 ? "ok" : "échec");
  webview_return(s->w, id, 0, "null");
  webview_terminate(s->w);
}

TEST(Webview, ShowsThePage) {
  Seen s;
  webview_t w = webview_create(0, nullptr);
  ASSERT_NE(w, nullptr);
  s.w = w;
  webview_bind(w, "shoot", shootCb, &s);
  webview_set_title(w, "Fenêtre web");
  webview_set_size(w, 480, 320, WEBVIEW_HINT_FIXED);
  webview_set_html(w,
                   "<body style='margin:0;background:#1e6fd9;font:32px sans-serif;color:white'>"
                   "<h1 style='margin:40px'>Bonjour Varno+</h1>"
                   "<div style='margin:40px;width:200px;height:60px;background:#e8b400'></div>"
                   "<script>requestAnimationFrame(function(){ setTimeout(shoot, 500); });</script></body>");
  {
    Watchdog dog(w, 25s);
    webview_run(w);
    EXPECT_FALSE(dog.fired);
  }
  webview_destroy(w);
  ASSERT_EQ(s.all(), std::vector<std::string>{"shoot ok"});
  // The page's blue fills most of the window.
  std::string count = std::string("convert ") + KBVARNO_SCREENSHOTS +
                      "/webview_page.png -fill black +opaque '#1e6fd9' -format '%[fx:mean]' info:";
  FILE* f = popen(count.c_str(), "r");
  ASSERT_NE(f, nullptr);
  double mean = 0;
  EXPECT_EQ(fscanf(f, "%lf", &mean), 1);
  pclose(f);
  EXPECT_GT(mean, 0.02) << "la page n'est pas dessinée";
}

TEST(Webview, VersionRecordAtItsOffsets) {
  const auto* v = webview_version();
  ASSERT_NE(v, nullptr);
  const char* base = reinterpret_cast<const char*>(v);
  EXPECT_STREQ(base + 12, "1.0.0");
  EXPECT_STREQ(base + 44, "");
}

}  // namespace

namespace {

// Run in a process of its own, without DISPLAY or WAYLAND_DISPLAY.
// Run by tests/webview/display_lost_test.sh, which takes the X server away
// once the page has called `pret`: the process must end as the toolkit's
// windows do (its line on standard error, status 1). Elsewhere skipped.
void readyCb(const char* id, const char*, void* arg) {
  auto* s = static_cast<Seen*>(arg);
  webview_return(s->w, id, 0, "null");
  std::ofstream(std::getenv("KBVARNO_WEBVIEW_READY")) << "pret";
}

TEST(WebviewDisplayLost, EndsAsTheToolkitsWindows) {
  if (!std::getenv("KBVARNO_WEBVIEW_READY")) GTEST_SKIP() << "run by display_lost_test.sh";
  Seen s;
  s.w = webview_create(0, nullptr);
  ASSERT_NE(s.w, nullptr);
  webview_bind(s.w, "pret", readyCb, &s);
  webview_set_html(s.w, "<p>essai</p><script>pret();</script>");
  Watchdog dog(s.w, 60s);
  webview_run(s.w);
  FAIL() << "the loop ended without the display going";
}

TEST(WebviewNoDisplay, CreateGivesNull) { EXPECT_EQ(webview_create(0, nullptr), nullptr); }

}  // namespace

namespace {

// Run in a process of its own: two threads create the process's first
// windows at the same time; both get one.
TEST(WebviewFirstStart, TwoThreadsAtOnce) {
  webview_t a = nullptr, b = nullptr;
  std::atomic<int> ready{0};
  auto make = [&](webview_t& out) {
    ready++;
    while (ready < 2) std::this_thread::yield();
    out = webview_create(0, nullptr);
  };
  std::thread t1(make, std::ref(a)), t2(make, std::ref(b));
  t1.join();
  t2.join();
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_NE(a, b);
  webview_destroy(a);
  webview_destroy(b);
}

}  // namespace
