/*
 * Replaces SDL and its font library in tests by overwriting their function-pointer slots with
 * lambdas that draw nothing. Constructing a FakeSdl takes the slots over and destroying it puts
 * the former pointers back; in between, the lambdas reach the single live object through F().
 * Calls leave text lines in a log, which calls, count and callsExcept search, while the push
 * functions fill the queue that SDL_PollEvent and SDL_WaitEventTimeout empty. Windows, renderers
 * and textures are heap objects whose addresses serve as handles; destroying one sets a flag and
 * keeps it in its list. The mutex is recursive because these functions call each other while
 * holding it.
 */
#include "tests/gui/harness/fake_sdl.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "gui/core/font_file.h"

namespace kbgui::fake {

namespace {

// Lambdas stored in plain function pointers can capture nothing, so they find their state through
// this global. The constructor sets it and the destructor clears it.
FakeSdl* gFake = nullptr;

FakeSdl& F() { return FakeSdl::current(); }

// A null pointer must not reach the std::string constructor; in the log it also stays distinct
// from an empty text.
std::string text(const char* s) { return s ? s : "(nil)"; }

// The texts of TTF calls: a length of 0 means up to the terminating zero.
std::string textOf(const char* s, std::size_t length) {
  // Null gives an empty text whatever the length, so it measures zero characters wide.
  if (!s) return "";
  return length == 0 ? std::string(s) : std::string(s, length);
}

// Characters of a UTF-8 text: every byte that does not continue a sequence.
int characters(const std::string& s) {
  int n = 0;
  // Continuation bytes have the form 10xxxxxx. "é" is C3 A9: C3 & C0 is C0 and counts, A9 & C0 is
  // 80 and does not, which makes one character.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// An empty part in the middle still brings its space: "a", "" and "b" give "a", two spaces, "b".
// Expected log lines with an empty title or text must contain that double space. Empty parts at
// the front vanish, since the space is added only once there is output.
std::string join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// A null rectangle is a legal argument with its own meaning, so it is logged as "(nil)" and not as
// four zeros. A rectangle at 0, 0.5 of size 10 by 20 reads "0 0.5 10 20".
std::string rectText(const SDL_FRect* r) {
  if (!r) return "(nil)";
  return join({num(r->x), num(r->y), num(r->w), num(r->h)});
}

std::string rectText(const SDL_Rect* r) {
  if (!r) return "(nil)";
  return join({num(r->x), num(r->y), num(r->w), num(r->h)});
}

// Names a handle by its place in the list, counted from one: the third texture is "t3" and stays
// so after "t1" is destroyed, because entries are never erased. Erasing one would rename all later
// handles in the log. A non-null pointer that is not in the list gives the tag with a question
// mark.
template <typename T>
std::string handle(const std::vector<std::unique_ptr<T>>& list, const void* p, char tag) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].get() == p) return tag + std::to_string(i + 1);
  }
  return p ? std::string(1, tag) + "?" : "(nil)";
}

std::string win(SDL_Window* w) { return handle(F().windows, w, 'w'); }
std::string ren(SDL_Renderer* r) { return handle(F().renderers, r, 'r'); }
std::string tex(SDL_Texture* t) { return handle(F().textures, t, 't'); }

// The memory is zeroed and comes from calloc, so it must be released with free, as the fake
// SDL_DestroySurface does. No pixel buffer is allocated: pixels stays null unless the caller sets
// it. The pitch counts four bytes per pixel, so a width of 10 gives 40.
SDL_Surface* newSurface(int w, int h) {
  auto* s = static_cast<SDL_Surface*>(std::calloc(1, sizeof(SDL_Surface)));
  s->w = w;
  s->h = h;
  s->pitch = w * 4;
  s->format = SDL_PIXELFORMAT_ARGB8888;
  return s;
}

// A non-null marker that must not be dereferenced; the TTF functions below ignore their font
// argument. Every successful open returns this same value, so fonts can be told apart only by the
// log lines, and leaks only by openFonts.
TTF_Font* const kFont = reinterpret_cast<TTF_Font*>(0x7f0f);

// A stream of SDL_OpenIO: the operations and the caller's state.
struct FakeStream {
  // Held by value, so the stream does not depend on the caller's interface struct outliving
  // SDL_OpenIO.
  SDL_IOStreamInterface iface;
  void* userdata;
};

// Records a call; the line is not even built while recording is off.
#define REC(...)                                \
  do {                                          \
    if (F().recording) F().record(__VA_ARGS__); \
  } while (0)

}  // namespace

// Writes whole numbers below 1e15 without a decimal point, so 12.0 becomes "12". Other values get
// the fewest digits, from 6 up to 17, that read back as the same double: 0.1 gives "0.1", but the
// float 0.1f widened to double needs all 17 and gives "0.10000000149011612". Infinities and NaN
// leave the loop on the first pass; NaN would otherwise never compare equal.
std::string num(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 1e15) {
    return std::to_string(static_cast<long long>(v));
  }
  char buf[64];
  for (int precision = 6; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v || !std::isfinite(v)) break;
  }
  return buf;
}

