/*
 * Carries calls both ways between a page and the program. Towards the page, window methods turn
 * their arguments into JavaScript statements and hand them to post; an id in the statement ties a
 * later "resultat" message to the stored callback. From the page, the library calls internalCb for
 * window.varno and userBindCb for the names of fen:lier. Both find their window from a number,
 * enter the interpreter through Reenter when script values are involved, and answer with JSON and
 * a status that settles the page's promise. Both directions share the window's callbacks, bindings
 * and allowed names.
 */
#include "packages/webview/webview_bridge.h"

#include <cstdio>
#include <optional>

#include "base/unicase.h"
#include "lang/number_text.h"
#include "lang/without_lock.h"

namespace varno::webview {

namespace {

// The page side of the bridge. "/*CONSOLE*/true" is replaced by the
// window's console option before the script is installed.
const char* const kBootstrap = R"JS((function () {
  if (window.varno && window.varno.__interne === true) return;
  function appel() {
    try { return window.__varno.apply(window, arguments); } catch (e) { return Promise.reject(e); }
  }
  function silence(p) { if (p && p.catch) p.catch(function () {}); return p; }
  var ecouteurs = {};
  function texte(args) {
    return Array.prototype.map.call(args, function (a) {
      if (typeof a === 'string') return a;
      if (a instanceof Error) return a.message;
      try { return JSON.stringify(a); } catch (e) { return String(a); }
    }).join(' ');
  }
  function executer(fabrique, id) {
    var p;
    try { p = Promise.resolve(fabrique()); } catch (e) { p = Promise.reject(e); }
    p.then(function (v) {
      if (id !== 0) silence(appel('resultat', id, true, v === undefined ? null : v));
    }, function (e) {
      var m = (e && e.message) ? e.message : String(e);
      if (id !== 0) silence(appel('resultat', id, false, m));
      else silence(appel('journal', 'erreur', m));
    });
  }
  window.varno = {
    __interne: true,
    pret: false,
    appeler: function (nom) { return appel('appel', nom, Array.prototype.slice.call(arguments, 1)); },
    envoyer: function (valeur) { return appel('message', valeur === undefined ? null : valeur); },
    journal: function () { silence(appel('journal', 'info', texte(arguments))); },
    sur: function (nom, fn) { (ecouteurs[nom] = ecouteurs[nom] || []).push(fn); },
    retirer: function (nom, fn) {
      var l = ecouteurs[nom];
      if (!l) return;
      var i = l.indexOf(fn);
      if (i >= 0) l.splice(i, 1);
    },
    _emettre: function (nom, donnees) {
      var l = (ecouteurs[nom] || []).slice();
      for (var i = 0; i < l.length; i++) {
        try { l[i](donnees); } catch (e) { console.error(e); }
      }
    },
    _executer: executer,
    _appeler: function (chemin, args, id) {
      executer(function () {
        var parts = String(chemin).split('.');
        var obj = window, moi;
        for (var i = 0; i < parts.length; i++) {
          if (obj === null || obj === undefined) { obj = undefined; break; }
          moi = obj;
          obj = obj[parts[i]];
        }
        if (typeof obj !== 'function') throw new Error('fonction JavaScript inconnue : ' + chemin);
        return obj.apply(moi, args);
      }, id);
    },
    _evaluer: function (code, id) { executer(function () { return (0, eval)(code); }, id); }
  };
  if (/*CONSOLE*/true) {
    ['log', 'info', 'debug', 'warn', 'error'].forEach(function (nom) {
      var garde = (console[nom] || console.log || function () {}).bind(console);
      console[nom] = function () {
        garde.apply(null, arguments);
        try { silence(appel('journal', nom, texte(arguments))); } catch (e) {}
      };
    });
    window.addEventListener('error', function (ev) {
      var m = ev.message || 'erreur';
      if (ev.filename) m += ' (' + ev.filename + ':' + ev.lineno + ')';
      silence(appel('journal', 'erreur', m));
    });
    window.addEventListener('unhandledrejection', function (ev) {
      var r = ev.reason;
      silence(appel('journal', 'erreur', 'promesse rejetée : ' + ((r && r.message) ? r.message : String(r))));
    });
  }
  function signaler() {
    if (window.varno.pret) return;
    window.varno.pret = true;
    silence(appel('pret', String(location.href)));
  }
  if (document.readyState !== 'loading') setTimeout(signaler, 0);
  else document.addEventListener('DOMContentLoaded', signaler);
})();
)JS";

