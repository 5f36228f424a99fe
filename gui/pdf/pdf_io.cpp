// Bringing documents into a PDF viewer and out of it (open, new, save,
// import), searching, adding text and notes, the document information, and
// the by-id entry points of the whole document layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/file_replace.h"
#include "base/paths.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/dialogs/file_dialog.h"
#include "gui/dialogs/find.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_viewer.h"

namespace kbgui::pdf {

// Moves documents between files, memory and PDFium, and offers the whole layer to callers that
// hold only an id. A by-id function reads any input file first, without a lock, then goes through
// byId, which finds the viewer under the GUI lock and runs a PdfViewer method on it. Methods that
// change the document work under pdfLock and emit their Change event after releasing it. Questions
// to the user go through the ask functions, which use a hook from pdfDialogs when one is set, and
// are asked between byId calls so that no lock is held while the user thinks.
PdfDialogs& pdfDialogs() {
  static PdfDialogs dialogs;
  return dialogs;
}

int askConfirm(int icon, const std::string& message, const std::string& title) {
  auto& hook = pdfDialogs().confirm;
  return hook ? hook(icon, message, title) : kbgui::confirm(icon, message, title);
}

std::string askPrompt(int icon, const std::string& message, const std::string& def, const std::string& title,
                      bool masked) {
  // The hook is taken by reference from the static record, so a hook set at run time applies from
  // the next call on.
  auto& hook = pdfDialogs().prompt;
  if (hook) return hook(icon, message, def, title, masked);
  return kbgui::prompt(icon, message, def, title, masked ? InputKind::ikPassword : InputKind::ikText);
}

void askAlert(int icon, const std::string& message, const std::string& title) {
  auto& hook = pdfDialogs().alert;
  if (hook) return hook(icon, message, title);
  kbgui::alert(icon, message, title);
}

std::string askOpenFile(const std::string& title, const std::string& folder, const std::string& filters) {
  auto& hook = pdfDialogs().openFile;
  return hook ? hook(title, folder, filters) : kbgui::openFileDialog(title, folder, filters);
}

std::string askSaveFile(const std::string& title, const std::string& folder, const std::string& name,
                        const std::string& filters, bool confirmOverwrite) {
  auto& hook = pdfDialogs().saveFile;
  if (hook) return hook(title, folder, name, filters, confirmOverwrite);
  return kbgui::saveFileDialog(title, folder, name, filters, confirmOverwrite);
}

int askFind(FindRequest& req) {
  auto& hook = pdfDialogs().find;
  return hook ? hook(req) : kbgui::findDialog(req, 0, false, "");
}

namespace {

// Runs f on the viewer of that id under the GUI lock; `neutral` for an id
// that is no PDF viewer. With `redraw`, marks the viewer dirty and wakes
// the UI thread once the lock is released.
template <typename R, typename F>
R byId(const Target& id, R neutral, bool redraw, F&& f) {
  bool found = false;
  // The neutral value stays the result unless a viewer is found, so its type also fixes what f
  // must return.
  R result = std::move(neutral);
  {
    GuiLock hold;
    // The shared pointer keeps the viewer alive while f runs. Being declared after the lock, it is
    // released before the lock is.
    auto v = std::dynamic_pointer_cast<PdfViewer>(id.find());
    if (v) {
      found = true;
      result = f(*v);
      if (redraw) markDirty(v.get());
    }
  }
  // The wake-up follows the end of the block, so the UI thread does not wake only to wait for the
  // GUI lock held here.
  if (found && redraw) wakeUI();
  return result;
}

// For operations without a result: the 0 only satisfies byId's return type. The viewer is redrawn
// even when f found nothing to do.
template <typename F>
void byIdVoid(const Target& id, F&& f) {
  byId(id, 0, true, [&](PdfViewer& v) {
    f(v);
    return 0;
  });
}

std::string trimBlanks(const std::string& s) {
  const char* blanks = " \t\n\v\f\r";
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  // Both ends are positions of kept characters, hence the + 1: "  1-3 " has them at 2 and 4, which
  // gives three characters.
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The record FPDF_SaveAsCopy calls back: PDFium's part first, so that the
// pointer PDFium passes back is also a pointer to the whole record.
struct SaveSink {
  FpdfFileWrite writer;
  // Not owned: the string must outlive the FPDF_SaveAsCopy call that writes to it.
  std::string* out;
};
// writeBlock casts the writer pointer back to the whole record, which holds only while writer sits
// at offset 0.
static_assert(offsetof(SaveSink, writer) == 0);

// Called by PDFium once per block of output, in order. Returning 0 reports failure and makes the
// save fail; 1 lets it go on.
int writeBlock(FpdfFileWrite* self, const void* bytes, unsigned long size) {
  if (size > 0 && !bytes) return 0;
  auto* sink = reinterpret_cast<SaveSink*>(self);
  sink->out->append(static_cast<const char*>(bytes), size);
  return 1;
}

// Splits at CR LF, LF and CR; a trailing break gives a last empty line.
std::vector<std::string> splitLines(const std::string& text) {
  // Starting with one empty line keeps lines.back() valid from the first character on, and makes
  // an empty text one empty line.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// A relative path is resolved against the current folder now, so the path stored in the viewer
// keeps its meaning if that folder changes later.
std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return varno::normalizePath(path);
  return varno::joinPaths(varno::currentDir().value_or("/"), path);
}

}  // namespace

bool readPdfFile(const std::string& path, std::string& out, std::string& error) {
  // Callers tell the two kinds of failure apart by this string, so it must not carry over text
  // from an earlier call. The output string is assigned only at the end, so a failure leaves it
  // untouched.
  error.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Opening a directory for reading succeeds, so it has to be turned away here and not by open.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // The limit is 2^31, one more than the largest int, so the longest file accepted is 2147483647
  // bytes. Only a regular file has a size worth testing here; for the others the check in the loop
  // decides.
  if (S_ISREG(st.st_mode) && st.st_size >= kMaxPdfFileSize) {
    ::close(fd);
    error = "file too large";
    return false;
  }
  std::string bytes;
  if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before it delivered anything, so it is simply repeated.
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<std::int64_t>(bytes.size()) >= kMaxPdfFileSize) {  // a growing pipe
      ::close(fd);
      error = "file too large";
      return false;
    }
  }
  ::close(fd);
  out = std::move(bytes);
  return true;
}

