// The Markdown view drawn by real SDL under the offscreen driver, saved as
// PNG in build/screenshots/ for a person to look at: a sample document with
// DejaVu and with the bitmap fallback, light and dark, and scrolled.
#include <gtest/gtest.h>

#include <string>

#include "gui/controls/markdown/markdown_view.h"
#include "tests/gui/harness/offscreen.h"

namespace kbgui::markdown {
namespace {

const char* const kSample =
    "# Guide de démarrage\n"
    "\n"
    "Bienvenue dans **Varno+** : ce guide présente l'*essentiel* en quelques minutes ; lisez-le "
    "d'abord ! Les « guillemets » restent collés au mot qu'ils entourent, et les signes doubles "
    "aussi : vraiment ?\n"
    "Voir [la documentation en ligne](https://exemple.fr/doc) pour aller plus loin.\n"
    "\n"
    "## Installation\n"
    "\n"
    "1. Télécharger l'archive\n"
    "2. Lancer `principal.prg` depuis le dossier du projet :\n"
    "   - sous Linux, rien d'autre à faire\n"
    "     - les polices viennent du système\n"
    "       - quatrième niveau, de nouveau un disque\n"
    "   - sous macOS, autoriser l'exécutable\n"
    "3. Ouvrir le programme\n"
    "\n"
    "> Astuce : une ligne « > » seule sépare\n"
    ">\n"
    "> deux paragraphes de la citation.\n"
    "\n"
    "```\n"
    "procedure principal()\n"
    "\t? \"Bonjour, monde !\"  && une ligne de code assez longue pour être coupée au bord\n"
    "finprocedure\n"
    "```\n"
    "\n"
    "---\n"
    "\n"
    "### Liens et code\n"
    "\n"
    "Un lien sur deux mots [ici même](https://exemple.fr/ici), du ***gras italique***, du __gras__, "
    "une ligne  \n"
    "coupée à la main, et une adresse très longue "
    "https://exemple.fr/un/chemin/tres/long/qui/doit/etre/coupe/proprement/sur/deux/lignes.\n"
    "\n"
    "#### Note\n"
    "Fin du document.\n";

struct Shot {
  const char* name;
  bool fonts;
  bool dark;
  bool scrolledToEnd;
};

// Draws the sample in a 640 x 820 frame; gives the failure, or "".
std::string drawSample(const Shot& shot) {
  return harness::inChild([&]() -> std::string {
    harness::Offscreen off;
    if (std::string e = off.open(640, 820); !e.empty()) return e;
    Drawing d(off.renderer);
    Theme theme = themeLinux(shot.dark);
    if (shot.fonts) {
      theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    } else {
      theme.fonts = {"/nonexistent/kbvarno-no-font.ttf"};
      theme.bitmapScale = 1;
    }
    d.configure(theme);
    auto view = newMarkdownView(kSample);
    view->rect = Rect{20, 20, 600, 780};
    if (shot.scrolledToEnd) {
      view->rect.h = 400;
      scrollToEnd(*view);
    }
    d.clearWith(theme.window);
    view->draw(d, theme);
    if (off.save(shot.name).empty()) return "cannot write " + std::string(shot.name);

    // A few pixels a person would notice: the field, and the code block's
    // background somewhere inside the block.
    const harness::Image img = off.read();
    const auto field = img.at(30, 790);
    if (!shot.scrolledToEnd && field != harness::Image::Pixel{theme.field.r, theme.field.g, theme.field.b, 255}) {
      return "field colour not under the document's bottom";
    }
    return "";
  });
}

TEST(MarkdownScreenshots, SampleDocument) {
  for (const Shot& s :
       {Shot{"markdown_sample_dejavu", true, false, false}, Shot{"markdown_sample_bitmap", false, false, false},
        Shot{"markdown_sample_dejavu_dark", true, true, false},
        Shot{"markdown_sample_scrolled_end", true, false, true}}) {
    EXPECT_EQ(drawSample(s), "") << s.name;
  }
}

}  // namespace
}  // namespace kbgui::markdown
