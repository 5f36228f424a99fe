// SDL3 and SDL3_ttf as the toolkit sees them: the few types and constants it
// uses, declared here with the libraries' own names and binary layouts, and
// one process-wide function slot per library function it calls.
//
// The toolkit is not linked against SDL: `loadSdl3` opens linOS/libSDL3.so
// and linOS/libSDL3_ttf.so at start-up and fills every slot, or ends the
// process. After it, toolkit code calls the slots as it would call SDL, e.g.
// `SDL_RenderFillRect(renderer, &rect)`.
//
// Invariant: once `loadSdl3` has returned, every slot of
// KBGUI_SDL3_FUNCTIONS is non-null and never written again, so any thread
// may read them without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kbgui {

// ---------------------------------------------------------------------------
// Handles. SDL only ever hands out pointers to these.
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Cursor;
struct TTF_Font;
struct SDL_IOStream;

// Scalar types. SDL's enums are int-sized; their values fit these types.
using SDL_WindowID = std::uint32_t;
using SDL_MouseID = std::uint32_t;
using SDL_KeyboardID = std::uint32_t;
using SDL_EventType = std::uint32_t;
using SDL_Scancode = std::uint32_t;
using SDL_Keycode = std::uint32_t;
using SDL_Keymod = std::uint16_t;
using SDL_MouseButtonFlags = std::uint32_t;
using SDL_MouseWheelDirection = std::uint32_t;
using SDL_InitFlags = std::uint32_t;
using SDL_WindowFlags = std::uint64_t;
using SDL_BlendMode = std::uint32_t;
using SDL_ScaleMode = std::int32_t;
using SDL_PixelFormat = std::uint32_t;
using SDL_TextureAccess = std::uint32_t;
using SDL_SystemCursor = std::uint32_t;
using SDL_SurfaceFlags = std::uint32_t;
using TTF_FontStyleFlags = std::uint32_t;
using SDL_PropertiesID = std::uint32_t;
using SDL_DisplayID = std::uint32_t;
using SDL_EventAction = std::uint32_t;

// ---------------------------------------------------------------------------
// Plain structures, laid out as in SDL 3.2.

struct SDL_Rect {
  int x, y, w, h;
};

struct SDL_FRect {
  float x, y, w, h;
};

struct SDL_FPoint {
  float x, y;
};

struct SDL_Color {
  std::uint8_t r, g, b, a;
};

// SDL_OpenIO's table of a stream's operations (SDL_IOStreamInterface):
// `version` is the structure's size, as SDL_INIT_INTERFACE sets it. The
// whence values are stdio's (SEEK_SET, SEEK_CUR, SEEK_END); a status is
// set only on a short read or write (1: error, 2: end of file).
struct SDL_IOStreamInterface {
  std::uint32_t version;
  std::int64_t (*size)(void* userdata);
  std::int64_t (*seek)(void* userdata, std::int64_t offset, int whence);
  std::size_t (*read)(void* userdata, void* ptr, std::size_t size, int* status);
  std::size_t (*write)(void* userdata, const void* ptr, std::size_t size, int* status);
  bool (*flush)(void* userdata, int* status);
  bool (*close)(void* userdata);
};

struct SDL_Surface {
  SDL_SurfaceFlags flags;
  SDL_PixelFormat format;
  int w, h;
  int pitch;
  void* pixels;
  int refcount;
  void* reserved;
};

// ---------------------------------------------------------------------------
// Events: the members of SDL_Event the toolkit reads. Every member starts
// with the same three fields; the union is 128 bytes whatever SDL adds.

struct SDL_CommonEvent {
  SDL_EventType type;
  std::uint32_t reserved;
  std::uint64_t timestamp;  // nanoseconds
};

struct SDL_WindowEvent {
  SDL_EventType type;
  std::uint32_t reserved;
  std::uint64_t timestamp;
  SDL_WindowID windowID;
  std::int32_t data1;  // new width for SDL_EVENT_WINDOW_RESIZED
  std::int32_t data2;  // new height
};

struct SDL_KeyboardEvent {
  SDL_EventType type;
  std::uint32_t reserved;
  std::uint64_t timestamp;
  SDL_WindowID windowID;
  SDL_KeyboardID which;
  SDL_Scancode scancode;
  SDL_Keycode key;
  SDL_Keymod mod;
  std::uint16_t raw;
  bool down;
  bool repeat;
};

