// The script class `image` over a RasterImage, and the colour conversions
// that the image methods and the drawing package share.
#pragma once

#include <cstdint>
#include <span>

#include "lang/api.h"

#include "lang/core.h"
#include "lang/native_class.h"
#include "lang/native_lists.h"
#include "media/image.h"

namespace varno {

struct ImageBox : HostObject {
  Ref<media::RasterImage> image;
};

// The methods in their documented order, for the packages' documentation.
extern const std::span<const NativeDef> kImageMethodes;

Ref<NativeClass> buildImageClass();
// Makes the class's method and property names constant keys (constStrV)
// before any program is compiled, so that the compiler takes those very
// objects for the names it reads and lookups on images compare addresses.
void declareImageKeys();
// An image object holding one more reference to img; nil for no image.
Value imageV(const Ref<media::RasterImage>& img);
// A script colour: nil gives def; a text goes to parseColor ("none" and
// "transparent" give transparent black); a table is read by names (r, g,
// b, a) under 3 items, else by position; anything else raises the colour
// error.
media::ColorF colorArg(const Value& v, media::ColorF def);

}  // namespace varno
