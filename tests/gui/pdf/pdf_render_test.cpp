// The render queue, the render loop and the texture cache of the PDF
// viewer: which requests are queued and in what order, what the render
// thread serves and skips, and what the UI thread keeps as textures (real
// PDFium; textures on SDL's offscreen driver in a child process).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "gui/pdf/pdf_render.h"
#include "gui/pdf/pdf_viewer.h"
#include "gui/pdf/pdf_textures.h"
#include "tests/gui/harness/offscreen.h"
#include "tests/gui/pdf/pdf_fixture.h"
#include "tests/wait_until.h"

namespace kbgui::pdf {
namespace {

using namespace kbgui::pdf::testing;

// "page/width" of each queued request, front first.
std::vector<std::string> queue(PdfViewer& v) {
  std::lock_guard<std::mutex> hold(viewerLock());
  std::vector<std::string> out;
  for (const RenderRequest& r : v.requests) {
    out.push_back(std::to_string(r.page) + "/" + std::to_string(r.width));
  }
  return out;
}

using Queue = std::vector<std::string>;

class PdfRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pointAtBuiltLibrary(); }
  void SetUp() override {
    t = attachedViewer();
    ASSERT_TRUE(pdfOpen(t.id, kTasn1, ""));
    v = t.viewer.get();
  }
  // Runs render turns over this viewer alone until its queue is empty.
  int drain() {
    std::vector<std::shared_ptr<PdfViewer>> list{t.viewer};
    int turns = 0;
    while (renderTurn(list)) ++turns;
    return turns;
  }
  ViewerUnderTest t;
  PdfViewer* v = nullptr;
};

// Each row asks for textures in order, and gives the queue that results.
TEST_F(PdfRender, QueueRules) {
  struct Ask {
    std::int64_t page, width;
  };
  struct Case {
    const char* what;
    std::vector<Ask> asks;
    Queue expected;
  };
  const std::vector<Case> cases = {
      {"zooming through sizes leaves one request per page",
       {{0, 600}, {0, 750}, {0, 937}, {1, 600}, {1, 750}},
       {"1/750", "0/937"}},
      {"pages go to the front, last asked first; thumbnails to the back",
       {{0, 120}, {1, 120}, {0, 612}, {1, 612}, {2, 612}},
       {"2/612", "1/612", "0/612", "0/120", "1/120"}},
      {"a thumbnail and a page of the same page stay side by side", {{3, 612}, {3, 120}}, {"3/612", "3/120"}},
      {"a thumbnail at another width replaces the older thumbnail", {{3, 120}, {3, 612}, {3, 150}}, {"3/612", "3/150"}},
      {"the same key asked twice is queued once", {{4, 612}, {4, 612}, {5, 120}, {5, 120}}, {"4/612", "5/120"}},
      {"the size classes meet at 200 pixels", {{6, 200}, {6, 201}, {6, 199}}, {"6/201", "6/199"}},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> hold(viewerLock());
      v->requests.clear();
    }
    for (const Ask& a : c.asks) EXPECT_EQ(textureFor(*v, a.page, a.width, a.width), nullptr);
    EXPECT_EQ(queue(*v), c.expected) << c.what;
  }
  // Every request carries the generation it was made in, and its key.
  std::lock_guard<std::mutex> hold(viewerLock());
  for (const RenderRequest& r : v->requests) {
    EXPECT_EQ(r.generation, v->generation);
    EXPECT_EQ(r.key, textureKey(r.generation, r.page, r.width));
  }
}

TEST_F(PdfRender, KeysHoldGenerationPageAndWidth) {
  EXPECT_EQ(textureKey(7, 0, 612), "7/0/612");
  EXPECT_EQ(textureKey(12, 35, 5000), "12/35/5000");
}