struct SDL_TextInputEvent {
  SDL_EventType type;
  std::uint32_t reserved;
  std::uint64_t timestamp;
  SDL_WindowID windowID;
  const char* text;  // UTF-8, owned by SDL
};

struct SDL_MouseMotionEvent {
  SDL_EventType type;
  std::uint32_t reserved;
  std::uint64_t timestamp;
  SDL_WindowID windowID;
  SDL_MouseID which;
  SDL_MouseButtonFlags state;
  float x, y;
  float xrel, yrel;
};

struct SDL_MouseButtonEvent {
  SDL_EventType type;
  std::uint32_t reserved;
  std::uint64_t timestamp;
  SDL_WindowID windowID;
  SDL_MouseID which;
  std::uint8_t button;  // SDL_BUTTON_LEFT, ...
  bool down;
  std::uint8_t clicks;  // 1 single click, 2 double click, ...
  std::uint8_t padding;
  float x, y;
};

// SDL 3.2.12 appended two fields that the 3.2.10 libraries do not fill;
// they are left out so that nothing reads them.
struct SDL_MouseWheelEvent {
  SDL_EventType type;
  std::uint32_t reserved;
  std::uint64_t timestamp;
  SDL_WindowID windowID;
  SDL_MouseID which;
  float x, y;  // amount scrolled; y positive away from the user
  SDL_MouseWheelDirection direction;
  float mouse_x, mouse_y;  // pointer position in the window
};

struct SDL_UserEvent {
  SDL_EventType type;
  std::uint32_t reserved;
  std::uint64_t timestamp;
  SDL_WindowID windowID;
  std::int32_t code;
  void* data1;
  void* data2;
};

union SDL_Event {
  SDL_EventType type;
  SDL_CommonEvent common;
  SDL_WindowEvent window;
  SDL_KeyboardEvent key;
  SDL_TextInputEvent text;
  SDL_MouseMotionEvent motion;
  SDL_MouseButtonEvent button;
  SDL_MouseWheelEvent wheel;
  SDL_UserEvent user;
  std::uint8_t padding[128];
};

static_assert(sizeof(SDL_Event) == 128, "SDL_Event is 128 bytes");
static_assert(sizeof(SDL_Surface) == 48 && offsetof(SDL_Surface, pixels) == 24);
static_assert(offsetof(SDL_KeyboardEvent, mod) == 32 && sizeof(SDL_KeyboardEvent) == 40);
static_assert(offsetof(SDL_TextInputEvent, text) == 24);
static_assert(offsetof(SDL_MouseButtonEvent, x) == 28);
static_assert(offsetof(SDL_MouseWheelEvent, mouse_x) == 36);
static_assert(offsetof(SDL_UserEvent, data1) == 24);

// ---------------------------------------------------------------------------
// Constants.

inline constexpr SDL_InitFlags SDL_INIT_VIDEO = 0x20;

inline constexpr SDL_WindowFlags SDL_WINDOW_HIDDEN = 0x8;
inline constexpr SDL_WindowFlags SDL_WINDOW_RESIZABLE = 0x20;

// The renderer property giving its largest texture side (0 or absent when
// the renderer does not say).
inline constexpr const char* SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER = "SDL.renderer.max_texture_size";
// A window's X display and X window, under the X11 driver (absent else).
inline constexpr const char* SDL_PROP_WINDOW_X11_DISPLAY_POINTER = "SDL.window.x11.display";
inline constexpr const char* SDL_PROP_WINDOW_X11_WINDOW_NUMBER = "SDL.window.x11.window";
inline constexpr SDL_BlendMode SDL_BLENDMODE_NONE = 0;
inline constexpr SDL_BlendMode SDL_BLENDMODE_BLEND = 1;
inline constexpr SDL_ScaleMode SDL_SCALEMODE_NEAREST = 0;

// Packed 32-bit formats: ARGB8888 is 0xAARRGGBB in a native integer;
// ABGR8888 has the bytes R, G, B, A in memory on little-endian machines.
inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_ARGB8888 = 0x16362004;
inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_ABGR8888 = 0x16762004;

inline constexpr SDL_TextureAccess SDL_TEXTUREACCESS_STATIC = 0;
inline constexpr SDL_TextureAccess SDL_TEXTUREACCESS_STREAMING = 1;

