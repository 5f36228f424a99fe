// The SVG rasteriser: output sizes, the viewBox fit, inherited styles,
// skipped elements, and a corpus compared with two reference renderers
// (resvg-js and librsvg's rsvg-convert). Both pictures of every comparison
// are kept under screenshots/svg/ for a person to look at.
#include "media/svg_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/crypto.h"
#include "base/errors.h"
#include "media/canvas.h"
#include "media_fixture.h"

namespace varno::media {
namespace {

// Renders small SVG documents and canvas drawings in memory and checks the result at several
// levels. Single pixels test sizing, placement and style rules; limits test that costly documents
// end in an error; hashes pin whole pictures byte for byte; and a corpus is compared, within a
// tolerance, with two outside renderers. White is the usual background, so an untouched pixel
// reads 255 in its three channels. The outside comparison needs extra tools and skips itself when
// they are missing.
const ColorF kWhite = {1, 1, 1, 1};

// Pixels are stored row by row, three bytes each, without padding: in a picture 10 wide, (5, 5)
// starts at byte (5 x 10 + 5) x 3 = 165. The coordinates are not checked, so callers must stay
// inside the image. The ints make a failed comparison print as numbers.
std::vector<int> px(const RasterImage& img, int64_t x, int64_t y) {
  const uint8_t* p = &img.data[size_t((y * img.width + x) * 3)];
  return {p[0], p[1], p[2]};
}
// The two colours most cases expect: untouched background and opaque black.
const std::vector<int> W = {255, 255, 255}, K = {0, 0, 0};

TEST(SvgRender, OutputSizes) {
  const char* doc = "<svg width='100' height='50'></svg>";
  struct Case {
    const char* svg;
    int64_t w, h, wantW, wantH;
  } cases[] = {
      {doc, 0, 0, 100, 50},
      {doc, 200, 0, 200, 100},
      {doc, 0, 25, 50, 25},
      {doc, 7, 9, 7, 9},
      {"<svg>", 0, 0, 512, 512},
      {"", -1, -1, 512, 512},
      {doc, 100000, 0, 4096, 4096},
      {"<svg width='1e300' height='1'>", 0, 0, 4096, 1},
      {"<svg width='1' height='1e-300'>", 300, 0, 300, 1},
  };
  // A size of 0 or less means not given. One given side sets the other by proportion: 200 on a 100
  // x 50 document gives 200 x 100. Two given sides are taken as they are, even if they distort. A
  // document without a size gets 512 x 512, and each side ends up between 1 and 4096, which is why
  // 100000 x 50000 becomes a square.
  for (const Case& c : cases) {
    Ref<RasterImage> img = renderSvg(c.svg, c.w, c.h, kWhite);
    EXPECT_EQ(img->width, c.wantW) << c.svg << " " << c.w;
    EXPECT_EQ(img->height, c.wantH) << c.svg << " " << c.h;
  }
}

TEST(SvgRender, ViewBoxFitsAndCentres) {
  // The box of 10 x 10 goes into 100 x 50 at the smaller scale, min(10, 5) = 5, and is 50 pixels
  // wide. The spare 50 are split evenly, so x starts at 25 and the unit square covers x 25 to 29
  // and y 0 to 4. The checks sit on both sides of those edges.
  Ref<RasterImage> img = renderSvg("<svg viewBox='0 0 10 10'><rect width='1' height='1'/></svg>", 100, 50, kWhite);
  EXPECT_EQ(px(*img, 25, 0), K);
  EXPECT_EQ(px(*img, 29, 4), K);
  EXPECT_EQ(px(*img, 24, 0), W);
  EXPECT_EQ(px(*img, 30, 0), W);
  EXPECT_EQ(px(*img, 25, 5), W);
  // Without "<svg": identity at 512 × 512.
  Ref<RasterImage> bare = renderSvg("<rect x='10' y='10' width='5' height='5'/>", 0, 0, kWhite);
  EXPECT_EQ(bare->width, 512);
  EXPECT_EQ(px(*bare, 12, 12), K);
  EXPECT_EQ(px(*bare, 16, 12), W);
}

TEST(SvgRender, StylesAndSkippedElements) {
  struct Case {
    const char* what;
    const char* body;
    std::vector<int> want;  // pixel (5, 5) of a 10 × 10 picture
  } cases[] = {
      {"no fill attribute fills black", "<rect width='10' height='10'/>", K},
      {"fill none, no stroke", "<rect width='10' height='10' fill='none'/>", W},
      {"url fill is mid grey", "<rect width='10' height='10' fill='url(#g)'/>", {128, 128, 128}},
      {"url stroke is black", "<rect x='4' y='4' width='2' height='2' fill='none' stroke='url(#g)' stroke-width='4'/>",
       K},
      {"inherited fill does not fill a polyline", "<g fill='red'><polyline points='0 0 10 0 10 10 0 10'/></g>", W},
      {"own fill fills a polyline", "<polyline points='0 0 10 0 10 10 0 10' fill='red'/>", {255, 0, 0}},
      {"a line is never filled", "<line x1='0' y1='5' x2='10' y2='5' fill='red'/>", W},
      {"opacities multiply", "<g opacity='0.5'><rect width='10' height='10' opacity='0.5'/></g>", {191, 191, 191}},
      {"fill-opacity replaces", "<g fill-opacity='0.5'><rect width='10' height='10' fill-opacity='1'/></g>", K},
      {"style wins", "<rect width='10' height='10' fill='red' style='fill:lime'/>", {0, 255, 0}},
      {"defs not drawn", "<defs><rect width='10' height='10'/></defs>", W},
      {"self-closing gradient skips nothing", "<linearGradient id='g'/><rect width='10' height='10'/>", K},
      {"group closed inside defs keeps the outer group",
       "<g fill='red'><defs><g></g></defs><rect width='10' height='10'/></g>",
       {255, 0, 0}},
      {"commented rect", "<!-- <rect width='10' height='10'/> -->", W},
      {"unterminated comment ends the walk", "<!-- <rect/> <rect width='10' height='10'/>", W},
      {"stray closing defs lets skipped content draw",
       "</defs><defs><rect width='10' height='10' fill='blue'/></defs>",
       {0, 0, 255}},
      {"evenodd leaves the overlap", "<path fill-rule='evenodd' d='M0 0H10V10H0Z M2 2H8V8H2Z'/>", W},
      {"nonzero fills the overlap", "<path d='M0 0H10V10H0Z M2 2H8V8H2Z'/>", K},
      {"rotated rect", "<rect x='-2' y='-2' width='4' height='4' transform='translate(5 5) rotate(45)'/>", K},
  };
  // Some expected values worked out: opacities 0.5 x 0.5 leave a quarter of black over white, 255
  // x 0.75 = 191. The path's two squares run in the same direction, so their overlap winds twice:
  // filled under nonzero, empty under evenodd. The url stroke, 4 wide around a square from 4 to 6,
  // reaches from 2 to 8 and closes over the centre.
  for (const Case& c : cases) {
    // The picture is 10 x 10 without a viewBox, so one user unit is one pixel.
    const std::string svg = std::string("<svg width='10' height='10'>") + c.body + "</svg>";
    Ref<RasterImage> img = renderSvg(svg, 0, 0, kWhite);
    EXPECT_EQ(px(*img, 5, 5), c.want) << c.what;
  }
}

TEST(SvgRender, StrokeWidthFollowsTransforms) {
  // stroke-width 2 under scale(3) and a root scale of 2: 12 pixels wide.
  Ref<RasterImage> img = renderSvg(
      "<svg width='50' height='50' viewBox='0 0 25 25'><line transform='scale(3)' x1='0' y1='4' x2='8' y2='4' "
      "stroke='black' stroke-width='2'/></svg>",
      0, 0, kWhite);
  int dark = 0;
  // Adds 1 for each row that is exactly black in column 20. The line is centred on 4 x 3 x 2 = 24
  // and covers rows 18 to 29; its edges fall on pixel borders, so no half-covered grey row upsets
  // the count.
  for (int y = 0; y < 50; ++y) dark += px(*img, 20, y) == K;
  EXPECT_EQ(dark, 12);
}

TEST(SvgRender, HostileDocumentsStayBounded) {
  std::string arcs = "<svg width='100' height='100'><path stroke='red' d='M0 0";
  // The end point alternates between x = 0 and x = 1, so from the second arc on it differs from
  // the start. SVG leaves out an arc whose two ends coincide, and the huge radii would then go
  // untested.
  for (int i = 0; i < 400; ++i) arcs += " A1e9 1e9 0 1 1 " + std::to_string(i % 2) + " 0";
  arcs += "'/>";
  // These groups are never closed. At 2000 they stay below the nesting bound tested further down,
  // so the document must render rather than be refused.
  for (int i = 0; i < 2000; ++i) arcs += "<g>";
  Ref<RasterImage> img = renderSvg(arcs, 0, 0, kWhite);
  EXPECT_EQ(img->width, 100);
  // 1e308 scaled by 1e308 overflows to infinity, so the geometry is no longer finite. The test
  // asks that the call return a picture of the stated height; it says nothing about the width read
  // from "nan".
  Ref<RasterImage> nan = renderSvg(
      "<svg width='nan' height='10'><rect width='1e308' height='1e308' "
      "transform='scale(1e308)' stroke='red' stroke-width='1e308'/></svg>",
      0, 0, kWhite);
  EXPECT_EQ(nan->height, 10);
}

TEST(SvgRender, CostlyDocumentsAreRefused) {
  // Returns the text of a ValueError, or an empty string if the rendering went through. Exceptions
  // of other types are not caught here and fail the test.
  auto messageOf = [](const std::string& svg, const SvgLimits& limits) -> std::string {
    try {
      renderSvg(svg, 0, 0, kWhite, limits);
    } catch (const ValueError& e) {
      return e.what();
    }
    return "";
  };
  // Full-canvas rectangles and wide lines: the fill work stops at the
  // bound (lowered here, and the canvas kept small, so the test stays short).
  std::string rects = "<svg width='1100' height='1100'>", lines = rects;
  for (int i = 0; i < 1000; ++i) {
    // 100 + i % 900 stays between 100 and 999, so it forms a three-digit hex colour, and
    // neighbouring rectangles differ in colour.
    rects += "<rect width='1100' height='1100' fill='#" + std::to_string(100 + i % 900) + "'/>";
    // Half of 3000 is more than the distance from the diagonal to any corner, about 778, so each
    // line covers the whole canvas just as a rectangle does.
    lines += "<line x1='0' y1='0' x2='1100' y2='1100' stroke='red' stroke-width='3000'/>";
  }
  SvgLimits small;
  // 1 << 22 is 4194304, the number that the message must quote. One shape covers 1 210 000 pixels,
  // so four of them already exceed it even at one sample per pixel.
  small.work = int64_t{1} << 22;
  const std::string tooCostly = "dessin trop coûteux : plus de 4194304 échantillons à remplir";
  EXPECT_EQ(messageOf(rects + "</svg>", small), tooCostly);
  EXPECT_EQ(messageOf(lines + "</svg>", small), tooCostly);
  // Nesting and element counts (the second bound lowered too).
  std::string nested = "<svg width='10' height='10'>";
  // One group more than the bound. The error must come from the opening tags alone, since none of
  // these groups is closed.
  for (int64_t i = 0; i < kMaxSvgDepth + 1; ++i) nested += "<g>";
  EXPECT_EQ(messageOf(nested, {}), "SVG trop imbriqué : plus de 10000 niveaux");
  SvgLimits few;
  few.elements = 100;
  std::string many = "<svg width='10' height='10'>";
  // With the root element this makes 101 elements against a limit of 100. The groups close
  // themselves, so the nesting bound plays no part.
  for (int i = 0; i < 100; ++i) many += "<g/>";
  EXPECT_EQ(messageOf(many, few), "SVG trop grand : plus de 100 éléments");
  // A stop request ends a long drawing (the canvas polls between rows).
  SvgLimits stopped;
  int polls = 0;
  // Stopping works by throwing from the callback. The exception has to travel out of renderSvg
  // with its type intact, and the count of exactly 3 shows that polling ends with the throw.
  stopped.poll = [&] {
    if (++polls == 3) throw std::runtime_error("arrêt");
  };
  EXPECT_THROW(renderSvg(rects, 0, 0, kWhite, stopped), std::runtime_error);
  EXPECT_EQ(polls, 3);
}

// ---------------------------------------------------------------------------
// Pixels kept byte for byte: the SHA-256 of renderings made before the
// canvas learnt to skip untouched samples, to reuse its grid and to blend
// whole spans. Any change of the order of float operations shows here.

std::string pixelHash(const RasterImage& img) { return toHex(sha256(std::string(img.data.begin(), img.data.end()))); }

TEST(SvgRender, PixelsStayAsBefore) {
  struct Case {
    const char* file;
    int64_t width;
    ColorF background;
    const char* hash;
  } cases[] = {
      {"icone.svg", 512, kWhite, "68eaee7e023626224ecade73a221f8983868fb2a5dfc80b60aad8e9e3cbc1068"},
      {"icone.svg", 37, {0.2f, 0.4f, 0.9f, 1}, "3aa991617998f5b43eab1083099c88749a163094a3028ab590a97ce03a0ae883"},
      {"rectangles.svg", 800, kWhite, "3aff879906902cd1113ebffff61a47b049473431365e20afadb3d1b0c84af5c3"},
      {"illustration.svg", 800, kWhite, "f2e3dfbda7a359c23d60637865012773c350dc4b37b68d61e653e02ecdc71e86"},
      {"illustration.svg", 1200, {0, 0, 0, 1}, "80c091af54f8190b65c006b0d2339b706d1fdf8cd5fcca957efba31ce936a358"},
  };
  // The height is left at 0, so it follows from the width. The rows include an odd small size and
  // backgrounds other than white, which change how edges blend.
  for (const Case& c : cases) {
    const std::string svg = testing::readAll(std::string(KBVARNO_TEST_MEDIA_DIR "/svg/") + c.file);
    // readAll returns an empty string for a file it cannot open, and an empty document still
    // renders as a blank 512 x 512 picture. Without this check a missing file would look like a
    // changed rendering.
    ASSERT_FALSE(svg.empty()) << c.file;
    // Twice: a render must not see what the one before left behind.
    for (int round = 0; round < 2; ++round)
      EXPECT_EQ(pixelHash(*renderSvg(svg, c.width, 0, c.background)), c.hash) << c.file << " " << c.width;
  }
}

TEST(Canvas, PixelsStayAsBefore) {
  // Every drawing of the canvas at scales 1, 2 and 3, a translucent
  // background colour and long strokes (cut into batches), finished twice
  // with drawing in between (the toile of the dessin package does so); on
  // a grid, deferred, and deferred past its bound of spans from the first
  // shapes on (its grid then goes on lazily).
  enum Kind { kGrid, kDeferred, kOverflowing };
  // One row for each scale, holding the hash at the first finish and at the second. The kind of
  // canvas has no index here: deferring the drawing must give the same bytes as painting on the
  // grid at once.
  const char* const want[][2] = {{"dc42a18a69086836ea86bcad948b237ecdc0963edb5a36f51a0ac59c858fe8fc",
                                  "e7754580dafd0fa4b8a319ea17cfc23ca374ce6d9c0d3d549cc2b6152dcf3c6b"},
                                 {"b3b6581955d778bbfef61b8a9dea8bf09fef14fcdd6e81b57be7c641375b5134",
                                  "d436fd34471a1c57195f41cdebba7796958f369c2c5b21c54728da285ef27b44"},
                                 {"cc34bb0a57a67adff516804b7ad2451bb434914ca1d9ce5ff6d82b42a1cecb34",
                                  "13f25e6c5f68db8436b6334309769b996c2c5fdd48174baa3bf33fdb54b4c923"}};
  for (Kind kind : {kGrid, kDeferred, kOverflowing})
    for (int64_t scale = 1; scale <= 3; ++scale) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << " scale " << scale);
      const ColorF bg = {0.3f, 0.7f, 0.1f, 0.5f};
      Ref<RasterCanvas> c = kind == kGrid ? newCanvas(203, 117, scale, bg) : newDeferredCanvas(203, 117, scale, bg, {});
      // Set before the first shape, so that the early drawings already run past the bound and the
      // switch happens in the middle of the picture.
      if (kind == kOverflowing) c->maxDeferred = 100;
      // Fractional edges give partly covered pixels, and the negative x makes the shape cross the
      // left border, so both blending and clipping feed the hash.
      fillRect(*c, -5, 10.3, 60.7, 30.2, rgb(51, 102, 204, 1));
      fillCircle(*c, 90, 25, 18.4, rgb(46, 139, 87, 0.6));
      fillPolygons(*c, {{{10, 50}, {90, 50}, {90, 110}, {10, 110}}, {{30, 60}, {70, 60}, {70, 100}, {30, 100}}}, true,
                   rgb(200, 30, 30, 0.8));
      // Finishing here must leave the canvas usable and unchanged. The shapes below are painted
      // over these, so a side effect of this call would alter the second hash.
      EXPECT_EQ(pixelHash(*finish(*c)), want[scale - 1][0]) << scale;
      Polygon wave;
      // 9000 points, 0.0225 apart, run from x = 0 to about 202.5, just inside the width of 203.
      for (int i = 0; i < 9000; ++i) wave.push_back({i * 0.0225, 60 + 40 * std::sin(i * 0.01)});
      strokePolyline(*c, wave, false, 3.5, rgb(0, 0, 0, 0.7));
      strokePolyline(*c, {{130, 100}, {160, 65}, {190, 100}, {220, 65}}, true, 0.4, rgb(0, 128, 128, 0.9));
      drawLine(*c, 10, 70, 110, 100, 4, rgb(250, 250, 0, 1));
      fillPolygon(*c, {{150, -20}, {260, 40}, {150, 130}}, rgb(10, 20, 30, 0.3));
      EXPECT_EQ(pixelHash(*finish(*c)), want[scale - 1][1]) << scale;
    }
}