// The slots as they were before the fake took them.
struct FakeSdl::Saved {
// Declares one pointer per entry of the function list, with the same name and signature as the
// slot. The constructor and destructor expand the same list, so an entry added there is saved and
// restored without further edits here.
#define KBGUI_FAKE_SAVE(name, lib, result, params) result(*name) params = nullptr;
  KBGUI_SDL3_FUNCTIONS(KBGUI_FAKE_SAVE)
#undef KBGUI_FAKE_SAVE
};

// Ends the process when no fake is alive, so callers get a reference they need not check.
FakeSdl& FakeSdl::current() {
  if (!gFake) {
    std::fputs("fake SDL: appel hors d'un FakeSdl\n", stderr);
    std::abort();
  }
  return *gFake;
}

void FakeSdl::record(std::string line) {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  // The flag is tested again under the lock, also for callers that do not come through REC, whose
  // own test merely spares building the line.
  if (recording) log.push_back(std::move(line));
}

void FakeSdl::clearLog() {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  log.clear();
}

// Matches the name only when the line ends there or a space follows, so "SDL_CreateTexture" does
// not pick up "SDL_CreateTextureFromSurface". Arguments may be part of the name:
// "SDL_DestroyTexture t1" finds that line and not the one for t12. The result is a copy in call
// order, which later calls do not change.
std::vector<std::string> FakeSdl::calls(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  std::vector<std::string> out;
  for (const std::string& line : log) {
    if (line.compare(0, name.size(), name) == 0 && (line.size() == name.size() || line[name.size()] == ' ')) {
      out.push_back(line);
    }
  }
  return out;
}

std::size_t FakeSdl::count(const std::string& name) const { return calls(name).size(); }

std::vector<std::string> FakeSdl::callsExcept(const std::vector<std::string>& names) const {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  std::vector<std::string> out;
  for (const std::string& line : log) {
    // For a line without arguments find returns npos, and substr then keeps the whole line as the
    // name.
    const std::string name = line.substr(0, line.find(' '));
    if (std::find(names.begin(), names.end(), name) == names.end()) out.push_back(line);
  }
  return out;
}

// Gives null for a null or unknown handle, and still finds windows already destroyed. It takes no
// lock itself: the slots below hold the mutex while they call it and use the result.
FakeWindow* FakeSdl::windowOf(SDL_Window* w) const {
  for (const auto& fw : windows) {
    if (reinterpret_cast<SDL_Window*>(fw.get()) == w) return fw.get();
  }
  return nullptr;
}

FakeTexture* FakeSdl::textureOf(SDL_Texture* t) const {
  for (const auto& ft : textures) {
    if (reinterpret_cast<SDL_Texture*>(ft.get()) == t) return ft.get();
  }
  return nullptr;
}

// Counts textures created and not yet passed to SDL_DestroyTexture, which lets a test compare the
// number before and after to find a leak.
std::size_t FakeSdl::liveTextures() const {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  return static_cast<std::size_t>(
      std::count_if(textures.begin(), textures.end(), [](const auto& t) { return !t->destroyed; }));
}

void FakeSdl::push(const SDL_Event& ev) {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  events.push_back(ev);
}

void FakeSdl::pushWindowEvent(SDL_EventType type, SDL_WindowID window, int data1, int data2) {
  SDL_Event ev{};
  ev.window.type = type;
  ev.window.windowID = window;
  ev.window.data1 = data1;
  ev.window.data2 = data2;
  push(ev);
}

// Sends the key event alone, with no scancode and no text event. For a press that also types its
// character use pushKeyPress.
void FakeSdl::pushKey(SDL_WindowID window, SDL_Keycode key, SDL_Keymod mod, bool down, bool repeat) {
  SDL_Event ev{};
  ev.key.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  ev.key.windowID = window;
  ev.key.key = key;
  ev.key.mod = mod;
  ev.key.down = down;
  ev.key.repeat = repeat;
  push(ev);
}

void FakeSdl::pushText(SDL_WindowID window, const std::string& s) {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  // The event carries only a pointer, so the string must live on here until the event has been
  // handled. The container must also keep earlier strings in place as it grows, or events still in
  // the queue would point to freed memory.
  eventTexts.push_back(s);
  SDL_Event ev{};
  ev.text.type = SDL_EVENT_TEXT_INPUT;
  ev.text.windowID = window;
  ev.text.text = eventTexts.back().c_str();
  push(ev);
}

// Gives the scancode of an unshifted character on a US keyboard: 'c' is 4 + 2 = 6 and '3' is 30 +
// 2 = 32. Zero stands after nine on the number row, so it needs its own case. Characters not
// handled here, capitals among them, give 0.
SDL_Scancode usScancode(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<SDL_Scancode>(4 + (c - 'a'));
  if (c >= '1' && c <= '9') return static_cast<SDL_Scancode>(30 + (c - '1'));
  if (c == '0') return 39;
  if (c == ' ') return 44;
  return 0;
}

