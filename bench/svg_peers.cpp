// SVG rendering against librsvg on the same file at the same size, one
// process per run (bench/svg.sh interleaves them): ours renders with
// renderSvg onto a white background; the peer, as a program using librsvg
// does, parses the file into a handle and renders it with
// rsvg_handle_render_document onto a white cairo image surface of that
// size. librsvg and cairo are opened with dlopen, by the peer's runs only,
// so that ours do not pay for loading them (Debian ships no headers for
// librsvg without its -dev package; its calls are declared here).
//
//   svg_peers ours|peer|peer1|hash FILE WIDTH
//
// ours and peer render once untimed, then again until a second of
// processor time has gone, and print "ms <processor ms per render>": the
// engines alone, within a running process. peer1 is one whole run, as a
// program that renders one file: loading librsvg, its set-up and a single
// render (its processor time since exec, "ms ..."); ours, as a whole
// process, is a packed program calling dessin.svg (bench/svg.sh), not this
// one, which holds the engine without the runtime. "hash" prints the
// SHA-256 of our pixels.
#include <cairo.h>
#include <dlfcn.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/crypto.h"
#include "media/svg_render.h"
#include "media/svg_text.h"

namespace {

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string readFile(const char* path) {
  std::string out;
  if (FILE* f = std::fopen(path, "rb")) {
    char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

struct RsvgRectangle {
  double x, y, width, height;
};

struct Rsvg {
  void* (*newFromData)(const uint8_t*, size_t, void**) = nullptr;
  int (*renderDocument)(void*, cairo_t*, const RsvgRectangle*, void**) = nullptr;
  void (*unref)(void*) = nullptr;
  decltype(&cairo_image_surface_create) surfaceCreate = nullptr;
  decltype(&cairo_create) create = nullptr;
  decltype(&cairo_set_source_rgb) setSourceRgb = nullptr;
  decltype(&cairo_paint) paint = nullptr;
  decltype(&cairo_destroy) destroy = nullptr;
  decltype(&cairo_surface_flush) surfaceFlush = nullptr;
  decltype(&cairo_surface_destroy) surfaceDestroy = nullptr;

  template <class F>
  static bool find(F& f, void* lib, const char* name) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
  }

  bool open() {
    void* lib = dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_GLOBAL);
    void* cairo = dlopen("libcairo.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!lib || !cairo) return false;
    return find(newFromData, lib, "rsvg_handle_new_from_data") &&
           find(renderDocument, lib, "rsvg_handle_render_document") && find(unref, RTLD_DEFAULT, "g_object_unref") &&
           find(surfaceCreate, cairo, "cairo_image_surface_create") && find(create, cairo, "cairo_create") &&
           find(setSourceRgb, cairo, "cairo_set_source_rgb") && find(paint, cairo, "cairo_paint") &&
           find(destroy, cairo, "cairo_destroy") && find(surfaceFlush, cairo, "cairo_surface_flush") &&
           find(surfaceDestroy, cairo, "cairo_surface_destroy");
  }

  bool render(const std::string& svg, int w, int h) const {
    void* handle = newFromData(reinterpret_cast<const uint8_t*>(svg.data()), svg.size(), nullptr);
    if (!handle) return false;
    cairo_surface_t* surface = surfaceCreate(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = create(surface);
    setSourceRgb(cr, 1, 1, 1);
    paint(cr);
    const RsvgRectangle viewport{0, 0, double(w), double(h)};
    const bool ok = renderDocument(handle, cr, &viewport, nullptr) != 0;
    destroy(cr);
    surfaceFlush(surface);
    surfaceDestroy(surface);
    unref(handle);
    return ok;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: svg_peers ours|peer|peer1|hash FILE WIDTH\n");
    return 2;
  }
  const std::string mode = argv[1], svg = readFile(argv[2]);
  const int width = std::atoi(argv[3]);
  const varno::media::ColorF white{1, 1, 1, 1};
  if (mode == "peer1") {
    // The size ours takes, worked out as the document gives it (no render).
    Rsvg rsvg;
    auto [w0, h0] = varno::media::svgSize(svg);
    const int height = int(std::lround(h0 * width / w0));
    if (!rsvg.open() || !rsvg.render(svg, width, height)) return 1;
    std::printf("ms %.3f\n", cpuSeconds() * 1e3);
    return 0;
  }
  const varno::Ref<varno::media::RasterImage> first = varno::media::renderSvg(svg, width, 0, white);
  if (mode == "hash") {
    const std::string px(first->data.begin(), first->data.end());
    std::printf("%s\n", varno::toHex(varno::sha256(px)).c_str());
    return 0;
  }
  Rsvg rsvg;
  const bool peer = mode == "peer";
  if (peer && !rsvg.open()) {
    std::fprintf(stderr, "librsvg introuvable\n");
    return 1;
  }
  const int height = int(first->height);
  if (peer && !rsvg.render(svg, width, height)) return 1;  // the untimed run
  int n = 0;
  const double start = cpuSeconds();
  double seconds = 0;
  do {
    if (peer) {
      if (!rsvg.render(svg, width, height)) return 1;
    } else if (varno::media::renderSvg(svg, width, 0, white)->width != width) {
      return 1;
    }
    ++n;
    seconds = cpuSeconds() - start;
  } while (seconds < 1.0);
  std::printf("ms %.3f\n", seconds * 1e3 / n);
  return 0;
}