// ---------------------------------------------------------------------------
// References

struct Diff {
  double mean = 1e9;    // mean absolute error, levels of 255
  double within32 = 0;  // share of pixels whose channels all differ by 32 or less
};

Diff compare(const std::string& a, const std::string& b) {
  Diff d;
  // The defaults returned here fail both thresholds of the caller. A picture of another size, or a
  // conversion that printed nothing, therefore counts as a mismatch.
  if (a.size() != b.size() || a.empty()) return d;
  double sum = 0;
  size_t ok = 0;
  for (size_t i = 0; i < a.size(); i += 3) {
    int worst = 0;
    for (size_t k = 0; k < 3; ++k) {
      // char may be signed, where byte 200 would read as -56. Going through uint8_t first keeps
      // the difference between 0 and 255.
      const int e = std::abs(int(uint8_t(a[i + k])) - int(uint8_t(b[i + k])));
      sum += e;
      worst = std::max(worst, e);
    }
    // A pixel counts by its worst channel, so a pure change of hue cannot hide behind two matching
    // channels.
    ok += worst <= 32;
  }
  // The mean is over channels, the share over pixels. With two pixels and one channel off by 60,
  // the mean is 60 / 6 = 10 and the share 1 / 2.
  d.mean = sum / double(a.size());
  d.within32 = double(ok) / double(a.size() / 3);
  return d;
}

