// Reading and writing the engine's four settings files; the format is
// described in SettingsFiles.h.
#include "engine/core/SettingsFiles.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "platform/os/debug.h"
#include "platform/os/device.h"
#include "platform/os/files.h"
#include "platform/os/format.h"
#include "platform/os/text.h"

namespace vov {

// Turns a result into the lowercase words that the log lines below print.
const char16_t* SettingsFileResultName(SettingsFileResult result) {
  switch (result) {
    case SettingsFileResult::kRead: return u"read";
    case SettingsFileResult::kMissing: return u"missing";
    case SettingsFileResult::kEmpty: return u"empty";
    case SettingsFileResult::kTooLarge: return u"too large";
    case SettingsFileResult::kUnreadable: return u"unreadable";
    case SettingsFileResult::kBadVersion: return u"bad version";
    case SettingsFileResult::kOddByteCount: return u"odd byte count";
    case SettingsFileResult::kTruncated: return u"truncated";
    case SettingsFileResult::kMalformedField: return u"malformed field";
    case SettingsFileResult::kWritten: return u"written";
    case SettingsFileResult::kWriteFailed: return u"write failed";
  }
  // Reached only for a value that is none of the listed results, such as one cast from an
  // unchecked integer.
  return u"unknown";
}

namespace {

// Writes one debug-output line. The field number is named only when it is positive, because field
// 0 marks a problem with the whole file, such as an odd byte count. For example, kMalformedField
// at field 3 logs "malformed field at field 3".
void LogProblem(std::u16string_view fileName, const SettingsReadReport& report) {
  std::u16string line = report.field > 0
                            ? platform::FormatW(u"Settings file %s: %s at field %d; defaults used for what could not be read\n",
                                                {fileName, SettingsFileResultName(report.result), report.field})
                            : platform::FormatW(u"Settings file %s: %s; defaults used for what could not be read\n",
                                                {fileName, SettingsFileResultName(report.result)});
  OutputDebugStringW(line.c_str());
}

// Whole-field number parsing: an optional "-" and digits (or, for doubles,
// what std::from_chars takes), nothing else, within the target's range.
template <class T>
bool ParseNumber(std::u16string_view field, T& out) {
  // Fields of 400 units or more are refused before any copying, so the buffer cannot overrun. NUL
  // and non-ASCII units are refused as well, so digits from other scripts never parse.
  char ascii[400];
  if (field.empty() || field.size() >= sizeof ascii) return false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == 0 || field[i] > 0x7F) return false;
    ascii[i] = static_cast<char>(field[i]);
  }
  const char* end = ascii + field.size();
  // from_chars with general format takes "-12.5" and "1e3". Because the whole field must be used,
  // "12.5x" fails, and the finiteness check then turns away "nan" and "inf".
  if constexpr (std::is_floating_point_v<T>) {
    // "nan" and "inf" parse, but no setting is either.
    T value{};
    auto [ptr, ec] = std::from_chars(ascii, end, value, std::chars_format::general);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return false;
    out = value;
    return true;
  } else {
    // Parsing into 64 bits first lets the range check catch values that fit int64 but not T:
    // "40000" for a SHORT fails instead of wrapping. from_chars accepts no leading "+" or space,
    // so " 5" and "+5" fail too.
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(ascii, end, value);
    if (ec != std::errc() || ptr != end) return false;
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(value);
    return true;
  }
}

// Whether a value read from a file names a member of its enumeration.
bool IsMember(SystemDescriptions v) { return v == Short || v == Full || v == Both; }
// The range checks accept every value between the two named ends. Short/Full/Both, the sides of
// the street and the waypoint modes each list the values they accept.
bool IsMember(RelativeHeadingType v) { return v >= ClockFace && v <= LeftRightDegreesCompass; }
bool IsMember(Units v) { return v >= Metric && v <= BritishNautical; }
bool IsMember(SideOfStreet v) { return v == UnknownSide || v == LeftSide || v == RightSide; }
bool IsMember(GPSType v) { return v >= GPSTypeNone && v <= GPSTypeTalkingLights; }
bool IsMember(HeadingAveraging v) { return v >= InstantaneousHeadings && v <= ManualHeadings; }
bool IsMember(Directions v) { return v >= DirectionAll && v <= DirectionLeft; }
bool IsMember(LookaroundRouteOptions v) { return v >= LookaroundRouteOnly && v <= LookaroundRouteAndPOIsOnly; }
bool IsMember(WaypointMode v) { return v == WaypointModeAll || v == WaypointModeTurnsOnly; }