// Side of SDL_RenderDebugText's glyphs, in pixels.
inline constexpr int SDL_DEBUG_TEXT_FONT_CHARACTER_SIZE = 8;

inline constexpr SDL_EventType SDL_EVENT_QUIT = 0x100;
inline constexpr SDL_EventType SDL_EVENT_WINDOW_SHOWN = 0x202;
inline constexpr SDL_EventType SDL_EVENT_WINDOW_RESIZED = 0x206;
inline constexpr SDL_EventType SDL_EVENT_WINDOW_MOUSE_LEAVE = 0x20D;
inline constexpr SDL_EventType SDL_EVENT_WINDOW_FOCUS_GAINED = 0x20E;
inline constexpr SDL_EventType SDL_EVENT_WINDOW_FOCUS_LOST = 0x20F;
inline constexpr SDL_EventType SDL_EVENT_WINDOW_CLOSE_REQUESTED = 0x210;
inline constexpr SDL_EventType SDL_EVENT_KEY_DOWN = 0x300;
inline constexpr SDL_EventType SDL_EVENT_KEY_UP = 0x301;
inline constexpr SDL_EventType SDL_EVENT_TEXT_INPUT = 0x303;
inline constexpr SDL_EventType SDL_EVENT_MOUSE_MOTION = 0x400;
inline constexpr SDL_EventType SDL_EVENT_MOUSE_BUTTON_DOWN = 0x401;
inline constexpr SDL_EventType SDL_EVENT_MOUSE_BUTTON_UP = 0x402;
inline constexpr SDL_EventType SDL_EVENT_MOUSE_WHEEL = 0x403;

// SDL_PeepEvents: leave the events in the queue.
inline constexpr SDL_EventAction SDL_PEEKEVENT = 1;

inline constexpr std::uint8_t SDL_BUTTON_LEFT = 1;
inline constexpr std::uint8_t SDL_BUTTON_MIDDLE = 2;
inline constexpr std::uint8_t SDL_BUTTON_RIGHT = 3;

inline constexpr SDL_MouseWheelDirection SDL_MOUSEWHEEL_NORMAL = 0;
inline constexpr SDL_MouseWheelDirection SDL_MOUSEWHEEL_FLIPPED = 1;

// Key codes: printable keys are their (lower-case) character; the others
// are their scan code with bit 30 set.
inline constexpr SDL_Keycode SDLK_SCANCODE_MASK = 1u << 30;
inline constexpr SDL_Keycode SDLK_BACKSPACE = 0x08;
inline constexpr SDL_Keycode SDLK_TAB = 0x09;
inline constexpr SDL_Keycode SDLK_RETURN = 0x0D;
inline constexpr SDL_Keycode SDLK_ESCAPE = 0x1B;
inline constexpr SDL_Keycode SDLK_SPACE = 0x20;
inline constexpr SDL_Keycode SDLK_A = 0x61;
inline constexpr SDL_Keycode SDLK_C = 0x63;
inline constexpr SDL_Keycode SDLK_V = 0x76;
inline constexpr SDL_Keycode SDLK_X = 0x78;
inline constexpr SDL_Keycode SDLK_DELETE = 0x7F;
inline constexpr SDL_Keycode SDLK_HOME = 0x4000004A;
inline constexpr SDL_Keycode SDLK_PAGEUP = 0x4000004B;
inline constexpr SDL_Keycode SDLK_END = 0x4000004D;
inline constexpr SDL_Keycode SDLK_PAGEDOWN = 0x4000004E;
inline constexpr SDL_Keycode SDLK_RIGHT = 0x4000004F;
inline constexpr SDL_Keycode SDLK_LEFT = 0x40000050;
inline constexpr SDL_Keycode SDLK_DOWN = 0x40000051;
inline constexpr SDL_Keycode SDLK_UP = 0x40000052;
inline constexpr SDL_Keycode SDLK_KP_ENTER = 0x40000058;

