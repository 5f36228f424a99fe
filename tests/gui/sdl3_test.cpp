#include "gui/sdl3.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "base/paths.h"
#include "gui/core/font_file.h"

namespace kbgui {
namespace {

namespace fs = std::filesystem;

const fs::path kLinos = KBVARNO_TEST_LINOS;  // filled by scripts/setup.sh
const fs::path kStub = KBVARNO_TEST_SDL3_STUB;
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Sets (or, given nothing, unsets) KBGUI_PATH for the current scope.
class KbguiPath {
 public:
  explicit KbguiPath(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("KBGUI_PATH")) old_ = old;
    set(value);
  }
  ~KbguiPath() { set(old_); }
  static void set(const std::optional<std::string>& value) {
    if (value) {
      setenv("KBGUI_PATH", value->c_str(), 1);
    } else {
      unsetenv("KBGUI_PATH");
    }
  }

 private:
  std::optional<std::string> old_;
};

// A fresh folder, removed with everything in it at the end of the scope.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kbgui-sdl-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Makes linOS/<name> a link to `target`.
  void link(const std::string& name, const fs::path& target) const {
    fs::create_directories(path / "linOS");
    fs::create_symlink(target, path / "linOS" / name);
  }
};

// Runs `body` in a child process, so that the libraries it opens and the SDL
// state it makes end with it. Gives what the body returns (the empty text
// for success), or how the child ended when it did not return.
std::string inChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    std::string result = body();
    const char* p = result.data();
    for (size_t left = result.size(); left > 0;) {
      ssize_t n = write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string result;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child ended with status " + std::to_string(status) + ": " + result;
  }
  return result;
}

// The file that holds the code at `address`, as the loader names it.
std::string fileOf(void* address) {
  Dl_info info{};
  return dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}

// Where both libraries were loaded from, checked after a successful load.
std::string checkLoadedFrom(const fs::path& linos) {
  std::error_code ec;
  if (!fs::equivalent(fileOf(reinterpret_cast<void*>(SDL_GetTicks)), linos / "libSDL3.so", ec)) {
    return "SDL3 loaded from " + fileOf(reinterpret_cast<void*>(SDL_GetTicks));
  }
  if (!fs::equivalent(fileOf(reinterpret_cast<void*>(TTF_Init)), linos / "libSDL3_ttf.so", ec)) {
    return "SDL3_ttf loaded from " + fileOf(reinterpret_cast<void*>(TTF_Init));
  }
  return "";
}

class Sdl3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kLinos / "libSDL3.so") && fs::exists(kLinos / "libSDL3_ttf.so"))
        << "SDL3 absent : lancer scripts/setup.sh --linos " << kLinos.string();
  }
};

TEST(SdlLibName, UsesKbguiPathOnlyWhenItNamesAFolder) {
  TempDir dir;
  fs::path file = dir.path / "fichier";
  { std::ofstream(file) << "x"; }
  struct Case {
    std::optional<std::string> kbguiPath;
    std::string base;  // expected folder before "/linOS/"
  };
  // Without a folder in KBGUI_PATH, the executable's folder: the path is
  // never relative, so the working folder is never searched.
  const std::string own = varno::executableDir().value();
  const Case cases[] = {
      {std::nullopt, own},
      {"", own},
      {"/dossier/qui/n/existe/pas", own},
      {file.string(), own},
      {dir.path.string(), dir.path.string()},
      {dir.path.string() + "/", dir.path.string() + "/"},
  };
  for (const Case& c : cases) {
    KbguiPath env(c.kbguiPath);
    SCOPED_TRACE(c.kbguiPath.value_or("(unset)"));
    EXPECT_EQ(sdlLibName(""), c.base + "/linOS/libSDL3.so");
    EXPECT_EQ(sdlLibName("_ttf"), c.base + "/linOS/libSDL3_ttf.so");
  }
}

