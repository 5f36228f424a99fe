// The package `dessin`: SVG rasterising, plain images, image files, SVG
// extraction and size, colour tables, and the drawing surface `toile`.
#pragma once

namespace varno {

// Registers the package; called once at start-up.
void initDessin();

}  // namespace varno
