#include "base/process_changes.h"

#include <unistd.h>

#include <cstdlib>

#include "base/environment_lock.h"
#include "base/paths.h"

namespace varno {

void ProcessChanges::noteFolder() {
  if (folderNoted_) return;
  folderNoted_ = true;
  folder_ = currentDir();
}

void ProcessChanges::noteVariable(const std::string& name) {
  if (vars_.contains(name)) return;
  const char* v = ::getenv(name.c_str());
  vars_.emplace(name, v ? std::optional<std::string>(v) : std::nullopt);
}

void ProcessChanges::restore() {
  std::lock_guard<std::mutex> env(environmentMutex());
  if (folderNoted_ && folder_ && ::chdir(folder_->c_str()) != 0) {
    // nothing to go back to: see the header
  }
  for (const auto& [name, value] : vars_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  folderNoted_ = false;
  folder_.reset();
  vars_.clear();
}

}  // namespace varno
