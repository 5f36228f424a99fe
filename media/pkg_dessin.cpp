/*
 * Gives scripts the drawing package: reading and creating images, rendering SVG, and the toile, a
 * canvas drawn on by method calls. The package functions check their arguments and hand the work
 * to the media code, whose pictures go back to the script as image objects. A toile starts in
 * dessinToile, takes any number of drawing calls that each return it for chaining, and ends with
 * terminer, which yields the image; the finished flag then refuses further drawing. initDessin
 * must run before scripts can open the package.
 */
#include "media/pkg_dessin.h"

#include <filesystem>
#include <mutex>

#include "base/text.h"
#include "lang/api.h"
#include "lang/interp.h"
#include "media/image_png.h"
#include "lang/native_class.h"
#include "lang/native_lists.h"
#include "lang/number_text.h"
#include "media/script/image_class.h"
#include "media/canvas.h"
#include "media/svg_render.h"
#include "media/svg_text.h"
#include "pictures/picturefile.h"

namespace varno {

namespace {

using media::ColorF;
using media::PointF;
using media::Polygon;

// The largest lissage: beyond it the samples of even a small canvas grow
// past any use (the grid is also bounded by media::kMaxSampleBytes).
constexpr int64_t kDessinMaxLissage = 16;

// finished goes from false to true once and is not reset, so a toile gives at most one image.
struct ToileBox : HostObject {
  Ref<media::RasterCanvas> canvas;
  bool finished = false;
};

// White is the default background and black the default ink, both opaque.
ColorF dessinWhite() { return media::rgb(255, 255, 255, 1.0); }
ColorF dessinBlack() { return media::rgb(0, 0, 0, 1.0); }

// The common entry of every toile method, terminer included: the type is checked first, then the
// state. The two size getters do not pass through it.
ToileBox& checkToile(Interp& ctx, const ValueList& args, const char* fname) {
  ToileBox& box = checkUser<ToileBox>(ctx, args, 1, fname, "toile");
  if (box.finished) rtError("toile déjà terminée");
  return box;
}

// Accepts a list of points or a flat list of numbers: {{0, 0}, {10, 5}} and {0, 0, 10, 5} give the
// same two points. The first item decides which form applies to the whole list.
std::vector<PointF> dessinPoints(const char* fname, const Value& v) {
  std::vector<PointF> pts;
  const std::vector<Value> items = listItems(v);
  if (!items.empty() && items[0].kind == vkTable) {
    for (const Value& item : items) {
      // Once the first item is a table, a bare number further on is an error, not half of a point.
      if (item.kind != vkTable) rtError(std::string(fname) + " : points attendus");
      const LTable& t = *item.t;
      // A table with fewer than two list items is read by its x and y fields, a missing one
      // counting as 0. {5} is thus (0, 0), as the lone item is not used.
      if (rawLen(t) < 2) {
        pts.push_back({optField(&t, "x", 0.0), optField(&t, "y", 0.0)});
      } else {
        bool ok = false;
        double x = toFloat(rawGetInt(t, 1), ok);
        // A coordinate that does not convert to a number counts as 0 and raises no error.
        if (!ok) x = 0;
        double y = toFloat(rawGetInt(t, 2), ok);
        if (!ok) y = 0;
        pts.push_back({x, y});
      }
    }
    return pts;
  }
  // The flat form passes through 32-bit floats, so whole numbers are exact only up to 2^24:
  // 16777217 becomes 16777216. The table form keeps doubles.
  const std::vector<float> nums = toFloats(fname, v);
  if (nums.size() % 2 != 0) rtError(std::string(fname) + " : nombre pair de coordonnées attendu");
  for (size_t i = 0; i < nums.size(); i += 2) pts.push_back({double(nums[i]), double(nums[i + 1])});
  return pts;
}

// ---------------------------------------------------------------------------
// Class toile

ValueList toileRectangle(Interp& ctx, const ValueList& args) {
  ToileBox& box = checkToile(ctx, args, "rectangle");
  // Position 1 is the toile itself, so the first value a script writes between the parentheses is
  // argument 2.
  const double x = checkNum(ctx, args, 2, "rectangle"), y = checkNum(ctx, args, 3, "rectangle"),
               w = checkNum(ctx, args, 4, "rectangle"), h = checkNum(ctx, args, 5, "rectangle");
  const ColorF c = colorArg(arg(args, 6), dessinBlack());
  media::fillRect(*box.canvas, x, y, w, h, c);
  return {args[0]};
}

ValueList toileCercle(Interp& ctx, const ValueList& args) {
  ToileBox& box = checkToile(ctx, args, "cercle");
  const double cx = checkNum(ctx, args, 2, "cercle"), cy = checkNum(ctx, args, 3, "cercle"),
               r = checkNum(ctx, args, 4, "cercle");
  const ColorF c = colorArg(arg(args, 5), dessinBlack());
  media::fillCircle(*box.canvas, cx, cy, r, c);
  return {args[0]};
}

ValueList toileEllipse(Interp& ctx, const ValueList& args) {
  ToileBox& box = checkToile(ctx, args, "ellipse");
  const double cx = checkNum(ctx, args, 2, "ellipse"), cy = checkNum(ctx, args, 3, "ellipse"),
               rx = checkNum(ctx, args, 4, "ellipse"), ry = checkNum(ctx, args, 5, "ellipse");
  // The outline is turned into points and filled as a polygon, whereas cercle has a fill of its
  // own.
  const Polygon pts = media::ellipsePoints(0, cx, cy, rx, ry);
  const ColorF c = colorArg(arg(args, 6), dessinBlack());
  media::fillPolygon(*box.canvas, pts, c);
  return {args[0]};
}

ValueList toilePolygone(Interp& ctx, const ValueList& args) {
  ToileBox& box = checkToile(ctx, args, "polygone");
  const Polygon pts = dessinPoints("polygone", arg(args, 2));
  // Fewer than three points enclose no area: the toile comes back unchanged, and the colour
  // argument is not even read.
  if (pts.size() < 3) return {args[0]};
  const ColorF c = colorArg(arg(args, 3), dessinBlack());
  media::fillPolygon(*box.canvas, pts, c);
  return {args[0]};
}

ValueList toileLigne(Interp& ctx, const ValueList& args) {
  ToileBox& box = checkToile(ctx, args, "ligne");
  const double x0 = checkNum(ctx, args, 2, "ligne"), y0 = checkNum(ctx, args, 3, "ligne"),
               x1 = checkNum(ctx, args, 4, "ligne"), y1 = checkNum(ctx, args, 5, "ligne");
  const double width = optNum(ctx, args, 6, "ligne", 1.0);
  const ColorF c = colorArg(arg(args, 7), dessinBlack());
  media::drawLine(*box.canvas, x0, y0, x1, y1, width, c);
  return {args[0]};
}

ValueList toilePolyligne(Interp& ctx, const ValueList& args) {
  ToileBox& box = checkToile(ctx, args, "polyligne");
  const Polygon pts = dessinPoints("polyligne", arg(args, 2));
  // A stroke needs two points; with fewer, the call changes nothing and skips the remaining
  // arguments.
  if (pts.size() < 2) return {args[0]};
  const double width = optNum(ctx, args, 3, "polyligne", 1.0);
  const ColorF c = colorArg(arg(args, 4), dessinBlack());
  const bool closed = optBool(args, 5, false);
  media::strokePolyline(*box.canvas, pts, closed, width, c);
  return {args[0]};
}

// Returns the image, not the toile, so later chained calls act on the image.
ValueList toileTerminer(Interp& ctx, const ValueList& args) {
  ToileBox& box = checkToile(ctx, args, "terminer");
  box.finished = true;  // first, so that a failing finish still ends the toile
  return {imageV(media::finish(*box.canvas))};
}

constexpr NativeDef kToileMethods[] = {
    {"rectangle", "t:rectangle(x, y, largeur, hauteur, couleur)", "Rectangle plein.", toileRectangle},
    {"cercle", "t:cercle(cx, cy, rayon, couleur)", "Disque.", toileCercle},
    {"ellipse", "t:ellipse(cx, cy, rx, ry, couleur)", "Ellipse pleine.", toileEllipse},
    {"polygone", "t:polygone(points, couleur)", "Polygone plein ; points : {{x, y}, ...}.", toilePolygone},
    {"ligne", "t:ligne(x0, y0, x1, y1, epaisseur, couleur)", "Segment.", toileLigne},
    {"polyligne", "t:polyligne(points, epaisseur, couleur[, fermee])", "Ligne brisée.", toilePolyligne},
    {"terminer", "t:terminer()", "Termine le dessin et renvoie l'image.", toileTerminer},
};

// The casts in the getters are unchecked and hold because toileV attaches this class to a
// ToileBox.
Ref<NativeClass> buildCanvasClass() {
  Ref<NativeClass> c = newNativeClass("toile");
  fns(*c->methods, kToileMethods);
  plainGetter(*c, "largeur",
              [](const HostObject& o) { return intV(static_cast<const ToileBox&>(o).canvas->image->width); });
  plainGetter(*c, "hauteur",
              [](const HostObject& o) { return intV(static_cast<const ToileBox&>(o).canvas->image->height); });
  return c;
}

Value toileV(Ref<media::RasterCanvas> canvas) {
  // Each thread builds and keeps its own class object.
  static thread_local NativeClassCache cache;
  NativeClass& cls = cache.get(buildCanvasClass);
  auto* box = new ToileBox;
  box->canvas = std::move(canvas);
  return wrapBox(cls, box);
}

// ---------------------------------------------------------------------------
// Package functions

ValueList dessinSvg(Interp& ctx, const ValueList& args) {
  const std::string code = checkStr(ctx, args, 1, "svg");
  const int64_t w = optInt(ctx, args, 2, "svg", 0), h = optInt(ctx, args, 3, "svg", 0);
  const ColorF bg = colorArg(arg(args, 4), dessinWhite());
  // A stop request (arreter, SIGTERM) ends a long drawing between rows.
  media::SvgLimits limits;
  // The lambda holds ctx by reference, which is sound because limits lives no longer than this
  // call. A stop raised by checkStop leaves renderSvg as an exception, so the drawing is abandoned
  // and no partial image is returned.
  limits.poll = [&ctx] { checkStop(ctx); };
  return {nativeGuarded("svg : ", [&] { return imageV(media::renderSvg(code, w, h, bg, limits)); })};
}

ValueList dessinImage(Interp& ctx, const ValueList& args) {
  const int64_t w = checkInt(ctx, args, 1, "image"), h = checkInt(ctx, args, 2, "image");
  // The largest size accepted, 20000 × 20000, is exactly kMaxPicturePixels; zero is refused, so a
  // script cannot create an image without pixels here.
  if (w < 1 || w > 20000 || h < 1 || h > 20000) rtError("image : dimensions invalides");
  const ColorF bg = colorArg(arg(args, 3), dessinWhite());
  return {imageV(media::newImage(w, h, bg))};
}

ValueList dessinToile(Interp& ctx, const ValueList& args) {
  const int64_t w = checkInt(ctx, args, 1, "toile"), h = checkInt(ctx, args, 2, "toile");
  if (w < 1 || w > 10000 || h < 1 || h > 10000) rtError("toile : dimensions invalides");
  const ColorF bg = colorArg(arg(args, 3), dessinWhite());
  int64_t lissage = optInt(ctx, args, 4, "toile", 3);
  // Only the upper side is an error. 0, 1 and negative values all become 1 on the next line, which
  // means no smoothing.
  if (lissage > kDessinMaxLissage) rtError("toile : lissage invalide (1 à 16)");
  if (lissage < 2) lissage = 1;
  // The cost depends on the size and the lissage together, so a canvas within both separate limits
  // can still be refused here, before newCanvas allocates. A negative count is refused as well.
  const int64_t bytes = media::sampleBytes(w, h, lissage);
  if (bytes < 0 || bytes > media::kMaxSampleBytes) rtError("toile : surface trop grande pour ce lissage");
  return {toileV(media::newCanvas(w, h, lissage, bg))};
}

ValueList dessinLire(Interp& ctx, const ValueList& args) {
  const std::string path = checkPath(ctx, args, 1, "lire");
  Ref<media::RasterImage> img = nativeGuarded("lire : ", [&]() -> Ref<media::RasterImage> {
    // The format is chosen by the extension alone, in any case: "PHOTO.PNG" is read as PNG
    // whatever its content. A file named just ".png" has no extension for std::filesystem and is
    // refused.
    const std::string ext = asciiLower(std::filesystem::path(path).filename().extension().string());
    if (ext == ".bmp") return media::readBmp(path);
    if (ext == ".ppm" || ext == ".pnm") return media::readPpm(path);
    if (ext == ".png")
      return media::decodePng(picture::readPictureFile(path, picture::ReadWording::rwReason), media::kMaxPicturePixels,
                              path);
    // Thrown inside the guard, so the script sees it with "lire : " in front, like the readers'
    // own errors.
    throw IOError("format non pris en charge (bmp, ppm, png) : " + path);
  });
  if (!img) rtError("lire : image illisible : " + path);
  return {imageV(img)};
}

ValueList dessinExtraireSvg(Interp& ctx, const ValueList& args) {
  const std::string svg = media::extractSvg(checkStr(ctx, args, 1, "extrairesvg"));
  // Finding no SVG is an ordinary result: the script gets nil and can test for it.
  if (svg.empty()) return {Value()};
  return {strV(svg)};
}

ValueList dessinTailleSvg(Interp& ctx, const ValueList& args) {
  auto [w, h] = media::svgSize(checkStr(ctx, args, 1, "taillesvg"));
  return {record({{"largeur", numV(w)}, {"hauteur", numV(h)}})};
}

ValueList dessinCouleur(Interp& ctx, const ValueList& args) {
  ColorF c;
  // A number in first place means separate components, and then g and b are required too. Anything
  // else goes to colorArg, with black as the default.
  if (arg(args, 1).isNumber()) {
    const int64_t r = checkInt(ctx, args, 1, "couleur"), g = checkInt(ctx, args, 2, "couleur"),
                  b = checkInt(ctx, args, 3, "couleur");
    c = media::rgb(r, g, b, optNum(ctx, args, 4, "couleur", 1.0));
  } else {
    c = colorArg(arg(args, 1), dessinBlack());
  }
  // Adding 0.5 before satInt truncates rounds to the nearest: 0.5 gives 127.5 + 0.5 = 128. Nothing
  // is clamped, so a red of 300 comes back as 300. Alpha is returned unscaled.
  auto byte = [](float v) { return intV(media::satInt(double(v * 255.0f) + 0.5)); };
  return {record({{"r", byte(c.r)}, {"g", byte(c.g)}, {"b", byte(c.b)}, {"a", numV(double(c.a))}})};
}

constexpr NativeDef kDessinFns[] = {
    {"svg", "dessin.svg(code[, largeur, hauteur, fond])", "Rastérise un dessin SVG ; renvoie une image.", dessinSvg},
    {"image", "dessin.image(largeur, hauteur[, fond])", "Image unie.", dessinImage},
    {"toile", "dessin.toile(largeur, hauteur[, fond, lissage=3])", "Surface de dessin anticrénelée.", dessinToile},
    {"lire", "dessin.lire(chemin)", "Lit une image BMP, PPM ou PNG.", dessinLire},
    {"extrairesvg", "dessin.extrairesvg(texte)", "Code SVG contenu dans un texte (réponse d'un modèle) ou nul.",
     dessinExtraireSvg},
    {"taillesvg", "dessin.taillesvg(code)", "Dimensions déclarées d'un SVG : {largeur=, hauteur=}.", dessinTailleSvg},
    {"couleur", "dessin.couleur(texte | r, g, b[, a])", "Couleur sous forme de table {r=, g=, b=, a=}.", dessinCouleur},
};

Value openDessin(Interp&) {
  Ref<LTable> lib = newLib();
  fns(*lib, kDessinFns);
  return tableV(lib);
}

}  // namespace

void initDessin() {
  // Repeated calls, even from several threads, register the package once; a second caller waits
  // until the first has finished.
  static std::once_flag once;
  std::call_once(once, [] {
    registerPackage({"dessin", "Images BMP/PPM/PNG, rendu SVG et dessin vectoriel", false, openDessin, [] {
                       // The documentation joins the image class's methods to the two tables
                       // above, since most of these functions hand images to the script.
                       return docs("dessin", {kDessinFns, kToileMethods, kImageMethodes});
                     }});
    declareImageKeys();
  });
}

}  // namespace varno