TEST_F(PdfRender, RendersPagesAsOpaqueBgraOnWhite) {
  textureFor(*v, 0, 612, 792);
  textureFor(*v, 1, 120, 155);
  EXPECT_EQ(drain(), 2);
  std::lock_guard<std::mutex> hold(viewerLock());
  ASSERT_EQ(v->results.size(), 2u);
  const RenderResult& page = v->results[0];
  EXPECT_EQ(page.key, textureKey(v->generation, 0, 612));
  EXPECT_EQ(page.width, 612);
  EXPECT_EQ(page.height, 792);
  ASSERT_GE(page.stride, 612 * 4);
  ASSERT_EQ(page.pixels.size(), static_cast<std::size_t>(page.stride * 792));
  // The top-left corner is margin: opaque white. Somewhere there is ink.
  EXPECT_EQ(page.pixels[0], 255);
  EXPECT_EQ(page.pixels[3], 255);
  std::size_t dark = 0;
  for (std::size_t i = 0; i + 3 < page.pixels.size(); i += 4) dark += page.pixels[i] < 128;
  EXPECT_GT(dark, 1000u);
  EXPECT_EQ(v->results[1].width, 120);
  EXPECT_TRUE(v->failedKeys.empty());
}

// PDFium paints into a reused buffer that still holds an earlier page's
// bytes; the result matches the copy out of PDFium's own bitmap, the road
// taken when the library cannot paint into outside memory.
TEST_F(PdfRender, PaintingIntoAReusedBufferMatchesTheCopiedBitmap) {
  constexpr std::int64_t w = 306, h = 396;
  std::lock_guard<std::mutex> hold(pdfLock);
  ASSERT_NE(pdfium.FPDFBitmap_CreateEx, nullptr);
  PixelBytes dirty(static_cast<std::size_t>(w * h * 4) + 999, 0x55);
  const std::uint8_t* storage = dirty.data();
  const RenderResult direct = renderPage(*v, 1, w, h, std::move(dirty));
  EXPECT_EQ(direct.pixels.data(), storage);  // no new storage, no copy
  const auto createEx = pdfium.FPDFBitmap_CreateEx;
  pdfium.FPDFBitmap_CreateEx = nullptr;
  const RenderResult copied = renderPage(*v, 1, w, h);
  pdfium.FPDFBitmap_CreateEx = createEx;

  ASSERT_EQ(direct.stride, w * 4);
  ASSERT_GE(copied.stride, w * 4);
  ASSERT_EQ(direct.pixels.size(), static_cast<std::size_t>(w * h * 4));
  for (std::int64_t y = 0; y < h; ++y) {
    ASSERT_EQ(std::memcmp(direct.pixels.data() + y * direct.stride, copied.pixels.data() + y * copied.stride, w * 4), 0)
        << "row " << y;
  }
  EXPECT_EQ(direct.pixels[0], 255);  // margin: white, none of the old bytes
}

// Rendered, not yet made a texture: not asked for again.
TEST_F(PdfRender, RenderedButNotPumpedIsNotAskedAgain) {
  textureFor(*v, 0, 612, 792);
  EXPECT_EQ(drain(), 1);
  textureFor(*v, 0, 612, 792);
  EXPECT_TRUE(queue(*v).empty());
}

TEST_F(PdfRender, StaleGenerationsAreSkippedNotFailed) {
  textureFor(*v, 0, 612, 792);
  std::vector<RenderRequest> old;
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    old = v->requests;
  }
  v->rotatePage(0, 1);  // new generation, queues emptied
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    EXPECT_TRUE(v->requests.empty());
    v->requests = old;  // as if the edit had come after the request was taken
  }
  EXPECT_EQ(drain(), 1);
  std::lock_guard<std::mutex> hold(viewerLock());
  EXPECT_TRUE(v->results.empty());
  EXPECT_TRUE(v->failedKeys.empty());
}

TEST_F(PdfRender, NoDocumentRendersNothing) {
  textureFor(*v, 0, 612, 792);
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    v->closeDoc();
  }
  EXPECT_EQ(drain(), 1);
  std::lock_guard<std::mutex> hold(viewerLock());
  EXPECT_TRUE(v->results.empty());
}

// A render that fails is not asked for again in this generation; another
// width, or an edit, asks again.
TEST_F(PdfRender, FailedKeysAreNotRequestedAgain) {
  const std::int64_t huge = kMaxTextureSide + 1;  // refused before PDFium allocates
  textureFor(*v, 2, 612, huge);
  EXPECT_EQ(drain(), 1);
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    EXPECT_TRUE(v->results.empty());
    EXPECT_EQ(v->failedKeys.count(textureKey(v->generation, 2, 612)), 1u);
  }
  for (int frame = 0; frame < 5; ++frame) textureFor(*v, 2, 612, huge);
  EXPECT_TRUE(queue(*v).empty());
  textureFor(*v, 2, 700, 900);
  EXPECT_EQ(queue(*v), Queue{"2/700"});
  v->rotatePage(0, 1);
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    EXPECT_TRUE(v->failedKeys.empty());
  }
  textureFor(*v, 2, 612, 792);
  EXPECT_EQ(queue(*v), Queue{"2/612"});
}

