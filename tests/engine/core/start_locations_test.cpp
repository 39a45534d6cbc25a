// Reading the start-locations text: which line names a region, and which
// lines name none because they are cut short or their numbers do not read.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/StartLocations.h"

namespace {

using vov::FindStartLocation;
using vov::StartLocation;

struct Case {
  const char* what;
  std::string_view text;
  std::u16string_view mapName;
  std::optional<StartLocation> expected;
};

void ExpectCases(const Case* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::optional<StartLocation> found = FindStartLocation(c.text, c.mapName);
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (!found) continue;
    EXPECT_EQ(found->latitude, c.expected->latitude);
    EXPECT_EQ(found->longitude, c.expected->longitude);
  }
}

constexpr std::string_view kRegions =
    "Alaska=58.363737,-134.572046\r\n"
    "New_York=40.712800,-74.006000\r\n"
    "Z\xFCrich=47.376900,8.541700\r\n"  // 8-bit text: u-umlaut is one byte
    "Ohio=40.417300,-82.907100\r\n"
    "Ohio=41.499300,-81.694400\r\n";

TEST(StartLocations, ALineNamesTheRegionOfItsMap) {
  const Case cases[] = {
      {"as written", kRegions, u"Alaska", StartLocation{58.363737, -134.572046}},
      {"ASCII case aside", kRegions, u"ALASKA", StartLocation{58.363737, -134.572046}},
      {"blanks are written as underscores", kRegions, u"New York", StartLocation{40.7128, -74.006}},
      {"or given so", kRegions, u"new_york", StartLocation{40.7128, -74.006}},
      {"the text is 8-bit", kRegions, u"Z\u00FCrich", StartLocation{47.3769, 8.5417}},
      {"the first of two lines", kRegions, u"Ohio", StartLocation{40.4173, -82.9071}},
      {"no blank is dropped", kRegions, u"NewYork", std::nullopt},
      {"a prefix is no name", kRegions, u"Alask", std::nullopt},
      {"nor is more", kRegions, u"Alaskan", std::nullopt},
      {"no region", kRegions, u"Neubrandenburg", std::nullopt},
      {"an empty name", kRegions, u"", std::nullopt},
      {"an empty text", "", u"Alaska", std::nullopt},
  };
  ExpectCases(cases, std::size(cases));
}

TEST(StartLocations, LineEndsAreTakenAsTheyCome) {
  const Case cases[] = {
      {"the last line without an end", "Alaska=1,2\r\nOhio=40.4173,-82.9071", u"Ohio",
       StartLocation{40.4173, -82.9071}},
      {"lines ended by LF alone lose no digit", "Ohio=40.4173,-82.9071\nUtah=39.3,-111.7\n", u"Ohio",
       StartLocation{40.4173, -82.9071}},
      {"a CR alone does not end a line", "Ohio=40.4173,-82.9071\rUtah=39.3,-111.7\r\n", u"Ohio", std::nullopt},
      {"blank lines between", "\r\n\r\nOhio=40.4173,-82.9071\r\n\r\n", u"Ohio", StartLocation{40.4173, -82.9071}},
  };
  ExpectCases(cases, std::size(cases));
}

// Each broken line comes before a good line of the same region: it is passed
// over, and reading goes on.
TEST(StartLocations, ABrokenLineIsPassedOver) {
  const char* const broken[] = {
      "Ohio",                     // no '='
      "Ohio 40.0,-80.0",          // no '=' either
      "=40.0,-80.0",              // no name (and the region's name is not empty)
      "Ohio=40.0",                // no ',' after the '='
      "Ohio=",                    // nothing after the '='
      "Ohio=,-80.0",              // no latitude
      "Ohio=40.0,",               // no longitude
      "Ohio=abc,-80.0",           // not a number
      "Ohio=40.0x,-80.0",         // a number with more after it
      "Ohio=40.0,-80.0,7",        // a third field
      "Ohio= 40.0,-80.0",         // a blank is not part of a number
      "Ohio=+40.0,-80.0",         // nor is a plus sign
      "Ohio=4e1,-80.0",           // decimal degrees have no exponent
      "Ohio=nan,-80.0",           // no position
      "Ohio=40.0,inf",            // nor this
      "Ohio=90.000001,-80.0",     // north of the pole
      "Ohio=40.0,-180.000001",    // past the date line
  };
  for (const char* line : broken) {
    SCOPED_TRACE(line);
    const std::string text = std::string(line) + "\r\nOhio=41.4993,-81.6944\r\n";
    const std::optional<StartLocation> found = FindStartLocation(text, u"Ohio");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->latitude, 41.4993);
    EXPECT_EQ(found->longitude, -81.6944);
    EXPECT_FALSE(FindStartLocation(line, u"Ohio").has_value()) << "alone";
  }
  // The edges of the ranges are positions.
  const Case edges[] = {
      {"the poles and the date line", "A=90,180\r\nB=-90,-180\r\n", u"B", StartLocation{-90.0, -180.0}},
      {"a NUL inside a number", std::string_view("Ohio=40.0\0,-80.0\r\n", 18), u"Ohio", std::nullopt},
  };
  ExpectCases(edges, std::size(edges));
}

}  // namespace
