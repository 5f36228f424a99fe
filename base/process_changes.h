// What a program running in a shared process changes of that process: the
// current folder and environment variables, each with the value it had
// before the first change, so that the changes can be undone when the
// program ends and the process goes on with its other programs.
//
// The natives that change the folder or a variable note it here first,
// with the environment lock (base/environment_lock.h) held, and restore
// takes that lock itself: no thread sees a half-restored environment.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace varno {

class ProcessChanges {
 public:
  // Before the current folder changes. Environment lock held.
  void noteFolder();
  // Before variable name is set or removed. Environment lock held.
  void noteVariable(const std::string& name);
  // Puts back the folder and every noted variable (a variable that did not
  // exist is removed again), then forgets them. Takes the environment lock.
  // A folder removed meanwhile cannot be gone back to: the process stays
  // where the program left it.
  void restore();

 private:
  // Read and written only under the environment lock.
  bool folderNoted_ = false;
  std::optional<std::string> folder_;                       // none: getcwd failed, nothing to go back to
  std::map<std::string, std::optional<std::string>> vars_;  // none: was not set
};

}  // namespace varno
