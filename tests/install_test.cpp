// The installed tool, as users get it: `cmake --install` into a fresh prefix,
// and the Debian package through apt-get (as root). Each decodes the demo
// capture from its installed place, the plug-in found without --plugin-dir.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "analyser_run.h"

namespace {
namespace fs = std::filesystem;

using Outcome = testing_support::AnalyserRun;
using testing_support::read_file;

// `command` through the shell, with V5UA_PLUGIN_PATH unset so that only the
// installed plug-in can be found.
Outcome shell(const std::string &command) {
  return testing_support::run_command("env -u V5UA_PLUGIN_PATH " + command);
}

const std::string source_demo = std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng";

// What the build's own binary shows for the demo: the installed one must
// show the same, V5UA decoded.
std::string demo_as_built() {
  Outcome built = shell(std::string(V5UA_TEST_ANALYSER_PATH) + " " + source_demo);
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_NE(built.out.find(" V5UA "), std::string::npos) << built.out;
  return built.out;
}

// The installed binary under `prefix` decodes the installed demo as the build
// does and names the installed plug-in; the other files are in place.
void check_installed(const fs::path &prefix) {
  const fs::path binary = prefix / "bin/v5ua-decode";
  const fs::path doc = prefix / "share/doc/v5ua-decode";
  for (const fs::path &file :
       {binary, prefix / "lib/v5ua-decode/plugins/v5ua.so", prefix / "share/man/man1/v5ua-decode.1",
        prefix / "bin/v5ua-archive", prefix / "share/man/man1/v5ua-archive.1",
        prefix / "share/bash-completion/completions/v5ua-decode", doc / "README.md",
        doc / "demo.pcapng"})
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  // The installed README's examples name the installed binary and demo.
  const std::string readme = read_file(doc / "README.md");
  EXPECT_EQ(readme.find("build/v5ua-decode "), std::string::npos);
  EXPECT_EQ(readme.find(" data/demo"), std::string::npos);
  EXPECT_NE(readme.find("v5ua-decode " + (doc / "demo.pcapng").string()), std::string::npos);
  Outcome version = shell(binary.string() + " --version");
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_NE(version.out.find("v5ua-decode 0.1.0\nplug-in " +
                             (prefix / "lib/v5ua-decode/plugins/v5ua.so").string()),
            std::string::npos)
      << version.out;
  Outcome demo = shell(binary.string() + " " + (doc / "demo.pcapng").string());
  EXPECT_EQ(demo.status, 0);
  EXPECT_EQ(demo.err, "");  // no warning of a missing plug-in
  EXPECT_EQ(demo.out, demo_as_built());
}

TEST(Install, IntoAPrefixFindsItsPluginAndDecodesTheInstalledDemo) {
  const fs::path prefix = fs::temp_directory_path() / ("install_test_prefix_" + std::to_string(getpid()));
  fs::remove_all(prefix);
  Outcome install = shell(std::string(V5UA_TEST_CMAKE) + " --install " + V5UA_TEST_BUILD_DIR +
                          " --prefix " + prefix.string());
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  check_installed(prefix);
  fs::remove_all(prefix);
}

// CPack's package, installed with apt-get as a user would, then removed. The
// package is this build tree's, or with V5UA_TEST_DEB set the one named there
// (`./dev test` gives the one `./dev package` built from a clean tree, so the
// README's Release build with warnings as errors is what gets installed).
TEST(Install, DebianPackageInstallsRunsAndIsRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "installing a package needs root; not running as root";
  if (shell("dpkg-query -W -f='${Status}' v5ua-decode").out.find("ok installed") != std::string::npos)
    GTEST_SKIP() << "a v5ua-decode package is installed on this machine already; left alone";
  const fs::path dir = fs::temp_directory_path() / ("install_test_deb_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::path deb;
  if (const char *given = std::getenv("V5UA_TEST_DEB"); given && *given) {
    deb = given;
  } else {
    Outcome pack = shell(std::string(V5UA_TEST_CPACK) + " -G DEB --config " + V5UA_TEST_BUILD_DIR +
                         "/CPackConfig.cmake -B " + dir.string());
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    const std::string arch = shell("dpkg --print-architecture").out;
    deb = dir / ("v5ua-decode_0.1.0_" + arch.substr(0, arch.find('\n')) + ".deb");
  }
  ASSERT_TRUE(fs::is_regular_file(deb)) << deb;
  const std::string depends = shell("dpkg-deb -f " + deb.string() + " Depends").out;
  for (const char *library :
       {"libpcap0.8", "zlib1g", "liblzma5", "libzstd1", "libpcre2-8-0", "libsqlite3-0"})
    EXPECT_NE(depends.find(library), std::string::npos) << depends;

  const std::string apt = "DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -q ";
  Outcome installed = shell(apt + "install " + deb.string());
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  check_installed("/usr");
  Outcome removed = shell(apt + "remove v5ua-decode");
  EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_FALSE(fs::exists("/usr/bin/v5ua-decode"));
  fs::remove_all(dir);
}

}  // namespace
