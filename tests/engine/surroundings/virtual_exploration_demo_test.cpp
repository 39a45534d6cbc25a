// The virtual exploration through the running engine on the demo maps,
// checked against the OpenStreetMap extract the maps are made of, read on its
// own with libosmium: positions set at address nodes of the extract face
// along their street, forward steps land at junctions of the extract on the
// street walked, turning right goes round an intersection's streets once
// clockwise and turning left once counter-clockwise, right turns lead round
// blocks, and the moves the map cannot make leave the position where it
// was. The shares measured are printed; the floors asserted sit below them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/Utility.h"
#include "mapengine/object/Geometry.h"
#include "platform/os/text.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/com_texts.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/mapengine/object/extract_addresses.h"
#include "tests/mapengine/object/extract_junctions.h"

namespace enginetest {
namespace {

// Floors in percent, below the shares measured on the demo maps (printed by
// the tests): set at 50 address nodes, every one found a street, 74.0% with a
// heading within 30 degrees of the street's own direction there; of 146
// forward steps 83.6% moved (the rest refused at the end of a street), 95.9%
// of the moves landed within 6 m of a junction of the extract, 78.6% of those
// a junction of the street walked; turning right round 49 intersections took
// as many turns as the extract has ways there at 100.0%; facing across the
// street, 86.0% of the forwards were refused; forward and right, at most six
// times, came back to the start at 68.0% of 50 intersections.
constexpr double kFloorAlongStreet = 65.0;
constexpr double kFloorForwardMoved = 75.0;
constexpr double kFloorAtJunction = 88.0;
constexpr double kFloorOnStreetWalked = 70.0;
constexpr double kFloorTurnsMatchExtract = 90.0;
constexpr double kFloorAcrossRefused = 75.0;
constexpr double kFloorRoundBlock = 55.0;

constexpr std::size_t kAddressesTried = 50;
constexpr int kForwardsPerAddress = 3;
constexpr double kJunctionMetres = 6.0;
constexpr double kAlongDegrees = 30.0;

// Degrees between two directions of a street, which runs both ways: 0..90.
double StreetAngle(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 180.0);
  return d > 90.0 ? 180.0 - d : d;
}

double Share(std::size_t part, std::size_t whole) { return whole == 0 ? 0.0 : 100.0 * part / whole; }

// The extract, read once for the whole program.
struct Extract {
  std::vector<OsmAddress> addresses;
  ExtractJunctions junctions;
};
const Extract& TheExtract() {
  static const Extract extract = [] {
    Extract e;
    e.addresses = ReadExtractAddresses(DEMO_OSM_PATH);
    e.junctions = ReadExtractJunctions(DEMO_OSM_PATH);
    return e;
  }();
  return extract;
}

// The junction of the extract nearest `at`, and its distance in metres.
std::pair<const OsmJunction*, double> NearestJunction(const Extract& extract, Degrees at) {
  const OsmJunction* best = nullptr;
  double bestMetres = std::numeric_limits<double>::max();
  for (const auto& [node, junction] : extract.junctions.junctions) {
    const double m = Metres(at, ToDegrees(junction.point));
    if (m < bestMetres) {
      bestMetres = m;
      best = &junction;
    }
  }
  return {best, bestMetres};
}

// The ways leaving a junction node: each run through it counts once or
// twice (once where it ends there).
int BranchesAt(const Extract& extract, std::int64_t node) {
  int branches = 0;
  for (const OsmStreetRun& run : extract.junctions.runs) {
    for (std::size_t i = 0; i < run.nodes.size(); ++i) {
      if (run.nodes[i] != node) continue;
      branches += (i > 0 ? 1 : 0) + (i + 1 < run.nodes.size() ? 1 : 0);
    }
  }
  return branches;
}

// The direction of the street named `name` nearest `at`: the bearing of its
// nearest segment; -1 when no segment of that name lies within 80 m.
double StreetDirectionAt(const Extract& extract, const std::string& name, Degrees at) {
  double best = 80.0;
  double direction = -1.0;
  const TiPoint p = DegreesToMapUnits(at.latitude, at.longitude);
  for (const OsmStreetRun& run : extract.junctions.runs) {
    if (run.Label() != name) continue;
    for (std::size_t i = 0; i + 1 < run.points.size(); ++i) {
      const TiPoint a = run.points[i];
      const TiPoint b = run.points[i + 1];
      // The segment's nearest point to `at`, in map units.
      const double vx = b.x - a.x, vy = b.y - a.y;
      const double length = vx * vx + vy * vy;
      double t = length > 0 ? ((p.x - a.x) * vx + (p.y - a.y) * vy) / length : 0.0;
      t = std::clamp(t, 0.0, 1.0);
      const TiPoint foot{a.x + static_cast<std::int32_t>(t * vx), a.y + static_cast<std::int32_t>(t * vy)};
      const double m = Metres(at, ToDegrees(foot));
      if (m < best) {
        best = m;
        direction = BearingBetweenMapPoints(a.x, a.y, b.x, b.y);
      }
    }
  }
  return direction;
}

// Where the virtual object stands and faces.
struct Place {
  Degrees at;
  SHORT heading = -1;
  std::string street;
};

// Degrees turned going round `headings` in order and back to the first,
// each step taken clockwise (`way` 1) or counter-clockwise (-1).
int Turned(const std::vector<SHORT>& headings, int way) {
  int total = 0;
  for (std::size_t i = 0; i < headings.size(); ++i) {
    total += ((way * (headings[(i + 1) % headings.size()] - headings[i])) % 360 + 360) % 360;
  }
  return total;
}

class VirtualExplorationOnTheDemoMaps : public DemoMapsTest {
 protected:
  // The demo maps, with side-of-street tracking set either way.
  void StartWithTheDemoMaps(bool sideOfStreetTracking = false) {
    DemoMapsTest::StartWithTheDemoMaps({.adjust = [sideOfStreetTracking](vov::Utility& utility) {
      utility.SystemSettings().Record().virtualSideOfStreetTracking = sideOfStreetTracking;
    }});
  }

