/*
 * Turns failed whole-file reads, saves and appends into French error messages for the running
 * program, choosing the wording from the errno that the failing call leaves behind.
 */
#include "packages/file_text.h"

#include <cerrno>

#include "base/errno_text.h"
#include "base/save_mark.h"
#include "lang/api.h"
#include "lang/run_limits.h"
#include "packages/file_ops.h"

namespace varno {

std::string readText(const std::string& path) {
  std::string content;
  if (readWholeFile(path, content)) return content;
  if (errno == kSaveInterrupted) fail("lecture impossible de " + path + " : " + interruptedSaveCause());
  if (errno == EFBIG)
    fail("lecture impossible de " + path + " : plus de " + std::to_string(runLimits().maxText) +
         " octets, la longueur maximale d'un texte");
  fail(path + " : lecture impossible");
  return content;
}

std::string withCause(int err) { return err ? " (" + errnoText(err) + ")" : std::string(); }

void writeText(const std::string& path, std::string_view data, bool append) {
  // Cleared first so that a failure that sets no errno gives a message without a cause, not one
  // with a stale cause from an earlier call.
  errno = 0;
  bool ok = append ? appendToFile(path, data) : replaceFile(path, data, packageSaveOptions());
  if (!ok) fail(path + " : écriture impossible" + withCause(errno));
}

}  // namespace varno
