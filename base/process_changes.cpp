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

void ProcessChanges::folderChanged() { ownFolder_ = currentDir(); }

void ProcessChanges::noteVariable(const std::string& name, const std::string& value) {
  auto it = vars_.find(name);
  if (it == vars_.end()) {
    const char* v = ::getenv(name.c_str());
    it = vars_.emplace(name, Variable{v ? std::optional<std::string>(v) : std::nullopt, {}}).first;
  }
  // A set that then fails leaves another value in place: not the
  // program's, so restore leaves it alone, as it should.
  it->second.own = value;
}

void ProcessChanges::restore() {
  std::lock_guard<std::mutex> env(environmentMutex());
  if (folderNoted_ && folder_ && ownFolder_ && currentDir() == ownFolder_ && ::chdir(folder_->c_str()) != 0) {
    // nothing to go back to: see the header
  }
  for (const auto& [name, var] : vars_) {
    const char* now = ::getenv(name.c_str());
    if (!now || var.own != now) continue;
    if (var.before)
      ::setenv(name.c_str(), var.before->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  folderNoted_ = false;
  folder_.reset();
  ownFolder_.reset();
  vars_.clear();
}

}  // namespace varno