// Enters the window's interpreter for a callback (see the re-entry rule).
class Reenter {
 public:
  // With runDepth 1, it drops to 0 and the interpreter is entered. A Reenter nested inside then
  // sees 0 and does nothing, so the same thread does not enter twice.
  explicit Reenter(Interp& ctx) {
    if (runDepth > 0) {
      --runDepth;
      held_.emplace(ctx);
    }
  }
  // Tests held_, not runDepth, which is 0 here in both cases: only the object that lowered
  // runDepth may raise it again.
  ~Reenter() {
    if (held_) {
      // What the callback wrote shows while the window runs, not at the end.
      std::fflush(stdout);
      // Left explicitly here, so that the interpreter is given up before runDepth rises; the
      // member's own destructor would run too late.
      held_.reset();
      ++runDepth;
    }
  }
  Reenter(const Reenter&) = delete;
  Reenter& operator=(const Reenter&) = delete;

 private:
  std::optional<WithLock> held_;
};

// Null stands for a request that is too short or not an array, so callers can read optional fields
// without checking lengths.
const JsonNode* element(const JsonNode& n, size_t i) {
  return n.kind == JsonNode::Kind::Array && i < n.items.size() ? &n.items[i] : nullptr;
}

// A missing element and one of another type both give def; nothing is converted.
std::string stringAt(const JsonNode& n, size_t i, const std::string& def) {
  const JsonNode* e = element(n, i);
  return e && e->kind == JsonNode::Kind::String ? e->s : def;
}

Value fromJs(const JsonNode* node) { return node ? fromJsonNode(*node, true) : Value(); }

ValueList argsOf(const JsonNode* node, size_t from) {
  ValueList out;
  if (!node || node->kind != JsonNode::Kind::Array) return out;
  for (size_t i = from; i < node->items.size(); ++i) out.push_back(fromJs(&node->items[i]));
  return out;
}

// A request that is not JSON counts as an empty array. One that is JSON
// but nested deeper than the reader goes is no such mistake: running the
// procedure without its arguments would be a wrong call, so the error goes
// on (the call fails and the page's promise is rejected).
JsonNode parseOrEmpty(const char* req) {
  try {
    return parseJson(req ? req : "");
  } catch (const JsonError& e) {
    // A negative position tells the reader's depth error from bad syntax. Both callbacks catch
    // this exception and answer with its text.
    if (e.position < 0) throw std::runtime_error("arguments refusés : " + std::string(e.what()));
    return JsonNode::array();
  }
}

// The answer text of a finished call (see the header of resultJson's rule:
// a result JSON cannot hold turns the call into a failure).
std::string resultJson(WebWin& w, bool& ok, const Value& value) {
  // ok is input and output: a failed conversion turns success into failure, and the caller's reply
  // must carry that status. A returned 42 gives the text 42; after a failed call, value is sent as
  // a JSON string.
  if (ok) {
    try {
      return toJs(*w.interp, value);
    } catch (const VarnoError& e) {
      ok = false;
      return jsStr("valeur de retour non convertible en JSON : " + display(e.value));
    }
  }
  return jsStr(tostr(*w.interp, value));
}

void reply(WebWin& w, const char* id, bool ok, const std::string& json) {
  // The handle is read once, so the value tested is the value used; without a handle the answer is
  // dropped. Status 0 resolves the page's promise, 1 rejects it.
  if (Handle h = w.handle.load()) api().ret(h, id, ok ? 0 : 1, json.c_str());
}

