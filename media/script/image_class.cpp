#include "media/script/image_class.h"

#include "lang/api.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "media/image_png.h"
#include "media/svg_text.h"

namespace varno {

namespace {

// The keys of a colour record, made when the program starts: a pixel read
// makes one such table, the keys are the same three every time, and
// constant texts cost no counting (nor, made here, a first-use test per
// read).
const Value kColorKeys[3] = {constStrV(cle("r")), constStrV(cle("g")), constStrV(cle("b"))};

// The record {r, g, b} of a colour: inline into the pixel read, which
// makes one per call.
[[gnu::always_inline]] inline Value colorRecord(uint8_t r, uint8_t g, uint8_t b) {
  // The keys are ready-made, distinct texts: written straight into the
  // hash part, without a lookup per key.
  const int64_t vals[3] = {r, g, b};
  return tableV(newRecordInts(kColorKeys, vals, 3));
}

// A view rather than a C string: the name's length is then known where it
// is written, not measured on every call.
[[gnu::always_inline]] inline media::RasterImage& objImage(Interp& ctx, const ValueList& args, std::string_view fname) {
  return *checkUser<ImageBox>(ctx, args, 1, fname, "image").image;
}

ValueList objSave(Interp& ctx, const ValueList& args, std::string_view fname, const char* prefix,
                  void (*writer)(const media::RasterImage&, const std::string&)) {
  media::RasterImage& img = objImage(ctx, args, fname);
  const std::string path = checkPath(ctx, args, 2, fname);
  nativeGuarded(prefix, [&] { writer(img, path); });
  return {strV(path)};
}

ValueList imgEnregistrer(Interp& ctx, const ValueList& args) {
  return objSave(ctx, args, "enregistrer", "enregistrer : ", media::save);
}
ValueList imgEnregistrerBmp(Interp& ctx, const ValueList& args) {
  return objSave(ctx, args, "enregistrerbmp", "enregistrerbmp : ", media::writeBmp);
}
ValueList imgEnregistrerPpm(Interp& ctx, const ValueList& args) {
  return objSave(ctx, args, "enregistrerppm", "enregistrerppm : ", media::writePpm);
}

// imgPixel past its usual call: the receiver and both positions checked
// one by one, with their own messages.
[[gnu::noinline]] Value imgPixelChecked(Interp& ctx, const ValueList& args) {
  media::RasterImage& img = objImage(ctx, args, "pixel");
  const int64_t x = checkInt(ctx, args, 2, "pixel"), y = checkInt(ctx, args, 3, "pixel");
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return Value();
  const int64_t p = media::getPixel(img, x, y);
  return colorRecord(uint8_t(p & 0xFF), uint8_t((p >> 8) & 0xFF), uint8_t((p >> 16) & 0xFF));
}

// One result always (nil outside the image): the one-result form, as a
// loop over the pixels calls it once per pixel. The usual call (an image,
// two integers) is read without a check of its own per argument.
Value imgPixel(Interp& ctx, const ValueList& args) {
  if (args.size() < 3) [[unlikely]]
    return imgPixelChecked(ctx, args);
  const Value& o = args[0];
  if (o.kind != vkUser || !o.u || typeid(*o.u) != typeid(ImageBox) || args[1].kind != vkInt || args[2].kind != vkInt)
      [[unlikely]]
    return imgPixelChecked(ctx, args);
  const media::RasterImage& img = *static_cast<ImageBox*>(o.u)->image;
  const int64_t x = args[1].i, y = args[2].i;
  // Unsigned: a negative position compares above any size.
  if (uint64_t(x) >= uint64_t(img.width) || uint64_t(y) >= uint64_t(img.height)) return Value();
  const uint8_t* p = media::pixelBytes(img, x, y);
  return colorRecord(p[0], p[1], p[2]);
}

ValueList imgFixerPixel(Interp& ctx, const ValueList& args) {
  media::RasterImage& img = objImage(ctx, args, "fixerpixel");
  const int64_t x = checkInt(ctx, args, 2, "fixerpixel"), y = checkInt(ctx, args, 3, "fixerpixel");
  const media::ColorF color = colorArg(arg(args, 4), media::rgb(0, 0, 0, 1.0));
  media::setPixel(img, x, y, color);  // outside the image: nothing
  return {};
}

ValueList imgDecrire(Interp& ctx, const ValueList& args) {
  media::RasterImage& img = objImage(ctx, args, "decrire");
  const int64_t cols = optInt(ctx, args, 2, "decrire", 48);
  return {strV(media::describeImage(img, cols))};
}

constexpr NativeDef kImageRows[] = {
    {"enregistrer", "img:enregistrer(chemin)", "Enregistre selon l'extension (.bmp ou .ppm).", imgEnregistrer},
    {"enregistrerbmp", "img:enregistrerbmp(chemin)", "Enregistre en BMP.", imgEnregistrerBmp},
    {"enregistrerppm", "img:enregistrerppm(chemin)", "Enregistre en PPM.", imgEnregistrerPpm},
    {"pixel", "img:pixel(x, y)", "Couleur d'un pixel : {r=, g=, b=}.", imgPixel},
    {"fixerpixel", "img:fixerpixel(x, y, couleur)", "Colore un pixel.", imgFixerPixel},
    {"decrire", "img:decrire([largeur])",
     "Description textuelle (couleurs, aperçu en caractères) ; propriétés largeur, hauteur.", imgDecrire},
};

}  // namespace

const std::span<const NativeDef> kImageMethodes{kImageRows};

Ref<NativeClass> buildImageClass() {
  Ref<NativeClass> c = newNativeClass("image");
  fns(*c->methods, kImageMethodes);
  plainGetter(*c, "largeur", [](const HostObject& o) { return intV(static_cast<const ImageBox&>(o).image->width); });
  plainGetter(*c, "hauteur", [](const HostObject& o) { return intV(static_cast<const ImageBox&>(o).image->height); });
  return c;
}

void declareImageKeys() {
  for (const NativeDef& row : kImageMethodes) constStrV(cle(row.name));
  constStrV(cle("largeur"));
  constStrV(cle("hauteur"));
}

Value imageV(const Ref<media::RasterImage>& img) {
  if (!img) return Value();
  static thread_local NativeClassCache cache;
  NativeClass& cls = cache.get(buildImageClass);
  auto* box = new ImageBox;
  box->image = img;
  return wrapBox(cls, box);
}

media::ColorF colorArg(const Value& v, media::ColorF def) {
  switch (v.kind) {
    case vkNil: return def;
    case vkStr: {
      auto [found, c] = media::parseColor(v.str(), def);
      return found ? c : media::ColorF{0, 0, 0, 0};
    }
    case vkTable: {
      const LTable& t = *v.t;
      const int64_t n = rawLen(t);
      if (n < 3)
        return media::rgb(optField(&t, "r", int64_t{0}), optField(&t, "g", int64_t{0}), optField(&t, "b", int64_t{0}),
                          optField(&t, "a", 1.0));
      auto item = [&](int64_t i) {
        bool ok = false;
        const int64_t x = toInteger(rawGetInt(t, i), ok);
        return ok ? x : 0;
      };
      double a = 1.0;
      if (n >= 4) {
        bool ok = false;
        a = toFloat(rawGetInt(t, 4), ok);
        if (!ok) a = 0;
      }
      return media::rgb(item(1), item(2), item(3), a);
    }
    default: rtError("couleur attendue : \"#rrggbb\", nom (\"red\") ou {r, g, b[, a]}");
  }
}

}  // namespace varno