std::string formatByteSize(std::uint64_t bytes) {
  // The index is the number of times 1024 fits as a factor. It stops at 6, where the shift is 60
  // bits and still fits the 64-bit value.
  static const char* units[] = {"", "Ki", "Mi", "Gi", "Ti", "Pi", "Ei"};
  int k = 0;
  double value = static_cast<double>(bytes);
  while (k < 6 && bytes >= (std::uint64_t{1} << (10 * (k + 1)))) ++k;
  value /= std::pow(1024.0, k);
  char text[64];
  // 1536 bytes arrive here as 1.5 and print as "1.500"; stripping zeros gives "1.5" and the result
  // "1.5KiB". For 500 bytes, "500.000" shrinks to "500." and then "500": the point stops the
  // stripping before the number's own zeros.
  std::snprintf(text, sizeof text, "%.3f", value);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s + units[k] + "B";
}

std::vector<PageRect> textRects(FPDF_TEXTPAGE textPage, int first, int count) {
  std::vector<PageRect> out;
  // This call must come first, since FPDFText_GetRect reads from the list it prepares. A negative
  // count on failure runs the loop zero times and gives an empty result.
  const int n = pdfium.FPDFText_CountRects(textPage, first, count);
  for (int i = 0; i < n; ++i) {
    PageRect r;
    if (pdfium.FPDFText_GetRect(textPage, i, &r.left, &r.top, &r.right, &r.bottom)) {
      out.push_back(r);
    }
  }
  return out;
}

// --- Inner operations ---------------------------------------------------------

