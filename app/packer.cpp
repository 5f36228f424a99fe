#include "app/packer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "base/errno_text.h"
#include "app/bundle.h"
#include "base/file_replace.h"
#include "base/text.h"

namespace fs = std::filesystem;

namespace varno {

namespace {

std::string inQuotes(const std::string& s) { return "« " + displayableText(s) + " »"; }

bool hasPrgExtension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".prg";
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("impossible de lire " + inQuotes(path) + " : " + errnoText(errno));
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) throw PackError("impossible de lire " + inQuotes(path));
  return std::move(out).str();
}

// The main file as a path relative to the project folder; "" when it
// leaves the folder.
std::string relativeMain(const std::string& mainFile) {
  if (mainFile.empty() || mainFile[0] == '/') return "";
  for (size_t i = 0; i <= mainFile.size();) {
    size_t j = std::min(mainFile.find('/', i), mainFile.size());
    if (mainFile.compare(i, j - i, "..") == 0 && j - i == 2) return "";
    i = j + 1;
  }
  return normalizeAbsolute("/" + mainFile).substr(1);
}

void writeOrThrow(int fd, std::string_view bytes) {
  if (!writeAll(fd, bytes)) throw PackError(errnoText(errno));
}

}  // namespace

std::vector<std::string> projectSources(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::string rel = entry.path().lexically_relative(folder).generic_string();
    bool hidden = rel.empty() || rel[0] == '.' || rel.find("/.") != std::string::npos;
    std::error_code kindEc;
    if (entry.is_symlink(kindEc) || hidden) {
      if (entry.is_directory(kindEc)) it.disable_recursion_pending();
      continue;
    }
    if (entry.is_regular_file(kindEc) && hasPrgExtension(rel)) files.push_back(rel);
  }
  if (ec) throw PackError("impossible de parcourir le dossier " + inQuotes(folder) + " : " + errnoText(ec.value()));
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::pair<std::string, std::string>> packEntries(const PackRequest& req) {
  std::error_code ec;
  if (!fs::is_directory(req.folder, ec)) throw PackError("dossier introuvable : " + inQuotes(req.folder));
  if (!req.type.empty() && req.type != "graphique" && req.type != "service" && req.type != "bibliotheque")
    throw PackError("type inconnu : " + inQuotes(req.type) + " (graphique, service ou bibliotheque)");

  std::vector<std::string> sources = projectSources(req.folder);
  if (sources.empty()) throw PackError("aucun fichier .prg dans le dossier " + inQuotes(req.folder));

  std::string mainRel = relativeMain(req.mainFile.empty() ? "principal.prg" : req.mainFile);
  if (mainRel.empty())
    throw PackError("le fichier principal doit être un chemin à l'intérieur du dossier : " + inQuotes(req.mainFile));
  if (!std::binary_search(sources.begin(), sources.end(), mainRel))
    throw PackError("fichier principal introuvable dans " + inQuotes(req.folder) + " : " + inQuotes(mainRel));

  std::vector<std::pair<std::string, std::string>> entries;
  if (!req.type.empty()) entries.emplace_back("@type", req.type);
  if (!req.name.empty()) entries.emplace_back("@nom", req.name);
  if (!req.mainFile.empty()) entries.emplace_back("@principal", mainRel);
  if (!req.target.empty()) entries.emplace_back("@cible", req.target);
  // A value's length is 32 bits. Sizes are checked before anything is
  // read: reading a file of several gigabytes whole only to refuse it
  // would take that much memory first.
  for (const std::string& rel : sources) {
    struct stat st {};
    if (::stat((req.folder + "/" + rel).c_str(), &st) == 0 &&
        uint64_t(st.st_size) > std::numeric_limits<uint32_t>::max())
      throw PackError("fichier trop volumineux : " + inQuotes(rel));
  }
  for (const std::string& rel : sources) {
    std::string content = readWhole(req.folder + "/" + rel);
    // The file may have grown since it was measured.
    if (content.size() > std::numeric_limits<uint32_t>::max())
      throw PackError("fichier trop volumineux : " + inQuotes(rel));
    entries.emplace_back("prg:" + rel, std::move(content));
  }
  return entries;
}

void writePacked(const std::string& runtime, const std::string& block, const std::string& output) {
  std::error_code ec;
  if (!fs::is_regular_file(runtime, ec)) throw PackError("exécutable d'exécution introuvable : " + inQuotes(runtime));
  if (fs::is_directory(output, ec))
    throw PackError("la sortie " + inQuotes(output) + " est un dossier (indiquez la sortie avec -o)");
  if (fs::exists(output, ec) && fs::equivalent(output, runtime, ec))
    throw PackError("la sortie " + inQuotes(output) + " ne peut pas remplacer l'exécutable d'exécution");

  std::string image = readWhole(runtime);
  image.resize(locateBlock(image, image.size()).first);  // drop a block it may carry

  std::string temp = output + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) throw PackError("impossible d'écrire " + inQuotes(output) + " : " + errnoText(errno));
  try {
    writeOrThrow(fd, image);
    writeOrThrow(fd, block);
    writeOrThrow(fd, blockTrailer(block.size()));
    if (fchmod(fd, 0755) != 0) throw PackError(errnoText(errno));
    int closing = fd;
    fd = -1;
    if (close(closing) != 0) throw PackError(errnoText(errno));
    if (rename(temp.c_str(), output.c_str()) != 0) throw PackError(errnoText(errno));
  } catch (const PackError& e) {
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    throw PackError("impossible d'écrire " + inQuotes(output) + " : " + e.what());
  }
}

}  // namespace varno