inline constexpr SDL_Keymod SDL_KMOD_LSHIFT = 0x0001;
inline constexpr SDL_Keymod SDL_KMOD_RSHIFT = 0x0002;
inline constexpr SDL_Keymod SDL_KMOD_LCTRL = 0x0040;
inline constexpr SDL_Keymod SDL_KMOD_RCTRL = 0x0080;
inline constexpr SDL_Keymod SDL_KMOD_LALT = 0x0100;
inline constexpr SDL_Keymod SDL_KMOD_RALT = 0x0200;
inline constexpr SDL_Keymod SDL_KMOD_LGUI = 0x0400;
inline constexpr SDL_Keymod SDL_KMOD_RGUI = 0x0800;
inline constexpr SDL_Keymod SDL_KMOD_SHIFT = SDL_KMOD_LSHIFT | SDL_KMOD_RSHIFT;
inline constexpr SDL_Keymod SDL_KMOD_CTRL = SDL_KMOD_LCTRL | SDL_KMOD_RCTRL;
inline constexpr SDL_Keymod SDL_KMOD_ALT = SDL_KMOD_LALT | SDL_KMOD_RALT;
inline constexpr SDL_Keymod SDL_KMOD_GUI = SDL_KMOD_LGUI | SDL_KMOD_RGUI;

inline constexpr SDL_SystemCursor SDL_SYSTEM_CURSOR_DEFAULT = 0;
inline constexpr SDL_SystemCursor SDL_SYSTEM_CURSOR_TEXT = 1;
inline constexpr SDL_SystemCursor SDL_SYSTEM_CURSOR_EW_RESIZE = 7;
inline constexpr SDL_SystemCursor SDL_SYSTEM_CURSOR_NS_RESIZE = 8;
inline constexpr SDL_SystemCursor SDL_SYSTEM_CURSOR_POINTER = 11;

inline constexpr TTF_FontStyleFlags TTF_STYLE_NORMAL = 0x00;
inline constexpr TTF_FontStyleFlags TTF_STYLE_BOLD = 0x01;
inline constexpr TTF_FontStyleFlags TTF_STYLE_ITALIC = 0x02;

// Called by SDL's X11 driver with each X event it reads (an Xlib XEvent),
// on the thread that pumps events, before SDL handles it; false drops it.
using SDL_X11EventHook = bool (*)(void* userdata, void* xevent);

