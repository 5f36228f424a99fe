// What a program running in a shared process changes of that process: the
// current folder and environment variables, each with the value it had
// before the program's first change and the value the program last gave
// it, so that the changes can be undone when the program ends and the
// process goes on with its other programs.
//
// The natives that change the folder or a variable note it here, with the
// environment lock (base/environment_lock.h) held, and restore takes that
// lock itself: no thread sees a half-restored environment.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace varno {

class ProcessChanges {
 public:
  // Before the current folder changes. Environment lock held.
  void noteFolder();
  // After the current folder changed: the program is now in it.
  // Environment lock held.
  void folderChanged();
  // Before variable name is set to value. Environment lock held.
  void noteVariable(const std::string& name, const std::string& value);
  // Puts back the folder and every noted variable (a variable that did not
  // exist is removed again), then forgets them. Takes the environment lock.
  // Only what still holds the program's own value is put back: a folder or
  // a variable that the rest of the process changed again meanwhile (the
  // caller, while the program ran) keeps that later change. A folder
  // removed meanwhile cannot be gone back to: the process stays where the
  // program left it.
  void restore();

 private:
  // Read and written only under the environment lock.
  bool folderNoted_ = false;
  std::optional<std::string> folder_;     // none: getcwd failed, nothing to go back to
  std::optional<std::string> ownFolder_;  // none: no change of the program's took place
  struct Variable {
    std::optional<std::string> before;  // none: was not set
    std::string own;                    // what the program set it to last
  };
  std::map<std::string, Variable> vars_;
};

}  // namespace varno
