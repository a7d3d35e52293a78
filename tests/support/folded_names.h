// Spellings of the launcher's own names as a case-insensitive Mac folder
// sees them: every check that compares a name with the launcher's own names
// must take each spelling here for that name, or not, alike.
#pragma once

#include <string>
#include <vector>

namespace zv::testing {

struct FoldedName {
  const char* what;      // for the trace
  std::string spelling;  // as an archive or a URL gives it
  std::string own;       // the launcher's own name it is compared with
  bool same;             // whether a Mac folder takes the two for one entry
};

inline std::vector<FoldedName> foldedNames() {
  return {
      {"mixed case", "Version.TXT", "version.txt", true},
      {"zero-width non-joiner", "versio\xe2\x80\x8cn.txt", "version.txt", true},
      {"zero-width joiner",
       "upd\xe2\x80\x8d"
       "ate.lock",
       "update.lock", true},
      {"long s", "ver\xc5\xbfion.txt", "version.txt", true},
      {"ligature st",
       ".zentivarollo-\xef\xac\x86"
       "aging-Ab12Cd",
       ".zentivarollo-staging-Ab12Cd", true},
      {"mixed case and a joiner", "LAUNCHER-\xe2\x80\x8dUPDATE.JSON", "launcher-update.json", true},
      // Sharp s folds to "ss", never to one "s".
      {"sharp s", "ver\xc3\x9fion.txt", "version.txt", false},
      {"decomposed accent", "ve\xcc\x81rsion.txt", "version.txt", false},
      {"another name", "versions.txt", "version.txt", false},
  };
}

}  // namespace zv::testing
