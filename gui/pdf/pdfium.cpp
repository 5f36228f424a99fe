/*
 * Opens the PDFium shared library at run time, fills the function table that the rest of the PDF
 * code calls through, and converts text between UTF-8 and PDFium's UTF-16. The load outcome is
 * kept in process-wide state: a caller takes `pdfLock`, calls `loadPdfium`, and goes through
 * `pdfium` only if that returned true, otherwise reading the stored failure text. Functions
 * registered as exit hooks wait in a separate list with its own lock, and run at program exit once
 * a load has succeeded. The text converters touch no shared state and need no lock.
 */
#include "gui/pdf/pdfium.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/dynlib.h"
#include "base/paths.h"
#include "base/text.h"

namespace kbgui::pdf {

PdfiumApi pdfium{};
std::mutex& pdfLock = *new std::mutex;

namespace {

// Process-wide load state, guarded by pdfLock.
bool loadTried = false;
// Set only as the last step of a successful load, so a partly bound table is never reported as
// usable.
bool loadOk = false;
void* library = nullptr;  // never closed
// Written only during the single load attempt, so the text of a failure stays available for the
// rest of the process.
std::string loadError;

constexpr const char* kDownloadPage = "https://github.com/bblanchon/pdfium-binaries/releases";

// Every entry point in lookup order; `optional` ones may be missing.
struct Binding {
  // Holds the exported name, the address of the matching slot in `pdfium`, and the function that
  // writes a found address into that slot.
  varno::EntryPoint entry;
  bool optional;
};

// One token gives both the symbol's text and the table member, so the two cannot drift apart. A
// misspelt name fails to compile unless `PdfiumApi` has it too.
#define KB_REQ(name) \
  Binding { varno::entryPoint(#name, pdfium.name), false }
#define KB_OPT(name) \
  Binding { varno::entryPoint(#name, pdfium.name), true }

// Built on the first call and then shared. A new function needs a member in `PdfiumApi`, a row
// here and a higher array size, which must equal the number of rows.
const std::array<Binding, 65>& bindings() {
  static const std::array<Binding, 65> table = {
      KB_REQ(FPDF_InitLibrary),
      KB_REQ(FPDF_LoadMemDocument),
      KB_REQ(FPDF_CreateNewDocument),
      KB_REQ(FPDF_CloseDocument),
      KB_REQ(FPDF_GetLastError),
      KB_REQ(FPDF_GetPageCount),
      KB_REQ(FPDF_LoadPage),
      KB_REQ(FPDF_ClosePage),
      KB_REQ(FPDF_GetPageWidth),
      KB_REQ(FPDF_GetPageHeight),
      KB_OPT(FPDF_GetPageSizeByIndex),
      KB_REQ(FPDFBitmap_Create),
      KB_OPT(FPDFBitmap_CreateEx),
      KB_REQ(FPDFBitmap_FillRect),
      KB_REQ(FPDFBitmap_GetBuffer),
      KB_REQ(FPDFBitmap_GetStride),
      KB_REQ(FPDFBitmap_Destroy),
      KB_REQ(FPDF_RenderPageBitmap),
      KB_REQ(FPDF_DeviceToPage),
      KB_REQ(FPDF_PageToDevice),
      KB_REQ(FPDF_GetMetaText),
      KB_REQ(FPDF_GetFileVersion),
      KB_REQ(FPDFPage_New),
      KB_REQ(FPDFPage_Delete),
      KB_REQ(FPDFPage_GetRotation),
      KB_REQ(FPDFPage_SetRotation),
      KB_REQ(FPDFPage_GenerateContent),
      KB_REQ(FPDFPage_InsertObject),
      KB_REQ(FPDFPageObj_NewTextObj),
      KB_REQ(FPDFText_SetText),
      KB_REQ(FPDFPageObj_Transform),
      KB_REQ(FPDFPageObj_SetFillColor),
      KB_REQ(FPDFPageObj_SetStrokeColor),
      KB_REQ(FPDFPageObj_SetStrokeWidth),
      KB_REQ(FPDFPageObj_CreateNewRect),
      KB_REQ(FPDFPath_SetDrawMode),
      KB_REQ(FPDF_ImportPages),
      KB_OPT(FPDF_MovePages),
      KB_REQ(FPDF_SaveAsCopy),
      KB_REQ(FPDFText_LoadPage),
      KB_REQ(FPDFText_ClosePage),
      KB_REQ(FPDFText_CountChars),
      KB_REQ(FPDFText_GetText),
      KB_REQ(FPDFText_GetCharIndexAtPos),
      KB_REQ(FPDFText_CountRects),
      KB_REQ(FPDFText_GetRect),
      KB_REQ(FPDFText_FindStart),
      KB_REQ(FPDFText_FindNext),
      KB_REQ(FPDFText_FindPrev),
      KB_REQ(FPDFText_GetSchResultIndex),
      KB_REQ(FPDFText_GetSchCount),
      KB_REQ(FPDFText_FindClose),
      KB_REQ(FPDFPage_CreateAnnot),
      KB_REQ(FPDFPage_CloseAnnot),
      KB_REQ(FPDFAnnot_SetRect),
      KB_REQ(FPDFAnnot_SetColor),
      KB_REQ(FPDFAnnot_AppendAttachmentPoints),
      KB_REQ(FPDFAnnot_SetStringValue),
      KB_REQ(FPDFBookmark_GetFirstChild),
      KB_REQ(FPDFBookmark_GetNextSibling),
      KB_REQ(FPDFBookmark_GetTitle),
      KB_REQ(FPDFBookmark_GetDest),
      KB_OPT(FPDFBookmark_GetAction),
      KB_OPT(FPDFAction_GetDest),
      KB_REQ(FPDFDest_GetDestPageIndex),
  };
  return table;
}

#undef KB_REQ
#undef KB_OPT

}  // namespace

std::string pdfiumLibraryPath() { return varno::libraryFolder().value_or("") + "/linOS/libpdfium.so"; }

namespace {

// Run by exit before anything the library registered while it loaded and
// initialised: at-exit functions run last registered first, and this one
// is registered right after FPDF_InitLibrary.
std::vector<void (*)()>& exitHooks() {
  static auto* hooks = new std::vector<void (*)()>;  // never destroyed
  return *hooks;
}

// Its own lock, not pdfLock: exit may come from a thread that holds
// pdfLock.
std::mutex& exitHooksLock() {
  static auto* lock = new std::mutex;  // never destroyed
  return *lock;
}

// Works on a copy so that the lock is free while the hooks run. A hook that called
// `addPdfiumExitHook` would otherwise block on a mutex its own thread holds; a hook added that
// late is not run. Hooks run in the order they were added.
void runExitHooks() {
  std::vector<void (*)()> hooks;
  {
    std::lock_guard<std::mutex> hold(exitHooksLock());
    hooks = exitHooks();
  }
  for (auto hook : hooks) hook();
}

}  // namespace

// May be called before or after the load, since the list is read only at exit. Duplicates are
// found by comparing function pointers.
void addPdfiumExitHook(void (*hook)()) {
  std::lock_guard<std::mutex> hold(exitHooksLock());
  auto& hooks = exitHooks();
  if (std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

bool loadPdfium() {
  if (loadTried) return loadOk;
  // Set before any work, so each early return below also counts as the one attempt and later calls
  // return false without touching the disk.
  loadTried = true;
  const std::string path = pdfiumLibraryPath();
  try {
    library = varno::openFirst({path});
  } catch (const varno::LibraryRefused& e) {
    loadError = e.what();
    return false;
  }
  if (!library) {
    loadError = std::string("PDFium library not found (see ") + kDownloadPage + "; put the library in '" + path +
                "' next to the program or set properly KBGUI_PATH.)";
    return false;
  }
  for (const Binding& b : bindings()) {
    void* address = varno::findSymbol(library, b.entry.name);
    // A missing optional function passes on as a null address, so callers must test that slot
    // before using it. A missing required one ends the load before `FPDF_InitLibrary` runs.
    if (!address && !b.optional) {
      loadError = std::string("PDFium: missing function ") + b.entry.name;
      return false;
    }
    b.entry.store(b.entry.slot, address);
  }
  pdfium.FPDF_InitLibrary();
  std::atexit(runExitHooks);
  loadOk = true;
  return true;
}

// Returns a copy made under the lock. A thread that already holds `pdfLock` must use
// `pdfErrorLocked`, because the mutex is not recursive.
std::string pdfError() {
  std::lock_guard<std::mutex> hold(pdfLock);
  return loadError;
}

std::string pdfErrorLocked() { return loadError; }

// The lead byte gives the first bits of the code point and the number of bytes to follow. A zero
// byte inside the text becomes a 0 unit, where a reader of zero-terminated text will stop.
std::vector<unsigned short> toUtf16z(const std::string& s) {
  std::vector<unsigned short> out;
  // Enough for any input: no sequence yields more units than it has bytes, and one more holds the
  // final 0.
  out.reserve(s.size() + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    std::uint32_t cp;
    int extra = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, extra = 3;
    } else if ((b & 0xFC) == 0xF8) {
      cp = b & 0x03, extra = 4;
    } else if ((b & 0xFE) == 0xFC) {
      cp = b & 0x01, extra = 5;
    } else {
      cp = b;  // a stray continuation byte, 0xFE, 0xFF: its own value
    }
    // Keeps the loop below from reading past the end. For the two bytes E2 82, `extra` is 2 and 0
    // + 2 >= 2, so E2 gives U+FFFD; 82 is then read by itself and gives U+0082.
    if (extra > 0 && i + extra >= n) {
      // The text ends inside the sequence: the lead byte alone is U+FFFD.
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Each following byte adds its low six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the
    // euro sign.
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    i += 1 + extra;
    if (cp > 0x10FFFF) {
      out.push_back(0xFFFD);  // obsolete long forms beyond Unicode
    } else if (cp >= 0x10000) {
      // Splits the value into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits
      // 0x3D give 0xD83D, and the low ten bits 0x200 give 0xDE00. The low half needs no
      // subtraction, as 0x10000 has no bits there.
      out.push_back(static_cast<unsigned short>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<unsigned short>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<unsigned short>(cp));
    }
  }
  out.push_back(0);
  return out;
}

std::string fromUtf16(const unsigned short* units, std::size_t count) {
  std::string out;
  if (!units) return out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t u = units[i];
    if (u == 0) break;
    // Testing `i + 1 < count` first keeps a high surrogate in the last place from reading beyond
    // the buffer; it is then written as a lone one.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Reverses the split in `toUtf16z`: 0xD83D 0xDE00 gives 0x10000 + 0x3D * 1024 + 0x200 =
      // 0x1F600. The extra `++i` then steps over the low half.
      varno::utf8Append(out, 0x10000 + (u - 0xD800) * 1024 + (units[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    varno::utf8Append(out, u);
  }
  return out;
}

}  // namespace kbgui::pdf
