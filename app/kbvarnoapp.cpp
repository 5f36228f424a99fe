#include "app/kbvarnoapp.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "app/signals.h"
#include "app/tls.h"
#include "base/dynlib.h"
#include "base/errno_text.h"
#include "base/paths.h"
#include "gui/sdl3.h"
#include "gui_package/pkg_interface.h"
#include "lang/api.h"
#include "lang/errors.h"
#include "lang/fonctions.h"
#include "lang/interp.h"
#include "lang/without_lock.h"
#include "lang/lexer.h"
#include "media/pkg_audio.h"
#include "media/pkg_dessin.h"
#include "llm/pkg_gguf.h"
#include "llm/pkg_llm.h"
#include "packages/pkg_donnees.h"
#include "packages/pkg_es.h"
#include "packages/firebird/pkg_firebird.h"
#include "packages/net/pkg_reseau.h"
#include "packages/db/pkg_sqlite.h"
#include "packages/pkg_systeme.h"
#include "packages/taches/pkg_taches.h"
#include "packages/webview/pkg_webview.h"
#include "reports/pkg_rapport.h"
#include "packages/db/zones.h"
#include "pictures/imagedecode.h"
#include "studio/reportdesigner/script.h"
#include "studio/codeeditor/install.h"
#include "studio/formdesigner/script.h"
#include "studio/pkg_varno.h"
#include "train/pkg_train.h"

