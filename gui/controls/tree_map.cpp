#include "gui/controls/tree_map.h"

#include <algorithm>
#include <cstring>

#include "gui/core/events.h"

namespace kbgui {

TreeMap::TreeMap() : Control("") {}

std::shared_ptr<TreeMap> newTreeMap() { return std::make_shared<TreeMap>(); }

std::string TreeMap::typeName() { return "TreeMap"; }

Size TreeMap::preferredSize(Drawing&, const Theme&) { return {320, 220}; }

std::vector<TreeMapEntry> orderTreeMapEntries(const std::vector<TreeMapItem>& items) {
  std::vector<TreeMapEntry> e;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].value > 0) e.push_back({static_cast<std::int64_t>(i), items[i].value});
  // With distinct values the order by decreasing value is the only one, so
  // a sort gives it. Equal values are placed by the exchange procedure (for
  // each i, each later j with a strictly larger value changes places with
  // i), whose moves decide which of two equal items comes first.
  auto byValue = [](const TreeMapEntry& a, const TreeMapEntry& b) { return a.value > b.value; };
  std::vector<TreeMapEntry> sorted = e;
  std::sort(sorted.begin(), sorted.end(), byValue);
  bool distinct = true;
  for (std::size_t i = 1; i < sorted.size() && distinct; ++i) distinct = sorted[i].value != sorted[i - 1].value;
  if (distinct) return sorted;
  const std::size_t n = e.size();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (e[j].value > e[i].value) std::swap(e[i], e[j]);
  return e;
}

const std::vector<TreeMapEntry>& TreeMap::orderedEntries() {
  bool same = orderValid_ && orderedFrom_.size() == items.size();
  for (std::size_t i = 0; same && i < items.size(); ++i)
    same = std::memcmp(&orderedFrom_[i], &items[i].value, sizeof(double)) == 0;
  if (!same) {
    ordered_ = orderTreeMapEntries(items);
    orderedFrom_.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) orderedFrom_[i] = items[i].value;
    orderValid_ = true;
  }
  return ordered_;
}

namespace {

// Lays out entries [from, to). The second half is handled by the loop and
// the first by recursion: the values are in decreasing order, so the first
// group holds at most about half the entries and the depth stays
// logarithmic.
void splitRange(const std::vector<TreeMapEntry>& entries, std::size_t from, std::size_t to, Rect r,
                std::vector<TreeMapTile>& out) {
  while (to > from) {
    const std::size_t n = to - from;
    if (n == 1) {
      out.push_back({entries[from].item, r});
      return;
    }
    double total = 0;
    for (std::size_t i = from; i < to; ++i) total += entries[i].value;
    std::size_t split = n - 1;
    double running = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      running += entries[from + i].value;
      if (running > total * 0.5) {
        split = i;
        break;
      }
    }
    const std::size_t k = std::clamp<std::size_t>(split, 1, n - 1);
    double firstSum = 0;
    for (std::size_t i = 0; i < k; ++i) firstSum += entries[from + i].value;
    const double frac = total <= 0 ? 0.5 : firstSum / total;
    Rect first, second;
    if (r.h <= r.w) {
      first = {r.x, r.y, r.w * frac, r.h};
      second = {r.x + r.w * frac, r.y, (1 - frac) * r.w, r.h};
    } else {
      first = {r.x, r.y, r.w, r.h * frac};
      second = {r.x, r.y + r.h * frac, r.w, (1 - frac) * r.h};
    }
    splitRange(entries, from, from + k, first, out);
    from += k;
    r = second;
  }
}

}  // namespace

void splitLayout(const std::vector<TreeMapEntry>& entries, const Rect& r, std::vector<TreeMapTile>& out) {
  splitRange(entries, 0, entries.size(), r, out);
}

void TreeMap::draw(Drawing& d, const Theme& theme) {
  tiles.clear();
  splitLayout(orderedEntries(), rect, tiles);
  if (!hovered) hoverItem = -1;
  const Color white = rgb(255, 255, 255);
  const double th = d.textHeight();
  for (const TreeMapTile& tile : tiles) {
    const Rect t = shrink(tile.rect, 1);
    if (d.isClippedOut(t)) continue;
    const auto m = static_cast<std::size_t>(tile.item);
    Color col = theme.palette.empty() ? theme.accent : theme.palette[m % theme.palette.size()];
    if (tile.item == hoverItem) col = mix(col, white, 0.2);
    d.fillRoundRect(t, col, 3);
    if (tile.item == selected) d.strokeRoundRect(t, theme.text, 3, 2);
    if (t.w > 40 && t.h > 2 * th + 8) {
      d.textIn({t.x, t.y + 4, t.w, th + 4}, items[m].label, white, TextAlign::Left, 6);
      d.textIn({t.x, t.y + th + 8, t.w, th + 4}, formatNumber(items[m].value), withAlpha(white, 200), TextAlign::Left,
               6);
    }
  }
}

void TreeMap::onMouse(const MouseInput& m) {
  std::int64_t under = -1;
  for (auto it = tiles.rbegin(); it != tiles.rend(); ++it)
    if (containsPoint(it->rect, m.x, m.y)) {
      under = it->item;
      break;
    }
  // A tile may outlive its item only if items were removed, which no
  // operation does; the test keeps an index from ever reaching past them.
  if (under >= static_cast<std::int64_t>(items.size())) under = -1;
  if (m.action == MouseAction::Move) {
    hoverItem = under;
    return;
  }
  if (m.action != MouseAction::Down || m.button != MouseButton::Left || under < 0) return;
  selected = under;
  emit(this, {.kind = EventKind::Selection,
              .index = static_cast<int>(under + 1),
              .text = items[static_cast<std::size_t>(under)].label});
}

}  // namespace kbgui
