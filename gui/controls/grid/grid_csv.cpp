#include "gui/controls/grid/grid_csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/file_replace.h"
#include "base/save_mark.h"
#include "gui/controls/grid/grid_number.h"
#include "gui/core/number_text.h"

namespace kbgui {

// ---------------------------------------------------------------------------
// Export

namespace {

bool needsQuotes(std::string_view text, char sep) {
  for (char c : text) {
    if (c == sep || c == '"' || c == '\n' || c == '\r') return true;
  }
  return false;
}

void appendField(std::string& out, std::string_view text, char sep) {
  if (!needsQuotes(text, sep)) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string csvField(std::string_view text, char sep) {
  std::string out;
  appendField(out, text, sep);
  return out;
}

std::string toCsv(const Grid& g, char sep, bool header) {
  const std::size_t n = g.columns.size();
  std::size_t guess = 1;
  for (const GridRow& r : g.rows) {
    for (std::size_t c = 0; c < n; ++c) guess += cellText(r, static_cast<std::int64_t>(c)).size() + 1;
  }
  std::string out;
  out.reserve(guess + guess / 16 + 64);
  bool first = true;
  const auto endLine = [&] {
    if (!first) out += '\n';
    first = false;
  };
  if (header) {
    endLine();
    for (std::size_t c = 0; c < n; ++c) {
      if (c) out += sep;
      appendField(out, g.columns[c]->name, sep);
    }
  }
  for (const GridRow& r : g.rows) {
    endLine();
    for (std::size_t c = 0; c < n; ++c) {
      if (c) out += sep;
      appendField(out, cellText(r, static_cast<std::int64_t>(c)), sep);
    }
  }
  out += '\n';
  return out;
}

// ---------------------------------------------------------------------------
// Import

CsvRecords parseCsvText(std::string_view text, char sep) {
  CsvRecords records;
  std::vector<std::string> record;
  std::string field;
  bool inQuotes = false;
  bool lineHasContent = false;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (inQuotes) {
      if (c == '"') {
        if (i + 1 < n && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          inQuotes = false;
        }
      } else {
        // Runs of ordinary bytes are copied at once: most of a quoted field.
        const std::size_t end = text.find('"', i);
        const std::size_t stop = end == std::string_view::npos ? n : end;
        field.append(text.data() + i, stop - i);
        i = stop - 1;
      }
      continue;
    }
    if (c == '"') {
      inQuotes = true;
      lineHasContent = true;
    } else if (c == sep) {
      record.push_back(std::move(field));
      field.clear();
      lineHasContent = true;
    } else if (c == '\r') {
      // Dropped anywhere outside quotes: CRLF ends lines like LF.
    } else if (c == '\n') {
      record.push_back(std::move(field));
      field.clear();
      const std::size_t width = record.size();
      records.push_back(std::move(record));
      record = std::vector<std::string>();
      record.reserve(width);  // the next line is most likely as wide
      lineHasContent = false;
    } else {
      field += c;
      lineHasContent = true;
    }
  }
  if (lineHasContent || !field.empty() || !record.empty()) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  return records;
}

namespace {

// The values of one field place: the column made for it is ColumnNumber when
// every value that is not blank parses and one does, else ColumnText.
struct KindCount {
  std::size_t filled = 0;
  std::size_t numbers = 0;
  void see(std::string_view v) {
    if (stripAsciiBlanks(v).empty()) return;
    ++filled;
    double d = 0;
    if (parseNum(v, d)) ++numbers;
  }
  std::uint8_t kind() const { return filled > 0 && filled == numbers ? ColumnNumber : ColumnText; }
};

}  // namespace

std::vector<std::int64_t> mapColumns(Grid& g, const std::vector<std::string>& names, const CsvRecords& records,
                                     std::size_t firstRecord) {
  const bool mayCreate = g.columns.empty() || g.fillMode == FillAutomatic;
  ColumnLookup lookup(g);
  // The places a column may be made for are marked before any is made, so
  // that the one walk over the records counts the values of those places
  // only: parsing every field for every place cost header names × records.
  // A name found here stays found at the same column, as a column is only
  // added under a name that was not found.
  std::vector<std::int64_t> map(names.size());
  std::vector<bool> mayMake(names.size(), false);
  bool anyToMake = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    map[i] = lookup.find(names[i]);
    mayMake[i] = map[i] < 0 && mayCreate && !names[i].empty();
    anyToMake = anyToMake || mayMake[i];
  }
  if (!anyToMake) return map;
  std::vector<KindCount> kinds(names.size());
  for (std::size_t r = firstRecord; r < records.size(); ++r) {
    const std::size_t n = std::min(records[r].size(), names.size());
    for (std::size_t k = 0; k < n; ++k)
      if (mayMake[k]) kinds[k].see(records[r][k]);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!mayMake[i]) continue;
    // A repeated name finds the column its first place made.
    std::int64_t index = lookup.find(names[i]);
    if (index < 0) {
      addColumn(g, names[i], names[i], kinds[i].kind(), 120.0, {}, -1);
      lookup.added(g);
      index = g.columnCount() - 1;
    }
    map[i] = index;
  }
  return map;
}

