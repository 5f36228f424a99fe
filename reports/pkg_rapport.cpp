/*
 * Lets a script fill a designed report zone by zone and write it out as a PDF. Starting a report
 * settles the output path, finds the design, opens a run and returns a table of functions; those
 * functions share one RapportEnv, which holds the run and the list of picture errors. Each call
 * drops a leading report table from its arguments, converts the variables, then hands the step to
 * the report engine. Engine refusals come back to the script as runtime errors that carry the
 * function's name.
 */
#include "reports/pkg_rapport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "base/text.h"
#include "lang/errors.h"
#include "lang/interp.h"
#include "reports/etats/report_draw.h"
#include "reports/etats/report_run.h"
#include "reports/design_file.h"

namespace varno {

namespace {

// Entries alternate between a signature and its description, so they must be added or removed in
// pairs. Adjacent literals with no comma between them form one description.
const char* const kRapportDocs[] = {
    "rapport.debut(pdf, [etat])",
    "Commence un état PDF dessiné avec l'éditeur d'états (Conception > Nouvel état…) : etat_<etat>.prg du projet ; "
    "sans etat, le nom du PDF sans « .pdf ». Chemin relatif : dans le dossier du programme. « début » s'écrit "
    "aussi. Renvoie l'état en cours (r).",
    "r.ajoute(zone, {variable = valeur, ...})",
    "Ajoute une zone à la suite (r:ajoute s'écrit aussi) ; si elle ne tient plus dans la page, nouvelle page (avec "
    "en-tête et pied). Ses {variables} sont remplacées.",
    "r.entete(zone, {variable = valeur, ...})",
    "Remplace l'en-tête (zone « entete » au départ) : pour la page en cours si rien n'y est encore placé, sinon à "
    "partir de la suivante. zone nul : plus d'en-tête. « entête » s'écrit aussi.",
    "r.pied(zone, {variable = valeur, ...})",
    "Remplace le pied (zone « pied » au départ), pour la page en cours et les suivantes ; zone nul : plus de pied.",
    "r.fin()",
    "Calcule {page} et {nombre de page}, écrit le PDF et renvoie son chemin.",
    "r.nombrepages()",
    "Nombre de pages (définitif après r.fin()).",
    "rapport.etats()",
    "Noms des états du projet.",
};

// What the functions of one report object share. `self` only identifies
// the report table when a method call passes it first: the table holds
// these functions, so holding it here would keep both alive for ever.
struct RapportEnv {
  const LTable* self = nullptr;
  ReportRunP run;
  Ref<LTable> errors;  // r.erreurs: filled by fin with the pictures left out
};
using RapportEnvP = std::shared_ptr<RapportEnv>;

// The length test comes first because substr with a wrapped start would throw on a text shorter
// than four bytes.
bool endsWithPdf(std::string_view s) {
  return s.size() >= 4 && equalsIgnoringAsciiCase(s.substr(s.size() - 4), ".pdf");
}

// Folder used for relative PDF paths and for design files. A bare program name such as "a.prg" has
// an empty parent, so the current directory is taken instead, and "." if even that cannot be read.
// The error_code overloads keep file system failures from throwing here.
std::string baseDirOf(const Interp& ctx) {
  std::error_code ec;
  if (!ctx.mainPath.empty()) {
    const std::filesystem::path parent = std::filesystem::path(ctx.mainPath).parent_path();
    if (!parent.empty() && std::filesystem::is_directory(parent, ec)) return parent.string();
  }
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

ReportDesignP designOfText(std::string_view text) { return parseReportCode(text); }

// Tries the project's procedure first, then the file. A procedure that returns something other
// than a string, or text that gives no design, does not end the search: the file still gets its
// turn. What is returned is never null; when both sources fail, a runtime error is raised.
ReportDesignP loadDesign(Interp& ctx, const std::string& name) {
  if (ctx.procs) {
    const Value proc = rawGetStr(*ctx.procs, reportProc(name));
    if (!proc.isNil()) {
      const ValueList result = call(ctx, proc, {});
      if (!result.empty() && result[0].kind == vkStr)
        if (ReportDesignP design = designOfText(result[0].str())) return design;
    }
  }
  // Design files lie beside the program: a name that holds a folder
  // separator or a NUL would read some other file as a design.
  if (name.find('/') == std::string::npos && name.find('\0') == std::string::npos) {
    const std::string file = (std::filesystem::path(baseDirOf(ctx)) / reportFileName(name)).string();
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
      std::ifstream in(file, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A file that could not be opened has its fail bit set without the end-of-file bit, so its
      // empty text is not parsed.
      if (in.good() || in.eof())
        if (ReportDesignP design = designOfText(text)) return design;
    }
  }
  rtError("rapport.debut : état « " + name + " » introuvable (" + reportFileName(name) +
          " : créez-le avec Conception > Nouvel état…)");
}

// Turns the script's table into report variables; nil gives an empty set and any other non-table
// is an error. Only text keys count, so list items are ignored.
ReportVars varsOf(Interp& ctx, std::string_view fname, const Value& value) {
  ReportVars vars;
  if (value.isNil()) return vars;
  if (value.kind != vkTable) rtError(std::string(fname) + " : table de variables attendue ({nom = valeur, ...})");
  const LTable* t = value.t;
  // A text key whose value is nil counts as absent, here and when the pairs are collected below.
  auto hasTextKey = [](const LTable& table) {
    for (size_t i = 0; i < table.slotCount(); ++i)
      if (table.keyAt(i).kind == vkStr && !table.valAt(i).isNil()) return true;
    return false;
  };
  // Accepts the variables wrapped in a one-item list: {{nom = "A"}} is read as {nom = "A"}. One
  // level is unwrapped, and a table that has a text key of its own is taken as it stands.
  if (!hasTextKey(*t) && rawLen(*t) == 1) {
    const Value inner = rawGetInt(*t, 1);
    if (inner.kind == vkTable) t = inner.t;
  }
  // `value` (or the list holding the inner table) keeps t alive; tostr
  // may run script code, so the pairs are taken first.
  const Value keep = tableV(const_cast<LTable*>(t));
  std::vector<std::pair<std::string, Value>> pairs;
  for (size_t i = 0; i < t->slotCount(); ++i)
    if (t->keyAt(i).kind == vkStr && !t->valAt(i).isNil()) pairs.emplace_back(t->keyAt(i).str(), t->valAt(i));
  for (const auto& [key, v] : pairs) vars.set(key, tostr(ctx, v));
  return vars;
}

// The arguments without the report table a method call passes first.
ValueList argsOf(const RapportEnv& env, const ValueList& args) {
  // Compares the table's identity, not its content: r:ajoute("z") arrives as {r, "z"} and becomes
  // {"z"}, while r.ajoute("z") passes unchanged. Afterwards argument 1 is the zone in both forms.
  if (!args.empty() && args[0].kind == vkTable && args[0].t == env.self) return ValueList(args.begin() + 1, args.end());
  return args;
}

// An absent or nil zone becomes an empty name, which is how setHeader and setFooter are told to
// show none. ajoute does not go through here, since it needs a real zone.
std::string zoneArg(Interp& ctx, const ValueList& args, std::string_view fname) {
  if (arg(args, 1).isNil()) return {};
  return checkStr(ctx, args, 1, fname);
}

// Runs an engine step, turning its refusals into errors of the function.
template <class F>
void engineStep(std::string_view fname, F&& step) {
  // Only ReportError is reworded; other exceptions pass through unchanged.
  try {
    step();
  } catch (const ReportError& e) {
    rtError(std::string(fname) + " : " + e.what());
  }
}

// Builds the table the script calls. Each closure captures env by shared pointer, so the run lives
// as long as one of these functions does, even if the script keeps a function and drops the table.
Value reportObject(const ReportRunP& run) {
  Ref<LTable> r = newLib();
  auto env = std::make_shared<RapportEnv>();
  env->self = r.get();
  env->run = run;
  // The same table is published below as r.erreurs, so messages that fin appends show up in the
  // list the script already holds.
  env->errors = newLTable();
  NativeFn ajoute = [env](Interp& ctx, const ValueList& all) -> ValueList {
    const ValueList args = argsOf(*env, all);
    const std::string zone = checkStr(ctx, args, 1, "ajoute");
    // Variables are converted before the engine is called, so if a conversion fails this call
    // places nothing.
    const ReportVars vars = varsOf(ctx, "ajoute", arg(args, 2));
    engineStep("ajoute", [&] { add(*env->run, zone, vars); });
    return {};
  };
  NativeFn entete = [env](Interp& ctx, const ValueList& all) -> ValueList {
    const ValueList args = argsOf(*env, all);
    const std::string zone = zoneArg(ctx, args, "entete");
    const ReportVars vars = varsOf(ctx, "entete", arg(args, 2));
    engineStep("entete", [&] { setHeader(*env->run, zone, vars); });
    return {};
  };
  NativeFn pied = [env](Interp& ctx, const ValueList& all) -> ValueList {
    const ValueList args = argsOf(*env, all);
    const std::string zone = zoneArg(ctx, args, "pied");
    const ReportVars vars = varsOf(ctx, "pied", arg(args, 2));
    engineStep("pied", [&] { setFooter(*env->run, zone, vars); });
    return {};
  };
  NativeFn fin = [env](Interp& ctx, const ValueList&) -> ValueList {
    ReportRun& run = *env->run;
    // Refused only once a file was written: after a failed write (a full
    // disk, a missing right) the program may call fin again.
    if (run.saved) rtError("fin : l'état est déjà terminé (" + run.pdfPath + ")");
    try {
      const std::string path = finish(run);
      // A picture left out is no reason to lose the report, but it is
      // said: on standard error, and in r.erreurs for the program.
      for (const std::string& e : run.imageErrors) {
        // Appends after the current last item, so the list stays without gaps.
        rawSet(*env->errors, intV(rawLen(*env->errors) + 1), strV(e));
        if (ctx.writeErr)
          ctx.writeErr("fin : image absente de « " + displayableText(path) + " » : " + displayableText(e) + "\n");
      }
      return {strV(path)};
    } catch (const VarnoError&) {
      throw;
    } catch (const VarnoStop&) {
      throw;
    } catch (const std::exception& e) {
      rtError("fin : écriture impossible de « " + run.pdfPath + " » (" + errorText(e) + ")");
    }
  };
  NativeFn nombrepages = [env](Interp&, const ValueList&) -> ValueList { return {intV(pageCount(*env->run))}; };
  NativeFn page = [env](Interp&, const ValueList&) -> ValueList {
    // Reports at least 1, so a script asking before the first page exists gets 1 where nombrepages
    // gives 0.
    const int64_t n = pageCount(*env->run);
    return {intV(n < 1 ? 1 : n)};
  };
  // Each pair of spellings holds one and the same function value.
  auto both = [&r](std::string_view a, std::string_view b, NativeFn f) {
    fn(*r, a, std::move(f));
    set(*r, b, get(*r, a));
  };
  both("ajoute", "ajouter", std::move(ajoute));
  both("entete", "entête", std::move(entete));
  both("fin", "terminer", std::move(fin));
  fn(*r, "pied", std::move(pied));
  fn(*r, "nombrepages", std::move(nombrepages));
  fn(*r, "page", std::move(page));
  set(*r, "chemin", strV(run->pdfPath));
  set(*r, "erreurs", tableV(env->errors));
  set(*r, "etat", strV(run->design->name));
  return tableV(r);
}

// Works out both names from the arguments. With "out/facture.pdf" and no etat, the design name is
// "facture"; "out/facture" gives the same name and then receives ".pdf". An empty etat is treated
// like a missing one.
ValueList rapportDebut(Interp& ctx, const ValueList& args) {
  std::string pdf = checkPath(ctx, args, 1, "rapport.debut");
  std::string etat = arg(args, 2).isNil() ? std::string() : checkPath(ctx, args, 2, "rapport.debut");
  if (etat.empty()) {
    const size_t slash = pdf.rfind('/');
    etat = slash == std::string::npos ? pdf : pdf.substr(slash + 1);
    if (endsWithPdf(etat)) etat.resize(etat.size() - 4);
  }
  if (!endsWithPdf(pdf)) pdf += ".pdf";
  const std::string base = baseDirOf(ctx);
  pdf = resolveUnder(base, pdf);
  // The design is loaded before the run is created, so an unknown name raises its error without
  // starting a report.
  ReportDesignP design = loadDesign(ctx, etat);
  return {reportObject(newRun(std::move(design), pdf, base))};
}

// Lists designs held as procedures; files beside the program are not looked at. The five-byte
// prefix is matched in either case and removed, so "ETAT_Facture" is listed as "facture".
ValueList rapportEtats(Interp& ctx, const ValueList&) {
  Ref<LTable> list = newLTable();
  int64_t n = 0;
  if (ctx.procs) {
    const LTable& procs = *ctx.procs;
    for (size_t i = 0; i < procs.slotCount(); ++i) {
      const Value& key = procs.keyAt(i);
      if (key.kind != vkStr || procs.valAt(i).isNil()) continue;
      const std::string_view name = key.str();
      if (name.size() < 5 || !startsWithIgnoringAsciiCase(name, "ETAT_")) continue;
      // The counter advances for kept names alone, which leaves no holes in the list.
      rawSet(*list, intV(++n), strV(asciiLower(name.substr(5))));
    }
  }
  return {tableV(list)};
}

}  // namespace

Value openRapport(Interp&) {
  Ref<LTable> lib = newLib();
  fn(*lib, "debut", rapportDebut);
  fn(*lib, "début", rapportDebut);
  fn(*lib, "etats", rapportEtats);
  return tableV(lib);
}

void initRapport() {
  static std::once_flag once;
  // Repeated or simultaneous calls register the package a single time.
  std::call_once(once, [] {
    registerPackage({"rapport", "États PDF : zones dessinées dans l'éditeur d'états, remplies par le programme", false,
                     openRapport, [] { return docs("rapport", kRapportDocs, std::size(kRapportDocs)); }});
  });
}

}  // namespace varno