LoadResult PdfViewer::loadData(std::shared_ptr<const std::string> bytes, const std::string& docPath,
                               const std::string& password) {
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    if (!loadPdfium()) return {false, false, pdfErrorLocked()};
    if (!bytes || bytes->empty()) return {false, false, "empty file"};
    if (static_cast<std::int64_t>(bytes->size()) >= kMaxPdfFileSize) {
      return {false, false, "file too large"};
    }
    // The new document is loaded before the old one is closed, so a failure leaves the viewer as
    // it was. PDFium does not copy the buffer, which is why the viewer keeps a share of it in
    // data.
    FPDF_DOCUMENT loaded = pdfium.FPDF_LoadMemDocument(bytes->data(), static_cast<int>(bytes->size()),
                                                       password.empty() ? nullptr : password.c_str());
    if (!loaded) {
      // Read at once and still under pdfLock, because another PDFium call could replace the error
      // code.
      const unsigned long code = pdfium.FPDF_GetLastError();
      if (code == kErrorPassword) return {false, true, "password required"};
      return {false, false, "cannot read this PDF (error " + std::to_string(code) + ")"};
    }
    // closeDoc also resets data, so it has to run before the new buffer is stored.
    closeDoc();
    doc = loaded;
    data = std::move(bytes);
    path = docPath;
    modified = false;
    // Set before refreshStructure, which keeps currentPage within the new page count but would
    // otherwise carry over the old position.
    currentPage = 0;
    scrollToPage = 0;
    refreshStructure();
  }
  message.clear();
  // Emitted directly and not through changedBy, which would mark the freshly opened document as
  // modified.
  emit(this, {.kind = EventKind::Change, .text = "open"});
  return {true, false, {}};
}

bool PdfViewer::newDoc(double width, double height) {
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    if (!loadPdfium()) {
      message = pdfErrorLocked();
      return false;
    }
    FPDF_DOCUMENT created = pdfium.FPDF_CreateNewDocument();
    if (!created) return false;
    // The new document gets its one page before it replaces the old one. Closing the handle does
    // not remove the page from the document.
    if (FPDF_PAGE page = pdfium.FPDFPage_New(created, 0, width, height)) {
      pdfium.FPDF_ClosePage(page);
    }
    closeDoc();
    doc = created;
    // Without a path, pdfSave needs one from its caller. closeDoc has also emptied data, so info
    // shows no size for a new document.
    path.clear();
    currentPage = 0;
    scrollToPage = 0;
    refreshStructure();
  }
  // changedBy sets the modified flag, so a new document counts as unsaved from the start and
  // confirmDiscard asks about it.
  changedBy("new");
  return true;
}

bool PdfViewer::saveTo(const std::string& target) {
  std::string bytes;
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    if (!doc) return false;
    dropCache();
    // The output is gathered in memory and the target is touched only after PDFium has succeeded,
    // so a failed conversion leaves the existing file alone.
    SaveSink sink{{1, writeBlock}, &bytes};
    if (!pdfium.FPDF_SaveAsCopy(doc, &sink.writer, kSaveNoIncremental)) return false;
  }
  // The file is written with pdfLock already released, so slow storage does not hold up other
  // PDFium work. Path and flag change only after success, and the document stays modified if
  // writing fails.
  if (!varno::replaceFile(target, bytes)) return false;
  path = target;
  modified = false;
  emit(this, {.kind = EventKind::Change, .text = "save"});
  return true;
}

std::string PdfViewer::importPages(const std::string& bytes, const std::string& range, std::int64_t index) {
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    if (!doc) return "no document";
    if (bytes.empty()) return "empty file";
    if (static_cast<std::int64_t>(bytes.size()) >= kMaxPdfFileSize) return "file too large";
    // No password is passed, so a source that needs one to open is reported as unreadable. The
    // bytes must outlive this document, which is closed before the function returns.
    FPDF_DOCUMENT source = pdfium.FPDF_LoadMemDocument(bytes.data(), static_cast<int>(bytes.size()), nullptr);
    if (!source) return "cannot read the source PDF";
    dropCache();
    const std::string pages = trimBlanks(range);
    // The pages go in at the asked index within the document; the asked
    // index itself becomes current, so pages appended past the end leave
    // the last page current.
    const std::int64_t at = std::clamp<std::int64_t>(index, 0, pageCount());
    // A blank range becomes a null pointer, which PDFium takes as all pages of the source.
    const FPDF_BOOL ok =
        pdfium.FPDF_ImportPages(doc, source, pages.empty() ? nullptr : pages.c_str(), static_cast<int>(at));
    pdfium.FPDF_CloseDocument(source);
    if (!ok) return "the pages could not be imported (check the page range)";
    refreshStructure();
    // With 3 pages and 2 imported at index 1, page 1 becomes current. With index 99 they are
    // appended, the count is 5 and page 4 becomes current.
    currentPage = scrollToPage = std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(pageCount() - 1, 0));
  }
  changedBy("import");
  return {};
}