// The ranges of the numbers that have one.
constexpr double kMaxLatitude = 90.0;
constexpr double kMaxLongitude = 180.0;

// Reads fields in order; see SettingsFiles.h for what happens to each kind of
// damage. The first problem met is kept in the report and logged by Finish.
class FieldReader {
 public:
  // Each pair of bytes becomes one UTF-16 unit with the low byte first, so bytes 0x31 0x00 give
  // u'1'. A lone trailing byte is dropped and noted as the whole-file problem kOddByteCount, but
  // reading still goes on.
  FieldReader(std::string_view bytes, std::u16string_view fileName) : fileName_(fileName) {
    text_.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      text_.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    if (bytes.size() % 2 != 0) Note(SettingsFileResult::kOddByteCount, 0);
  }

  // Reads the version; false when reading stops there and every field keeps
  // its default.
  bool Version() {
    // The empty case applies only when nothing has been noted yet. A one-byte file already holds
    // kOddByteCount, so it skips this branch, stops in Next below, and keeps kOddByteCount with
    // field 0.
    if (text_.empty() && report_.result == SettingsFileResult::kRead) {
      report_.result = SettingsFileResult::kEmpty;
      stopped_ = true;
      return false;
    }
    std::u16string_view field;
    // Without this, version_ would still be 0 and Next would gate the version field itself as too
    // new.
    version_ = 1;  // the version field itself exists in every version
    if (Next(1, field) != Take::kField) {
      stopped_ = true;
      return false;
    }
    LONG version = 0;
    // "0", "-2" and "abc" are all bad versions. Any version of 1 or more is accepted, even one
    // newer than the format writes; text after the last field read is simply never looked at.
    if (!ParseNumber(field, version) || version < 1) {
      Note(SettingsFileResult::kBadVersion, 1);
      stopped_ = true;
      return false;
    }
    version_ = version;
    return true;
  }

  // A number within [low, high]; one outside keeps the default as one that
  // does not parse does.
  template <class T>
  void Number(int since, T& out, T low = std::numeric_limits<T>::lowest(), T high = std::numeric_limits<T>::max()) {
    // A gated or missing field returns here without touching `out`, so the caller's value stays.
    // For doubles, lowest() is the most negative finite value, so an unbounded call accepts any
    // finite number.
    std::u16string_view field;
    if (Next(since, field) != Take::kField) return;
    T value{};
    if (ParseNumber(field, value) && value >= low && value <= high) {
      out = value;
    } else {
      Note(SettingsFileResult::kMalformedField, field_);
    }
  }
  // An enumeration value that names one of the type's members.
  template <class E>
  void Enum(int since, E& out) {
    std::u16string_view field;
    if (Next(since, field) != Take::kField) return;
    // The field is parsed as a LONG, cast to the enumeration and checked with IsMember. A number
    // that is no member is noted as malformed and leaves `out` as it was.
    LONG value = 0;
    if (ParseNumber(field, value) && IsMember(static_cast<E>(value))) {
      out = static_cast<E>(value);
    } else {
      Note(SettingsFileResult::kMalformedField, field_);
    }
  }
  void Flag(int since, bool& out) {
    std::u16string_view field;
    // Only a leading '1' reads as true, so "1x" is true and "", "0" and "yes" are false. A flag is
    // never reported as malformed.
    if (Next(since, field) == Take::kField) out = !field.empty() && field.front() == u'1';
  }
  void Text(int since, std::u16string& out) {
    std::u16string_view field;
    // Texts are taken as they stand, empty or not, with no length check on reading.
    if (Next(since, field) == Take::kField) out.assign(field);
  }

  // True when the file is too old to hold a field introduced in `since`
  // (false once reading stopped: then nothing is read and nothing implied).
  bool OlderThan(int since) const { return !stopped_ && version_ < since; }