TEST_F(Sdl3Test, LoadsEveryFunctionFromKbguiPathNeverFromTheCurrentFolder) {
  TempDir empty;
  const std::string linosParent = kLinos.parent_path().string();
  // This test program's folder has no linOS/.
  const std::string own = "could not load: " + varno::executableDir().value() + "/linOS/libSDL3.so";
  struct Case {
    std::optional<std::string> kbguiPath;
    std::string cwd;
    std::string expected;  // the failure line, empty for success
  };
  const Case cases[] = {
      {linosParent, empty.path.string(), ""},
      // A complete linOS/ in the current folder is never used.
      {std::nullopt, linosParent, own},
      {"", linosParent, own},
      {"/dossier/qui/n/existe/pas", linosParent, own},
      {empty.path.string(), linosParent, "could not load: " + empty.path.string() + "/linOS/libSDL3.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kbguiPath.value_or("(unset)") + " in " + c.cwd);
    std::string result = inChild([&] {
      KbguiPath::set(c.kbguiPath);
      if (chdir(c.cwd.c_str()) != 0) return std::string("chdir failed");
      std::string error = tryLoadSdl3();
      if (!error.empty()) return error;
#define KBGUI_CHECK_SLOT(name, lib, result, params) \
  if (!name) return std::string(#name " not resolved");
      KBGUI_SDL3_FUNCTIONS(KBGUI_CHECK_SLOT)
#undef KBGUI_CHECK_SLOT
      return checkLoadedFrom(kLinos);
    });
    EXPECT_EQ(result, c.expected);
  }
}

TEST_F(Sdl3Test, ReportsTheFirstMissingLibraryOrFunction) {
  struct Case {
    const char* sdl;  // what linOS/libSDL3.so is: "real", "stub" or nothing
    const char* ttf;
    std::string expected;
  };
  const Case cases[] = {
      {"real", nullptr, "could not load: {}/linOS/libSDL3_ttf.so"},
      {"stub", "real", "could not import: SDL_GetTicks"},
      // The stub has the first SDL3_ttf function only.
      {"real", "stub", "could not import: TTF_RenderText_Blended"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto place = [&](const char* kind, const std::string& name) {
      if (!kind) return;
      dir.link(name, std::string(kind) == "stub" ? kStub : kLinos / name);
    };
    place(c.sdl, "libSDL3.so");
    place(c.ttf, "libSDL3_ttf.so");
    std::string expected = c.expected;
    if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, dir.path.string());
    SCOPED_TRACE(expected);
    KbguiPath env(dir.path.string());
    EXPECT_EQ(inChild([] { return tryLoadSdl3(); }), expected);
  }
}

TEST_F(Sdl3Test, LoadSdl3WritesTheFailureAndExitsWithStatus1) {
  TempDir empty;
  KbguiPath env(empty.path.string());
  EXPECT_EXIT(loadSdl3(), ::testing::ExitedWithCode(1),
              ::testing::Eq("could not load: " + empty.path.string() + "/linOS/libSDL3.so\n"));

  KbguiPath::set(kLinos.parent_path().string());
  EXPECT_EQ(inChild([] {
              loadSdl3();
              return std::string();
            }),
            "");
}

// ---------------------------------------------------------------------------
// Drawing through the slots with SDL's offscreen video driver.

struct Rgba {
  int r, g, b, a;
  bool near(const Rgba& o, int tolerance = 0) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance &&
           std::abs(a - o.a) <= tolerance;
  }
  std::string str() const {
    return "(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "," + std::to_string(a) + ")";
  }
};

// Two SDL functions the toolkit does not use, for reading pixels back.
struct PixelReader {
  SDL_Surface* (*renderReadPixels)(SDL_Renderer*, const SDL_Rect*) = nullptr;
  bool (*readSurfacePixel)(SDL_Surface*, int, int, std::uint8_t*, std::uint8_t*, std::uint8_t*,
                           std::uint8_t*) = nullptr;

