#include "packages/pkg_csv.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "base/kb_assert.h"
#include "lang/api.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "packages/file_text.h"

namespace varno {

namespace {

// The separator option as a whole text; the empty text means ",".
std::string separatorText(const LTable* opts) {
  std::string sep = optField(opts, "sep", ",");
  return sep.empty() ? "," : sep;
}

// The first character of a text: its first UTF-8 sequence (one byte when
// the text does not begin with a well-formed lead byte).
std::string_view firstChar(std::string_view s) {
  unsigned char c = static_cast<unsigned char>(s[0]);
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  return s.substr(0, n < s.size() ? n : s.size());
}

// ---------------------------------------------------------------------------
// Reading

// Reads records one at a time. Invariants: `pos` is at the start of a
// record or of a run of line ends between records; `line` (from 1) is the
// line of `pos` and `lineStart` the offset where that line begins. The
// fields handed out view the text itself, or for a quoted field that needs
// decoding (a doubled quotation mark, a line end) `decoded`; they stay
// valid until the next call.
class CsvReader {
 public:
  CsvReader(std::string_view text, std::string_view sep) : text_(text.substr(0, text.find('\0'))), sep_(sep) {}

  // The fields of the next record; false when no record is left.
  bool next(std::vector<std::string_view>& fields) {
    fields.clear();
    decoded_.clear();
    while (atLineEnd()) skipLineEnd();
    if (pos_ >= text_.size()) return false;
    for (;;) {
      if (text_[pos_] == '"') {
        fields.push_back(readQuoted());
      } else {
        size_t start = pos_;
        while (pos_ < text_.size() && !atSep() && !atLineEnd()) ++pos_;
        fields.push_back(text_.substr(start, pos_ - start));
      }
      if (pos_ >= text_.size() || atLineEnd()) return true;
      pos_ += sep_.size();                    // at the separator
      if (pos_ >= text_.size()) return true;  // a final separator adds no field
    }
  }

 private:
  bool atSep() const {
    KB_ASSERT(pos_ < text_.size() && !sep_.empty());
    return text_[pos_] == sep_[0] && (sep_.size() == 1 || text_.compare(pos_, sep_.size(), sep_) == 0);
  }
  bool atLineEnd() const { return pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n'); }

  // Passes one line end: CR LF, CR or LF.
  void skipLineEnd() {
    KB_ASSERT(atLineEnd());
    if (text_[pos_++] == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    ++line_;
    lineStart_ = pos_;
  }

  // A quoted field from its opening quotation mark; `pos` ends after the
  // closing one, which must be followed by a separator, a line end or the
  // end of the text. A field without a doubled quotation mark or a line
  // end is viewed where it stands.
  std::string_view readQuoted() {
    KB_ASSERT(pos_ < text_.size() && text_[pos_] == '"');  // at the opening quotation mark
    size_t start = pos_ + 1;
    size_t end = text_.find_first_of("\"\r\n", start);
    if (end != std::string_view::npos && text_[end] == '"' && (end + 1 >= text_.size() || text_[end + 1] != '"')) {
      pos_ = end + 1;
      if (pos_ < text_.size() && !atSep() && !atLineEnd()) afterClosingQuote();
      return text_.substr(start, end - start);
    }
    // Where the field opens: the end of the text may be many lines on, and
    // the quotation mark left open is what the user has to find.
    const int64_t openLine = line_;
    const int64_t openColumn = column();
    std::string& field = decoded_.emplace_back();
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size())
        fail("CSV invalide : ligne " + std::to_string(openLine) + ", colonne " + std::to_string(openColumn) +
             " : guillemet ouvert jamais fermé");
      char c = text_[pos_];
      if (c == '"') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
          field += '"';
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      if (c == '\r' || c == '\n') {
        field += '\n';
        skipLineEnd();
        continue;
      }
      field += c;
      ++pos_;
    }
    if (pos_ < text_.size() && !atSep() && !atLineEnd()) afterClosingQuote();
    return field;
  }

