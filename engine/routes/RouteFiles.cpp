// Route files: the current route saved to and loaded from an XML file (by
// convention "*.RTE"). The file holds the route's configuration and every
// waypoint record, field by field, as elements without attributes.
//
// Writing uses the engine's own writer, which fixes the byte layout: the XML
// declaration, two comment lines, then <ROUTE> with ten header elements and
// one <WP> element of fifteen fields per waypoint, indented with tabs, "\n"
// line ends and no line break after </ROUTE>. The file replaces the old one
// whole (a temporary file beside it, renamed over it), so a failed write
// leaves the old file as it was.
//
// Reading uses tinyxml2 and treats the file as untrusted: it is parsed into
// a new route, and only a file that parses whole and whose every number
// lies in its field's range replaces the current route. A damaged file
// changes nothing.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <tinyxml2.h>

#include "engine/core/GPSCore.h"
#include "engine/core/SettingsFiles.h"
#include "engine/core/Utility.h"
#include "engine/routes/RouteObject.h"
#include "engine/routes/RoutePreferences.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "typelib/CartovelLib.h"

namespace {

// Language text of the second comment line: the engine's name and version.
constexpr UINT kTextVersion = 20001;
// The first comment line; the loader ignores comments.
constexpr std::u16string_view kNotice = u"Route file of the Tirvane navigation engine";
constexpr long kFileVersion = 4;
// Route files larger than this are refused unread: a full route of 32,767
// waypoints with long names stays well below it.
constexpr std::size_t kMaxRouteFileBytes = 32u * 1024u * 1024u;
// Elements a file may hold before it is parsed: the root, its ten header
// elements and sixteen per waypoint of a full route, with room for one
// element the reader does not know per waypoint. The parser builds a node
// for each, so the bound is what keeps the memory of a load in step with a
// real route.
constexpr std::size_t kMaxRouteFileElements = 17 * (CRouteObject::kMaxWaypoints + 1);
// The route file has no attributes; a few that another writer adds are
// skipped, but the parser compares each with every other of its element.
constexpr std::size_t kMaxRouteFileAttributes = 1024;
// Limits of the fields a record takes from a file, each what the field can
// mean: lanes of a street, a street's speed in km/h, and the street
// distance of one leg or of the whole route (once round the Earth, in
// metres); a longer route would also overflow the distance a route tells.
constexpr long kMaxLanes = 255;
constexpr long kMaxSpeed = 1000;
// Speed -1 is read as unknown, like 0.
constexpr long kMinSpeed = -1;
constexpr double kMaxRouteMetres = 40075017.0;

// ---- writing ---------------------------------------------------------------------------------

std::string IntToText(long value) {
  char buffer[24];
  const std::to_chars_result done = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, done.ptr);
}

// "%.9f" with the trailing zeros cut, the decimal point kept: 12.5 gives
// "12.5", 3 gives "3." and 0 gives "0.". A value that is not a number (or
// is infinite) is written as 0, unknown, so the file reads back.
std::string DoubleToText(double value) {
  if (!std::isfinite(value)) value = 0.0;
  // The largest double has 309 digits before the point.
  char buffer[400];
  const std::to_chars_result done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 9);
  if (done.ec != std::errc()) return "0.";
  std::string text(buffer, done.ptr);
  while (text.size() > 1 && text.back() == '0') text.pop_back();
  return text;
}

// The text as it goes into an element: UTF-8, with "&", ">" and "<" as
// entities (one pass gives the same as replacing "&" first, then ">", then
// "<") and the control characters as numeric references, which survive the
// reader's trimming and line-end handling, as do spaces at either end. A
// NUL cannot be held by an XML file at all and is left out.
std::string XmlEscape(std::u16string_view text) {
  const std::size_t firstKept = std::min(text.find_first_not_of(u' '), text.size());
  const std::size_t lastKept = text.find_last_not_of(u' ');
  std::u16string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u' ' && (i < firstKept || lastKept == std::u16string_view::npos || i > lastKept)) {
      escaped += u"&#32;";
    } else if (c == u'&') {
      escaped += u"&amp;";
    } else if (c == u'>') {
      escaped += u"&gt;";
    } else if (c == u'<') {
      escaped += u"&lt;";
    } else if (c == 0) {
      continue;
    } else if (c < 0x20) {
      escaped += u"&#";
      if (c >= 10) escaped += static_cast<char16_t>(u'0' + c / 10);
      escaped += static_cast<char16_t>(u'0' + c % 10);
      escaped += u';';
    } else {
      escaped += c;
    }
  }
  return platform::Utf16ToUtf8(escaped);
}

