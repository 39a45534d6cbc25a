// Raises a flag for as long as it lives: the look-around's busy flag stays
// up while one of its checks runs, and comes down on every way out of it.
#pragma once

namespace vov {

class BusyFlag {
 public:
  explicit BusyFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyFlag() { flag_ = false; }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace vov