bool PdfViewer::findText(const std::string& text, bool matchCase, bool wholeWord, bool backwards) {
  if (text.empty()) return false;
  const std::vector<unsigned short> needle = toUtf16z(text);
  const unsigned long flags = (matchCase ? kFindMatchCase : 0) | (wholeWord ? kFindWholeWord : 0);
  std::lock_guard<std::mutex> hold(pdfLock);
  const std::int64_t n = pageCount();
  if (!doc || n == 0) return false;
  // The search continues from the last hit if there is one, otherwise from the page on view.
  // refreshStructure sets hitPage to -1, so a hit does not survive a change of the document.
  const std::int64_t start = hitPage >= 0 ? hitPage : currentPage;
  // One pass more than there are pages: the last returns to the start page, to reach the part that
  // the first pass skipped by starting at the old hit.
  for (std::int64_t i = 0; i <= n; ++i) {
    // Backwards, the difference can be negative, so n is added before the second %: with 3 pages,
    // start 0 and i 1, the page is 2.
    const std::int64_t page = backwards ? (((start - i) % n) + n) % n : (start + i) % n;
    FPDF_PAGE p = pdfium.FPDF_LoadPage(doc, static_cast<int>(page));
    if (!p) continue;
    FPDF_TEXTPAGE tp = pdfium.FPDFText_LoadPage(p);
    // Here -1 means the end of the page, from where a backward search sets out.
    int from = backwards ? -1 : 0;
    if (i == 0 && page == hitPage) {
      // One step beyond the old hit, so that it is not found again: after a hit at 40, a forward
      // search starts at 41. The lower bound of 0 keeps the backward value from becoming -1, the
      // end of the page.
      from = backwards ? static_cast<int>(std::max<std::int64_t>(hitIndex - 1, 0)) : static_cast<int>(hitIndex + 1);
    }
    bool counted = false;
    if (tp) {
      if (FPDF_SCHHANDLE search = pdfium.FPDFText_FindStart(tp, needle.data(), flags, from)) {
        const bool found = backwards ? pdfium.FPDFText_FindPrev(search) : pdfium.FPDFText_FindNext(search);
        if (found) {
          const int first = pdfium.FPDFText_GetSchResultIndex(search);
          const int count = pdfium.FPDFText_GetSchCount(search);
          // On the extra pass only a hit on the far side of the old one counts. With a single
          // match in the document, the search comes back to the same index, does not count it and
          // returns false.
          counted = i < n || (backwards ? first > hitIndex : first < hitIndex);
          if (counted) {
            hitPage = page;
            hitIndex = first;
            hitRects = textRects(tp, first, count);
            currentPage = scrollToPage = page;
          }
        }
        // Closed in reverse order of opening: search, text page, page. The return waits until
        // after this, so a hit does not leak its handles.
        pdfium.FPDFText_FindClose(search);
      }
      pdfium.FPDFText_ClosePage(tp);
    }
    pdfium.FPDF_ClosePage(p);
    if (counted) return true;
  }
  return false;
}

void PdfViewer::addText(std::int64_t page, const std::string& text, Color colour, double x, double y, double size) {
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    FPDF_PAGE p = pageHandle(page);
    if (!p) return;
    // Baselines are 1.25 sizes apart: at size 12 and y 700, the lines sit at 700, 685 and 670. An
    // empty line takes its step as well, so blank lines in the text stay visible as gaps.
    const double lineHeight = size * 1.25;
    for (const std::string& line : splitLines(text)) {
      FPDF_PAGEOBJECT obj = pdfium.FPDFPageObj_NewTextObj(doc, "Helvetica", static_cast<float>(size));
      if (!obj) continue;
      pdfium.FPDFText_SetText(obj, toUtf16z(line).data());
      pdfium.FPDFPageObj_SetFillColor(obj, colour.r, colour.g, colour.b, colour.a);
      // The matrix has no scaling or rotation and only shifts the object to x, y, the left end of
      // its baseline.
      pdfium.FPDFPageObj_Transform(obj, 1, 0, 0, 1, x, y);
      // From here the page owns the object, so it is not destroyed here.
      pdfium.FPDFPage_InsertObject(p, obj);
      y -= lineHeight;
    }
    // Inserted objects enter the page's content only through this call. It has to come before
    // refreshStructure, which closes the page.
    pdfium.FPDFPage_GenerateContent(p);
    refreshStructure();
  }
  changedBy("text");
}

