// Tests of the descriptor owner: each descriptor is closed once, by its last
// owner, on every way out (going, being moved over, Reset, Close), and never
// by an owner that gave it away.
#include "platform/os/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe OpenPipe() {
  int ends[2] = {-1, -1};
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  return {ends[0], ends[1]};
}

TEST(UniqueFd, ClosesOnceWithItsLastOwner) {
  const Pipe p = OpenPipe();
  {
    platform::UniqueFd first(p.read);
    platform::UniqueFd target(p.write);
    {
      platform::UniqueFd moved(std::move(first));
      EXPECT_FALSE(first);
      EXPECT_EQ(first.get(), -1);
      EXPECT_EQ(moved.get(), p.read);
      // Moved over, the target's own descriptor goes at once.
      target = std::move(moved);
      EXPECT_FALSE(IsOpen(p.write));
      EXPECT_TRUE(IsOpen(p.read));
    }
    // The emptied owners went without touching what the target holds.
    EXPECT_TRUE(IsOpen(p.read));
    EXPECT_EQ(target.get(), p.read);
  }
  EXPECT_FALSE(IsOpen(p.read));
}

TEST(UniqueFd, ReleaseHandsOverAndResetReplaces) {
  const Pipe p = OpenPipe();
  int released = -1;
  {
    platform::UniqueFd owner(p.read);
    released = owner.Release();
    EXPECT_FALSE(owner);
    owner.Reset(p.write);
    EXPECT_EQ(owner.get(), p.write);
    owner.Reset();
    EXPECT_FALSE(IsOpen(p.write));
    EXPECT_FALSE(owner);
  }
  EXPECT_EQ(released, p.read);
  EXPECT_TRUE(IsOpen(released));
  ::close(released);
}

TEST(UniqueFd, CloseAnswersWhatTheSystemSaid) {
  // None held (also from a failed open's -1 or another negative value):
  // nothing to close, nothing refused.
  for (const int none : {-1, -9}) {
    platform::UniqueFd empty(none);
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.get(), -1);
    EXPECT_TRUE(empty.Close());
  }
  const Pipe p = OpenPipe();
  platform::UniqueFd good(p.read);
  EXPECT_TRUE(good.Close());
  EXPECT_FALSE(good);
  EXPECT_FALSE(IsOpen(p.read));
  // A descriptor closed behind the owner's back: close refuses it, and the
  // owner holds none afterwards either way.
  platform::UniqueFd stale(p.write);
  ASSERT_EQ(::close(p.write), 0);
  errno = 0;
  EXPECT_FALSE(stale.Close());
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(stale);
}

}  // namespace