TEST_F(PdfRender, PagePdfiumCannotLoadFailsWithoutBlockingOthers) {
  textureFor(*v, 0, 300, 388);
  textureFor(*v, 99, 300, 388);  // no such page
  EXPECT_EQ(drain(), 2);
  std::lock_guard<std::mutex> hold(viewerLock());
  ASSERT_EQ(v->results.size(), 1u);
  EXPECT_EQ(v->results[0].key, textureKey(v->generation, 0, 300));
  EXPECT_EQ(v->failedKeys.count(textureKey(v->generation, 99, 300)), 1u);
}

TEST_F(PdfRender, RenderSizeLimits) {
  struct Case {
    std::int64_t w, h;
    bool renders;
  };
  const Case cases[] = {
      {1, 1, true},
      {0, 10, false},
      {10, -1, false},
      {kMaxTextureSide, 10, true},
      {10, kMaxTextureSide + 1, false},
      {5000, 8000, false},  // within each side, above the area bound
  };
  for (const Case& c : cases) {
    std::lock_guard<std::mutex> hold(pdfLock);
    const RenderResult r = renderPage(*v, 0, c.w, c.h);
    EXPECT_EQ(r.stride > 0, c.renders) << c.w << " x " << c.h;
  }
}

TEST(PdfTextureSize, CapsWidthSideAndArea) {
  struct Case {
    double rw, rh;
    std::int64_t w, h;
  };
  const Case cases[] = {
      {612, 792, 612, 792},
      {612.4, 792.6, 612, 792},        // the height follows the rounded width
      {6120, 7920, 5000, 6471},        // 5000 wide at most
      {612, 1e7, 0, kMaxTextureSide},  // a very tall page: the height bound
      {1e9, 1e9, 0, 0},
      {0.2, 0.3, 1, 1},
      {std::nan(""), 10, 1, 10},
  };
  for (const Case& c : cases) {
    const TextureSize s = textureSizeFor(c.rw, c.rh);
    if (c.w) {
      EXPECT_EQ(s.width, c.w) << c.rw << " x " << c.rh;
    }
    if (c.h) {
      EXPECT_EQ(s.height, c.h) << c.rw << " x " << c.rh;
    }
    EXPECT_GE(s.width, 1);
    EXPECT_GE(s.height, 1);
    EXPECT_LE(s.width, kMaxPageTextureWidth);
    EXPECT_LE(s.height, kMaxTextureSide);
    EXPECT_LE(s.width * s.height, kMaxTexturePixels);
  }
  // The proportions survive the bounds.
  const TextureSize tall = textureSizeFor(612, 1e7);
  EXPECT_NEAR(static_cast<double>(tall.width) / tall.height, 612 / 1e7, 1e-3);
}

// Two viewers with requests are served in construction order: the second
// waits until the first has none.
TEST_F(PdfRender, ViewersAreServedInOrder) {
  ViewerUnderTest second = attachedViewer();
  ASSERT_TRUE(pdfOpen(second.id, kTasn1, ""));
  textureFor(*second.viewer, 0, 100, 130);
  textureFor(*v, 0, 100, 130);
  textureFor(*v, 1, 100, 130);
  std::vector<std::shared_ptr<PdfViewer>> list{t.viewer, second.viewer};
  auto sizes = [&] {
    std::lock_guard<std::mutex> hold(viewerLock());
    return std::make_pair(v->results.size(), second.viewer->results.size());
  };
  ASSERT_TRUE(renderTurn(list));
  EXPECT_EQ(sizes(), std::make_pair(std::size_t{1}, std::size_t{0}));
  ASSERT_TRUE(renderTurn(list));
  EXPECT_EQ(sizes(), std::make_pair(std::size_t{2}, std::size_t{0}));
  ASSERT_TRUE(renderTurn(list));
  EXPECT_EQ(sizes(), std::make_pair(std::size_t{2}, std::size_t{1}));
  EXPECT_FALSE(renderTurn(list));
}

