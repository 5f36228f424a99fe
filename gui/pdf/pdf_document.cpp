// The document model of the PDF viewer: page cache, derived data, outline
// walk and page edits.
#include "gui/pdf/pdf_document.h"

#include <algorithm>
#include <unordered_set>

#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/pdf/pdf_viewer.h"

namespace kbgui::pdf {

// Each edit here follows one pattern: take pdfLock, get the page handle or drop the cached one,
// change the document, call refreshStructure, release the lock, then announce the change through
// changedBy. refreshStructure rebuilds the derived data, so an edit that skipped it would leave
// page sizes, outline and queued renders describing the old document. The helpers pageHandle,
// dropCache, closeDoc, refreshStructure and walkOutline do not take pdfLock themselves and count
// on the caller holding it.
std::mutex& viewerLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed, like pdfLock
  return *lock;
}

PdfViewer::PdfViewer() : Supercontrol(LayoutKind::LayoutDock, 1, 0, 0) {}

PdfViewer::~PdfViewer() {
  // With nothing open there is no PDFium handle to release, so the destructor need not wait for
  // pdfLock.
  if (!doc && !cachedPage) return;
  std::lock_guard<std::mutex> hold(pdfLock);
  closeDoc();
}

// The cache owns the returned handle: callers must not close it or keep it across
// refreshStructure, which closes it. A failed load leaves cachedPage null, so the next call for
// that index tries again.
FPDF_PAGE PdfViewer::pageHandle(std::int64_t index) {
  if (index < 0 || !doc || index >= pageCount()) return nullptr;
  if (cachedPage && cachedIndex == index && cachedGeneration == generation) return cachedPage;
  dropCache();
  cachedPage = pdfium.FPDF_LoadPage(doc, static_cast<int>(index));
  cachedIndex = index;
  cachedGeneration = generation;
  return cachedPage;
}

void PdfViewer::dropCache() {
  if (cachedPage) pdfium.FPDF_ClosePage(cachedPage);
  cachedPage = nullptr;
  cachedIndex = -1;
}

void PdfViewer::closeDoc() {
  // The order matters: the page closes before its document, and the document before data goes,
  // because PDFium reads from that buffer for as long as the document is open.
  dropCache();
  if (doc) pdfium.FPDF_CloseDocument(doc);
  doc = nullptr;
  data.reset();
}

void PdfViewer::refreshStructure() {
  dropCache();
  ++generation;
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    requests.clear();
    results.clear();
    failedKeys.clear();
  }
  structureChanged = true;
  pageSizes.clear();
  outline.clear();
  hitRects.clear();
  selRects.clear();
  hitPage = -1;
  selPage = -1;
  selText.clear();
  if (!doc) {
    // No document has one page place, the first: a page kept from the last
    // document would be read back and scrolled to.
    currentPage = 0;
    scrollToPage = -1;
    return;
  }

  // A negative count would become a huge size in reserve. Each pass below adds exactly one entry,
  // whichever branch it takes, so pageSizes[i] belongs to page i.
  const int n = std::max(pdfium.FPDF_GetPageCount(doc), 0);
  pageSizes.reserve(n);
  for (int i = 0; i < n; ++i) {
    double w = 0, h = 0;
    if (pdfium.FPDF_GetPageSizeByIndex && pdfium.FPDF_GetPageSizeByIndex(doc, i, &w, &h)) {
      pageSizes.emplace_back(w, h);
      continue;
    }
    if (FPDF_PAGE p = pdfium.FPDF_LoadPage(doc, i)) {
      pageSizes.emplace_back(pdfium.FPDF_GetPageWidth(p), pdfium.FPDF_GetPageHeight(p));
      pdfium.FPDF_ClosePage(p);
    } else {
      pageSizes.emplace_back(595.0, 842.0);  // A4: the page keeps its place
    }
  }
  walkOutline();
  // With no pages the upper bound would be -1, below the lower one, which std::clamp does not
  // allow. When the last of five pages is deleted, a currentPage of 4 becomes 3.
  currentPage = n < 2 ? 0 : std::clamp<std::int64_t>(currentPage, 0, n - 1);
}

namespace {

std::string titleOf(FPDF_BOOKMARK entry) {
  // The first call only asks for the length, which is in bytes and counts the two-byte terminator,
  // so 2 means an empty title. "Intro" gives 12, and the buffer gets 7 units.
  const unsigned long n = pdfium.FPDFBookmark_GetTitle(entry, nullptr, 0);
  if (n <= 2) return {};
  std::vector<unsigned short> buffer(n / 2 + 1, 0);
  pdfium.FPDFBookmark_GetTitle(entry, buffer.data(), n);
  return fromUtf16(buffer.data(), buffer.size());
}

}  // namespace

