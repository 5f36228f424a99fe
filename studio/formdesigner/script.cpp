// The package side of the form designer. Every method but
// ajouterpersonnalise checks its receiver is a form canvas, then works
// under the GUI lock, marks the canvas for redrawing and wakes the UI
// thread once the lock is released. Elements are named by uid. Refusals of
// the designer (a rename, a colour, a palette entry) come back as texts;
// bad arguments raise.

#include "studio/formdesigner/script.h"

#include "base/text.h"
#include "gui/core/registry.h"
#include "gui_package/canvas_methods.h"
#include "gui_package/data_views.h"
#include "gui_package/ui.h"
#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/form_codegen.h"
#include "studio/formdesigner/form_json.h"
#include "studio/designer_script.h"
#include "studio/palette_file.h"
#include "studio/varnolang.h"
#include "studio/formdesigner/canvas.h"
#include "studio/formdesigner/interaction.h"
#include "studio/formdesigner/operations.h"
#include "studio/formdesigner/palette.h"

namespace varno::designer {

namespace {

using ui::Ctl;

// The receiver is argument 1, so a method's own arguments start at position 2: the uid of
// selectionner(uid) is read at 2, that of fixerpropriete(nom, valeur, uid) at 4.
FormCanvasP receiver(Interp& ctx, const ValueList& args, const std::string& method) {
  return ui::canvasReceiver<FormCanvas>(ctx, args, method, "concepteur attendu");
}

// The element of the optional uid argument: the current node, or the root.
FormNodeP nodeArg(Interp& ctx, const FormCanvas& c, const ValueList& args, int64_t pos, const std::string& method) {
  // A missing uid means the selection, or the root when nothing is selected. Callers dereference
  // the result without a test, which holds because an unknown uid raises below instead of giving
  // null.
  if (arg(args, pos).isNil()) return c.selected ? c.selected : c.model->root;
  const int64_t uid = checkInt(ctx, args, pos, method);
  FormNodeP n = nodeByUid(c, uid);
  if (!n) rtError(method + " : élément inconnu (uid " + std::to_string(uid) + ")");
  return n;
}

// A procedure name reaches the source after "@": an identifier that is no
// keyword of the language.
bool isProcedureName(const std::string& s) { return isIdent(s) && !isKeyword(asciiLower(s)); }

// --- Methods -------------------------------------------------------------------

ValueList mNom(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(receiver(ctx, args, "nom"), [](FormCanvas& c) { return ValueList{strV(c.model->root->name)}; });
}

// Checks the names again before generating anything. The root follows isFormName and the others
// isIdent, the same pair of rules as canvasRename, so a name that entered the model another way,
// for instance from a file, is also held to them. The message gives the uid so that the program
// can find the element.
ValueList mCode(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(receiver(ctx, args, "code"), [](FormCanvas& c) {
    for (const FormNodeP& n : allNodes(*c.model)) {
      const bool ok = n == c.model->root ? isFormName(n->name) : isIdent(n->name);
      if (!ok) rtError("code : nom invalide « " + n->name + " » (uid " + std::to_string(n->uid) + ")");
    }
    try {
      return ValueList{strV(generateCode(*c.model))};
    } catch (const FormCodeError& e) {
      // Turns the generator's exception into a script error carrying the method's name.
      rtError(std::string("code : ") + e.what());
    }
  });
}

ValueList mCodeAssocie(Interp& ctx, const ValueList& args) {
  // A nil argument only reads the path. With a path, the new value is stored first and then
  // returned, so both forms answer with the path now in the model. No Change is emitted, and
  // nothing is rebuilt because the preview does not show the path.
  const bool set = !arg(args, 2).isNil();
  const std::string path = set ? checkPath(ctx, args, 2, "codeassocie") : std::string();
  return ui::onCanvas(receiver(ctx, args, "codeassocie"), [&](FormCanvas& c) {
    if (set) c.model->code = path;
    return ValueList{strV(c.model->code)};
  });
}

ValueList mNoeuds(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(receiver(ctx, args, "noeuds"), [](FormCanvas& c) {
    std::vector<Value> rowsOut;
    for (const FormNodeP& n : allNodes(*c.model)) {
      int64_t level = 0;
      // Counts the parents above the node: the root has level 0, a panel directly on the form 1,
      // and a button inside that panel 2.
      for (FormNodeP p = n->parent.lock(); p; p = p->parent.lock()) ++level;
      // Here "conteneur" tells whether the node has children now. An empty panel gives false,
      // although mElement answers true for it because it goes by kind.
      rowsOut.push_back(record({{"uid", intV(n->uid)},
                                {"nom", strV(n->name)},
                                {"genre", strV(n->kind)},
                                {"chemin", strV(pathOfNode(n.get()))},
                                {"niveau", intV(level)},
                                {"conteneur", boolV(!n->children.empty())}}));
    }
    return ValueList{listValue(rowsOut)};
  });
}

ValueList mSelection(Interp& ctx, const ValueList& args) {
  // With nothing selected the answer is the root's uid, so the program gets a usable uid in both
  // cases.
  return ui::onCanvas(receiver(ctx, args, "selection"),
                      [](FormCanvas& c) { return ValueList{intV(c.selected ? c.selected->uid : c.model->root->uid)}; });
}

ValueList mSelectionner(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(receiver(ctx, args, "selectionner"), [&](FormCanvas& c) {
    // The nil case is handled here because nodeArg would fall back to the current selection,
    // whereas this method then selects the form itself.
    FormNodeP n = arg(args, 2).isNil() ? c.model->root : nodeArg(ctx, c, args, 2, "selectionner");
    c.selected = n;  // no Selection event: the program chose it
    // Opens the enclosing tab pages, so that an element on a hidden page comes into view once
    // selected.
    showNode(c, n.get());
    return ValueList{};
  });
}

ValueList mElement(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(receiver(ctx, args, "element"), [&](FormCanvas& c) {
    FormNodeP n = nodeArg(ctx, c, args, 2, "element");
    // Goes by what the kind can hold, not by present children; the form's own kind is tested by
    // name beside isContainerKind.
    const bool box = n->kind == "fenetre" || isContainerKind(n->kind);
    return ValueList{record({{"uid", intV(n->uid)},
                             {"nom", strV(n->name)},
                             {"genre", strV(n->kind)},
                             {"racine", boolV(n == c.model->root)},
                             {"conteneur", boolV(box)}})};
  });
}

ValueList mProprietes(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(receiver(ctx, args, "proprietes"), [&](FormCanvas& c) {
    FormNodeP n = nodeArg(ctx, c, args, 2, "proprietes");
    std::vector<Value> out;
    // The list depends on the layout of the node's parent as well as on its kind. After a move to
    // another container, or a change of that container's layout, an inspector has to ask again:
    // "x" and "y", for example, come and go with "absolue".
    for (const PropDef& d : visibleProps(*n))
      out.push_back(record({{"nom", strV(d.name)},
                            {"genre", strV(kindName(d.kind))},
                            {"valeur", strV(getProp(*n, d.name))},
                            {"choix", toV(d.choices)}}));
    return ValueList{listValue(out)};
  });
}

ValueList mFixerPropriete(Interp& ctx, const ValueList& args) {
  const std::string name = checkStr(ctx, args, 2, "fixerpropriete");
  // The model is given texts, so a value that is not a string is converted, and nil becomes an
  // empty text.
  const std::string value = arg(args, 3).isNil() ? std::string() : tostr(ctx, arg(args, 3));
  return ui::onCanvas(receiver(ctx, args, "fixerpropriete"), [&](FormCanvas& c) {
    FormNodeP n = nodeArg(ctx, c, args, 4, "fixerpropriete");
    // The script says "nom" where the model's key is "name"; the translated key sends
    // canvasSetProp to canvasRename with its checks on form and uniqueness. Nil tells the program
    // that the edit was made, a text that it was refused and the model left alone. The program
    // gets no Change for its own edit.
    const std::string refusal = canvasSetProp(c, *n, name == "nom" ? "name" : name, value);
    return ValueList{refusal.empty() ? Value() : strV(refusal)};
  });
}

ValueList mEvenements(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(receiver(ctx, args, "evenements"), [&](FormCanvas& c) {
    FormNodeP n = nodeArg(ctx, c, args, 2, "evenements");
    std::vector<Value> out;
    // Starts from the events of the kind, so one without a procedure is listed too.
    for (const std::string& e : eventsOf(n->kind))
      out.push_back(record({{"nom", strV(e)}, {"procedure", strV(handlerFor(*n, e))}}));
    return ValueList{listValue(out)};
  });
}

ValueList mAssocier(Interp& ctx, const ValueList& args) {
  const std::string event = checkStr(ctx, args, 2, "associer");
  const std::string proc = arg(args, 3).isNil() ? std::string() : tostr(ctx, arg(args, 3));
  return ui::onCanvas(receiver(ctx, args, "associer"), [&](FormCanvas& c) {
    FormNodeP n = nodeArg(ctx, c, args, 4, "associer");
    // Both texts are written into the form's source.
    if (!isIdent(event)) rtError("associer : nom d'événement invalide « " + event + " »");
    // An empty procedure skips the check because it stands for removing the association. Any other
    // name must be an identifier and, with its case folded, no keyword. Both checks come before
    // setHandler, so a refused call leaves the existing association in place.
    if (!proc.empty() && !isProcedureName(proc)) rtError("associer : nom de procédure invalide « " + proc + " »");
    setHandler(*n, event, proc);
    return ValueList{};
  });
}

ValueList mSupprimer(Interp& ctx, const ValueList& args) {
  // Works on the selection and takes no uid, so a program selects the element first. With the form
  // itself selected nothing is removed.
  return ui::editCanvas(receiver(ctx, args, "supprimer"), [](FormCanvas& c) { deleteSelected(c); });
}

ValueList mMonter(Interp& ctx, const ValueList& args) {
  // An offset of -1 swaps the element with the sibling before it. For a first child the target
  // index would be -1, so moveSelected returns without touching the model or emitting an event;
  // mDescendre meets the same stop after the last sibling.
  return ui::editCanvas(receiver(ctx, args, "monter"), [](FormCanvas& c) { moveSelected(c, -1); });
}

ValueList mDescendre(Interp& ctx, const ValueList& args) {
  return ui::editCanvas(receiver(ctx, args, "descendre"), [](FormCanvas& c) { moveSelected(c, 1); });
}

ValueList mSortir(Interp& ctx, const ValueList& args) {
  // Does nothing, without an error, for the form, for an element directly on the form, which has
  // no outer container to go to, and for a tab page, which cannot leave its tab.
  return ui::editCanvas(receiver(ctx, args, "sortir"), [](FormCanvas& c) { moveOut(c); });
}

bool hasControlByte(std::string_view s) {
  // Reading the bytes as unsigned matters: the UTF-8 bytes of "é" are 0xC3 0xA9, which a signed
  // char would make negative and so below 0x20. Tabs and line ends count as control bytes.
  for (unsigned char ch : s)
    if (ch < 0x20 || ch == 0x7F) return true;
  return false;
}

// Edits the project's palette and not a form, so it neither looks at its receiver nor goes through
// onCanvas. Arguments of the wrong type raise, while a refused entry comes back as a text and
// success as nil.
ValueList mAjouterPersonnalise(Interp& ctx, const ValueList& args) {
  const char* f = "ajouterpersonnalise";
  const std::string project = checkPath(ctx, args, 2, f);
  const std::string kind = checkStr(ctx, args, 3, f);
  const std::string base = checkStr(ctx, args, 4, f);
  const std::string expression = checkStr(ctx, args, 5, f);
  if (!isIdent(kind)) return {strV("nom invalide : « " + kind + " »")};
  {
    const PaletteEntry e = findEntry(base);
    // A base must be its own base. A custom kind built on another carries that other kind in its
    // base field and is refused, so custom kinds do not chain. The form and the kinds made by
    // their parent are refused because they cannot be created on their own.
    if (base == "fenetre" || madeByParent(base) || e.base != base)
      return {strV("contrôle de base inconnu : « " + base + " »")};
  }
  const std::string ctor(stripAsciiBlanks(expression));
  if (ctor.empty()) return {strV("expression vide")};
  // The expression becomes one line of generated source.
  if (hasControlByte(ctor)) return {strV("expression invalide : une seule ligne sans caractère de contrôle")};
  bool ok;
  {
    // Taken by hand since onCanvas is not used here. The preview resolves user kinds under this
    // same lock, so the entry must not change while a preview is being built.
    kbgui::GuiLock hold;
    ok = addCustomEntry(project, kind, base, ctor);
  }
  if (!ok) return {strV("écriture impossible de kbvarno_palette.json")};
  return {Value()};
}

// --- Constructors ----------------------------------------------------------------

ValueList concepteur(Interp& ctx, const ValueList& args) {
  const DesignerOptions o = designerOptions(args, "1");
  // The project's custom kinds are loaded before the model is read and the canvas made, so both
  // steps find them in place.
  if (!o.project.empty()) {
    kbgui::GuiLock hold;
    loadCustomPalette(o.project);
  }
  FormModelP model;
  // A file takes precedence over a name, which is then not even checked. A file without a form
  // design gives a null model and raises, so the canvas below is made from a real one.
  if (o.file.empty()) {
    if (!isFormName(o.name)) rtError("interface.concepteur : nom de formulaire invalide « " + o.name + " »");
    model = newModel(o.name);
  } else {
    model = parseModel(readDesignFile(ctx, o.file, "interface.concepteur"));
    if (!model) rtError("interface.concepteur : « " + o.file + " » ne contient pas de dessin de formulaire");
  }
  FormCanvasP canvas = newFormCanvas(model);
  {
    kbgui::GuiLock hold;
    // Set directly instead of through select, so opening a designer emits no Selection, and the
    // canvas already has a selection when the program receives it.
    canvas->selected = model->root;
  }
  return {ui::newCtl(ctx, canvas, "concepteur")};
}

ValueList palette(Interp& ctx, const ValueList& args) {
  // The view shares ownership of the canvas, so the canvas lives at least as long as its palette.
  return paletteConstructor<FormCanvas>(ctx, args, "concepteur", "interface.palette : concepteur attendu",
                                        newPaletteView, "palette");
}

constexpr NativeDef kConstructors[] = {
    {"concepteur", "interface.concepteur{projet=, fichier= | nom=}",
     "Canevas du concepteur de formulaires : aperçu réel, glisser-déposer, repères, poignées. fichier : "
     "form_<nom>.prg à rouvrir ; nom : nouveau formulaire. surselection : élément sélectionné ; surchangement : "
     "dessin modifié à la souris ou au clavier.",
     concepteur},
    {"palette", "interface.palette(concepteur)",
     "Palette du concepteur : glisser un contrôle sur le canevas, ou cliquer pour l'ajouter au conteneur "
     "sélectionné.",
     palette},
};

// A row holds the method's name, its signature, its help text and its function. The functions
// repeat the name in their error messages, so a renamed method must be changed in both places.
constexpr NativeDef kMethods[] = {
    {"nom", "concepteur:nom()", "Nom du formulaire.", mNom},
    {"code", "concepteur:code()", "Texte de form_<nom>.prg (fonction FORM<NOM>_OUVRIR et dessin).", mCode},
    {"codeassocie", "concepteur:codeassocie([chemin])",
     "Fichier de code du formulaire (relatif au projet) ; avec un argument : le fixe.", mCodeAssocie},
    {"noeuds", "concepteur:noeuds()",
     "Éléments du formulaire : liste de {uid, nom, genre, chemin, niveau, conteneur} (chemin : celui de la "
     "hiérarchie).",
     mNoeuds},
    {"selection", "concepteur:selection()", "uid de l'élément sélectionné.", mSelection},
    {"selectionner", "concepteur:selectionner([uid])", "Sélectionne un élément (sans argument : la fenêtre).",
     mSelectionner},
    {"element", "concepteur:element([uid])",
     "{uid, nom, genre, racine, conteneur} d'un élément (sélectionné par défaut).", mElement},
    {"proprietes", "concepteur:proprietes([uid])",
     "Propriétés à montrer : liste de {nom, genre, valeur, choix} ; genre : texte, entier, nombre, logique, choix, "
     "couleur, liste.",
     mProprietes},
    {"fixerpropriete", "concepteur:fixerpropriete(nom, valeur, [uid])",
     "Modifie une propriété (« nom » renomme) ; nul si c'est fait, sinon le message d'erreur.", mFixerPropriete},
    {"evenements", "concepteur:evenements([uid])", "Événements de l'élément : liste de {nom, procedure}.", mEvenements},
    {"associer", "concepteur:associer(evenement, procedure, [uid])",
     "Associe une procédure à un événement (\"\" : retire l'association).", mAssocier},
    {"supprimer", "concepteur:supprimer()", "Supprime l'élément sélectionné.", mSupprimer},
    {"monter", "concepteur:monter()", "Plus tôt dans l'ordre d'affichage.", mMonter},
    {"descendre", "concepteur:descendre()", "Plus tard dans l'ordre d'affichage.", mDescendre},
    {"sortir", "concepteur:sortir()", "Sort l'élément de son conteneur.", mSortir},
    {"ajouterpersonnalise", "concepteur:ajouterpersonnalise(projet, genre, base, expression)",
     "Ajoute à la palette un contrôle créé par une fonction Varno+ (kbvarno_palette.json) ; nul ou le message "
     "d'erreur.",
     mAjouterPersonnalise},
};

}  // namespace

// The tables are private to this file and reach the GUI package through this call. They have
// static storage, so they stay valid after it returns.
void initFormDesigner() { ui::setFormDesignerRows(kConstructors, kMethods); }

}  // namespace varno::designer