void PdfViewer::addNote(std::int64_t page, const std::string& text, double x, double y) {
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    FPDF_PAGE p = pageHandle(page);
    if (!p) return;
    FPDF_ANNOTATION annot = pdfium.FPDFPage_CreateAnnot(p, kAnnotText);
    if (!annot) return;
    // The given point is the top left corner of a 22 by 22 point square: y 700 puts the bottom at
    // 678, since y grows upwards.
    const FsRectF rect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 22),
                       static_cast<float>(y - 22)};
    pdfium.FPDFAnnot_SetRect(annot, &rect);
    pdfium.FPDFAnnot_SetColor(annot, 0, 255, 205, 40, 255);
    pdfium.FPDFAnnot_SetStringValue(annot, "Contents", toUtf16z(text).data());
    // The annotation handle is closed before refreshStructure closes the page it belongs to.
    pdfium.FPDFPage_CloseAnnot(annot);
    refreshStructure();
  }
  changedBy("note");
}

// Needs an open document and pdfLock held, as info provides. A missing entry and an empty one both
// give an empty string, which info leaves out.
std::string PdfViewer::metaText(const char* key) {
  const unsigned long n = pdfium.FPDF_GetMetaText(doc, key, nullptr, 0);
  if (n <= 2) return {};
  std::vector<unsigned short> buffer(n / 2 + 1, 0);
  pdfium.FPDF_GetMetaText(doc, key, buffer.data(), n);
  return fromUtf16(buffer.data(), buffer.size());
}

std::vector<InfoEntry> PdfViewer::info() {
  std::lock_guard<std::mutex> hold(pdfLock);
  std::vector<InfoEntry> out;
  if (!doc) return out;
  out.push_back({"File", path.empty() ? "(not saved)" : path});
  out.push_back({"Pages", std::to_string(pageCount())});
  int version = 0;
  if (pdfium.FPDF_GetFileVersion(doc, &version)) {
    // The version comes as one number, ten times the printed one: 17 becomes "1.7".
    out.push_back({"PDF version", std::to_string(version / 10) + "." + std::to_string(version % 10)});
  }
  if (!pageSizes.empty()) {
    // Only the first page is measured, rounded to whole points: 595.28 by 841.89 shows as "595 x
    // 842 pt".
    out.push_back({"Page size", std::to_string(std::llround(pageSizes[0].first)) + " x " +
                                    std::to_string(std::llround(pageSizes[0].second)) + " pt"});
  }
  for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"}) {
    std::string value = metaText(key);
    if (!value.empty()) out.push_back({key, std::move(value)});
  }
  // These are the bytes the document was loaded from, so a document made by newDoc has no such
  // line.
  if (data) out.push_back({"Size", formatByteSize(data->size())});
  out.push_back({"Modified", modified ? "yes" : "no"});
  return out;
}

// --- By id ----------------------------------------------------------------------

OpenOutcome openDocument(const Target& id, const std::string& path, const std::string& password) {
  std::string raw, readError;
  if (!readPdfFile(path, raw, readError)) {
    // An empty error text means the file could not be read. The viewer's message is left alone
    // then, and the caller words the report from the outcome.
    if (readError.empty()) return OpenOutcome::Unreadable;
    byId(id, 0, true, [&](PdfViewer& v) {
      v.message = readError;
      return 0;
    });
    return OpenOutcome::Failed;
  }
  // Shared, so that each password attempt uses the same bytes without reading the file again.
  auto bytes = std::make_shared<const std::string>(std::move(raw));
  std::string tryPassword = password;
  for (;;) {
    // This start value also covers an id that is no PDF viewer: byId does not run the function,
    // and the outcome is Failed without a password question.
    LoadResult result{false, false, {}};
    byId(id, 0, true, [&](PdfViewer& v) {
      result = v.loadData(bytes, absolutePath(path), tryPassword);
      // A missing or wrong password is not stored as a message, because the question below follows
      // at once.
      if (!result.ok && !result.needsPassword) v.message = result.errorText;
      return 0;
    });
    if (result.ok) return OpenOutcome::Opened;
    if (!result.needsPassword) return OpenOutcome::Failed;
    // Asked after byId has released the GUI lock, since the dialog blocks. The loop repeats until
    // the password fits, another error occurs or the answer is empty.
    tryPassword = askPrompt(3, "\"" + varno::lastComponent(path) + "\" is protected.\nPassword:", "", "Password", true);
    if (tryPassword.empty()) return OpenOutcome::Cancelled;
  }
}

