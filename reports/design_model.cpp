/*
 * Creates the objects of a report design and answers name questions about them. The design owns
 * its bands and each band its items through shared pointers, which the searches dereference
 * unchecked, so no entry may be null. The functions proposing a free name reserve nothing: add the
 * object before asking again, or the same name comes back.
 */
#include "reports/design_model.h"

#include <atomic>
#include <unordered_set>

#include "base/text.h"
#include "base/unicase.h"

namespace varno {

namespace {

// Shared by every thread of the process; starts at 0 so the first uid is 1.
std::atomic<int64_t> uidCounter{0};

// Only A-Z are folded, by setting bit 0x20 ('A' 0x41 becomes 'a' 0x61); the bytes of accented
// letters must match exactly.
bool equalsAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x | 0x20);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y | 0x20);
    if (x != y) return false;
  }
  return true;
}

ReportBandP findExact(const ReportDesign& design, std::string_view name) {
  for (const ReportBandP& b : design.bands)
    if (equalsAsciiCase(b->name, name)) return b;
  return nullptr;
}

}  // namespace

// fetch_add returns the value before the addition, hence the + 1. Relaxed order is enough because
// only uniqueness matters.
int64_t nextUid() { return uidCounter.fetch_add(1, std::memory_order_relaxed) + 1; }

ReportDesignP newDesign(std::string name) {
  auto d = std::make_shared<ReportDesign>();
  d->uid = nextUid();
  d->name = std::move(name);
  return d;
}

ReportBandP newBand(std::string name, double height) {
  auto b = std::make_shared<ReportBand>();
  b->uid = nextUid();
  b->name = std::move(name);
  b->height = height;
  return b;
}

ReportItemP newItem(std::string kind, std::string name, double x, double y, double w, double h) {
  auto it = std::make_shared<ReportItem>();
  it->uid = nextUid();
  it->kind = std::move(kind);
  it->name = std::move(name);
  it->x = x;
  it->y = y;
  it->w = w;
  it->h = h;
  return it;
}

ReportBandP findBand(const ReportDesign& design, std::string_view name) {
  if (ReportBandP b = findExact(design, name)) return b;
  const std::string lowered = asciiLower(name);
  // Reached only when no band bears the name as given, so a band really called "entête" wins over
  // this alias of "entete".
  if (lowered == "entête" || lowered == "en-tête") return findExact(design, "entete");
  return nullptr;
}

std::string uniqueBandName(const ReportDesign& design, const std::string& base) {
  if (!findBand(design, base)) return base;
  // With "zone" and "Zone2" present, "zone" gives "zone3". Going through findBand makes "en-tête"
  // count as taken when "entete" exists.
  for (int64_t n = 2;; ++n) {
    std::string candidate = base + std::to_string(n);
    if (!findBand(design, candidate)) return candidate;
  }
}

// The pointers are shared with the bands, so changing an item here changes the design.
std::vector<ReportItemP> allItems(const ReportDesign& design) {
  std::vector<ReportItemP> out;
  for (const ReportBandP& b : design.bands) out.insert(out.end(), b->items.begin(), b->items.end());
  return out;
}

std::string uniqueItemName(const ReportDesign& design, std::string_view kind) {
  const char* prefix = kind == "texte"       ? "texte"
                       : kind == "rectangle" ? "cadre"
                       : kind == "ligne"     ? "trait"
                       : kind == "image"     ? "image"
                                             : "element";
  // One pass over the names, so that a design of many items stays linear.
  std::unordered_set<std::string> taken;
  for (const ReportBandP& b : design.bands)
    for (const ReportItemP& it : b->items) taken.insert(asciiLower(it->name));
  // Gaps are filled: "Texte1" and "texte3" give "texte2".
  for (int64_t n = 1;; ++n) {
    std::string candidate = prefix + std::to_string(n);
    if (!taken.count(candidate)) return candidate;
  }
}

bool isName(std::string_view text) {
  if (text.empty() || !isAsciiLetter(text[0])) return false;
  for (char c : text)
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_') return false;
  return true;
}

}  // namespace varno
