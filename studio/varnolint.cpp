/*
 * Finds the names a Varno+ text defines and the problems it contains, working on lexer tokens
 * rather than on a syntax tree. significant drops blanks and comments and keeps one entry per
 * source line; the walks then judge a line mainly by its first tokens, so they also give results
 * on text that doesn't parse. collectSymbols feeds those lines to a Collector, which fills the
 * outline and the set of known names. lint joins the lines for the real parser, adds the two
 * optional token checks and sorts what they report. Names are compared in upper case throughout,
 * while labels and messages keep the spelling of the source.
 */
#include "studio/varnolint.h"

#include <algorithm>

#include "lang/lexer.h"
#include "lang/parser.h"
#include "studio/langdocs.h"
#include "base/text.h"

namespace varno {

namespace {

bool isText(const SigToken& t, std::string_view text) { return t.text == text; }

bool isAssignOp(const SigToken& t) {
  return t.kind == lkOperator && (t.text == "=" || t.text == "+=" || t.text == "-=");
}
// Brackets are tested by kind as well as text, so a quoted string part can't pass for one.
bool isOpening(const SigToken& t) { return t.kind == lkPunct && (t.text == "(" || t.text == "[" || t.text == "{"); }
bool isClosing(const SigToken& t) { return t.kind == lkPunct && (t.text == ")" || t.text == "]" || t.text == "}"); }
bool isMemberOp(const SigToken& t) {
  return (t.kind == lkOperator && (t.text == "." || t.text == ":")) || (t.kind == lkSpecial && t.text == "->");
}
bool isComma(const SigToken& t) { return t.kind == lkPunct && t.text == ","; }

// Needs the keyword kind, so the words given must be spelled in lower case as the lexer recognises
// them.
bool isAnyKw(const SigToken& t, std::initializer_list<std::string_view> words) {
  if (t.kind != lkKeyword) return false;
  for (std::string_view w : words)
    if (t.text == w) return true;
  return false;
}

NameSet newNameSet() {
  NameSet s;
  s.reserve(64);
  return s;
}

// The outline walk: the result, the top-level names already entered, and
// whether the walk is inside a procedure or function.
struct Collector {
  SymbolTable table;
  NameSet topNames = newNameSet();
  bool inProc = false;

  // The first place a global appears gives its outline entry; later ones are ignored. `key` is the
  // upper-case form and the label is the name as written.
  void enterGlobal(const SigToken& t, const std::string& key) {
    if (!topNames.insert(key).second) return;
    table.entries.push_back({key, t.text, SymbolKind::skGlobal, t.line, t.col});
  }

