// Input of the sidebar: a press on the tab strip switches tabs; a press on
// a row of the last drawing goes to its page; the wheel scrolls the list.
#include <algorithm>

#include "gui/core/events.h"
#include "gui/pdf/pdf_sidebar.h"

namespace kbgui::pdf {

void PdfSidebar::onMouse(const MouseInput& m) {
  if (m.action != MouseAction::Down) return;
  // The tab strip with the gap below it, as the window's theme draws it.
  const double rowHeight = window ? window->theme.rowHeight : 0;
  if (m.y < rect.y + rowHeight + 12) {
    tab = m.x >= rect.x + rect.w / 2 ? 1 : 0;
    scroll = 0;
    return;
  }
  PdfViewer& v = *viewer;
  for (const SidebarHit& hit : hits) {
    if (!containsPoint(hit.rect, m.x, m.y)) continue;
    if (hit.page < 0 || hit.page >= v.pageCount()) return;
    v.currentPage = hit.page;
    v.scrollToPage = hit.page;
    emit(&v, {.kind = EventKind::Selection, .index = static_cast<int>(hit.page + 1)});
    return;
  }
}

bool PdfSidebar::onWheel(double, double dy) {
  scroll = std::max(scroll - dy * 40, 0.0);
  return true;
}

}  // namespace kbgui::pdf