// ---------------------------------------------------------------------------
// The functions, in the order they are resolved: X(name, library, result,
// parameters), library being `sdl` (libSDL3) or `ttf` (libSDL3_ttf).
// Texts passed with a length of 0 are read up to their terminating zero.
#define KBGUI_SDL3_FUNCTIONS(X)                                                                                       \
  X(SDL_GetTicks, sdl, std::uint64_t, (void))                                                                         \
  X(TTF_GetStringSize, ttf, bool, (TTF_Font * font, const char* text, std::size_t length, int* w, int* h))            \
  X(SDL_SetRenderDrawColor, sdl, bool,                                                                                \
    (SDL_Renderer * renderer, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a))                        \
  X(SDL_RenderFillRect, sdl, bool, (SDL_Renderer * renderer, const SDL_FRect* rect))                                  \
  X(SDL_DestroyTexture, sdl, void, (SDL_Texture * texture))                                                           \
  X(TTF_RenderText_Blended, ttf, SDL_Surface*, (TTF_Font * font, const char* text, std::size_t length, SDL_Color fg)) \
  X(SDL_CreateTextureFromSurface, sdl, SDL_Texture*, (SDL_Renderer * renderer, SDL_Surface * s))                      \
  X(SDL_DestroySurface, sdl, void, (SDL_Surface * surface))                                                           \
  X(SDL_GetTextureSize, sdl, bool, (SDL_Texture * texture, float* w, float* h))                                       \
  X(SDL_SetTextureColorMod, sdl, bool, (SDL_Texture * texture, std::uint8_t r, std::uint8_t g, std::uint8_t b))       \
  X(SDL_SetTextureAlphaMod, sdl, bool, (SDL_Texture * texture, std::uint8_t alpha))                                   \
  X(SDL_SetTextureBlendMode, sdl, bool, (SDL_Texture * texture, SDL_BlendMode mode))                                  \
  X(SDL_SetTextureScaleMode, sdl, bool, (SDL_Texture * texture, SDL_ScaleMode mode))                                  \
  X(SDL_RenderTexture, sdl, bool,                                                                                     \
    (SDL_Renderer * renderer, SDL_Texture * texture, const SDL_FRect* src, const SDL_FRect* dst))                     \
  X(SDL_SetRenderScale, sdl, bool, (SDL_Renderer * renderer, float scaleX, float scaleY))                             \
  X(SDL_SetRenderClipRect, sdl, bool, (SDL_Renderer * renderer, const SDL_Rect* rect))                                \
  X(SDL_RenderDebugText, sdl, bool, (SDL_Renderer * renderer, float x, float y, const char* text))                    \
  X(SDL_RenderLine, sdl, bool, (SDL_Renderer * renderer, float x1, float y1, float x2, float y2))                     \
  X(SDL_RenderPoint, sdl, bool, (SDL_Renderer * renderer, float x, float y))                                          \
  X(SDL_SetClipboardText, sdl, bool, (const char* text))                                                              \
  X(SDL_GetClipboardText, sdl, char*, (void))                                                                         \
  X(SDL_free, sdl, void, (void* memory))                                                                              \
  X(SDL_LoadBMP, sdl, SDL_Surface*, (const char* file))                                                               \
  X(SDL_GetModState, sdl, SDL_Keymod, (void))                                                                         \
  X(TTF_CloseFont, ttf, void, (TTF_Font * font))                                                                      \
  X(TTF_OpenFont, ttf, TTF_Font*, (const char* file, float ptsize))                                                   \
  X(SDL_PushEvent, sdl, bool, (SDL_Event * event))                                                                    \
  X(SDL_CreateTexture, sdl, SDL_Texture*,                                                                             \
    (SDL_Renderer * renderer, SDL_PixelFormat format, SDL_TextureAccess access, int w, int h))                        \
  X(SDL_UpdateTexture, sdl, bool, (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch))       \
  X(TTF_SetFontStyle, ttf, void, (TTF_Font * font, TTF_FontStyleFlags style))                                         \
  X(TTF_GetFontHeight, ttf, int, (const TTF_Font* font))                                                              \
  X(SDL_Init, sdl, bool, (SDL_InitFlags flags))                                                                       \
  X(SDL_GetError, sdl, const char*, (void))                                                                           \
  X(TTF_Init, ttf, bool, (void))                                                                                      \
  X(SDL_RegisterEvents, sdl, std::uint32_t, (int count))                                                              \
  X(SDL_StopTextInput, sdl, bool, (SDL_Window * window))                                                              \
  X(SDL_DestroyRenderer, sdl, void, (SDL_Renderer * renderer))                                                        \
  X(SDL_DestroyWindow, sdl, void, (SDL_Window * window))                                                              \
  X(SDL_CreateWindow, sdl, SDL_Window*, (const char* title, int w, int h, SDL_WindowFlags flags))                     \
  X(SDL_CreateRenderer, sdl, SDL_Renderer*, (SDL_Window * window, const char* name))                                  \
  X(SDL_SetRenderVSync, sdl, bool, (SDL_Renderer * renderer, int vsync))                                              \
  X(SDL_SetRenderDrawBlendMode, sdl, bool, (SDL_Renderer * renderer, SDL_BlendMode mode))                             \
  X(SDL_GetWindowID, sdl, SDL_WindowID, (SDL_Window * window))                                                        \
  X(SDL_SetWindowParent, sdl, bool, (SDL_Window * window, SDL_Window * parent))                                       \
  X(SDL_SetWindowModal, sdl, bool, (SDL_Window * window, bool modal))                                                 \
  X(SDL_GetWindowPosition, sdl, bool, (SDL_Window * window, int* x, int* y))                                          \
  X(SDL_GetWindowSize, sdl, bool, (SDL_Window * window, int* w, int* h))                                              \
  X(SDL_SetWindowPosition, sdl, bool, (SDL_Window * window, int x, int y))                                            \
  X(SDL_SetWindowMaximumSize, sdl, bool, (SDL_Window * window, int maxW, int maxH))                                   \
  X(SDL_SetWindowSize, sdl, bool, (SDL_Window * window, int w, int h))                                                \
  X(SDL_GetRendererProperties, sdl, SDL_PropertiesID, (SDL_Renderer * renderer))                                      \
  X(SDL_GetNumberProperty, sdl, std::int64_t, (SDL_PropertiesID props, const char* name, std::int64_t fallback))      \
  X(SDL_RaiseWindow, sdl, bool, (SDL_Window * window))                                                                \
  X(SDL_ShowWindow, sdl, bool, (SDL_Window * window))                                                                 \
  X(SDL_CreateSurfaceFrom, sdl, SDL_Surface*, (int w, int h, SDL_PixelFormat format, void* pixels, int pitch))        \
  X(SDL_SetWindowIcon, sdl, bool, (SDL_Window * window, SDL_Surface * icon))                                          \
  X(SDL_WaitEventTimeout, sdl, bool, (SDL_Event * event, std::int32_t timeoutMs))                                     \
  X(SDL_CreateSystemCursor, sdl, SDL_Cursor*, (SDL_SystemCursor id))                                                  \
  X(SDL_SetCursor, sdl, bool, (SDL_Cursor * cursor))                                                                  \
  X(SDL_PollEvent, sdl, bool, (SDL_Event * event))                                                                    \
  X(SDL_StartTextInput, sdl, bool, (SDL_Window * window))                                                             \
  X(SDL_SetWindowTitle, sdl, bool, (SDL_Window * window, const char* title))                                          \
  X(SDL_RenderClear, sdl, bool, (SDL_Renderer * renderer))                                                            \
  X(SDL_RenderPresent, sdl, bool, (SDL_Renderer * renderer))                                                          \
  X(SDL_DestroyCursor, sdl, void, (SDL_Cursor * cursor))                                                              \
  X(SDL_Quit, sdl, void, (void))                                                                                      \
  X(SDL_RenderFillRects, sdl, bool, (SDL_Renderer * renderer, const SDL_FRect* rects, int count))                     \
  X(SDL_RenderPoints, sdl, bool, (SDL_Renderer * renderer, const SDL_FPoint* points, int count))                      \
  X(SDL_PeepEvents, sdl, int,                                                                                         \
    (SDL_Event * events, int count, SDL_EventAction action, std::uint32_t minType, std::uint32_t maxType))            \
  X(SDL_GetKeyFromScancode, sdl, SDL_Keycode, (SDL_Scancode scancode, SDL_Keymod mod, bool keyEvent))                 \
  X(SDL_OpenIO, sdl, SDL_IOStream*, (const SDL_IOStreamInterface* iface, void* userdata))                             \
  X(TTF_OpenFontIO, ttf, TTF_Font*, (SDL_IOStream * src, bool closeio, float ptsize))                                 \
  X(SDL_GetWindowProperties, sdl, SDL_PropertiesID, (SDL_Window * window))                                            \
  X(SDL_GetPointerProperty, sdl, void*, (SDL_PropertiesID props, const char* name, void* fallback))                   \
  X(SDL_GetDisplayForWindow, sdl, SDL_DisplayID, (SDL_Window * window))                                               \
  X(SDL_GetDisplayUsableBounds, sdl, bool, (SDL_DisplayID display, SDL_Rect * rect))                                  \
  X(SDL_SetX11EventHook, sdl, void, (SDL_X11EventHook callback, void* userdata))

