// The PDFium binding: the library is opened at run time (never linked), the
// first time a document is opened or created, and its functions are bound
// by name into the table `pdfium`. Everything PDF in the toolkit goes
// through this table, under the one process-wide `pdfLock`: PDFium is a
// single-threaded library.
//
// The declarations below are written from PDFium's published interface:
// handles are opaque pointers, and each argument has the C type the
// function takes (int, unsigned long, float or double), since a wrong width
// or a float passed as a double silently corrupts the call.
//
// Invariant: `loadPdfium` attempts the load once per process; after a failed
// attempt every pointer may be partly filled but `loaded()` stays false and
// nothing calls through the table.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kbgui::pdf {

using FPDF_DOCUMENT = void*;
using FPDF_PAGE = void*;
using FPDF_BITMAP = void*;
using FPDF_TEXTPAGE = void*;
using FPDF_SCHHANDLE = void*;
using FPDF_PAGEOBJECT = void*;
using FPDF_ANNOTATION = void*;
using FPDF_BOOKMARK = void*;
using FPDF_DEST = void*;
using FPDF_ACTION = void*;
using FPDF_BOOL = int;
using FPDF_WIDESTRING = const unsigned short*;

// Rectangles and quadrilaterals go to PDFium by pointer, in 32-bit floats.
struct FsRectF {
  float left, top, right, bottom;
};
struct FsQuadPointsF {
  float x1, y1, x2, y2, x3, y3, x4, y4;
};

// PDFium's file-write record: a version (1) and the block writer, which
// PDFium calls with the record itself; our own records extend it.
struct FpdfFileWrite {
  int version;
  int (*WriteBlock)(FpdfFileWrite* self, const void* data, unsigned long size);
};

// PDFium's text-search flags.
constexpr unsigned long kFindMatchCase = 1;
constexpr unsigned long kFindWholeWord = 2;
// FPDF_GetLastError: the document needs a password.
constexpr unsigned long kErrorPassword = 4;
// FPDF_SaveAsCopy: a complete rewrite, not an incremental update.
constexpr unsigned long kSaveNoIncremental = 2;
// Annotation subtypes.
constexpr int kAnnotText = 1;
constexpr int kAnnotHighlight = 9;

// PDFium's bitmap formats: blue, green, red, alpha bytes.
constexpr int kBitmapBgra = 4;

