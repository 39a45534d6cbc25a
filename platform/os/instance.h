// A claim of a name by one process: the ground of a single instance. Among the
// user's processes of one device root (as for the named objects, named.h), at
// most one holds a claim of a name at a time; a second claim, in another
// process or in the same one, fails while the first is held, and succeeds
// once its holder let go or ended, however it ended (a crash, a kill).
//
// A claim is a lock on a file of the user's objects folder (user_folder.h),
// which no other user can make names in: no other user can hold a claim of
// the user's first. The kernel lets go of the lock when its process ends, so
// a crashed instance never leaves its name taken; a name bound once (a
// socket's path) would outlive it, and removing a stale one races with the
// next claimer. The lock goes with the claim's open file: a child that was
// forked while the claim was held, and has not run another program, holds it
// as well until it ends.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class InstanceClaim {
 public:
  // Claims `name` (at most MAX_PATH units, no "\") for this process; held()
  // says whether it did. A name that is not valid, or a user without a safe
  // folder, gives a claim that is not held.
  explicit InstanceClaim(std::u16string_view name);
  ~InstanceClaim() { Release(); }
  InstanceClaim(const InstanceClaim&) = delete;
  InstanceClaim& operator=(const InstanceClaim&) = delete;

  bool held() const { return fd_ >= 0; }
  // Lets go of the claim (nothing when not held).
  void Release();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace platform
