// Package webview: native windows showing HTML pages whose scripts call the
// program's procedures and back. The web-window library is loaded at run
// time (packages/webview_loader.h); windows are in webview_window.h, the
// JavaScript bridge in webview_bridge.h.
#pragma once

#include "lang/api.h"

namespace varno {

// Module initialiser: makes the shared method table and metatable of
// windows and registers package webview. Start-up calls it once; later
// calls do nothing.
void initWebview();

// Opener of webview: the package table (fenetre, disponible, erreur,
// version, bibliotheque, url, js).
Value openWebview(Interp& ctx);

}  // namespace varno