bool pdfOpen(const Target& id, const std::string& path, const std::string& password) {
  return openDocument(id, path, password) == OpenOutcome::Opened;
}

bool pdfNew(const Target& id, double width, double height) {
  return byId(id, false, true, [&](PdfViewer& v) { return v.newDoc(width, height); });
}

bool pdfSave(const Target& id, const std::string& path) {
  return byId(id, false, true, [&](PdfViewer& v) {
    // An empty path means saving to where the document came from. If it has no path either,
    // nothing is written and the result is false.
    const std::string target = path.empty() ? v.path : path;
    return !target.empty() && v.saveTo(target);
  });
}

std::string pdfImportPages(const Target& id, const std::string& path, const std::string& range, std::int64_t before) {
  std::string bytes, readError;
  if (!readPdfFile(path, bytes, readError)) {
    return readError.empty() ? "cannot read " + path : readError;
  }
  // The 1-based page becomes a 0-based index: 1 inserts in front of the first page, and with 3
  // pages 4 appends.
  return byId(id, std::string("no PDF viewer"), true,
              [&](PdfViewer& v) { return v.importPages(bytes, range, before - 1); });
}

bool pdfFind(const Target& id, const std::string& text, bool matchCase, bool wholeWord, bool backwards) {
  return byId(id, false, true, [&](PdfViewer& v) { return v.findText(text, matchCase, wholeWord, backwards); });
}

void pdfAddText(const Target& id, std::int64_t page, const std::string& text, Color colour, double x, double y,
                double size) {
  // A page number of 0 or less, or one past the end, makes pageHandle return null, and nothing is
  // added.
  byIdVoid(id, [&](PdfViewer& v) { v.addText(page - 1, text, colour, x, y, size); });
}

void pdfAddNote(const Target& id, std::int64_t page, const std::string& text, double x, double y) {
  byIdVoid(id, [&](PdfViewer& v) { v.addNote(page - 1, text, x, y); });
}

std::vector<InfoEntry> pdfInfo(const Target& id) {
  return byId(id, std::vector<InfoEntry>{}, true, [](PdfViewer& v) { return v.info(); });
}

std::int64_t pdfPageCount(const Target& id) {
  return byId(id, std::int64_t{0}, false, [](PdfViewer& v) { return v.pageCount(); });
}

std::int64_t pdfCurrentPage(const Target& id) {
  // A viewer without a document still answers 1, because currentPage is 0 then; 0 means that the
  // id is no PDF viewer.
  return byId(id, std::int64_t{0}, false, [](PdfViewer& v) { return v.currentPage + 1; });
}

void pdfGoto(const Target& id, std::int64_t page) {
  byIdVoid(id, [&](PdfViewer& v) {
    // Without pages the upper bound below would be -1, which std::clamp does not allow.
    if (v.pageCount() == 0) return;
    v.currentPage = v.scrollToPage = std::clamp<std::int64_t>(page - 1, 0, v.pageCount() - 1);
  });
}

bool pdfModified(const Target& id) {
  return byId(id, false, false, [](PdfViewer& v) { return v.modified; });
}

std::string pdfPath(const Target& id) {
  return byId(id, std::string(), false, [](PdfViewer& v) { return v.path; });
}

std::string folderOf(std::int64_t id) {
  // An id that is no PDF viewer and a document without a path both give an empty string here, and
  // both end with the current folder.
  const std::string path = pdfPath(id);
  if (!path.empty()) {
    const std::string folder = varno::parentFolder(path);
    if (!folder.empty()) return folder;
  }
  return varno::currentDir().value_or(".");
}

bool confirmDiscard(std::int64_t id) {
  // An id that is no PDF viewer counts as unmodified, so it gives true without a question.
  if (!pdfModified(id)) return true;
  return askConfirm(2, "The document has unsaved changes.\nDiscard them?", "PDF") == 1;
}

}  // namespace kbgui::pdf