  // Needs a line with at least one token, since t[0] is read at once. Lines must come in source
  // order because inProc carries over from one to the next.
  void line(const std::vector<SigToken>& t) {
    const size_t n = t.size();
    if (isAnyKw(t[0], {"procedure", "fonction"})) {
      if (n >= 2 && isName(t[1])) {
        std::string label = t[1].text + "(";
        if (n >= 3 && isText(t[2], "(")) {
          bool firstParam = true;
          // Parameters go into the known names and the label but get no outline entry: "fonction
          // f(a, b)" is listed as "f(a, b)". A missing ")" ends the list at the end of the line.
          for (size_t j = 3; j < n && !(t[j].kind == lkPunct && t[j].text == ")"); ++j) {
            if (!isName(t[j])) continue;
            table.names.insert(upper(t[j].text));
            if (!firstParam) label += ", ";
            label += t[j].text;
            firstParam = false;
          }
        }
        label += ")";
        std::string key = upper(t[1].text);
        // Inserted before the entry is built, because the key is moved into it.
        table.names.insert(key);
        table.entries.push_back({std::move(key), std::move(label),
                                 t[0].text == "procedure" ? SymbolKind::skProc : SymbolKind::skFunc, t[0].line,
                                 t[0].col});
      }
      inProc = true;
    } else if (isAnyKw(t[0], {"finprocedure", "finfonction"})) {
      inProc = false;
    } else if (isAnyKw(t[0], {"locale", "local", "parametres", "globale"})) {
      // A global declared inside a procedure is still a global the text
      // defines: the outline lists it too.
      const bool entersOutline = !inProc || t[0].text == "globale";
      // Only a name that starts the list or follows a comma outside brackets is declared. In
      // "locale a = f(x, y), b" the call's arguments are at depth 1, so a and b are entered and x
      // and y are not.
      int64_t depth = 0;
      for (size_t j = 1; j < n; ++j) {
        if (isOpening(t[j]))
          ++depth;
        else if (isClosing(t[j]))
          --depth;
        else if (depth == 0 && isName(t[j]) && (j == 1 || isComma(t[j - 1]))) {
          std::string key = upper(t[j].text);
          table.names.insert(key);
          if (entersOutline) enterGlobal(t[j], key);
        }
      }
    } else if (isKw(t[0], "pour")) {
      // Takes the loop variables and stops at the first token that is neither a name nor a comma:
      // "pour chaque k, v dans t" gives k and v, "pour i = 1" gives i.
      size_t j = (n >= 2 && isKw(t[1], "chaque")) ? 2 : 1;
      for (; j < n; ++j) {
        if (isName(t[j]))
          table.names.insert(upper(t[j].text));
        else if (!isComma(t[j]))
          break;
      }
    } else if (isKw(t[0], "capturer")) {
      if (n >= 2 && isName(t[1])) table.names.insert(upper(t[1].text));
    } else if (isAnyKw(t[0], {"stocker", "compter", "sql", "retirer"})) {
      // The targets are the names after "dans". Without that word j ends at n, the next increment
      // passes it and nothing is added.
      size_t j = 1;
      while (j < n && !isKw(t[j], "dans")) ++j;
      for (++j; j < n; ++j)
        if (isName(t[j])) table.names.insert(upper(t[j].text));
    } else {
      // The operator must directly follow the first name, so an assignment to a member such as
      // "t.x = 1" defines nothing. Inside a procedure the name becomes known but stays out of the
      // outline.
      if (isName(t[0]) && n >= 2 && isAssignOp(t[1])) {
        std::string key = upper(t[0].text);
        table.names.insert(key);
        if (!inProc) enterGlobal(t[0], key);
      }
      if (isKw(t[0], "nouvelle") && n >= 3 && isName(t[2])) table.names.insert(upper(t[2].text));
    }
  }
};

// The syntax error as a problem spanning its line's text without the
// surrounding blanks.
Diagnostic syntaxDiagnostic(std::span<const std::string> lines, const SyntaxResult& r) {
  Diagnostic d;
  d.sev = sevError;
  d.msg = r.msg;
  d.line = r.line;
  // The reported line may lie outside the text, for instance when there are no lines; the problem
  // then gets column 0 and length 1.
  if (r.line >= 0 && size_t(r.line) < lines.size()) {
    const std::string& l = lines[size_t(r.line)];
    size_t a = 0, b = l.size();
    while (a < b && isAsciiBlank(l[a])) ++a;
    while (b > a && isAsciiBlank(l[b - 1])) --b;
    d.col = int64_t(a);
    // A blank line leaves a equal to b, and the minimum of 1 keeps the span from being empty.
    d.len = std::max<int64_t>(1, int64_t(b - a));
  } else {
    d.col = 0;
    d.len = 1;
  }
  return d;
}

std::string undeclaredMessage(const std::string& x) {
  return "« " + x + " » n'est pas déclarée dans la procédure : c'est une variable globale (« locale " + x +
         " » pour une variable locale, « globale " + x + " » pour l'assumer)";
}

std::string undefinedCallMessage(const std::string& x) {
  return "« " + x + " » n'est défini ni dans le projet, ni parmi les fonctions intégrées et les paquets";
}

Diagnostic at(const SigToken& t, Severity sev, std::string msg) {
  return {t.line, t.col, std::max<int64_t>(1, int64_t(t.text.size())), sev, std::move(msg)};
}

// Reports assignments inside a procedure to names it hasn't declared. The set starts afresh at
// each header, so a "globale" at the top of the text doesn't cover the procedures: each has to
// declare the name itself.
void undeclaredVariables(const SigLines& sig, std::vector<Diagnostic>& out) {
  NameSet declared = newNameSet();
  bool inProc = false;
  for (const auto& t : sig) {
    if (t.empty()) continue;
    const size_t n = t.size();
    if (isAnyKw(t[0], {"procedure", "fonction"})) {
      declared = newNameSet();
      // Names on the header count as declared, the procedure's own included.
      for (size_t j = 1; j < n; ++j)
        if (isName(t[j])) declared.insert(upper(t[j].text));
      inProc = true;
    } else if (isAnyKw(t[0], {"finprocedure", "finfonction"})) {
      inProc = false;
    } else if (isAnyKw(t[0], {"locale", "local", "parametres", "globale", "pour", "capturer"})) {
      for (const SigToken& tok : t)
        if (isName(tok)) declared.insert(upper(tok.text));
    } else if (inProc && isName(t[0]) && n >= 2 && isAssignOp(t[1])) {
      // Inserting while testing makes this report a name once per procedure, at its first
      // assignment.
      if (declared.insert(upper(t[0].text)).second) out.push_back(at(t[0], sevInfo, undeclaredMessage(t[0].text)));
    }
  }
}

// `known` is looked up by upper-case form, so its entries must be in upper case.
void undefinedCalls(const SigLines& sig, const NameSet& known, std::vector<Diagnostic>& out) {
  for (const auto& t : sig) {
    for (size_t j = 0; j < t.size(); ++j) {
      if (!isName(t[j])) continue;
      // "faire x" is a call even without parentheses; elsewhere a name needs a "(" right after it.
      bool call = j == 1 && isKw(t[0], "faire");
      if (!call && j + 1 < t.size() && t[j + 1].kind == lkPunct && t[j + 1].text == "(")
        call = j == 0 || !(isMemberOp(t[j - 1]) || isAnyKw(t[j - 1], {"procedure", "fonction"}));
      if (!call || known.count(upper(t[j].text)) || isBuiltin(t[j].text)) continue;
      out.push_back(at(t[j], sevWarning, undefinedCallMessage(t[j].text)));
    }
  }
}

}  // namespace

std::string_view symbolKindText(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::skProc: return "procédure";
    case SymbolKind::skFunc: return "fonction";
    case SymbolKind::skGlobal: return "globale";
    case SymbolKind::skLocal: return "locale";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

// A line with nothing significant keeps an empty entry, so out[i] still stands for source line i;
// callers must check for it before reading t[0].
SigLines significant(std::span<const std::string> lines, const TokenLines& tokens) {
  const size_t count = std::min(lines.size(), tokens.size());
  SigLines out(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string& line = lines[i];
    auto& sig = out[i];
    sig.reserve(tokens[i].size());
    for (const LexToken& t : tokens[i]) {
      if (t.kind == lkSpace || t.kind == lkComment) continue;
      // Start and length are clamped to the line, so tokens that reach past its end yield shorter
      // text instead of making substr throw.
      size_t start = std::min(size_t(t.start), line.size());
      size_t len = std::min(size_t(t.len), line.size() - start);
      sig.push_back({t.kind, line.substr(start, len), int64_t(i), t.start});
    }
  }
  return out;
}

bool isName(const SigToken& tok) { return tok.kind == lkIdent || tok.kind == lkBuiltin; }

bool isKw(const SigToken& tok, std::string_view word) { return tok.kind == lkKeyword && tok.text == word; }

SymbolTable collectSymbols(std::span<const std::string> lines, const TokenLines& tokens) {
  Collector c;
  c.table.names.reserve(64);
  for (const auto& t : significant(lines, tokens))
    if (!t.empty()) c.line(t);
  // The table is a member of a local, which a plain return would copy, hence the explicit move.
  return std::move(c.table);
}

SyntaxResult syntaxCheck(std::string_view text, const std::string& fileName) {
  try {
    // The chunk is dropped here: the checked text is never loaded, so none
    // of its procedures reaches an interpreter.
    (void)parseChunk(text, fileName);
    return {true, 0, ""};
  } catch (const SyntaxError& e) {
    return {false, std::max<int64_t>(0, e.line - 1), e.detail};
  }
}

std::vector<Diagnostic> lint(std::span<const std::string> lines, const TokenLines& tokens, bool checkGlobals,
                             bool checkCalls, const NameSet& known, const std::string& fileName) {
  std::vector<Diagnostic> out;
  std::string text;
  size_t total = lines.size();
  // Starting from the number of lines leaves room for the line breaks added below.
  for (const std::string& l : lines) total += l.size();
  text.reserve(total);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Line breaks go between the lines only, so the parser's line numbers match the indices in
    // `lines`.
    if (i) text += '\n';
    text += lines[i];
  }
  SyntaxResult syn = syntaxCheck(text, fileName);
  if (!syn.ok) out.push_back(syntaxDiagnostic(lines, syn));

  // Undeclared variables are looked for even when the parse failed, undefined calls only after it
  // succeeded.
  if (checkGlobals || (checkCalls && syn.ok)) {
    SigLines sig = significant(lines, tokens);
    if (checkGlobals) undeclaredVariables(sig, out);
    if (checkCalls && syn.ok) undefinedCalls(sig, known, out);
  }
  // Stable, so at the same position the syntax error stays ahead of the two checks, which were
  // added after it.
  std::stable_sort(out.begin(), out.end(), [](const Diagnostic& a, const Diagnostic& b) {
    return a.line != b.line ? a.line < b.line : a.col < b.col;
  });
  return out;
}

}  // namespace varno
