/*
 * Runs a test body in a forked child and lets that body draw with the real SDL on an offscreen
 * window whose pixels can be copied out. The body's text travels back to the parent through a
 * pipe. Within the child, open has to succeed before read or save: it loads the library whose
 * extra functions readers looks up, and creates the renderer that read captures. save passes what
 * read gives to the PNG writer.
 */
#include "tests/gui/harness/offscreen.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kbgui::harness {

std::string inChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  // Flushed before the fork, or the child would inherit a copy of pending stdio output that could
  // then appear twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    std::string result = body();
    const char* p = result.data();
    for (std::size_t left = result.size(); left > 0;) {
      ssize_t n = write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    // Skips atexit handlers, static destructors and stdio flushing, which belong to the parent's
    // test run.
    _exit(0);
  }
  // While the parent held its own copy of the write end, the read loop below would never see end
  // of file.
  close(fds[1]);
  std::string result;
  char buf[512];
  // Drained before waitpid: a child writing more than the pipe holds blocks until someone reads.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    result.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The raw wait status is reported, so on Linux an exit code of 3 shows as 768.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child ended with status " + std::to_string(status) + ": " + result;
  }
  return result;
}

std::string linosParent() { return std::filesystem::path(KBVARNO_TEST_LINOS).parent_path().string(); }

namespace {

std::string failed(const std::string& what) { return what + " : " + SDL_GetError(); }

// SDL functions the toolkit does not use, for reading the frame back.
struct Readers {
  SDL_Surface* (*renderReadPixels)(SDL_Renderer*, const SDL_Rect*) = nullptr;
  SDL_Surface* (*convertSurface)(SDL_Surface*, SDL_PixelFormat) = nullptr;
};

Readers readers() {
  Readers r;
  // RTLD_NOLOAD finds the library only if it is already in the process, so both pointers stay null
  // until then.
  void* sdl = dlopen((std::string(KBVARNO_TEST_LINOS) + "/libSDL3.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!sdl) return r;
  r.renderReadPixels = reinterpret_cast<decltype(r.renderReadPixels)>(dlsym(sdl, "SDL_RenderReadPixels"));
  r.convertSurface = reinterpret_cast<decltype(r.convertSurface)>(dlsym(sdl, "SDL_ConvertSurface"));
  return r;
}

}  // namespace

std::string Offscreen::open(int w, int h, bool ttf) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
  // SDL's own software renderer: the reference for pixels, the same on every
  // machine (the offscreen driver would otherwise take OpenGL through
  // whatever software GL the machine has). SDL_RENDER_DRIVER set by the
  // caller wins.
  setenv("SDL_RENDER_DRIVER", "software", 0);
  setenv("KBGUI_PATH", linosParent().c_str(), 1);
  if (std::string error = tryLoadSdl3(); !error.empty()) return error;
  if (!SDL_Init(SDL_INIT_VIDEO)) return failed("SDL_Init");
  if (ttf && !TTF_Init()) return failed("TTF_Init");
  window = SDL_CreateWindow("kbgui", w, h, 0);
  if (!window) return failed("SDL_CreateWindow");
  renderer = SDL_CreateRenderer(window, nullptr);
  if (!renderer) return failed("SDL_CreateRenderer");
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  width = w;
  height = h;
  return "";
}

Image Offscreen::read() const {
  Image image;
  Readers r = readers();
  if (!r.renderReadPixels || !r.convertSurface) return image;
  SDL_Surface* shot = r.renderReadPixels(renderer, nullptr);
  if (!shot) return image;
  SDL_Surface* rgba = r.convertSurface(shot, SDL_PIXELFORMAT_ABGR8888);  // bytes R, G, B, A
  SDL_DestroySurface(shot);
  if (!rgba) return image;
  image.width = rgba->w;
  image.height = rgba->h;
  image.rgba.resize(static_cast<std::size_t>(rgba->w) * rgba->h * 4);
  for (int y = 0; y < rgba->h; ++y) {
    // Copied row by row because a surface's pitch may be larger than its width times 4, while
    // Image has no padding.
    std::memcpy(&image.rgba[static_cast<std::size_t>(y) * rgba->w * 4],
                static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch,
                static_cast<std::size_t>(rgba->w) * 4);
  }
  SDL_DestroySurface(rgba);
  return image;
}

std::string Offscreen::save(const std::string& name) const {
  const std::string path = screenshotDir() + "/" + name + ".png";
  return writePng(path, read()) ? path : std::string();
}

}  // namespace kbgui::harness
