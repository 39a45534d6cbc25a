// The user's runtime folder: which folder is taken, and that one another user
// could have made or changed is never taken.
#include "platform/os/user_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void Restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

// Whether this machine has a session folder /run/user/<uid> the user may use:
// it comes before the home folder.
bool SessionFolderUsable() {
  struct stat st {};
  const std::string path = "/run/user/" + std::to_string(::geteuid());
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

class UserFolder : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chmod(runtime_.string().c_str(), 0700), 0);
    ASSERT_EQ(::chmod(home_.string().c_str(), 0700), 0);
  }
  void TearDown() override {
    Restore("XDG_RUNTIME_DIR", xdg_);
    Restore("HOME", home_variable_);
  }

  // The folder in the home folder: one whose name begins ".tirvane-", private.
  bool IsHomeFolder(const std::string& folder) const {
    const fs::path path(folder);
    return path.parent_path() == home_.path() && path.filename().string().rfind(".tirvane-", 0) == 0 &&
           platform::IsPrivateFolder(folder);
  }

  const std::optional<std::string> xdg_ = Variable("XDG_RUNTIME_DIR");
  const std::optional<std::string> home_variable_ = Variable("HOME");
  testing_support::TempFolder runtime_{"user-runtime"};
  testing_support::TempFolder home_{"user-home"};
};

TEST_F(UserFolder, TheRuntimeVariableIsTakenOnlyForAFolderNoOneElseCanChange) {
  if (SessionFolderUsable()) GTEST_SKIP() << "this machine's session folder comes before the home folder";
  const std::string runtime = runtime_.string();
  fs::create_directory(runtime_ / "open");
  ASSERT_EQ(::chmod((runtime_ / "open").c_str(), 0777), 0);
  fs::create_directory_symlink(runtime, runtime_ / "link");
  ::setenv("HOME", home_.string().c_str(), 1);

  struct Case {
    const char* what;
    std::optional<std::string> variable;
    bool taken;
  };
  const Case cases[] = {
      {"the user's own folder", runtime, true},
      {"the same with a trailing slash", runtime + "/", true},
      {"a folder others may write into", runtime + "/open", false},
      {"a link to the user's folder", runtime + "/link", false},
      {"a relative path", std::string("relative/folder"), false},
      {"a folder that does not exist", runtime + "/missing", false},
      {"no variable", std::nullopt, false},
  };
  for (const Case& c : cases) {
    Restore("XDG_RUNTIME_DIR", c.variable);
    const std::string folder = platform::UserRuntimeFolder();
    if (c.taken) {
      EXPECT_EQ(folder, runtime) << c.what;
    } else {
      EXPECT_TRUE(IsHomeFolder(folder)) << c.what << ": " << folder;
    }
  }

  if (::geteuid() != 0) return;
  // A folder of another user, even one closed to everyone but its owner.
  fs::create_directory(runtime_ / "foreign");
  ASSERT_EQ(::chown((runtime_ / "foreign").c_str(), 65534, 65534), 0);
  ::setenv("XDG_RUNTIME_DIR", (runtime_ / "foreign").c_str(), 1);
  EXPECT_TRUE(IsHomeFolder(platform::UserRuntimeFolder()));
}

TEST_F(UserFolder, AHomeFolderOthersCouldChangeGivesNone) {
  if (SessionFolderUsable()) GTEST_SKIP() << "this machine's session folder comes before the home folder";
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("HOME", home_.string().c_str(), 1);
  const std::string made = platform::UserRuntimeFolder();
  ASSERT_TRUE(IsHomeFolder(made)) << made;
  EXPECT_EQ(platform::UserRuntimeFolder(), made) << "the same folder each time";

  // The folder opened to others is not used, nor made again.
  ASSERT_EQ(::chmod(made.c_str(), 0755), 0);
  EXPECT_EQ(platform::UserRuntimeFolder(), "");
  // A link in its place, even to a private folder of the user's.
  fs::remove(made);
  fs::create_directory_symlink(runtime_.path(), made);
  EXPECT_EQ(platform::UserRuntimeFolder(), "");
  fs::remove(made);
  // A home others may write into.
  ASSERT_EQ(::chmod(home_.string().c_str(), 0777), 0);
  EXPECT_EQ(platform::UserRuntimeFolder(), "");
  ASSERT_EQ(::chmod(home_.string().c_str(), 0700), 0);
  // Without the variable, the home the user database gives, never the
  // folder the variable named before.
  ::unsetenv("HOME");
  const std::string fromDatabase = platform::UserRuntimeFolder();
  EXPECT_EQ(fromDatabase.find(home_.string()), std::string::npos) << fromDatabase;
  if (!fromDatabase.empty()) {
    EXPECT_EQ(fs::path(fromDatabase).filename().string().rfind(".tirvane-", 0), 0u);
  }
}

}  // namespace
