// A fuzz target's kept inputs, replayed through the target itself in the
// ordinary build: the seeds a fuzz run starts from and the inputs that once
// found a fault (each mended), so that a fault found by fuzzing stays tested
// with the other tests. The target stops the process on a fault, which fails
// the test (the input last named on the standard error). KEPT_SEEDS and
// KEPT_REGRESSIONS name the target's folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files of a folder, by name; none when the folder is missing.
std::vector<fs::path> FilesOf(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void Replay(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    // Printed first: a target that stops the process leaves no other trace
    // of the input.
    std::fprintf(stderr, "replaying %s\n", file.string().c_str());
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  }
}

TEST(FuzzKeptInputs, TheSeedsAndTheInputsThatOnceFoundAFaultPassTheTargetsChecks) {
  const std::vector<fs::path> seeds = FilesOf(KEPT_SEEDS);
  ASSERT_FALSE(seeds.empty()) << "no seeds in " << KEPT_SEEDS;
  Replay(seeds);
  Replay(FilesOf(KEPT_REGRESSIONS));
}

}  // namespace
