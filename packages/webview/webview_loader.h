// The web-window library (webview.so), opened at run time the first time a
// program needs it: where it is looked for, its 15 entry points in one
// process-wide table, and where it was found or why it could not be used.
//
// Invariants: every field of the loader state is written under its mutex;
// once `loaded` is set the table and the path never change again, so that
// window operations read them without the mutex. The library is never
// closed, not even when an entry point is missing.
#pragma once

#include <string>
#include <vector>

namespace varno::webview {

using Handle = void*;
using DispatchFn = void (*)(Handle, void*);
using BindFn = void (*)(const char* id, const char* req, void* arg);

// The library's entry points, in lookup order; `version` alone is optional.
struct WebviewApi {
  Handle (*create)(int debug, void* parent) = nullptr;
  void (*destroy)(Handle) = nullptr;
  void (*run)(Handle) = nullptr;
  void (*terminate)(Handle) = nullptr;
  void (*dispatch)(Handle, DispatchFn, void*) = nullptr;
  void (*setTitle)(Handle, const char*) = nullptr;
  void (*setSize)(Handle, int, int, int) = nullptr;
  void (*navigate)(Handle, const char*) = nullptr;
  void (*setHtml)(Handle, const char*) = nullptr;
  void (*init)(Handle, const char*) = nullptr;
  void (*eval)(Handle, const char*) = nullptr;
  void (*bind)(Handle, const char*, BindFn, void*) = nullptr;
  void (*unbind)(Handle, const char*) = nullptr;
  void (*ret)(Handle, const char*, int, const char*) = nullptr;
  const void* (*version)() = nullptr;
};

// The paths to try, in order: $KBVARNO_WEBVIEW, then for each library name
// the runtime's own folder's linOS/ and the folder itself (libraryFolder:
// KBGUI_PATH or the executable's folder, never the working directory), and
// each non-empty extra folder's linOS/ and itself; last the bare names for
// the system's loader.
std::vector<std::string> candidates(const std::vector<std::string>& extraFolders);

// True once the library is loaded (by this call or an earlier one); false
// with the reason in loadError() otherwise. Never raises.
bool loadWebview(const std::vector<std::string>& extraFolders);

// The entry points; complete only after loadWebview returned true.
const WebviewApi& api();
bool loaded();
// The reason of the last failed attempt ("" when none failed yet).
std::string loadError();
// The candidate that opened ("" before).
std::string libraryPath();

// Forgets the loaded library, its table, path and error, so that the next
// loadWebview searches again (the library itself stays open). For a
// process that has no window left and runs the loader's cases one after
// the other, as a test program does; a program never calls it.
void forgetLibrary();

}  // namespace varno::webview
