// Screen 7: a point of interest's details, its field editors and its save.
#include "app/screens/POIDetailsScreen.h"

#include <iterator>
#include <utility>

#include "app/screens/PoiSearch.h"
#include "app/screens/PopupMenus.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/InputDialog.h"
#include "app/shell/ListDialog.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/ui/menu.h"

namespace screens {

namespace {

// Catalogue text numbers for the row labels, the yes/no values, the dialog buttons and the soft
// keys; most labels are format texts that catalog.Format fills with the row's value.
constexpr DWORD kTextName = 169;
constexpr DWORD kTextLatitude = 175;
constexpr DWORD kTextLongitude = 176;
constexpr DWORD kTextDescription = 195;
constexpr DWORD kTextCategory = 199;
constexpr DWORD kTextSubcategory = 200;
constexpr DWORD kTextEnd = 201;
constexpr DWORD kTextStreet = 203;
constexpr DWORD kTextAddressNumber = 204;
constexpr DWORD kTextZipCode = 205;
constexpr DWORD kTextYes = 218;
constexpr DWORD kTextNo = 219;
constexpr DWORD kTextOk = 231;
constexpr DWORD kTextCancel = 232;
constexpr DWORD kTextBack = 234;
constexpr DWORD kTextOptions = 278;
constexpr DWORD kTextCity = 385;
constexpr DWORD kTextEmail = 479;
constexpr DWORD kTextWebAddress = 480;
constexpr DWORD kTextTelephone = 481;
constexpr DWORD kTextFax = 482;
constexpr DWORD kTextHours = 483;
constexpr DWORD kTextTags = 484;
constexpr DWORD kTextPrivate = 485;
constexpr DWORD kTextUserPOI = 486;
constexpr DWORD kTextDate = 487;
constexpr DWORD kTextSourceFile = 488;
constexpr DWORD kTextAuthor = 489;
constexpr DWORD kTextThirdPartyId = 508;
// Title and prompt of the dialog that asks for the author name the first time a user point is
// made.
constexpr DWORD kTextProgramTitle = 1;
constexpr DWORD kTextAuthorPrompt = 507;
// Starting text of that author dialog; it is only offered, and the stored name comes from what the
// user confirms.
constexpr char16_t kAuthorPreset[] = u"TV User";

// The screen's soft-key bar: Back on the left, the options on the right.
constexpr int kDetailsMenuBar = 242;
// Command ids of the two soft keys; Fill sets their button texts by these ids after the bar is
// created.
constexpr UINT kBackCommand = 32834;
constexpr UINT kOptionsKey = 32817;
// Pairs a menu command with the catalogue text that Fill puts on that menu item.
struct BarText {
  UINT command;
  DWORD text;
};
// The options submenu, with empty texts that Fill replaces; every command here needs an entry with
// the same command in kDetailsBarItems, or its item keeps the empty text.
constexpr platform::ui::MenuTemplateItem kOptionsItems[] = {
    {32901, u""}, {32903, u""}, {32999, u""}, {32934, u""}, {CPOIDetailsScreen::kSaveCommand, u""},
};
constexpr platform::ui::MenuTemplateItem kDetailsBar[] = {
    {kBackCommand, u""},
    {kOptionsKey, u"", 0, kOptionsItems},
};
constexpr BarText kDetailsBarItems[] = {{32901, 52}, {32903, 53}, {32999, 561}, {32934, 286},
                                        {CPOIDetailsScreen::kSaveCommand, 490}};

using TextGetter = HRESULT (STDMETHODCALLTYPE IPOIObject::*)(BSTR*);
using TextSetter = HRESULT (STDMETHODCALLTYPE IPOIObject::*)(BSTR);

// Reaches one text field of a point through member pointers; the prompt is the catalogue text of
// the edit dialog, and the two names go into the error raised when a call fails.
struct FieldAccess {
  TextGetter get;
  TextSetter set;
  DWORD prompt;
  const char* getName;
  const char* setName;
};
// POI_FIELD(City, 505) gives &IPOIObject::GetCity, &IPOIObject::SetCity, prompt 505 and the names
// "IPOIObject::GetCity" and "IPOIObject::SetCity".
#define POI_FIELD(Name, prompt) \
  {&IPOIObject::Get##Name, &IPOIObject::Set##Name, prompt, "IPOIObject::Get" #Name, "IPOIObject::Set" #Name}
// In the order of PoiField.
constexpr FieldAccess kFields[] = {
    POI_FIELD(Name, 290),          POI_FIELD(Description, 291), POI_FIELD(Street, 503),
    POI_FIELD(AddressNumber, 504), POI_FIELD(City, 505),        POI_FIELD(ZipCode, 506),
    POI_FIELD(Email, 491),         POI_FIELD(WebAddress, 492),  POI_FIELD(PhoneNumber, 493),
    POI_FIELD(FaxNumber, 494),     POI_FIELD(HoursOfOperation, 495), POI_FIELD(Tags, 496),
};
// Keeps the table as long as the enum so Access can index it by the enum value; the order itself
// must still match PoiField by hand.
static_assert(std::size(kFields) == kPoiFieldCount);
// What a copy of a point takes over besides the fields above.
constexpr FieldAccess kOtherTexts[] = {
    POI_FIELD(Author, 0), POI_FIELD(Date, 0),    POI_FIELD(ThirdPartyId, 0), POI_FIELD(State, 0),
    POI_FIELD(Country, 0), POI_FIELD(MediaFile, 0), POI_FIELD(PDBFile, 0),
};
#undef POI_FIELD

// Valid only for PoiField values below kPoiFieldCount; the enum's integer value is the table
// index.
const FieldAccess& Access(PoiField field) { return kFields[static_cast<int>(field)]; }

// A failed allocation raises CEngineError with E_OUTOFMEMORY instead of handing the engine an
// empty or null text.
com::Bstr Typed(std::u16string_view text) {
  com::Bstr typed;
  if (!typed.Assign(text)) throw shell::CEngineError("(no memory for a text)", E_OUTOFMEMORY, IID{});
  return typed;
}

// Calls the getter through its member pointer inside shell::TextFrom, which gets the getter's name
// and the interface id for its error report.
std::u16string ReadText(IPOIObject* point, const FieldAccess& field) {
  return shell::TextFrom([&](BSTR* out) { return (point->*field.get)(out); }, field.getName, IidOf<IPOIObject>());
}

// The temporary BSTR from Typed lives until the end of the full expression, so it stays valid for
// the whole setter call.
void WriteText(IPOIObject* point, const FieldAccess& field, std::u16string_view text) {
  shell::EngineCheck((point->*field.set)(Typed(text)), field.setName, IidOf<IPOIObject>());
}

// Reads a text value under the program key; a missing value gives an empty text, and the optional
// flag lets a caller tell a missing value from a stored empty one.
std::u16string ReadProgramText(const char16_t* value, bool* present = nullptr) {
  std::u16string text;
  const bool read = shell::RegReadString(shell::kRootLocalMachine, shell::kProgramKey, value, text) != FALSE;
  if (!read) text.clear();
  if (present != nullptr) *present = read;
  return text;
}

// Writes under the same program key that ReadProgramText reads.
void WriteProgramText(const char16_t* value, const std::u16string& text) {
  shell::RegWriteString(shell::kRootLocalMachine, shell::kProgramKey, value, text.c_str());
}

// Subcategory `number` of `category`; with `number` -1 the category's first
// (its "all" entry); null when there is none.
shell::EngineRef<IPOISubCategoryObject> FindSubcategory(IGPSCore* core, IPOICategoryObject* category, SHORT number) {
  // -1 asks for the category's first subcategory; any other number asks for that subcategory by
  // number.
  return number < 0 ? GetFirstPOISubcategory(core, category) : GetPOICategoryNumbers(core, category, number);
}

// Puts the point into `category` and `subcategory`: the numbers and the
// named objects both, as the engine reads one or the other.
void SetCategoryOf(IPOIObject* point, IPOICategoryObject* category, IPOISubCategoryObject* subcategory) {
  // The category number and object are always set; without a subcategory object the subcategory
  // number becomes 0 and the point's subcategory object is not replaced.
  SHORT number = 0;
  ENGINE_CALL(IPOICategoryObject, category, GetCategoryNumber, &number);
  ENGINE_CALL(IPOIObject, point, SetCategoryNumber, number);
  ENGINE_CALL(IPOIObject, point, SetCategory, category);
  SHORT sub = 0;
  if (subcategory != nullptr) ENGINE_CALL(IPOISubCategoryObject, subcategory, GetSubCategoryNumber, &sub);
  ENGINE_CALL(IPOIObject, point, SetSubCategoryNumber, sub);
  if (subcategory != nullptr) ENGINE_CALL(IPOIObject, point, SetSubCategory, subcategory);
}

// A new point with everything `from` holds: the screen edits the copy, so
// the search results keep what the engine gave until a save.
shell::EngineRef<IPOIObject> CopyPoint(IPOIObject* from) {
  // A null result raises, so the rest of the copy never runs on a missing object.
  shell::EngineRef<IPOIObject> copy = shell::CreateValueObject<IPOIObject>(u"VOV.POIObject");
  if (copy == nullptr) throw shell::CEngineError("POIObject creation", E_OUTOFMEMORY, IidOf<IPOIObject>());
  const shell::EngineRef<ILocationObject> at = ENGINE_OBJECT(ILocationObject, IPOIObject, from, GetLocation);
  // The location is copied only when the source has one; otherwise the copy keeps its own.
  if (at != nullptr) ENGINE_CALL(IPOIObject, copy, SetLocation, at.get());
  // Both tables are copied field by field, so a field added to either table is copied too.
  for (const FieldAccess& field : kFields) WriteText(copy.get(), field, ReadText(from, field));
  for (const FieldAccess& field : kOtherTexts) WriteText(copy.get(), field, ReadText(from, field));
  // One variable serves for the key and then for the found index; each is written before it is
  // reused.
  LONG number = 0;
  ENGINE_CALL(IPOIObject, from, GetKey, &number);
  ENGINE_CALL(IPOIObject, copy, SetKey, number);
  ENGINE_CALL(IPOIObject, from, GetFoundIndex, &number);
  ENGINE_CALL(IPOIObject, copy, SetFoundIndex, number);
  // Reused likewise for the category number and then the subcategory number.
  SHORT category = 0;
  ENGINE_CALL(IPOIObject, from, GetCategoryNumber, &category);
  ENGINE_CALL(IPOIObject, copy, SetCategoryNumber, category);
  ENGINE_CALL(IPOIObject, from, GetSubCategoryNumber, &category);
  ENGINE_CALL(IPOIObject, copy, SetSubCategoryNumber, category);
  const auto categoryObject = ENGINE_OBJECT(IPOICategoryObject, IPOIObject, from, GetCategory);
  if (categoryObject != nullptr) ENGINE_CALL(IPOIObject, copy, SetCategory, categoryObject.get());
  const auto subcategoryObject = ENGINE_OBJECT(IPOISubCategoryObject, IPOIObject, from, GetSubCategory);
  if (subcategoryObject != nullptr) ENGINE_CALL(IPOIObject, copy, SetSubCategory, subcategoryObject.get());
  VARIANT_BOOL flag = VARIANT_FALSE;
  ENGINE_CALL(IPOIObject, from, IsUserPOI, &flag);
  ENGINE_CALL(IPOIObject, copy, SetIsUserPOI, flag);
  ENGINE_CALL(IPOIObject, from, IsPrivate, &flag);
  ENGINE_CALL(IPOIObject, copy, SetIsPrivate, flag);
  ENGINE_CALL(IPOIObject, from, CanModifyRMFFields, &flag);
  ENGINE_CALL(IPOIObject, copy, SetCanModifyRMFFields, flag);
  double offset = 0.0;
  ENGINE_CALL(IPOIObject, from, GetLatitudeOffset, &offset);
  ENGINE_CALL(IPOIObject, copy, SetLatitudeOffset, offset);
  ENGINE_CALL(IPOIObject, from, GetLongitudeOffset, &offset);
  ENGINE_CALL(IPOIObject, copy, SetLongitudeOffset, offset);
  // Starts at UnknownSide, which the copy gets if the getter leaves it unchanged.
  SideOfStreet side = UnknownSide;
  ENGINE_CALL(IPOIObject, from, GetSideOfStreet, &side);
  ENGINE_CALL(IPOIObject, copy, SetSideOfStreet, side);
  return copy;
}

// Turns a borrowed pointer into an owned reference: the AddRef balances the release the returned
// EngineRef makes, so the caller's own reference stays good.
shell::EngineRef<IPOIObject> Held(IPOIObject* point) {
  if (point != nullptr) point->AddRef();
  return shell::EngineRef<IPOIObject>(point);
}

// The session's engine, held; raises when there is none.
shell::EngineRef<IGPSCore> CoreOf(shell::CCoreSession& session) {
  // Every engine call made through the returned core needs it, so a missing core is raised here as
  // E_POINTER instead of failing on a null pointer later.
  shell::EngineRef<IGPSCore> core(session.GetCore());
  if (core == nullptr) throw shell::CEngineError("CCoreSession::GetCore", E_POINTER, IidOf<IGPSCore>());
  return core;
}

}  // namespace

// A null point gives an empty text rather than raising.
std::u16string ReadPoiField(IPOIObject* point, PoiField field) {
  if (point == nullptr) return {};
  return ReadText(point, Access(field));
}

// The screen starts unbusy, with the name row as its default row.
CPOIDetailsScreen::CPOIDetailsScreen(IScreenHost& host) : CScreen(host) {
  m_bBusy = FALSE;
  m_defaultRows = {kNameRow};
}

void CPOIDetailsScreen::SetId() { m_dwId = kPOIDetailsScreen; }

// The argument is ignored: the point comes from PoiSelection::nSelectedIndex through ChoosePoint.
void CPOIDetailsScreen::Fill(BOOL bAnnounce, DWORD, BOOL bSpeakTitle) {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  BeginFill(catalog.GetText(kTitleText));
  // The screen's own soft keys in place of the main bar.
  platform::ui::RegisterMenuTemplate(nullptr, kDetailsMenuBar, kDetailsBar);
  HWND window = m_host.GetMainWindow();
  // Texts are set only when the bar was created; otherwise the screen fills without its soft keys.
  if (shell::MenuBarCreate(kDetailsMenuBar, window) != nullptr) {
    shell::MenuBarSetButtonText(window, kBackCommand, catalog.GetText(kTextBack).c_str());
    shell::MenuBarSetButtonText(window, kOptionsKey, catalog.GetText(kTextOptions).c_str());
    for (const BarText& item : kDetailsBarItems)
      shell::MenuBarSetItemText(window, item.command, catalog.GetText(item.text).c_str());
  }
  CPopupMenuContext& menus = m_host.GetPopupMenuContext();
  // Cleared before ChoosePoint so that if choosing raises, the popup menus hold no point, not the
  // previous one.
  menus.SetShownPointOfInterest(nullptr);
  ChoosePoint();
  // May hand over null when no valid point was found; then no rows are added and only the title is
  // shown.
  menus.SetShownPointOfInterest(m_point.get());
  if (m_point != nullptr) AddRows();
  EndFill(bAnnounce, bSpeakTitle);
}

// Turns the shared selection index into m_point: the nearest point, a new user point, a copy of a
// listed point, or a copy of the chosen point.
void CPOIDetailsScreen::ChoosePoint() {
  PoiSelection& selection = m_host.GetPoiSelection();
  const int index = selection.nSelectedIndex;
  m_nSelectedIndex = index;
  // Unsaved and saved user points, and a point with unsaved edits, are kept as they are, so a
  // refresh after an edit or a save does not reload the point and lose it.
  if (index == kUnsavedUserPOI || index == kSavedUserPOI || (m_bChanged && m_point != nullptr)) return;
  m_point.reset();
  m_bChanged = false;
  shell::CCoreSession& session = m_host.GetCoreSession();
  if (index == kSelectedNearestPOI) {
    LONG found = 0;
    IPOIObject* nearest = nullptr;
    // The object is taken into m_point before the result is checked, so it is released even when
    // the call fails and EngineCheck raises.
    const HRESULT hr = CoreOf(session)->POIsFindNearest(session.GetCurrentMode(), &nearest, &found);
    m_point.reset(nearest);
    shell::EngineCheck(hr, "IGPSCore::POIsFindNearest", IidOf<IGPSCore>());
  } else if (index == kNewUserPOIWithNumber || index == kNewUserPOI || index == kNewUserPOIAtSubject) {
    ILocationObject* at = m_host.GetLocationForDetails();
    VARIANT_BOOL valid = VARIANT_FALSE;
    if (at != nullptr) ENGINE_CALL(ILocationObject, at, IsValid, &valid);
    // An invalid or missing location leaves m_point null, and the screen shows no rows.
    if (valid == VARIANT_FALSE) return;
    m_point = NewUserPoint(at, index == kNewUserPOIWithNumber);
    m_bChanged = true;
    // From here on the index says "unsaved user point", so later fills keep this object and Save
    // adds it instead of updating it.
    selection.nSelectedIndex = m_nSelectedIndex = kUnsavedUserPOI;
  } else if (index >= 0 && static_cast<std::size_t>(index) < selection.listed.size()) {
    if (selection.listed[static_cast<std::size_t>(index)] != nullptr)
      m_point = CopyPoint(selection.listed[static_cast<std::size_t>(index)].get());
  } else if (index == kChosenPOI && selection.chosen != nullptr) {
    m_point = CopyPoint(selection.chosen.get());
  }
  if (m_point == nullptr) return;
  VARIANT_BOOL valid = VARIANT_FALSE;
  ENGINE_CALL(IPOIObject, m_point, IsValid, &valid);
  // A point the engine reports as invalid is dropped, and the screen shows no rows.
  if (valid == VARIANT_FALSE) m_point.reset();
}

// A stored name is used as it is; otherwise the dialog asks, and cancel or an empty answer gives
// kDefaultPOIAuthor; the result is stored again on every call.
std::u16string CPOIDetailsScreen::Author() {
  bool stored = false;
  std::u16string author = ReadProgramText(kPOIAuthorNameValue, &stored);
  if (!stored) {
    shell::CStringCatalog& catalog = m_host.GetCatalog();
    const std::u16string title = catalog.GetText(kTextProgramTitle);
    const std::u16string prompt = catalog.GetText(kTextAuthorPrompt);
    const std::u16string ok = catalog.GetText(kTextOk);
    const std::u16string cancel = catalog.GetText(kTextCancel);
    shell::CInputDialog dialog;
    dialog.Setup(title.c_str(), prompt.c_str(), FALSE, ok.c_str(), cancel.c_str(), nullptr, kAuthorPreset);
    if (dialog.DoModal(m_host.GetMainWindow()) == IDOK) author = dialog.GetText();
    if (author.empty()) author = kDefaultPOIAuthor;
    // The engine gives the author to the points it adds without one.
    const shell::EngineRef<IGPSCore> core = CoreOf(m_host.GetCoreSession());
    // The changed settings object is handed back with SystemSetSettings; without a settings object
    // only the stored value changes.
    const auto settings = ENGINE_OBJECT(ISystemSettingsObject, IGPSCore, core.get(), SystemGetSettings);
    if (settings != nullptr) {
      ENGINE_CALL(ISystemSettingsObject, settings, SetPOIAuthor, Typed(author));
      ENGINE_CALL(IGPSCore, core.get(), SystemSetSettings, settings.get());
    }
  }
  // Also replaces a stored empty name, so the result is never empty as long as kDefaultPOIAuthor
  // is not empty.
  if (author.empty()) author = kDefaultPOIAuthor;
  WriteProgramText(kPOIAuthorNameValue, author);
  return author;
}

// Author() may open its dialog here, before the address lookup and before any of the point's
// fields are set.
shell::EngineRef<IPOIObject> CPOIDetailsScreen::NewUserPoint(ILocationObject* at, bool withNumber) {
  shell::EngineRef<IPOIObject> point = shell::CreateValueObject<IPOIObject>(u"VOV.POIObject");
  if (point == nullptr) throw shell::CEngineError("POIObject creation", E_OUTOFMEMORY, IidOf<IPOIObject>());
  ENGINE_CALL(IPOIObject, point, SetAuthor, Typed(Author()));
  const shell::EngineRef<IGPSCore> core = CoreOf(m_host.GetCoreSession());
  const auto where = ENGINE_OBJECT(IWhereAmIObject, IGPSCore, core.get(), WhereAmIAtLocation, at, -1);
  VARIANT_BOOL valid = VARIANT_FALSE;
  if (where != nullptr) ENGINE_CALL(IWhereAmIObject, where, IsValid, &valid);
  // The address fields are filled only from a valid lookup; otherwise they stay as the new object
  // has them.
  if (valid != VARIANT_FALSE) {
    ENGINE_CALL(IPOIObject, point, SetStreet, Typed(ENGINE_TEXT(IWhereAmIObject, where, GetStreetName)));
    ENGINE_CALL(IPOIObject, point, SetCity, Typed(ENGINE_TEXT(IWhereAmIObject, where, GetCity)));
    ENGINE_CALL(IPOIObject, point, SetState, Typed(ENGINE_TEXT(IWhereAmIObject, where, GetStateProvince)));
    ENGINE_CALL(IPOIObject, point, SetZipCode, Typed(ENGINE_TEXT(IWhereAmIObject, where, GetZipPostalcode)));
    ENGINE_CALL(IPOIObject, point, SetCountry, Typed(ENGINE_TEXT(IWhereAmIObject, where, GetCountry)));
    // Only kNewUserPOIWithNumber takes the house number; the other two new-point indexes leave it
    // out.
    if (withNumber)
      ENGINE_CALL(IPOIObject, point, SetAddressNumber, Typed(ENGINE_TEXT(IWhereAmIObject, where, GetHouseNumber)));
  }
  ENGINE_CALL(IPOIObject, point, SetLocation, at);
  // The user's own points, private until the user makes one public.
  const auto category = GetPOICategoryNumbers(core.get(), kUserPOICategory);
  // Without a category object only the numbers are set, so the point still lands in the user
  // category's private subcategory.
  if (category != nullptr) {
    const auto subcategory = FindSubcategory(core.get(), category.get(), kPrivateUserPOISubcategory);
    SetCategoryOf(point.get(), category.get(), subcategory.get());
  } else {
    ENGINE_CALL(IPOIObject, point, SetCategoryNumber, kUserPOICategory);
    ENGINE_CALL(IPOIObject, point, SetSubCategoryNumber, kPrivateUserPOISubcategory);
  }
  ENGINE_CALL(IPOIObject, point, SetIsUserPOI, VARIANT_TRUE);
  ENGINE_CALL(IPOIObject, point, SetIsPrivate, VARIANT_TRUE);
  return point;
}

// Row order matters: the name row comes first, and m_defaultRows names it as the default.
void CPOIDetailsScreen::AddRows() {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  IPOIObject* point = m_point.get();
  const auto text = [point](PoiField field) { return ReadText(point, Access(field)); };
  const auto yesNo = [&catalog](VARIANT_BOOL flag) { return catalog.GetText(flag != VARIANT_FALSE ? kTextYes : kTextNo); };
  // Each editable row shows its label filled with the field's current text and opens EditField for
  // that field.
  const auto editRow = [&](DWORD label, PoiField field) {
    InsertFunctionRow(catalog.Format(label, {text(field)}), [this, field] { EditField(field); });
  };

  editRow(kTextName, PoiField::kName);
  const shell::EngineRef<ILocationObject> at = ENGINE_OBJECT(ILocationObject, IPOIObject, point, GetLocation);
  // The distance row is inserted even without a location, so the rows after it stay in the same
  // places.
  InsertRow(at != nullptr ? m_host.GetCoreSession().GetDistanceAndHeading(at.get()) : std::u16string());
  editRow(kTextDescription, PoiField::kDescription);

  const auto category = ENGINE_OBJECT(IPOICategoryObject, IPOIObject, point, GetCategory);
  const std::u16string categoryName =
      category != nullptr ? ENGINE_TEXT(IPOICategoryObject, category, GetCategoryName) : std::u16string();
  // The shown names are stored under the values that ChooseCategory later gives its list dialog.
  WriteProgramText(kCurrentVisiblePOICategoryNameValue, categoryName);
  InsertFunctionRow(catalog.Format(kTextCategory, {categoryName}), [this] { ChooseCategory(false); });
  const auto subcategory = ENGINE_OBJECT(IPOISubCategoryObject, IPOIObject, point, GetSubCategory);
  const std::u16string subcategoryName =
      subcategory != nullptr ? ENGINE_TEXT(IPOISubCategoryObject, subcategory, GetSubCategoryName) : std::u16string();
  WriteProgramText(kCurrentVisiblePOISubcategoryNameValue, subcategoryName);
  InsertFunctionRow(catalog.Format(kTextSubcategory, {subcategoryName}), [this] { ChooseCategory(true); });

  editRow(kTextStreet, PoiField::kStreet);
  editRow(kTextAddressNumber, PoiField::kAddressNumber);
  editRow(kTextCity, PoiField::kCity);
  editRow(kTextZipCode, PoiField::kZipCode);
  // Email, web address and telephone open the popup menu screen instead of an editor; CanLeave
  // lets the screen go there without asking about unsaved edits.
  InsertScreenRow(catalog.Format(kTextEmail, {text(PoiField::kEmail)}), kPopupMenuScreen, kEmailMenu);
  InsertScreenRow(catalog.Format(kTextWebAddress, {text(PoiField::kWebAddress)}), kPopupMenuScreen, kWebAddressMenu);
  InsertScreenRow(catalog.Format(kTextTelephone, {text(PoiField::kPhoneNumber)}), kPopupMenuScreen, kTelephoneMenu);
  editRow(kTextFax, PoiField::kFaxNumber);
  editRow(kTextHours, PoiField::kHoursOfOperation);
  editRow(kTextTags, PoiField::kTags);

  VARIANT_BOOL isPrivate = VARIANT_FALSE;
  ENGINE_CALL(IPOIObject, point, IsPrivate, &isPrivate);
  InsertFunctionRow(catalog.Format(kTextPrivate, {yesNo(isPrivate)}), [this] { TogglePrivate(); });

  double degrees = 0.0;
  ENGINE_CALL(IPOIObject, point, GetLatitude, &degrees);
  // Latitude, longitude and the rows after them are display only: they have no function.
  InsertRow(catalog.Format(kTextLatitude, {shell::DecimalText(degrees)}));
  ENGINE_CALL(IPOIObject, point, GetLongitude, &degrees);
  InsertRow(catalog.Format(kTextLongitude, {shell::DecimalText(degrees)}));
  VARIANT_BOOL isUser = VARIANT_FALSE;
  ENGINE_CALL(IPOIObject, point, IsUserPOI, &isUser);
  InsertRow(catalog.Format(kTextUserPOI, {yesNo(isUser)}));
  InsertRow(catalog.Format(kTextDate, {ENGINE_TEXT(IPOIObject, point, GetDate)}));
  InsertRow(catalog.Format(kTextSourceFile, {ENGINE_TEXT(IPOIObject, point, GetPDBFile)}));
  InsertRow(catalog.Format(kTextAuthor, {ENGINE_TEXT(IPOIObject, point, GetAuthor)}));
  InsertRow(catalog.Format(kTextThirdPartyId, {ENGINE_TEXT(IPOIObject, point, GetThirdPartyId)}));
  InsertRow(catalog.GetText(kTextEnd));
}

// The flag makes CanLeave ask before leaving; the timer refreshes the rows to show the change.
void CPOIDetailsScreen::Changed() {
  m_bChanged = true;
  m_host.StartTimer(kTimerRefreshWithFeedback, kRefreshAfterChangeMs);
}

// Returns false when there is no point or the dialog is cancelled, true once the text is written.
bool CPOIDetailsScreen::EditField(PoiField field) {
  if (m_point == nullptr) return false;
  // The point may change while the dialog is open (a refresh); the edit
  // goes to the point it was started on.
  const shell::EngineRef<IPOIObject> point = Held(m_point.get());
  const FieldAccess& access = Access(field);
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  const std::u16string title = catalog.GetText(kEditTitleText);
  const std::u16string prompt = catalog.GetText(access.prompt);
  const std::u16string ok = catalog.GetText(kTextOk);
  const std::u16string cancel = catalog.GetText(kTextCancel);
  const std::u16string value = ReadText(point.get(), access);
  shell::CInputDialog dialog;
  dialog.Setup(title.c_str(), prompt.c_str(), FALSE, ok.c_str(), cancel.c_str(), nullptr, value.c_str());
  if (dialog.DoModal(m_host.GetMainWindow()) != IDOK) return false;
  WriteText(point.get(), access, dialog.GetText());
  // When m_point changed during the dialog, the text went to the older object and the screen is
  // not marked changed.
  if (point.get() == m_point.get()) Changed();
  return true;
}

// The subcategory list is read for the point's current category number.
void CPOIDetailsScreen::ChooseCategory(bool subcategory) {
  if (m_point == nullptr) return;
  const shell::EngineRef<IGPSCore> core = CoreOf(m_host.GetCoreSession());
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  SHORT category = 0;
  ENGINE_CALL(IPOIObject, m_point, GetCategoryNumber, &category);
  const std::vector<shell::NamedNumber> choices =
      subcategory ? shell::ReadPoiSubcategories(core.get(), category) : shell::ReadPoiCategories(core.get());
  const std::u16string title = catalog.GetText(kEditTitleText);
  const std::u16string prompt = catalog.GetText(subcategory ? kTextSubcategory : kTextCategory);
  shell::CListDialog dialog(title.c_str(), nullptr,
                            subcategory ? kCurrentVisiblePOISubcategoryNameValue : kCurrentVisiblePOICategoryNameValue,
                            &catalog);
  for (const shell::NamedNumber& choice : choices) dialog.AddItem(choice.name.c_str(), choice.number);
  if (dialog.DoModal(m_host.GetMainWindow()) != IDOK) return;
  // The list item's data is the category or subcategory number given to AddItem.
  const SHORT chosen = static_cast<SHORT>(dialog.GetResultData());
  if (subcategory) {
    // If the category or chosen subcategory cannot be found, the point is left unchanged and not
    // marked.
    const auto categoryObject = GetPOICategoryNumbers(core.get(), category);
    if (categoryObject == nullptr) return;
    const auto subcategoryObject = FindSubcategory(core.get(), categoryObject.get(), chosen);
    if (subcategoryObject == nullptr) return;
    ENGINE_CALL(IPOIObject, m_point, SetSubCategoryNumber, chosen);
    ENGINE_CALL(IPOIObject, m_point, SetSubCategory, subcategoryObject.get());
  } else {
    const auto categoryObject = GetPOICategoryNumbers(core.get(), chosen);
    if (categoryObject == nullptr) return;
    // A new category resets the point to that category's first subcategory, and the stored
    // subcategory name is removed, since it belonged to the old category.
    SetCategoryOf(m_point.get(), categoryObject.get(), FindSubcategory(core.get(), categoryObject.get(), -1).get());
    shell::RegDeleteValue(shell::kRootLocalMachine, shell::kProgramKey, kCurrentVisiblePOISubcategoryNameValue);
  }
  Changed();
}

// Only user points change; others return without a change. Privacy flips, and for points in the
// user category the subcategory is switched to match.
void CPOIDetailsScreen::TogglePrivate() {
  if (m_point == nullptr) return;
  VARIANT_BOOL flag = VARIANT_FALSE;
  ENGINE_CALL(IPOIObject, m_point, IsUserPOI, &flag);
  if (flag == VARIANT_FALSE) return;
  ENGINE_CALL(IPOIObject, m_point, IsPrivate, &flag);
  const bool makePrivate = flag == VARIANT_FALSE;
  ENGINE_CALL(IPOIObject, m_point, SetIsPrivate, makePrivate ? VARIANT_TRUE : VARIANT_FALSE);
  // The user category's subcategories say the same: 1 private, 2 public.
  SHORT category = 0;
  ENGINE_CALL(IPOIObject, m_point, GetCategoryNumber, &category);
  if (category == kUserPOICategory) {
    const shell::EngineRef<IGPSCore> core = CoreOf(m_host.GetCoreSession());
    const auto categoryObject = GetPOICategoryNumbers(core.get(), kUserPOICategory);
    const SHORT sub = makePrivate ? kPrivateUserPOISubcategory : kPublicUserPOISubcategory;
    if (categoryObject != nullptr)
      SetCategoryOf(m_point.get(), categoryObject.get(), FindSubcategory(core.get(), categoryObject.get(), sub).get());
  }
  Changed();
}

// An unsaved user point is added, any other point updated; the refresh timer starts either way,
// and the result is whether the engine reported the point done.
bool CPOIDetailsScreen::Save() {
  if (m_point == nullptr) return false;
  const shell::EngineRef<IGPSCore> core = CoreOf(m_host.GetCoreSession());
  VARIANT_BOOL done = VARIANT_FALSE;
  if (m_nSelectedIndex == kUnsavedUserPOI) {
    // The engine may hand back another object for the point (in and out).
    IPOIObject* point = Held(m_point.get()).release();
    const HRESULT hr = core->POIAdd(&point, &done);
    shell::EngineRef<IPOIObject> returned(point);
    shell::EngineCheck(hr, "IGPSCore::POIAdd", IidOf<IGPSCore>());
    if (done != VARIANT_FALSE) {
      if (returned != nullptr) m_point = std::move(returned);
      // Marked saved so later fills keep this object and later saves update it rather than add it
      // again.
      m_nSelectedIndex = m_host.GetPoiSelection().nSelectedIndex = kSavedUserPOI;
      m_bChanged = false;
    }
  } else {
    ENGINE_CALL(IGPSCore, core.get(), POIUpdate, m_point.get(), &done);
    if (done != VARIANT_FALSE) m_bChanged = false;
  }
  m_host.StartTimer(kTimerRefreshWithFeedback, kRefreshAfterChangeMs);
  return done != VARIANT_FALSE;
}

// Handles only the save command; FALSE for any other command.
BOOL CPOIDetailsScreen::OnCommand(UINT nCommand) {
  if (nCommand != kSaveCommand) return FALSE;
  Save();
  return TRUE;
}

// Leaving is free when nothing changed or when going to the popup menu screen; otherwise OK leaves
// and Cancel stays.
BOOL CPOIDetailsScreen::CanLeave(DWORD dwNewId, DWORD, BOOL) {
  if (!m_bChanged || dwNewId == kPopupMenuScreen) return TRUE;
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  const std::u16string question = catalog.GetText(kLeaveQuestionText);
  const std::u16string title = catalog.GetText(kEditTitleText);
  if (MessageBoxW(m_host.GetMainWindow(), question.c_str(), title.c_str(), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return FALSE;
  // The edits are dropped with the point that holds them.
  m_bChanged = false;
  // Dropping the point with the flag cleared means ChoosePoint no longer keeps it for a listed or
  // chosen index.
  m_point.reset();
  return TRUE;
}

// Runs the base OnLeave first, then clears the point the popup menus act on.
void CPOIDetailsScreen::OnLeave() {
  CScreen::OnLeave();
  m_host.GetPopupMenuContext().SetShownPointOfInterest(nullptr);
}

// Null when the screen has no point.
shell::EngineRef<ILocationObject> CPOIDetailsScreen::GetSubjectLocation() {
  if (m_point == nullptr) return nullptr;
  return ENGINE_OBJECT(ILocationObject, IPOIObject, m_point, GetLocation);
}

// Returns the name's length in UTF-16 code units, 0 when there is no point.
DWORD CPOIDetailsScreen::GetSubjectDescription(std::u16string& text) {
  text = m_point != nullptr ? ReadText(m_point.get(), Access(PoiField::kName)) : std::u16string();
  return static_cast<DWORD>(text.size());
}

}  // namespace screens