// Pairs of a name and a document; the name becomes part of the file names, so it must be unique
// and free of spaces. None of them uses a url() paint, which this renderer draws as flat grey or
// black and the references would not.
const char* const kCorpus[][2] = {
    {"formes", R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
<rect x="10" y="10" width="60" height="40" fill="#3366cc"/>
<rect x="80" y="10" width="50" height="40" rx="10" fill="orange"/>
<circle cx="165" cy="30" r="22" fill="seagreen"/>
<ellipse cx="50" cy="75" rx="40" ry="15" fill="crimson"/>
<polygon points="110,95 140,55 170,95" fill="gold"/>
</svg>)SVG"},
    {"groupes", R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="160" viewBox="0 0 80 80">
<g fill="navy" transform="translate(10 10)">
  <rect width="20" height="20"/>
  <g transform="rotate(30 40 10)" fill="tomato"><rect x="30" width="20" height="20" fill="teal"/></g>
  <circle cx="10" cy="45" r="10"/>
</g>
<g transform="scale(0.5) translate(80 80)"><circle cx="40" cy="40" r="30" fill="purple"/></g>
</svg>)SVG"},
    {"opacite", R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="150" height="100">
<rect width="150" height="100" fill="lightyellow"/>
<g opacity="0.5"><circle cx="50" cy="50" r="35" fill="red"/></g>
<circle cx="85" cy="50" r="35" fill="blue" fill-opacity="0.4"/>
<rect x="60" y="20" width="80" height="30" fill="green" opacity="0.6"/>
</svg>)SVG"},
    {"regles", R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
<path fill-rule="evenodd" fill="darkred" d="M10 10 H90 V90 H10 Z M30 30 H70 V70 H30 Z"/>
<path fill="darkblue" d="M110 10 H190 V90 H110 Z M130 30 H170 V70 H130 Z"/>
</svg>)SVG"},
    {"courbes", R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="120">
<path d="M10 100 C 40 10, 80 10, 100 60 S 160 110, 190 30" fill="none" stroke="black" stroke-width="4"
 stroke-linecap="round" stroke-linejoin="round"/>
<path d="M10 60 Q 50 0 90 60 T 170 60" fill="none" stroke="#c06" stroke-width="3" stroke-linecap="round"
 stroke-linejoin="round"/>
<path d="M20 110 Q 60 80 100 110 Z" fill="khaki"/>
</svg>)SVG"},
    {"arcs", R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">
<path d="M20 100 A 80 80 0 0 1 180 100 Z" fill="steelblue"/>
<path d="M60 150 a 40 20 0 1 0 80 0" fill="none" stroke="sienna" stroke-width="5" stroke-linecap="round"/>
<path d="M100 30 A 30 30 0 1 1 99.9 30" fill="none" stroke="green" stroke-width="3"/>
</svg>)SVG"},
    {"traits", R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120">
<circle cx="60" cy="60" r="45" fill="none" stroke="indigo" stroke-width="6"/>
<ellipse cx="60" cy="60" rx="30" ry="15" fill="white" stroke="black" stroke-width="2"/>
<line x1="15" y1="110" x2="105" y2="95" stroke="orangered" stroke-width="5" stroke-linecap="round"/>
<polyline points="10,20 40,10 70,25" fill="none" stroke="teal" stroke-width="4" stroke-linecap="round"
 stroke-linejoin="round"/>
</svg>)SVG"},
    {"style", R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
<rect x="5" y="5" width="90" height="90" style="fill: rgb(30, 144, 255); stroke: none"/>
<circle cx="50" cy="50" r="30" fill="red" style="fill:#fc0"/>
<rect x="30" y="40" width="40" height="20" fill="rgb(0%, 50%, 0%)"/>
</svg>)SVG"},
};