  // An empty file is not logged as a problem. A missing file never reaches this point, since
  // LoadWith returns before parsing.
  SettingsReadReport Finish() const {
    if (report_.result != SettingsFileResult::kRead && report_.result != SettingsFileResult::kEmpty) {
      LogProblem(fileName_, report_);
    }
    return report_;
  }

 private:
  // kField means a field was read; kGated means the file's version predates the field; kNone means
  // reading stopped or the text ran out.
  enum class Take { kField, kGated, kNone };

  // field_ counts only the fields actually sought in the file, starting at 1 with the version.
  // Gated fields do not advance it, so a reported number is the field's position in the file.
  Take Next(int since, std::u16string_view& field) {
    if (stopped_) return Take::kNone;
    if (version_ < since) return Take::kGated;
    ++field_;
    // Running out does not set stopped_. Each later field comes back here and keeps its value,
    // while Note keeps the first truncated field's number.
    if (pos_ >= text_.size()) {
      Note(SettingsFileResult::kTruncated, field_);
      return Take::kNone;
    }
    const std::size_t bar = text_.find(u'|', pos_);
    if (bar == std::u16string::npos) {
      // A field without its "|" was cut while being written: what is there
      // may be the start of a longer value, so it is not used.
      Note(SettingsFileResult::kTruncated, field_);
      // Moving to the end sends every later field to the branch above, so no partial value is
      // used.
      pos_ = text_.size();
      return Take::kNone;
    }
    // The view points into text_ and lives only as long as the reader. Text() copies it, and the
    // number parsers copy it into their own buffer.
    field = std::u16string_view(text_).substr(pos_, bar - pos_);
    pos_ = bar + 1;
    return Take::kField;
  }

  // Only the first problem is kept. Later ones are ignored, so the report names where the damage
  // began.
  void Note(SettingsFileResult result, int field) {
    if (report_.result != SettingsFileResult::kRead) return;
    report_.result = result;
    report_.field = field;
  }

  std::u16string_view fileName_;
  std::u16string text_;
  std::size_t pos_ = 0;
  int field_ = 0;
  LONG version_ = 0;
  bool stopped_ = false;
  SettingsReadReport report_;
};

// Writes fields in order, each followed by "|", as UTF-16LE bytes.
class FieldWriter {
 public:
  // 24 characters hold any int64, which needs at most 20 with its sign, so the error code can be
  // ignored. Enumerations arrive here converted to integers.
  void Number(std::int64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    Ascii(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  }
  void Flag(bool value) { Ascii(value ? "1" : "0"); }
  // 13 decimals, as the phone's "%.13f" writes them; std::to_chars does not
  // depend on the locale.
  void Double(double value) {
    // The largest finite double needs 309 integer digits plus a sign, a point and 13 decimals,
    // which fits in 400. 45.5 is written as "45.5000000000000".
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 13);
    Ascii(ec == std::errc() ? std::string_view(buffer, static_cast<std::size_t>(end - buffer)) : "0.0000000000000");
  }
  // A "|" would end the field early and shift every field after it. A text
  // beyond kMaxSettingsTextLength is cut there, never inside a surrogate pair.
  void Text(std::u16string_view value) {
    if (value.size() > kMaxSettingsTextLength) {
      value = value.substr(0, platform::CutBeforePair(value.data(), kMaxSettingsTextLength));
    }
    // The replaced bar is not restored on reading, so "A|B" comes back as "A/B".
    for (char16_t c : value) Unit(c == u'|' ? u'/' : c);
    Unit(u'|');
  }
  std::string Take() { return std::move(bytes_); }

 private:
  void Ascii(std::string_view value) {
    for (char c : value) Unit(static_cast<char16_t>(c));
    Unit(u'|');
  }
  // The low byte goes first, matching the decoding in FieldReader's constructor.
  void Unit(char16_t c) {
    bytes_.push_back(static_cast<char>(c & 0xFF));
    bytes_.push_back(static_cast<char>(c >> 8));
  }
  std::string bytes_;
};

}  // namespace

// ---- GPSSystemSettings.inf ------------------------------------------------------------

