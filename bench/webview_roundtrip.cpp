// Round trips page -> program -> page through a web window, in µs per call:
// 1,000 calls of a bare echo binding of the web-window library (answered
// in C, no interpreter) next to 1,000 varno.appeler calls of an echo
// procedure, timed by the page in the same run. The difference is what the
// webview package adds to the library's own cost.
//
//   bash bench/webview.sh [BUILD]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_interp.h"
#include "lang/api.h"
#include "lang/fonctions.h"
#include "lang/interp.h"
#include "packages/pkg_es.h"
#include "packages/pkg_systeme.h"
#include "packages/webview/pkg_webview.h"
#include "packages/webview/webview_window.h"

namespace {

using namespace varno;

webview::Handle handle = nullptr;

void bareEcho(const char* id, const char* req, void*) { webview::api().ret(handle, id, 0, req); }

const char* const kProgram = R"PRG(
procedure echo(x)
 retourner x
finprocedure

procedure resultat(m)
 ? m
 f:fermer()
finprocedure

f = webview.fenetre({titre = 'banc'})
f:autoriser('echo')
f.surmessage = @resultat
)PRG";

const char* const kPage = R"HTML(<script>
async function mesurer(f, n) {
  var t0 = performance.now();
  for (var i = 0; i < n; i++) await f(i);
  return (performance.now() - t0) * 1000 / n;
}
function appeler(x) { return varno.appeler('echo', x); }
addEventListener('load', async function () {
  await mesurer(brut, 100);
  await mesurer(appeler, 100);
  var b = await mesurer(brut, 1000);
  var v = await mesurer(appeler, 1000);
  varno.envoyer('liaison nue de la bibliothèque : ' + b.toFixed(1) + ' µs/appel ; varno.appeler : ' +
                v.toFixed(1) + ' µs/appel ; ajout du paquet : ' + (v - b).toFixed(1) + ' µs/appel');
});
</script>)HTML";

}  // namespace

int main() {
  initEs();
  initSysteme();
  initFonctions();
  initWebview();
  Ref<Interp> I = openBenchInterp();
  int status = 0;
  try {
    runMain(*I, {}, load(*I, kProgram, "banc.prg"));
    auto* w = dynamic_cast<webview::WebWin*>(rawGetStr(*I->globals, "F").u);
    handle = w->handle.load();
    webview::api().bind(handle, "brut", bareEcho, nullptr);
    set(*I->globals, "PAGE", strV(kPage));
    runMain(*I, {}, load(*I, "f:html(PAGE)\nf:executer()", "banc2.prg"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "erreur : %s\n", e.what());
    status = 1;
  }
  shutdown(*I);
  leave(*I);
  return status;
}
