// Every test program's main. The files a program's tests write (captures,
// databases, documents, what the analyser they start writes) go into one
// temporary folder of the program's own, removed when its tests end, so that
// a run of the suite leaves nothing behind in the system's temporary folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Made under $TEST_TMPDIR, $TMPDIR or /tmp, as testing::TempDir() says, and
// named in TEST_TMPDIR and TMPDIR from then on: testing::TempDir() gives it
// to the tests, and the programs they start make their temporary files in it.
std::string make_scratch_folder(const char *program) {
  const std::string name = std::filesystem::path(program).filename().string();
  std::string path = testing::TempDir() + "v5ua-" + name + "-XXXXXX";
  if (!mkdtemp(path.data())) {
    std::perror(("cannot make a temporary folder " + path).c_str());
    return "";
  }
  setenv("TEST_TMPDIR", path.c_str(), 1);
  setenv("TMPDIR", path.c_str(), 1);
  return path;
}

}  // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  const std::string folder = make_scratch_folder(argv[0]);
  if (folder.empty()) return 1;
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;  // what cannot be removed stays; the status is the tests'
  std::filesystem::remove_all(folder, ignored);
  return status;
}
