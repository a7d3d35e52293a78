/*
 * Test helpers over the real file system: TempFolder makes a unique folder with mkdtemp and its
 * destructor removes the whole tree, while the free functions write, read and inspect files in it.
 * writeFile fails the current test through gtest assertions instead of returning an error.
 */
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/file_system.h"
#include "support/result_matchers.h"

namespace zv::testing {

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zv-test-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place, so `tmpl` holds the created name afterwards; an
  // empty TMPDIR counts as unset.
  if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = tmpl;
}

TempFolder::~TempFolder() {
  // Tests make folders without search permission; give it back so that the
  // whole tree can go.
  std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

void writeFile(const std::string& path, const std::string& content, unsigned mode) {
  auto slash = path.rfind('/');
  // slash > 0 skips a file at the root such as "/x", whose parent would be the empty string.
  if (slash != std::string::npos && slash > 0) {
    ASSERT_OK(makeFolders(path.substr(0, slash), 0755));
  }
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << "cannot write " << path;
    out << content;
  }
  ::chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool present(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

unsigned modeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return static_cast<unsigned>(-1);
  return st.st_mode & 07777;
}

}  // namespace zv::testing