#define KBGUI_SDL3_DECLARE_SLOT(name, lib, result, params) extern result(*name) params;
KBGUI_SDL3_FUNCTIONS(KBGUI_SDL3_DECLARE_SLOT)
#undef KBGUI_SDL3_DECLARE_SLOT

// ---------------------------------------------------------------------------
// Loading.

// Path of one library file: "/linOS/libSDL3" + suffix + ".so" after the
// runtime's library folder (varno::libraryFolder: KBGUI_PATH when it names
// an existing folder, else the executable's folder). Never relative: the
// working folder is not searched.
std::string sdlLibName(const std::string& suffix);

// Opens both libraries (only at the paths sdlLibName gives) and fills every
// slot, in table order. Returns the empty text on success, else the failure
// line without its line feed: "could not load: " + path or
// "could not import: " + function name. The first SDL opened is given the
// toolkit's allocator (routeSdlMemory in page_memory.h) before any call.
// A library or linOS/ folder that is not its user's own is not loaded:
// varno::LibraryRefused (base/dynlib.h) says which and why.
std::string tryLoadSdl3();

// tryLoadSdl3, and on failure writes the line and a line feed to standard
// error and exits the process with status 1; a refused library is written
// after "kbvarno+ : " and ends the process with status 70.
void loadSdl3();

}  // namespace kbgui