namespace varno {

namespace {

// Kept by startProcess for programArgs.
int procArgc = 0;
char** procArgv = nullptr;

// The folder of the running executable, zero-terminated; empty when not
// found.
char exeFolder[4096];

// The installed project and its root; replaced as a whole by installBundle.
Bundle installed;
std::string rootDir;

// The folder of the runtime's file as the platform reports it: the
// executable, or the shared object when the runtime is a library ("" when
// it cannot be resolved).
std::string platformExeFolder() {
  std::error_code ec;
  std::filesystem::path file = std::filesystem::canonical(runtimeFile(), ec);
  return ec ? std::string() : file.parent_path().string();
}

void findExecutableFolder() {
  std::string dir = executableDir().value_or("").substr(0, sizeof exeFolder - 1);
  memcpy(exeFolder, dir.c_str(), dir.size() + 1);
}

// A module initialiser failed; what() is the line for standard error. The
// executable ends with it, the library hands it to its host.
struct StartupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs one module initialiser; an error escaping it becomes a StartupError.
template <class F>
void initStep(const char* module, F&& init) {
  try {
    init();
  } catch (const std::bad_alloc&) {
    throw;  // the message below would need memory too: ended by main
  } catch (const std::exception& e) {
    throw StartupError(std::string("kbvarno+ : échec de l'initialisation de ") + module + " : " + e.what());
  } catch (...) {
    throw StartupError(std::string("kbvarno+ : échec de l'initialisation de ") + module);
  }
}

// Raises a StartupError when a loader step reported a failure.
void requireLoaded(const std::string& failure) {
  if (!failure.empty()) throw StartupError(failure);
}

// Every module initialiser, in start-up order. The package registry takes
// the order of the registrations made here, so a module that lands adds its
// call at its numbered place and nowhere else. A library leaves the process
// signals to its host.
// Window icons are read by the pictures' decoders (PNG or JPEG).
IconPicture decodeIcon(const std::string& path) {
  picture::DecodedImage d = picture::decodeImageFile(path);
  return {d.width, d.height, std::string(d.pixels.view())};
}

void initModules(bool processSignals) {
  if (processSignals) initStep("signaux", installFatalSignals);  //  1 process signals
  requireLoaded(kbgui::tryLoadSdl3());                           //  2 sdl3
  requireLoaded(loadTlsLibraries());                             //  3 TLS libraries
                                                                 //  4 core (GUI)
                                                                 //  5 pdfium
                                                                 //  6 controls_pdf
                                                                 //  7 application
  initStep("duck", initZones);                                   //  8 duck: the work areas over DuckDB
  initStep("fonctions", initFonctions);                          //  9 fonctions: package base
  initStep("pkg_es", initEs);                                    // 10 pkg_es
  initStep("pkg_systeme", initSysteme);                          // 11 pkg_systeme
  initStep("pkg_donnees", initDonnees);                          // 12 pkg_donnees
  requireLoaded(initTls());                                      // 13 TLS initialisation
  initStep("pkg_reseau", initReseau);                            // 14 pkg_reseau
  initStep("pkg_sqlite", initSqlite);                            // 15 pkg_sqlite
  initStep("pkg_firebird", initPkgFirebird);                     // 16 pkg_firebird
  initStep("pkg_taches", initTaches);                            // 17 pkg_taches
                                                                 // 18 compat
  initStep("codeeditor", initCodeEditor);                        // 19 codeeditor
  initStep("designer", designer::initFormDesigner);              // 20 designer
  initStep("reportdesigner", initReportDesigner);                // 21 reportdesigner
  setIconDecoder(decodeIcon);                                    // 22 pkg_interface (its icon decoder first)
  initStep("pkg_interface", initInterface);
  initStep("pkg_varno", initVarno);      // 23 pkg_varno
  initStep("pkg_webview", initWebview);  // 24 pkg_webview
  initStep("pkg_rapport", initRapport);  // 25 pkg_rapport
                                         // 26 quant
                                         // 27 tokenizer
                                         // 28 audio
  initStep("pkg_llm", initLlm);          // 29 pkg_llm
  initStep("pkg_gguf", initGguf);        // 30 pkg_gguf
  initStep("pkg_dessin", initDessin);    // 31 pkg_dessin
  initStep("pkg_audio", initPkgAudio);   // 32 pkg_audio
  initStep("pkg_tenseur", initTrain);    // 33 pkg_tenseur
                                         // 34 pkg_entrainement (registered by initTrain)
                                         // 35 kbvarnoapp: the embedding-API mutex is a
                                         //    constant-initialised std::mutex of
                                         //    app/embedding.cpp: nothing to create
}

// The status of an exit code; a code a 32-bit status cannot hold is
// reported rather than cut.
int32_t exitStatus(int64_t code) {
  if (code < std::numeric_limits<int32_t>::min() || code > std::numeric_limits<int32_t>::max()) {
    fatal("erreur : code de sortie hors limites : " + std::to_string(code));
    return 1;
  }
  return int32_t(code);
}

}  // namespace

// ---------------------------------------------------------------------------
// Process start

namespace {

// KBGUI_PATH names the folder of the runtime's libraries and data for this
// process and its children. A value that names no folder (empty, a file,
// nothing) is replaced by the runtime's own folder, never left to mean the
// working folder, where anyone could have put a linOS/.
void pointKbguiPathAtRuntime() {
  if (exeFolder[0] && !kbguiPathFolder()) setenv("KBGUI_PATH", exeFolder, 1);
}

}  // namespace

void startProcess(int argc, char** argv, char** /*envp*/) {
  procArgc = argc;
  procArgv = argv;
  findExecutableFolder();
  pointKbguiPathAtRuntime();
  try {
    initModules(true);
  } catch (const StartupError& e) {
    fatal(e.what());
    std::exit(1);
  } catch (const LibraryRefused& e) {
    // A library beside the program that another user could have put
    // there: the installation is not to be trusted, as a damaged packed
    // block is not.
    fatal(std::string("kbvarno+ : ") + e.what());
    std::exit(70);
  }
}

void startLibrary() {
  std::string folder = platformExeFolder().substr(0, sizeof exeFolder - 1);
  memcpy(exeFolder, folder.c_str(), folder.size() + 1);
  pointKbguiPathAtRuntime();
  initModules(false);
}

std::vector<std::string> programArgs() {
  std::vector<std::string> args;
  for (int i = 1; i < procArgc; i++) args.emplace_back(procArgv[i]);
  return args;
}

std::string baseDir() {
  std::error_code ec;
  if (exeFolder[0] && std::filesystem::is_directory(exeFolder, ec)) return exeFolder;
  return platformExeFolder();
}

void fatal(const std::string& text) {
  std::string line = text + "\n";
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------
// Embedded project

Bundle readBundle() {
  const char* block = embeddedBlock();
  return decodeBundle(block ? std::string(block, embeddedBlockSize()) : std::string());
}

void installBundle() {
  Bundle b = readBundle();
  std::string root = absoluteNormalized(baseDir());
  std::vector<std::pair<std::string, std::string>> sources;
  sources.reserve(b.files.size());
  for (const auto& [path, content] : b.files) sources.emplace_back(joinNormalized(root, path), content);
  installed = std::move(b);
  rootDir = std::move(root);
  for (auto& [path, content] : sources) addEmbeddedSource(std::move(path), std::move(content));
}

std::string mainPath() { return joinNormalized(rootDir, installed.mainFile); }

// ---------------------------------------------------------------------------
// Running

Ref<Interp> newAppInterp(const std::vector<std::string>& args) {
  Ref<Interp> in = newInterp();
  in->scriptArgs = args;
  in->mainPath = mainPath();
  in->searchDirs.push_back(rootDir);
  std::string exe = platformExeFolder();
  if (exe != rootDir) in->searchDirs.push_back(exe);
  openGlobals(*in);
  return in;
}

int32_t runProgram(Interp& ctx, const std::vector<std::string>& args) {
  ValueList values;
  values.reserve(args.size());
  for (const std::string& a : args) values.push_back(strV(a));

  WithLock held(ctx);
  setCtx(std::make_shared<ExecCtx>());
  int32_t status = 0;
  bool exited = false;
  try {
    runFile(ctx, mainPath(), values);
    // A main file that opened windows and returned without running the GUI
    // loop keeps the program alive until its last window closes.
    if (interfaceLoopNeeded(ctx)) interfaceRunLoop(ctx);
  } catch (const SyntaxError& e) {
    fatal(e.message);
    status = 2;
  } catch (const VarnoExit& e) {
    status = exitStatus(e.code);
    exited = true;
  } catch (const VarnoStop&) {
    status = 0;
  } catch (const VarnoError& e) {
    fatal(e.message + "\n" + e.trace);
    status = 1;
  } catch (const std::exception& e) {
    fatal("erreur : " + errorText(e));
    status = 1;
  }
  // Windows that could never be shown (no display) make a failed run, for
  // the script or service that started the program; an exit code the
  // program chose stays its own.
  if (!exited && interfaceLoopFailed(ctx)) status = 1;
  shutdown(ctx);
  // A file whose last bytes could not be written at the end was named on
  // standard error by its closer: the run did not end well.
  if (status == 0 && ctx.outputLost) status = 1;
  return status;
}

namespace {

// Standard output flushed and checked before the process exits, whose own
// flush would lose a failure without a word: true when every byte the
// program printed was written. A failure shows as a message on standard
// error; standard error itself cannot report its own failures, which only
// make the result false.
bool standardStreamsWritten() {
  bool ok = true;
  errno = 0;
  bool flushed = std::fflush(stdout) == 0;
  int err = errno;
  if (flushed && !std::ferror(stdout)) {
    // A network file system may report a write it could not make only at
    // a close: a copy of the descriptor is closed, standard output itself
    // stays open for what the exit may still write.
    const int copy = ::dup(STDOUT_FILENO);
    if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) {
      flushed = false;
      err = errno;
    }
  }
  if (!flushed || std::ferror(stdout)) {
    ok = false;
    std::string why = !flushed && err ? " (" + errnoText(err) + ")" : "";
    std::clearerr(stdout);
    fatal("kbvarno+ : la sortie standard n'a pas pu être écrite en entier" + why);
  }
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) ok = false;
  return ok;
}

}  // namespace

int32_t kbvn_main() {
  try {
    installBundle();
  } catch (const std::bad_alloc&) {
    throw;  // not a damaged project: ended by main
  } catch (const std::exception& e) {
    fatal("kbvarno+ : " + errorText(e));
    return 70;
  }
  // Anything that escapes from here on is an internal failure: reported,
  // never a silent success.
  Ref<Interp> in;
  int32_t status = 1;
  try {
    std::vector<std::string> args = programArgs();
    in = newAppInterp(args);
    if (installed.kind == BundleKind::Service)
      installStopSignals(&in->stop);
    else
      installEndSignals(flushOpenFilesBeforeExit);
    status = runProgram(*in, args);
  } catch (const std::bad_alloc&) {
    throw;  // ended by main, without the message's allocations
  } catch (const std::exception& e) {
    fatal("erreur : " + errorText(e));
  } catch (...) {
    fatal("erreur : erreur interne");
  }
  // The signal handlers must not reach the flag once it is gone.
  clearStopTarget();
  in = nullptr;
  // Any ending, a failed one included, may leave printed bytes unwritten;
  // an exit code the program chose is kept unless it was 0.
  if (!standardStreamsWritten() && status == 0) status = 1;
  return status;
}

}  // namespace varno
