// Every package's documentation table (what varno.documentation serves and
// the reference is written from) holds exactly the rows of the committed
// list documentation_rows.txt: the same packages in the same order, and in
// each the same (signature, description) pairs, in the same order, word
// for word. What a package does beyond those rows is said in the notes of
// docs/reference/, not in its table.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/kbvarnoapp.h"
#include "lang/api.h"

namespace varno {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

struct PackageRows {
  std::string name;
  Rows rows;
};

// The list: "[paquet]" opens a package, then one "signature<TAB>description"
// line per row; lines starting with "#" are comments.
std::vector<PackageRows> readList(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "liste absente : " << path;
  std::vector<PackageRows> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      out.push_back({line.substr(1, line.size() - 2), {}});
      continue;
    }
    size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << "ligne sans tabulation : " << line;
    EXPECT_FALSE(out.empty()) << "ligne avant le premier paquet : " << line;
    if (tab == std::string::npos || out.empty()) continue;
    out.back().rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return out;
}

TEST(DocumentationRows, EveryPackageHoldsExactlyItsListedRows) {
  startLibrary();
  const std::vector<PackageRows> want = readList(KBVARNO_DOCUMENTATION_ROWS);
  const std::vector<PackageDef>& have = packages();
  ASSERT_EQ(have.size(), want.size()) << "nombre de paquets";
  for (size_t p = 0; p < have.size(); ++p) {
    SCOPED_TRACE("paquet " + have[p].name);
    ASSERT_EQ(have[p].name, want[p].name) << "ordre des paquets";
    Rows rows;
    for (const DocEntry& e : have[p].docs) rows.emplace_back(std::string(e.signature), std::string(e.description));
    EXPECT_EQ(rows.size(), want[p].rows.size()) << "nombre de lignes";
    for (size_t i = 0; i < rows.size() && i < want[p].rows.size(); ++i) {
      EXPECT_EQ(rows[i].first, want[p].rows[i].first) << "signature de la ligne " << i + 1;
      EXPECT_EQ(rows[i].second, want[p].rows[i].second) << "description de " << rows[i].first;
    }
  }
}

}  // namespace
}  // namespace varno
