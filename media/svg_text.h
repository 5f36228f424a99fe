// The text-level pieces of the SVG reader: cutting a document out of a
// longer text, its declared size, one tag's attributes (the "style"
// declarations included), numbers in attribute values, affine transforms
// and colours. SVG arrives from model answers and downloads: every
// function here is total, never raises, and makes one pass over its text.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "media/image.h"

namespace varno::media {

// Names lower-cased; values as written.
using SvgAttrs = std::unordered_map<std::string, std::string>;

struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

bool isSvgSpace(char ch);
std::string_view trimSvgSpace(std::string_view s);

std::string extractSvg(std::string_view text);
// The declared size of the first "<svg" tag; 0 for what it cannot tell.
std::pair<double, double> svgSize(std::string_view svg);
SvgAttrs parseAttrs(std::string_view text);
std::vector<double> numbers(std::string_view text);
double fnum(const SvgAttrs& attrs, const std::string& name, double def);

Affine identity();
Affine mul(const Affine& m, const Affine& n);
std::pair<double, double> apply(const Affine& m, double x, double y);
double scaleFactor(const Affine& m);
Affine parseTransform(std::string_view text);

// found false only for "", "none" and "transparent"; unreadable colours
// are opaque black.
std::pair<bool, ColorF> parseColor(std::string_view text, ColorF current);

}  // namespace varno::media
