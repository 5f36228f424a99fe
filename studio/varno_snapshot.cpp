// What a paused program shows: its call stack and globals as short texts,
// read raw (no metamethod of the child runs during a pause: a __tostring
// that writes or loops would run inside the debugger), then turned into
// the tables the "surpause" handler receives.
#include <algorithm>

#include "base/unicase.h"
#include "lang/number_text.h"
#include "lang/zones.h"
#include "studio/varno_exec.h"

namespace varno {

namespace {

// Counted on the raw string; the quotes, the ellipsis and the backslash of each escaped newline
// come on top of it.
constexpr size_t kMaxTextBytes = 80;
constexpr size_t kMaxParts = 8;

bool isContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Cuts first and escapes after, so a cut can't split a "\n" pair. With a two-byte character at
// bytes 79 and 80, s[80] is a continuation byte, the cut moves back to 79 and the whole character
// is dropped.
std::string stringText(std::string_view s) {
  std::string body;
  if (s.size() > kMaxTextBytes) {
    // Cut back to the start of a character, so the text stays UTF-8.
    size_t cut = kMaxTextBytes;
    while (cut > 0 && isContinuationByte(static_cast<unsigned char>(s[cut]))) --cut;
    body.assign(s.substr(0, cut));
    body += "…";
  } else {
    body.assign(s);
  }
  std::string out = "\"";
  for (char c : body) {
    if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  out += '"';
  return out;
}

// Expands the outermost table only: shortText is called back with depth + 1, and a table met there
// becomes "{…}". This also ends the recursion for a table that contains itself.
std::string tableText(int64_t depth, const LTable& t) {
  if (depth > 0) return "{…}";
  std::string out = "{";
  size_t n = 0;
  for (const auto& [k, v] : snapshotPairs(t)) {
    // Keeps counting past the limit, because the tail gives the full size: ten pairs show eight,
    // then ", … (10)".
    if (++n > kMaxParts) continue;
    if (n > 1) out += ", ";
    out += k.kind == vkStr ? std::string(k.str()) : "[" + rawToString(k) + "]";
    out += '=';
    out += shortText(depth + 1, v);
  }
  if (n > kMaxParts) out += ", … (" + std::to_string(n) + ")";
  out += '}';
  return out;
}

VarInfo varInfo(std::string name, const Value& v, const char* scope) {
  return {std::move(name), shortText(0, v), kindOf(v), scope};
}

Value frameV(const FrameInfo& f) {
  return record(
      {{"nom", strV(f.name)}, {"source", strV(f.source)}, {"ligne", intV(f.line)}, {"variables", varsV(f.vars)}});
}

}  // namespace

// Top-level callers pass depth 0; only tables look at it.
std::string shortText(int64_t depth, const Value& v) {
  switch (v.kind) {
    case vkStr: return stringText(v.str());
    case vkTable: return tableText(depth, *v.t);
    case vkFunc: return v.f->native ? "fonction intégrée " + v.f->name : "@" + v.f->name;
    case vkUser: return rawToString(v);
    default: return display(v);
  }
}

// Splits the two number kinds by their French names; the rest keep the language's own type name.
std::string kindOf(const Value& v) {
  if (v.kind == vkInt) return "entier";
  if (v.kind == vkNum) return "décimal";
  return typeName(v);
}

std::vector<VarInfo> frameVars(const Frame& frame) {
  std::vector<VarInfo> out;
  if (!frame.proto) return out;
  const Proto& p = *frame.proto;
  for (int64_t j = 0; j < frame.nlocals; ++j) {
    // A slot without a name in the prototype can't be labelled, so it is skipped.
    if (j >= int64_t(p.localNames.size())) continue;
    const Value& v = frame.locals[j];
    if (v.isNil()) continue;
    // Parameters take the first slots: with nparams 2, slots 0 and 1 are "paramètre" and slot 2 on
    // is "locale".
    out.push_back(varInfo(p.localNames[size_t(j)], v, j < p.nparams ? "paramètre" : "locale"));
  }
  return out;
}

Snapshot snapshot(Interp& ctx, const ExecCtx& exec, const std::unordered_set<std::string>& hidden) {
  Snapshot s;
  // The newest frame is last in `exec`, so counting down puts the innermost first. Testing before
  // the decrement keeps the unsigned index right when the stack is empty.
  for (size_t i = exec.size(); i-- > 0;) {
    const Frame& fr = exec.at(i);
    if (!fr.proto) continue;  // a built-in's frame
    s.frames.push_back(
        {fr.name.empty() ? fr.proto->name : std::string(fr.name), fr.proto->file, fr.line, frameVars(fr)});
  }
  if (!s.frames.empty()) {
    s.source = s.frames.front().source;
    s.line = s.frames.front().line;
  }
  for (const auto& [k, v] : snapshotPairs(*ctx.globals)) {
    // `hidden` is matched against the key as stored, before the lower-casing done for display.
    if (k.kind != vkStr || hidden.count(std::string(k.str()))) continue;
    s.globals.push_back(varInfo(asciiLower(k.str()), v, "globale"));
  }
  std::string zone = currentZoneInfo(ctx);
  if (!zone.empty()) s.globals.push_back({"zone", zone, "zone", "base"});
  // Runs after the zone entry is added so that it is sorted too; being stable, it leaves a global
  // called "zone" ahead of that entry.
  std::stable_sort(s.globals.begin(), s.globals.end(),
                   [](const VarInfo& a, const VarInfo& b) { return a.name < b.name; });
  return s;
}

Value varsV(const std::vector<VarInfo>& vars) {
  auto t = newLTable(int64_t(vars.size()));
  int64_t k = 0;
  for (const VarInfo& v : vars)
    rawSet(
        *t, intV(++k),
        record({{"nom", strV(v.name)}, {"valeur", strV(v.value)}, {"genre", strV(v.kind)}, {"portee", strV(v.scope)}}));
  return tableV(t);
}

// Reads pauseSource and pauseLine, not the message's separate source and line. The stack is
// numbered from 1, so entry 1 is the innermost frame.
Value pauseV(const ExecMsg& msg) {
  auto pile = newLTable(int64_t(msg.frames.size()));
  int64_t k = 0;
  for (const FrameInfo& f : msg.frames) rawSet(*pile, intV(++k), frameV(f));
  return record({{"source", strV(msg.pauseSource)},
                 {"ligne", intV(msg.pauseLine)},
                 {"pile", tableV(pile)},
                 {"globales", varsV(msg.globals)}});
}

}  // namespace varno
