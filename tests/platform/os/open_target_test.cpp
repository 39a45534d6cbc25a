// Opening a target with the desktop's opener: a stand-in opener, written by
// the test into a folder of its own that is the whole PATH, records the
// argument vector it was started with, so the test sees exactly what the
// opener was given, and exits with the code the test chose.
#include "platform/os/open_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/os/text.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::OpenTargetResult;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class OpenTargetTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    if (path != nullptr) savedPath_ = path;
    ASSERT_EQ(::setenv("PATH", folder_.string().c_str(), 1), 0);
  }
  void TearDown() override {
    if (savedPath_) {
      ::setenv("PATH", savedPath_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  // An opener that writes each argument on a line of its own (its count
  // first) into the record and exits with `code`. It is a shell script, but
  // the target reaches it as an argument, never as script text.
  void WriteOpener(int code) {
    const std::filesystem::path opener = folder_ / platform::kDesktopOpener;
    std::ofstream out(opener);
    out << "#!/bin/sh\nprintf '%s\\n' \"$#\" > '" << Record().string() << "'\n"
        << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << Record().string() << "'; done\n"
        << "exit " << code << "\n";
    out.close();
    ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
  }
  std::filesystem::path Record() const { return folder_ / "argv.txt"; }
  bool Ran() const { return std::filesystem::exists(Record()); }

  testing_support::TempFolder folder_{"open-target"};
  std::optional<std::string> savedPath_;
};

// Targets reach the opener as one argument, unchanged; refused ones start
// nothing.
TEST_F(OpenTargetTest, TheTargetIsTheOpenersOneArgumentOrNothingRuns) {
  ASSERT_NO_FATAL_FAILURE(WriteOpener(0));
  const struct {
    std::u16string target;
    bool opened;
  } kCases[] = {
      {u"http://www.example.org", true},
      {u"https://x.org/a b", true},
      {u"mailto:a@b.org", true},
      {u"http://x.org/$(touch pwned);`id`|&'\"", true},
      {u"http://stra\u00dfe.de/\U0001F600", true},
      {u"", false},
      {u"-x", false},
      {u"--help", false},
      {u"http://x.org/\nsecond", false},
      {u"http://x.org/\tx", false},
      {u"http://x.org/\u0085", false},
      {u"http://x.org/\u2028", false},
      {u"http://x.org/\xD800", false},
      {u"http://x.org/\xDC00x", false},
      {std::u16string(platform::kMaxOpenTargetChars, u'a'), true},
      {std::u16string(platform::kMaxOpenTargetChars + 1, u'a'), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.target.substr(0, 40)));
    std::filesystem::remove(Record());
    EXPECT_EQ(platform::IsOpenableTarget(c.target), c.opened);
    const OpenTargetResult result = platform::OpenWithDesktopOpener(c.target);
    EXPECT_EQ(result, c.opened ? OpenTargetResult::kOpened : OpenTargetResult::kRefused);
    EXPECT_EQ(Ran(), c.opened);
    if (c.opened) {
      EXPECT_EQ(ReadFile(Record()), "1\n" + platform::Utf16ToUtf8(c.target) + "\n");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder_ / "pwned"));
}

// Success only when the opener ran and exited with 0.
TEST_F(OpenTargetTest, AMissingOrFailingOpenerIsAFailure) {
  EXPECT_EQ(platform::OpenWithDesktopOpener(u"http://x.org"), OpenTargetResult::kNoOpener);
  ASSERT_NO_FATAL_FAILURE(WriteOpener(4));
  EXPECT_EQ(platform::OpenWithDesktopOpener(u"http://x.org"), OpenTargetResult::kOpenerFailed);
  EXPECT_TRUE(Ran());
  // Not executable: present but cannot run.
  ASSERT_EQ(::chmod((folder_ / platform::kDesktopOpener).c_str(), 0600), 0);
  EXPECT_EQ(platform::OpenWithDesktopOpener(u"http://x.org"), OpenTargetResult::kNoOpener);
}

}  // namespace