// --- Textures, on SDL's offscreen driver in a child process -------------------

#define CHECK_IN_CHILD(cond) \
  if (!(cond)) failures += std::string("line ") + std::to_string(__LINE__) + ": " #cond "\n"

template <typename Body>
std::string withRenderer(Body body) {
  return harness::inChild([&]() -> std::string {
    setenv("KBGUI_PATH", harness::linosParent().c_str(), 1);
    harness::Offscreen off;
    if (std::string e = off.open(320, 200, false); !e.empty()) return e;
    Drawing d(off.renderer);
    std::string failures;
    body(d, failures);
    return failures;
  });
}

// A result as the render thread would post it, without rendering.
void post(PdfViewer& v, std::int64_t generation, std::int64_t page, std::int64_t width) {
  RenderResult r;
  r.key = textureKey(generation, page, width);
  r.width = width;
  r.height = 4;
  r.stride = width * 4;
  r.pixels.assign(static_cast<std::size_t>(r.stride * r.height), 255);
  std::lock_guard<std::mutex> hold(viewerLock());
  v.results.push_back(std::move(r));
}

TEST_F(PdfRender, PumpMakesTexturesAndEvictsTheLeastRecentlyUsed) {
  EXPECT_EQ("", withRenderer([&](Drawing& d, std::string& failures) {
              const std::int64_t g = v->generation;
              for (int page = 0; page < 48; ++page) post(*v, g, page % 36, 100 + page / 36);
              pump(*v, d);
              CHECK_IN_CHILD(v->textures.size() == 48);
              CHECK_IN_CHILD(v->textures.front().key == textureKey(g, 0, 100));
              // Drawing page 0 again makes page 1 the least recently used.
              SDL_Texture* first = textureFor(*v, 0, 100, 4);
              CHECK_IN_CHILD(first != nullptr);
              CHECK_IN_CHILD(queue(*v).empty());
              post(*v, g, 20, 300);  // the 49th
              pump(*v, d);
              CHECK_IN_CHILD(v->textures.size() == 48);
              CHECK_IN_CHILD(textureFor(*v, 0, 100, 4) == first);
              CHECK_IN_CHILD(textureFor(*v, 1, 100, 4) == nullptr);  // evicted: asked again
              CHECK_IN_CHILD(queue(*v) == Queue{"1/100"});
              CHECK_IN_CHILD(textureFor(*v, 20, 300, 4) != nullptr);
              // The same page at another width stands in while it renders.
              CHECK_IN_CHILD(anyTextureOf(*v, 20) != nullptr);
              CHECK_IN_CHILD(anyTextureOf(*v, 40) == nullptr);
              dropTextures(*v);
            }));
}

TEST_F(PdfRender, OldGenerationsNeverBecomeTextures) {
  EXPECT_EQ("", withRenderer([&](Drawing& d, std::string& failures) {
              textureFor(*v, 0, 300, 388);
              drain();  // rendered in this generation...
              post(*v, v->generation, 1, 50);
              pump(*v, d);
              CHECK_IN_CHILD(v->textures.size() == 2);
              std::vector<RenderResult> late;
              textureFor(*v, 2, 300, 388);
              drain();
              {
                std::lock_guard<std::mutex> hold(viewerLock());
                late.swap(v->results);
              }
              v->rotatePage(0, 1);  // ...then an edit: new generation, flush at next pump
              {
                std::lock_guard<std::mutex> hold(viewerLock());
                v->results = std::move(late);  // a render that finished after the edit
              }
              pump(*v, d);
              CHECK_IN_CHILD(v->textures.empty());
              CHECK_IN_CHILD(!v->structureChanged);
              CHECK_IN_CHILD(textureFor(*v, 2, 300, 388) == nullptr);
            }));
}