SDL_Keycode FakeSdl::keyFromScancode(SDL_Scancode sc, SDL_Keymod mod) const {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  // Entries of layoutKeys win over the US layout and ignore the modifiers: such a scancode gives
  // the same key with and without Shift.
  if (auto it = layoutKeys.find(sc); it != layoutKeys.end()) return it->second;
  constexpr SDL_Keymod kCaps = 0x2000;
  const bool shift = (mod & SDL_KMOD_SHIFT) != 0;
  // Shift and Caps Lock cancel each other for letters. Scancode 6 gives 'C' with either one, and
  // 'c' with both or neither.
  if (sc >= 4 && sc <= 29) return static_cast<SDL_Keycode>((shift != ((mod & kCaps) != 0) ? 'A' : 'a') + (sc - 4));
  // Caps Lock does not matter on the number row: scancode 31 gives '2', or '@' with Shift.
  if (sc >= 30 && sc <= 39) return static_cast<SDL_Keycode>((shift ? "!@#$%^&*()" : "1234567890")[sc - 30]);
  switch (sc) {
    case 0: return 0;
    case 40: return SDLK_RETURN;
    case 41: return SDLK_ESCAPE;
    case 42: return SDLK_BACKSPACE;
    case 43: return SDLK_TAB;
    case 44: return SDLK_SPACE;
    // Keys without a character carry the mask bit, which puts them above 0x10FFFF; pushKeyPress
    // relies on this to send no text for them.
    default: return sc | SDLK_SCANCODE_MASK;
  }
}

// Imitates a physical key press: a key-down event and, when the window takes text and the key
// yields a character, the matching text event after it. No key-up is sent.
void FakeSdl::pushKeyPress(SDL_WindowID window, SDL_Scancode scancode, SDL_Keymod mod) {
  SDL_Event ev{};
  ev.key.type = SDL_EVENT_KEY_DOWN;
  ev.key.windowID = window;
  ev.key.scancode = scancode;
  // The event's key is looked up without modifiers, while the typed character below uses them.
  // Shift with scancode 4 therefore sends key 'a' with Shift in mod, then the text "A".
  ev.key.key = keyFromScancode(scancode, 0);
  ev.key.mod = mod;
  ev.key.down = true;
  // Held over both pushes, so no event from another thread can land between the key and its text.
  std::lock_guard<std::recursive_mutex> hold(mutex);
  push(ev);
  // Window ids are list positions plus one, as SDL_CreateWindow hands them out. Id 0 must be ruled
  // out before the subtraction.
  const bool textOn = window >= 1 && window <= windows.size() && windows[window - 1]->textInput;
  const SDL_Keycode c = keyFromScancode(scancode, mod);
  // Return, Escape, Tab and Backspace have codes below 0x20 and Delete is 0x7F, so none of them
  // types text. Dead keys and presses with Ctrl, Alt or GUI send the key event alone; Shift does
  // not hold text back.
  const bool types = c >= 0x20 && c != 0x7F && c <= 0x10FFFF && !deadKeys.count(scancode) &&
                     !(mod & (SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI));
  if (!textOn || !types) return;
  std::string text;
  varno::utf8Append(text, c);
  pushText(window, text);
}

void FakeSdl::pushMouseButton(SDL_WindowID window, float x, float y, std::uint8_t button, bool down,
                              std::uint8_t clicks) {
  SDL_Event ev{};
  ev.button.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
  ev.button.windowID = window;
  ev.button.button = button;
  ev.button.down = down;
  ev.button.clicks = clicks;
  ev.button.x = x;
  ev.button.y = y;
  push(ev);
}

void FakeSdl::pushMotion(SDL_WindowID window, float x, float y) {
  SDL_Event ev{};
  ev.motion.type = SDL_EVENT_MOUSE_MOTION;
  ev.motion.windowID = window;
  ev.motion.x = x;
  ev.motion.y = y;
  push(ev);
}

void FakeSdl::pushWheel(SDL_WindowID window, float dx, float dy, bool flipped) {
  SDL_Event ev{};
  ev.wheel.type = SDL_EVENT_MOUSE_WHEEL;
  ev.wheel.windowID = window;
  ev.wheel.x = dx;
  ev.wheel.y = dy;
  // Only the direction field changes: the deltas are passed on as given and not negated, so a test
  // has to supply the sign it wants the receiver to see.
  ev.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  push(ev);
}