// The bound functions, in lookup order. The five optional ones stay null
// when the library lacks them.
struct PdfiumApi {
  void (*FPDF_InitLibrary)();
  FPDF_DOCUMENT (*FPDF_LoadMemDocument)(const void* data, int size, const char* password);
  FPDF_DOCUMENT (*FPDF_CreateNewDocument)();
  void (*FPDF_CloseDocument)(FPDF_DOCUMENT);
  unsigned long (*FPDF_GetLastError)();
  int (*FPDF_GetPageCount)(FPDF_DOCUMENT);
  FPDF_PAGE (*FPDF_LoadPage)(FPDF_DOCUMENT, int index);
  void (*FPDF_ClosePage)(FPDF_PAGE);
  double (*FPDF_GetPageWidth)(FPDF_PAGE);
  double (*FPDF_GetPageHeight)(FPDF_PAGE);
  int (*FPDF_GetPageSizeByIndex)(FPDF_DOCUMENT, int index, double* width, double* height);
  FPDF_BITMAP (*FPDFBitmap_Create)(int width, int height, int alpha);
  // A bitmap over the caller's memory (`firstScan`, `stride` bytes a row),
  // which PDFium neither clears nor frees.
  FPDF_BITMAP (*FPDFBitmap_CreateEx)(int width, int height, int format, void* firstScan, int stride);
  FPDF_BOOL (*FPDFBitmap_FillRect)(FPDF_BITMAP, int left, int top, int width, int height, unsigned long color);
  void* (*FPDFBitmap_GetBuffer)(FPDF_BITMAP);
  int (*FPDFBitmap_GetStride)(FPDF_BITMAP);
  void (*FPDFBitmap_Destroy)(FPDF_BITMAP);
  void (*FPDF_RenderPageBitmap)(FPDF_BITMAP, FPDF_PAGE, int startX, int startY, int sizeX, int sizeY, int rotate,
                                int flags);
  FPDF_BOOL(*FPDF_DeviceToPage)
  (FPDF_PAGE, int startX, int startY, int sizeX, int sizeY, int rotate, int deviceX, int deviceY, double* pageX,
   double* pageY);
  FPDF_BOOL(*FPDF_PageToDevice)
  (FPDF_PAGE, int startX, int startY, int sizeX, int sizeY, int rotate, double pageX, double pageY, int* deviceX,
   int* deviceY);
  unsigned long (*FPDF_GetMetaText)(FPDF_DOCUMENT, const char* tag, void* buffer, unsigned long length);
  FPDF_BOOL (*FPDF_GetFileVersion)(FPDF_DOCUMENT, int* version);
  FPDF_PAGE (*FPDFPage_New)(FPDF_DOCUMENT, int index, double width, double height);
  void (*FPDFPage_Delete)(FPDF_DOCUMENT, int index);
  int (*FPDFPage_GetRotation)(FPDF_PAGE);
  void (*FPDFPage_SetRotation)(FPDF_PAGE, int rotation);
  FPDF_BOOL (*FPDFPage_GenerateContent)(FPDF_PAGE);
  void (*FPDFPage_InsertObject)(FPDF_PAGE, FPDF_PAGEOBJECT);
  FPDF_PAGEOBJECT (*FPDFPageObj_NewTextObj)(FPDF_DOCUMENT, const char* font, float size);
  FPDF_BOOL (*FPDFText_SetText)(FPDF_PAGEOBJECT, FPDF_WIDESTRING text);
  void (*FPDFPageObj_Transform)(FPDF_PAGEOBJECT, double a, double b, double c, double d, double e, double f);
  FPDF_BOOL (*FPDFPageObj_SetFillColor)(FPDF_PAGEOBJECT, unsigned r, unsigned g, unsigned b, unsigned a);
  FPDF_BOOL (*FPDFPageObj_SetStrokeColor)(FPDF_PAGEOBJECT, unsigned r, unsigned g, unsigned b, unsigned a);
  FPDF_BOOL (*FPDFPageObj_SetStrokeWidth)(FPDF_PAGEOBJECT, float width);
  FPDF_PAGEOBJECT (*FPDFPageObj_CreateNewRect)(float x, float y, float w, float h);
  FPDF_BOOL (*FPDFPath_SetDrawMode)(FPDF_PAGEOBJECT, int fillMode, FPDF_BOOL stroke);
  FPDF_BOOL (*FPDF_ImportPages)(FPDF_DOCUMENT dest, FPDF_DOCUMENT src, const char* range, int index);
  FPDF_BOOL (*FPDF_MovePages)(FPDF_DOCUMENT, const int* indices, unsigned long count, int destIndex);
  FPDF_BOOL (*FPDF_SaveAsCopy)(FPDF_DOCUMENT, FpdfFileWrite* writer, unsigned long flags);
  FPDF_TEXTPAGE (*FPDFText_LoadPage)(FPDF_PAGE);
  void (*FPDFText_ClosePage)(FPDF_TEXTPAGE);
  int (*FPDFText_CountChars)(FPDF_TEXTPAGE);
  int (*FPDFText_GetText)(FPDF_TEXTPAGE, int start, int count, unsigned short* out);
  int (*FPDFText_GetCharIndexAtPos)(FPDF_TEXTPAGE, double x, double y, double xTolerance, double yTolerance);
  int (*FPDFText_CountRects)(FPDF_TEXTPAGE, int start, int count);
  FPDF_BOOL (*FPDFText_GetRect)(FPDF_TEXTPAGE, int index, double* left, double* top, double* right, double* bottom);
  FPDF_SCHHANDLE (*FPDFText_FindStart)(FPDF_TEXTPAGE, FPDF_WIDESTRING needle, unsigned long flags, int start);
  FPDF_BOOL (*FPDFText_FindNext)(FPDF_SCHHANDLE);
  FPDF_BOOL (*FPDFText_FindPrev)(FPDF_SCHHANDLE);
  int (*FPDFText_GetSchResultIndex)(FPDF_SCHHANDLE);
  int (*FPDFText_GetSchCount)(FPDF_SCHHANDLE);
  void (*FPDFText_FindClose)(FPDF_SCHHANDLE);
  FPDF_ANNOTATION (*FPDFPage_CreateAnnot)(FPDF_PAGE, int subtype);
  void (*FPDFPage_CloseAnnot)(FPDF_ANNOTATION);
  FPDF_BOOL (*FPDFAnnot_SetRect)(FPDF_ANNOTATION, const FsRectF* rect);
  FPDF_BOOL (*FPDFAnnot_SetColor)(FPDF_ANNOTATION, int colorType, unsigned r, unsigned g, unsigned b, unsigned a);
  FPDF_BOOL (*FPDFAnnot_AppendAttachmentPoints)(FPDF_ANNOTATION, const FsQuadPointsF* quad);
  FPDF_BOOL (*FPDFAnnot_SetStringValue)(FPDF_ANNOTATION, const char* key, FPDF_WIDESTRING value);
  FPDF_BOOKMARK (*FPDFBookmark_GetFirstChild)(FPDF_DOCUMENT, FPDF_BOOKMARK parent);
  FPDF_BOOKMARK (*FPDFBookmark_GetNextSibling)(FPDF_DOCUMENT, FPDF_BOOKMARK entry);
  unsigned long (*FPDFBookmark_GetTitle)(FPDF_BOOKMARK, void* buffer, unsigned long length);
  FPDF_DEST (*FPDFBookmark_GetDest)(FPDF_DOCUMENT, FPDF_BOOKMARK);
  FPDF_ACTION (*FPDFBookmark_GetAction)(FPDF_BOOKMARK);
  FPDF_DEST (*FPDFAction_GetDest)(FPDF_DOCUMENT, FPDF_ACTION);
  int (*FPDFDest_GetDestPageIndex)(FPDF_DOCUMENT, FPDF_DEST);
};