// A procedure by name: the declared procedure, else a global variable.
Value lookupProc(Interp& ctx, const std::string& key) {
  // The key must already have passed through cle, as in both callers; a declared procedure hides a
  // global of the same name.
  Value p = rawGetStr(*ctx.procs, key);
  if (p.isNil()) p = rawGetStr(*ctx.globals, key);
  return p;
}

// Calls what the page named; the answer is the result's JSON or an error.
std::string callNamed(WebWin& w, const Value& procedure, const std::string& name, const ValueList& args, bool& ok) {
  // Covers a name found nowhere, which arrives as nil, and a global that holds something not
  // callable.
  if (!callable(procedure)) {
    ok = false;
    return jsStr("procédure Varno+ inconnue : " + name);
  }
  Value result;
  ok = callProc(w, args, procedure, result);
  return resultJson(w, ok, result);
}

// Id 0 means that no callback waits: the page script then sends no "resultat" and reports a
// failure to the journal instead.
int64_t addCallback(WebWin& w, const Value& procedure) {
  if (procedure.isNil()) return 0;
  w.callbacks[++w.nextCallbackId] = procedure;
  return w.nextCallbackId;
}

void postJs(WebWin& w, std::string js) { post(w, {woEval, std::move(js)}); }

// Dispatches on the first element of the request: ["appel","somme",[2,3]] has its kind at index 0,
// the name at 1 and the arguments at 2. Branches that leave answer alone reply with the "null" set
// by internalCb.
void onMessage(WebWin& w, const JsonNode& msg, const std::string& kind, bool& ok, std::string& answer) {
  Interp& ctx = *w.interp;
  if (kind == "pret") {
    // The page is marked ready and flush has run before SURPRET fires, so the handler starts with
    // both done.
    w.ready = true;
    flush(w);
    Reenter in(ctx);
    fireEvent(w, "SURPRET", {record({{"url", strV(stringAt(msg, 1, ""))}})});
  } else if (kind == "journal") {
    std::string level = stringAt(msg, 1, "info");
    // The page script's own error reports say "erreur", the wrapped console.error says "error";
    // log, info and debug share the plain prefix.
    const char* prefix = level == "warn"                           ? "[js:attention] "
                         : (level == "error" || level == "erreur") ? "[js:erreur] "
                                                                   : "[js] ";
    Reenter in(ctx);
    if (ctx.writeOut) ctx.writeOut(prefix + stringAt(msg, 2, "") + "\n");
  } else if (kind == "message") {
    Reenter in(ctx);
    fireEvent(w, "SURMESSAGE", {fromJs(element(msg, 1))});
  } else if (kind == "resultat") {
    const JsonNode* idNode = element(msg, 1);
    const JsonNode* okNode = element(msg, 2);
    // A missing or non-integer id becomes 0, the number addCallback uses for no callback.
    int64_t id = idNode && idNode->kind == JsonNode::Kind::Int ? idNode->i : 0;
    bool success = okNode && okNode->kind == JsonNode::Kind::Bool && okNode->b;
    Reenter in(ctx);
    auto it = w.callbacks.find(id);
    if (it == w.callbacks.end()) return;
    // Copied out and erased before the call: a callback runs at most once, and it may start new
    // requests without disturbing the iterator.
    Value procedure = it->second;
    w.callbacks.erase(it);
    if (procedure.isNil()) return;
    Value value = fromJs(element(msg, 3));
    Value dropped;
    // On success the error is nil. On failure the value is nil and a nil reason is replaced by a
    // fixed text, so the callback can recognise failure by the error alone.
    if (success)
      callProc(w, {value, Value()}, procedure, dropped);
    else
      callProc(w, {Value(), value.isNil() ? strV("erreur JavaScript") : value}, procedure, dropped);
  } else if (kind == "appel") {
    std::string name = stringAt(msg, 1, "");
    const JsonNode* argNode = element(msg, 2);
    ValueList args = argsOf(argNode, 0);
    Reenter in(ctx);
    std::string key = cle(name);
    // Names given to fen:autoriser also went through cle, so both sides compare in the same form.
    // The test precedes the lookup: an unlisted name is refused whether or not such a procedure
    // exists.
    if (!w.allowAll && !w.allowed.count(key)) {
      ok = false;
      answer = jsStr("procédure Varno+ non autorisée : " + name + " (voir f:autoriser)");
      return;
    }
    answer = callNamed(w, lookupProc(ctx, key), name, args, ok);
  } else {
    ok = false;
    answer = jsStr("appel interne inconnu : " + kind);
  }
}

}  // namespace