FakeSdl::FakeSdl() : saved_(std::make_unique<Saved>()) {
  // A second fake would save the first one's lambdas as the pointers to restore, so it is refused
  // before any slot is read.
  if (gFake) {
    std::fputs("fake SDL: un seul FakeSdl à la fois\n", stderr);
    std::abort();
  }
// Must run before the first assignment below, while the slots still hold the former pointers. A
// listed slot that gets no lambda keeps its former pointer while the fake is alive.
#define KBGUI_FAKE_SAVE(name, lib, result, params) saved_->name = name;
  KBGUI_SDL3_FUNCTIONS(KBGUI_FAKE_SAVE)
#undef KBGUI_FAKE_SAVE
  gFake = this;

  using Lock = std::lock_guard<std::recursive_mutex>;

  // Time stands still unless ticks is changed from outside or SDL_WaitEventTimeout advances it, so
  // timing tests do not depend on the machine's speed.
  SDL_GetTicks = []() -> std::uint64_t {
    Lock hold(F().mutex);
    REC("SDL_GetTicks");
    return F().ticks;
  };
  // Every character has the same width, whatever the font and its size: with a charWidth of 8,
  // "été" is 24 wide. TTF_RenderText_Blended uses the same formula, so measured and rendered sizes
  // agree.
  TTF_GetStringSize = [](TTF_Font*, const char* s, std::size_t length, int* w, int* h) -> bool {
    Lock hold(F().mutex);
    const std::string t = textOf(s, length);
    REC("TTF_GetStringSize " + t);
    if (w) *w = characters(t) * F().charWidth;
    if (h) *h = F().fontHeight;
    return true;
  };
  // Slots like this one, which change nothing but the log, take no lock of their own, since record
  // does.
  SDL_SetRenderDrawColor = [](SDL_Renderer* r, std::uint8_t cr, std::uint8_t cg, std::uint8_t cb,
                              std::uint8_t ca) -> bool {
    (void)r;
    REC(join({"SDL_SetRenderDrawColor", num(cr), num(cg), num(cb), num(ca)}));
    return true;
  };
  SDL_RenderFillRect = [](SDL_Renderer*, const SDL_FRect* rect) -> bool {
    REC("SDL_RenderFillRect " + rectText(rect));
    return true;
  };
  SDL_DestroyTexture = [](SDL_Texture* t) {
    Lock hold(F().mutex);
    REC("SDL_DestroyTexture " + tex(t));
    if (auto* ft = F().textureOf(t)) ft->destroyed = true;
  };
  TTF_RenderText_Blended = [](TTF_Font*, const char* s, std::size_t length, SDL_Color fg) -> SDL_Surface* {
    Lock hold(F().mutex);
    const std::string t = textOf(s, length);
    REC(join({"TTF_RenderText_Blended", t, num(fg.r), num(fg.g), num(fg.b), num(fg.a)}));
    // The refusal comes after the log line, so a test can see that rendering was tried.
    if (!F().renderTextSucceeds) return nullptr;
    return newSurface(characters(t) * F().charWidth, F().fontHeight);
  };
  SDL_CreateTextureFromSurface = [](SDL_Renderer* r, SDL_Surface* s) -> SDL_Texture* {
    Lock hold(F().mutex);
    auto t = std::make_unique<FakeTexture>();
    // Only the size is taken over, so the caller may destroy the surface right afterwards. A null
    // surface still yields a texture, of size 0 by 0.
    t->w = s ? s->w : 0;
    t->h = s ? s->h : 0;
    F().textures.push_back(std::move(t));
    auto* handle = reinterpret_cast<SDL_Texture*>(F().textures.back().get());
    // Logged after the texture joined the list, because tex finds its number there. The line reads
    // like "SDL_CreateTextureFromSurface r1 24 16 -> t1".
    REC(join({"SDL_CreateTextureFromSurface", ren(r), num(s ? s->w : 0), num(s ? s->h : 0), "->", tex(handle)}));
    return handle;
  };
  SDL_DestroySurface = [](SDL_Surface* s) {
    REC("SDL_DestroySurface");
    // Frees the struct alone. Pixels given to SDL_CreateSurfaceFrom still belong to whoever
    // supplied them.
    std::free(s);
  };
  SDL_GetTextureSize = [](SDL_Texture* t, float* w, float* h) -> bool {
    Lock hold(F().mutex);
    REC("SDL_GetTextureSize " + tex(t));
    FakeTexture* ft = F().textureOf(t);
    if (w) *w = ft ? static_cast<float>(ft->w) : 0;
    if (h) *h = ft ? static_cast<float>(ft->h) : 0;
    return ft != nullptr;
  };
  SDL_SetTextureColorMod = [](SDL_Texture* t, std::uint8_t r, std::uint8_t g, std::uint8_t b) -> bool {
    Lock hold(F().mutex);
    REC(join({"SDL_SetTextureColorMod", tex(t), num(r), num(g), num(b)}));
    if (auto* ft = F().textureOf(t)) {
      ft->r = r;
      ft->g = g;
      ft->b = b;
    }
    return true;
  };
  SDL_SetTextureAlphaMod = [](SDL_Texture* t, std::uint8_t a) -> bool {
    Lock hold(F().mutex);
    REC(join({"SDL_SetTextureAlphaMod", tex(t), num(a)}));
    if (auto* ft = F().textureOf(t)) ft->a = a;
    return true;
  };
  SDL_SetTextureBlendMode = [](SDL_Texture* t, SDL_BlendMode mode) -> bool {
    REC(join({"SDL_SetTextureBlendMode", tex(t), num(mode)}));
    return true;
  };
  SDL_SetTextureScaleMode = [](SDL_Texture* t, SDL_ScaleMode mode) -> bool {
    REC(join({"SDL_SetTextureScaleMode", tex(t), num(mode)}));
    return true;
  };
  SDL_RenderTexture = [](SDL_Renderer*, SDL_Texture* t, const SDL_FRect* src, const SDL_FRect* dst) -> bool {
    Lock hold(F().mutex);
    REC(join({"SDL_RenderTexture", tex(t), rectText(src), rectText(dst)}));
    return true;
  };
  SDL_SetRenderScale = [](SDL_Renderer*, float sx, float sy) -> bool {
    REC(join({"SDL_SetRenderScale", num(sx), num(sy)}));
    return true;
  };
  SDL_SetRenderClipRect = [](SDL_Renderer*, const SDL_Rect* rect) -> bool {
    REC("SDL_SetRenderClipRect " + rectText(rect));
    return true;
  };
  SDL_RenderDebugText = [](SDL_Renderer*, float x, float y, const char* s) -> bool {
    REC(join({"SDL_RenderDebugText", num(x), num(y), text(s)}));
    return true;
  };
  SDL_RenderLine = [](SDL_Renderer*, float x1, float y1, float x2, float y2) -> bool {
    REC(join({"SDL_RenderLine", num(x1), num(y1), num(x2), num(y2)}));
    return true;
  };
  SDL_RenderPoint = [](SDL_Renderer*, float x, float y) -> bool {
    REC(join({"SDL_RenderPoint", num(x), num(y)}));
    return true;
  };
  SDL_SetClipboardText = [](const char* s) -> bool {
    Lock hold(F().mutex);
    REC("SDL_SetClipboardText " + text(s));
    F().clipboard = s ? s : "";
    F().hasClipboard = true;
    return true;
  };
  SDL_GetClipboardText = []() -> char* {
    Lock hold(F().mutex);
    REC("SDL_GetClipboardText");
    // The caller owns the returned copy and gives it back through SDL_free, whose std::free
    // matches strdup. With nothing on the clipboard it is an empty string, not null.
    return strdup(F().hasClipboard ? F().clipboard.c_str() : "");
  };
  SDL_free = [](void* p) {
    REC("SDL_free");
    std::free(p);
  };
  SDL_LoadBMP = [](const char* file) -> SDL_Surface* {
    Lock hold(F().mutex);
    REC("SDL_LoadBMP " + text(file));
    std::string path = file ? file : "";
    // A path through an open descriptor is resolved to the file's real name, because bmpFiles is
    // keyed by the names bmpFile returned. Without this step such a load would find no entry.
    if (path.rfind("/proc/self/fd/", 0) == 0) {
      std::error_code ec;
      path = std::filesystem::read_symlink(path, ec).string();
    }
    // The file's content is never read: a registered path gives a blank surface of the registered
    // size, and an unregistered one gives null as a failed load.
    auto it = F().bmpFiles.find(path);
    if (it == F().bmpFiles.end()) return nullptr;
    return newSurface(it->second.first, it->second.second);
  };
  SDL_GetModState = []() -> SDL_Keymod {
    Lock hold(F().mutex);
    REC("SDL_GetModState");
    return F().modifiers;
  };
  TTF_CloseFont = [](TTF_Font*) {
    Lock hold(F().mutex);
    REC("TTF_CloseFont");
    --F().openFonts;
  };
  TTF_OpenFont = [](const char* file, float size) -> TTF_Font* {
    Lock hold(F().mutex);
    REC(join({"TTF_OpenFont", text(file), num(size)}));
    // Refused fonts return before the counter rises, so openFonts counts only the opens that need
    // a TTF_CloseFont.
    if (!file || F().refusedFonts.count(file)) return nullptr;
    ++F().openFonts;
    return kFont;
  };
  // A font stream is closed at once: the fake reads no glyph. The record
  // names the file as TTF_OpenFont's does.
  SDL_OpenIO = [](const SDL_IOStreamInterface* iface, void* userdata) -> SDL_IOStream* {
    return reinterpret_cast<SDL_IOStream*>(new FakeStream{*iface, userdata});
  };
  TTF_OpenFontIO = [](SDL_IOStream* io, bool closeio, float size) -> TTF_Font* {
    auto* s = reinterpret_cast<FakeStream*>(io);
    // The path must be read before the close callback runs, as that may release the userdata. The
    // cast is unchecked: a stream passed here must have been opened with a FontStream as its
    // userdata.
    const std::string file = static_cast<FontStream*>(s->userdata)->path;
    // With closeio false the caller's state is left alone, but the FakeStream from SDL_OpenIO is
    // deleted either way, so the handle is dead after this call.
    if (closeio) s->iface.close(s->userdata);
    delete s;
    Lock hold(F().mutex);
    REC(join({"TTF_OpenFont", text(file.c_str()), num(size)}));
    if (F().refusedFonts.count(file)) return nullptr;
    ++F().openFonts;
    return kFont;
  };
  SDL_PushEvent = [](SDL_Event* ev) -> bool {
    Lock hold(F().mutex);
    REC("SDL_PushEvent " + num(ev ? ev->type : 0));
    if (ev) F().events.push_back(*ev);
    return true;
  };
  SDL_CreateTexture = [](SDL_Renderer* r, SDL_PixelFormat, SDL_TextureAccess, int w, int h) -> SDL_Texture* {
    Lock hold(F().mutex);
    auto t = std::make_unique<FakeTexture>();
    t->w = w;
    t->h = h;
    F().textures.push_back(std::move(t));
    auto* handle = reinterpret_cast<SDL_Texture*>(F().textures.back().get());
    REC(join({"SDL_CreateTexture", ren(r), num(w), num(h), "->", tex(handle)}));
    return handle;
  };
  // The pixels are dropped; a test can check only which area was updated and with what pitch.
  SDL_UpdateTexture = [](SDL_Texture* t, const SDL_Rect* rect, const void*, int pitch) -> bool {
    Lock hold(F().mutex);
    REC(join({"SDL_UpdateTexture", tex(t), rectText(rect), num(pitch)}));
    return true;
  };
  TTF_SetFontStyle = [](TTF_Font*, TTF_FontStyleFlags style) { REC("TTF_SetFontStyle " + num(style)); };
  TTF_GetFontHeight = [](const TTF_Font*) -> int {
    Lock hold(F().mutex);
    REC("TTF_GetFontHeight");
    return F().fontHeight;
  };
  SDL_Init = [](SDL_InitFlags flags) -> bool {
    Lock hold(F().mutex);
    REC("SDL_Init " + num(flags));
    return F().initSucceeds;
  };
  SDL_GetError = []() -> const char* {
    Lock hold(F().mutex);
    REC("SDL_GetError");
    return F().error.c_str();
  };
  TTF_Init = []() -> bool {
    Lock hold(F().mutex);
    REC("TTF_Init");
    return F().ttfInitSucceeds;
  };
  // Hands out consecutive ranges: if nextEventType is 0x8000, a request for 2 returns 0x8000 and
  // the next request gets 0x8002.
  SDL_RegisterEvents = [](int count) -> std::uint32_t {
    Lock hold(F().mutex);
    REC("SDL_RegisterEvents " + num(count));
    std::uint32_t first = F().nextEventType;
    F().nextEventType += static_cast<std::uint32_t>(count);
    return first;
  };
  SDL_StopTextInput = [](SDL_Window* w) -> bool {
    Lock hold(F().mutex);
    REC("SDL_StopTextInput " + win(w));
    if (auto* fw = F().windowOf(w)) fw->textInput = false;
    return true;
  };
  SDL_DestroyRenderer = [](SDL_Renderer* r) {
    Lock hold(F().mutex);
    REC("SDL_DestroyRenderer " + ren(r));
    for (auto& fr : F().renderers) {
      if (reinterpret_cast<SDL_Renderer*>(fr.get()) == r) fr->destroyed = true;
    }
  };
  SDL_DestroyWindow = [](SDL_Window* w) {
    Lock hold(F().mutex);
    REC("SDL_DestroyWindow " + win(w));
    if (auto* fw = F().windowOf(w)) fw->destroyed = true;
  };
  SDL_CreateWindow = [](const char* title, int w, int h, SDL_WindowFlags flags) -> SDL_Window* {
    Lock hold(F().mutex);
    if (!F().createWindowSucceeds) {
      REC(join({"SDL_CreateWindow", text(title), num(w), num(h), num(flags), "-> (nil)"}));
      return nullptr;
    }
    auto fw = std::make_unique<FakeWindow>();
    fw->title = title ? title : "";
    // The creation values are kept apart, because SDL_SetWindowTitle later changes title and
    // SDL_ShowWindow changes flags.
    fw->createdTitle = fw->title;
    fw->w = w;
    fw->h = h;
    fw->flags = flags;
    fw->createdFlags = flags;
    // Destroyed windows stay in the list, so an id is never given out twice. pushKeyPress turns
    // the id back into an index.
    fw->id = static_cast<SDL_WindowID>(F().windows.size() + 1);
    F().windows.push_back(std::move(fw));
    auto* handle = reinterpret_cast<SDL_Window*>(F().windows.back().get());
    REC(join({"SDL_CreateWindow", text(title), num(w), num(h), num(flags), "->", win(handle)}));
    return handle;
  };
  SDL_CreateRenderer = [](SDL_Window* w, const char*) -> SDL_Renderer* {
    Lock hold(F().mutex);
    auto fr = std::make_unique<FakeRenderer>();
    fr->window = w;
    F().renderers.push_back(std::move(fr));
    auto* handle = reinterpret_cast<SDL_Renderer*>(F().renderers.back().get());
    REC(join({"SDL_CreateRenderer", win(w), "->", ren(handle)}));
    return handle;
  };
  SDL_SetRenderVSync = [](SDL_Renderer* r, int vsync) -> bool {
    REC(join({"SDL_SetRenderVSync", ren(r), num(vsync)}));
    return true;
  };
  SDL_SetRenderDrawBlendMode = [](SDL_Renderer* r, SDL_BlendMode mode) -> bool {
    // These lines need a switch of their own besides recording, so blend mode changes can be kept
    // out of the log.
    if (F().recordBlendModes) REC(join({"SDL_SetRenderDrawBlendMode", ren(r), num(mode)}));
    return true;
  };
  SDL_GetWindowID = [](SDL_Window* w) -> SDL_WindowID {
    Lock hold(F().mutex);
    REC("SDL_GetWindowID " + win(w));
    FakeWindow* fw = F().windowOf(w);
    return fw ? fw->id : 0;
  };
  SDL_SetWindowParent = [](SDL_Window* w, SDL_Window* parent) -> bool {
    Lock hold(F().mutex);
    REC(join({"SDL_SetWindowParent", win(w), win(parent)}));
    if (auto* fw = F().windowOf(w)) fw->parent = parent;
    return true;
  };
  SDL_SetWindowMaximumSize = [](SDL_Window* w, int maxW, int maxH) -> bool {
    Lock hold(F().mutex);
    REC(join({"SDL_SetWindowMaximumSize", win(w), num(maxW), num(maxH)}));
    return true;
  };
  // Stores the new size without queueing a resize event; a test that needs one sends it with
  // pushWindowEvent.
  SDL_SetWindowSize = [](SDL_Window* w, int width, int height) -> bool {
    Lock hold(F().mutex);
    REC(join({"SDL_SetWindowSize", win(w), num(width), num(height)}));
    if (auto* fw = F().windowOf(w)) {
      fw->w = width;
      fw->h = height;
    }
    return true;
  };
  // One property set per renderer, its id the renderer's place in the
  // list, plus one; only the largest texture side is known.
  SDL_GetRendererProperties = [](SDL_Renderer* r) -> SDL_PropertiesID {
    Lock hold(F().mutex);
    for (std::size_t i = 0; i < F().renderers.size(); ++i) {
      if (reinterpret_cast<SDL_Renderer*>(F().renderers[i].get()) == r) return SDL_PropertiesID(i + 1);
    }
    return 0;
  };
  SDL_GetNumberProperty = [](SDL_PropertiesID props, const char* name, std::int64_t fallback) -> std::int64_t {
    Lock hold(F().mutex);
    if (props == 0 || std::string(name) != SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER) return fallback;
    // A maxTextureSize of 0 stands for a renderer that does not report its limit, and the caller
    // gets its own fallback.
    return F().maxTextureSize != 0 ? F().maxTextureSize : fallback;
  };
  // The fake is no X11 driver: its windows have no X window to name.
  SDL_GetWindowProperties = [](SDL_Window*) -> SDL_PropertiesID { return 0; };
  SDL_GetPointerProperty = [](SDL_PropertiesID, const char*, void* fallback) -> void* { return fallback; };
  // Nor has it displays: windows are placed without bounds.
  SDL_GetDisplayForWindow = [](SDL_Window*) -> SDL_DisplayID { return 0; };
  SDL_GetDisplayUsableBounds = [](SDL_DisplayID, SDL_Rect*) -> bool { return false; };
  // Nor X events to hook.
  SDL_SetX11EventHook = [](SDL_X11EventHook, void*) {};
  SDL_SetWindowModal = [](SDL_Window* w, bool modal) -> bool {
    Lock hold(F().mutex);
    REC(join({"SDL_SetWindowModal", win(w), num(modal)}));
    if (auto* fw = F().windowOf(w)) fw->modal = modal;
    return true;
  };
  SDL_GetWindowPosition = [](SDL_Window* w, int* x, int* y) -> bool {
    Lock hold(F().mutex);
    REC("SDL_GetWindowPosition " + win(w));
    FakeWindow* fw = F().windowOf(w);
    if (x) *x = fw ? fw->x : 0;
    if (y) *y = fw ? fw->y : 0;
    return fw != nullptr;
  };
  SDL_GetWindowSize = [](SDL_Window* w, int* width, int* height) -> bool {
    Lock hold(F().mutex);
    REC("SDL_GetWindowSize " + win(w));
    FakeWindow* fw = F().windowOf(w);
    if (width) *width = fw ? fw->w : 0;
    if (height) *height = fw ? fw->h : 0;
    return fw != nullptr;
  };
  SDL_SetWindowPosition = [](SDL_Window* w, int x, int y) -> bool {
    Lock hold(F().mutex);
    REC(join({"SDL_SetWindowPosition", win(w), num(x), num(y)}));
    if (auto* fw = F().windowOf(w)) {
      fw->x = x;
      fw->y = y;
    }
    return true;
  };
  SDL_RaiseWindow = [](SDL_Window* w) -> bool {
    Lock hold(F().mutex);
    REC("SDL_RaiseWindow " + win(w));
    if (auto* fw = F().windowOf(w)) fw->raised = true;
    return true;
  };
  SDL_ShowWindow = [](SDL_Window* w) -> bool {
    Lock hold(F().mutex);
    REC("SDL_ShowWindow " + win(w));
    if (auto* fw = F().windowOf(w)) {
      fw->shown = true;
      // Clears the hidden flag in flags only; createdFlags still tells whether the window was made
      // hidden.
      fw->flags &= ~SDL_WINDOW_HIDDEN;
    }
    return true;
  };
  SDL_CreateSurfaceFrom = [](int w, int h, SDL_PixelFormat format, void* pixels, int pitch) -> SDL_Surface* {
    REC(join({"SDL_CreateSurfaceFrom", num(w), num(h), num(format), num(pitch)}));
    SDL_Surface* s = newSurface(w, h);
    // Replaces the defaults of newSurface with the caller's format and pitch. The pixels are
    // borrowed, not copied, so they must outlive the surface's use.
    s->format = format;
    s->pixels = pixels;
    s->pitch = pitch;
    return s;
  };
  SDL_SetWindowIcon = [](SDL_Window* w, SDL_Surface* icon) -> bool {
    REC(join({"SDL_SetWindowIcon", win(w), num(icon ? icon->w : 0), num(icon ? icon->h : 0)}));
    return true;
  };
  SDL_WaitEventTimeout = [](SDL_Event* ev, std::int32_t timeout) -> bool {
    Lock hold(F().mutex);
    REC("SDL_WaitEventTimeout " + num(timeout));
    if (F().events.empty()) {
      // Never really waits: on an empty queue it returns at once and, if the test asked for it,
      // adds the timeout to the clock. From tick 1000, a timeout of 50 leads to 1050, so timers
      // come due without real time passing. A zero or negative timeout leaves the clock alone.
      if (F().waitAdvancesClock && timeout > 0) F().ticks += static_cast<std::uint64_t>(timeout);
      return false;
    }
    if (ev) *ev = F().events.front();
    F().events.pop_front();
    return true;
  };
  SDL_CreateSystemCursor = [](SDL_SystemCursor id) -> SDL_Cursor* {
    REC("SDL_CreateSystemCursor " + num(id));
    // Derives a distinct non-null handle from the cursor id, never to be dereferenced. Id 1
    // becomes 0x1001, so selecting it is logged as "SDL_SetCursor 4097".
    return reinterpret_cast<SDL_Cursor*>(static_cast<std::uintptr_t>(0x1000 + id));
  };
  SDL_SetCursor = [](SDL_Cursor* c) -> bool {
    Lock hold(F().mutex);
    REC("SDL_SetCursor " + num(static_cast<double>(reinterpret_cast<std::uintptr_t>(c))));
    F().cursor = c;
    return true;
  };
  SDL_PollEvent = [](SDL_Event* ev) -> bool {
    Lock hold(F().mutex);
    REC("SDL_PollEvent");
    if (F().events.empty()) return false;
    if (ev) *ev = F().events.front();
    F().events.pop_front();
    return true;
  };
  SDL_StartTextInput = [](SDL_Window* w) -> bool {
    Lock hold(F().mutex);
    REC("SDL_StartTextInput " + win(w));
    if (auto* fw = F().windowOf(w)) fw->textInput = true;
    return true;
  };
  SDL_SetWindowTitle = [](SDL_Window* w, const char* title) -> bool {
    Lock hold(F().mutex);
    REC(join({"SDL_SetWindowTitle", win(w), text(title)}));
    if (auto* fw = F().windowOf(w)) fw->title = title ? title : "";
    return true;
  };
  SDL_RenderClear = [](SDL_Renderer* r) -> bool {
    REC("SDL_RenderClear " + ren(r));
    return true;
  };
  SDL_RenderPresent = [](SDL_Renderer* r) -> bool {
    REC("SDL_RenderPresent " + ren(r));
    return true;
  };
  SDL_DestroyCursor = [](SDL_Cursor* c) {
    REC("SDL_DestroyCursor " + num(static_cast<double>(reinterpret_cast<std::uintptr_t>(c))));
  };
  // Only logs; the lists, the queue and the log survive, so a test can still inspect them after
  // the application has shut down.
  SDL_Quit = []() { REC("SDL_Quit"); };
  // A batch is logged as the single calls it replaces, one line per
  // rectangle or point: the log keeps telling what is drawn, and in order.
  SDL_RenderFillRects = [](SDL_Renderer*, const SDL_FRect* rects, int count) -> bool {
    for (int i = 0; i < count; ++i) REC("SDL_RenderFillRect " + rectText(&rects[i]));
    return true;
  };
  SDL_RenderPoints = [](SDL_Renderer*, const SDL_FPoint* points, int count) -> bool {
    for (int i = 0; i < count; ++i) REC(join({"SDL_RenderPoint", num(points[i].x), num(points[i].y)}));
    return true;
  };
  // Peeking only: the events of the type range at the queue's front, or
  // their number when no buffer is given.
  SDL_PeepEvents = [](SDL_Event* out, int count, SDL_EventAction action, std::uint32_t minType,
                      std::uint32_t maxType) -> int {
    Lock hold(F().mutex);
    REC(join({"SDL_PeepEvents", num(count), num(action), num(minType), num(maxType)}));
    // Other actions, such as adding or removing events, are answered with SDL's error value and
    // leave the queue untouched.
    if (action != SDL_PEEKEVENT) return -1;
    int n = 0;
    for (const SDL_Event& ev : F().events) {
      if (ev.type < minType || ev.type > maxType) continue;
      if (out) {
        // The count limits only a real buffer. With three matching events and a count of 2, two
        // are copied and 2 is returned; without a buffer the result is 3.
        if (n == count) break;
        out[n] = ev;
      }
      ++n;
    }
    return n;
  };
  SDL_GetKeyFromScancode = [](SDL_Scancode sc, SDL_Keymod mod, bool keyEvent) -> SDL_Keycode {
    REC(join({"SDL_GetKeyFromScancode", num(sc), num(mod), num(keyEvent)}));
    return F().keyFromScancode(sc, mod);
  };
}

// Threads that call SDL must have stopped by now: a lambda still running would lose the object
// under it, and one that calls F() after gFake is cleared ends the process.
FakeSdl::~FakeSdl() {
#define KBGUI_FAKE_RESTORE(name, lib, result, params) name = saved_->name;
  KBGUI_SDL3_FUNCTIONS(KBGUI_FAKE_RESTORE)
#undef KBGUI_FAKE_RESTORE
  gFake = nullptr;
}

// Registers a picture size under a path for SDL_LoadBMP and returns that path. An empty file is
// really created, so code that checks or opens the path first finds something there. The process
// id in the directory name keeps test processes running side by side apart.
std::string FakeSdl::bmpFile(const std::string& name, int width, int height) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kbgui_fake_bmp_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  std::ofstream(path).close();
  bmpFiles[path] = {width, height};
  return path;
}

}  // namespace kbgui::fake
