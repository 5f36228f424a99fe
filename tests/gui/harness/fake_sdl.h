// A recording fake of the SDL3 and SDL3_ttf functions the toolkit calls,
// for headless tests and benchmarks of everything built on gui/sdl3.h.
//
// While a FakeSdl lives, every slot of gui/sdl3.h points at a fake that
// records the call in `log` (one line per call: the function's name and its
// arguments, numbers in their shortest exact form) and answers from the
// fake's own state: windows and renderers, textures, an event queue, a
// settable clock, the modifier state, a US keyboard layout (more keys may
// be set) and the clipboard. Text is measured as
// 8 pixels per character and 16 high; a font opens unless its path is
// listed in refusedFonts. The previous slots come back when it ends.
//
// Invariant: at most one FakeSdl exists at a time; all of its state is
// guarded by `mutex`, so threads that push events or read the clock while
// a test looks at the log are safe.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gui/sdl3.h"

namespace kbgui::fake {

struct FakeWindow {
  std::string title;
  std::string createdTitle;  // as SDL_CreateWindow was asked
  int x = 0, y = 0, w = 0, h = 0;
  SDL_WindowFlags flags = 0;
  SDL_WindowFlags createdFlags = 0;  // as SDL_CreateWindow was asked
  SDL_WindowID id = 0;
  SDL_Window* parent = nullptr;
  bool modal = false;
  bool textInput = false;
  bool destroyed = false;
  bool raised = false;
  bool shown = false;
};

struct FakeRenderer {
  SDL_Window* window = nullptr;
  bool destroyed = false;
};

struct FakeTexture {
  int w = 0, h = 0;
  std::uint8_t r = 255, g = 255, b = 255, a = 255;  // colour and alpha modulation
  bool destroyed = false;
};

class FakeSdl {
 public:
  FakeSdl();
  ~FakeSdl();
  FakeSdl(const FakeSdl&) = delete;
  FakeSdl& operator=(const FakeSdl&) = delete;

  // The fake in place; fails the process when there is none.
  static FakeSdl& current();

  mutable std::recursive_mutex mutex;

  // --- What was called ------------------------------------------------------
  // Cleared, the calls are answered but not written down (for benchmarks,
  // which measure the toolkit rather than the log).
  bool recording = true;
  // Cleared, the draw blend mode calls are left out of the log: tests of the
  // shapes' geometry, whose colours each bring their blend mode with them.
  bool recordBlendModes = true;
  std::vector<std::string> log;
  void clearLog();
  // The lines of one function, in order.
  std::vector<std::string> calls(const std::string& name) const;
  std::size_t count(const std::string& name) const;
  // The lines of every function but those named (e.g. the colour calls).
  std::vector<std::string> callsExcept(const std::vector<std::string>& names) const;

  // --- State the tests set ----------------------------------------------------
  std::uint64_t ticks = 0;      // SDL_GetTicks
  SDL_Keymod modifiers = 0;     // SDL_GetModState
  bool initSucceeds = true;     // SDL_Init
  bool ttfInitSucceeds = true;  // TTF_Init
  bool createWindowSucceeds = true;
  std::int64_t maxTextureSize = 0;       // what renderers tell (0: nothing)
  bool renderTextSucceeds = true;        // TTF_RenderText_Blended
  std::string error = "erreur simulée";  // SDL_GetError
  std::set<std::string> refusedFonts;    // TTF_OpenFont gives nil for these
  // SDL_LoadBMP gives a surface of (width, height) for these paths, nil
  // for every other. A "/proc/self/fd/N" path (the toolkit reads pictures
  // through the file it opened) is looked up as the file it names.
  std::map<std::string, std::pair<int, int>> bmpFiles;
  // A real, empty regular file (the toolkit opens a picture's path before
  // SDL reads it) listed in bmpFiles with that size; gives its path.
  std::string bmpFile(const std::string& name, int width, int height);
  int charWidth = 8;
  int fontHeight = 16;
  // An empty wait advances the clock by its timeout, as time passes while
  // the real SDL waits.
  bool waitAdvancesClock = true;
  // Keys of the layout beyond the US one SDL_GetKeyFromScancode knows:
  // scan code to the character it types, whatever the modifiers.
  std::map<SDL_Scancode, SDL_Keycode> layoutKeys;

  // --- State the fake keeps ---------------------------------------------------
  std::string clipboard;
  bool hasClipboard = false;
  std::deque<SDL_Event> events;
  std::vector<std::unique_ptr<FakeWindow>> windows;
  std::vector<std::unique_ptr<FakeRenderer>> renderers;
  std::vector<std::unique_ptr<FakeTexture>> textures;
  std::uint32_t nextEventType = 0x8000;
  SDL_Cursor* cursor = nullptr;  // the cursor set last
  int openFonts = 0;

  FakeWindow* windowOf(SDL_Window* w) const;
  FakeTexture* textureOf(SDL_Texture* t) const;
  std::size_t liveTextures() const;

  // --- Events to feed the code under test ---------------------------------------
  void push(const SDL_Event& ev);
  void pushWindowEvent(SDL_EventType type, SDL_WindowID window, int data1 = 0, int data2 = 0);
  void pushKey(SDL_WindowID window, SDL_Keycode key, SDL_Keymod mod = 0, bool down = true, bool repeat = false);
  void pushText(SDL_WindowID window, const std::string& text);
  // A key press as SDL pumps it: SDL_EVENT_KEY_DOWN with its scan code and
  // the key code the layout gives unshifted, then, only while text input is
  // on for the window, SDL_EVENT_TEXT_INPUT with the character the key types
  // (none for a dead key, a key that types nothing, or with Ctrl, Alt or
  // the system key held).
  void pushKeyPress(SDL_WindowID window, SDL_Scancode scancode, SDL_Keymod mod = 0);
  // Scan codes of dead keys: their press makes no text.
  std::set<SDL_Scancode> deadKeys;
  // The layout's key code for a scan code under the modifiers.
  SDL_Keycode keyFromScancode(SDL_Scancode scancode, SDL_Keymod mod) const;
  void pushMouseButton(SDL_WindowID window, float x, float y, std::uint8_t button, bool down, std::uint8_t clicks = 1);
  void pushMotion(SDL_WindowID window, float x, float y);
  void pushWheel(SDL_WindowID window, float dx, float dy, bool flipped = false);

  // Text of events pushed with pushText, kept alive for the code that reads it.
  std::deque<std::string> eventTexts;

  // Records one call (used by the fakes).
  void record(std::string line);

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// The shortest text of a number that reads back the same: 3, 2.5, 1e+12.
std::string num(double v);

// The scan code of a letter, digit or space on a US keyboard (0 for any
// other character).
SDL_Scancode usScancode(char c);

}  // namespace kbgui::fake
