// The program runner: the process start (executable folder, KBGUI_PATH,
// module initialisers), the installation of the embedded project, the one
// interpreter that runs it, and the mapping of the way it ended to the exit
// status and to the messages on standard error.
//
// Exit statuses: 0 normal end or stop; the code of an exit; 1 run-time or
// other error; 2 syntax error; 70 unreadable embedded project.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/bundle.h"
#include "lang/core.h"

namespace varno {

struct Interp;

// Process entry, before kbvn_main: keeps the arguments,
// finds the executable folder, sets KBGUI_PATH to it unless the variable
// names an existing folder (an empty value or one naming a file or nothing
// is replaced), then runs every module initialiser in start-up order.
// A failing initialiser ends the process with status 1.
void startProcess(int argc, char** argv, char** envp);
// The same start for the runtime built as a shared library, run once before
// the embedding API's first use: the library's folder stands for the
// executable folder, there are no process arguments, and the process
// signals are left to the host. A failing initialiser raises a catchable
// error holding the line startProcess would print, instead of ending the
// host; the start must not be tried again after that.
void startLibrary();

// Installs the embedded project, builds the interpreter, installs the
// service signals, runs the program; returns the exit status.
int32_t kbvn_main();

// The process arguments 1..n (the program name excluded), in order.
std::vector<std::string> programArgs();
// The executable folder when it names an existing folder, else the folder
// of the executable as the platform reports it.
std::string baseDir();

// The block of this process, unscrambled and parsed (ValueError
// "projet embarqué invalide" / "projet embarqué tronqué").
Bundle readBundle();
// readBundle, then records the project, fixes the project root (baseDir
// made absolute and normalised) and appends every file to the embedded
// sources. A failure installs nothing.
void installBundle();
// The normalised path of the main file under the project root.
std::string mainPath();

// A new interpreter for the project: arguments, main path, search folders,
// global packages opened.
Ref<Interp> newAppInterp(const std::vector<std::string>& args);
// Runs the main file (then the GUI loop when the program left windows
// open), writes the ending's message, shuts the interpreter down and
// returns the exit status. Takes and releases the interpreter lock.
int32_t runProgram(Interp& ctx, const std::vector<std::string>& args);

// Writes text and a line feed to standard error; a failing write is ignored.
void fatal(const std::string& text);

}  // namespace varno
