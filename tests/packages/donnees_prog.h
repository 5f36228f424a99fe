// A real interpreter with the data packages registered (fichier, binaire,
// json, csv, opened when a program names them), a scratch folder, and the
// helpers the data-package tests share: globals set from C++, values shown
// as compact text, files read and written directly, and python3 run on a
// script.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console_prog.h"
#include "lang/number_text.h"
#include "packages/pkg_donnees.h"

namespace varno {

// A value as compact text: nul, vrai, 12, 1.5f (floats), 'text', and
// tables as {items, KEY=value} with the array part first, then the live
// hash entries in insertion order.
inline std::string dump(const Value& v) {
  switch (v.kind) {
    case vkNil: return "nul";
    case vkBool: return v.b ? "vrai" : "faux";
    case vkInt: return std::to_string(v.i);
    case vkNum: return fmtNumber(v.n) + "f";
    case vkStr: return "'" + std::string(v.str()) + "'";
    case vkTable: {
      std::string out = "{";
      for (const Value& item : v.t->arr) out += (out.size() > 1 ? "," : "") + dump(item);
      for (size_t k = 0; k < v.t->slotCount(); ++k) {
        if (v.t->valAt(k).isNil()) continue;
        const Value& key = v.t->keyAt(k);
        out += (out.size() > 1 ? "," : "") + (key.kind == vkStr ? std::string(key.str()) : dump(key)) + "=" +
               dump(v.t->valAt(k));
      }
      return out + "}";
    }
    case vkUser: return "<" + v.u->typeName + ">";
    default: return typeName(v);
  }
}

struct DonneesProg : ConsoleProg {
  std::string dir;  // scratch folder, also the global DIR

  DonneesProg() {
    initDonnees();
    std::string tmpl = (std::filesystem::temp_directory_path() / "donnees_test.XXXXXX").string();
    if (::mkdtemp(tmpl.data())) dir = tmpl;
    global("DIR", strV(dir));
  }
  ~DonneesProg() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  void global(const std::string& name, const Value& v) { rawSet(*I->globals, strV(name), v); }
  std::string dumped(const std::string& src) { return dump(run1(src)); }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void put(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  std::string content(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs python3 on the script (in the scratch folder); its standard
  // output, or "ERREUR" followed by it when python3 fails.
  std::string python(const std::string& script) const {
    std::string file = path("script.py");
    std::ofstream(file) << script;
    FILE* p = ::popen(("cd '" + dir + "' && python3 " + file + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    return ::pclose(p) == 0 ? out : "ERREUR " + out;
  }
};

}  // namespace varno
