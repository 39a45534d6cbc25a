// Braille output: a text shown on the user's Braille display through BrlAPI
// when a Braille display daemon runs.
#pragma once

#include <mutex>
#include <string>

namespace orlavoce {

class Braille {
 public:
  Braille() = default;
  ~Braille();
  Braille(const Braille&) = delete;
  Braille& operator=(const Braille&) = delete;

  // Shows the text; connects to the daemon first when not connected yet (a
  // daemon started later is found by the next text). Gives false when no
  // daemon took it.
  bool Show(const std::u16string& units);

 private:
  bool ConnectLocked();
  void DisconnectLocked();

  std::mutex mutex_;
  bool connected_ = false;
};

}  // namespace orlavoce