  PixelReader() {
    void* sdl = dlopen((kLinos / "libSDL3.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!sdl) return;
    renderReadPixels = reinterpret_cast<decltype(renderReadPixels)>(dlsym(sdl, "SDL_RenderReadPixels"));
    readSurfacePixel = reinterpret_cast<decltype(readSurfacePixel)>(dlsym(sdl, "SDL_ReadSurfacePixel"));
  }
  Rgba at(SDL_Surface* s, int x, int y) const {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    readSurfacePixel(s, x, y, &r, &g, &b, &a);
    return {r, g, b, a};
  }
};

// Loads the libraries and opens an offscreen window with its renderer. Only
// for use in a child process: nothing is closed.
struct Screen {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  PixelReader pixels;

  std::string open() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    KbguiPath::set(kLinos.parent_path().string());
    if (std::string error = tryLoadSdl3(); !error.empty()) return error;
    pixels = PixelReader();
    if (!pixels.renderReadPixels || !pixels.readSurfacePixel) return "pixel reading unavailable";
    if (!SDL_Init(SDL_INIT_VIDEO)) return failed("SDL_Init");
    window = SDL_CreateWindow("essai", 64, 48, 0);
    if (!window) return failed("SDL_CreateWindow");
    renderer = SDL_CreateRenderer(window, nullptr);
    if (!renderer) return failed("SDL_CreateRenderer");
    if (!SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND)) return failed("blend mode");
    return "";
  }
  static std::string failed(const std::string& what) { return what + " : " + SDL_GetError(); }
};

std::string drawShapesAndTextures() {
  Screen screen;
  if (std::string error = screen.open(); !error.empty()) return error;
  SDL_Renderer* r = screen.renderer;

  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  SDL_SetRenderDrawColor(r, 200, 40, 90, 255);
  SDL_FRect box{8, 8, 16, 16};
  if (!SDL_RenderFillRect(r, &box)) return Screen::failed("SDL_RenderFillRect");
  SDL_SetRenderDrawColor(r, 0, 0, 255, 128);  // blended over black
  SDL_FRect veil{40, 8, 8, 8};
  SDL_RenderFillRect(r, &veil);

  // A texture from 0xAARRGGBB integers.
  const std::uint32_t argb[2] = {0xFF112233, 0xFF445566};
  SDL_Texture* tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 2, 1);
  if (!tex || !SDL_UpdateTexture(tex, nullptr, argb, 8)) return Screen::failed("texture");
  float tw = 0, th = 0;
  if (!SDL_GetTextureSize(tex, &tw, &th) || tw != 2 || th != 1) return std::string("texture size");
  SDL_FRect spot{30, 30, 2, 1};
  if (!SDL_RenderTexture(r, tex, nullptr, &spot)) return Screen::failed("SDL_RenderTexture");

  SDL_Surface* shot = screen.pixels.renderReadPixels(r, nullptr);
  if (!shot) return Screen::failed("SDL_RenderReadPixels");
  if (shot->w != 64 || shot->h != 48) return std::string("wrong frame size");
  const struct {
    int x, y;
    Rgba want;
    int tolerance;
  } probes[] = {
      {2, 2, {0, 0, 0, 255}, 0},
      {12, 12, {200, 40, 90, 255}, 0},
      {23, 23, {200, 40, 90, 255}, 0},
      {24, 24, {0, 0, 0, 255}, 0},
      {44, 12, {0, 0, 128, 255}, 1},
      {30, 30, {0x11, 0x22, 0x33, 255}, 0},
      {31, 30, {0x44, 0x55, 0x66, 255}, 0},
  };
  for (const auto& p : probes) {
    Rgba got = screen.pixels.at(shot, p.x, p.y);
    if (!got.near(p.want, p.tolerance)) {
      return "pixel " + std::to_string(p.x) + "," + std::to_string(p.y) + " is " + got.str() + ", expected " +
             p.want.str();
    }
  }
  SDL_DestroySurface(shot);
  SDL_DestroyTexture(tex);

  // ABGR8888 surfaces take their bytes as R, G, B, A in memory.
  std::uint8_t rgba[4] = {10, 20, 30, 255};
  SDL_Surface* icon = SDL_CreateSurfaceFrom(1, 1, SDL_PIXELFORMAT_ABGR8888, rgba, 4);
  if (!icon) return Screen::failed("SDL_CreateSurfaceFrom");
  if (Rgba got = screen.pixels.at(icon, 0, 0); !got.near({10, 20, 30, 255})) {
    return "icon pixel is " + got.str();
  }
  SDL_DestroySurface(icon);
  SDL_RenderPresent(r);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(screen.window);
  SDL_Quit();
  return std::string();
}

TEST_F(Sdl3Test, DrawsShapesAndTexturesOffscreen) { EXPECT_EQ(inChild(drawShapesAndTextures), ""); }