// Turns a PNG into bare RGB bytes, the layout of RasterImage, flattened on white to match the
// background of our rendering. A failed conversion is not reported here; it shows as an empty
// string, which compare rejects.
std::string rgbBytes(const std::string& png) {
  return testing::shell("convert '" + png + "' -background white -flatten -depth 8 rgb:-");
}

TEST(SvgRender, MatchesReferenceRenderers) {
  const std::string peers = KBVARNO_TEST_PEERS "/svg/node_modules";
  const bool haveResvg = std::filesystem::exists(peers + "/@resvg/resvg-js");
  if (!haveResvg || !testing::haveTool("rsvg-convert") || !testing::haveTool("node") || !testing::haveTool("convert"))
    GTEST_SKIP() << "reference renderers missing (scripts/setup.sh)";
  const std::string out = KBVARNO_TEST_SCREENSHOTS "/svg";
  std::filesystem::create_directories(out);
  testing::Scratch tmp;
  // The script takes the package folder, the SVG and the PNG to write, in that order. Its width of
  // 300 and white background must stay equal to those passed to renderSvg and rsvg-convert below,
  // otherwise the sizes differ and compare fails the pair.
  testing::writeAll(tmp.path("resvg.js"), R"JS(
const { Resvg } = require(process.argv[2] + '/@resvg/resvg-js');
const fs = require('fs');
const r = new Resvg(fs.readFileSync(process.argv[3]), { fitTo: { mode: 'width', value: 300 }, background: 'white' });
fs.writeFileSync(process.argv[4], r.render().asPng());
)JS");
  for (const auto& c : kCorpus) {
    const std::string name = c[0], svgPath = tmp.path(name + ".svg");
    testing::writeAll(svgPath, c[1]);
    std::filesystem::create_directories(out + "/corpus");
    testing::writeAll(out + "/corpus/" + name + ".svg", c[1]);  // for bench/svg.sh
    Ref<RasterImage> ours = renderSvg(c[1], 300, 0, kWhite);
    // The PPM is a step towards the PNG kept for viewing. The comparison itself uses the pixels in
    // memory, so a fault in this conversion does not affect it.
    writePpm(*ours, tmp.path(name + ".ppm"));
    testing::shell("convert " + tmp.path(name + ".ppm") + " " + out + "/" + name + "_kbvarno.png");
    const std::string resvgPng = out + "/" + name + "_resvg.png", rsvgPng = out + "/" + name + "_rsvg.png";
    int st = 0;
    testing::shell("node " + tmp.path("resvg.js") + " " + peers + " " + svgPath + " " + resvgPng, &st);
    // Stops the test rather than going on: the output folder is kept between runs, so a picture
    // from an earlier run could otherwise be compared instead.
    ASSERT_EQ(st, 0) << name;
    testing::shell("rsvg-convert -w 300 -b white -o " + rsvgPng + " " + svgPath, &st);
    ASSERT_EQ(st, 0) << name;
    const std::string mine(ours->data.begin(), ours->data.end());
    for (const std::string& ref : {resvgPng, rsvgPng}) {
      const Diff d = compare(mine, rgbBytes(ref));
      // Curves and edges are smoothed differently by each renderer, so equality is not expected.
      // The bounds allow a mean error of 4 levels out of 255 and 2 % of pixels far off, which is
      // 900 of the 45000 in a 300 x 150 picture.
      EXPECT_LE(d.mean, 4.0) << name << " vs " << ref;
      EXPECT_GE(d.within32, 0.98) << name << " vs " << ref;
    }
  }
  // A toile-like picture with every shape of the canvas, for a person.
  Ref<RasterCanvas> c = newCanvas(240, 120, 3, kWhite);
  fillRect(*c, 10, 10, 50, 30, rgb(51, 102, 204, 1));
  fillCircle(*c, 90, 25, 18, rgb(46, 139, 87, 1));
  fillPolygon(*c, ellipsePoints(0, 150, 25, 30, 12), rgb(220, 20, 60, 1));
  fillPolygon(*c, {{200, 45}, {215, 8}, {230, 45}}, rgb(255, 215, 0, 1));
  drawLine(*c, 10, 70, 110, 100, 4, rgb(0, 0, 0, 1));
  strokePolyline(*c, {{130, 100}, {160, 65}, {190, 100}, {220, 65}}, false, 3, rgb(0, 128, 128, 0.7));
  writePpm(*finish(*c), tmp.path("toile.ppm"));
  // The PNG goes to the screenshots folder because the scratch folder disappears with tmp at the
  // end of the test. Nothing is asserted about this picture.
  testing::shell("convert " + tmp.path("toile.ppm") + " " + out + "/toile.png");
}

}  // namespace
}  // namespace varno::media