// The table; filled by loadPdfium, usable once it returned true.
extern PdfiumApi pdfium;

// The one lock around every PDFium call of the process. Plain, not
// recursive: the inner steps of the PDF layer expect their caller to hold it.
// Never destroyed, so that a thread still rendering at exit finds it intact.
extern std::mutex& pdfLock;

// The file the library is opened from: $KBGUI_PATH/linOS/libpdfium.so when
// that variable names a folder, else linOS/libpdfium.so beside the
// executable (an absolute path, never the working directory, where a
// planted library could lie).
std::string pdfiumLibraryPath();

// Loads, binds and initialises the library on the first call; later calls
// give the first outcome at once. Caller holds pdfLock.
bool loadPdfium();

// Adds a function that must run at program exit while the library is
// still whole (stopping a thread that may be inside it); each function is
// kept once. The hooks run before the library's own clean-up at exit, and
// only when the library was loaded.
void addPdfiumExitHook(void (*hook)());

// The failure text of the load, empty while none failed. Takes pdfLock.
std::string pdfError();
// The same, for a caller that holds pdfLock.
std::string pdfErrorLocked();

// The text as UTF-16 units followed by one 0 unit (a tolerant decoder:
// malformed bytes never stop it).
std::vector<unsigned short> toUtf16z(const std::string& s);

// UTF-8 of at most `count` units, stopping at the first 0 unit. A high
// surrogate pairs only with a following low one; a lone surrogate is
// written in its three-byte form.
std::string fromUtf16(const unsigned short* units, std::size_t count);

}  // namespace kbgui::pdf
