// The viewer's command words: what the toolbars, keys and wheel ask for.
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_viewer.h"

#include <atomic>

namespace kbgui::pdf {

namespace {
std::atomic<int> running{0};
}  // namespace

void command(PdfViewer&, const std::string&) {}

void spawnCommand(PdfViewer&, const std::string&, std::int64_t, double, double) {}

void runCommandThread(const CommandArg&) {}

int runningCommandThreads() { return running.load(); }

}  // namespace kbgui::pdf