std::string bootstrapScript(bool console) {
  std::string s = kBootstrap;
  const std::string marker = "/*CONSOLE*/true";
  const std::string with = console ? "true" : "false";
  // The replacement does not contain the marker, so the loop ends. With console false the script's
  // test reads if (false), and the page's console and error events are left alone.
  for (size_t p; (p = s.find(marker)) != std::string::npos;) s.replace(p, marker.size(), with);
  return s;
}

void internalCb(const char* id, const char* req, void* arg) {
  // Slot 0 arrives as 1, hence the subtraction. The Ref is held until the reply has been sent.
  Ref<WebWin> w = winAt(int64_t(reinterpret_cast<intptr_t>(arg)) - 1);
  if (!w) return;
  bool ok = true;
  std::string answer = "null";
  try {
    JsonNode msg = parseOrEmpty(req);
    std::string kind = stringAt(msg, 0, "");
    onMessage(*w, msg, kind, ok, answer);
  } catch (const std::exception& e) {
    // Nothing may unwind into the library; the page still gets an answer.
    ok = false;
    answer = jsStr(e.what());
  }
  // The Reenter of onMessage has ended by now, even after an exception, so the answer is sent
  // after leaving the interpreter.
  reply(*w, id, ok, answer);
}

void userBindCb(const char* id, const char* req, void* arg) {
  BindingEntry entry;
  if (!bindingAt(int64_t(reinterpret_cast<intptr_t>(arg)) - 1, entry)) return;
  Ref<WebWin> w = winAt(entry.slot);
  if (!w) return;
  bool ok = false;
  std::string answer;
  try {
    Reenter in(*w->interp);
    // The procedure is read at each call, not fixed when the name was bound, so a later fen:lier
    // can replace it.
    auto it = w->bindings.find(entry.jsName);
    Value procedure = it == w->bindings.end() ? Value() : it->second;
    JsonNode args = parseOrEmpty(req);
    // Nil means bound by name alone; searching now lets the procedure be declared after fen:lier
    // ran. The allowed list is not consulted here, as it governs varno.appeler.
    if (procedure.isNil()) procedure = lookupProc(*w->interp, cle(entry.jsName));
    answer = callNamed(*w, procedure, entry.jsName, argsOf(&args, 0), ok);
  } catch (const std::exception& e) {
    ok = false;
    answer = jsStr(e.what());
  }
  reply(*w, id, ok, answer);
}

std::string jsStr(const std::string& text) { return writeJson(JsonNode::string(text)); }

// Only keys without lower-case letters change: "TITRE" becomes "titre", "maxWidth" keeps its case,
// and "12" is the same in both cases.
std::string jsKey(const std::string& key) {
  if (key.empty()) return key;
  return upperUtf8(key) == key ? lowerUtf8(key) : key;
}

// Rebuilds the tree recursively, so keys change at every depth while strings used as values keep
// their case.
JsonNode lowerKeys(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::Array) {
    JsonNode out = JsonNode::array();
    out.items.reserve(node.items.size());
    for (const JsonNode& item : node.items) out.items.push_back(lowerKeys(item));
    return out;
  }
  if (node.kind == JsonNode::Kind::Object) {
    if (node.members.empty()) return JsonNode::array();
    JsonNode out = JsonNode::object();
    out.members.reserve(node.members.size());
    for (const auto& [key, value] : node.members) out.members.emplace_back(jsKey(key), lowerKeys(value));
    return out;
  }
  return node;
}

std::string toJs(Interp& ctx, const Value& v) { return writeJson(lowerKeys(toJsonNode(ctx, v, 0))); }

// ---------------------------------------------------------------------------
// Methods