SettingsReadReport ParseSystemSettings(std::string_view bytes, SystemSettings& r, std::u16string_view fileName) {
  // Fields are read in the order FormatSystemSettings writes them, and each `since` is the first
  // version that holds the field. A version-3 file stops after poiAuthor, leaving the later
  // members of `r` as the caller had them.
  FieldReader in(bytes, fileName);
  if (in.Version()) {
    in.Number<LONG>(1, r.arrivalDistanceFeet, 0);
    in.Flag(1, r.includeSpellDecorators);
    in.Flag(1, r.streetNamesDetailed);
    in.Enum(1, r.defaultCompassDescriptions);
    in.Enum(1, r.headingMode);
    in.Text(1, r.mapPOIDirectory);
    in.Enum(1, r.units);
    in.Number<LONG>(1, r.arrivedNearThresholdFeet, 0);
    in.Flag(2, r.searchOtherMapDirectories);
    in.Text(3, r.poiAuthor);
    in.Text(4, r.virtualName);
    in.Text(4, r.virtualStreetName);
    // The heading allows -1 for none, or 0 to 359 degrees.
    in.Number<LONG>(4, r.virtualHeading, -1, 359);
    in.Number(4, r.virtualLatitude, -kMaxLatitude, kMaxLatitude);
    in.Number(4, r.virtualLongitude, -kMaxLongitude, kMaxLongitude);
    in.Text(4, r.destinationName);
    in.Text(4, r.destinationDescription);
    in.Number(4, r.destinationLatitude, -kMaxLatitude, kMaxLatitude);
    in.Number(4, r.destinationLongitude, -kMaxLongitude, kMaxLongitude);
    in.Flag(5, r.impliedHeading);
    in.Flag(6, r.virtualSideOfStreetTracking);
    in.Enum(7, r.virtualSideOfStreet);
    in.Flag(8, r.virtualExploration);
  }
  return in.Finish();
}

std::string FormatSystemSettings(const SystemSettings& r) {
  FieldWriter out;
  // The current version is always written first. The field order must stay in step with
  // ParseSystemSettings, or every later field reads into the wrong member.
  out.Number(SystemSettings::kVersion);
  out.Number(r.arrivalDistanceFeet);
  out.Flag(r.includeSpellDecorators);
  out.Flag(r.streetNamesDetailed);
  out.Number(r.defaultCompassDescriptions);
  out.Number(r.headingMode);
  out.Text(r.mapPOIDirectory);
  out.Number(r.units);
  out.Number(r.arrivedNearThresholdFeet);
  out.Flag(r.searchOtherMapDirectories);
  out.Text(r.poiAuthor);
  out.Text(r.virtualName);
  out.Text(r.virtualStreetName);
  out.Number(r.virtualHeading);
  out.Double(r.virtualLatitude);
  out.Double(r.virtualLongitude);
  out.Text(r.destinationName);
  out.Text(r.destinationDescription);
  out.Double(r.destinationLatitude);
  out.Double(r.destinationLongitude);
  out.Flag(r.impliedHeading);
  out.Flag(r.virtualSideOfStreetTracking);
  out.Number(r.virtualSideOfStreet);
  out.Flag(r.virtualExploration);
  return out.Take();
}

// ---- GPSReceiverSettings.inf ----------------------------------------------------------

SettingsReadReport ParseGPSSettings(std::string_view bytes, GPSSettings& r, std::u16string_view fileName) {
  FieldReader in(bytes, fileName);
  if (in.Version()) {
    in.Text(1, r.receiverName);
    // The baud rate must be at least 1, and the port number below must not be negative.
    in.Number<LONG>(1, r.baudRate, 1);
    in.Text(1, r.portName);
    in.Number<SHORT>(1, r.portNumber, 0);
    in.Enum(1, r.receiverType);
    in.Text(1, r.simulatedGPSFile);
    in.Number(1, r.lastLatitude, -kMaxLatitude, kMaxLatitude);
    in.Number(1, r.lastLongitude, -kMaxLongitude, kMaxLongitude);
    // Averaging is kept between 1 and 300 seconds, and the user height must not be negative, with
    // no upper bound.
    in.Number<SHORT>(2, r.pedestrianHeadingAveragingSeconds, 1, 300);
    in.Enum(2, r.headingAveragingMode);
    in.Number(3, r.inertialReceiverUserHeight, 0.0);
  }
  return in.Finish();
}