// A comment's text: no "--" (which would end or break the comment) and no
// control characters.
std::string CommentText(std::u16string_view text) {
  std::string out;
  for (const char c : platform::Utf16ToUtf8(text)) {
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
    out += c;
  }
  if (!out.empty() && out.back() == '-') out += ' ';
  return out;
}

// A field's value as the file holds it: within [low, high], or the field's
// unknown value, so that nothing the reader would refuse is written.
long WithinOr(long value, long low, long high, long unknown) { return value >= low && value <= high ? value : unknown; }

// "\n\t" (one more "\t" inside a waypoint), then <name>value</name>; the
// value already in its written form.
void WriteRouteElement(std::string& out, std::string_view name, std::string_view value, bool nested) {
  out += nested ? "\n\t\t<" : "\n\t<";
  out += name;
  out += '>';
  out += value;
  out += "</";
  out += name;
  out += '>';
}

// ---- reading ---------------------------------------------------------------------------------

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimWhitespace(std::string_view text) {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The character of a numeric reference's digits ("9", "x1F"); 0 when they
// are not a character an XML text can name (none, NUL, a surrogate, too
// large).
char32_t NumericReference(std::string_view digits) {
  int base = 10;
  if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.size() > 8) return 0;
  std::uint32_t value = 0;
  const std::from_chars_result done = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (done.ec != std::errc() || done.ptr != digits.data() + digits.size()) return 0;
  if (value == 0 || !platform::IsScalarValue(value)) return 0;
  return static_cast<char32_t>(value);
}

// Replaces the five predefined entities and numeric references; anything
// else after "&" stays as it is.
std::string DecodeEntities(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    const std::size_t end = c == '&' ? raw.find(';', i + 1) : std::string_view::npos;
    if (end == std::string_view::npos || end - i > 12) {
      out += c;
      ++i;
      continue;
    }
    const std::string_view name = raw.substr(i + 1, end - i - 1);
    char32_t decoded = 0;
    if (name == "amp") {
      decoded = U'&';
    } else if (name == "lt") {
      decoded = U'<';
    } else if (name == "gt") {
      decoded = U'>';
    } else if (name == "quot") {
      decoded = U'"';
    } else if (name == "apos") {
      decoded = U'\'';
    } else if (!name.empty() && name.front() == '#') {
      decoded = NumericReference(name.substr(1));
    }
    if (decoded == 0) {
      out += c;
      ++i;
      continue;
    }
    platform::AppendUtf8(out, decoded);
    i = end + 1;
  }
  return out;
}

// The element's text, trimmed of white space and with its entities
// replaced; a CDATA section as it stands. Empty when it has none.
std::string GetElementText(const tinyxml2::XMLElement& element) {
  const tinyxml2::XMLNode* first = element.FirstChild();
  const tinyxml2::XMLText* text = first != nullptr ? first->ToText() : nullptr;
  if (text == nullptr || text->Value() == nullptr) return {};
  if (text->CData()) return text->Value();
  return DecodeEntities(TrimWhitespace(text->Value()));
}

bool HasChildElements(const tinyxml2::XMLElement& element) { return element.FirstChildElement() != nullptr; }