ValueList wvEvaluer(Interp& ctx, const ValueList& args) {
  WebWin& w = self(args, "evaluer");
  std::string code = checkStr(ctx, args, 2, "evaluer");
  // Position 1 is the window, so the code is argument 2 and the callback 3. Both are checked
  // before addCallback, so a wrong call leaves no callback stored.
  Value rappel = arg(args, 3).isNil() ? Value() : checkFunc(ctx, args, 3, "evaluer");
  int64_t id = addCallback(w, rappel);
  postJs(w, "window.varno._evaluer(" + jsStr(code) + "," + std::to_string(id) + ");");
  return {};
}

ValueList wvAppeler(Interp& ctx, const ValueList& args) {
  WebWin& w = self(args, "appeler");
  std::string path = checkStr(ctx, args, 2, "appeler");
  size_t end = args.size();
  Value rappel;
  // Only a function in last place is the callback. For fen:appeler("app.maj", 5, "a", @r), args
  // holds five values with the window, end drops to 4, and indexes 2 and 3 give the list 5,"a".
  if (args.size() >= 3 && args.back().kind == vkFunc) {
    rappel = args.back();
    --end;
  }
  std::string list;
  for (size_t i = 2; i < end; ++i) {
    if (i > 2) list += ",";
    list += toJs(ctx, args[i]);
  }
  // Comes after the conversions because toJs can raise; a failed one then leaves no callback
  // waiting.
  int64_t id = addCallback(w, rappel);
  postJs(w, "window.varno._appeler(" + jsStr(path) + ",[" + list + "]," + std::to_string(id) + ");");
  return {};
}

ValueList wvEmettre(Interp& ctx, const ValueList& args) {
  WebWin& w = self(args, "emettre");
  std::string name = checkStr(ctx, args, 2, "emettre");
  std::string data = toJs(ctx, arg(args, 3));
  // No id is sent: the program gets no answer, and a listener's exception goes to the page's
  // console.
  postJs(w, "window.varno._emettre(" + jsStr(name) + "," + data + ");");
  return {};
}

ValueList wvLier(Interp& ctx, const ValueList& args) {
  WebWin& w = self(args, "lier");
  requireUi(w, "lier");
  std::string name = checkStr(ctx, args, 2, "lier");
  Value procedure = arg(args, 3).isNil() ? Value() : checkFunc(ctx, args, 3, "lier");
  // For a name already bound only the procedure changes; the library's binding stays, since
  // userBindCb reads the procedure at call time.
  auto it = w.bindings.find(name);
  if (it != w.bindings.end()) {
    it->second = procedure;
    return {};
  }
  w.bindings[name] = procedure;
  int64_t n = addBinding(w.slot, name);
  api().bind(w.handle.load(), name.c_str(), userBindCb, reinterpret_cast<void*>(intptr_t(n)));
  return {};
}

ValueList wvDelier(Interp& ctx, const ValueList& args) {
  WebWin& w = self(args, "delier");
  requireUi(w, "delier");
  std::string name = checkStr(ctx, args, 2, "delier");
  // The library is asked to unbind only a name that this window had in its list.
  if (w.bindings.erase(name)) api().unbind(w.handle.load(), name.c_str());
  return {};
}

ValueList wvAutoriser(Interp& ctx, const ValueList& args) {
  WebWin& w = self(args, "autoriser");
  // Index 0 is the window. Names add up over calls, and a table gives one name per list entry. "*"
  // opens everything only as a direct argument; inside a table it is stored like another name.
  for (size_t i = 1; i < args.size(); ++i) {
    const Value& v = args[i];
    if (v.kind == vkTable) {
      int64_t n = rawLen(*v.t);
      for (int64_t k = 1; k <= n; ++k) w.allowed.insert(cle(tostr(ctx, rawGetInt(*v.t, k))));
      continue;
    }
    std::string text = tostr(ctx, v);
    if (text == "*")
      w.allowAll = true;
    else
      w.allowed.insert(cle(text));
  }
  return {};
}

}  // namespace varno::webview