// Pre-order walk with an explicit stack instead of recursion. A hostile
// file can share /First chains between parents or loop its /Next chains;
// PDFium's bookmark handles are stable per entry, so an entry met a second
// time ends the chain it was met in, and the whole walk stops at
// kOutlineMaxItems entries.
void PdfViewer::walkOutline() {
  struct Chain {
    FPDF_BOOKMARK next;
    int level;
    int taken;
  };
  std::unordered_set<FPDF_BOOKMARK> visited;
  std::vector<Chain> stack{{pdfium.FPDFBookmark_GetFirstChild(doc, nullptr), 0, 0}};
  const bool viaAction = pdfium.FPDFBookmark_GetAction && pdfium.FPDFAction_GetDest;
  while (!stack.empty() && outline.size() < kOutlineMaxItems) {
    Chain& chain = stack.back();
    // The insert comes last, so a null handle ends its chain without being recorded as visited.
    if (!chain.next || chain.taken >= kOutlineMaxChildren || !visited.insert(chain.next).second) {
      stack.pop_back();
      continue;
    }
    FPDF_BOOKMARK entry = chain.next;
    const int level = chain.level;
    ++chain.taken;
    // The sibling is stored before the children are pushed, so the walk resumes there once their
    // chain is popped: with A holding B and followed by C, the outline reads A, B, C.
    chain.next = pdfium.FPDFBookmark_GetNextSibling(doc, entry);

    FPDF_DEST dest = pdfium.FPDFBookmark_GetDest(doc, entry);
    if (!dest && viaAction) {
      if (FPDF_ACTION action = pdfium.FPDFBookmark_GetAction(entry)) {
        dest = pdfium.FPDFAction_GetDest(doc, action);
      }
    }
    const std::int64_t page = dest ? pdfium.FPDFDest_GetDestPageIndex(doc, dest) : -1;
    outline.push_back({level, titleOf(entry), page});
    if (level < kOutlineMaxLevel) {
      // `chain` may move when the stack grows: it is not used past here.
      stack.push_back({pdfium.FPDFBookmark_GetFirstChild(doc, entry), level + 1, 0});
    }
  }
}

void PdfViewer::changedBy(const std::string& word) {
  modified = true;
  // Call this with pdfLock released: a handler that calls back into an operation taking that
  // non-recursive mutex would otherwise deadlock.
  emit(this, {.kind = EventKind::Change, .text = word});
}

void PdfViewer::rotatePage(std::int64_t index, int delta) {
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    FPDF_PAGE page = pageHandle(index);
    if (!page) return;
    const int r = pdfium.FPDFPage_GetRotation(page);
    // The % operator keeps the sign, so 4 is added before the second one: from 0 a delta of -1
    // gives 3, and from 3 a delta of 1 gives 0.
    pdfium.FPDFPage_SetRotation(page, ((r + delta) % 4 + 4) % 4);
    refreshStructure();
  }
  changedBy("rotate");
}

void PdfViewer::deletePage(std::int64_t index) {
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    if (!doc || index < 0 || index >= pageCount() || pageCount() <= 1) return;
    dropCache();
    pdfium.FPDFPage_Delete(doc, static_cast<int>(index));
    refreshStructure();
  }
  changedBy("delete");
}

bool PdfViewer::movePage(std::int64_t index, std::int64_t target) {
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    if (!doc || !pdfium.FPDF_MovePages || index < 0 || index >= pageCount()) return false;
    target = std::clamp<std::int64_t>(target, 0, pageCount() - 1);
    if (target == index) return false;
    dropCache();
    const int pages[1] = {static_cast<int>(index)};
    if (!pdfium.FPDF_MovePages(doc, pages, 1, static_cast<int>(target))) return false;
    refreshStructure();
    // This follows refreshStructure, which clamps currentPage itself and would work on the wrong
    // value if the order were reversed.
    currentPage = scrollToPage = target;
  }
  changedBy("move");
  return true;
}

void PdfViewer::insertBlank(std::int64_t index, double width, double height) {
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    if (!doc) return;
    dropCache();
    // The page count itself is allowed and means append: with 3 pages, 7 becomes 3 and the blank
    // page is the fourth.
    index = std::clamp<std::int64_t>(index, 0, pageCount());
    if (FPDF_PAGE page = pdfium.FPDFPage_New(doc, static_cast<int>(index), width, height)) {
      pdfium.FPDF_ClosePage(page);
    }
    refreshStructure();
    currentPage = scrollToPage = std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(pageCount() - 1, 0));
  }
  changedBy("insert");
}

bool PdfViewer::highlightSelection(Color colour) {
  if (selPage < 0 || selRects.empty()) return false;
  const std::vector<PageRect> rects = selRects;
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    FPDF_PAGE page = pageHandle(selPage);
    if (!page) return false;
    FPDF_ANNOTATION annot = pdfium.FPDFPage_CreateAnnot(page, kAnnotHighlight);
    if (!annot) return false;
    FsRectF box{static_cast<float>(rects[0].left), static_cast<float>(rects[0].top), static_cast<float>(rects[0].right),
                static_cast<float>(rects[0].bottom)};
    for (const PageRect& r : rects) {
      const float l = static_cast<float>(r.left), t = static_cast<float>(r.top);
      const float rt = static_cast<float>(r.right), b = static_cast<float>(r.bottom);
      const FsQuadPointsF quad{l, t, rt, t, l, b, rt, b};
      pdfium.FPDFAnnot_AppendAttachmentPoints(annot, &quad);
      box.left = std::min(box.left, l);
      // Points grow upwards, so the union takes the largest top and the smallest bottom: lines
      // spanning 700 to 688 and 686 to 674 give a box from 700 to 674.
      box.top = std::max(box.top, t);
      box.right = std::max(box.right, rt);
      box.bottom = std::min(box.bottom, b);
    }
    pdfium.FPDFAnnot_SetRect(annot, &box);
    pdfium.FPDFAnnot_SetColor(annot, 0, colour.r, colour.g, colour.b, colour.a);
    pdfium.FPDFPage_CloseAnnot(annot);
    refreshStructure();
  }
  changedBy("highlight");
  return true;
}

}  // namespace kbgui::pdf