  static std::string Text(UINT id) { return Utf8(vov::Utility::Existing()->LoadResourceString(id)); }
  static std::string Refusal() { return Text(20461) + ", " + Text(20472); }

  void SetAt(Degrees at, SHORT heading = -1) {
    const Held<ILocationObject> location = NewLocation(at.latitude, at.longitude);
    ASSERT_EQ(engine_->VirtualSet(location.get(), heading), S_OK);
  }

  Place Where() {
    Place place;
    IVirtualObject* raw = nullptr;
    EXPECT_EQ(engine_->VirtualGet(&raw), S_OK);
    const Held<IVirtualObject> virtualObject(raw);
    virtualObject->GetLatitude(&place.at.latitude);
    virtualObject->GetLongitude(&place.at.longitude);
    virtualObject->GetHeadingDegrees(&place.heading);
    place.street = Utf8(enginetest::Text(virtualObject.get(), &IVirtualObject::GetCurrentStreetName));
    return place;
  }

  using Step = HRESULT (STDMETHODCALLTYPE GPSCore::*)(BSTR*);
  std::string Do(Step step) {
    BSTR text = nullptr;
    EXPECT_EQ((engine_.get()->*step)(&text), S_OK);
    return Utf8(Take(text));
  }
  std::string Forward() { return Do(&GPSCore::VirtualForward); }
  std::string Right() { return Do(&GPSCore::VirtualTurnRight); }
  std::string Left() { return Do(&GPSCore::VirtualTurnLeft); }
  std::string Backup() { return Do(&GPSCore::VirtualBackup); }
  std::string OnStreet() { return Do(&GPSCore::VirtualGetOnStreetMessage); }

  // An even spread over the extract's addresses, the same at every run.
  static std::vector<OsmAddress> ChosenAddresses() {
    const std::vector<OsmAddress>& all = TheExtract().addresses;
    std::vector<OsmAddress> chosen;
    for (std::size_t i = 0; i < kAddressesTried && !all.empty(); ++i) {
      chosen.push_back(all[i * all.size() / kAddressesTried]);
    }
    return chosen;
  }