// A decimal integer in [low, high]: the whole text, nothing else.
bool ParseInteger(std::string_view text, long low, long high, long& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long parsed = 0;
  const std::from_chars_result done = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
  if (text.empty() || done.ec != std::errc() || done.ptr != text.data() + text.size()) return false;
  if (parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

// A finite real in [low, high]: the whole text, nothing else.
bool ParseReal(std::string_view text, double low, double high, double& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double parsed = 0.0;
  const std::from_chars_result done =
      std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
  if (text.empty() || done.ec != std::errc() || done.ptr != text.data() + text.size()) return false;
  if (!std::isfinite(parsed) || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

template <class Field>
bool ReadInteger(std::string_view text, long low, long high, Field& field) {
  long value = 0;
  if (!ParseInteger(text, low, high, value)) return false;
  field = static_cast<Field>(value);
  return true;
}

constexpr long kShortMax = std::numeric_limits<SHORT>::max();

// One header element into the configuration; false for a value outside its
// field. Unknown names (and "Version", which is not read) are skipped.
bool ReadHeaderElement(std::string_view name, std::string_view text, CRouteConfigurationObject& configuration) {
  if (name == "RouteType") {
    return ReadInteger(text, RouteTypeUnknown, RouteTypeFromVirtualExploration, configuration.m_eRouteType);
  }
  if (name == "WaypointMode") {
    return ReadInteger(text, WaypointModeAll, WaypointModeSystem, configuration.m_eWaypointMode);
  }
  // The heading reaches the map engine when the route's features are rebuilt.
  if (name == "InitialHeading") return ReadInteger(text, -1, 359, configuration.m_nInitialHeading);
  if (name == "FreewayPreference") {
    return ReadInteger(text, RouteFreewayNormal, RouteFreewayAvoidIfPossible, configuration.m_eFreeway);
  }
  if (name == "VehicleTurnPreference") {
    return ReadInteger(text, RouteTurnVehicleFewest, RouteTurnVehicleFavorsLeft, configuration.m_eTurnVehicle);
  }
  if (name == "PedestrianTurnPreference") {
    return ReadInteger(text, RouteTurnPedestrianAutomatic, RouteTurnPedestrianFewest, configuration.m_eTurnPedestrian);
  }
  if (name == "RoundaboutPreference") {
    return ReadInteger(text, RouteRoundaboutNormal, RouteRoundaboutAvoidIfPossible, configuration.m_eRoundabout);
  }
  if (name == "TollRoadPreference") {
    return ReadInteger(text, RouteTollRoadNormal, RouteTollRoadAvoidIfPossible, configuration.m_eTollRoad);
  }
  if (name == "VehicleMode") {
    return ReadInteger(text, RouteVehicleModeFastest, RouteVehicleModeMixedPedestrian, configuration.m_eVehicleMode);
  }
  return true;
}

bool IsHeaderName(std::string_view name) {
  for (const std::string_view known : {"Version", "RouteType", "WaypointMode", "InitialHeading", "FreewayPreference",
                                       "VehicleTurnPreference", "PedestrianTurnPreference", "RoundaboutPreference",
                                       "TollRoadPreference", "VehicleMode"}) {
    if (name == known) return true;
  }
  return false;
}

bool IsWaypointFieldName(std::string_view name) {
  for (const std::string_view known :
       {"Nm", "X", "Y", "Tn", "Des", "St", "Lns", "Tp", "Fwd", "Rvs", "Spd", "Dst", "Idx", "Crs", "Ss"}) {
    if (name == known) return true;
  }
  return false;
}

// One field of a waypoint (a name IsWaypointFieldName knows); false for a
// value outside its field.
bool ReadWaypointField(std::string_view name, const std::string& text, RouteWaypointRecord& record) {
  if (name == "Nm") {
    record.Nm = platform::Utf8ToUtf16(text);
  } else if (name == "Des") {
    record.Des = platform::Utf8ToUtf16(text);
  } else if (name == "St") {
    record.St = platform::Utf8ToUtf16(text);
  } else if (name == "Crs") {
    record.Crs = platform::Utf8ToUtf16(text);
  } else if (name == "X") {
    return ParseReal(text, -90.0, 90.0, record.X);
  } else if (name == "Y") {
    return ParseReal(text, -180.0, 180.0, record.Y);
  } else if (name == "Dst") {
    return ParseReal(text, 0.0, kMaxRouteMetres, record.Dst);
  } else if (name == "Tn") {
    // A turn exactly when the text is "1" ("true" is not).
    record.Tn = text == "1" ? 1 : 0;
  } else if (name == "Lns") {
    return ReadInteger(text, 0, kMaxLanes, record.Lns);
  } else if (name == "Tp") {
    // 1 a user point, 0 any other.
    return ReadInteger(text, 0, 1, record.Tp);
  } else if (name == "Fwd") {
    return ReadInteger(text, -1, 359, record.Fwd);
  } else if (name == "Rvs") {
    return ReadInteger(text, -1, 359, record.Rvs);
  } else if (name == "Spd") {
    return ReadInteger(text, kMinSpeed, kMaxSpeed, record.Spd);
  } else if (name == "Idx") {
    // A feature index of the map engine, or -1 for none.
    return ReadInteger(text, -1, kShortMax, record.Idx);
  } else if (name == "Ss") {
    return ReadInteger(text, UnknownSide, RightSide, record.Ss);
  }
  return true;
}

// Whether the file's markup stays within what a route file holds, counted
// on the bytes before the parser builds anything: the start tags (comments,
// CDATA sections, declarations and end tags are passed over) and the
// attributes in them. A file that is not well formed may be counted high;
// the parser refuses it anyway.
bool MarkupWithinBounds(std::string_view bytes) {
  std::size_t elements = 0;
  std::size_t attributes = 0;
  std::size_t i = 0;
  const auto skipPast = [&](std::string_view end) {
    const std::size_t at = bytes.find(end, i);
    i = at == std::string_view::npos ? bytes.size() : at + end.size();
  };
  while ((i = bytes.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = bytes.substr(i);
    if (rest.starts_with("<!--")) {
      i += 4;
      skipPast("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i += 9;
      skipPast("]]>");
    } else if (rest.starts_with("<?")) {
      i += 2;
      skipPast("?>");
    } else if (rest.starts_with("</") || rest.starts_with("<!")) {
      i += 2;
      skipPast(">");
    } else {
      if (++elements > kMaxRouteFileElements) return false;
      // Each "=" outside quotes up to the tag's end starts an attribute's value.
      char quote = 0;
      for (++i; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          if (++attributes > kMaxRouteFileAttributes) return false;
        } else if (c == '>') {
          break;
        }
      }
    }
  }
  return true;
}

// Every element named `name` anywhere below `node`.
std::size_t CountElementsNamed(const tinyxml2::XMLNode& node, std::string_view name) {
  std::size_t count = 0;
  for (const tinyxml2::XMLElement* child = node.FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    if (name == child->Name()) ++count;
    count += CountElementsNamed(*child, name);
  }
  return count;
}

}  // namespace

// ---- IGPSCore --------------------------------------------------------------------------

HRESULT GPSCore::RouteSave(BSTR inFileName, VARIANT_BOOL* outSaved) {  // 130
  if (outSaved == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  bool saved = false;
  const HRESULT hr = com::Guarded([&] {
    saved = RouteSaveInternal(com::BstrView(inFileName));
    return S_OK;
  });
  *outSaved = saved ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

// The file is read and parsed before the engine's lock is taken: a large or
// hostile file holds up only the caller, never the tick or another call.
HRESULT GPSCore::RouteLoad(BSTR inFileName, VARIANT_BOOL* outLoaded) {  // 131
  if (outLoaded == nullptr) return E_POINTER;
  bool loaded = false;
  const HRESULT hr = com::Guarded([&] {
    const std::u16string path(com::BstrView(inFileName));
    LoadedRouteFile read = ReadRouteFile(path, m_routeFileParsedForTest);
    ComHold com(m_csCom);
    loaded = RouteLoadRead(path, std::move(read));
    return S_OK;
  });
  *outLoaded = loaded ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

// The route model keeps no optimized flag: no route of this engine is ever
// optimized (its waypoints are never reordered), so the answer is false.
HRESULT GPSCore::RouteIsOptimized(VARIANT_BOOL* outOptimized) {  // 155
  if (outOptimized == nullptr) return E_POINTER;
  *outOptimized = VARIANT_FALSE;
  return S_OK;
}

// ---- the file's text -------------------------------------------------------------------

std::string GPSCore::RouteFileText(CRouteObject& route, std::u16string_view versionText) {
  const std::shared_ptr<vov::Utility> utility = vov::Utility::Existing();
  const auto text = [&utility](const std::u16string& value) {
    return XmlEscape(utility != nullptr ? utility->UndecorateName(value) : value);
  };
  const CRouteConfigurationObject& configuration = route.Configuration();
  std::string out = "<?xml version=\"1.0\"?>";
  out += "\n<!-- " + CommentText(kNotice) + " -->\n";
  out += "<!-- " + CommentText(versionText) + " -->\n\n";
  out += "<ROUTE>";
  WriteRouteElement(out, "Version", IntToText(kFileVersion), false);
  WriteRouteElement(out, "RouteType", IntToText(configuration.m_eRouteType), false);
  WriteRouteElement(out, "WaypointMode", IntToText(configuration.m_eWaypointMode), false);
  WriteRouteElement(out, "InitialHeading", IntToText(WithinOr(configuration.m_nInitialHeading, -1, 359, -1)), false);
  WriteRouteElement(out, "FreewayPreference", IntToText(configuration.m_eFreeway), false);
  WriteRouteElement(out, "VehicleTurnPreference", IntToText(configuration.m_eTurnVehicle), false);
  WriteRouteElement(out, "PedestrianTurnPreference", IntToText(configuration.m_eTurnPedestrian), false);
  WriteRouteElement(out, "RoundaboutPreference", IntToText(configuration.m_eRoundabout), false);
  WriteRouteElement(out, "TollRoadPreference", IntToText(configuration.m_eTollRoad), false);
  WriteRouteElement(out, "VehicleMode", IntToText(configuration.m_eVehicleMode), false);
  // The waypoints as the route is walked: a reversed route is written in
  // its walked order, so that it loads as the user walks it.
  const SHORT count = route.Count();
  for (SHORT step = 1; step <= count && step > 0; ++step) {
    const RouteWaypointRecord record = route.WalkedRecord(route.Reversed() ? static_cast<SHORT>(count - step + 1) : step);
    out += "\n\t<WP>";
    WriteRouteElement(out, "Nm", text(record.Nm), true);
    WriteRouteElement(out, "X", DoubleToText(record.X), true);
    WriteRouteElement(out, "Y", DoubleToText(record.Y), true);
    WriteRouteElement(out, "Tn", IntToText(record.Tn != 0 ? 1 : 0), true);
    WriteRouteElement(out, "Des", text(record.Des), true);
    WriteRouteElement(out, "St", text(record.St), true);
    WriteRouteElement(out, "Lns", IntToText(WithinOr(record.Lns, 0, kMaxLanes, 0)), true);
    WriteRouteElement(out, "Tp", IntToText(record.Tp == 1 ? 1 : 0), true);
    WriteRouteElement(out, "Fwd", IntToText(WithinOr(record.Fwd, -1, 359, -1)), true);
    WriteRouteElement(out, "Rvs", IntToText(WithinOr(record.Rvs, -1, 359, -1)), true);
    WriteRouteElement(out, "Spd", IntToText(WithinOr(record.Spd, kMinSpeed, kMaxSpeed, 0)), true);
    WriteRouteElement(out, "Dst", DoubleToText(record.Dst >= 0.0 && record.Dst <= kMaxRouteMetres ? record.Dst : 0.0), true);
    WriteRouteElement(out, "Idx", IntToText(WithinOr(record.Idx, -1, kShortMax, -1)), true);
    WriteRouteElement(out, "Crs", text(record.Crs), true);
    WriteRouteElement(out, "Ss", IntToText(WithinOr(record.Ss, UnknownSide, RightSide, UnknownSide)), true);
    out += "\n\t</WP>";
  }
  out += "\n</ROUTE>";
  return out;
}

bool GPSCore::ParseRouteFileText(std::string_view bytes, CRouteObject& route,
                                 const std::function<void()>& whileParsing) {
  if (bytes.empty() || bytes.size() > kMaxRouteFileBytes || !MarkupWithinBounds(bytes)) return false;
  // Entities are left in the texts and replaced here, after trimming, so
  // that a tab or line break written as a reference survives the trim.
  tinyxml2::XMLDocument document(false, tinyxml2::PRESERVE_WHITESPACE);
  if (document.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) return false;
  if (whileParsing) whileParsing();
  const tinyxml2::XMLElement* root = document.RootElement();
  if (root == nullptr || std::string_view(root->Name()) != "ROUTE" || root->NextSiblingElement() != nullptr) {
    return false;
  }
  // Waypoints only right below the root, and one root.
  std::size_t waypoints = 0;
  for (const tinyxml2::XMLElement* child = root->FirstChildElement("WP"); child != nullptr;
       child = child->NextSiblingElement("WP")) {
    ++waypoints;
  }
  if (waypoints > CRouteObject::kMaxWaypoints || CountElementsNamed(document, "WP") != waypoints ||
      CountElementsNamed(document, "ROUTE") != 1) {
    return false;
  }

  CRouteConfigurationObject& configuration = route.Configuration();
  configuration.ResetToDefaults();
  for (const tinyxml2::XMLElement* child = root->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    const std::string_view name = child->Name();
    if (name == "WP" || !IsHeaderName(name)) continue;
    if (HasChildElements(*child)) return false;
    const std::string text = GetElementText(*child);
    if (!text.empty() && !ReadHeaderElement(name, text, configuration)) return false;
  }

  // A route needs a waypoint, and a waypoint its position: without one
  // there is nothing to walk to, and a file without any is not a route.
  if (waypoints == 0) return false;
  double metres = 0.0;
  for (const tinyxml2::XMLElement* waypoint = root->FirstChildElement("WP"); waypoint != nullptr;
       waypoint = waypoint->NextSiblingElement("WP")) {
    // Fields the file leaves out stay unknown: no orientations (-1), no
    // feature index (-1), zeros and empty texts.
    RouteWaypointRecord record;
    bool latitude = false, longitude = false;
    for (const tinyxml2::XMLElement* field = waypoint->FirstChildElement(); field != nullptr;
         field = field->NextSiblingElement()) {
      const std::string_view name = field->Name();
      if (!IsWaypointFieldName(name)) continue;
      if (HasChildElements(*field)) return false;
      const std::string text = GetElementText(*field);
      if (!text.empty() && !ReadWaypointField(name, text, record)) return false;
      latitude = latitude || (name == "X" && !text.empty());
      longitude = longitude || (name == "Y" && !text.empty());
    }
    metres += record.Dst;
    if (!latitude || !longitude || metres > kMaxRouteMetres) return false;
    if (!route.AppendRecord(std::move(record))) return false;
  }
  return true;
}

// ---- saving and loading ------------------------------------------------------------------

bool GPSCore::RouteSaveInternal(std::u16string_view path) {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr) return false;
  const std::u16string target(path.empty() ? std::u16string_view(route->FileName()) : path);
  if (target.empty()) return false;
  if (!vov::IsDevicePath(target)) {
    Log(u"  ****WARNING****GPSCore::RouteSaveInternal path outside the device: " + target);
    return false;
  }

  // A route being explored gets its last segment, and its end becomes the
  // destination, before it is written.
  if (m_bExplorationRoutePending) {
    RouteAddExploredSegment(false);
    if (route->Count() > 0) {
      const std::unique_ptr<IWaypointObject, com::Releaser> last(route->NewWaypointObject(route->Count()));
      if (last != nullptr) {
        ILocationObject* location = nullptr;
        last->GetLocation(&location);
        const std::unique_ptr<ILocationObject, com::Releaser> heldLocation(location);
        LONG side = UnknownSide;
        last->GetSideOfStreet(&side);
        if (location != nullptr) SetDestinationInternal(location, static_cast<SideOfStreet>(side));
      }
    }
    m_bExplorationRoutePending = false;
  }

  const std::shared_ptr<vov::Utility> utility = vov::Utility::Existing();
  const std::u16string version = utility != nullptr ? utility->LoadResourceString(kTextVersion) : std::u16string();
  const std::string bytes = RouteFileText(*route, version);
  platform::WholeFileWriteFailure failure;
  if (!platform::ReplaceWholeFile(target, bytes, &failure)) {
    Log(u"  ****WARNING****GPSCore::RouteSaveInternal " + failure.text);
    return false;
  }
  route->SetFileName(target);
  route->SetNeedsSave(false);
  return true;
}

GPSCore::LoadedRouteFile GPSCore::ReadRouteFile(std::u16string_view path, const std::function<void()>& whileParsing) {
  LoadedRouteFile read;
  if (path.empty()) return read;
  if (!vov::IsDevicePath(path)) {
    read.refusal = u"  ****WARNING****GPSCore::RouteLoadInternal path outside the device: " + std::u16string(path);
    return read;
  }
  std::string bytes;
  if (platform::ReadWholeFile(path, kMaxRouteFileBytes, bytes) != platform::WholeFileRead::kRead) {
    read.refusal = u"  ****WARNING****GPSCore::RouteLoadInternal cannot read " + std::u16string(path);
    return read;
  }
  CRouteObject* made = nullptr;
  if (FAILED(CRouteObject::CreateObject(&made)) || made == nullptr) throw std::bad_alloc();
  std::unique_ptr<IRouteObject, com::Releaser> held(made);
  if (!ParseRouteFileText(bytes, *made, whileParsing)) {
    read.refusal = u"  ****WARNING****GPSCore::RouteLoadInternal damaged route file " + std::u16string(path);
    return read;
  }
  read.held = std::move(held);
  read.route = made;
  return read;
}

bool GPSCore::RouteLoadInternal(std::u16string_view path) { return RouteLoadRead(path, ReadRouteFile(path, {})); }

bool GPSCore::RouteLoadRead(std::u16string_view path, LoadedRouteFile read) {
  if (!read.refusal.empty()) Log(read.refusal);
  if (read.route == nullptr) return false;
  CRouteObject* made = read.route;
  std::unique_ptr<IRouteObject, com::Releaser> loaded = std::move(read.held);

  // The file is good: it replaces the current route, which is no longer
  // followed and whose features the map engine forgets.
  ResetRouteFollowing();
  if (m_pCartovel != nullptr) m_pCartovel->RouteClose();
  m_bRouteValid = false;
  m_bRouteLoaded = false;
  ReleaseCurrentRoute();
  made->ShareLock(m_pComLock);
  m_pCurrentRoute = std::move(loaded);
  m_bRouteCreated = true;
  made->SetFileName(std::u16string(path));

  const CRouteConfigurationObject& configuration = made->Configuration();
  const SHORT count = made->Count();
  const SHORT lastIndex = count > 0 ? made->Record(count).Idx : SHORT{-1};
  // Range-checked on reading: -1, or an index the map engine is asked about.
  if (lastIndex >= 0) {
    const RouteWaypointRecord& origin = made->Record(1);
    const RouteWaypointRecord& end = made->Record(count);
    const bool pedestrian = configuration.m_eRouteType == RouteTypePedestrian;
    VARIANT_BOOL created = VARIANT_FALSE;
    HRESULT rebuilt = E_FAIL;
    if (m_pCartovel != nullptr) {
      rebuilt = m_pCartovel->UpdateFeatureIdsForRoute(
          pedestrian ? WalkingRoute : DrivingRoute,
          static_cast<CARTOVELRouteTurnPreference>(pedestrian ? static_cast<INT>(configuration.m_eTurnPedestrian)
                                                              : static_cast<INT>(configuration.m_eTurnVehicle)),
          static_cast<CARTOVELRouteVehicleMode>(configuration.m_eVehicleMode),
          static_cast<CARTOVELRouteFreewayPreference>(configuration.m_eFreeway),
          vov::MapRoundabout(configuration.m_eRoundabout), vov::MapTollRoad(configuration.m_eTollRoad), origin.X, origin.Y,
          end.X, end.Y, lastIndex, configuration.m_nInitialHeading, &created);
    }
    m_bRouteValid = SUCCEEDED(rebuilt) && created != VARIANT_FALSE;
    m_bRouteFeatureIdsKnown = m_bRouteValid;
  } else {
    const RouteType type = configuration.m_eRouteType;
    m_bRouteValid = type == RouteTypeManual || type == RouteTypePedestrianFromSimulation ||
                    type == RouteTypeVehicleFromSimulation || type == RouteTypeFromVirtualExploration;
    m_bRouteFeatureIdsKnown = false;
  }

  // What was read is what the file holds: only names completed here make
  // the route differ from it.
  made->SetNeedsSave(false);
  CompleteUnknownStreetNames(0);
  CompleteUnknownStreetNames(1);
  m_bRouteLoaded = true;
  return true;
}
