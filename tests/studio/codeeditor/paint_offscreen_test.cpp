// The code editor painted for real (SDL under the offscreen driver, the
// DejaVu Sans Mono font): a 200-line program in the dark and light themes
// with its diagram, minimap, breakpoint, execution line, diagnostics and a
// completion popup, and the welcome screen, kept as PNG in
// build/screenshots/ for a person to look at; a few pixels checked. And a
// string of thousands of characters, wider than the renderer's largest
// texture, still drawn.

#include <gtest/gtest.h>

#include <filesystem>

#include "gui/core/registry.h"
#include "studio/codeeditor/analysis.h"
#include "studio/codeeditor/commands.h"
#include "studio/codeeditor/paint.h"
#include "tests/gui/harness/offscreen.h"
#include "tests/studio/docs_fixture.h"

namespace varno {
namespace {

using kbgui::harness::Image;
using kbgui::harness::Offscreen;

const char* const kMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// A program of about 200 lines using every kind of block.
std::string sampleProgram() {
  std::string s = "&&& Gestion des commandes : exemple de l'éditeur\n";
  for (int r = 0; r < 12; ++r) {
    std::string n = std::to_string(r);
    s += "\nprocedure traiter" + n + "(commande, total)\n";
    s += "  && Vérifie la commande " + n + "\n";
    s += "  si commande.etat = \"ouverte\"\n";
    s += "    pour i = 1 a longueur(commande.lignes)\n";
    s += "      total = total + commande.lignes[i].prix * 1.2\n";
    s += "    suivant\n";
    s += "  sinon\n";
    s += "    essayer\n";
    s += "      fichier.lire(\"archive_" + n + ".txt\")\n";
    s += "    capturer err\n";
    s += "      ? \"échec : \", err\n";
    s += "    finessayer\n";
    s += "  finsi\n";
    s += "  faire cas commande.genre\n";
    s += "    cas \"A\"\n";
    s += "      MAX_TOTAL = 500\n";
    s += "    autrement\n";
    s += "      tantque total > 0\n";
    s += "        total = total - 10\n";
    s += "      fintantque\n";
    s += "  fincas\n";
    s += "finprocedure\n";
  }
  return s;
}

struct OffscreenEditor {
  std::shared_ptr<kbgui::Window> w;
  std::shared_ptr<CodeEditor> e;
};

OffscreenEditor buildEditor(const kbgui::Theme& theme, bool withDocument) {
  OffscreenEditor o;
  o.w = kbgui::newWindow("editeur", 1000, 640, nullptr, theme, kbgui::LayoutKind::LayoutAbsolute);
  o.e = newCodeEditor();
  o.e->eventSink = [](const EditorEvent&) {};
  kbgui::addChild(o.w, o.e);
  kbgui::GuiLock hold;
  o.e->rect = {0, 0, 1000, 640};
  if (!withDocument) return o;
  o.e->documents.push_back(newDocument("commandes.prg", sampleProgram(), "/tmp/commandes.prg"));
  o.e->documents.push_back(newDocument("outils.prg", "", ""));
  o.e->documents.back()->modified = true;
  o.e->active = 0;
  EditorDocument& d = *o.e->documents[0];
  d.breakpoints = {5, 8};
  d.execLine = 8;
  d.diags = {Diagnostic{4, 25, 9, sevError, "Variable non déclarée"}, Diagnostic{12, 6, 0, sevWarning, "Vide"},
             Diagnostic{20, 10, 5, sevInfo, "Info"}};
  // Typing "lo" on line 9 and asking for completion.
  d.curLine = d.anchorLine = 9;
  d.curCol = d.anchorCol = int64_t(d.lines[9].size());
  insertText(d, " + lo");
  notifyChange(*o.e, "complete");
  o.e->focused = true;
  o.w->caretOn = true;
  return o;
}

std::string renderEditors() {
  Offscreen screen;
  if (std::string err = screen.open(1000, 640); !err.empty()) return err;
  testing::ensureDocs();
  kbgui::Drawing d(screen.renderer);
  std::string failures;
  struct Shot {
    const char* name;
    bool dark;
    bool document;
  };
  for (Shot shot :
       {Shot{"editeur_sombre", true, true}, Shot{"editeur_clair", false, true}, Shot{"editeur_accueil", true, false}}) {
    kbgui::Theme theme = kbgui::themeLinux(shot.dark);
    theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    OffscreenEditor o = buildEditor(theme, shot.document);
    kbgui::GuiLock hold;
    d.configure(theme);
    d.clearWith(theme.window);
    o.e->draw(d, theme);
    screen.save(shot.name);
    Image img = screen.read();
    EditorColors c = colorsFor(theme);
    if (!shot.document) {
      Image::Pixel strip = img.at(500, 10);
      if (!(strip == Image::Pixel{c.tabStrip.r, c.tabStrip.g, c.tabStrip.b, 255}))
        failures += std::string(shot.name) + ": tab strip colour\n";
      continue;
    }
    if (!o.e->font) return "no monospace font opened";
    if (!o.e->completion.open || o.e->compRect.w != 520) failures += std::string(shot.name) + ": no popup\n";
    EditorDocument& doc = *o.e->documents[0];
    // The breakpoint on line 5 (no execution mark there) is a red disc.
    double mid = lineY(*o.e, 5) + o.e->lineH / 2;
    Image::Pixel bp = img.at(9, int(mid));
    if (!(bp == Image::Pixel{0xE5, 0x48, 0x4D, 255})) failures += std::string(shot.name) + ": breakpoint\n";
    // The execution line's band in the text area, right of its text.
    Image::Pixel band = img.at(int(codeRect(*o.e).x + codeRect(*o.e).w - 40), int(lineY(*o.e, 8) + 2));
    if (!(band == Image::Pixel{c.execLine.r, c.execLine.g, c.execLine.b, 255}))
      failures += std::string(shot.name) + ": execution band\n";
    // A light band in the light theme; every kind of token readable on it
    // (4.5:1) in both themes.
    if (!shot.dark && contrastRatio(c.execLine, kbgui::Color{0, 0, 0, 255}) < 15)
      failures += std::string(shot.name) + ": execution band not light\n";
    for (kbgui::Color tc : c.tokenColors)
      if (contrastRatio(readableOn(tc, c.execLine), c.execLine) < 4.5)
        failures += std::string(shot.name) + ": token unreadable on the execution band\n";
    (void)doc;
    o.w->destroyed = true;
  }
  d.dispose();
  return failures;
}

TEST(EditorOffscreen, ProgramInBothThemesAndTheWelcomeScreen) {
  ASSERT_TRUE(std::filesystem::exists(kMonoFont)) << "fonts-dejavu-core absent";
  EXPECT_EQ(kbgui::harness::inChild(renderEditors), "");
}

// A string of 6000 characters is far wider than the largest texture a
// renderer makes: only its visible columns are rendered, so it shows.
std::string renderLongString() {
  Offscreen screen;
  if (std::string err = screen.open(800, 300); !err.empty()) return err;
  kbgui::Theme theme = kbgui::themeLinux(true);
  auto w = kbgui::newWindow("long", 800, 300, nullptr, theme, kbgui::LayoutKind::LayoutAbsolute);
  auto e = newCodeEditor();
  kbgui::addChild(w, e);
  kbgui::Drawing d(screen.renderer);
  std::string failures;
  {
    kbgui::GuiLock hold;
    e->rect = {0, 0, 800, 300};
    e->showMinimap = false;
    e->documents.push_back(newDocument("long", "s = \"" + std::string(6000, 'W') + "\"", ""));
    e->active = 0;
    d.configure(theme);
    for (double scroll : {0.0, 20000.0}) {
      e->documents[0]->scrollX = scroll;
      d.clearWith(theme.window);
      e->draw(d, theme);
      Image img = screen.read();
      kbgui::Rect code = codeRect(*e);
      EditorColors c = colorsFor(theme);
      int lit = 0;
      int y0 = int(lineY(*e, 0)), y1 = int(lineY(*e, 0) + e->lineH);
      for (int y = y0; y < y1; ++y)
        for (int x = int(code.x + 10); x < int(code.x + code.w - 20); ++x)
          if (!(img.at(x, y) == Image::Pixel{c.background.r, c.background.g, c.background.b, 255}) &&
              !(img.at(x, y) == Image::Pixel{c.currentLine.r, c.currentLine.g, c.currentLine.b, 255}))
            ++lit;
      if (lit < 1000) failures += "scroll " + std::to_string(int(scroll)) + ": the string is not drawn\n";
      if (scroll > 0) screen.save("editeur_chaine_longue");
    }
    w->destroyed = true;
  }
  d.dispose();
  return failures;
}

TEST(EditorOffscreen, LongStringIsDrawn) { EXPECT_EQ(kbgui::harness::inChild(renderLongString), ""); }

}  // namespace
}  // namespace varno
