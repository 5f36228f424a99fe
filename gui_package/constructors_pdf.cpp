// The constructor of the PDF viewer: the toolkit's viewer with its
// toolbars, sidebar and page view, no document yet. The viewer takes its
// own viewer-list lock; it is not reachable by the UI thread until it is
// added to a window.

#include "gui/pdf/pdf_viewer.h"
#include "gui_package/data_views.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace {

ValueList pdf(Interp& ctx, const ValueList&) { return {newCtl(ctx, kbgui::pdf::newPdfViewer(), "pdf")}; }

constexpr NativeDef kPdfConstructors[] = {
    {"pdf", "interface.pdf()", "Visionneuse PDF (PDFium).", pdf},
};

}  // namespace

std::span<const NativeDef> pdfConstructors() { return kPdfConstructors; }

}  // namespace varno::ui
