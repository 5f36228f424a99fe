// Drawing of the sidebar: the tab strip, then the outline rows or the page
// thumbnails, each remembered in `hits` for the mouse.
#include "gui/pdf/pdf_sidebar.h"

#include <algorithm>
#include <cmath>

#include "gui/pdf/pdf_textures.h"

namespace kbgui::pdf {

PdfSidebar::PdfSidebar(const std::shared_ptr<PdfViewer>& v) : viewer(v) {}

std::shared_ptr<PdfSidebar> newPdfSidebar(const std::shared_ptr<PdfViewer>& viewer) {
  return std::make_shared<PdfSidebar>(viewer);
}

double sidebarTabHeight(const Theme& theme) { return theme.rowHeight + 4; }

namespace {

// A thumbnail's paper, shown until its picture is rendered.
const Color kThumbPaper{255, 255, 255, 255};

// Touching edges count as overlap, so a row that only borders the area is still drawn; the clip
// set in draw cuts off what sticks out.
bool overlapsVertically(const Rect& r, const Rect& area) { return r.y <= area.y + area.h && area.y <= r.y + r.h; }

void drawTabs(PdfSidebar& s, Drawing& d, const Theme& theme) {
  const Rect& box = s.rect;
  const double tabH = sidebarTabHeight(theme);
  // Six pixels stay free on each side: at a width of 170 each tab is 79 wide, and the two meet at
  // 85, the middle where onMouse splits a press.
  const double tabW = (box.w - 12) / 2;
  const char* captions[2] = {"Pages", "Outline"};
  for (int i = 0; i < 2; ++i) {
    const Rect tab{box.x + 6 + i * tabW, box.y + 4, tabW, tabH};
    const bool active = s.tab == i;
    if (active) d.fillRoundRect(tab, theme.face, 5);
    d.textIn(tab, captions[i], active ? theme.text : theme.secondary, TextAlign::Center, 0);
  }
}

void drawOutline(PdfSidebar& s, Drawing& d, const Theme& theme, const Rect& list, double y) {
  const PdfViewer& v = *s.viewer;
  const Rect& box = s.rect;
  const double h = theme.rowHeight;
  if (v.outline.empty()) {
    d.textIn({list.x, y, list.w, h}, "No outline", theme.secondary, TextAlign::Center, 0);
    return;
  }
  for (const OutlineItem& item : v.outline) {
    // The cap keeps deep entries readable: level 3 is indented by 36, level 8 and deeper by 96,
    // which leaves 58 pixels for the title in a sidebar 170 wide.
    const double indent = static_cast<double>(std::min<std::int64_t>(item.level, 8)) * 12;
    const Rect row{box.x + 8 + indent, y, box.w - 16 - indent, h};
    // A hostile outline can hold many thousands of rows: only the visible
    // ones are drawn, all are remembered.
    if (overlapsVertically(row, list)) {
      if (item.page >= 0 && item.page == v.currentPage) d.fillRoundRect(row, theme.hover, 4);
      d.textIn(row, item.title, item.page < 0 ? theme.secondary : theme.text, TextAlign::Left, 0);
    }
    // Rows scrolled up behind the tab strip are remembered too; onMouse tests the strip before it
    // walks the hits, so they cannot catch a press there.
    s.hits.push_back({row, item.page});
    y += h;
  }
}

void drawThumbnails(PdfSidebar& s, Drawing& d, const Theme& theme, const Rect& list, double y) {
  PdfViewer& v = *s.viewer;
  const Rect& box = s.rect;
  const double h = theme.rowHeight;
  const double tw = box.w - 50;
  if (tw <= 0) return;
  for (std::int64_t i = 0; i < v.pageCount(); ++i) {
    const auto& size = v.pageSizes[static_cast<std::size_t>(i)];
    // The height follows the page's proportions: 600 x 800 points at a width of 120 gives 160. The
    // lower bound of 1 prevents a division by zero.
    const double th = size.second * tw / std::max(size.first, 1.0);
    const Rect r{box.x + (box.w - tw) / 2, y, tw, th};
    if (overlapsVertically(r, list)) {
      d.fillRect(r, kThumbPaper);
      const TextureSize ts = textureSizeFor(tw, th);
      // Asked only for visible pages, so a long document does not queue all its thumbnails at
      // once. On null the paper stays, and a later frame tries again.
      if (SDL_Texture* tex = textureFor(v, i, ts.width, ts.height)) d.drawTexture(tex, r);
      if (i == v.currentPage) {
        d.strokeRect(shrink(r, -3), theme.accent, 2);
      } else {
        d.strokeRect(r, theme.border, 1);
      }
    }
    const Rect number{box.x, y + th + 2, box.w, h};
    if (overlapsVertically(number, list)) {
      d.textIn(number, std::to_string(i + 1), i == v.currentPage ? theme.accent : theme.secondary, TextAlign::Center,
               0);
    }
    // The hit covers picture and number over the full width. The next page starts 10 pixels below
    // its end, and a press in that gap selects nothing.
    s.hits.push_back({{box.x, y, box.w, th + h + 4}, i});
    y += th + h + 14;
  }
}

}  // namespace

void PdfSidebar::draw(Drawing& d, const Theme& theme) {
  // Must precede the list: it makes finished renders available to textureFor in this same frame,
  // and does its evictions before any texture is looked up for drawing.
  pump(*viewer, d);
  d.fillRect(rect, theme.header);
  d.fillRect({rect.x + rect.w - 1, rect.y, 1, rect.h}, theme.border);
  drawTabs(*this, d, theme);

  hits.clear();
  const double tabH = sidebarTabHeight(theme);
  // Starts at row height + 12, the same limit onMouse uses for the tab strip; change both
  // together.
  const Rect list{rect.x, rect.y + tabH + 8, rect.w - 1, rect.h - tabH - 8};
  d.pushClip(list);
  const double y = list.y + 6 - scroll;
  if (tab == 1) {
    drawOutline(*this, d, theme, list, y);
  } else {
    drawThumbnails(*this, d, theme, list, y);
  }
  d.popClip();
  // Comes last so that requests queued by the thumbnails just drawn are counted as well.
  keepDrawingWhileRendering(*viewer, *this);
}

}  // namespace kbgui::pdf
