// What the tests of the receiver's port dialog share: the host's serial
// devices laid out for the platform to list, the dialog's list read entry by
// entry, the start of the demo walk as a receiver sends it through
// a pseudo-terminal, and the engine's fix held against the position the test
// reads from the sentences itself. The including target defines
// DEMO_WALK_PATH.
#pragma once

#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/EngineCalls.h"
#include "platform/os/serial_list.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/support/host_tty_tree.h"
#include "tests/support/temp_folder.h"

namespace screens_test {

// A device tree in a folder of the test's own that the platform lists the
// host's ports from, no gpsd asked, for as long as the object lives (a
// fixture member: made before SetUp, gone after TearDown). The port names
// the platform gave are forgotten on both sides, as in a new process.
class LaidOutHost {
 public:
  LaidOutHost() {
    tree_.PointThePlatformHere("off");
    platform::detail::ForgetHostPortNamesForTest();
  }
  ~LaidOutHost() {
    platform::detail::ForgetHostPortNamesForTest();
    testing_support::HostTtyTree::PointThePlatformBack();
  }
  LaidOutHost(const LaidOutHost&) = delete;
  LaidOutHost& operator=(const LaidOutHost&) = delete;
  const testing_support::HostTtyTree& tree() const { return tree_; }

 private:
  testing_support::TempFolder folder_{"receiver-host"};
  testing_support::HostTtyTree tree_{folder_.path()};
};

// Entry `index` of a list as shown.
inline std::u16string ListEntry(HWND list, int index) {
  const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return u"<error>";
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The last valid $GPRMC of a trace: its latitude and longitude as the test
// reads the sentence ("ddmm.mmmm,N,dddmm.mmmm,E").
inline enginetest::Degrees LastRmcPosition(const std::string& trace) {
  enginetest::Degrees at;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("$GPRMC,", 0) != 0) continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    if (fields.size() < 7 || fields[2] != "A") continue;
    const double lat = std::stod(fields[3]);
    const double lon = std::stod(fields[5]);
    at.latitude = (static_cast<int>(lat / 100) + (lat - 100 * static_cast<int>(lat / 100)) / 60.0) *
                  (fields[4] == "S" ? -1 : 1);
    at.longitude = (static_cast<int>(lon / 100) + (lon - 100 * static_cast<int>(lon / 100)) / 60.0) *
                   (fields[6] == "W" ? -1 : 1);
  }
  return at;
}

// The demo walk's first `sentences` lines (20: its first five seconds).
inline std::string DemoWalkStart(int sentences = 20) {
  std::ifstream file(DEMO_WALK_PATH, std::ios::binary);
  std::string walk, line;
  for (int n = 0; n < sentences && std::getline(file, line); ++n) walk += line + "\n";
  return walk;
}

// Bytes from the receiver written into the pseudo-terminal's `master` end,
// waited for (in real time: the kernel hands them on) until its `slave` end
// holds them all; bounded by a count of looks.
inline void SendToPort(int master, int slave, const std::string& bytes) {
  ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  int pending = 0;
  for (int look = 0; look < 60000; ++look) {
    ASSERT_EQ(::ioctl(slave, FIONREAD, &pending), 0);
    if (static_cast<std::size_t>(pending) >= bytes.size()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  FAIL() << "the port holds " << pending << " bytes";
}

// The engine has a fix at `at`.
inline void ExpectAFixAt(IGPSCore* engine, enginetest::Degrees at) {
  IGPSObject* raw = nullptr;
  ASSERT_EQ(engine->GPSGet(&raw), S_OK);
  const Held<IGPSObject> gps(raw);
  ASSERT_NE(gps, nullptr);
  GPSQuality quality = GPSQualityNoGPS;
  ASSERT_EQ(gps->GetFixQuality(&quality), S_OK);
  EXPECT_TRUE(shell::HasFix(quality)) << quality;
  double latitude = 0, longitude = 0;
  ASSERT_EQ(gps->GetLatitude(&latitude), S_OK);
  ASSERT_EQ(gps->GetLongitude(&longitude), S_OK);
  EXPECT_NEAR(latitude, at.latitude, 1e-5);
  EXPECT_NEAR(longitude, at.longitude, 1e-5);
}

}  // namespace screens_test
