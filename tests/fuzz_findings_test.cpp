// Every input the fuzz targets ever failed on, kept under
// tests/fixtures/fuzz/<target>/ and replayed through the same decoding path
// as that target: each must decode without a fault, its tree well formed and
// marked malformed where the decoder stopped on a bounds error. Faults the
// sanitizers see (the fixtures' usual reason to be here) fail the sanitizer
// build of this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "fuzz_host.h"

namespace {

namespace fs = std::filesystem;

struct Target {
  const char *name;
  std::string (*run)(const uint8_t *, std::size_t);
};

const Target targets[] = {
    {"payload_fuzz", &fuzz_support::run_payload_input},
    {"sequence_fuzz", &fuzz_support::run_sequence_input},
    {"q931_fuzz", &fuzz_support::run_q931_input},
    {"capture_fuzz", &fuzz_support::run_capture_input},
    {"stats_document_fuzz", &fuzz_support::run_stats_document_input},
};

// Fixtures ending in ".gz" are kept compressed (large, repetitive inputs).
std::vector<uint8_t> read_bytes(const fs::path &path) {
  if (path.extension() != ".gz") {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<uint8_t> bytes;
  gzFile gz = gzopen(path.c_str(), "rb");
  if (!gz) return bytes;
  uint8_t block[1 << 16];
  for (int n; (n = gzread(gz, block, sizeof block)) > 0;) bytes.insert(bytes.end(), block, block + n);
  gzclose(gz);
  return bytes;
}

std::vector<fs::path> fixtures_of(const char *target) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(V5UA_FUZZ_FIXTURES) / target;
  if (fs::is_directory(dir))
    for (const auto &entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzFindings, EveryKeptInputDecodesToAWellFormedTree) {
  ASSERT_EQ(fuzz_support::load_analyser_and_plugin(), "");
  std::size_t replayed = 0;
  for (const Target &t : targets) {
    for (const fs::path &file : fixtures_of(t.name)) {
      SCOPED_TRACE(file.string());
      const std::vector<uint8_t> bytes = read_bytes(file);
      EXPECT_EQ(t.run(bytes.data(), bytes.size()), "");
      ++replayed;
    }
  }
  // An empty or misplaced fixture folder would make this pass vacuously.
  EXPECT_GT(replayed, 0u) << "no fixtures under " << V5UA_FUZZ_FIXTURES;
}

}  // namespace
