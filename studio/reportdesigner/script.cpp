// The package side of the report designer. Every method checks that its
// receiver is a report canvas, then does its whole work under the UI lock
// (held by a guard, so that an error releases it), marks the canvas for
// redrawing, releases the lock and only then wakes the UI thread: the UI
// thread never draws a half-changed design. Arguments that may run script
// code (a value's __tostring) are read before the lock is taken. Refusals
// of the designer come back as texts; bad arguments and a failed preview
// raise.

#include "studio/reportdesigner/script.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "gui/core/registry.h"
#include "gui_package/canvas_methods.h"
#include "gui_package/data_views.h"
#include "gui_package/ui.h"
#include "reports/design_file.h"
#include "studio/designer_script.h"
#include "studio/reportdesigner/interaction.h"
#include "studio/reportdesigner/operations.h"
#include "studio/reportdesigner/palette.h"

namespace varno {

namespace {

using ui::Ctl;

// The receiver is argument 1, so a method's own arguments start at index 2: in `etat:zoom(2)` the
// factor is `args` 2.
ReportCanvasP rsReceiver(Interp& ctx, const ValueList& args, const std::string& method) {
  // The literal is cut after \xA9 because a hex escape takes every hex digit that follows: joined,
  // the "d" of "diteur" would be read as part of the escape.
  return ui::canvasReceiver<ReportCanvas>(ctx, args, method,
                                          "\xC3\xA9"
                                          "diteur d'\xC3\xA9tat attendu");
}

// Turns the designer's convention (empty text means no refusal) into the script's: nil when there
// is nothing to report, so that a program can test the result directly.
Value rsTextOrNil(const std::string& s) { return s.empty() ? Value() : strV(s); }

// --- Methods -----------------------------------------------------------------------------

ValueList rsNom(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(rsReceiver(ctx, args, "nom"), [](ReportCanvas& c) { return ValueList{strV(c.design->name)}; });
}

// The text is generated from the design in memory at each call, so it includes changes made on the
// canvas since the design was opened.
ValueList rsCode(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(rsReceiver(ctx, args, "code"),
                      [](ReportCanvas& c) { return ValueList{strV(generateReportCode(*c.design))}; });
}

ValueList rsCodeExemple(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(rsReceiver(ctx, args, "codeexemple"),
                      [](ReportCanvas& c) { return ValueList{strV(reportExampleCode(*c.design))}; });
}

// Builds a flat list in tree order: the report, then each band followed directly by its items.
// "niveau" gives the depth (0, 1, 2), so a caller can rebuild the tree from the order alone.
ValueList rsNoeuds(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(rsReceiver(ctx, args, "noeuds"), [](ReportCanvas& c) {
    std::vector<Value> rows;
    const ReportDesign& d = *c.design;
    // A path is the names from the root down, joined by tabs. For a report "facture" with a band
    // "corps" holding "texte1", the item's path is "état facture", tab, "corps", tab, "texte1".
    // Paths rest on names and change with a rename; the uid is what selectionner and renommer
    // take.
    const std::string top = "\xC3\xA9tat " + d.name;
    rows.push_back(record({{"uid", intV(d.uid)},
                           {"nom", strV(d.name)},
                           {"genre", strV("etat")},
                           {"chemin", strV(top)},
                           {"niveau", intV(0)},
                           {"conteneur", boolV(true)}}));
    // The report's own row says "conteneur" even without bands, whereas a band says so only when
    // it holds at least one item.
    for (const ReportBandP& b : d.bands) {
      const std::string path = top + "\t" + b->name;
      rows.push_back(record({{"uid", intV(b->uid)},
                             {"nom", strV(b->name)},
                             {"genre", strV("zone")},
                             {"chemin", strV(path)},
                             {"niveau", intV(1)},
                             {"conteneur", boolV(!b->items.empty())}}));
      for (const ReportItemP& it : b->items)
        rows.push_back(record({{"uid", intV(it->uid)},
                               {"nom", strV(it->name)},
                               {"genre", strV(it->kind)},
                               {"chemin", strV(path + "\t" + it->name)},
                               {"niveau", intV(2)},
                               {"conteneur", boolV(false)}}));
    }
    return ValueList{listValue(rows)};
  });
}

ValueList rsSelection(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(rsReceiver(ctx, args, "selection"),
                      [](ReportCanvas& c) { return ValueList{intV(selectedUid(c))}; });
}

// Without an argument, or with nil, the report itself becomes the selection, through its own uid.
// The method returns no value.
ValueList rsSelectionner(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(rsReceiver(ctx, args, "selectionner"), [&](ReportCanvas& c) {
    const int64_t uid = arg(args, 2).isNil() ? c.design->uid : checkInt(ctx, args, 2, "selectionner");
    selectUid(c, uid);
    return ValueList{};
  });
}

ValueList rsElement(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(rsReceiver(ctx, args, "element"), [](ReportCanvas& c) {
    const int64_t uid = selectedUid(c);
    const ReportNodeHit hit = findNode(c, uid);
    // The report's name and kind are the starting values and stay in place unless the selected uid
    // leads to a band or an item, so the record is filled in every case.
    std::string name = c.design->name, kind = "etat";
    // Kind 2 is an item and kind 1 a band. The pointer is tested as well before it is followed.
    if (hit.kind == 2 && hit.item) {
      name = hit.item->name;
      kind = hit.item->kind;
    } else if (hit.kind == 1 && hit.band) {
      name = hit.band->name;
      kind = "zone";
    }
    return ValueList{record({{"uid", intV(uid)},
                             {"nom", strV(name)},
                             {"genre", strV(kind)},
                             {"titre", strV(selectionTitle(c))},
                             {"aide", strV(selectionHelp(c))}})};
  });
}

// Each row carries its "cible", which the caller passes back as the last argument of
// fixerpropriete to write to the same place the value came from.
ValueList rsProprietes(Interp& ctx, const ValueList& args) {
  return ui::onCanvas(rsReceiver(ctx, args, "proprietes"), [](ReportCanvas& c) {
    std::vector<Value> rows;
    for (const InspectorRow& r : inspectorRows(c))
      rows.push_back(record({{"nom", strV(r.def.name)},
                             {"genre", strV(kindName(r.def.kind))},
                             {"valeur", strV(r.value)},
                             {"choix", toV(r.def.choices)},
                             {"cible", strV(r.target)}}));
    return ValueList{listValue(rows)};
  });
}

ValueList rsFixerPropriete(Interp& ctx, const ValueList& args) {
  const char* f = "fixerpropriete";
  const std::string name = checkStr(ctx, args, 2, f);
  // A value of any type is accepted and turned into text; nil becomes the empty text. This stays
  // outside the lambda because tostr can run the script's __tostring, which must not happen under
  // the UI lock.
  const std::string value = arg(args, 3).isNil() ? std::string() : tostr(ctx, arg(args, 3));
  // Without a target the change goes to the ordinary properties, "prop"; the rows for position and
  // size need "geom".
  const std::string target = arg(args, 4).isNil() ? std::string("prop") : checkStr(ctx, args, 4, f);
  return ui::onCanvas(rsReceiver(ctx, args, f), [&](ReportCanvas& c) {
    return ValueList{rsTextOrNil(setSelectionValue(c, target, name, value))};
  });
}

ValueList rsRenommer(Interp& ctx, const ValueList& args) {
  const char* f = "renommer";
  const int64_t uid = checkInt(ctx, args, 2, f);
  const std::string name = checkStr(ctx, args, 3, f);
  const std::string project = optPath(ctx, args, 4, f, "");
  return ui::onCanvas(rsReceiver(ctx, args, f), [&](ReportCanvas& c) {
    // Both texts come from the one rename and are returned together. Either is nil when empty, so
    // a caller tests "message" for a refusal and "ancien" for a former name to deal with.
    const auto [message, previous] = renameNode(c, uid, name, project);
    return ValueList{record({{"message", rsTextOrNil(message)}, {"ancien", rsTextOrNil(previous)}})};
  });
}

ValueList rsSupprimer(Interp& ctx, const ValueList& args) {
  return ui::editCanvas(rsReceiver(ctx, args, "supprimer"), [](ReportCanvas& c) { deleteSelected(c); });
}

// monter and descendre are one operation with a step of -1 or +1 in the order of the list.
ValueList rsMonter(Interp& ctx, const ValueList& args) {
  return ui::editCanvas(rsReceiver(ctx, args, "monter"), [](ReportCanvas& c) { moveSelected(c, -1); });
}

ValueList rsDescendre(Interp& ctx, const ValueList& args) {
  return ui::editCanvas(rsReceiver(ctx, args, "descendre"), [](ReportCanvas& c) { moveSelected(c, 1); });
}

ValueList rsNouvelleZone(Interp& ctx, const ValueList& args) {
  const std::string kind = optStr(ctx, args, 2, "nouvellezone", "zone");
  // With selKind at 0, selBand is not consulted: null is passed and addBand chooses the place
  // without a reference band.
  return ui::editCanvas(rsReceiver(ctx, args, "nouvellezone"),
                        [&](ReportCanvas& c) { addBand(c, kind, c.selKind != 0 ? c.selBand : nullptr); });
}

ValueList rsZoom(Interp& ctx, const ValueList& args) {
  // A call without a factor multiplies by 1 and so simply reads the current zoom.
  const double factor = arg(args, 2).isNil() ? 1.0 : checkNum(ctx, args, 2, "zoom");
  return ui::onCanvas(rsReceiver(ctx, args, "zoom"), [&](ReportCanvas& c) {
    const double scale = factor * c.zoom;
    // The scale stays within 1.5 to 8, so a zero or negative factor ends at 1.5 and an infinite
    // one at 8. std::clamp would let NaN through, and a NaN scale would stay NaN under every later
    // factor; hence the test.
    if (!std::isnan(scale)) c.zoom = std::clamp(scale, 1.5, 8.0);  // NaN keeps the scale
    // A scale of 3 counts as 100 %, which makes the range 50 to 267 %. From 3, a factor of 1.25
    // gives 3.75 and returns 125; from 6, a factor of 2 is cut to 8 and returns 267.
    return ValueList{numV(std::round(c.zoom / 3 * 100))};
  });
}

// Two kinds of trouble are kept apart: an exception from writePreview becomes a script error,
// while the problems it returns are handed back as text beside the path.
ValueList rsApercu(Interp& ctx, const ValueList& args) {
  const std::string path = checkPath(ctx, args, 2, "apercu");
  const std::string project = optPath(ctx, args, 3, "apercu", "");
  const ReportCanvasP canvas = rsReceiver(ctx, args, "apercu");
  // Declared outside the lambda so that the outcome survives it; the lambda's own empty result is
  // ignored.
  std::optional<std::string> failure;
  std::vector<std::string> problems;
  ui::onCanvas(canvas, [&](ReportCanvas& c) {
    try {
      problems = writePreview(c.design, path, project);
    } catch (const std::exception& e) {
      failure = e.what();  // raised once the lock is released
    }
    return ValueList{};
  });
  if (failure) rtError("apercu : " + *failure);
  std::string joined;
  // The separator goes before each problem but the first: "a" and "b" give "a; b", and no problems
  // give an empty "erreurs".
  for (const std::string& p : problems) joined += (joined.empty() ? "" : "; ") + p;
  return {record({{"chemin", strV(path)}, {"erreurs", strV(joined)}})};
}

// --- Constructors ----------------------------------------------------------------------

ValueList rsEtat(Interp& ctx, const ValueList& args) {
  // A file takes precedence over a name: when both are given, the design is read from the file and
  // the name is not used. With neither, a new report is called "etat1".
  const DesignerOptions o = designerOptions(args, "etat1");
  ReportDesignP design;
  if (o.file.empty()) {
    design = newReport(o.name);
  } else {
    // A text that holds no report description gives a null design, which must be refused here: the
    // canvas methods follow c.design without testing it.
    design = parseReportCode(readDesignFile(ctx, o.file, "interface.etat"));
    if (!design)
      rtError("interface.etat : \xC2\xAB " + o.file + " \xC2\xBB ne contient pas de description d'\xC3\xA9tat");
  }
  return {ui::newCtl(ctx, newReportCanvas(design, o.project), "etat")};
}

// The argument must be a report canvas. The palette is created on that canvas, so its clicks and
// drags act on the same design that the methods here read and change.
ValueList rsPaletteEtat(Interp& ctx, const ValueList& args) {
  return paletteConstructor<ReportCanvas>(ctx, args, "etat",
                                          "interface.paletteetat : \xC3\xA9"
                                          "diteur d'\xC3\xA9tat attendu",
                                          newReportPalette, "paletteetat");
}

// A row holds the script name, the signature, the help text and the function. Signature and help
// are plain texts, so a change in how a function reads its arguments must be repeated here by
// hand.
constexpr NativeDef kRsConstructors[] = {
    {"etat", "interface.etat{projet=, fichier= | nom=}",
     "Canevas de l'éditeur d'états : zones à l'échelle, glisser-déposer, poignées, repères, hauteur des zones. "
     "fichier : etat_<nom>.prg à rouvrir ; nom : état neuf. surselection : sélection ; surchangement : état modifié "
     "à la souris ou au clavier.",
     rsEtat},
    {"paletteetat", "interface.paletteetat(etat)",
     "Palette de l'éditeur d'états : zones et éléments à glisser sur l'état, ou à cliquer.", rsPaletteEtat},
};

// The part before the colon in a signature stands for the receiver, so the first argument in
// brackets is the one its function reads at index 2.
constexpr NativeDef kRsMethods[] = {
    {"nom", "etat:nom()", "Nom de l'état.", rsNom},
    {"code", "etat:code()", "Texte de etat_<nom>.prg (fonction ETAT_<NOM>).", rsCode},
    {"codeexemple", "etat:codeexemple()",
     "Code Varno+ qui remplit l'état (rapport.debut, r.ajoute… avec les variables de chaque zone).", rsCodeExemple},
    {"noeuds", "etat:noeuds()",
     "L'état, ses zones et leurs éléments : liste de {uid, nom, genre, chemin, niveau, conteneur}.", rsNoeuds},
    {"selection", "etat:selection()", "uid de la sélection.", rsSelection},
    {"selectionner", "etat:selectionner([uid])", "Sélectionne (sans argument : l'état).", rsSelectionner},
    {"element", "etat:element()",
     "{uid, nom, genre, titre, aide} de la sélection (genre : etat, zone, texte, rectangle, ligne, image).", rsElement},
    {"proprietes", "etat:proprietes()",
     "Propriétés de la sélection : liste de {nom, genre, valeur, choix, cible} (cible geom : position, taille, "
     "hauteur en mm).",
     rsProprietes},
    {"fixerpropriete", "etat:fixerpropriete(nom, valeur, [cible])",
     "Modifie la sélection ; nul si c'est fait, sinon le message d'erreur.", rsFixerPropriete},
    {"renommer", "etat:renommer(uid, nom, projet)",
     "Renomme l'état, une zone ou un élément : {message, ancien} (ancien : ancien nom de l'état, dont le fichier "
     "est à supprimer).",
     rsRenommer},
    {"supprimer", "etat:supprimer()", "Supprime la sélection.", rsSupprimer},
    {"monter", "etat:monter()", "Zone plus haut, élément dessiné plus tôt.", rsMonter},
    {"descendre", "etat:descendre()", "Zone plus bas, élément dessiné plus tard.", rsDescendre},
    {"nouvellezone", "etat:nouvellezone([genre])", "Ajoute une zone (zone, entete ou pied).", rsNouvelleZone},
    {"zoom", "etat:zoom([facteur])", "Multiplie l'échelle ; renvoie le zoom en %.", rsZoom},
    {"apercu", "etat:apercu(chemin, [projet])", "Écrit un PDF d'aperçu (chaque zone trois fois) : {chemin, erreurs}.",
     rsApercu},
};

}  // namespace

// Both tables are constants with static storage, so they remain valid for the whole run of the
// process after being handed over.
void initReportDesigner() { ui::setReportDesignerRows(kRsConstructors, kRsMethods); }

}  // namespace varno