std::string FormatGPSSettings(const GPSSettings& r) {
  FieldWriter out;
  out.Number(GPSSettings::kVersion);
  out.Text(r.receiverName);
  out.Number(r.baudRate);
  out.Text(r.portName);
  out.Number(r.portNumber);
  out.Number(r.receiverType);
  out.Text(r.simulatedGPSFile);
  out.Double(r.lastLatitude);
  out.Double(r.lastLongitude);
  out.Number(r.pedestrianHeadingAveragingSeconds);
  out.Number(r.headingAveragingMode);
  out.Double(r.inertialReceiverUserHeight);
  return out.Take();
}

// ---- GPSLookaroundSettings.inf --------------------------------------------------------

SettingsReadReport ParseLookaroundSettings(std::string_view bytes, LookaroundSettings& r,
                                           std::u16string_view fileName) {
  FieldReader in(bytes, fileName);
  if (in.Version()) {
    in.Flag(1, r.lookaroundEnabled);
    in.Flag(1, r.commercialPOIsEnabled);
    in.Flag(1, r.userPrivatePOIsEnabled);
    in.Flag(1, r.intersectionsEnabled);
    in.Text(1, r.categoryName);
    // Without bounds, the type is deduced from the member and any value in its range is accepted.
    in.Number(1, r.categoryNumber);
    in.Text(1, r.subCategoryName);
    in.Number(1, r.subCategoryMainNumber);
    in.Number(1, r.subCategoryNumber);
    in.Number(1, r.startDelayForLookaroundEvents);
    in.Flag(2, r.talkingLightsEnabled);
    in.Flag(3, r.streetChangesEnabled);
    in.Flag(4, r.cityChangesEnabled);
    in.Flag(4, r.mapChangesEnabled);
    in.Enum(5, r.poiSearchDirection);
    in.Number(6, r.intersectionMaxSpeedForReporting);
    in.Number(6, r.lookaroundReportingInterval);
    in.Flag(7, r.poiIncludeTags);
    in.Flag(8, r.poiIncludeDistanceDirection);
    // Unlike the other gated fields, this one is forced off for files older than version 8 rather
    // than keeping the caller's value. Since OlderThan answers false once reading stopped, an
    // empty or bad-version file leaves it untouched.
    if (in.OlderThan(8)) r.poiIncludeDistanceDirection = false;
    in.Enum(9, r.routeOptions);
  }
  return in.Finish();
}

std::string FormatLookaroundSettings(const LookaroundSettings& r) {
  FieldWriter out;
  out.Number(LookaroundSettings::kVersion);
  out.Flag(r.lookaroundEnabled);
  out.Flag(r.commercialPOIsEnabled);
  out.Flag(r.userPrivatePOIsEnabled);
  out.Flag(r.intersectionsEnabled);
  out.Text(r.categoryName);
  out.Number(r.categoryNumber);
  out.Text(r.subCategoryName);
  out.Number(r.subCategoryMainNumber);
  out.Number(r.subCategoryNumber);
  out.Number(r.startDelayForLookaroundEvents);
  out.Flag(r.talkingLightsEnabled);
  out.Flag(r.streetChangesEnabled);
  out.Flag(r.cityChangesEnabled);
  out.Flag(r.mapChangesEnabled);
  out.Number(r.poiSearchDirection);
  out.Number(r.intersectionMaxSpeedForReporting);
  out.Number(r.lookaroundReportingInterval);
  out.Flag(r.poiIncludeTags);
  out.Flag(r.poiIncludeDistanceDirection);
  out.Number(r.routeOptions);
  return out.Take();
}

// ---- GPSRouteSettings.inf -------------------------------------------------------------