std::int64_t fromCsv(Grid& g, std::string_view text, char sep, bool header, bool append) {
  CsvRecords records = parseCsvText(text, sep);
  if (records.empty()) return 0;
  std::vector<std::string> names;
  std::size_t first = 0;
  if (header) {
    names = std::move(records[0]);
    first = 1;
  } else {
    std::size_t width = 0;
    for (const auto& r : records) width = std::max(width, r.size());
    for (std::size_t i = 0; i < width; ++i) {
      names.push_back(i < g.columns.size() ? g.columns[i]->name : "Column" + std::to_string(i + 1));
    }
  }
  if (!append) clearRows(g);
  const std::vector<std::int64_t> map = mapColumns(g, names, records, first);
  // Fields in column order, the usual file, become the cells as they are.
  bool inOrder = true;
  for (std::size_t i = 0; i < map.size(); ++i) inOrder = inOrder && map[i] == static_cast<std::int64_t>(i);
  g.rows.reserve(g.rows.size() + (records.size() - first));
  for (std::size_t r = first; r < records.size(); ++r) {
    std::vector<std::string>& fields = records[r];
    // A row keeps the cells its record gives and no more: the cells past
    // them read as "". Padding every row to a wide header cost rows ×
    // header names texts.
    GridRow row;
    if (inOrder) {
      if (fields.size() > map.size()) fields.resize(map.size());
      fields.shrink_to_fit();  // the parser reserves a record as wide as the one before
      row.cells = std::move(fields);
    } else {
      const std::size_t n = std::min(fields.size(), map.size());
      for (std::size_t i = 0; i < n; ++i) {
        if (map[i] >= 0 && !fields[i].empty()) cellSlot(row, map[i]) = std::move(fields[i]);
      }
    }
    g.rows.push_back(std::move(row));
  }
  dataChanged(g);
  return static_cast<std::int64_t>(records.size() - first);
}

// ---------------------------------------------------------------------------
// Files

bool readText(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Never the torn bytes of a save killed half-way.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || !varno::beginRead(fd)) {
    ::close(fd);
    return false;
  }
  std::string bytes;
  if (S_ISREG(st.st_mode)) bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  bool ok = true;
  for (;;) {
    if (done == bytes.size()) bytes.resize(bytes.size() + 65536);  // the file may have grown
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (!ok) return false;
  bytes.resize(done);
  out = std::move(bytes);
  return true;
}

bool writeText(const std::string& path, const std::string& text) {
  varno::ReplaceOptions options;
  options.inPlaceWhenFolderLocked = true;
  return varno::replaceFile(path, text, options);
}

}  // namespace kbgui