  // Turns one way (`turn`: VirtualTurnRight or VirtualTurnLeft) until the
  // place after the first turn comes back; the headings met, in order.
  // Empty when it does not come back in 16 turns.
  std::vector<SHORT> TurnRound(Step way) {
    Do(way);
    const Place first = Where();
    std::vector<SHORT> headings{first.heading};
    for (int turn = 0; turn < 16; ++turn) {
      Do(way);
      const Place now = Where();
      if (now.heading == first.heading && now.street == first.street) return headings;
      headings.push_back(now.heading);
    }
    return {};
  }
};

// Set at address nodes, the engine finds a heading along the street; forward
// steps go from junction to junction of the extract along the street walked;
// turning right goes once round the streets of the intersection clockwise,
// turning left the same streets counter-clockwise; the first backup goes
// back one step and the second has nothing to undo.
TEST_F(VirtualExplorationOnTheDemoMaps, WalksFromAddressesAlongStreetsToTheExtractsJunctions) {
  const Extract& extract = TheExtract();
  ASSERT_GT(extract.addresses.size(), 100u);
  ASSERT_TRUE(extract.junctions.error.empty()) << extract.junctions.error;
  StartWithTheDemoMaps();

  std::size_t sets = 0, withStreet = 0, along = 0;
  std::size_t forwards = 0, moved = 0, atJunction = 0, onStreetWalked = 0;
  std::size_t intersections = 0, turnsMatch = 0, leftRounds = 0;
  std::size_t backups = 0;
  for (const OsmAddress& address : ChosenAddresses()) {
    SCOPED_TRACE(address.street + " " + std::to_string(address.number));
    const Degrees node = ToDegrees(address.point);
    SetAt(node);
    ++sets;
    const Place start = Where();
    if (start.street.empty() || start.heading == -1) continue;
    ++withStreet;
    const double direction = StreetDirectionAt(extract, start.street, start.at);
    along += direction >= 0.0 && StreetAngle(direction, start.heading) <= kAlongDegrees;

    bool turnedRound = false;
    Place before = start;
    for (int step = 0; step < kForwardsPerAddress; ++step) {
      const std::string said = Forward();
      ++forwards;
      const Place after = Where();
      if (said == Refusal() || said == Text(20462) || said == Text(20461) || said == Text(20349)) {
        // No move: the position stays where it was.
        EXPECT_LT(Metres(before.at, after.at), 0.01) << said;
        break;
      }
      EXPECT_FALSE(said.empty());
      // A move always goes somewhere.
      EXPECT_GT(Metres(before.at, after.at), 1.0) << said;
      ++moved;
      const auto [junction, metres] = NearestJunction(extract, after.at);
      if (junction != nullptr && metres <= kJunctionMetres) {
        ++atJunction;
        onStreetWalked += junction->names.count(before.street) > 0;
        // Once per address: right round the intersection's streets.
        if (!turnedRound) {
          turnedRound = true;
          const std::vector<SHORT> round = TurnRound(&GPSCore::VirtualTurnRight);
          ASSERT_FALSE(round.empty()) << "turning right never came back to the first street";
          // Clockwise once round: the steps between the headings add up to
          // a whole turn.
          if (round.size() >= 2) {
            EXPECT_EQ(Turned(round, 1), 360);
          }
          // Left round the same streets: the same headings the other way,
          // counter-clockwise once round.
          const std::vector<SHORT> leftRound = TurnRound(&GPSCore::VirtualTurnLeft);
          ASSERT_FALSE(leftRound.empty()) << "turning left never came back to the first street";
          if (leftRound.size() >= 2) {
            EXPECT_EQ(Turned(leftRound, -1), 360);
          }
          EXPECT_EQ(std::multiset<SHORT>(leftRound.begin(), leftRound.end()),
                    std::multiset<SHORT>(round.begin(), round.end()));
          leftRounds += round.size() >= 3;
          ++intersections;
          turnsMatch += static_cast<int>(round.size()) == BranchesAt(extract, junction->node);
          // The turns leave the position where it was.
          EXPECT_LT(Metres(Where().at, after.at), 0.01);
        }
      }
      before = Where();
    }

    // One step back, then nothing more to undo.
    const Place last = Where();
    const std::string first = Backup();
    EXPECT_NE(first, Text(20476));
    EXPECT_EQ(Backup(), Text(20476));
    ++backups;
    EXPECT_GT(Metres(last.at, Where().at) + (last.heading != Where().heading ? 1.0 : 0.0), 0.0)
        << "the backup did not go anywhere: " << first;
  }
  std::printf("virtual set at %zu address nodes: on a street %.1f%%, heading along the street (within %.0f "
              "degrees) %.1f%% of those; %zu forward steps: moved %.1f%%, at a junction of the extract (within "
              "%.0f m) %.1f%% of the moves, on the street walked %.1f%% of those; turning right round %zu "
              "intersections took as many turns as the extract's ways there at %.1f%%; %zu double backups\n",
              sets, Share(withStreet, sets), kAlongDegrees, Share(along, withStreet), forwards,
              Share(moved, forwards), kJunctionMetres, Share(atJunction, moved), Share(onStreetWalked, atJunction),
              intersections, Share(turnsMatch, intersections), backups);
  EXPECT_GE(Share(along, withStreet), kFloorAlongStreet);
  EXPECT_GE(Share(moved, forwards), kFloorForwardMoved);
  EXPECT_GE(Share(atJunction, moved), kFloorAtJunction);
  EXPECT_GE(Share(onStreetWalked, atJunction), kFloorOnStreetWalked);
  EXPECT_GE(Share(turnsMatch, intersections), kFloorTurnsMatchExtract);
  EXPECT_GT(intersections, 10u);
  // Where more than two streets meet, left and right go round differently.
  EXPECT_GT(leftRounds, 5u);
}

// A forward with no street going the way the user faces does not move:
// facing across the street after a set, and at a dead end reached.
TEST_F(VirtualExplorationOnTheDemoMaps, AForwardTheMapCannotMakeStaysAndSaysSo) {
  StartWithTheDemoMaps();
  std::size_t tried = 0, refused = 0, deadEnds = 0;
  for (const OsmAddress& address : ChosenAddresses()) {
    SCOPED_TRACE(address.street + " " + std::to_string(address.number));
    SetAt(ToDegrees(address.point));
    const Place start = Where();
    if (start.heading == -1) continue;
    ++tried;
    ASSERT_EQ(engine_->VirtualSetHeading(static_cast<SHORT>((start.heading + 90) % 360)), S_OK);
    const std::string said = Forward();
    const Place after = Where();
    if (said == Refusal()) {
      ++refused;
      EXPECT_LT(Metres(start.at, after.at), 0.01);
    }
    // Walk on along the street; at a dead end the next forward refuses.
    ASSERT_EQ(engine_->VirtualSetHeading(start.heading), S_OK);
    for (int step = 0; step < 6; ++step) {
      const std::string walked = Forward();
      if (walked.find(Text(20469)) != std::string::npos) {
        ++deadEnds;
        const Place end = Where();
        EXPECT_EQ(Forward(), Refusal());
        EXPECT_LT(Metres(end.at, Where().at), 0.01);
        break;
      }
      if (walked == Refusal()) break;
    }
  }
  std::printf("facing across the street at %zu addresses: forward refused %.1f%%; %zu dead ends reached, "
              "each refusing the next forward\n",
              tried, Share(refused, tried), deadEnds);
  EXPECT_GE(Share(refused, tried), kFloorAcrossRefused);
}

// Forward and right, again and again: at least some of the walks come back
// to the intersection they started from.
TEST_F(VirtualExplorationOnTheDemoMaps, RightTurnsLeadRoundABlock) {
  StartWithTheDemoMaps();
  std::size_t tries = 0, round = 0;
  for (const OsmAddress& address : ChosenAddresses()) {
    SetAt(ToDegrees(address.point));
    if (Where().heading == -1) continue;
    const Place before = Where();
    Forward();
    const Place corner = Where();
    if (Metres(before.at, corner.at) < 1.0) continue;
    ++tries;
    for (int side = 0; side < 6; ++side) {
      Right();
      const Place from = Where();
      Forward();
      const Place to = Where();
      if (Metres(from.at, to.at) < 1.0) break;
      if (Metres(to.at, corner.at) < kJunctionMetres) {
        ++round;
        break;
      }
    }
  }
  std::printf("forward then right, at most 6 times, from %zu intersections: back at the start %.1f%%\n", tries,
              Share(round, tries));
  EXPECT_GE(Share(round, tries), kFloorRoundBlock);
}

// The texts of the situations without a street, the on-street message with
// and without a heading, and headings given out of range.
TEST_F(VirtualExplorationOnTheDemoMaps, OnStreetMessageNoStreetAndHeadings) {
  StartWithTheDemoMaps();
  // Nothing set yet: no street to cross, no cross streets to walk to.
  EXPECT_EQ(Do(&GPSCore::VirtualCrossStreet), Text(20206));
  EXPECT_EQ(Forward(), Text(20462));
  EXPECT_EQ(Right(), Text(20462));

  // Far from any street (out in the Baltic Sea).
  SetAt({54.8, 13.9});
  EXPECT_EQ(Do(&GPSCore::VirtualCrossStreet), Text(20206));
  EXPECT_EQ(Forward(), Text(20462));

  const std::vector<OsmAddress> chosen = ChosenAddresses();
  const Degrees at = ToDegrees(chosen.front().point);
  SetAt(at);
  const Place start = Where();
  ASSERT_NE(start.heading, -1);
  ASSERT_FALSE(start.street.empty());

  // With a heading: the street and the compass word.
  const std::string withHeading = OnStreet();
  EXPECT_NE(withHeading.find(start.street), std::string::npos) << withHeading;
  EXPECT_NE(withHeading.find(Utf8(vov::Utility::Existing()->CompassPointName(start.heading))), std::string::npos)
      << withHeading;

  // At intersections where streets go off to the left or right, they are
  // told (somewhere along the walks from the chosen addresses).
  bool toldLeftAndRight = false;
  for (std::size_t i = 0; i < chosen.size() && !toldLeftAndRight; ++i) {
    SetAt(ToDegrees(chosen[i].point));
    for (int step = 0; step < 3 && !toldLeftAndRight; ++step) {
      if (Forward() == Refusal()) break;
      const std::string message = OnStreet();
      toldLeftAndRight = message.find(Text(20023).substr(0, 11)) != std::string::npos;
    }
  }
  EXPECT_TRUE(toldLeftAndRight);
  SetAt(at);

  // Without a heading: "heading unknown", and no left or right (turning a
  // heading of none would invent one).
  ASSERT_EQ(engine_->VirtualSetHeading(-1), S_OK);
  const std::string withoutHeading = OnStreet();
  EXPECT_NE(withoutHeading.find(Text(20181)), std::string::npos) << withoutHeading;
  EXPECT_EQ(withoutHeading.find("to the left"), std::string::npos) << withoutHeading;

  // A heading given out of range is reduced by a floor modulus.
  SetAt(at, -30);
  EXPECT_EQ(Where().heading, 330);
  SetAt(at, 725);
  EXPECT_EQ(Where().heading, 5);
}

// With the side of the street followed, forward on no street asks for a turn
// first.

TEST_F(VirtualExplorationOnTheDemoMaps, WithTheSideOfTheStreetFollowedForwardOnNoStreetAsksForATurn) {
  StartWithTheDemoMaps(true);
  SetAt({54.8, 13.9});
  EXPECT_EQ(Forward(), Text(20203));
}

// Null out pointers give E_POINTER and change nothing; before Start every
// slot fails without a crash.
TEST_F(VirtualExplorationOnTheDemoMaps, NullPointersAndCallsBeforeStart) {
  MakeEngine();
  const Held<ILocationObject> location = NewLocation(53.5575, 13.2610);
  BSTR text = reinterpret_cast<BSTR>(0x1);
  const std::vector<HRESULT (STDMETHODCALLTYPE GPSCore::*)(BSTR*)> slots = {
      &GPSCore::VirtualForward, &GPSCore::VirtualTurnLeft, &GPSCore::VirtualTurnRight, &GPSCore::VirtualBackup,
      &GPSCore::VirtualCrossStreet, &GPSCore::VirtualGetOnStreetMessage};
  for (const auto slot : slots) {
    text = reinterpret_cast<BSTR>(0x1);
    EXPECT_TRUE(FAILED((engine_.get()->*slot)(&text)));
    EXPECT_EQ(text, nullptr);
  }
  EXPECT_TRUE(FAILED(engine_->VirtualSet(location.get(), -1)));
  EXPECT_TRUE(FAILED(engine_->VirtualSetByAddress(nullptr)));

  engine_.reset();
  StartWithTheDemoMaps();
  SetAt({53.5575, 13.2610});
  const Place before = Where();
  for (const auto slot : slots) EXPECT_EQ((engine_.get()->*slot)(nullptr), E_POINTER);
  EXPECT_EQ(engine_->VirtualSet(nullptr, -1), E_POINTER);
  EXPECT_EQ(engine_->VirtualSetByAddress(nullptr), E_POINTER);
  EXPECT_EQ(engine_->VirtualSetByPOI(nullptr), E_POINTER);
  const Place after = Where();
  EXPECT_EQ(before.heading, after.heading);
  EXPECT_EQ(before.street, after.street);
  EXPECT_LT(Metres(before.at, after.at), 0.01);
}

}  // namespace
}  // namespace enginetest