// After an edit the old textures are filled again at the same size rather
// than made anew; their number stays within the bound.
TEST_F(PdfRender, FlushedTexturesAreReusedAtTheSameSize) {
  EXPECT_EQ("", withRenderer([&](Drawing& d, std::string& failures) {
              for (int page = 0; page < 3; ++page) post(*v, v->generation, page, 100);
              pump(*v, d);
              std::vector<SDL_Texture*> old;
              for (int page = 0; page < 3; ++page) old.push_back(textureFor(*v, page, 100, 4));
              CHECK_IN_CHILD(old[0] && old[1] && old[2]);
              v->rotatePage(0, 1);
              post(*v, v->generation, 2, 100);
              post(*v, v->generation, 1, 250);
              pump(*v, d);
              CHECK_IN_CHILD(v->textures.size() == 2);
              CHECK_IN_CHILD(v->spareTextures.size() == 2);
              SDL_Texture* again = textureFor(*v, 2, 100, 4);
              CHECK_IN_CHILD(again != nullptr);
              CHECK_IN_CHILD(std::find(old.begin(), old.end(), again) != old.end());
              CHECK_IN_CHILD(textureFor(*v, 1, 250, 4) != nullptr);
              for (int page = 3; page < 51; ++page) post(*v, v->generation, page, 300);
              pump(*v, d);
              CHECK_IN_CHILD(v->textures.size() == kTexturesPerViewer);
              CHECK_IN_CHILD(v->spareTextures.empty());
              dropTextures(*v);
            }));
}

// A texture SDL refuses is not asked for again until the key changes.
TEST_F(PdfRender, RefusedTextureIsNotRequestedAgain) {
  EXPECT_EQ("", withRenderer([&](Drawing& d, std::string& failures) {
              const std::int64_t g = v->generation;
              RenderResult r;  // SDL makes no texture 0 pixels wide
              r.key = textureKey(g, 3, 0);
              r.width = 0;
              r.height = 1;
              r.stride = 4;
              r.pixels.assign(4, 255);
              {
                std::lock_guard<std::mutex> hold(viewerLock());
                v->results.push_back(std::move(r));
              }
              pump(*v, d);
              CHECK_IN_CHILD(v->textures.empty());
              CHECK_IN_CHILD(textureFor(*v, 3, 0, 1) == nullptr);
              CHECK_IN_CHILD(queue(*v).empty());
            }));
}

// The program's render thread: started by the first viewer only, serves
// the queue by itself, and stops and joins while a page is being rendered.
TEST_F(PdfRender, ThreadStartsOnceRendersAndStops) {
  // The thread is the process's own: run where no test has started it yet.
  if (renderThreadRunning()) GTEST_SKIP() << "the render thread already runs here";
  EXPECT_EQ("", harness::inChild([&]() -> std::string {
              std::string failures;
              auto first = newPdfViewer();
              auto second = newPdfViewer();
              CHECK_IN_CHILD(renderThreadRunning());
              {
                std::lock_guard<std::mutex> hold(viewerLock());
                CHECK_IN_CHILD(pdfViewers().size() == 2);
              }
              auto w = newWindow("PDF", 800, 600, nullptr, themeLinux(false), LayoutKind::LayoutDock);
              addChild(w, first);
              CHECK_IN_CHILD(pdfOpen(first->id, kTasn1, ""));
              textureFor(*first, 0, 612, 792);
              CHECK_IN_CHILD(waitUntil(
                  [&] {
                    std::lock_guard<std::mutex> hold(viewerLock());
                    return first->results.size() == 1;
                  },
                  std::chrono::seconds(10)));
              for (int page = 0; page < 36; ++page) textureFor(*first, page, 2000, 2588);
              // Stop once the thread has taken a request off the queue.
              CHECK_IN_CHILD(waitUntil(
                  [&] {
                    std::lock_guard<std::mutex> hold(viewerLock());
                    return first->requests.size() < 36;
                  },
                  std::chrono::seconds(10)));
              stopRenderThread();  // a page is being rendered: it ends, then the thread
              CHECK_IN_CHILD(!renderThreadRunning());
              std::size_t left = 0;
              {
                std::lock_guard<std::mutex> hold(viewerLock());
                left = first->requests.size();
              }
              CHECK_IN_CHILD(left > 0 && left < 36);
              stopRenderThread();  // twice is harmless
              newPdfViewer();
              CHECK_IN_CHILD(!renderThreadRunning());  // never started again
              return failures;
            }));
}

}  // namespace
}  // namespace kbgui::pdf
