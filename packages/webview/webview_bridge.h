// The JavaScript bridge of web windows: the script object `window.varno`
// that every page gets, the two native callbacks through which pages reach
// the program (the internal binding "__varno" and the bindings of
// fen:lier), the statements that reach pages from the program, and values
// crossing as JSON both ways.
//
// Re-entry rule: the callbacks run on the window's loop thread while
// `executer` has left the interpreter (runDepth > 0). Before touching
// script values they lower runDepth and enter the interpreter; when done
// they leave it and raise runDepth again. With runDepth 0 the thread
// already holds the interpreter and neither step is taken.
#pragma once

#include <string>

#include "lang/json.h"
#include "packages/webview/webview_window.h"

namespace varno::webview {

// The script run at the start of every page; its console forwarding is on
// only when `console` is true.
std::string bootstrapScript(bool console);

// The library's callbacks: `arg` is the window's slot + 1 for the internal
// binding, the binding's index + 1 in the process's list for fen:lier.
void internalCb(const char* id, const char* req, void* arg);
void userBindCb(const char* id, const char* req, void* arg);

// JSON string literal of a text, quotes included.
std::string jsStr(const std::string& text);
// Compact JSON of a value for JavaScript: keys written as identifiers go
// lower-case, an empty table goes as []. Raises the conversion's errors.
std::string toJs(Interp& ctx, const Value& v);
JsonNode lowerKeys(const JsonNode& node);
std::string jsKey(const std::string& key);

// Window methods of the bridge.
ValueList wvEvaluer(Interp& ctx, const ValueList& args);
ValueList wvAppeler(Interp& ctx, const ValueList& args);
ValueList wvEmettre(Interp& ctx, const ValueList& args);
ValueList wvLier(Interp& ctx, const ValueList& args);
ValueList wvDelier(Interp& ctx, const ValueList& args);
ValueList wvAutoriser(Interp& ctx, const ValueList& args);

}  // namespace varno::webview
