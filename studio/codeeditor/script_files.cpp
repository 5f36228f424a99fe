// The `editeur` methods that touch files: ouvrir reads a regular file and
// hands its text to the editor, enregistrer writes a snapshot of a
// document and then marks it saved, chercherdocument finds a document by
// path (or by title).
//
// A save replaces the file whole or not at all (base/file_replace.h): the
// text goes to a temporary file in the same folder that is renamed over the
// old one, so a failed write never destroys what was on disk.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_replace.h"
#include "gui_package/data_views.h"
#include "lang/interp.h"
#include "studio/codeeditor/control_api.h"
#include "studio/codeeditor/script_methods.h"

namespace varno::editor_methods {

namespace {

enum class ReadResult { Ok, NotThere, Failed };

// The whole file when the path names a regular file. The file is opened
// first and its descriptor checked, without blocking: a FIFO or a device
// at the path is never read (it would hold the script).
ReadResult readRegularFile(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    struct stat st {};
    bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    return regular ? ReadResult::Failed : ReadResult::NotThere;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return ReadResult::Failed;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return ReadResult::NotThere;
  }
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, size_t(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return ReadResult::Failed;
    }
  }
  ::close(fd);
  return ReadResult::Ok;
}

}  // namespace

std::string resolvedPath(Interp& ctx, const std::string& path) { return normalEditorPath(ui::programPath(ctx, path)); }

ValueList ouvrir(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "ouvrir");
  std::string path = resolvedPath(ctx, checkPath(ctx, args, 2, "ouvrir"));
  bool create = optBool(args, 3, false);
  std::string text;
  switch (readRegularFile(path, text)) {
    case ReadResult::Ok: break;
    case ReadResult::Failed: rtError("editeur:ouvrir : lecture impossible de « " + path + " »");
    case ReadResult::NotThere:
      if (!create) rtError("editeur:ouvrir : fichier introuvable « " + path + " »");
      text.clear();
      break;
  }
  return {intV(editorOpen(id, path, text))};
}

ValueList enregistrer(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "enregistrer");
  int64_t uid = uidArg(ctx, args, 3, id, "enregistrer");
  std::string given;
  bool hasPath = arg(args, 2).kind != vkNil;
  if (hasPath) given = ui::programPath(ctx, checkPath(ctx, args, 2, "enregistrer"));
  EditorDocInfo info = editorInfo(id, uid);
  std::string path = hasPath ? given : info.path;
  if (path.empty()) rtError("editeur:enregistrer : document sans chemin (indiquez-en un)");
  path = normalEditorPath(path);
  EditorSnapshot snap = editorSnapshot(id, uid);
  // A document always has a line: no lines means the uid names none, and
  // writing would empty the file.
  if (snap.lines.empty()) rtError("editeur:enregistrer : document inconnu (uid " + std::to_string(uid) + ")");
  std::string bytes;
  size_t total = snap.lines.size();
  for (const std::string& l : snap.lines) total += l.size();
  bytes.reserve(total);
  for (size_t i = 0; i < snap.lines.size(); ++i) {
    if (i) bytes += '\n';
    bytes += snap.lines[i];
  }
  ReplaceOptions opts;
  opts.followLink = true;
  opts.inPlaceWhenFolderLocked = true;
  if (!replaceFile(path, bytes, opts)) rtError("editeur:enregistrer : écriture impossible de « " + path + " »");
  editorMarkSaved(id, uid, snap.version, path);
  return {strV(path)};
}

ValueList chercherdocument(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "chercherdocument");
  std::string given = checkPath(ctx, args, 2, "chercherdocument");
  int64_t uid = editorUidOf(id, given);
  if (uid < 0) uid = editorUidOf(id, resolvedPath(ctx, given));
  if (uid < 0) return {Value{}};
  return {intV(uid)};
}

}  // namespace varno::editor_methods