namespace {

// Both records use the same five fields with the same version gates.
void ReadRouteRecord(FieldReader& in, RouteSettings& r) {
  in.Enum(1, r.waypointMode);
  in.Flag(1, r.autoIncrementWaypointsWhenReached);
  in.Flag(1, r.forceSequentialRouteFollowing);
  in.Flag(1, r.waypointNumbering);
  in.Enum(1, r.numberingDescriptions);
}

void WriteRouteRecord(FieldWriter& out, const RouteSettings& r) {
  out.Number(r.waypointMode);
  out.Flag(r.autoIncrementWaypointsWhenReached);
  out.Flag(r.forceSequentialRouteFollowing);
  out.Flag(r.waypointNumbering);
  out.Number(r.numberingDescriptions);
}

}  // namespace

// The GPS record is read first and the virtual one right after it from the same reader, so
// truncation inside the first record leaves the whole second record at the caller's values.
SettingsReadReport ParseRouteSettings(std::string_view bytes, RouteSettings& gpsMode, RouteSettings& virtualMode,
                                      std::u16string_view fileName) {
  FieldReader in(bytes, fileName);
  if (in.Version()) {
    ReadRouteRecord(in, gpsMode);
    ReadRouteRecord(in, virtualMode);
  }
  return in.Finish();
}

std::string FormatRouteSettings(const RouteSettings& gpsMode, const RouteSettings& virtualMode) {
  FieldWriter out;
  out.Number(RouteSettings::kVersion);
  WriteRouteRecord(out, gpsMode);
  WriteRouteRecord(out, virtualMode);
  return out.Take();
}

// ---- files ----------------------------------------------------------------------------

bool HasControlCharacter(std::u16string_view text) {
  // Only units below 0x20 count here; DEL and 0x80–0x9F pass, unlike in IsControl.
  for (const char16_t c : text) {
    if (c < 0x20) return true;
  }
  return false;
}

namespace {

// The end of the escape sequence or control string that starts at `i`
// (ESC, CSI or the C1 introducers of a control string); an unfinished one
// runs to the end of the text, as it would on a terminal.
std::size_t SkipEscape(std::u16string_view text, std::size_t i) {
  // `i` must point at a unit for which IsEscapeStart holds, and so must be below the text's size.
  char16_t c = text[i++];
  if (c == 0x1B) {
    if (i == text.size()) return i;
    const char16_t next = text[i];
    if (next == u'[') {
      // "ESC [" is handled as CSI. The 0x9D for "ESC ]" and its kin only steers control past the
      // CSI branch into the control-string loop.
      c = 0x9B;
      ++i;
    } else if (next == u']' || next == u'P' || next == u'X' || next == u'^' || next == u'_') {
      c = 0x9D;
      ++i;
    } else {
      // ESC, intermediates, one final character ("ESC ( B", "ESC c").
      while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2F) ++i;
      if (i < text.size() && text[i] >= 0x30 && text[i] <= 0x7E) ++i;
      return i;
    }
  }
  if (c == 0x9B) {
    // Parameters and intermediates, then one final character ("ESC [ 3 1 m").
    while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x3F) ++i;
    if (i < text.size() && text[i] >= 0x40 && text[i] <= 0x7E) ++i;
    return i;
  }
  // A control string (a window title, a device control) ends at BEL, ST or
  // ESC followed by a backslash.
  for (; i < text.size(); ++i) {
    // BEL and the one-unit ST end the string and are consumed with it.
    if (text[i] == 0x07 || text[i] == 0x9C) return i + 1;
    if (text[i] == 0x1B && i + 1 < text.size() && text[i + 1] == u'\\') return i + 2;
  }
  return i;
}