// A registered event type pushed and polled back: checks the event layout.
std::string pushAndPollUserEvent() {
  Screen screen;
  if (std::string error = screen.open(); !error.empty()) return error;
  std::uint32_t wake = SDL_RegisterEvents(1);
  if (wake == 0) return Screen::failed("SDL_RegisterEvents");
  SDL_Event out{};
  out.type = wake;
  out.user.code = 7;
  if (!SDL_PushEvent(&out)) return Screen::failed("SDL_PushEvent");
  SDL_Event in{};
  for (int i = 0; i < 100 && SDL_WaitEventTimeout(&in, 100); ++i) {
    if (in.type == wake) {
      return in.user.code == 7 ? std::string() : "user event code " + std::to_string(in.user.code);
    }
  }
  return std::string("wake-up event not received");
}

TEST_F(Sdl3Test, UserEventsComeBackThroughTheQueue) { EXPECT_EQ(inChild(pushAndPollUserEvent), ""); }

std::string renderText() {
  Screen screen;
  if (std::string error = screen.open(); !error.empty()) return error;
  if (!TTF_Init()) return Screen::failed("TTF_Init");
  TTF_Font* font = TTF_OpenFont(kFont, 24);
  if (!font) return Screen::failed("TTF_OpenFont");
  if (TTF_GetFontHeight(font) <= 0) return std::string("font height");
  int w1 = 0, w2 = 0, h = 0;
  if (!TTF_GetStringSize(font, "W", 0, &w1, &h) || w1 <= 0 || h <= 0) {
    return Screen::failed("TTF_GetStringSize");
  }
  TTF_GetStringSize(font, "WWW", 0, &w2, &h);
  if (w2 <= 2 * w1) return "WWW is " + std::to_string(w2) + " wide, W " + std::to_string(w1);

  SDL_Surface* glyph = TTF_RenderText_Blended(font, "W", 0, SDL_Color{255, 255, 255, 255});
  if (!glyph) return Screen::failed("TTF_RenderText_Blended");
  int inked = 0;
  for (int y = 0; y < glyph->h; ++y) {
    for (int x = 0; x < glyph->w; ++x) inked += screen.pixels.at(glyph, x, y).a > 200;
  }
  if (inked < 20) return "only " + std::to_string(inked) + " inked pixels";
  SDL_Texture* tex = SDL_CreateTextureFromSurface(screen.renderer, glyph);
  float tw = 0, th = 0;
  if (!tex || !SDL_GetTextureSize(tex, &tw, &th) || tw != glyph->w || th != glyph->h) {
    return Screen::failed("text texture");
  }
  SDL_DestroyTexture(tex);
  SDL_DestroySurface(glyph);
  TTF_CloseFont(font);
  return std::string();
}

TEST_F(Sdl3Test, RendersTextWithATrueTypeFont) {
  if (!fs::exists(kFont)) GTEST_SKIP() << kFont << " absent";
  EXPECT_EQ(inChild(renderText), "");
}

// A font keeps its file open while it lives; that descriptor must not
// reach the programs a GUI program starts.
std::string fontFileClosesOnExec() {
  Screen screen;
  if (std::string error = screen.open(); !error.empty()) return error;
  if (!TTF_Init()) return Screen::failed("TTF_Init");
  TTF_Font* font = openFontFile(kFont, 24);
  if (!font) return Screen::failed("openFontFile");
  if (TTF_GetFontHeight(font) <= 0) return std::string("font height");
  const fs::path real = fs::canonical(kFont);
  int found = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) != real) continue;
    ++found;
    const int flags = ::fcntl(std::stoi(e.path().filename().string()), F_GETFD);
    if (flags < 0 || !(flags & FD_CLOEXEC)) return "descriptor " + e.path().filename().string() + " without FD_CLOEXEC";
  }
  if (found == 0) return std::string("the font file is not open");
  TTF_CloseFont(font);
  if (openFontFile("/nulle/part.ttf", 24)) return std::string("a missing file opened");
  return std::string();
}

TEST_F(Sdl3Test, FontFilesAreClosedOnExec) {
  if (!fs::exists(kFont)) GTEST_SKIP() << kFont << " absent";
  EXPECT_EQ(inChild(fontFileClosesOnExec), "");
}

}  // namespace
}  // namespace kbgui
