// The dialog functions: message boxes, the text question, the file
// choosers, the find box, the colour and the font choosers.
//
// Each one reads every argument while it holds the interpreter lock (an
// argument error shows no dialog), lets the lock go while the user answers,
// so that the program's other handlers run meanwhile, and takes it back
// before it builds its result. The toolkit decides whether a dialog may
// block at all: where it may not (the main file before the loop runs, the
// UI thread), it writes its "kbgui: " warning and gives its default at once.

#include "gui_package/dialogs.h"

#include <cstdio>

#include "gui/controls/icon.h"
#include "gui/controls/swatch_grid.h"
#include "gui/dialogs/color_dialog.h"
#include "gui/dialogs/file_dialog.h"
#include "gui/dialogs/find.h"
#include "gui/dialogs/font_dialog.h"
#include "gui/dialogs/message_boxes.h"
#include "gui_package/ui.h"
#include "lang/without_lock.h"

namespace varno::ui {

int iconOf(const std::string& name) {
  std::string n = asciiLower(name);
  if (n == "aucune" || n == "none") return 0;
  if (n == "stop" || n == "erreur" || n == "error") return 1;
  if (n == "attention" || n == "exclamation" || n == "warning") return 2;
  if (n == "question") return 3;
  return 4;
}

namespace {

// The interpreter lock let go while a dialog waits for the user. The
// console lines written so far are pushed out first: they show while the
// user answers, as they do when a handler returns.
WithoutLock unlockForDialog(Interp& ctx) {
  std::fflush(stdout);
  return WithoutLock(ctx);
}

// The message argument: any value, shown as the interpreter shows it.
std::string messageArg(Interp& ctx, const ValueList& args) { return tostr(ctx, arg(args, 1)); }

ValueList alerte(Interp& ctx, const ValueList& args) {
  std::string message = messageArg(ctx, args);
  std::string icon = optStr(ctx, args, 2, "information");
  std::string title = optStr(ctx, args, 3, "");
  if (title.empty()) title = "Attention";
  int code = iconOf(icon);
  {
    WithoutLock free = unlockForDialog(ctx);
    kbgui::alert(code, message, title);
  }
  return {Value()};
}

ValueList confirmer(Interp& ctx, const ValueList& args) {
  std::string message = messageArg(ctx, args);
  int code = iconOf(optStr(ctx, args, 2, "question"));
  int answer;
  {
    WithoutLock free = unlockForDialog(ctx);
    answer = kbgui::confirm(code, message, "Confirmation");
  }
  return {boolV(answer == 1)};
}

ValueList demander(Interp& ctx, const ValueList& args) {
  std::string message = messageArg(ctx, args);
  std::string def = optStr(ctx, args, 2, "");
  std::string answer;
  {
    WithoutLock free = unlockForDialog(ctx);
    answer = kbgui::prompt(kbgui::iconQuestion, message, def, "Input");
  }
  return {strV(answer)};
}

// A chosen path, or nil for the empty text of a cancelled chooser.
Value pathOrNil(const std::string& path) { return path.empty() ? Value() : strV(path); }

ValueList ouvrirfichier(Interp& ctx, const ValueList& args) {
  const LTable* opts = asTable(arg(args, 1));
  std::string title = optField(opts, "titre", "Ouvrir");
  std::string folder = optField(opts, "dossier", "");
  std::string filter = optField(opts, "filtre", "Tous les fichiers|*");
  std::string path;
  {
    WithoutLock free = unlockForDialog(ctx);
    path = kbgui::openFileDialog(title, folder, filter);
  }
  return {pathOrNil(path)};
}

// The title and the starting folder are fixed: only a name and filters
// are taken from the program.
ValueList enregistrerfichier(Interp& ctx, const ValueList& args) {
  const LTable* opts = asTable(arg(args, 1));
  std::string name = optField(opts, "nom", "");
  std::string filter = optField(opts, "filtre", "Tous les fichiers|*");
  std::string path;
  {
    WithoutLock free = unlockForDialog(ctx);
    path = kbgui::saveFileDialog("Enregistrer sous", "", name, filter, true);
  }
  return {pathOrNil(path)};
}

const char* actionWord(kbgui::FindAction a) {
  switch (a) {
    case kbgui::faReplace: return "remplacer";
    case kbgui::faReplaceAll: return "toutremplacer";
    default: return "chercher";
  }
}

ValueList rechercher(Interp& ctx, const ValueList& args) {
  const LTable* opts = asTable(arg(args, 1));
  kbgui::FindRequest req;
  req.findText = optField(opts, "texte", "");
  req.replaceText = optField(opts, "remplacement", "");
  bool replaceMode = optField(opts, "remplacer", false);
  req.matchCase = optField(opts, "casse", false);
  req.wholeWord = optField(opts, "motentier", false);
  req.backwards = optField(opts, "arriere", false);
  int answer;
  {
    WithoutLock free = unlockForDialog(ctx);
    answer = kbgui::findDialog(req, 0, replaceMode, "");
  }
  if (answer != 1) return {Value()};
  return {record({{"action", strV(actionWord(req.action))},
                  {"texte", strV(req.findText)},
                  {"remplacement", strV(req.replaceText)},
                  {"casse", boolV(req.matchCase)},
                  {"motentier", boolV(req.wholeWord)},
                  {"arriere", boolV(req.backwards)}})};
}

ValueList couleur(Interp& ctx, const ValueList& args) {
  kbgui::Color col = kbgui::hex(optStr(ctx, args, 1, "#005FB8"));
  int answer;
  {
    WithoutLock free = unlockForDialog(ctx);
    answer = kbgui::colorDialog(col, "Couleurs");
  }
  if (answer != 1) return {Value()};
  return {strV(kbgui::hexOf(col))};
}

ValueList police(Interp& ctx, const ValueList& args) {
  kbgui::FontChoice choice;
  choice.family = optStr(ctx, args, 1, "DejaVuSans");
  choice.size = optNum(ctx, args, 2, 14);
  int answer;
  {
    WithoutLock free = unlockForDialog(ctx);
    answer = kbgui::fontDialog(choice, "Polices", "The quick brown fox jumps over the lazy dog.");
  }
  if (answer != 1) return {Value()};
  return {record({{"famille", strV(choice.family)},
                  {"taille", numV(choice.size)},
                  {"gras", boolV(choice.bold)},
                  {"italique", boolV(choice.italic)},
                  {"chemin", strV(choice.path)}})};
}

constexpr NativeDef kDialogRows[] = {
    {"alerte", "interface.alerte(message, [icone], [titre])",
     "Message (icone : information, question, attention, stop, aucune).", alerte},
    {"confirmer", "interface.confirmer(message, [icone])", "OK / Annuler ; renvoie un logique.", confirmer},
    {"demander", "interface.demander(message, [defaut])", "Saisie d'un texte.", demander},
    {"ouvrirfichier", "interface.ouvrirfichier{titre=, filtre=, dossier=}",
     "Choix d'un fichier à ouvrir ; nul si annulé.", ouvrirfichier},
    {"enregistrerfichier", "interface.enregistrerfichier{nom=, filtre=}",
     "Choix d'un fichier à enregistrer ; nul si annulé.", enregistrerfichier},
    {"rechercher", "interface.rechercher{texte=, remplacement=, remplacer=, casse=, motentier=}",
     "Boîte Rechercher (et Remplacer) ; renvoie {action, texte, remplacement, casse, motentier, arriere} ou "
     "nul. action : chercher, remplacer, toutremplacer.",
     rechercher},
    {"couleur", "interface.couleur([\"#RRGGBB\"])", "Sélecteur de couleur.", couleur},
    {"police", "interface.police([famille], [taille])", "Sélecteur de police : {famille, taille, gras, italique}.",
     police},
};

}  // namespace

std::span<const NativeDef> dialogRows() { return kDialogRows; }

}  // namespace varno::ui
