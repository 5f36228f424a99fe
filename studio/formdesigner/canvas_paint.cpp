#include "studio/formdesigner/canvas_paint.h"

#include <cmath>

#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/canvas.h"

namespace varno::designer {

namespace {

const kbgui::Color kDesignerBlue{59, 130, 246, 255};
const kbgui::Color kGuidePink{255, 45, 149, 255};
const kbgui::Color kWhite{255, 255, 255, 255};

// The toolkit's soft shadow under the frame, drawn only in the band around
// it: the frame covers the rest, and a full-size blend of a large window
// would cost more than the whole preview.
void canvasShadow(kbgui::Drawing& d, const Rect& f, kbgui::Color col, double radius) {
  const double band = radius + 6;
  const Rect strips[4] = {{f.x - band, f.y - band, f.w + 2 * band, 2 * band},
                          {f.x - band, f.y + f.h - band, f.w + 2 * band, 2 * band},
                          {f.x - band, f.y + band, 2 * band, f.h - 2 * band},
                          {f.x + f.w - band, f.y + band, 2 * band, f.h - 2 * band}};
  for (const Rect& s : strips) {
    if (s.w <= 0 || s.h <= 0) continue;
    d.pushClip(s);
    d.shadow(f, col, radius);
    d.popClip();
  }
}

}  // namespace

void dashedLine(kbgui::Drawing& d, kbgui::Color col, double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, dy = y2 - y1;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (!(len >= 1)) return;
  const double ux = dx / len, uy = dy / len;
  for (double t = 0; t < len; t += 7) {
    const double e = std::min(t + 4, len);
    d.line(x1 + ux * t, y1 + uy * t, x1 + ux * e, y1 + uy * e, col, 1);
  }
}

void dashedRect(kbgui::Drawing& d, const kbgui::Rect& r, kbgui::Color col) {
  const double l = r.x, t = r.y, rt = r.x + r.w, b = r.y + r.h;
  dashedLine(d, col, l, t, rt, t);
  dashedLine(d, col, rt, t, rt, b);
  dashedLine(d, col, rt, b, l, b);
  dashedLine(d, col, l, b, l, t);
}

void FormCanvas::draw(kbgui::Drawing& d, const kbgui::Theme& theme) {
  const kbgui::Color ground = kbgui::mix(theme.window, theme.text, 0.06);
  d.fillRect(rect, ground);
  // The text colour at alpha 35 over the ground, blended once here: a few
  // thousand opaque fills cost far less than blended ones.
  kbgui::Color dot = kbgui::mix(ground, theme.text, 35.0 / 255);
  dot.a = 255;
  const Rect w = windowRect(*this);
  const Rect frame{w.x, w.y - 28, w.w, w.h + 28};
  // The frame covers the dots under it, and the window's fill covers all of
  // the frame below the title bar: neither is drawn where it is covered
  // (the same pixels, a fraction of the fills on a large form).
  for (double y = rect.y + 8; y < rect.y + rect.h; y += 16)
    for (double x = rect.x + 8; x < rect.x + rect.w; x += 16) {
      const bool covered =
          x >= frame.x && x + 1.5 <= frame.x + frame.w && y >= frame.y + 10 && y + 1.5 <= frame.y + frame.h;
      if (!covered) d.fillRect({x, y, 1.5, 1.5}, dot);
    }
  canvasShadow(d, frame, theme.shadow, 10);
  d.pushClip({frame.x, frame.y, frame.w, 28});
  d.fillRoundRect(frame, theme.border, 10);
  d.fillRoundRect(kbgui::shrink(frame, 1), theme.header, 9);
  d.popClip();
  d.fillRect(w, theme.window);
  const char* dots[3] = {"#FF5F57", "#FEBC2E", "#28C840"};
  for (int i = 0; i < 3; ++i) d.fillCircle(w.x + 16 + 20 * i, w.y - 14, 6, kbgui::hex(dots[i]));
  d.textIn({w.x, w.y - 28, w.w, 28}, getProp(*model->root, "titre"), theme.secondary, kbgui::TextAlign::Center, 0);
}

void FormCanvas::drawOverlay(kbgui::Drawing& d, const kbgui::Theme& theme) {
  // The outlines follow the preview, which the designed window clips: a
  // container wider than the window shows only its visible part.
  const kbgui::Color outline = kbgui::withAlpha(theme.secondary, 110);
  d.pushClip(windowRect(*this));
  for (std::size_t i = 0; i < ctls.size(); ++i)
    if (i < boxFlags.size() && boxFlags[i] && ctls[i].node != model->root) dashedRect(d, ctls[i].ctl->rect, outline);
  d.popClip();

  if (hoverNode && hoverNode != selected && mode == dmNone)
    d.strokeRect(rectOf(*this, hoverNode.get()), kbgui::withAlpha(kDesignerBlue, 110), 1);

  if (dropOk) {
    d.strokeRect(rectOf(*this, dropTarget.get()), kbgui::withAlpha(kDesignerBlue, 160), 2);
    if (dropMark.w > 0) {
      const bool zone = dropMark.w > 4 && dropMark.h > 4;
      d.fillRect(dropMark, kbgui::withAlpha(kDesignerBlue, zone ? 50 : 230));
    }
  }

  if ((mode == dmPalette || (mode == dmMove && moved && dropOk)) && ghostRect.w > 0) {
    d.fillRoundRect(ghostRect, kbgui::withAlpha(kDesignerBlue, 40), 4);
    d.strokeRect(ghostRect, kbgui::withAlpha(kDesignerBlue, 200), 1);
    if (!ghostLabel.empty()) d.textIn(ghostRect, ghostLabel, kDesignerBlue, kbgui::TextAlign::Center, 0);
  }

  if (selected) {
    const Rect r = rectOf(*this, selected.get());
    d.strokeRect(kbgui::shrink(r, -1), kDesignerBlue, 2);
    const bool isRoot = selected == model->root;
    const std::string tag = isRoot ? "formulaire " + selected->name : selected->kind + "  " + selected->name;
    const double h = theme.rowHeight;
    const Rect tagRect{r.x - 1, r.y - h - 2, d.textWidth(tag) + 14, h};
    d.fillRoundRect(tagRect, kDesignerBlue, 4);
    d.textIn(tagRect, tag, kWhite, kbgui::TextAlign::Center, 0);
    const std::vector<Rect> handles = handleRects(r);
    for (int i = 0; i < 8; ++i) {
      if (isRoot && (i < 3 || i > 5)) continue;  // the window is resized from its right and bottom only
      d.fillRect(handles[i], kWhite);
      d.strokeRect(handles[i], kDesignerBlue, 1);
    }
  }

  for (const GuideLine& g : guides) dashedLine(d, kGuidePink, g.x1, g.y1, g.x2, g.y2);

  if (!sizeLabel.empty() && selected) {
    const Rect r = rectOf(*this, selected.get());
    const double w = d.textWidth(sizeLabel) + 14;
    const Rect box{r.x + r.w / 2 - w / 2, r.y + r.h + 10, w, theme.rowHeight};
    d.fillRoundRect(box, kGuidePink, 4);
    d.textIn(box, sizeLabel, kWhite, kbgui::TextAlign::Center, 0);
  }
}

}  // namespace varno::designer