  // The column of `pos` in its line, in characters from 1.
  int64_t column() const {
    int64_t n = 1;
    for (size_t i = lineStart_; i < pos_; ++i)
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++n;
    return n;
  }

  // Something other than a separator or a line end follows a closing
  // quotation mark (at `pos`).
  [[noreturn]] void afterClosingQuote() const {
    fail("CSV invalide : ligne " + std::to_string(line_) + ", colonne " + std::to_string(column()) + " : « " +
         std::string(sep_) + " » ou fin de ligne attendu après le guillemet fermant");
  }

  std::string_view text_;
  std::string_view sep_;
  size_t pos_ = 0;
  int64_t line_ = 1;
  size_t lineStart_ = 0;
  std::deque<std::string> decoded_;
};

Value fieldValue(std::string_view field, bool convert) {
  if (convert && !field.empty()) {
    auto [ok, v] = str2number(field);
    if (ok) return v;
  }
  return strV(field);
}

Value listOf(const std::vector<std::string>& items) {
  auto t = newLTable(int64_t(items.size()));
  int64_t k = 0;
  for (const std::string& s : items) rawSet(*t, intV(++k), strV(s));
  return tableV(t);
}

Value csvParse(std::string_view text, const LTable* opts) {
  std::string sep = separatorText(opts);
  bool header = optField(opts, "entete", false);
  bool convert = optField(opts, "convertir", true);
  // A byte order mark, which some editors put before UTF-8 text, is no
  // part of the first field.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  CsvReader reader(text, firstChar(sep));
  auto rows = newLTable();
  std::vector<std::string> names;
  std::vector<Value> keys;  // each column's key, made once and shared by every row
  bool namesRead = false;
  std::vector<std::string_view> fields;
  int64_t nrows = 0;
  while (reader.next(fields)) {
    if (header && !namesRead) {
      names.assign(fields.begin(), fields.end());
      for (const std::string& n : names) keys.push_back(strV(cle(n)));
      namesRead = true;
      continue;
    }
    auto row = newLTable(header ? 0 : int64_t(fields.size()));
    if (header && !keys.empty()) {
      size_t named = std::min(keys.size(), fields.size());
      row->reserveKeys(named);
    }
    for (size_t k = 0; k < fields.size(); ++k) {
      Value v = fieldValue(fields[k], convert);
      if (header && k < names.size())
        rawSet(*row, keys[k], v);
      else
        rawSet(*row, intV(int64_t(k) + 1), v);
    }
    rawSet(*rows, intV(++nrows), tableV(row));
  }
  if (header) {
    // The names answer rows.entete through the metatable, so that the
    // result's own entries are the rows alone.
    auto index = newLib();
    set(*index, "entete", listOf(names));
    auto meta = newLib();
    set(*meta, "__index", tableV(index));
    rows->meta = meta;
  }
  return tableV(rows);
}

// ---------------------------------------------------------------------------
// Writing

// Column names: the items of an entete list, or with entete = vrai the text
// keys of the first row's hash part in insertion order.
std::vector<std::string> columnNames(const LTable& rows, const LTable* opts) {
  std::vector<std::string> names;
  Value e = field(opts, "entete");
  if (e.kind == vkTable) {
    int64_t n = rawLen(*e.t);
    for (int64_t k = 1; k <= n; ++k) names.push_back(rawToString(rawGetInt(*e.t, k)));
  } else if (e.kind == vkBool && e.b) {
    Value first = rawGetInt(rows, 1);
    if (first.kind == vkTable)
      for (size_t i = 0; i < first.t->slotCount(); ++i)
        if (first.t->keyAt(i).kind == vkStr && !first.t->valAt(i).isNil()) names.emplace_back(first.t->keyAt(i).str());
  }
  return names;
}

std::string csvEncode(Interp& ctx, const LTable& rows, const LTable* opts) {
  std::string sep = separatorText(opts);
  std::vector<std::string> names = columnNames(rows, opts);
  std::vector<std::string> lines;
  auto joinFields = [&](const std::vector<std::string>& fields) {
    std::string line;
    for (size_t k = 0; k < fields.size(); ++k) {
      if (k) line += sep;
      line += csvQuote(fields[k], sep);
    }
    return line;
  };
  if (!names.empty()) lines.push_back(joinFields(names));
  int64_t n = rawLen(rows);
  for (int64_t k = 1; k <= n; ++k) {
    Value row = rawGetInt(rows, k);
    if (row.kind != vkTable) fail("ligne " + std::to_string(k) + " : table attendue");
    std::vector<std::string> fields;
    if (names.empty()) {
      int64_t m = rawLen(*row.t);
      for (int64_t j = 1; j <= m; ++j) fields.push_back(tostr(ctx, rawGetInt(*row.t, j)));
    } else {
      // A row is found by name (as written, then upper-cased as keys are),
      // or, for a row given as a list, by position: its k-th item goes
      // under the k-th name, and the items past the last name follow.
      for (size_t j = 0; j < names.size(); ++j) {
        Value v = rawGet(*row.t, strV(names[j]));
        if (v.isNil()) v = rawGet(*row.t, strV(cle(names[j])));
        if (v.isNil()) v = rawGetInt(*row.t, int64_t(j) + 1);
        fields.push_back(tostr(ctx, v));
      }
      int64_t m = rawLen(*row.t);
      for (int64_t j = int64_t(names.size()) + 1; j <= m; ++j) fields.push_back(tostr(ctx, rawGetInt(*row.t, j)));
    }
    lines.push_back(joinFields(fields));
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return lines.empty() ? "\r\n" : out;
}

// ---------------------------------------------------------------------------
// Builtins

ValueList cAnalyser(Interp& ctx, const ValueList& args) {
  std::string text = checkStr(ctx, args, 1, "analyser");
  return {csvParse(text, optsArg(args, 2))};
}

ValueList cLire(Interp& ctx, const ValueList& args) {
  std::string path = checkPath(ctx, args, 1, "lire");
  std::string text = readText(path);
  return {csvParse(text, optsArg(args, 2))};
}

ValueList cEncoder(Interp& ctx, const ValueList& args) {
  Ref<LTable> rows(&checkTable(ctx, args, 1, "encoder"));
  return {strV(csvEncode(ctx, *rows, optsArg(args, 2)))};
}

// The text is made before the file is touched: a bad row leaves it whole.
ValueList cEcrire(Interp& ctx, const ValueList& args) {
  std::string path = checkPath(ctx, args, 1, "ecrire");
  Ref<LTable> rows(&checkTable(ctx, args, 2, "ecrire"));
  std::string text = csvEncode(ctx, *rows, optsArg(args, 3));
  writeText(path, text, false);
  return {boolV(true)};
}

}  // namespace

std::string csvQuote(std::string_view field, std::string_view sep) {
  bool quote = field.find(sep) != std::string_view::npos || field.find_first_of("\"\n\r") != std::string_view::npos;
  if (!quote) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

constexpr NativeDef kCsvFns[] = {
    {"analyser", "csv.analyser(texte, [options])",
     "Liste des lignes d'un texte CSV. options : sep (\",\"), entete (faux : lignes = listes ; vrai : lignes = "
     "tables par nom de colonne, et lignes.entete donne les noms), convertir (vrai : nombres convertis).",
     cAnalyser},
    {"lire", "csv.lire(chemin, [options])", "Lit un fichier CSV (mêmes options).", cLire},
    {"encoder", "csv.encoder(lignes, [options])",
     "Texte CSV. options : sep, entete (liste des colonnes, ou vrai pour les déduire).", cEncoder},
    {"ecrire", "csv.ecrire(chemin, lignes, [options])", "Écrit un fichier CSV.", cEcrire},
};

Value openCsv(Interp&) {
  auto lib = newLib();
  fns(*lib, kCsvFns);
  return tableV(lib);
}

PackageDef csvPackage() {
  return {"csv", "Fichiers CSV", false, openCsv, [] { return docs("csv", {kCsvFns}); }};
}

}  // namespace varno