// A lone 0x9C (ST) is no start. It is dropped later as a control unit instead.
bool IsEscapeStart(char16_t c) { return c == 0x1B || c == 0x9B || c == 0x9D || c == 0x90 || (c >= 0x98 && c <= 0x9F && c != 0x9C); }
bool IsBreakOrSpace(char16_t c) {
  // These are space, tab through carriage return, NEL and the Unicode line and paragraph
  // separators.
  return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

// Escapes and controls are removed, each run of spaces and breaks becomes one space, and leading
// and trailing runs are dropped. For u"  Main\tSt\x1B[31m  ", the result is "Main St". An escape
// sets no space, so "A\x1B[1mB" gives "AB".
std::u16string CleanPlaceName(std::u16string_view name) {
  std::u16string clean;
  clean.reserve(name.size());
  bool spaceOwed = false;
  for (std::size_t i = 0; i < name.size();) {
    const char16_t c = name[i];
    if (IsEscapeStart(c)) {
      i = SkipEscape(name, i);
      continue;
    }
    ++i;
    if (IsBreakOrSpace(c)) {
      // With nothing kept yet, no space is owed, which drops leading runs. A trailing run stays
      // owed and is never written.
      spaceOwed = !clean.empty();
      continue;
    }
    if (IsControl(c)) continue;
    if (spaceOwed) clean += u' ';
    spaceOwed = false;
    clean += c;
  }
  return clean;
}

// Empty, overlong or control-bearing paths are refused before the platform is asked whether the
// host form lies below the device root.
bool IsDevicePath(std::u16string_view path) {
  if (path.empty() || path.size() > kMaxDevicePathLength || HasControlCharacter(path)) return false;
  return platform::IsBelowDeviceRoot(platform::HostPath(path));
}

std::u16string SettingsFilePath(std::u16string_view folder, std::u16string_view fileName) {
  std::u16string path(folder);
  // A separator is added only when the folder lacks one. "Settings" becomes
  // "Settings/GPSSystemSettings.inf", and an empty folder gives "/GPSSystemSettings.inf".
  if (path.empty() || (path.back() != u'/' && path.back() != u'\\')) path += u'/';
  path += fileName;
  return path;
}

namespace {

// The file's bytes, or a report of why there are none to parse.
template <class Parse>
SettingsReadReport LoadWith(std::u16string_view path, Parse&& parse) {
  // A missing file returns kMissing without a log line, while too-large and unreadable files are
  // logged here. A parsed file's problems are logged by FieldReader::Finish, and the record is
  // touched only by parsing.
  std::string bytes;
  SettingsReadReport report;
  switch (platform::ReadWholeFile(path, kMaxSettingsFileBytes, bytes)) {
    case platform::WholeFileRead::kRead:
      return parse(bytes);
    case platform::WholeFileRead::kMissing:
      report.result = SettingsFileResult::kMissing;
      return report;
    case platform::WholeFileRead::kTooLarge:
      report.result = SettingsFileResult::kTooLarge;
      break;
    case platform::WholeFileRead::kUnreadable:
      report.result = SettingsFileResult::kUnreadable;
      break;
  }
  LogProblem(path, report);
  return report;
}

}  // namespace

SettingsReadReport LoadSettingsFile(std::u16string_view path, SystemSettings& record) {
  // The path also serves as the file name in log lines.
  return LoadWith(path, [&](std::string_view bytes) { return ParseSystemSettings(bytes, record, path); });
}
SettingsReadReport LoadSettingsFile(std::u16string_view path, GPSSettings& record) {
  return LoadWith(path, [&](std::string_view bytes) { return ParseGPSSettings(bytes, record, path); });
}
SettingsReadReport LoadSettingsFile(std::u16string_view path, LookaroundSettings& record) {
  return LoadWith(path, [&](std::string_view bytes) { return ParseLookaroundSettings(bytes, record, path); });
}
SettingsReadReport LoadSettingsFile(std::u16string_view path, RouteSettings& gpsMode, RouteSettings& virtualMode) {
  return LoadWith(path,
                  [&](std::string_view bytes) { return ParseRouteSettings(bytes, gpsMode, virtualMode, path); });
}

// On success it answers kWritten. Otherwise it logs the platform's failure text and answers
// kWriteFailed.
SettingsFileResult SaveSettingsFile(std::u16string_view path, const std::string& bytes) {
  platform::WholeFileWriteFailure failure;
  if (platform::ReplaceWholeFile(path, bytes, &failure)) return SettingsFileResult::kWritten;
  const std::u16string line = platform::FormatW(u"Settings file %s: write failed (%s); the file was not changed\n",
                                                {path, failure.text});
  OutputDebugStringW(line.c_str());
  return SettingsFileResult::kWriteFailed;
}

}  // namespace vov
