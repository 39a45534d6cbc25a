// The navigation engine's type library: identities, the engine's own
// interface IGPSCore, its automatic events and the interfaces of the value
// objects other modules create or read, in slot order. A client (the map
// engine, the user program) includes this header alone; it needs no link
// against the engine.
//
// Slots whose methods no module calls yet are declared as reserved entries so
// that every named method sits at its slot; the engine answers them E_NOTIMPL.
//
// What every interface here hands out, unless a method says otherwise (IGPSCore
// and IAutoEventCallback state their own rules):
// - A null out pointer is refused with E_POINTER and nothing is written.
// - A text (BSTR*) is a new copy the caller frees with SysFreeString; an
//   empty field gives an empty text, not null. The out parameter is null when
//   the text could not be made. Whatever the out parameter held before is
//   overwritten, never freed: pass it empty.
// - An object (I**) carries a reference the caller releases. It is the object
//   this one holds, not a copy: changes made through it change this object.
//   ILocationObject::GetLocation (and the GetLocation of every object that
//   forwards to an inner location) is the exception: a new copy.
// - An object passed in (I*) is kept with a reference of its own (shared with
//   the caller) by the setters of objects; SetLocation copies the position,
//   name and description instead. A null object is refused with E_POINTER and
//   the held one stays.
// - A text passed in is copied; a null BSTR is the empty text. When memory
//   runs out the field keeps its old text (E_OUTOFMEMORY).
// - Flags out are VARIANT_TRUE (-1) or VARIANT_FALSE, except
//   ILocationObject::IsValid, which answers 1 for a valid position.
#pragma once

#include "platform/com/oleauto.h"

// Class identities a client hands to CoCreateInstance to make the engine's value objects. A client
// reaches a class by this GUID alone, with no link against the engine, so the same value must sit
// in every module that includes this header. Changing one means clients built with the old value
// can no longer find the class.
inline constexpr CLSID CLSID_LocationObject = MakeGuid("{004695F8-4E57-4BD2-855E-E357CA61452C}");
inline constexpr CLSID CLSID_AddressObject = MakeGuid("{3EFB2BEE-E511-4882-8223-4461E09C195B}");
inline constexpr CLSID CLSID_POISearchConfigurationObject = MakeGuid("{0D0DF853-371F-4BAD-8A47-EED5983769FE}");
inline constexpr CLSID CLSID_POIObject = MakeGuid("{FEA29E6B-E212-43A5-8307-F4562F399549}");
inline constexpr CLSID CLSID_POICategoryObject = MakeGuid("{2C0C3853-43D0-4E04-B03B-B66504368122}");
inline constexpr CLSID CLSID_POISubCategoryObject = MakeGuid("{8CDC6294-075C-4170-B774-5C8F3BC0E722}");
// The four settings classes. The settings objects IGPSCore hands out are copies the engine makes,
// so a change counts only once the object is passed to the matching IGPSCore Set method.
inline constexpr CLSID CLSID_SystemSettingsObject = MakeGuid("{28919FF3-7B1B-4310-848C-B88E3918B109}");
inline constexpr CLSID CLSID_GPSSettingsObject = MakeGuid("{3313AD28-44FD-4E77-A83B-FC636B0D21C1}");
inline constexpr CLSID CLSID_LookaroundSettingsObject = MakeGuid("{8695220B-DF44-4636-9681-48491B67E50B}");
inline constexpr CLSID CLSID_RouteSettingsObject = MakeGuid("{BA194E67-DDAD-48B2-89CF-145C4B5C92BF}");
inline constexpr CLSID CLSID_BluetoothDeviceObject = MakeGuid("{901DFFBD-37D5-4DDF-B4FF-D884A3413A1A}");

// ---- enumerations -------------------------------------------------------------

enum LatitudeHemisphere : INT {
  // North is zero, so a hemisphere field that is zero-filled reads as North, just as a zero
  // longitude hemisphere reads as East.
  North = 0,
  South = 1,
};

enum LongitudeHemisphere : INT {
  East = 0,
  West = 1,
};

// How a bearing or heading is put in words: as its number of degrees in
// digits, or as the compass word ("north", "southwest").
enum HeadingType : INT {
  // Picks the wording of GetBearing and of the heading getters that take a HeadingType. Digits
  // give a number of degrees and compass gives a direction word.
  HeadingDegrees = 0,
  HeadingCompass = 1,
};

// The direction a point-of-interest search looks in, 0 to 8.
enum Directions : INT {
  // Only the two ends of the 0 to 8 range are named. A direction between them is passed as a cast
  // number, for example static_cast<Directions>(4), which the fixed INT type allows.
  DirectionAll = 0,
  DirectionLeft = 8,
};

// Which side of its street a place lies on.
enum SideOfStreet : INT {
  // Zero is the unknown side, so a zero-filled field claims no side. Left and right are counted
  // from the street itself, not from the user's heading.
  UnknownSide = 0,
  LeftSide = 1,
  RightSide = 2,
};

// Forward declarations let the interfaces above their full definitions take pointers to them. Only
// pointers are used before each definition, so an incomplete type is enough.
struct IDescriptionConfigurationObject;
struct IStreetObject;
struct IPOIObject;
struct IPOICategoryObject;
struct IPOISubCategoryObject;

// ---- value objects ------------------------------------------------------------------

// A position in signed decimal degrees with a name and a description. Slots 7 to 36.
struct ILocationObject : IDispatch {
  // Slot 7 is the first after IUnknown's three methods and IDispatch's four (slots 0 to 6). Each
  // trailing number is the method's index in the vtable, and a compiled client calls the method by
  // that index alone. Moving, adding or removing a declaration shifts every later slot.
  virtual HRESULT STDMETHODCALLTYPE GetLatitudeHemisphere(LatitudeHemisphere* pVal) = 0;            // 7
  virtual HRESULT STDMETHODCALLTYPE SetLatitudeHemisphere(LatitudeHemisphere newVal) = 0;           // 8
  virtual HRESULT STDMETHODCALLTYPE GetLongitudeHemisphere(LongitudeHemisphere* pVal) = 0;          // 9
  virtual HRESULT STDMETHODCALLTYPE SetLongitudeHemisphere(LongitudeHemisphere newVal) = 0;         // 10
  // The degree, minute and second getters split one decimal angle. For 45.51 degrees, 0.51 × 60 =
  // 30.6 gives 30 minutes, and the 0.6 left over × 60 gives 36 seconds. The minutes are a whole
  // SHORT, and the seconds keep any fraction in a double.
  virtual HRESULT STDMETHODCALLTYPE GetLatitudeDegrees(SHORT* pVal) = 0;                            // 11
  virtual HRESULT STDMETHODCALLTYPE GetLatitudeMinutes(SHORT* pVal) = 0;                            // 12
  virtual HRESULT STDMETHODCALLTYPE GetLatitudeSeconds(double* pVal) = 0;                           // 13
  // The three parts join back into one angle as deg + min / 60 + sec / 3600. For example 45, 30
  // and 36.0 give 45.51.
  virtual HRESULT STDMETHODCALLTYPE SetLatitudeDegreesMinutesSeconds(SHORT deg, SHORT min, double sec) = 0;   // 14
  virtual HRESULT STDMETHODCALLTYPE GetLongitudeDegrees(SHORT* pVal) = 0;                           // 15
  virtual HRESULT STDMETHODCALLTYPE GetLongitudeMinutes(SHORT* pVal) = 0;                           // 16
  virtual HRESULT STDMETHODCALLTYPE GetLongitudeSeconds(double* pVal) = 0;                          // 17
  virtual HRESULT STDMETHODCALLTYPE SetLongitudeDegreesMinutesSeconds(SHORT deg, SHORT min, double sec) = 0;  // 18
  // The slots do not come in get/set pairs here. The description's setter is at 19 and its getter
  // at 22, with the name's get and set between them. A client must follow the numbers, not a
  // pattern.
  virtual HRESULT STDMETHODCALLTYPE SetDescription(BSTR newVal) = 0;                                // 19
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* pVal) = 0;                                        // 20
  virtual HRESULT STDMETHODCALLTYPE SetName(BSTR newVal) = 0;                                       // 21
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pVal) = 0;                                 // 22
  // The position, name and description are copied. Changes made to other afterwards do not reach
  // this object, and other keeps no tie to it.
  virtual HRESULT STDMETHODCALLTYPE SetLocation(ILocationObject* other) = 0;                        // 23
  // Takes signed decimal degrees, the same form GetLatitude at slot 28 answers with. The
  // degree/minute/second setters are the other way to write the same latitude.
  virtual HRESULT STDMETHODCALLTYPE SetLatitude(double newVal) = 0;                                 // 24
  virtual HRESULT STDMETHODCALLTYPE SetLongitude(double newVal) = 0;                                // 25
  // This getter answers 1 where every other flag answers -1. A caller that compares the result
  // with VARIANT_TRUE would treat a valid position as invalid, so test for nonzero.
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT_BOOL* pVal) = 0;                                // 26
  // A new location object with this one's position, name and description;
  // null on failure.
  virtual HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** pVal) = 0;                        // 27
  virtual HRESULT STDMETHODCALLTYPE GetLatitude(double* pVal) = 0;                                  // 28
  virtual HRESULT STDMETHODCALLTYPE GetLongitude(double* pVal) = 0;                                 // 29
  // Measured from this object's position to to's position. The HeadingType chooses whether the
  // answer is digits or a compass word. GetBearingDegrees at slot 33 gives the same bearing as a
  // number.
  virtual HRESULT STDMETHODCALLTYPE GetBearing(HeadingType type, ILocationObject* to, BSTR* pVal) = 0;   // 30
  // Depends on the heading the caller passes. The same two positions give different words for a
  // user facing a different way.
  virtual HRESULT STDMETHODCALLTYPE GetRelativeHeading(SHORT currentHeading, ILocationObject* to, BSTR* pVal) = 0;  // 31
  // The distance to to's position, held in a LONG. Any fraction of the unit is lost in the result.
  virtual HRESULT STDMETHODCALLTYPE GetDistance(ILocationObject* to, LONG* pVal) = 0;               // 32
  virtual HRESULT STDMETHODCALLTYPE GetBearingDegrees(ILocationObject* to, SHORT* pVal) = 0;        // 33
  virtual HRESULT STDMETHODCALLTYPE GetDistanceDescription(ILocationObject* to, BSTR* pVal) = 0;    // 34
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeading(SHORT currentHeading, ILocationObject* to,
                                                          BSTR* pVal) = 0;                          // 35
  // config (an IDescriptionConfigurationObject) chooses what the text includes and in which order.
  // The heading and target play the same part as in slot 35.
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeadingAndName(SHORT currentHeading, ILocationObject* to,
                                                                 IDescriptionConfigurationObject* config,
                                                                 BSTR* pVal) = 0;                   // 36
};
// Pairs the interface with its IID. Under COM's rule that an interface never changes, any change
// to the slot list above needs a new IID. Otherwise old clients would reach the wrong methods
// through the same identity.
COM_DECLARE_IID(ILocationObject, "{4437143B-68F7-4D1C-9224-FDA7752E86DC}");

// An opaque enum declaration: the fixed INT type lets GetMainSearchField at slot 38 use POIFields
// before its enumerators are listed further down. The full definition must repeat the same ': INT'
// or the program is ill-formed.
enum POIFields : INT;

// The parameters of a point-of-interest search. Slots 7 to 40. The map engine
// reads slots 7, 15, 16, 19, 22, 24, 30, 32, 34, 36 and 37; the properties it
// does not read sit in slots 9 to 14, 25 to 28 and from 38 on, each get before
// its set. The category objects and numbers are those of the search object.
struct IPOISearchConfigurationObject : IDispatch {
  // The limit is a LONG, unlike the SHORT search time at slot 19.
  virtual HRESULT STDMETHODCALLTYPE GetMaxSearchResults(LONG* pVal) = 0;               // 7
  virtual HRESULT STDMETHODCALLTYPE SetMaxSearchResults(LONG newVal) = 0;               // 8
  // The search object is a point of interest whose text fields hold what to look for.
  // GetMainSearchField at slot 38 names which of its fields the search reads.
  virtual HRESULT STDMETHODCALLTYPE GetPOISearchObject(IPOIObject** pVal) = 0;         // 9
  virtual HRESULT STDMETHODCALLTYPE SetPOISearchObject(IPOIObject* newVal) = 0;         // 10
  virtual HRESULT STDMETHODCALLTYPE GetPOICategory(IPOICategoryObject** pVal) = 0;     // 11
  virtual HRESULT STDMETHODCALLTYPE SetPOICategory(IPOICategoryObject* newVal) = 0;     // 12
  virtual HRESULT STDMETHODCALLTYPE GetPOISubCategory(IPOISubCategoryObject** pVal) = 0;  // 13
  virtual HRESULT STDMETHODCALLTYPE SetPOISubCategory(IPOISubCategoryObject* newVal) = 0;  // 14
  // Here the two number getters sit together at 15 and 16 and their setters at 17 and 18. This
  // breaks the get-before-set pairs of slots 9 to 14.
  virtual HRESULT STDMETHODCALLTYPE GetCategoryNumber(SHORT* pVal) = 0;                // 15
  virtual HRESULT STDMETHODCALLTYPE GetSubCategoryNumber(SHORT* pVal) = 0;             // 16
  virtual HRESULT STDMETHODCALLTYPE SetCategoryNumber(SHORT newVal) = 0;                // 17
  virtual HRESULT STDMETHODCALLTYPE SetSubCategoryNumber(SHORT newVal) = 0;             // 18
  // A SHORT, so the largest time it can hold is 32767 of whatever unit the engine counts in.
  virtual HRESULT STDMETHODCALLTYPE GetMaxSearchTime(SHORT* pVal) = 0;                 // 19
  virtual HRESULT STDMETHODCALLTYPE SetMaxSearchTime(SHORT newVal) = 0;                 // 20
  // The setter comes before the getter here (21, then 22), the reverse of slots 7 and 8. The same
  // reversal happens at 29/30, 31/32, 33/34 and 35/36.
  virtual HRESULT STDMETHODCALLTYPE SetUserPrivateOnly(VARIANT_BOOL newVal) = 0;        // 21
  virtual HRESULT STDMETHODCALLTYPE GetUserPrivateOnly(VARIANT_BOOL* pVal) = 0;        // 22
  virtual HRESULT STDMETHODCALLTYPE SetUserPublicOnly(VARIANT_BOOL newVal) = 0;         // 23
  virtual HRESULT STDMETHODCALLTYPE GetUserPublicOnly(VARIANT_BOOL* pVal) = 0;         // 24
  // The "Is" getter is paired with SetNewSearch at slot 26. Like every flag here, it comes back as
  // VARIANT_TRUE (-1) or VARIANT_FALSE.
  virtual HRESULT STDMETHODCALLTYPE IsNewSearch(VARIANT_BOOL* pVal) = 0;               // 25
  virtual HRESULT STDMETHODCALLTYPE SetNewSearch(VARIANT_BOOL newVal) = 0;              // 26
  virtual HRESULT STDMETHODCALLTYPE GetStartsWithSearch(VARIANT_BOOL* pVal) = 0;       // 27
  virtual HRESULT STDMETHODCALLTYPE SetStartsWithSearch(VARIANT_BOOL newVal) = 0;       // 28
  // A double, unlike the whole-number distances the location queries return.
  virtual HRESULT STDMETHODCALLTYPE SetDistanceStarting(double newVal) = 0;             // 29
  virtual HRESULT STDMETHODCALLTYPE GetDistanceStarting(double* pVal) = 0;             // 30
  virtual HRESULT STDMETHODCALLTYPE SetCurrentHeadingDegrees(SHORT newVal) = 0;         // 31
  virtual HRESULT STDMETHODCALLTYPE GetCurrentHeadingDegrees(SHORT* pVal) = 0;         // 32
  // Takes the same 0 to 8 Directions as the look-around settings' POISearchDirection. Values
  // between the two named ends are passed as casts.
  virtual HRESULT STDMETHODCALLTYPE SetSearchDirection(Directions newVal) = 0;          // 33
  virtual HRESULT STDMETHODCALLTYPE GetSearchDirection(Directions* pVal) = 0;          // 34
  virtual HRESULT STDMETHODCALLTYPE SetIncludeUserPrivateAsWell(VARIANT_BOOL newVal) = 0;  // 35
  // The getter carries no "Get" prefix but still takes the usual out pointer. Its setter is slot
  // 35, just before it.
  virtual HRESULT STDMETHODCALLTYPE IncludeUserPrivateAsWell(VARIANT_BOOL* pVal) = 0;  // 36
  virtual HRESULT STDMETHODCALLTYPE GetMainSearchString(BSTR* pVal) = 0;               // 37
  // Answers one POIFields value. POI_FIELD_ADDRESS stands for six fields of the search object
  // together, not one.
  virtual HRESULT STDMETHODCALLTYPE GetMainSearchField(POIFields* pVal) = 0;           // 38
  virtual HRESULT STDMETHODCALLTYPE GetWholeWord(VARIANT_BOOL* pVal) = 0;              // 39
  virtual HRESULT STDMETHODCALLTYPE SetWholeWord(VARIANT_BOOL newVal) = 0;              // 40
};
// A client that finds this IID through QueryInterface relies on every slot from 7 to 40 being
// where this declaration puts it.
COM_DECLARE_IID(IPOISearchConfigurationObject, "{F259E50C-9F5C-4110-AF73-A1EFA57B4B2F}");

// An address: a name and a position, held by an inner location object, and the
// map, city, street and postal code of its street. Slots 7 to 31; slots 12 to
// 27 are the location block of ILocationObject.
struct IAddressObject : IDispatch {
  // The whole address as one text. Slots 29 to 31 and GetStreetObject give its parts one at a
  // time.
  virtual HRESULT STDMETHODCALLTYPE GetAddress(BSTR* pVal) = 0;                                      // 7
  // The four setters at 8 to 11 come in the same order (map, city, postal code, street) as
  // IStreetObject's setters at slots 11 to 14.
  virtual HRESULT STDMETHODCALLTYPE SetMap(BSTR newVal) = 0;                                         // 8
  virtual HRESULT STDMETHODCALLTYPE SetCity(BSTR newVal) = 0;                                        // 9
  virtual HRESULT STDMETHODCALLTYPE SetZipPostalcode(BSTR newVal) = 0;                               // 10
  virtual HRESULT STDMETHODCALLTYPE SetStreet(BSTR newVal) = 0;                                      // 11
  // The name and position live in the inner location object. These slots reach it in the location
  // block's order, from GetName onward.
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* pVal) = 0;                                         // 12
  virtual HRESULT STDMETHODCALLTYPE SetName(BSTR newVal) = 0;                                        // 13
  // Keeps SetLatitude at slot 15. Called, it answers E_NOTIMPL and changes nothing.
  virtual HRESULT STDMETHODCALLTYPE Reserved14() = 0;                                                // 14
  virtual HRESULT STDMETHODCALLTYPE SetLatitude(double newVal) = 0;                                  // 15
  virtual HRESULT STDMETHODCALLTYPE SetLongitude(double newVal) = 0;                                 // 16
  // May carry the location object's answer of 1 for a valid position, so test for nonzero rather
  // than for VARIANT_TRUE.
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT_BOOL* pVal) = 0;                                 // 17
  // Gives a new copy of the inner location. Changing that copy does not move the address.
  virtual HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** pVal) = 0;                         // 18
  virtual HRESULT STDMETHODCALLTYPE GetLatitude(double* pVal) = 0;                                   // 19
  virtual HRESULT STDMETHODCALLTYPE GetLongitude(double* pVal) = 0;                                  // 20
  // From here to slot 27 the methods match ILocationObject's slots 30 to 36, shifted down by 9.
  // For example GetDistance is 32 there and 23 here.
  virtual HRESULT STDMETHODCALLTYPE GetBearing(HeadingType type, ILocationObject* to, BSTR* pVal) = 0;    // 21
  virtual HRESULT STDMETHODCALLTYPE GetRelativeHeading(SHORT currentHeading, ILocationObject* to, BSTR* pVal) = 0;  // 22
  virtual HRESULT STDMETHODCALLTYPE GetDistance(ILocationObject* to, LONG* pVal) = 0;                // 23
  virtual HRESULT STDMETHODCALLTYPE GetBearingDegrees(ILocationObject* to, SHORT* pVal) = 0;         // 24
  virtual HRESULT STDMETHODCALLTYPE GetDistanceDescription(ILocationObject* to, BSTR* pVal) = 0;     // 25
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeading(SHORT currentHeading, ILocationObject* to,
                                                          BSTR* pVal) = 0;                           // 26
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeadingAndName(SHORT currentHeading, ILocationObject* to,
                                                                 IDescriptionConfigurationObject* config,
                                                                 BSTR* pVal) = 0;                    // 27
  // The address's own street object (shared); null with E_UNEXPECTED when
  // the address has none.
  virtual HRESULT STDMETHODCALLTYPE GetStreetObject(IStreetObject** pVal) = 0;                       // 28
  // The getters at 29 to 31 come in a different order from the setters at 8 to 11. Each must be
  // called by its own slot number.
  virtual HRESULT STDMETHODCALLTYPE GetZipPostalcode(BSTR* pVal) = 0;                                // 29
  virtual HRESULT STDMETHODCALLTYPE GetStreet(BSTR* pVal) = 0;                                       // 30
  virtual HRESULT STDMETHODCALLTYPE GetCity(BSTR* pVal) = 0;                                         // 31
};
// Ties the 25-slot layout above to this IID. Both the map engine and the user program reach the
// address through it.
COM_DECLARE_IID(IAddressObject, "{AE31240F-2D55-44CC-97D6-BCAA9BBDC806}");

// A point of interest: its name, description and position live in an inner
// location object (slots 7 to 24 forward to it, in the location object's
// order); then each property of the point's record, its get before its put.
// Slots 7 to 83.
struct IPOIObject : IDispatch {
  // Slots 7 to 24 are ILocationObject's slots 19 to 36 in the same order, each 12 lower. For
  // example SetLocation is 23 there and 11 here, and GetDistanceAndHeadingAndName is 36 there and
  // 24 here.
  virtual HRESULT STDMETHODCALLTYPE SetDescription(BSTR newVal) = 0;                                          // 7
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* pVal) = 0;                                                  // 8
  virtual HRESULT STDMETHODCALLTYPE SetName(BSTR newVal) = 0;                                                 // 9
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pVal) = 0;                                           // 10
  virtual HRESULT STDMETHODCALLTYPE SetLocation(ILocationObject* other) = 0;                                  // 11
  virtual HRESULT STDMETHODCALLTYPE SetLatitude(double newVal) = 0;                                           // 12
  virtual HRESULT STDMETHODCALLTYPE SetLongitude(double newVal) = 0;                                          // 13
  // Forwards to the inner location object, so it may answer 1 for a valid position. Test for
  // nonzero.
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT_BOOL* pVal) = 0;                                          // 14
  // A new copy of the inner location, not the held one. This is the one object getter in this
  // interface that does not share.
  virtual HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** pVal) = 0;                                  // 15
  virtual HRESULT STDMETHODCALLTYPE GetLatitude(double* pVal) = 0;                                            // 16
  virtual HRESULT STDMETHODCALLTYPE GetLongitude(double* pVal) = 0;                                           // 17
  virtual HRESULT STDMETHODCALLTYPE GetBearing(HeadingType type, ILocationObject* to, BSTR* pVal) = 0;        // 18
  virtual HRESULT STDMETHODCALLTYPE GetRelativeHeading(SHORT currentHeading, ILocationObject* to,
                                                       BSTR* pVal) = 0;                                      // 19
  virtual HRESULT STDMETHODCALLTYPE GetDistance(ILocationObject* to, LONG* pVal) = 0;                         // 20
  virtual HRESULT STDMETHODCALLTYPE GetBearingDegrees(ILocationObject* to, SHORT* pVal) = 0;                  // 21
  virtual HRESULT STDMETHODCALLTYPE GetDistanceDescription(ILocationObject* to, BSTR* pVal) = 0;              // 22
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeading(SHORT currentHeading, ILocationObject* to,
                                                          BSTR* pVal) = 0;                                   // 23
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeadingAndName(SHORT currentHeading, ILocationObject* to,
                                                                 IDescriptionConfigurationObject* config,
                                                                 BSTR* pVal) = 0;                            // 24
  // The record's key is a LONG, the same type IGPSCore's POIGetUserNextFreeKey and
  // POIGetAllUserNamesAndKeys deal in.
  virtual HRESULT STDMETHODCALLTYPE GetKey(LONG* pVal) = 0;                                                   // 25
  virtual HRESULT STDMETHODCALLTYPE SetKey(LONG newVal) = 0;                                                  // 26
  // The category and subcategory numbers are SHORTs. The objects at slots 72 to 75 are a separate
  // pair of properties.
  virtual HRESULT STDMETHODCALLTYPE GetCategoryNumber(SHORT* pVal) = 0;                                       // 27
  virtual HRESULT STDMETHODCALLTYPE SetCategoryNumber(SHORT newVal) = 0;                                      // 28
  virtual HRESULT STDMETHODCALLTYPE GetSubCategoryNumber(SHORT* pVal) = 0;                                    // 29
  virtual HRESULT STDMETHODCALLTYPE SetSubCategoryNumber(SHORT newVal) = 0;                                   // 30
  // From here to slot 62 every property of the record is a text, with its getter on the odd slot
  // and its setter on the even one.
  virtual HRESULT STDMETHODCALLTYPE GetAuthor(BSTR* pVal) = 0;                                                // 31
  virtual HRESULT STDMETHODCALLTYPE SetAuthor(BSTR newVal) = 0;                                               // 32
  // The date is a text, not a COM DATE. The engine does not check or convert its form through this
  // slot.
  virtual HRESULT STDMETHODCALLTYPE GetDate(BSTR* pVal) = 0;                                                  // 33
  virtual HRESULT STDMETHODCALLTYPE SetDate(BSTR newVal) = 0;                                                 // 34
  virtual HRESULT STDMETHODCALLTYPE GetThirdPartyId(BSTR* pVal) = 0;                                          // 35
  virtual HRESULT STDMETHODCALLTYPE SetThirdPartyId(BSTR newVal) = 0;                                         // 36
  virtual HRESULT STDMETHODCALLTYPE GetTags(BSTR* pVal) = 0;                                                  // 37
  virtual HRESULT STDMETHODCALLTYPE SetTags(BSTR newVal) = 0;                                                 // 38
  virtual HRESULT STDMETHODCALLTYPE GetHoursOfOperation(BSTR* pVal) = 0;                                      // 39
  virtual HRESULT STDMETHODCALLTYPE SetHoursOfOperation(BSTR newVal) = 0;                                     // 40
  // The address number is a text, so a number carrying letters fits as well. It is one of the six
  // fields POI_FIELD_ADDRESS searches together.
  virtual HRESULT STDMETHODCALLTYPE GetAddressNumber(BSTR* pVal) = 0;                                         // 41
  virtual HRESULT STDMETHODCALLTYPE SetAddressNumber(BSTR newVal) = 0;                                        // 42
  virtual HRESULT STDMETHODCALLTYPE GetStreet(BSTR* pVal) = 0;                                                // 43
  virtual HRESULT STDMETHODCALLTYPE SetStreet(BSTR newVal) = 0;                                               // 44
  virtual HRESULT STDMETHODCALLTYPE GetCity(BSTR* pVal) = 0;                                                  // 45
  virtual HRESULT STDMETHODCALLTYPE SetCity(BSTR newVal) = 0;                                                 // 46
  virtual HRESULT STDMETHODCALLTYPE GetState(BSTR* pVal) = 0;                                                 // 47
  virtual HRESULT STDMETHODCALLTYPE SetState(BSTR newVal) = 0;                                                // 48
  virtual HRESULT STDMETHODCALLTYPE GetCountry(BSTR* pVal) = 0;                                               // 49
  virtual HRESULT STDMETHODCALLTYPE SetCountry(BSTR newVal) = 0;                                              // 50
  virtual HRESULT STDMETHODCALLTYPE GetZipCode(BSTR* pVal) = 0;                                               // 51
  virtual HRESULT STDMETHODCALLTYPE SetZipCode(BSTR newVal) = 0;                                              // 52
  virtual HRESULT STDMETHODCALLTYPE GetPhoneNumber(BSTR* pVal) = 0;                                           // 53
  virtual HRESULT STDMETHODCALLTYPE SetPhoneNumber(BSTR newVal) = 0;                                          // 54
  virtual HRESULT STDMETHODCALLTYPE GetFaxNumber(BSTR* pVal) = 0;                                             // 55
  virtual HRESULT STDMETHODCALLTYPE SetFaxNumber(BSTR newVal) = 0;                                            // 56
  virtual HRESULT STDMETHODCALLTYPE GetWebAddress(BSTR* pVal) = 0;                                            // 57
  virtual HRESULT STDMETHODCALLTYPE SetWebAddress(BSTR newVal) = 0;                                           // 58
  virtual HRESULT STDMETHODCALLTYPE GetEmail(BSTR* pVal) = 0;                                                 // 59
  virtual HRESULT STDMETHODCALLTYPE SetEmail(BSTR newVal) = 0;                                                // 60
  virtual HRESULT STDMETHODCALLTYPE GetMediaFile(BSTR* pVal) = 0;                                             // 61
  virtual HRESULT STDMETHODCALLTYPE SetMediaFile(BSTR newVal) = 0;                                            // 62
  // A flag of its own, next to the media file's name at slots 61 and 62.
  virtual HRESULT STDMETHODCALLTYPE HasMediaFile(VARIANT_BOOL* pVal) = 0;                                     // 63
  // The getters named Is/Can at 64, 66 and 80 each sit just before their setter, as the other
  // getters do.
  virtual HRESULT STDMETHODCALLTYPE IsUserPOI(VARIANT_BOOL* pVal) = 0;                                        // 64
  virtual HRESULT STDMETHODCALLTYPE SetIsUserPOI(VARIANT_BOOL newVal) = 0;                                    // 65
  virtual HRESULT STDMETHODCALLTYPE IsPrivate(VARIANT_BOOL* pVal) = 0;                                        // 66
  virtual HRESULT STDMETHODCALLTYPE SetIsPrivate(VARIANT_BOOL newVal) = 0;                                    // 67
  // The latitude and longitude offsets are doubles, held apart from the position of the inner
  // location object.
  virtual HRESULT STDMETHODCALLTYPE GetLatitudeOffset(double* pVal) = 0;                                      // 68
  virtual HRESULT STDMETHODCALLTYPE SetLatitudeOffset(double newVal) = 0;                                     // 69
  virtual HRESULT STDMETHODCALLTYPE GetLongitudeOffset(double* pVal) = 0;                                     // 70
  virtual HRESULT STDMETHODCALLTYPE SetLongitudeOffset(double newVal) = 0;                                    // 71
  // Gives the held category object, shared. A change made through it changes this point's
  // category.
  virtual HRESULT STDMETHODCALLTYPE GetCategory(IPOICategoryObject** pVal) = 0;                               // 72
  // Keeps a reference to the object passed in, shared with the caller. Later changes the caller
  // makes to that object show up here too.
  virtual HRESULT STDMETHODCALLTYPE SetCategory(IPOICategoryObject* newVal) = 0;                              // 73
  virtual HRESULT STDMETHODCALLTYPE GetSubCategory(IPOISubCategoryObject** pVal) = 0;                         // 74
  virtual HRESULT STDMETHODCALLTYPE SetSubCategory(IPOISubCategoryObject* newVal) = 0;                        // 75
  virtual HRESULT STDMETHODCALLTYPE GetPDBFile(BSTR* pVal) = 0;                                               // 76
  virtual HRESULT STDMETHODCALLTYPE SetPDBFile(BSTR newVal) = 0;                                              // 77
  // The found index is a LONG, wide enough for the LONG result counts of IGPSCore's searches.
  virtual HRESULT STDMETHODCALLTYPE GetFoundIndex(LONG* pVal) = 0;                                            // 78
  virtual HRESULT STDMETHODCALLTYPE SetFoundIndex(LONG newVal) = 0;                                           // 79
  virtual HRESULT STDMETHODCALLTYPE CanModifyRMFFields(VARIANT_BOOL* pVal) = 0;                               // 80
  virtual HRESULT STDMETHODCALLTYPE SetCanModifyRMFFields(VARIANT_BOOL newVal) = 0;                           // 81
  // Uses the SideOfStreet enum. IWaypointObject carries the side as a plain LONG instead.
  virtual HRESULT STDMETHODCALLTYPE GetSideOfStreet(SideOfStreet* pVal) = 0;                                  // 82
  virtual HRESULT STDMETHODCALLTYPE SetSideOfStreet(SideOfStreet newVal) = 0;                                 // 83
};
// The largest interface in this header (slots 7 to 83). A client compiled against it depends on
// all 77 of its own slots keeping their places.
COM_DECLARE_IID(IPOIObject, "{1140F8EF-B2C0-4893-8C99-036A05491613}");

// A point-of-interest category: its number and its spoken name. Slots 7 to 9.
struct IPOICategoryObject : IDispatch {
  // The number has a get and a set, but the name has a getter only.
  virtual HRESULT STDMETHODCALLTYPE GetCategoryNumber(SHORT* pVal) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE SetCategoryNumber(SHORT newVal) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE GetCategoryName(BSTR* pVal) = 0;      // 9
};
// The category objects that IPOIObject, the search configuration and the look-around settings pass
// around are reached through this IID.
COM_DECLARE_IID(IPOICategoryObject, "{A59EA57A-B2F6-429D-A1D8-96C15A7560D0}");

// A subcategory of a point-of-interest category: the category's number, its
// own number and its spoken name. Slots 7 to 11.
struct IPOISubCategoryObject : IDispatch {
  // A subcategory is identified by two SHORTs together, its main category's number and its own.
  // Either one alone is not enough.
  virtual HRESULT STDMETHODCALLTYPE GetMainCategoryNumber(SHORT* pVal) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE SetMainCategoryNumber(SHORT newVal) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE GetSubCategoryNumber(SHORT* pVal) = 0;    // 9
  virtual HRESULT STDMETHODCALLTYPE SetSubCategoryNumber(SHORT newVal) = 0;   // 10
  virtual HRESULT STDMETHODCALLTYPE GetSubCategoryName(BSTR* pVal) = 0;       // 11
};
// The IID of the subcategory object that IGPSCore's POIGetTags and POIAddTag take.
COM_DECLARE_IID(IPOISubCategoryObject, "{C00466C3-83EA-4B56-B271-504589C180C3}");

// ---- settings objects ---------------------------------------------------------------

// Units of distances at the interfaces; inside the engine distances are feet.
enum Units : INT {
  // Zero is metric, so a zero-filled units field reads as metric.
  Metric = 0,
  Imperial = 1,
  // Nautical distances convert through a nautical mile of 6076.11549 feet, or 1852 metres
  // (Units.h).
  Nautical = 2,
  BritishNautical = 3,
};

// How a direction relative to the user's heading is put in words.
enum RelativeHeadingType : INT {
  // The words GetRelativeHeading uses to place a target relative to the user's heading. The
  // numbers are stored in settings, so they must stay as they are.
  ClockFace = 0,
  AheadLeft = 1,
  Combo = 2,
  LeftRightDegreesCompass = 3,
};

// How long the engine's descriptions are.
enum SystemDescriptions : INT {
  // The value GetDefaultCompassDescriptions and GetNumberingDescriptions deal in. Both means the
  // short and the full form together.
  Short = 0,
  Full = 1,
  Both = 2,
};

// The kind of receiver, and so the source the engine reads positions from.
enum GPSType : INT {
  // Chosen in the receiver settings. The numbers are stored with the settings, so a new kind must
  // take a new number and not reuse one.
  GPSTypeNone = 0,
  GPSTypeSimulated = 1,
  GPSTypeBlueTooth = 2,
  GPSTypeSerial = 3,
  GPSTypeCompactFlash = 4,
  GPSTypePCSlot = 5,
  GPSTypeCustom = 6,
  GPSTypeInertial = 7,
  GPSTypeNorthernHeadingsWhenStopped = 8,
  GPSTypeExternal = 9,
  GPSTypeTalkingLights = 10,
};

// How the heading is averaged from successive positions.
enum HeadingAveraging : INT {
  // The averaging mode. The time a pedestrian averages over is a separate SHORT of seconds in the
  // receiver settings (slots 25 and 26).
  InstantaneousHeadings = 0,
  AutomaticHeadings = 1,
  BigCityHeadings = 2,
  ManualHeadings = 3,
};

// Which route steps count as waypoints: every step, or only the turns.
enum WaypointMode : INT {
  // WaypointModeAll counts every route step as a waypoint. WaypointModeTurnsOnly counts only the
  // steps that are turns.
  WaypointModeAll = 0,
  WaypointModeTurnsOnly = 1,
  // In a route configuration: the waypoint mode of the route settings of
  // the mode the route is made in.
  WaypointModeSystem = 2,
};

// Which look-around announcements run while a route is followed.
enum LookaroundRouteOptions : INT {
  // Chosen through the look-around settings' route options (slots 39 and 40). LookaroundCustom,
  // value 1, is the only value not limited to the route plus a fixed set.
  LookaroundRouteOnly = 0,
  LookaroundCustom = 1,
  LookaroundRouteAndIntersectionsOnly = 2,
  LookaroundRouteAndPOIsOnly = 3,
};

// Whether the engine follows the receiver or a virtual position.
enum Mode : INT {
  // GPSMode is zero, so a Mode that is zero-filled works from the receiver's fix.
  GPSMode = 0,
  VirtualMode = 1,
};

// A paired Bluetooth device as the receiver settings take it: its name and the
// serial port it is reached on. Slots 7 to 9.
struct IBluetoothDeviceObject : IDispatch {
  // The name, then the port as both a text and a number.
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* pVal) = 0;        // 7
  virtual HRESULT STDMETHODCALLTYPE GetPortName(BSTR* pVal) = 0;    // 8
  virtual HRESULT STDMETHODCALLTYPE GetPortNumber(SHORT* pVal) = 0;  // 9
  // Declared SHORT rather than VARIANT_BOOL, so the flag rule of -1 and 0 is not what to rely on.
  // Test it for nonzero.
  virtual HRESULT STDMETHODCALLTYPE IsActive(SHORT* pVal) = 0;       // 10
};
// The IID of the device objects IGPSSettingsObject::SetUpBluetoothReceiver takes.
COM_DECLARE_IID(IBluetoothDeviceObject, "{3AE1C528-6777-477A-9768-C4AC42DC3990}");

// The engine's general settings. Distances are kept in feet; the units
// argument says what the caller gives or wants. Slots 7 to 33.
struct ISystemSettingsObject : IDispatch {
  // The heading mode picks the RelativeHeadingType wording for relative headings.
  virtual HRESULT STDMETHODCALLTYPE GetHeadingMode(RelativeHeadingType* pVal) = 0;               // 7
  virtual HRESULT STDMETHODCALLTYPE SetHeadingMode(RelativeHeadingType newVal) = 0;              // 8
  virtual HRESULT STDMETHODCALLTYPE GetUnits(Units* pVal) = 0;                                   // 9
  virtual HRESULT STDMETHODCALLTYPE SetUnits(Units newVal) = 0;                                  // 10
  // The directory of maps and points of interest, and after it the directory of settings, are both
  // texts with a get/set pair.
  virtual HRESULT STDMETHODCALLTYPE GetMapPOIDirectory(BSTR* pVal) = 0;                          // 11
  virtual HRESULT STDMETHODCALLTYPE SetMapPOIDirectory(BSTR newVal) = 0;                         // 12
  virtual HRESULT STDMETHODCALLTYPE GetSettingsDirectory(BSTR* pVal) = 0;                        // 13
  virtual HRESULT STDMETHODCALLTYPE SetSettingsDirectory(BSTR newVal) = 0;                       // 14
  virtual HRESULT STDMETHODCALLTYPE GetStreetNamesDetailed(VARIANT_BOOL* pVal) = 0;              // 15
  virtual HRESULT STDMETHODCALLTYPE SetStreetNamesDetailed(VARIANT_BOOL newVal) = 0;             // 16
  virtual HRESULT STDMETHODCALLTYPE GetIncludeSpellDecorators(VARIANT_BOOL* pVal) = 0;           // 17
  virtual HRESULT STDMETHODCALLTYPE SetIncludeSpellDecorators(VARIANT_BOOL newVal) = 0;          // 18
  // Stored in feet, given and asked for in units. A Metric get of a stored 100 feet is 100 ×
  // 0.304799999536704 ≈ 30.48 metres, which the LONG can carry only as a whole number.
  virtual HRESULT STDMETHODCALLTYPE GetArrivalDistance(Units units, LONG* pVal) = 0;             // 19
  virtual HRESULT STDMETHODCALLTYPE SetArrivalDistance(Units units, LONG newVal) = 0;            // 20
  virtual HRESULT STDMETHODCALLTYPE GetDefaultCompassDescriptions(SystemDescriptions* pVal) = 0;  // 21
  virtual HRESULT STDMETHODCALLTYPE SetDefaultCompassDescriptions(SystemDescriptions newVal) = 0;  // 22
  // Converted the same way as the arrival distance. Both values pass through the Units argument,
  // so the caller's units never reach the stored feet unconverted.
  virtual HRESULT STDMETHODCALLTYPE GetArrivedNearThreshold(Units units, LONG* pVal) = 0;        // 23
  virtual HRESULT STDMETHODCALLTYPE SetArrivedNearThreshold(Units units, LONG newVal) = 0;       // 24
  // Read only: no slot here sets the debug directory.
  virtual HRESULT STDMETHODCALLTYPE GetDebugDirectory(BSTR* pVal) = 0;                           // 25
  virtual HRESULT STDMETHODCALLTYPE GetSearchOtherMapDirectories(VARIANT_BOOL* pVal) = 0;        // 26
  virtual HRESULT STDMETHODCALLTYPE SetSearchOtherMapDirectories(VARIANT_BOOL newVal) = 0;       // 27
  // Slots 28 and 29 share no name stem: the getter asks about checking for new maps, the setter
  // forces a new map folder.
  virtual HRESULT STDMETHODCALLTYPE ShouldCheckForNewMaps(VARIANT_BOOL* pVal) = 0;               // 28
  virtual HRESULT STDMETHODCALLTYPE SetForceNewMapPOIFolder(VARIANT_BOOL newVal) = 0;            // 29
  virtual HRESULT STDMETHODCALLTYPE GetPOIAuthor(BSTR* pVal) = 0;                                // 30
  virtual HRESULT STDMETHODCALLTYPE SetPOIAuthor(BSTR newVal) = 0;                               // 31
  // The last get/set pair, slots 32 and 33. A new setting would go at slot 34, after it, so that
  // no existing slot moves.
  virtual HRESULT STDMETHODCALLTYPE GetVirtualSideOfStreetTracking(VARIANT_BOOL* pVal) = 0;      // 32
  virtual HRESULT STDMETHODCALLTYPE SetVirtualSideOfStreetTracking(VARIANT_BOOL newVal) = 0;     // 33
};
COM_DECLARE_IID(ISystemSettingsObject, "{BA7B22F3-7E8D-46DB-BAD6-F07EA209321F}");

// The receiver settings: which source the engine reads and how it averages
// headings. Slots 7 to 29.
struct IGPSSettingsObject : IDispatch {
  // The baud rate is a LONG, the port a name at 9/10 and a number at 11/12.
  virtual HRESULT STDMETHODCALLTYPE GetGPSBaudRate(LONG* pVal) = 0;                          // 7
  virtual HRESULT STDMETHODCALLTYPE SetGPSBaudRate(LONG newVal) = 0;                         // 8
  virtual HRESULT STDMETHODCALLTYPE GetGPSPortName(BSTR* pVal) = 0;                          // 9
  virtual HRESULT STDMETHODCALLTYPE SetGPSPortName(BSTR newVal) = 0;                         // 10
  virtual HRESULT STDMETHODCALLTYPE GetGPSPortNumber(SHORT* pVal) = 0;                       // 11
  virtual HRESULT STDMETHODCALLTYPE SetGPSPortNumber(SHORT newVal) = 0;                      // 12
  // Choosing the receiver type chooses the source the engine reads positions from. The port, baud
  // rate and simulated file only matter for the types that use them.
  virtual HRESULT STDMETHODCALLTYPE GetGPSReceiverType(GPSType* pVal) = 0;                   // 13
  virtual HRESULT STDMETHODCALLTYPE SetGPSReceiverType(GPSType newVal) = 0;                  // 14
  virtual HRESULT STDMETHODCALLTYPE GetSimulatedGPSFile(BSTR* pVal) = 0;                     // 15
  virtual HRESULT STDMETHODCALLTYPE SetSimulatedGPSFile(BSTR newVal) = 0;                    // 16
  virtual HRESULT STDMETHODCALLTYPE GetGPSReceiverName(BSTR* pVal) = 0;                      // 17
  virtual HRESULT STDMETHODCALLTYPE SetGPSReceiverName(BSTR newVal) = 0;                     // 18
  // The last latitude and longitude are decimal-degree doubles in the same signed form as
  // ILocationObject's.
  virtual HRESULT STDMETHODCALLTYPE GetGPSLastLatitude(double* pVal) = 0;                    // 19
  virtual HRESULT STDMETHODCALLTYPE SetGPSLastLatitude(double newVal) = 0;                   // 20
  virtual HRESULT STDMETHODCALLTYPE GetGPSLastLongitude(double* pVal) = 0;                   // 21
  virtual HRESULT STDMETHODCALLTYPE SetGPSLastLongitude(double newVal) = 0;                  // 22
  virtual HRESULT STDMETHODCALLTYPE GetHeadingAveragingMode(HeadingAveraging* pVal) = 0;     // 23
  virtual HRESULT STDMETHODCALLTYPE SetHeadingAveragingMode(HeadingAveraging newVal) = 0;    // 24
  // IGPSCore::GPSSetSettings keeps this between 1 and 300 seconds. For example 400 or 0 is stored
  // as 5 and written back into the object passed, while 300 stays 300.
  virtual HRESULT STDMETHODCALLTYPE GetPedestrianHeadingAveragingSeconds(SHORT* pVal) = 0;   // 25
  virtual HRESULT STDMETHODCALLTYPE SetPedestrianHeadingAveragingSeconds(SHORT newVal) = 0;  // 26
  // The inertial receiver's user height is a double; its unit is not stated here.
  virtual HRESULT STDMETHODCALLTYPE GetInertialReceiverUserHeight(double* pVal) = 0;         // 27
  virtual HRESULT STDMETHODCALLTYPE SetInertialReceiverUserHeight(double newVal) = 0;        // 28
  // Takes a paired device object (name and serial port) and has no matching getter.
  virtual HRESULT STDMETHODCALLTYPE SetUpBluetoothReceiver(IBluetoothDeviceObject* device) = 0;  // 29
};
// The IID of the receiver settings that IGPSCore's GPSGetSettings, GPSGetDefaultSettings and
// GPSSetSettings exchange.
COM_DECLARE_IID(IGPSSettingsObject, "{778D5F1A-1B5D-4622-85D8-BCE66ECA0C63}");

// The look-around settings: which automatic announcements run, and the
// point-of-interest category they scan for. Slots 7 to 40. Unlike other
// setters of objects, the two category setters copy the number(s) and name
// of the object passed in into the settings' own category objects and keep
// no reference to it; the getters hand out those own objects (shared).
struct ILookaroundSettingsObject : IDispatch {
  // The objects this getter hands out are the settings' own. A change made through them changes
  // the settings, but only counts in the engine once the settings pass through
  // LookaroundSetSettings.
  virtual HRESULT STDMETHODCALLTYPE GetCommercialCategoryToScanFor(IPOICategoryObject** pVal) = 0;        // 7
  virtual HRESULT STDMETHODCALLTYPE SetCommercialCategoryToScanFor(IPOICategoryObject* newVal) = 0;       // 8
  virtual HRESULT STDMETHODCALLTYPE GetCommercialSubCategoryToScanFor(IPOISubCategoryObject** pVal) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE SetCommercialSubCategoryToScanFor(IPOISubCategoryObject* newVal) = 0;  // 10
  // The "Is" getters pair with "Enable" setters from slot 11 to 26, each getter on the odd slot.
  virtual HRESULT STDMETHODCALLTYPE IsCommercialPOIsEnabled(VARIANT_BOOL* pVal) = 0;                      // 11
  virtual HRESULT STDMETHODCALLTYPE EnableCommercialPOIs(VARIANT_BOOL newVal) = 0;                        // 12
  virtual HRESULT STDMETHODCALLTYPE IsIntersectionsEnabled(VARIANT_BOOL* pVal) = 0;                       // 13
  virtual HRESULT STDMETHODCALLTYPE EnableIntersections(VARIANT_BOOL newVal) = 0;                         // 14
  virtual HRESULT STDMETHODCALLTYPE IsLookaroundEnabled(VARIANT_BOOL* pVal) = 0;                          // 15
  virtual HRESULT STDMETHODCALLTYPE EnableLookaround(VARIANT_BOOL newVal) = 0;                            // 16
  virtual HRESULT STDMETHODCALLTYPE IsUserPrivatePOIsEnabled(VARIANT_BOOL* pVal) = 0;                     // 17
  virtual HRESULT STDMETHODCALLTYPE EnableUserPrivatePOIs(VARIANT_BOOL newVal) = 0;                       // 18
  virtual HRESULT STDMETHODCALLTYPE IsTalkingLightsEnabled(VARIANT_BOOL* pVal) = 0;                       // 19
  virtual HRESULT STDMETHODCALLTYPE EnableTalkingLights(VARIANT_BOOL newVal) = 0;                         // 20
  virtual HRESULT STDMETHODCALLTYPE IsStreetChangesEnabled(VARIANT_BOOL* pVal) = 0;                       // 21
  virtual HRESULT STDMETHODCALLTYPE EnableStreetChanges(VARIANT_BOOL newVal) = 0;                         // 22
  virtual HRESULT STDMETHODCALLTYPE IsCityChangesEnabled(VARIANT_BOOL* pVal) = 0;                         // 23
  virtual HRESULT STDMETHODCALLTYPE EnableCityChanges(VARIANT_BOOL newVal) = 0;                           // 24
  virtual HRESULT STDMETHODCALLTYPE IsMapChangesEnabled(VARIANT_BOOL* pVal) = 0;                          // 25
  virtual HRESULT STDMETHODCALLTYPE EnableMapChanges(VARIANT_BOOL newVal) = 0;                            // 26
  // The start delay, the intersection speed limit and the reporting interval at 27 to 34 are LONGs
  // whose units this interface does not state.
  virtual HRESULT STDMETHODCALLTYPE GetStartDelayForLookaroundEvents(LONG* pVal) = 0;                     // 27
  virtual HRESULT STDMETHODCALLTYPE SetStartDelayForLookaroundEvents(LONG newVal) = 0;                    // 28
  // Takes the 0 to 8 Directions, the same type as the search configuration's SetSearchDirection.
  virtual HRESULT STDMETHODCALLTYPE GetPOISearchDirection(Directions* pVal) = 0;                          // 29
  virtual HRESULT STDMETHODCALLTYPE SetPOISearchDirection(Directions newVal) = 0;                         // 30
  virtual HRESULT STDMETHODCALLTYPE GetIntersectionMaxSpeedForReporting(LONG* pVal) = 0;                  // 31
  virtual HRESULT STDMETHODCALLTYPE SetIntersectionMaxSpeedForReporting(LONG newVal) = 0;                 // 32
  virtual HRESULT STDMETHODCALLTYPE GetLookaroundReportingInterval(LONG* pVal) = 0;                       // 33
  virtual HRESULT STDMETHODCALLTYPE SetLookaroundReportingInterval(LONG newVal) = 0;                      // 34
  virtual HRESULT STDMETHODCALLTYPE GetPOIIncludeTags(VARIANT_BOOL* pVal) = 0;                            // 35
  virtual HRESULT STDMETHODCALLTYPE SetPOIIncludeTags(VARIANT_BOOL newVal) = 0;                           // 36
  virtual HRESULT STDMETHODCALLTYPE GetPOIIncludeDistanceDirection(VARIANT_BOOL* pVal) = 0;               // 37
  virtual HRESULT STDMETHODCALLTYPE SetPOIIncludeDistanceDirection(VARIANT_BOOL newVal) = 0;              // 38
  // Takes the LookaroundRouteOptions values 0 to 3.
  virtual HRESULT STDMETHODCALLTYPE GetRouteOptions(LookaroundRouteOptions* pVal) = 0;                    // 39
  virtual HRESULT STDMETHODCALLTYPE SetRouteOptions(LookaroundRouteOptions newVal) = 0;                   // 40
};
// The IID behind IGPSCore's three look-around settings slots (59 to 61).
COM_DECLARE_IID(ILookaroundSettingsObject, "{4B838A49-96E9-4CB0-814F-1E705FDDCF3B}");

// How routes are followed in one mode. Slots 7 to 16.
struct IRouteSettingsObject : IDispatch {
  // One set of these per Mode, reached with IGPSCore::RouteGetSettings(mode). A route
  // configuration holding WaypointModeSystem takes its waypoint mode from here.
  virtual HRESULT STDMETHODCALLTYPE GetWaypointMode(WaypointMode* pVal) = 0;                   // 7
  virtual HRESULT STDMETHODCALLTYPE SetWaypointMode(WaypointMode newVal) = 0;                  // 8
  // The Is getters at 9, 11 and 13 each sit before their setter.
  virtual HRESULT STDMETHODCALLTYPE IsAutoIncrementWaypointsWhenReachedOn(VARIANT_BOOL* pVal) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE SetAutoIncrementWaypointsWhenReachedOn(VARIANT_BOOL newVal) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE IsForceSequentialRouteFollowingOn(VARIANT_BOOL* pVal) = 0;  // 11
  virtual HRESULT STDMETHODCALLTYPE SetForceSequentialRouteFollowingOn(VARIANT_BOOL newVal) = 0;  // 12
  virtual HRESULT STDMETHODCALLTYPE IsWaypointNumberingOn(VARIANT_BOOL* pVal) = 0;              // 13
  virtual HRESULT STDMETHODCALLTYPE SetWaypointNumberingOn(VARIANT_BOOL newVal) = 0;            // 14
  // Holds a SystemDescriptions value: short, full or both.
  virtual HRESULT STDMETHODCALLTYPE GetNumberingDescriptions(SystemDescriptions* pVal) = 0;     // 15
  virtual HRESULT STDMETHODCALLTYPE SetNumberingDescriptions(SystemDescriptions newVal) = 0;    // 16
};
COM_DECLARE_IID(IRouteSettingsObject, "{92997D43-C011-4EBB-B375-EC105C9D4864}");


// ---- further value objects ------------------------------------------------------------

// The value objects the engine hands across its interfaces besides the
// location and point-of-interest objects: streets and addresses, destinations,
// where-am-I answers, the virtual position, route waypoints, Talking Lights
// beacons, and the configuration objects of descriptions, waypoints and
// address searches.

inline constexpr CLSID CLSID_StreetObject = MakeGuid("{128E6822-50EB-4743-A835-AA4F3E266739}");
// The further classes of value objects, created by CLSID just as the first group is.
inline constexpr CLSID CLSID_AddressSearchConfigurationObject = MakeGuid("{783E3264-17C3-4B2F-82DD-C896E38126D0}");
inline constexpr CLSID CLSID_DestinationObject = MakeGuid("{86AC6B0B-8E5B-45BB-AC9E-31102DFCBCF4}");
inline constexpr CLSID CLSID_WhereAmIObject = MakeGuid("{1C4C4EBB-C3EF-4079-AA17-EEEED5CC5C11}");
inline constexpr CLSID CLSID_VirtualObject = MakeGuid("{28C826EA-9D78-430C-8879-F5EB7EF64457}");
inline constexpr CLSID CLSID_WaypointObject = MakeGuid("{CFBB82BC-316A-4096-82D3-7BF52B158F02}");
inline constexpr CLSID CLSID_WaypointUserObject = MakeGuid("{E76691EE-FAE5-4507-BBC9-BCB5BCA4385D}");
inline constexpr CLSID CLSID_TalkingLightObject = MakeGuid("{80DCCD9C-ECA4-4CE0-8FED-FBB170A03CF0}");
inline constexpr CLSID CLSID_DescriptionConfigurationObject = MakeGuid("{EA959BB7-9D69-42C4-8C5F-4452EC232FA6}");
inline constexpr CLSID CLSID_POIDescriptionConfigurationObject =
    MakeGuid("{0772D3AA-76E0-47DC-BA16-B687509B0FBE}");
inline constexpr CLSID CLSID_WaypointConfigurationObject = MakeGuid("{877AB72E-675A-4546-AE8E-699148B765B4}");
inline constexpr CLSID CLSID_GPSTimeObject = MakeGuid("{DCBBB1D8-8B66-4F50-9B90-11A257825A7D}");

// The text field of a point-of-interest search object that a search looks in.
// The address number, street, city, state, country and postal code together
// are the address.
enum POIFields : INT {
  POI_FIELD_NAME = 0,
  POI_FIELD_DESCRIPTION = 1,
  POI_FIELD_AUTHOR = 2,
  POI_FIELD_TAGS = 3,
  // Stands for six fields of a point together: address number, street, city, state, country and
  // postal code.
  POI_FIELD_ADDRESS = 4,
  POI_FIELD_HOURS = 5,
  POI_FIELD_PHONE = 6,
  POI_FIELD_FAX = 7,
  POI_FIELD_WEB = 8,
  POI_FIELD_EMAIL = 9,
  POI_FIELD_MEDIA = 10,
};

// What an address search answers with. The engine sets and reads two of the
// values; the others are the address database's.
enum AddressResults : INT {
  // After a search, a result type of 4 means one street record was found, so IGPSCore::AddressGet
  // can build the address. Any other value, 6 among them, means it cannot yet.
  AddressResultsSingleAddress = 4,           // one street record: the address can be made
  // Values other than 4 and 6 come from the address database unnamed, so a switch on this type
  // needs a default case.
  AddressResultsMultipleAddressMatches = 6,  // one street name in several records
};

// The turn a user makes at a waypoint marked while recording a route.
enum WaypointTurnType : INT {
  // The turn recorded when a user marks a waypoint. NoTurn, zero, is what a zero-filled value
  // reads as.
  NoTurn = 0,
  StraightThrough = 1,
  LeftTurn = 2,
  RightTurn = 3,
};

// A street record: the map, city, street and postal code an address lies in.
// Slots 7 to 14, in the order the map engine and the engine use them.
struct IStreetObject : IDispatch {
  // The getters at 7 to 10 run city, map, street, postal code, while the setters at 11 to 14 run
  // map, city, postal code, street. Each is reached by its own number.
  virtual HRESULT STDMETHODCALLTYPE GetCity(BSTR* pVal) = 0;                                        // 7
  virtual HRESULT STDMETHODCALLTYPE GetMap(BSTR* pVal) = 0;                                         // 8
  virtual HRESULT STDMETHODCALLTYPE GetStreet(BSTR* pVal) = 0;                                      // 9
  virtual HRESULT STDMETHODCALLTYPE GetZipPostalcode(BSTR* pVal) = 0;                               // 10
  virtual HRESULT STDMETHODCALLTYPE SetMap(BSTR newVal) = 0;                                        // 11
  virtual HRESULT STDMETHODCALLTYPE SetCity(BSTR newVal) = 0;                                       // 12
  virtual HRESULT STDMETHODCALLTYPE SetZipPostalcode(BSTR newVal) = 0;                              // 13
  virtual HRESULT STDMETHODCALLTYPE SetStreet(BSTR newVal) = 0;                                     // 14
};
// The IID of the street object IAddressObject::GetStreetObject hands out, shared with its address.
COM_DECLARE_IID(IStreetObject, "{DDB01DF6-B874-406B-A525-379F926A3FF5}");

// The parameters of an address search. Each property's get comes before its
// set, properties in the order of the object's fields. Slots 7 to 20.
struct IAddressSearchConfigurationObject : IDispatch {
  // The search text. AddressFindCity, AddressFindStreet and the other address searches in IGPSCore
  // read their input from this object.
  virtual HRESULT STDMETHODCALLTYPE GetSearchName(BSTR* pVal) = 0;                                  // 7
  virtual HRESULT STDMETHODCALLTYPE SetSearchName(BSTR newVal) = 0;                                 // 8
  // A LONG index kept between searches.
  virtual HRESULT STDMETHODCALLTYPE GetLastSearchIndex(LONG* pVal) = 0;                             // 9
  virtual HRESULT STDMETHODCALLTYPE SetLastSearchIndex(LONG newVal) = 0;                            // 10
  virtual HRESULT STDMETHODCALLTYPE GetStartsWith(VARIANT_BOOL* pVal) = 0;                          // 11
  virtual HRESULT STDMETHODCALLTYPE SetStartsWith(VARIANT_BOOL newVal) = 0;                         // 12
  // A text, so a house number with letters fits.
  virtual HRESULT STDMETHODCALLTYPE GetStreetAddressNumber(BSTR* pVal) = 0;                         // 13
  virtual HRESULT STDMETHODCALLTYPE SetStreetAddressNumber(BSTR newVal) = 0;                        // 14
  // Filled by the search, then read by the caller. 4 allows AddressGet to build the address, and 6
  // means one street name matched several records.
  virtual HRESULT STDMETHODCALLTYPE GetResultsType(AddressResults* pVal) = 0;                       // 15
  virtual HRESULT STDMETHODCALLTYPE SetResultsType(AddressResults newVal) = 0;                      // 16
  virtual HRESULT STDMETHODCALLTYPE GetAddressRangeIndicator(BSTR* pVal) = 0;                       // 17
  virtual HRESULT STDMETHODCALLTYPE SetAddressRangeIndicator(BSTR newVal) = 0;                      // 18
  // Caps how many results a search returns. It is a LONG, like the LONG counts the searches report
  // back.
  virtual HRESULT STDMETHODCALLTYPE GetMaxItemsToReturn(LONG* pVal) = 0;                            // 19
  virtual HRESULT STDMETHODCALLTYPE SetMaxItemsToReturn(LONG newVal) = 0;                           // 20
};
// The search configuration IGPSCore's address slots 140 to 144 and 148 all take.
COM_DECLARE_IID(IAddressSearchConfigurationObject, "{01298BD1-11A0-40C2-8E2D-DCF9A58C9B4E}");

// A destination: a position (slots 8 to 25 forward to its inner location
// object) and the side of the street it lies on. Slots 7 to 26; the setter of
// the side of the street follows the forwarded block.
struct IDestinationObject : IDispatch {
  // The getter of the side of the street comes first, at 7. Its setter only comes at 26, after the
  // forwarded block.
  virtual HRESULT STDMETHODCALLTYPE GetSideOfStreet(SideOfStreet* pVal) = 0;                        // 7
  // Slots 8 to 25 are ILocationObject's slots 19 to 36 in order, each 11 lower. For example
  // GetLocation is 27 there and 16 here.
  virtual HRESULT STDMETHODCALLTYPE SetDescription(BSTR newVal) = 0;                                // 8
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* pVal) = 0;                                        // 9
  virtual HRESULT STDMETHODCALLTYPE SetName(BSTR newVal) = 0;                                       // 10
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pVal) = 0;                                 // 11
  virtual HRESULT STDMETHODCALLTYPE SetLocation(ILocationObject* other) = 0;                        // 12
  virtual HRESULT STDMETHODCALLTYPE SetLatitude(double newVal) = 0;                                 // 13
  virtual HRESULT STDMETHODCALLTYPE SetLongitude(double newVal) = 0;                                // 14
  // May pass on the location object's 1 for a valid position, so test for nonzero.
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT_BOOL* pVal) = 0;                                // 15
  virtual HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** pVal) = 0;                        // 16
  virtual HRESULT STDMETHODCALLTYPE GetLatitude(double* pVal) = 0;                                  // 17
  virtual HRESULT STDMETHODCALLTYPE GetLongitude(double* pVal) = 0;                                 // 18
  virtual HRESULT STDMETHODCALLTYPE GetBearing(HeadingType type, ILocationObject* to, BSTR* pVal) = 0; // 19
  virtual HRESULT STDMETHODCALLTYPE GetRelativeHeading(SHORT currentHeading, ILocationObject* to,
                                                       BSTR* pVal) = 0;                             // 20
  virtual HRESULT STDMETHODCALLTYPE GetDistance(ILocationObject* to, LONG* pVal) = 0;               // 21
  virtual HRESULT STDMETHODCALLTYPE GetBearingDegrees(ILocationObject* to, SHORT* pVal) = 0;        // 22
  virtual HRESULT STDMETHODCALLTYPE GetDistanceDescription(ILocationObject* to, BSTR* pVal) = 0;    // 23
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeading(SHORT currentHeading, ILocationObject* to,
                                                          BSTR* pVal) = 0;                          // 24
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeadingAndName(SHORT currentHeading, ILocationObject* to,
                                                                 IDescriptionConfigurationObject* config,
                                                                 BSTR* pVal) = 0;                   // 25
  // Set after the forwarded block, so it takes slot 26 and no forwarded slot moves.
  virtual HRESULT STDMETHODCALLTYPE SetSideOfStreet(SideOfStreet newVal) = 0;                       // 26
};
// The IID of the object IGPSCore::DestinationGet hands out.
COM_DECLARE_IID(IDestinationObject, "{8CEF65D4-C4AB-46AF-AF30-78FE70E93DC0}");

// The answer to "where am I": what the map says about a position. Slots 7 to
// 31 read its fields (the engine fills them), slots 32 to 42 forward to its
// inner location object.
struct IWhereAmIObject : IDispatch {
  // Slots 7 to 31 are read-only. The engine fills them when it answers, so a client cannot change
  // what the map says through this object.
  virtual HRESULT STDMETHODCALLTYPE GetCity(BSTR* pVal) = 0;                                        // 7
  virtual HRESULT STDMETHODCALLTYPE GetStreetName(BSTR* pVal) = 0;                                  // 8
  virtual HRESULT STDMETHODCALLTYPE GetStreetNameShort(BSTR* pVal) = 0;                             // 9
  virtual HRESULT STDMETHODCALLTYPE GetStreetNameDetailed(BSTR* pVal) = 0;                          // 10
  virtual HRESULT STDMETHODCALLTYPE GetArea(BSTR* pVal) = 0;                                        // 11
  virtual HRESULT STDMETHODCALLTYPE GetBorough(BSTR* pVal) = 0;                                     // 12
  // Area, borough, county, country and state or province are each a separate text, and any of them
  // can be empty.
  virtual HRESULT STDMETHODCALLTYPE GetCounty(BSTR* pVal) = 0;                                      // 13
  virtual HRESULT STDMETHODCALLTYPE GetCountry(BSTR* pVal) = 0;                                     // 14
  virtual HRESULT STDMETHODCALLTYPE GetRoadClassification(BSTR* pVal) = 0;                          // 15
  virtual HRESULT STDMETHODCALLTYPE GetStateProvince(BSTR* pVal) = 0;                               // 16
  virtual HRESULT STDMETHODCALLTYPE GetZipPostalcode(BSTR* pVal) = 0;                               // 17
  virtual HRESULT STDMETHODCALLTYPE GetHouseNumber(BSTR* pVal) = 0;                                 // 18
  // The speed limit and the number of lanes are SHORTs; the speed limit's unit is not stated here.
  virtual HRESULT STDMETHODCALLTYPE GetRoadSpeedLimit(SHORT* pVal) = 0;                             // 19
  virtual HRESULT STDMETHODCALLTYPE GetNumberOfLanes(SHORT* pVal) = 0;                              // 20
  // Slots 21 to 24 give the four house-number range ends as LONGs. Slots 25 to 28 give the same
  // ends as texts, for numbers a LONG cannot hold, such as ones with letters.
  virtual HRESULT STDMETHODCALLTYPE GetAddressLeftFrom(LONG* pVal) = 0;                             // 21
  virtual HRESULT STDMETHODCALLTYPE GetAddressLeftTo(LONG* pVal) = 0;                               // 22
  virtual HRESULT STDMETHODCALLTYPE GetAddressRightFrom(LONG* pVal) = 0;                            // 23
  virtual HRESULT STDMETHODCALLTYPE GetAddressRightTo(LONG* pVal) = 0;                              // 24
  virtual HRESULT STDMETHODCALLTYPE GetAddressLeftFromAlphanumeric(BSTR* pVal) = 0;                 // 25
  virtual HRESULT STDMETHODCALLTYPE GetAddressLeftToAlphanumeric(BSTR* pVal) = 0;                   // 26
  virtual HRESULT STDMETHODCALLTYPE GetAddressRightFromAlphanumeric(BSTR* pVal) = 0;                // 27
  virtual HRESULT STDMETHODCALLTYPE GetAddressRightToAlphanumeric(BSTR* pVal) = 0;                  // 28
  virtual HRESULT STDMETHODCALLTYPE GetMap(BSTR* pVal) = 0;                                         // 29
  virtual HRESULT STDMETHODCALLTYPE GetMapNameOnly(BSTR* pVal) = 0;                                 // 30
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pVal) = 0;                                 // 31
  // Slots 32 to 42 are ILocationObject's slots 26 to 36, each 6 higher. IsValid, forwarded, may
  // answer 1 for valid.
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT_BOOL* pVal) = 0;                                // 32
  virtual HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** pVal) = 0;                        // 33
  virtual HRESULT STDMETHODCALLTYPE GetLatitude(double* pVal) = 0;                                  // 34
  virtual HRESULT STDMETHODCALLTYPE GetLongitude(double* pVal) = 0;                                 // 35
  virtual HRESULT STDMETHODCALLTYPE GetBearing(HeadingType type, ILocationObject* to, BSTR* pVal) = 0; // 36
  virtual HRESULT STDMETHODCALLTYPE GetRelativeHeading(SHORT currentHeading, ILocationObject* to,
                                                       BSTR* pVal) = 0;                             // 37
  virtual HRESULT STDMETHODCALLTYPE GetDistance(ILocationObject* to, LONG* pVal) = 0;               // 38
  virtual HRESULT STDMETHODCALLTYPE GetBearingDegrees(ILocationObject* to, SHORT* pVal) = 0;        // 39
  virtual HRESULT STDMETHODCALLTYPE GetDistanceDescription(ILocationObject* to, BSTR* pVal) = 0;    // 40
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeading(SHORT currentHeading, ILocationObject* to,
                                                          BSTR* pVal) = 0;                          // 41
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeadingAndName(SHORT currentHeading, ILocationObject* to,
                                                                 IDescriptionConfigurationObject* config,
                                                                 BSTR* pVal) = 0;                   // 42
};
// The IID of what IGPSCore's WhereAmI, WhereAmIAtLocation and AddressGetCurrentMapCityPostal hand
// out.
COM_DECLARE_IID(IWhereAmIObject, "{BC2A5BA0-A569-4A14-92C8-C5A06E9E0A4C}");

// The virtual position of map exploration. Slots 7 to 14 are its own fields,
// each get before its set (the heading's get gives words; its number is read
// at slot 31); slots 15 to 30 forward to the inner location object: the
// texts, SetLocation and the queries. The heading-relative queries take no
// heading: the object passes its own.
struct IVirtualObject : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetCurrentStreetName(BSTR* pVal) = 0;                           // 7
  virtual HRESULT STDMETHODCALLTYPE SetCurrentStreetName(BSTR newVal) = 0;                          // 8
  // Answers in words chosen by HeadingType. SetHeading just below takes a number, which
  // GetHeadingDegrees at slot 31 reads back.
  virtual HRESULT STDMETHODCALLTYPE GetHeading(HeadingType type, BSTR* pVal) = 0;                   // 9
  virtual HRESULT STDMETHODCALLTYPE SetHeading(SHORT newVal) = 0;                                   // 10
  virtual HRESULT STDMETHODCALLTYPE GetSideOfStreet(SideOfStreet* pVal) = 0;                        // 11
  virtual HRESULT STDMETHODCALLTYPE SetSideOfStreet(SideOfStreet newVal) = 0;                       // 12
  // Whether the virtual position must cross the street, as a get/set pair of flags.
  virtual HRESULT STDMETHODCALLTYPE GetMustCrossStreet(VARIANT_BOOL* pVal) = 0;                     // 13
  virtual HRESULT STDMETHODCALLTYPE SetMustCrossStreet(VARIANT_BOOL newVal) = 0;                    // 14
  // The forwarded block here leaves out SetLatitude and SetLongitude. The position changes only
  // through SetLocation at 19 or through the engine's Virtual methods.
  virtual HRESULT STDMETHODCALLTYPE SetDescription(BSTR newVal) = 0;                                // 15
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* pVal) = 0;                                        // 16
  virtual HRESULT STDMETHODCALLTYPE SetName(BSTR newVal) = 0;                                       // 17
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pVal) = 0;                                 // 18
  virtual HRESULT STDMETHODCALLTYPE SetLocation(ILocationObject* other) = 0;                        // 19
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT_BOOL* pVal) = 0;                                // 20
  virtual HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** pVal) = 0;                        // 21
  virtual HRESULT STDMETHODCALLTYPE GetLatitude(double* pVal) = 0;                                  // 22
  virtual HRESULT STDMETHODCALLTYPE GetLongitude(double* pVal) = 0;                                 // 23
  virtual HRESULT STDMETHODCALLTYPE GetBearing(HeadingType type, ILocationObject* to, BSTR* pVal) = 0; // 24
  // Takes no heading: the object supplies its own, the one SetHeading at slot 10 stores.
  virtual HRESULT STDMETHODCALLTYPE GetRelativeHeading(ILocationObject* to, BSTR* pVal) = 0;        // 25
  virtual HRESULT STDMETHODCALLTYPE GetDistance(ILocationObject* to, LONG* pVal) = 0;               // 26
  virtual HRESULT STDMETHODCALLTYPE GetBearingDegrees(ILocationObject* to, SHORT* pVal) = 0;        // 27
  virtual HRESULT STDMETHODCALLTYPE GetDistanceDescription(ILocationObject* to, BSTR* pVal) = 0;    // 28
  // Like GetRelativeHeading, takes no heading argument. It passes the object's own heading to the
  // inner location object.
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeading(ILocationObject* to, BSTR* pVal) = 0;     // 29
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeadingAndName(ILocationObject* to,
                                                                 IDescriptionConfigurationObject* config,
                                                                 BSTR* pVal) = 0;                   // 30
  // Put last, at slot 31, after the forwarded block, so no earlier slot moves.
  virtual HRESULT STDMETHODCALLTYPE GetHeadingDegrees(SHORT* pVal) = 0;                             // 31
};
// The IID of the object IGPSCore::VirtualGet hands out.
COM_DECLARE_IID(IVirtualObject, "{B697F59D-4E10-45BB-97C2-CC424127000C}");

// One waypoint of a route as it leaves the route model. Slots 7 to 24 are its
// own, slots 25 to 42 forward to the inner location object, slots 43 to 51
// are its own again. Waypoint indexes are 1-based; -1 means none.
struct IWaypointObject : IDispatch {
  // 1 for the first waypoint of a route, and -1 when the waypoint is not in a route. It is a
  // SHORT, so at most 32767 waypoints can be numbered.
  virtual HRESULT STDMETHODCALLTYPE GetIndex(SHORT* pVal) = 0;                                      // 7
  virtual HRESULT STDMETHODCALLTYPE GetStreetNameForward(BSTR* pVal) = 0;                           // 8
  virtual HRESULT STDMETHODCALLTYPE IsTurningPoint(VARIANT_BOOL* pVal) = 0;                         // 9
  virtual HRESULT STDMETHODCALLTYPE IsUserPoint(VARIANT_BOOL* pVal) = 0;                            // 10
  virtual HRESULT STDMETHODCALLTYPE GetTurnCompleteHeadingDegrees(SHORT* pVal) = 0;                 // 11
  // Gives words for the turn as seen from the heading the caller passes. IWaypointUserObject's
  // slot of the same name gives a WaypointTurnType instead.
  virtual HRESULT STDMETHODCALLTYPE GetTurningInfo(SHORT currentHeading, BSTR* pVal) = 0;           // 12
  virtual HRESULT STDMETHODCALLTYPE IsRouteEndPoint(VARIANT_BOOL* pVal) = 0;                        // 13
  virtual HRESULT STDMETHODCALLTYPE IsRouteBeginningPoint(VARIANT_BOOL* pVal) = 0;                  // 14
  virtual HRESULT STDMETHODCALLTYPE SetStreetNameForward(BSTR newVal) = 0;                          // 15
  virtual HRESULT STDMETHODCALLTYPE GetNumberOfLanes(SHORT* pVal) = 0;                              // 16
  // The street's orientation forward and reverse, in degrees held as SHORTs.
  virtual HRESULT STDMETHODCALLTYPE GetStreetOrientationForward(SHORT* pVal) = 0;                   // 17
  virtual HRESULT STDMETHODCALLTYPE GetStreetOrientationReverse(SHORT* pVal) = 0;                   // 18
  // Takes a Mode, so the name can differ between GPSMode and VirtualMode.
  virtual HRESULT STDMETHODCALLTYPE GetWaypointName(Mode mode, BSTR* pVal) = 0;                     // 19
  virtual HRESULT STDMETHODCALLTYPE SetTurningPoint(VARIANT_BOOL newVal) = 0;                       // 20
  virtual HRESULT STDMETHODCALLTYPE SetUserPoint(VARIANT_BOOL newVal) = 0;                          // 21
  virtual HRESULT STDMETHODCALLTYPE SetStreetOrientationForward(SHORT newVal) = 0;                  // 22
  virtual HRESULT STDMETHODCALLTYPE SetStreetOrientationReverse(SHORT newVal) = 0;                  // 23
  virtual HRESULT STDMETHODCALLTYPE SetNumberOfLanes(SHORT newVal) = 0;                             // 24
  // Slots 25 to 42 are ILocationObject's slots 19 to 36, each 6 higher. For example GetDistance is
  // 32 there and 38 here.
  virtual HRESULT STDMETHODCALLTYPE SetDescription(BSTR newVal) = 0;                                // 25
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* pVal) = 0;                                        // 26
  virtual HRESULT STDMETHODCALLTYPE SetName(BSTR newVal) = 0;                                       // 27
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pVal) = 0;                                 // 28
  virtual HRESULT STDMETHODCALLTYPE SetLocation(ILocationObject* other) = 0;                        // 29
  virtual HRESULT STDMETHODCALLTYPE SetLatitude(double newVal) = 0;                                 // 30
  virtual HRESULT STDMETHODCALLTYPE SetLongitude(double newVal) = 0;                                // 31
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT_BOOL* pVal) = 0;                                // 32
  virtual HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** pVal) = 0;                        // 33
  virtual HRESULT STDMETHODCALLTYPE GetLatitude(double* pVal) = 0;                                  // 34
  virtual HRESULT STDMETHODCALLTYPE GetLongitude(double* pVal) = 0;                                 // 35
  virtual HRESULT STDMETHODCALLTYPE GetBearing(HeadingType type, ILocationObject* to, BSTR* pVal) = 0; // 36
  virtual HRESULT STDMETHODCALLTYPE GetRelativeHeading(SHORT currentHeading, ILocationObject* to,
                                                       BSTR* pVal) = 0;                             // 37
  virtual HRESULT STDMETHODCALLTYPE GetDistance(ILocationObject* to, LONG* pVal) = 0;               // 38
  virtual HRESULT STDMETHODCALLTYPE GetBearingDegrees(ILocationObject* to, SHORT* pVal) = 0;        // 39
  virtual HRESULT STDMETHODCALLTYPE GetDistanceDescription(ILocationObject* to, BSTR* pVal) = 0;    // 40
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeading(SHORT currentHeading, ILocationObject* to,
                                                          BSTR* pVal) = 0;                          // 41
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeadingAndName(SHORT currentHeading, ILocationObject* to,
                                                                 IDescriptionConfigurationObject* config,
                                                                 BSTR* pVal) = 0;                   // 42
  // From slot 43 the waypoint's own fields resume. The distance from the last waypoint is a
  // double.
  virtual HRESULT STDMETHODCALLTYPE GetDistanceFromLastWaypoint(double* pVal) = 0;                  // 43
  virtual HRESULT STDMETHODCALLTYPE SetDistanceFromLastWaypoint(double newVal) = 0;                 // 44
  virtual HRESULT STDMETHODCALLTYPE GetStreetSpeed(SHORT* pVal) = 0;                                // 45
  virtual HRESULT STDMETHODCALLTYPE SetStreetSpeed(SHORT newVal) = 0;                               // 46
  // The feature index has a getter only.
  virtual HRESULT STDMETHODCALLTYPE GetFeatureIndex(SHORT* pVal) = 0;                               // 47
  virtual HRESULT STDMETHODCALLTYPE GetCrossStreet(BSTR* pVal) = 0;                                 // 48
  virtual HRESULT STDMETHODCALLTYPE SetCrossStreet(BSTR newVal) = 0;                                // 49
  // A LONG here, where other objects use the SideOfStreet enum. A caller comparing it with
  // UnknownSide, LeftSide or RightSide must cast.
  virtual HRESULT STDMETHODCALLTYPE GetSideOfStreet(LONG* pVal) = 0;                                // 50
  virtual HRESULT STDMETHODCALLTYPE SetSideOfStreet(LONG newVal) = 0;                               // 51
};
// The IID of the waypoints IRouteObject hands out and takes back through UpdateWaypointInRoute.
COM_DECLARE_IID(IWaypointObject, "{AF9A5B6C-E184-4EFD-B58E-F6E256A04D25}");

// A waypoint the user marks while recording a route: where, the turn taken
// there and the heading before it. Slots 7 to 11 are its own (the creator
// first, then the fields in order, each get before its set); slots 12 to 29
// forward to the inner location object.
struct IWaypointUserObject : IDispatch {
  // Fills the waypoint in one call from a location, the turn taken and the heading before it. The
  // values come back at slots 8 and 9.
  virtual HRESULT STDMETHODCALLTYPE CreateUserWaypoint(ILocationObject* location, WaypointTurnType turnType,
                                                       SHORT headingBeforeTurn) = 0;                // 7
  // The same name as IWaypointObject's slot 12 but a different answer: a WaypointTurnType number,
  // not words.
  virtual HRESULT STDMETHODCALLTYPE GetTurningInfo(WaypointTurnType* pVal) = 0;                     // 8
  virtual HRESULT STDMETHODCALLTYPE GetHeadingWhenCreated(SHORT* pVal) = 0;                         // 9
  virtual HRESULT STDMETHODCALLTYPE GetStreetNameForward(BSTR* pVal) = 0;                           // 10
  virtual HRESULT STDMETHODCALLTYPE SetStreetNameForward(BSTR newVal) = 0;                          // 11
  // Slots 12 to 29 are ILocationObject's slots 19 to 36, each 7 lower. For example SetLocation is
  // 23 there and 16 here.
  virtual HRESULT STDMETHODCALLTYPE SetDescription(BSTR newVal) = 0;                                // 12
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* pVal) = 0;                                        // 13
  virtual HRESULT STDMETHODCALLTYPE SetName(BSTR newVal) = 0;                                       // 14
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pVal) = 0;                                 // 15
  virtual HRESULT STDMETHODCALLTYPE SetLocation(ILocationObject* other) = 0;                        // 16
  virtual HRESULT STDMETHODCALLTYPE SetLatitude(double newVal) = 0;                                 // 17
  virtual HRESULT STDMETHODCALLTYPE SetLongitude(double newVal) = 0;                                // 18
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT_BOOL* pVal) = 0;                                // 19
  virtual HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** pVal) = 0;                        // 20
  virtual HRESULT STDMETHODCALLTYPE GetLatitude(double* pVal) = 0;                                  // 21
  virtual HRESULT STDMETHODCALLTYPE GetLongitude(double* pVal) = 0;                                 // 22
  virtual HRESULT STDMETHODCALLTYPE GetBearing(HeadingType type, ILocationObject* to, BSTR* pVal) = 0; // 23
  virtual HRESULT STDMETHODCALLTYPE GetRelativeHeading(SHORT currentHeading, ILocationObject* to,
                                                       BSTR* pVal) = 0;                             // 24
  virtual HRESULT STDMETHODCALLTYPE GetDistance(ILocationObject* to, LONG* pVal) = 0;               // 25
  virtual HRESULT STDMETHODCALLTYPE GetBearingDegrees(ILocationObject* to, SHORT* pVal) = 0;        // 26
  virtual HRESULT STDMETHODCALLTYPE GetDistanceDescription(ILocationObject* to, BSTR* pVal) = 0;    // 27
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeading(SHORT currentHeading, ILocationObject* to,
                                                          BSTR* pVal) = 0;                          // 28
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeadingAndName(SHORT currentHeading, ILocationObject* to,
                                                                 IDescriptionConfigurationObject* config,
                                                                 BSTR* pVal) = 0;                   // 29
};
// The IID of the user waypoints IRouteObject's AddUserWaypointToEndOfRoute and
// InsertUserWaypointBefore take.
COM_DECLARE_IID(IWaypointUserObject, "{3443B243-F624-4D30-8D0A-EC349598E117}");

// A Talking Lights beacon: a position (slots 7 to 24 forward to the inner
// location object), an id and an amplitude, and the raw text form in which
// beacons are stored. Slots 7 to 30.
struct ITalkingLightObject : IDispatch {
  // Slots 7 to 24 are ILocationObject's slots 19 to 36, each 12 lower, the same as IPOIObject's.
  virtual HRESULT STDMETHODCALLTYPE SetDescription(BSTR newVal) = 0;                                // 7
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* pVal) = 0;                                        // 8
  virtual HRESULT STDMETHODCALLTYPE SetName(BSTR newVal) = 0;                                       // 9
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pVal) = 0;                                 // 10
  virtual HRESULT STDMETHODCALLTYPE SetLocation(ILocationObject* other) = 0;                        // 11
  virtual HRESULT STDMETHODCALLTYPE SetLatitude(double newVal) = 0;                                 // 12
  virtual HRESULT STDMETHODCALLTYPE SetLongitude(double newVal) = 0;                                // 13
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT_BOOL* pVal) = 0;                                // 14
  virtual HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** pVal) = 0;                        // 15
  virtual HRESULT STDMETHODCALLTYPE GetLatitude(double* pVal) = 0;                                  // 16
  virtual HRESULT STDMETHODCALLTYPE GetLongitude(double* pVal) = 0;                                 // 17
  virtual HRESULT STDMETHODCALLTYPE GetBearing(HeadingType type, ILocationObject* to, BSTR* pVal) = 0; // 18
  virtual HRESULT STDMETHODCALLTYPE GetRelativeHeading(SHORT currentHeading, ILocationObject* to,
                                                       BSTR* pVal) = 0;                             // 19
  virtual HRESULT STDMETHODCALLTYPE GetDistance(ILocationObject* to, LONG* pVal) = 0;               // 20
  virtual HRESULT STDMETHODCALLTYPE GetBearingDegrees(ILocationObject* to, SHORT* pVal) = 0;        // 21
  virtual HRESULT STDMETHODCALLTYPE GetDistanceDescription(ILocationObject* to, BSTR* pVal) = 0;    // 22
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeading(SHORT currentHeading, ILocationObject* to,
                                                          BSTR* pVal) = 0;                          // 23
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeadingAndName(SHORT currentHeading, ILocationObject* to,
                                                                 IDescriptionConfigurationObject* config,
                                                                 BSTR* pVal) = 0;                   // 24
  // The id is a text and the amplitude a LONG, each with a get/set pair.
  virtual HRESULT STDMETHODCALLTYPE GetId(BSTR* pVal) = 0;                                          // 25
  virtual HRESULT STDMETHODCALLTYPE SetId(BSTR newVal) = 0;                                         // 26
  virtual HRESULT STDMETHODCALLTYPE GetAmplitude(LONG* pVal) = 0;                                   // 27
  virtual HRESULT STDMETHODCALLTYPE SetAmplitude(LONG newVal) = 0;                                  // 28
  // The beacon's stored text form is reached through these two slots, 29 and 30.
  virtual HRESULT STDMETHODCALLTYPE InternalGetRawData(BSTR* pVal) = 0;                             // 29
  virtual HRESULT STDMETHODCALLTYPE InternalSetFromRawData(BSTR rawData) = 0;                       // 30
};
// IGPSCore's Talking Lights slots (93 to 102) name this interface, but those slots hand out only
// null objects.
COM_DECLARE_IID(ITalkingLightObject, "{F6D88D3B-D5E5-42CE-B605-CAE55C90D78A}");

// What a distance-and-heading text includes. Slots 7 to 12, each get before
// its set.
struct IDescriptionConfigurationObject : IDispatch {
  // Passed as config to every GetDistanceAndHeadingAndName slot in this header and to
  // IGPSCore::DestinationWhereIs.
  virtual HRESULT STDMETHODCALLTYPE GetIncludeDescriptionDetails(VARIANT_BOOL* pVal) = 0;           // 7
  virtual HRESULT STDMETHODCALLTYPE SetIncludeDescriptionDetails(VARIANT_BOOL newVal) = 0;          // 8
  virtual HRESULT STDMETHODCALLTYPE GetIncludeCompassDirection(VARIANT_BOOL* pVal) = 0;             // 9
  virtual HRESULT STDMETHODCALLTYPE SetIncludeCompassDirection(VARIANT_BOOL newVal) = 0;            // 10
  // Chooses the order of the text: with the flag set, the direction comes before the rest.
  virtual HRESULT STDMETHODCALLTYPE GetDirectionInformationFirst(VARIANT_BOOL* pVal) = 0;           // 11
  virtual HRESULT STDMETHODCALLTYPE SetDirectionInformationFirst(VARIANT_BOOL newVal) = 0;          // 12
};
COM_DECLARE_IID(IDescriptionConfigurationObject, "{4515FB15-CD82-48A4-BEC3-AB01286903BC}");

// What a point-of-interest description includes. Slots 7 to 16, each get
// before its set.
struct IPOIDescriptionConfigurationObject : IDispatch {
  // Passed to IGPSCore::POIGetLastSearchDescriptions. The NonDynamic flags at 9 to 14 are named
  // for when DescriptionDynamic is off.
  virtual HRESULT STDMETHODCALLTYPE GetDescriptionDynamic(VARIANT_BOOL* pVal) = 0;                  // 7
  virtual HRESULT STDMETHODCALLTYPE SetDescriptionDynamic(VARIANT_BOOL newVal) = 0;                 // 8
  virtual HRESULT STDMETHODCALLTYPE GetNonDynamicIncludeAddress(VARIANT_BOOL* pVal) = 0;            // 9
  virtual HRESULT STDMETHODCALLTYPE SetNonDynamicIncludeAddress(VARIANT_BOOL newVal) = 0;           // 10
  virtual HRESULT STDMETHODCALLTYPE GetNonDynamicIncludeCategoryAndSubCategory(VARIANT_BOOL* pVal) = 0; // 11
  virtual HRESULT STDMETHODCALLTYPE SetNonDynamicIncludeCategoryAndSubCategory(VARIANT_BOOL newVal) = 0; // 12
  virtual HRESULT STDMETHODCALLTYPE GetNonDynamicIncludeDistance(VARIANT_BOOL* pVal) = 0;           // 13
  virtual HRESULT STDMETHODCALLTYPE SetNonDynamicIncludeDistance(VARIANT_BOOL newVal) = 0;          // 14
  virtual HRESULT STDMETHODCALLTYPE GetIncludeTags(VARIANT_BOOL* pVal) = 0;                         // 15
  virtual HRESULT STDMETHODCALLTYPE SetIncludeTags(VARIANT_BOOL newVal) = 0;                        // 16
};
COM_DECLARE_IID(IPOIDescriptionConfigurationObject, "{BD323CD9-C142-408E-9F17-83378B2CC91A}");

// What a waypoint announcement includes and the movement it is computed for.
// Slots 7 to 24, each get before its set.
struct IWaypointConfigurationObject : IDispatch {
  // Passed to IRouteObject::GetWaypointDescription and IGPSCore::RouteGetWaypointDescription.
  // Slots 7 to 16 choose what the text includes.
  virtual HRESULT STDMETHODCALLTYPE GetIncludeDistance(VARIANT_BOOL* pVal) = 0;                     // 7
  virtual HRESULT STDMETHODCALLTYPE SetIncludeDistance(VARIANT_BOOL newVal) = 0;                    // 8
  virtual HRESULT STDMETHODCALLTYPE GetIncludeETA(VARIANT_BOOL* pVal) = 0;                          // 9
  virtual HRESULT STDMETHODCALLTYPE SetIncludeETA(VARIANT_BOOL newVal) = 0;                         // 10
  virtual HRESULT STDMETHODCALLTYPE GetIncludeHeading(VARIANT_BOOL* pVal) = 0;                      // 11
  virtual HRESULT STDMETHODCALLTYPE SetIncludeHeading(VARIANT_BOOL newVal) = 0;                     // 12
  virtual HRESULT STDMETHODCALLTYPE GetIncludeTurningInstructions(VARIANT_BOOL* pVal) = 0;          // 13
  virtual HRESULT STDMETHODCALLTYPE SetIncludeTurningInstructions(VARIANT_BOOL newVal) = 0;         // 14
  virtual HRESULT STDMETHODCALLTYPE GetIncludeUserWaypointDescriptions(VARIANT_BOOL* pVal) = 0;     // 15
  virtual HRESULT STDMETHODCALLTYPE SetIncludeUserWaypointDescriptions(VARIANT_BOOL newVal) = 0;    // 16
  // From slot 17 the caller sets the movement the description is computed for. The heading is a
  // SHORT of degrees.
  virtual HRESULT STDMETHODCALLTYPE GetHeading(SHORT* pVal) = 0;                                    // 17
  virtual HRESULT STDMETHODCALLTYPE SetHeading(SHORT newVal) = 0;                                   // 18
  // The speed is a double, unlike the SHORT speed IRouteObject::GetETA takes.
  virtual HRESULT STDMETHODCALLTYPE GetSpeed(double* pVal) = 0;                                     // 19
  virtual HRESULT STDMETHODCALLTYPE SetSpeed(double newVal) = 0;                                    // 20
  virtual HRESULT STDMETHODCALLTYPE GetMode(Mode* pVal) = 0;                                        // 21
  virtual HRESULT STDMETHODCALLTYPE SetMode(Mode newVal) = 0;                                       // 22
  // The distance to the next waypoint is a double. IRouteObject's Accurate slots take the same
  // kind of value as a parameter.
  virtual HRESULT STDMETHODCALLTYPE GetDistanceNextWP(double* pVal) = 0;                            // 23
  virtual HRESULT STDMETHODCALLTYPE SetDistanceNextWP(double newVal) = 0;                           // 24
};
COM_DECLARE_IID(IWaypointConfigurationObject, "{B58C5126-DE98-43BF-BA80-570E3B4FA127}");

// The receiver's date and time of day. Slots 7 to 19: each field's get before
// its set, then the validity test.
struct IGPSTimeObject : IDispatch {
  // Each part of the date and time is a separate SHORT, so a four-digit year fits.
  virtual HRESULT STDMETHODCALLTYPE GetYear(SHORT* pVal) = 0;                                       // 7
  virtual HRESULT STDMETHODCALLTYPE SetYear(SHORT newVal) = 0;                                      // 8
  virtual HRESULT STDMETHODCALLTYPE GetMonth(SHORT* pVal) = 0;                                      // 9
  virtual HRESULT STDMETHODCALLTYPE SetMonth(SHORT newVal) = 0;                                     // 10
  virtual HRESULT STDMETHODCALLTYPE GetDay(SHORT* pVal) = 0;                                        // 11
  virtual HRESULT STDMETHODCALLTYPE SetDay(SHORT newVal) = 0;                                       // 12
  virtual HRESULT STDMETHODCALLTYPE GetHour(SHORT* pVal) = 0;                                       // 13
  virtual HRESULT STDMETHODCALLTYPE SetHour(SHORT newVal) = 0;                                      // 14
  virtual HRESULT STDMETHODCALLTYPE GetMinutes(SHORT* pVal) = 0;                                    // 15
  virtual HRESULT STDMETHODCALLTYPE SetMinutes(SHORT newVal) = 0;                                   // 16
  virtual HRESULT STDMETHODCALLTYPE GetSeconds(SHORT* pVal) = 0;                                    // 17
  virtual HRESULT STDMETHODCALLTYPE SetSeconds(SHORT newVal) = 0;                                   // 18
  // Comes last, after the twelve field slots, and answers whether the receiver's time is usable.
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT_BOOL* pVal) = 0;                                // 19
};
// The IID of what IGPSCore::GPSGetTime hands out.
COM_DECLARE_IID(IGPSTimeObject, "{B475ED0D-1881-4A0A-AB7D-766189E8E11D}");

// ---- the receiver's fix ----------------------------------------------------------

inline constexpr CLSID CLSID_GPSObject = MakeGuid("{B80814EC-2108-4C65-B5C5-EFB0E4D8466E}");
inline constexpr CLSID CLSID_GPSStatusObject = MakeGuid("{4A7C2B57-E980-4BB2-859F-5275883AF2FC}");

// How good the current fix is: no receiver heard, heard but no fix, then by
// the estimated accuracy; an inertial receiver's own positions last. 0 and 1
// are no usable fix.
enum GPSQuality : INT {
  // The values are ordered so that quality >= GPSQualityPoor means a usable fix. Inertial, 6,
  // passes that test as well.
  GPSQualityNoGPS = 0,
  GPSQualityNoFix = 1,
  GPSQualityPoor = 2,
  GPSQualityFair = 3,
  GPSQualityGood = 4,
  GPSQualityEnhanced = 5,
  // Numbered above Enhanced but not more accurate: a ranking by accuracy has to treat 6 on its
  // own, not as better than 5.
  GPSQualityInertial = 6,
};

// The receiver's current fix: its own readings (slots 7 to 18, 28, 31, 32)
// and, in slots 19 to 27, 29 and 30, the location queries of the inner
// location object. The heading-relative queries take no heading: the object
// passes its own.
struct IGPSObject : IDispatch {
  // The altitude is a whole LONG. Units.h names kMetresPerFootOfSettings as the factor the fix's
  // altitude converts with.
  virtual HRESULT STDMETHODCALLTYPE GetAltitude(LONG* pVal) = 0;                                    // 7
  virtual HRESULT STDMETHODCALLTYPE GetHeading(HeadingType type, BSTR* pVal) = 0;                   // 8
  virtual HRESULT STDMETHODCALLTYPE GetHeadingDegrees(SHORT* pVal) = 0;                             // 9
  // The speed as a whole SHORT. GetSpeedDouble at slot 31 gives the same reading with its
  // fraction.
  virtual HRESULT STDMETHODCALLTYPE GetSpeed(SHORT* pVal) = 0;                                      // 10
  virtual HRESULT STDMETHODCALLTYPE GetEstimatedAccuracyDescription(BSTR* pVal) = 0;                // 11
  virtual HRESULT STDMETHODCALLTYPE GetFixQuality(GPSQuality* pVal) = 0;                            // 12
  // The horizontal and vertical dilutions of precision are doubles.
  virtual HRESULT STDMETHODCALLTYPE GetHDOP(double* pVal) = 0;                                      // 13
  virtual HRESULT STDMETHODCALLTYPE GetVDOP(double* pVal) = 0;                                      // 14
  virtual HRESULT STDMETHODCALLTYPE GetNumberOfSatellites(SHORT* pVal) = 0;                         // 15
  // A flag, where GetFixQuality at slot 12 gives the graded quality.
  virtual HRESULT STDMETHODCALLTYPE HasGPSFix(VARIANT_BOOL* pVal) = 0;                              // 16
  virtual HRESULT STDMETHODCALLTYPE IsDifferentialEnabled(VARIANT_BOOL* pVal) = 0;                  // 17
  // A SHORT here. IGPSStatusObject's accuracy is a double, with -1.0 for unknown.
  virtual HRESULT STDMETHODCALLTYPE GetEstimatedAccuracy(SHORT* pVal) = 0;                          // 18
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT_BOOL* pVal) = 0;                                // 19
  virtual HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** pVal) = 0;                        // 20
  virtual HRESULT STDMETHODCALLTYPE GetLatitude(double* pVal) = 0;                                  // 21
  virtual HRESULT STDMETHODCALLTYPE GetLongitude(double* pVal) = 0;                                 // 22
  virtual HRESULT STDMETHODCALLTYPE GetBearing(HeadingType type, ILocationObject* to, BSTR* pVal) = 0; // 23
  // Takes no heading: the fix passes its own.
  virtual HRESULT STDMETHODCALLTYPE GetRelativeHeading(ILocationObject* to, BSTR* pVal) = 0;        // 24
  virtual HRESULT STDMETHODCALLTYPE GetDistance(ILocationObject* to, LONG* pVal) = 0;               // 25
  virtual HRESULT STDMETHODCALLTYPE GetBearingDegrees(ILocationObject* to, SHORT* pVal) = 0;        // 26
  virtual HRESULT STDMETHODCALLTYPE GetDistanceDescription(ILocationObject* to, BSTR* pVal) = 0;    // 27
  // Sits at 28, between the forwarded queries, so slots 29 and 30 follow it.
  virtual HRESULT STDMETHODCALLTYPE IsHeadingValid(VARIANT_BOOL* pVal) = 0;                         // 28
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeading(ILocationObject* to, BSTR* pVal) = 0;     // 29
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeadingAndName(ILocationObject* to,
                                                                 IDescriptionConfigurationObject* config,
                                                                 BSTR* pVal) = 0;                   // 30
  virtual HRESULT STDMETHODCALLTYPE GetSpeedDouble(double* pVal) = 0;                               // 31
  // The heading of the latest reading alone, next to the averaged heading of slots 8 and 9.
  virtual HRESULT STDMETHODCALLTYPE GetInstantaneousHeadingDegrees(SHORT* pVal) = 0;                // 32
};
// The IID of what IGPSCore::GPSGet hands out.
COM_DECLARE_IID(IGPSObject, "{9FC44F10-1CF5-42C5-A1CC-5B9B8CC839E1}");

// A snapshot of the fix's state: quality, differential correction,
// satellites, dilutions and the estimated accuracy in metres (-1.0 unknown),
// and the accuracy told in words as the fix object tells it. Slots 7 to 14.
struct IGPSStatusObject : IDispatch {
  // A snapshot: the values are those when the engine made it, and do not follow later fixes.
  virtual HRESULT STDMETHODCALLTYPE GetFixQuality(GPSQuality* pVal) = 0;                            // 7
  virtual HRESULT STDMETHODCALLTYPE HasGPSFix(VARIANT_BOOL* pVal) = 0;                              // 8
  virtual HRESULT STDMETHODCALLTYPE IsDifferentialEnabled(VARIANT_BOOL* pVal) = 0;                  // 9
  virtual HRESULT STDMETHODCALLTYPE GetNumberOfSatellites(SHORT* pVal) = 0;                         // 10
  virtual HRESULT STDMETHODCALLTYPE GetHDOP(double* pVal) = 0;                                      // 11
  virtual HRESULT STDMETHODCALLTYPE GetVDOP(double* pVal) = 0;                                      // 12
  // A double, with -1.0 meaning unknown; IGPSObject's SHORT accuracy has no such marker.
  virtual HRESULT STDMETHODCALLTYPE GetEstimatedAccuracy(double* pVal) = 0;                         // 13
  virtual HRESULT STDMETHODCALLTYPE GetEstimatedAccuracyDescription(BSTR* pVal) = 0;                // 14
};
// The IID of what IGPSCore::GPSGetStatus hands out.
COM_DECLARE_IID(IGPSStatusObject, "{69D54F9E-0350-4C39-A12A-BDFD05942C70}");

// ---- automatic events ------------------------------------------------------------

inline constexpr CLSID CLSID_AutomaticEventObject = MakeGuid("{56084B0C-6FBF-476A-AB12-FE3DA226B512}");

// What an automatic event is about. The user program keys each event's sound,
// vibration pattern and spoken name on these numbers.
enum EventType : INT {
  // Zero is unknown. Because the user program looks up each event's sound, vibration and name by
  // these numbers, none can be renumbered or reused.
  EventUnknown = 0,
  EventArrivedNearDestination = 1,
  EventArrivedNearVirtualLocation = 2,
  EventGPSConnectionGained = 3,
  EventGPSConnectionLost = 4,
  EventGPSGainedFix = 5,
  EventGPSLostFix = 6,
  EventLookaroundIntersections = 7,
  EventLookaroundPOIs = 8,
  EventRouteStartFollowing = 9,
  EventRouteApproachingWaypoint = 10,
  EventRouteArrivedWaypoint = 11,
  EventRouteApproachingTurn = 12,
  EventRouteArrivedNearTurn = 13,
  EventRouteContinueStraight = 14,
  EventRouteOffRoute = 15,
  EventRouteSkippedPoints = 16,
  EventRouteWrongDirection = 17,
  EventTalkingLightApproaching = 18,
  EventTalkingLightArrived = 19,
  EventLookaroundMediaPOIs = 20,
  EventLookaroundStreetChanges = 21,
  EventLookaroundCityChanges = 22,
  EventLookaroundMapChanges = 23,
  EventGPSCalibrationComplete = 24,
  // The last value, 25. A new event type takes 26.
  EventSimulationAnnotation = 25,
};

// How urgent an event is; also the engine's reporting level, below which the
// less urgent events are held back.
enum UrgencyLevel : INT {
  // As a reporting level, level UrgencyHigh (2) holds back Low (0) and Normal (1) events and lets
  // High and Critical through.
  UrgencyLow = 0,
  UrgencyNormal = 1,
  UrgencyHigh = 2,
  UrgencyCritical = 3,
};

// One automatic event: its type, urgency, spoken description and position.
// Slots 7 to 10.
struct IAutomaticEventObject : IDispatch {
  // One event's type, urgency, words and place, each read by its own getter at 7 to 10.
  virtual HRESULT STDMETHODCALLTYPE GetEventType(EventType* pVal) = 0;                              // 7
  virtual HRESULT STDMETHODCALLTYPE GetUrgencyLevel(UrgencyLevel* pVal) = 0;                        // 8
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pVal) = 0;                                 // 9
  // An event made without a position gives an empty location.
  virtual HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** pVal) = 0;                        // 10
};
// The IID a callback's QueryInterface on the event argument asks for.
COM_DECLARE_IID(IAutomaticEventObject, "{EC89D67B-58EB-4C6A-8498-8CB7DA2BE62D}");

// The user program's event sink, which the engine calls with each new event
// (see IGPSCore::RegisterUIAutoEventCallback). Slot 7. The event (an object
// with IAutomaticEventObject) comes with one reference for the callback, which
// releases it when done: unlike an ordinary argument, it is not borrowed. The
// call runs on the thread that raised the event with the engine's lock held;
// the callback may call the engine back on that thread.
struct IAutoEventCallback : IDispatch {
  // event arrives as IUnknown. QueryInterface it for IAutomaticEventObject, release that result
  // too, and release event itself once. Long work here holds the engine's lock and so delays its
  // ticks.
  virtual HRESULT STDMETHODCALLTYPE OnAutomaticEvent(IUnknown* event) = 0;                          // 7
};
// The engine asks the object passed to RegisterUIAutoEventCallback for this IID.
COM_DECLARE_IID(IAutoEventCallback, "{17DB1E83-3A22-4B3F-99D0-E40DD896D0CD}");

// ---- the engine -------------------------------------------------------------------

// The navigation engine itself, registered as VOV.GPSCore.
inline constexpr CLSID CLSID_GPSCore = MakeGuid("{BE7D2004-793B-404D-B969-83A73E545F5B}");

// What kind of point of interest POICreate makes: a user point (category 18,
// for the user's point file) or an annotation (category 18, subcategory 0,
// for the annotations file).
enum POICreationType : INT {
  // Both kinds go in category 18. An annotation also has subcategory 0 and goes to the annotations
  // file, not the user's point file.
  POICreationUserPOI = 0,
  POICreationAnnotation = 1,
};

// The nearest intersection ahead of a position, as the engine describes it:
// a short description, a detailed one with directions, the street the
// position lies on and the names of the cross streets (slots 7 to 10, each a
// new copy), and the intersection's position (slots 11 to 21 forward to its
// inner location object; before an intersection is found, the position it
// was asked for; invalid when none was found).
struct IIntersectionObject : IDispatch {
  // The short and detailed descriptions, the current street and the cross streets are texts, one
  // each at slots 7 to 10.
  virtual HRESULT STDMETHODCALLTYPE GetIntersectionDescription(BSTR* pVal) = 0;                     // 7
  virtual HRESULT STDMETHODCALLTYPE GetIntersectionDescriptionDetailed(BSTR* pVal) = 0;             // 8
  virtual HRESULT STDMETHODCALLTYPE GetCurrentStreetName(BSTR* pVal) = 0;                           // 9
  // The cross streets come as one text, not a list.
  virtual HRESULT STDMETHODCALLTYPE GetCrossStreets(BSTR* pVal) = 0;                                // 10
  // Slots 11 to 21 are ILocationObject's slots 26 to 36, each 15 lower. IsValid answers invalid
  // when no intersection was found.
  virtual HRESULT STDMETHODCALLTYPE IsValid(VARIANT_BOOL* pVal) = 0;                                // 11
  virtual HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** pVal) = 0;                        // 12
  virtual HRESULT STDMETHODCALLTYPE GetLatitude(double* pVal) = 0;                                  // 13
  virtual HRESULT STDMETHODCALLTYPE GetLongitude(double* pVal) = 0;                                 // 14
  virtual HRESULT STDMETHODCALLTYPE GetBearing(HeadingType type, ILocationObject* to, BSTR* pVal) = 0; // 15
  virtual HRESULT STDMETHODCALLTYPE GetRelativeHeading(SHORT currentHeading, ILocationObject* to,
                                                       BSTR* pVal) = 0;                             // 16
  virtual HRESULT STDMETHODCALLTYPE GetDistance(ILocationObject* to, LONG* pVal) = 0;               // 17
  virtual HRESULT STDMETHODCALLTYPE GetBearingDegrees(ILocationObject* to, SHORT* pVal) = 0;        // 18
  virtual HRESULT STDMETHODCALLTYPE GetDistanceDescription(ILocationObject* to, BSTR* pVal) = 0;    // 19
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeading(SHORT currentHeading, ILocationObject* to,
                                                          BSTR* pVal) = 0;                          // 20
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeadingAndName(SHORT currentHeading, ILocationObject* to,
                                                                 IDescriptionConfigurationObject* config,
                                                                 BSTR* pVal) = 0;                   // 21
};
// The IID of what IGPSCore's three intersection slots (12, 23, 24) hand out.
COM_DECLARE_IID(IIntersectionObject, "{7A5DFA73-A050-4F14-AE32-1E93CD3EA42F}");

// ---- routes ------------------------------------------------------------------------------

inline constexpr CLSID CLSID_RouteObject = MakeGuid("{21AC45DE-1F75-4A1B-81E7-B140F2BC79EF}");
inline constexpr CLSID CLSID_RouteConfigurationObject = MakeGuid("{EFBB7A79-10C5-41CE-BA71-B0DEE955715F}");

// Where a route came from.
enum RouteType : INT {
  // Zero, unknown, is also what ResetToDefaults sets.
  RouteTypeUnknown = 0,
  RouteTypePedestrian = 1,
  RouteTypeVehicle = 2,
  RouteTypeManual = 3,
  // The one value a caller asks for. Values 5 and 6 then say what kind of route the simulation
  // trace made.
  RouteTypeCreateFromSimulation = 4,  // asked for: made from the trace file of the configuration
  RouteTypePedestrianFromSimulation = 5,
  RouteTypeVehicleFromSimulation = 6,
  RouteTypeFromVirtualExploration = 7,
};

// Normal is zero and is also the reset value.
enum RouteFreewayPreference : INT {
  RouteFreewayNormal = 0,
  RouteFreewayNone = 1,
  RouteFreewayPreferred = 2,
  RouteFreewayAvoidIfPossible = 3,
};

// Starts at 1, so a zero-filled value names no member. The reset value is FavorsRight (2).
enum RouteTurnPreferenceVehicle : INT {
  RouteTurnVehicleFewest = 1,
  RouteTurnVehicleFavorsRight = 2,
  RouteTurnVehicleFavorsLeft = 3,
};

enum RouteTurnPreferencePedestrian : INT {
  // Automatic is zero and is the reset value for pedestrian routes.
  RouteTurnPedestrianAutomatic = 0,
  RouteTurnPedestrianFewest = 1,
};

// Roundabouts and toll roads below share the values 0 normal, 1 none, 2 avoid if possible.
enum RouteRoundaboutPreference : INT {
  RouteRoundaboutNormal = 0,
  RouteRoundaboutNone = 1,
  RouteRoundaboutAvoidIfPossible = 2,
};

enum RouteTollRoadPreference : INT {
  RouteTollRoadNormal = 0,
  RouteTollRoadNone = 1,
  RouteTollRoadAvoidIfPossible = 2,
};

// Fastest is zero and is the reset value. MixedPedestrian, 2, is the third choice.
enum RouteVehicleMode : INT {
  RouteVehicleModeFastest = 0,
  RouteVehicleModeShortest = 1,
  RouteVehicleModeMixedPedestrian = 2,
};

// How a route is (or was) made. Setters store without checking. A new one,
// and one reset, holds: type unknown, no trace file, turns only, no initial
// heading (-1), freeway normal, pedestrian turns automatic, vehicle turns
// favouring the right, roundabouts and toll roads normal, fastest. Slots 7
// to 27.
struct IRouteConfigurationObject : IDispatch {
  // Because setters store without checking, a number outside the enum is kept and read back as
  // given.
  virtual HRESULT STDMETHODCALLTYPE GetRouteType(RouteType* pVal) = 0;                                  // 7
  virtual HRESULT STDMETHODCALLTYPE SetRouteType(RouteType newVal) = 0;                                 // 8
  // The trace file read when the route type is RouteTypeCreateFromSimulation.
  virtual HRESULT STDMETHODCALLTYPE GetSimulationFileToUse(BSTR* pVal) = 0;                             // 9
  virtual HRESULT STDMETHODCALLTYPE SetSimulationFileToUse(BSTR newVal) = 0;                            // 10
  // Holds WaypointModeSystem after a reset, so the route takes its waypoint mode from the route
  // settings of its Mode.
  virtual HRESULT STDMETHODCALLTYPE GetWaypointMode(WaypointMode* pVal) = 0;                            // 11
  virtual HRESULT STDMETHODCALLTYPE SetWaypointMode(WaypointMode newVal) = 0;                           // 12
  // -1 means no initial heading, and is what a reset sets.
  virtual HRESULT STDMETHODCALLTYPE GetInitialHeading(SHORT* pVal) = 0;                                 // 13
  virtual HRESULT STDMETHODCALLTYPE SetInitialHeading(SHORT newVal) = 0;                                // 14
  virtual HRESULT STDMETHODCALLTYPE GetFreewayPreference(RouteFreewayPreference* pVal) = 0;             // 15
  virtual HRESULT STDMETHODCALLTYPE SetFreewayPreference(RouteFreewayPreference newVal) = 0;            // 16
  virtual HRESULT STDMETHODCALLTYPE GetTurnPreferencePedestrian(RouteTurnPreferencePedestrian* pVal) = 0;  // 17
  virtual HRESULT STDMETHODCALLTYPE SetTurnPreferencePedestrian(RouteTurnPreferencePedestrian newVal) = 0;  // 18
  virtual HRESULT STDMETHODCALLTYPE GetTurnPreferenceVehicle(RouteTurnPreferenceVehicle* pVal) = 0;     // 19
  virtual HRESULT STDMETHODCALLTYPE SetTurnPreferenceVehicle(RouteTurnPreferenceVehicle newVal) = 0;    // 20
  virtual HRESULT STDMETHODCALLTYPE GetRoundaboutPreference(RouteRoundaboutPreference* pVal) = 0;       // 21
  virtual HRESULT STDMETHODCALLTYPE SetRoundaboutPreference(RouteRoundaboutPreference newVal) = 0;      // 22
  virtual HRESULT STDMETHODCALLTYPE GetTollRoadPreference(RouteTollRoadPreference* pVal) = 0;           // 23
  virtual HRESULT STDMETHODCALLTYPE SetTollRoadPreference(RouteTollRoadPreference newVal) = 0;          // 24
  virtual HRESULT STDMETHODCALLTYPE GetVehicleMode(RouteVehicleMode* pVal) = 0;                         // 25
  virtual HRESULT STDMETHODCALLTYPE SetVehicleMode(RouteVehicleMode newVal) = 0;                        // 26
  // Puts every field back to the values listed above in one call.
  virtual HRESULT STDMETHODCALLTYPE ResetToDefaults() = 0;                                              // 27
};
COM_DECLARE_IID(IRouteConfigurationObject, "{CE73866E-B5F3-477D-AE7F-7D7D91E345E5}");

// A route: its waypoints in order (indexes 1 to the count, 16-bit; -1 none),
// the current waypoint, whether it is followed reversed, whether it changed
// since it was saved, and its configuration. Waypoints are handed out as new
// waypoint objects made from the route's records: changing one changes the
// route only through UpdateWaypointInRoute. An index outside 1..count
// answers S_FALSE, with a null waypoint where one is handed out. Distances
// are in the user's units (metres when metric, else feet). Slots 7 to 43.
struct IRouteObject : IDispatch {
  // A new configuration object holding a copy of the route's.
  virtual HRESULT STDMETHODCALLTYPE GetRouteConfiguration(IRouteConfigurationObject** pVal) = 0;        // 7
  // Adds the user waypoint at the end and hands back a new waypoint object made from the route's
  // record.
  virtual HRESULT STDMETHODCALLTYPE AddUserWaypointToEndOfRoute(IWaypointUserObject* inWaypoint,
                                                                IWaypointObject** outWaypoint) = 0;     // 8
  virtual HRESULT STDMETHODCALLTYPE GetRouteBeginning(IWaypointObject** outWaypoint) = 0;               // 9
  virtual HRESULT STDMETHODCALLTYPE GetRouteEnd(IWaypointObject** outWaypoint) = 0;                     // 10
  // With 5 waypoints, indexes 1 to 5 answer S_OK. GetWaypoint(0) or GetWaypoint(6) answers S_FALSE
  // with a null waypoint, and SUCCEEDED treats S_FALSE as success, so check the pointer or compare
  // with S_OK.
  virtual HRESULT STDMETHODCALLTYPE GetWaypoint(SHORT inIndex, IWaypointObject** outWaypoint) = 0;      // 11
  // A SHORT, so at most 32767 waypoints can be counted.
  virtual HRESULT STDMETHODCALLTYPE GetWaypointCount(SHORT* pVal) = 0;                                  // 12
  // 1 when the route is followed reversed, else 0.
  virtual HRESULT STDMETHODCALLTYPE IsRouteReversed(SHORT* pVal) = 0;                                   // 13
  // Answers whether the route changed since it was last saved.
  virtual HRESULT STDMETHODCALLTYPE NeedsToBeSaved(VARIANT_BOOL* pVal) = 0;                             // 14
  // The one way a change made to a handed-out waypoint object reaches the route.
  virtual HRESULT STDMETHODCALLTYPE UpdateWaypointInRoute(IWaypointObject* inWaypoint) = 0;             // 15
  // Its out flag is a VARIANT_BOOL, unlike IsRouteReversed's SHORT 1 or 0.
  virtual HRESULT STDMETHODCALLTYPE ReverseRoute(VARIANT_BOOL* outReversed) = 0;                        // 16
  virtual HRESULT STDMETHODCALLTYPE DeleteWaypoint(IWaypointObject* inWaypoint) = 0;                    // 17
  // inIndex is 1-based. The new waypoint goes before the one now at that index.
  virtual HRESULT STDMETHODCALLTYPE InsertUserWaypointBefore(IWaypointUserObject* inWaypoint, SHORT inIndex,
                                                             IWaypointObject** outWaypoint) = 0;        // 18
  virtual HRESULT STDMETHODCALLTYPE SetCurrentWaypoint(IWaypointObject* inWaypoint) = 0;                // 19
  virtual HRESULT STDMETHODCALLTYPE GetCurrentWaypoint(IWaypointObject** outWaypoint) = 0;              // 20
  // Takes the WaypointMode that decides which steps count as waypoints.
  virtual HRESULT STDMETHODCALLTYPE GetNextWaypoint(WaypointMode inMode, IWaypointObject** outWaypoint) = 0;  // 21
  virtual HRESULT STDMETHODCALLTYPE SetNextWaypointAlongRoute(WaypointMode inMode,
                                                              IWaypointObject** outWaypoint) = 0;       // 22
  virtual HRESULT STDMETHODCALLTYPE SetPreviousWaypointAlongRoute(WaypointMode inMode,
                                                                  IWaypointObject** outWaypoint) = 0;   // 23
  // Takes a Mode, a WaypointMode and a 1-based index, and hands out a waypoint and a text
  // together.
  virtual HRESULT STDMETHODCALLTYPE ExploreRouteForward(Mode inMode, WaypointMode inWaypointMode, SHORT inIndex,
                                                        IWaypointObject** outWaypoint, BSTR* outDescription) = 0;  // 24
  virtual HRESULT STDMETHODCALLTYPE ExploreRouteBackward(Mode inMode, WaypointMode inWaypointMode, SHORT inIndex,
                                                         IWaypointObject** outWaypoint, BSTR* outDescription) = 0;  // 25
  virtual HRESULT STDMETHODCALLTYPE TotalRouteDistanceDescription(BSTR* outDescription) = 0;           // 26
  virtual HRESULT STDMETHODCALLTYPE SetCurrentWaypointToNearest(ILocationObject* inLocation,
                                                                IWaypointObject** outWaypoint) = 0;     // 27
  virtual HRESULT STDMETHODCALLTYPE DistanceToBeginningOfRouteDescription(ILocationObject* inLocation,
                                                                          BSTR* outDescription) = 0;    // 28
  virtual HRESULT STDMETHODCALLTYPE SetCurrentToNextWaypointNearestLocation(WaypointMode inMode,
                                                                            ILocationObject* inLocation,
                                                                            IWaypointObject** outWaypoint) = 0;  // 29
  virtual HRESULT STDMETHODCALLTYPE DistanceToEndOfRouteDescription(ILocationObject* inLocation,
                                                                    BSTR* outDescription) = 0;          // 30
  // A SHORT of percent for the given location.
  virtual HRESULT STDMETHODCALLTYPE PercentComplete(ILocationObject* inLocation, SHORT* outPercent) = 0;  // 31
  // inSpeed is a whole SHORT. GetETAAccurate at slot 41 takes a double speed and the distance to
  // the next waypoint.
  virtual HRESULT STDMETHODCALLTYPE GetETA(ILocationObject* inLocation, IWaypointObject* inWaypoint, SHORT inSpeed,
                                           BSTR* outETA) = 0;                                          // 32
  virtual HRESULT STDMETHODCALLTYPE GetNearestWaypoint(ILocationObject* inLocation,
                                                       IWaypointObject** outWaypoint) = 0;              // 33
  virtual HRESULT STDMETHODCALLTYPE GetNextWaypointNearestLocation(WaypointMode inMode, ILocationObject* inLocation,
                                                                   IWaypointObject** outWaypoint) = 0;  // 34
  virtual HRESULT STDMETHODCALLTYPE GetWaypointDescription(ILocationObject* inLocation, IWaypointObject* inWaypoint,
                                                           IWaypointConfigurationObject* inConfig,
                                                           BSTR* outDescription) = 0;                   // 35
  virtual HRESULT STDMETHODCALLTYPE GetNextTurn(IWaypointObject** outWaypoint) = 0;                     // 36
  virtual HRESULT STDMETHODCALLTYPE GetCurrentWaypointIndex(SHORT* pVal) = 0;                           // 37
  virtual HRESULT STDMETHODCALLTYPE AddWaypointToEndOfRoute(IWaypointObject* inWaypoint) = 0;           // 38
  virtual HRESULT STDMETHODCALLTYPE SetType(RouteType inType) = 0;                                      // 39
  // Like slot 31 but also given the distance to the next waypoint as a double.
  virtual HRESULT STDMETHODCALLTYPE PercentCompleteAccurate(ILocationObject* inLocation, double inDistanceToNext,
                                                            SHORT* outPercent) = 0;                    // 40
  virtual HRESULT STDMETHODCALLTYPE GetETAAccurate(ILocationObject* inLocation, IWaypointObject* inWaypoint,
                                                   double inDistanceToNext, double inSpeed, BSTR* outETA) = 0;  // 41
  virtual HRESULT STDMETHODCALLTYPE GetDirectNextWaypointNearestLocation(ILocationObject* inLocation,
                                                                         IWaypointObject** outWaypoint) = 0;  // 42
  // In the user's units: a metric route 1.5 km long answers 1500, and the same route in imperial
  // answers about 4921 feet.
  virtual HRESULT STDMETHODCALLTYPE TotalRouteDistance(LONG* pVal) = 0;                                 // 43
};
// The IID of what IGPSCore::RouteGet hands out and RouteSet takes.
COM_DECLARE_IID(IRouteObject, "{86FD4B0C-9D42-47C5-A155-E100E3629C54}");

// The engine's interface: the user program's one door into the engine. Slots
// 7 to 185.
//
// Every method, unless its comment says otherwise:
// - runs whole under the engine's object lock, which every tick also takes,
//   so calls and ticks never overlap. The lock is re-entrant: the event
//   callback, called with it held, may call back in on the same thread.
//   SystemProprietaryFeatures and slots 93 to 102 take no lock;
// - refuses a null out pointer with E_POINTER and then does nothing else;
// - answers S_OK or a failure code; S_FALSE (1) only where its comment says;
// - gives flags as VARIANT_TRUE (-1) or VARIANT_FALSE;
// - hands a list back in an [in,out] VARIANT as a one-dimensional SAFEARRAY
//   of objects or texts, made by the engine; the caller frees it with
//   VariantClear;
// - leaves what it hands out (texts, lists, object references) to the caller
//   to free; what is passed in stays the caller's. Settings objects handed
//   out are copies: a change counts once passed to the matching Set method;
// - given a Mode, works from the virtual position in VirtualMode and from the
//   receiver's fix in GPSMode.
struct IGPSCore : IDispatch {
  // The engine builds the system settings object as a copy. Edits to it count only after
  // SystemSetSettings at slot 8.
  virtual HRESULT STDMETHODCALLTYPE SystemGetSettings(ISystemSettingsObject** pVal) = 0;            // 7
  virtual HRESULT STDMETHODCALLTYPE SystemSetSettings(ISystemSettingsObject* pNewVal) = 0;          // 8
  // The engine's defaults, with nothing the user has set applied.
  virtual HRESULT STDMETHODCALLTYPE SystemGetDefaultSettings(ISystemSettingsObject** pVal) = 0;     // 9
  // pResult is "OK" on success, otherwise words for what failed (still S_OK).
  virtual HRESULT STDMETHODCALLTYPE Start(BSTR inSettingsDirectory, BSTR inUserSerialNumber,
                                          BSTR* pResult) = 0;                                       // 10
  virtual HRESULT STDMETHODCALLTYPE GetNumberOfMapsLoaded(SHORT* outNumberOfMapsLoaded) = 0;        // 11
  virtual HRESULT STDMETHODCALLTYPE GetNearestIntersectionLocation(ILocationObject* inLocation,
                                                                   IIntersectionObject** outIntersection) = 0;  // 12
  // Also ends the event callback registration made at slot 63.
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;                                                     // 13
  virtual HRESULT STDMETHODCALLTYPE SystemGetVersion(BSTR* outVersion) = 0;                         // 14
  virtual HRESULT STDMETHODCALLTYPE SystemGetCopyright(BSTR* outCopyright) = 0;                     // 15
  // Hands out the virtual position object, which IVirtualObject reads.
  virtual HRESULT STDMETHODCALLTYPE VirtualGet(IVirtualObject** outVirtual) = 0;                    // 16
  // Places the virtual position at the given location, facing inInitialHeading degrees.
  virtual HRESULT STDMETHODCALLTYPE VirtualSet(ILocationObject* inLocation,
                                               SHORT inInitialHeading) = 0;                         // 17
  virtual HRESULT STDMETHODCALLTYPE WhereAmI(Mode inMode, IWhereAmIObject** outWhereAmI) = 0;       // 18
  // Each move at 19 to 22 comes back as words describing what the move found.
  virtual HRESULT STDMETHODCALLTYPE VirtualForward(BSTR* outDescription) = 0;                       // 19
  virtual HRESULT STDMETHODCALLTYPE VirtualTurnLeft(BSTR* outDescription) = 0;                      // 20
  virtual HRESULT STDMETHODCALLTYPE VirtualTurnRight(BSTR* outDescription) = 0;                     // 21
  virtual HRESULT STDMETHODCALLTYPE VirtualBackup(BSTR* outDescription) = 0;                        // 22
  virtual HRESULT STDMETHODCALLTYPE GetNearestIntersection(Mode inMode,
                                                           IIntersectionObject** outIntersection) = 0;  // 23
  virtual HRESULT STDMETHODCALLTYPE GetNextIntersectionAhead(Mode inMode,
                                                             IIntersectionObject** outIntersection) = 0;  // 24
  // Answers what the map engine answers.
  virtual HRESULT STDMETHODCALLTYPE FindAvailableMaps(BSTR mapSearchString,
                                                      VARIANT* pInOutListOfMatchingMaps) = 0;       // 25
  virtual HRESULT STDMETHODCALLTYPE GPSGetSettings(IGPSSettingsObject** outGPSSettings) = 0;        // 26
  virtual HRESULT STDMETHODCALLTYPE GPSGetDefaultSettings(IGPSSettingsObject** outGPSSettings) = 0; // 27
  // outPortOpened: whether the receiver was reopened and opened (false when
  // the change did not need it reopened, and before Start). A
  // heading-averaging time outside 1 to 300 seconds is stored as 5 and written
  // back into inGPSSettings.
  virtual HRESULT STDMETHODCALLTYPE GPSSetSettings(IGPSSettingsObject* inGPSSettings,
                                                   VARIANT_BOOL* outPortOpened) = 0;                // 28
  // Starts a trace file. GPSInsertAnnotationIntoRecording at slot 114 writes text into the trace,
  // and GPSStopRecording at 30 ends it.
  virtual HRESULT STDMETHODCALLTYPE GPSStartRecording(BSTR inTraceFileToCreate) = 0;                // 29
  virtual HRESULT STDMETHODCALLTYPE GPSStopRecording() = 0;                                         // 30
  virtual HRESULT STDMETHODCALLTYPE GPSGetStatus(IGPSStatusObject** outStatus) = 0;                 // 31
  virtual HRESULT STDMETHODCALLTYPE GPSGet(IGPSObject** outGPS) = 0;                                // 32
  // Polls the receiver at once. Slots 62 and 111 turn the automatic polling off and on.
  virtual HRESULT STDMETHODCALLTYPE GPSForcePoll(VARIANT_BOOL* outDataReadFromGPS) = 0;             // 33
  virtual HRESULT STDMETHODCALLTYPE DestinationGet(IDestinationObject** outDestination) = 0;        // 34
  // A second way to set the destination, next to DestinationSetByAddress at 86 and
  // DestinationSetByPOI at 127. DestinationClear at 54 removes it.
  virtual HRESULT STDMETHODCALLTYPE DestinationSetByLocation(ILocationObject* inLocation) = 0;      // 35
  virtual HRESULT STDMETHODCALLTYPE GetHeading(Mode inMode, HeadingType inHeadingType,
                                               BSTR* outHeading) = 0;                               // 36
  virtual HRESULT STDMETHODCALLTYPE GetHeadingDegrees(Mode inMode, SHORT* outHeadingDegrees) = 0;   // 37
  virtual HRESULT STDMETHODCALLTYPE GetLocation(Mode inMode, ILocationObject** outLocation) = 0;    // 38
  virtual HRESULT STDMETHODCALLTYPE IsHeadingValid(Mode inMode, VARIANT_BOOL* outHeadingValid) = 0; // 39
  // Hands the categories back as a list in the VARIANT; the caller frees it with VariantClear.
  virtual HRESULT STDMETHODCALLTYPE POIGetCategories(VARIANT* pInOutListOfCategories) = 0;          // 40
  virtual HRESULT STDMETHODCALLTYPE POIGetSubCategories(IPOICategoryObject* inPOICategory,
                                                        VARIANT* pInOutListOfSubCategories) = 0;    // 41
  // Hands out the nearest point and, separately, the LONG count found.
  // POIsGetNumberFoundFromPreviousSearch at 74 reads the count again later.
  virtual HRESULT STDMETHODCALLTYPE POIsFindNearestByLocation(ILocationObject* inLocationToUse,
                                                              IPOIObject** outNearestPOI,
                                                              LONG* outNumberOfPOIsFound) = 0;      // 42
  virtual HRESULT STDMETHODCALLTYPE POIGetNumberOfCommercialFilesLoaded(LONG* outCommercialPOIsLoaded) = 0;  // 43
  virtual HRESULT STDMETHODCALLTYPE POIsGetNumberOfUser(LONG* outNumberOfUserPOIs) = 0;             // 44
  virtual HRESULT STDMETHODCALLTYPE POIGet(LONG inPoiIndex, IPOIObject** outPoi) = 0;               // 45
  virtual HRESULT STDMETHODCALLTYPE POIsFindByLocation(ILocationObject* inLocationToUse,
                                                       IPOISearchConfigurationObject* inPOISearchConfiguration,
                                                       IPOIObject** outNearestPOI,
                                                       LONG* outNumberOfPOIsFound) = 0;             // 46
  virtual HRESULT STDMETHODCALLTYPE POICreateUser(ILocationObject* inLocationToUse,
                                                  IPOIObject** outUserPOI) = 0;                     // 47
  // Steps through the user's points by passing the index of the previous one.
  virtual HRESULT STDMETHODCALLTYPE POIGetUserNext(LONG inPreviousUserPOIIndex,
                                                   IPOIObject** outPoi) = 0;                        // 48
  virtual HRESULT STDMETHODCALLTYPE POIsFindNearest(Mode inMode, IPOIObject** outNearestPOI,
                                                    LONG* outNumberPOIsFound) = 0;                  // 49
  virtual HRESULT STDMETHODCALLTYPE POIsFind(Mode inMode,
                                             IPOISearchConfigurationObject* inPOISearchConfiguration,
                                             IPOIObject** outNearestPOI,
                                             LONG* outNumberOfPOIsFound) = 0;                       // 50
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeading(Mode inMode,
                                                          ILocationObject* inLocationTo,
                                                          BSTR* outDescription) = 0;                // 51
  // Its out flag tells whether a point was deleted; it is a separate value from the HRESULT.
  virtual HRESULT STDMETHODCALLTYPE POIDelete(IPOIObject* inPOI, VARIANT_BOOL* outDeleted) = 0;     // 52
  virtual HRESULT STDMETHODCALLTYPE POIUpdate(IPOIObject* inPOI, VARIANT_BOOL* outModified) = 0;    // 53
  virtual HRESULT STDMETHODCALLTYPE DestinationClear() = 0;                                         // 54
  // Null (and S_OK) when no event is kept.
  virtual HRESULT STDMETHODCALLTYPE GetLastAutomaticEvent(IAutomaticEventObject** outAutomaticEvent) = 0;  // 55
  // Hands back a list of event objects in the VARIANT.
  virtual HRESULT STDMETHODCALLTYPE GetLastTenAutomaticEvents(VARIANT* pInOutListOfAutomaticEvents) = 0;  // 56
  // The engine's current Mode is read and set at 57 and 58.
  virtual HRESULT STDMETHODCALLTYPE SystemGetCurrentMode(Mode* outMode) = 0;                        // 57
  virtual HRESULT STDMETHODCALLTYPE SystemSetCurrentMode(Mode inMode) = 0;                          // 58
  virtual HRESULT STDMETHODCALLTYPE LookaroundGetSettings(ILookaroundSettingsObject** outLookaroundSettings) = 0;  // 59
  virtual HRESULT STDMETHODCALLTYPE LookaroundGetDefaultSettings(
      ILookaroundSettingsObject** outLookaroundSettings) = 0;                                       // 60
  // A null object changes nothing and answers S_OK.
  virtual HRESULT STDMETHODCALLTYPE LookaroundSetSettings(ILookaroundSettingsObject* inLookaroundSettings) = 0;  // 61
  virtual HRESULT STDMETHODCALLTYPE GPSTurnOffAutomaticPolling() = 0;                               // 62
  // The engine keeps the object's IAutoEventCallback (none when it has none) until
  // the next registration or Stop. A null object is refused with E_POINTER.
  virtual HRESULT STDMETHODCALLTYPE RegisterUIAutoEventCallback(IUnknown* inAutoEvent) = 0;         // 63
  // Turns the automatic look-around announcements on or off as a whole.
  virtual HRESULT STDMETHODCALLTYPE EngageUIAutoLookaroundEvents(VARIANT_BOOL inAutoLookaroundEngaged) = 0;  // 64
  // Each Mode has its own pedometer, so resetting one leaves the other counting.
  virtual HRESULT STDMETHODCALLTYPE PedometerReset(Mode inGPSOrVirtualMode) = 0;                    // 65
  virtual HRESULT STDMETHODCALLTYPE PedometerGet(Mode inGPSOrVirtualMode, BSTR* outDistance) = 0;   // 66
  virtual HRESULT STDMETHODCALLTYPE GPSGetTime(IGPSTimeObject** outTime) = 0;                       // 67
  virtual HRESULT STDMETHODCALLTYPE LoadedCountryMaps(SHORT* outLoadedCountryMaps) = 0;             // 68
  virtual HRESULT STDMETHODCALLTYPE LoadedProvincialMaps(SHORT* outLoadedProvincialMaps) = 0;       // 69
  virtual HRESULT STDMETHODCALLTYPE LoadedStateMaps(SHORT* outLoadedStateMaps) = 0;                 // 70
  virtual HRESULT STDMETHODCALLTYPE LoadedRegionalMaps(SHORT* outLoadedRegionalMaps) = 0;           // 71
  // Answers what the map engine answers.
  virtual HRESULT STDMETHODCALLTYPE SystemSetMapMemoryAllocated(SHORT inMemoryToUseInKB) = 0;       // 72
  // Hands the paired devices back as a list in the VARIANT.
  virtual HRESULT STDMETHODCALLTYPE GPSFindAvailableBluetoothDevices(VARIANT* pInOutListOfDevices) = 0;  // 73
  virtual HRESULT STDMETHODCALLTYPE POIsGetNumberFoundFromPreviousSearch(LONG* outNumberOfPOIsFound) = 0;  // 74
  // Each Mode has its own route settings, and slots 75 to 77 take that Mode.
  virtual HRESULT STDMETHODCALLTYPE RouteGetSettings(Mode inMode,
                                                     IRouteSettingsObject** outRouteSettings) = 0;  // 75
  virtual HRESULT STDMETHODCALLTYPE RouteGetDefaultSettings(Mode inMode,
                                                            IRouteSettingsObject** outRouteSettings) = 0;  // 76
  virtual HRESULT STDMETHODCALLTYPE RouteSetSettings(Mode inMode,
                                                     IRouteSettingsObject* inRouteSettings) = 0;    // 77
  virtual HRESULT STDMETHODCALLTYPE RouteSet(IRouteObject* inRoute) = 0;                            // 78
  // S_FALSE when no route is open.
  virtual HRESULT STDMETHODCALLTYPE RouteGet(IRouteObject** outRoute) = 0;                          // 79
  virtual HRESULT STDMETHODCALLTYPE RouteClose() = 0;                                               // 80
  // Reverses the open route. IRouteObject::ReverseRoute does the same on a route object.
  virtual HRESULT STDMETHODCALLTYPE RouteReverse(VARIANT_BOOL* outReversed) = 0;                    // 81
  virtual HRESULT STDMETHODCALLTYPE RouteVirtualExploreForward(WaypointMode inWaypointMode,
                                                               IWaypointObject** outWaypoint,
                                                               BSTR* outDescription) = 0;           // 82
  virtual HRESULT STDMETHODCALLTYPE RouteVirtualExploreBackward(WaypointMode inWaypointMode,
                                                                IWaypointObject** outWaypoint,
                                                                BSTR* outDescription) = 0;          // 83
  // Builds a route from inMode's position using the configuration passed. outCreated says whether
  // a route was made.
  virtual HRESULT STDMETHODCALLTYPE RouteCreateAutomatic(Mode inMode,
                                                         IRouteConfigurationObject* inRouteConfiguration,
                                                         VARIANT_BOOL* outCreated) = 0;             // 84
  virtual HRESULT STDMETHODCALLTYPE RouteRecalculate(Mode inMode,
                                                     VARIANT_BOOL* outRecalculated) = 0;            // 85
  virtual HRESULT STDMETHODCALLTYPE DestinationSetByAddress(IAddressObject* inAddress) = 0;         // 86
  // Gives words and a following flag together.
  virtual HRESULT STDMETHODCALLTYPE RouteFollow(BSTR* outDescription,
                                                VARIANT_BOOL* outFollowing) = 0;                    // 87
  virtual HRESULT STDMETHODCALLTYPE GetDistanceAndHeadingAndName(Mode inMode,
                                                                 ILocationObject* inLocationTo,
                                                                 IDescriptionConfigurationObject* inConfig,
                                                                 BSTR* outDescription) = 0;         // 88
  // Sets the position and heading in degrees by hand, in place of the receiver's reading.
  virtual HRESULT STDMETHODCALLTYPE GPSForceLocation(ILocationObject* inLocation,
                                                     SHORT inHeading) = 0;                          // 89
  virtual HRESULT STDMETHODCALLTYPE DestinationWhereIs(Mode inMode,
                                                       IDescriptionConfigurationObject* inConfig,
                                                       BSTR* outDescription) = 0;                   // 90
  virtual HRESULT STDMETHODCALLTYPE RouteActive(VARIANT_BOOL* outActive) = 0;                       // 91
  // Turns on or off the keeping of events that slots 55 and 56 read.
  virtual HRESULT STDMETHODCALLTYPE EnableHistoryOfAutomaticEvents(VARIANT_BOOL inEnableHistoryOfEvents) = 0;  // 92
  // Slots 93 to 102: Talking Lights beacons are not offered. These answer S_OK at
  // once and take no lock; a null pointer is not refused. What they hand out
  // is empty: 0, a null object, an emptied (VT_EMPTY) list.
  virtual HRESULT STDMETHODCALLTYPE TalkingLightsDatabaseLoad(BSTR inDatabaseFile,
                                                              LONG* outLightsLoaded) = 0;           // 93
  virtual HRESULT STDMETHODCALLTYPE TalkingLightsDatabaseClose() = 0;                               // 94
  virtual HRESULT STDMETHODCALLTYPE TalkingLightsGetNumberOfActiveLights(LONG* outNumberOfActiveLights) = 0;  // 95
  virtual HRESULT STDMETHODCALLTYPE TalkingLightsGetAllLightIds(VARIANT* pInOutListOfLightIds) = 0; // 96
  virtual HRESULT STDMETHODCALLTYPE TalkingLightsGet(BSTR inLightId,
                                                     ITalkingLightObject** outLight) = 0;           // 97
  virtual HRESULT STDMETHODCALLTYPE TalkingLightsAddOrUpdate(ITalkingLightObject* inLight,
                                                             LONG* outResult) = 0;                  // 98
  virtual HRESULT STDMETHODCALLTYPE TalkingLightsDelete(ITalkingLightObject* inLight,
                                                        LONG* outResult) = 0;                       // 99
  virtual HRESULT STDMETHODCALLTYPE TalkingLightsGetNearest(ITalkingLightObject** outLight) = 0;    // 100
  virtual HRESULT STDMETHODCALLTYPE TalkingLightsGetMinAmplitudePercentage(SHORT* outPercentage) = 0;  // 101
  virtual HRESULT STDMETHODCALLTYPE TalkingLightsSetMinAmplitudePercentage(SHORT inPercentage) = 0; // 102
  // Places the virtual position on the map named.
  virtual HRESULT STDMETHODCALLTYPE VirtualSetToMap(BSTR inMapName) = 0;                            // 103
  virtual HRESULT STDMETHODCALLTYPE POIGetLastLookaroundFound(IPOIObject** outPoi) = 0;             // 104
  // Hands the engine a raw NMEA text in place of a receiver read.
  virtual HRESULT STDMETHODCALLTYPE GPSExternalNmeaDataUpdate(BSTR inNmeaRawData) = 0;              // 105
  virtual HRESULT STDMETHODCALLTYPE GPSSetHeading(SHORT inHeadingDegrees) = 0;                      // 106
  virtual HRESULT STDMETHODCALLTYPE SystemSetTestMode(VARIANT_BOOL inTestMode) = 0;                 // 107
  virtual HRESULT STDMETHODCALLTYPE TalkingLightsSyncGPSLocation(VARIANT_BOOL inSync) = 0;          // 108
  // Does nothing: the result is always false.
  virtual HRESULT STDMETHODCALLTYPE TalkingLightsIsSyncingGPSLocation(VARIANT_BOOL* outSyncing) = 0;  // 109
  // Does nothing: the result is always false.
  virtual HRESULT STDMETHODCALLTYPE GPSCalibrateInertialReceiver(VARIANT_BOOL* outCalibrated) = 0;  // 110
  virtual HRESULT STDMETHODCALLTYPE GPSTurnOnAutomaticPolling() = 0;                                // 111
  // Its out flag says whether the resource named was loaded.
  virtual HRESULT STDMETHODCALLTYPE SystemSetResources(BSTR inResourceToLoad,
                                                       VARIANT_BOOL* outResourceLoaded) = 0;        // 112
  virtual HRESULT STDMETHODCALLTYPE RouteSetCurrentToNextWaypointNearestLocation(
      ILocationObject* inLocation, IWaypointObject** outWaypoint) = 0;                              // 113
  virtual HRESULT STDMETHODCALLTYPE GPSInsertAnnotationIntoRecording(BSTR inMessageToInsert) = 0;   // 114
  // A SHORT count of cache pages. Slots 116 and 117 give SHORT kilobytes, so each value stays at
  // or below 32767.
  virtual HRESULT STDMETHODCALLTYPE SystemSetPOICachePagesAllocatedSQL(SHORT inCachePages) = 0;     // 115
  virtual HRESULT STDMETHODCALLTYPE SystemSetPOIMemoryAllocatedRME(SHORT inMemoryToUseInKB) = 0;    // 116
  virtual HRESULT STDMETHODCALLTYPE SystemSetPOIMemoryAllocatedSQL(SHORT inMemoryToUseInKB) = 0;    // 117
  // Describes the distance the last search covered. Slot 119 says whether that search reached its
  // maximum distance.
  virtual HRESULT STDMETHODCALLTYPE POIGetLastSearchDistanceDescription(BSTR* outSearchedDistance) = 0;  // 118
  virtual HRESULT STDMETHODCALLTYPE POIGetLastSearchExceededMaxDistance(VARIANT_BOOL* outMaxLimitReached) = 0;  // 119
  // Slots 120 to 122 have no operation in this system: they keep the later
  // slots at their numbers and answer E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE Reserved120() = 0;                                              // 120
  virtual HRESULT STDMETHODCALLTYPE Reserved121() = 0;                                              // 121
  virtual HRESULT STDMETHODCALLTYPE Reserved122() = 0;                                              // 122
  virtual HRESULT STDMETHODCALLTYPE POIGetAllCategories(VARIANT* pInOutListOfCategories,
                                                        VARIANT_BOOL inIncludeUserPrivateOnly) = 0; // 123
  virtual HRESULT STDMETHODCALLTYPE POIGetAllSubCategories(IPOICategoryObject* inPOICategory,
                                                           VARIANT_BOOL inIncludeUserPrivateOnly,
                                                           VARIANT* pInOutListOfSubCategories) = 0; // 124
  virtual HRESULT STDMETHODCALLTYPE POIAdd(IPOIObject** inOutPOIToUse,
                                           VARIANT_BOOL* outSucceeded) = 0;                         // 125
  // Answers for any location and heading the caller passes, not the current position.
  virtual HRESULT STDMETHODCALLTYPE WhereAmIAtLocation(ILocationObject* inLocation,
                                                       SHORT inHeading,
                                                       IWhereAmIObject** outWhereAmI) = 0;          // 126
  virtual HRESULT STDMETHODCALLTYPE DestinationSetByPOI(IPOIObject* inPOI) = 0;                     // 127
  virtual HRESULT STDMETHODCALLTYPE POIGetUser(LONG inUserPOIIndex, IPOIObject** outPoi) = 0;       // 128
  virtual HRESULT STDMETHODCALLTYPE POIGetAllUserNamesAndKeys(VARIANT* pInOutNames,
                                                              VARIANT* pInOutKeys,
                                                              LONG* outNumberFound) = 0;            // 129
  // RouteSave and RouteLoad each report success in their own out flag.
  virtual HRESULT STDMETHODCALLTYPE RouteSave(BSTR inFileName, VARIANT_BOOL* outSaved) = 0;         // 130
  virtual HRESULT STDMETHODCALLTYPE RouteLoad(BSTR inFileName, VARIANT_BOOL* outLoaded) = 0;        // 131
  // Caps the maps loaded. Slot 133 caps the commercial point files the same way.
  virtual HRESULT STDMETHODCALLTYPE SystemSetNumberMaxMaps(SHORT inMaxNumberOfMapsAllowed) = 0;     // 132
  virtual HRESULT STDMETHODCALLTYPE SystemSetNumberMaxCommercialPOIFiles(
      SHORT inMaxNumberOfCommercialPOIFilesAllowed) = 0;                                            // 133
  // The name of the file written comes back in inOutFileName in place of the
  // caller's text, which the engine frees.
  virtual HRESULT STDMETHODCALLTYPE RouteSaveDirections(WaypointMode inWaypointMode,
                                                        VARIANT_BOOL inIncludeWaypointNumbers,
                                                        BSTR* inOutFileName,
                                                        VARIANT_BOOL* outSaved) = 0;                // 134
  // Moves the virtual exploration to the waypoint at the 1-based index given. Slots 136 and 137
  // move it to the end and the start.
  virtual HRESULT STDMETHODCALLTYPE RouteVirtualExploreSet(SHORT inWaypointIndexToSet,
                                                           IWaypointObject** outWaypoint,
                                                           BSTR* outDescription) = 0;               // 135
  virtual HRESULT STDMETHODCALLTYPE RouteVirtualExploreSetEnd(IWaypointObject** outWaypoint,
                                                              BSTR* outDescription) = 0;            // 136
  virtual HRESULT STDMETHODCALLTYPE RouteVirtualExploreSetStart(IWaypointObject** outWaypoint,
                                                                BSTR* outDescription) = 0;          // 137
  // Slots 138 and 139 find maps by city and by postal text.
  virtual HRESULT STDMETHODCALLTYPE AddressFindMapsForCitySearch(BSTR inSearchString,
                                                                 VARIANT* pInOutListOfMaps,
                                                                 LONG* outNumberFound) = 0;         // 138
  virtual HRESULT STDMETHODCALLTYPE AddressFindMapsForPostalSearch(BSTR inSearchString,
                                                                   VARIANT* pInOutListOfMaps,
                                                                   LONG* outNumberFound) = 0;       // 139
  // S_FALSE, with none found, for an empty or unknown map name or without the
  // address database.
  virtual HRESULT STDMETHODCALLTYPE AddressFindCity(BSTR inMapName,
                                                    IAddressSearchConfigurationObject* inConfig,
                                                    VARIANT* pInOutListOfResults,
                                                    LONG* outNumberFound) = 0;                      // 140
  // Reads what to find from inConfig. Its result type decides whether AddressGet can build the
  // address.
  virtual HRESULT STDMETHODCALLTYPE AddressFindStreet(IAddressSearchConfigurationObject* inConfig,
                                                      VARIANT* pInOutListOfResults,
                                                      LONG* outNumberFound) = 0;                    // 141
  virtual HRESULT STDMETHODCALLTYPE AddressFindStreetAddress(IAddressSearchConfigurationObject* inConfig,
                                                             VARIANT* pInOutListOfResults,
                                                             LONG* outNumberFound) = 0;             // 142
  // S_FALSE when no address is found.
  virtual HRESULT STDMETHODCALLTYPE AddressGet(IAddressSearchConfigurationObject* inConfig,
                                               IAddressObject** outAddress,
                                               VARIANT_BOOL* outFound) = 0;                         // 143
  // S_FALSE when no street is selected.
  virtual HRESULT STDMETHODCALLTYPE AddressGetCrossStreets(IAddressSearchConfigurationObject* inConfig,
                                                           VARIANT_BOOL inMatchZipPostalOnly,
                                                           VARIANT* pInOutListOfCrossStreets,
                                                           LONG* outNumberFound) = 0;               // 144
  // Gives the last search's points as texts in one list, shaped by inConfig.
  virtual HRESULT STDMETHODCALLTYPE POIGetLastSearchDescriptions(Mode inMode,
                                                                 IPOIDescriptionConfigurationObject* inConfig,
                                                                 VARIANT* pInOutListOfPOIDescriptionStrings,
                                                                 LONG* outNumberDescriptions) = 0;  // 145
  virtual HRESULT STDMETHODCALLTYPE LookaroundGetUrgencyReportingLevel(UrgencyLevel* outUrgencyLevel) = 0;  // 146
  // Sets the reporting level. For example UrgencyNormal holds back only UrgencyLow events.
  virtual HRESULT STDMETHODCALLTYPE LookaroundSetUrgencyReportingLevel(UrgencyLevel inUrgencyLevel) = 0;  // 147
  // As slot 140, among the postal maps: S_FALSE likewise.
  virtual HRESULT STDMETHODCALLTYPE AddressFindPostal(BSTR inMapName,
                                                      IAddressSearchConfigurationObject* inConfig,
                                                      VARIANT* pInOutListOfResults,
                                                      LONG* outNumberFound) = 0;                    // 148
  // In knots: 3 knots are 3 × 1852 m = 5.556 km an hour.
  virtual HRESULT STDMETHODCALLTYPE GPSSetMinSpeedForHeadingAveraging(double inMinSpeedKnots) = 0;  // 149
  virtual HRESULT STDMETHODCALLTYPE GPSGetMinSpeedForHeadingAveraging(double* outMinSpeedKnots) = 0;  // 150
  // Copies the named media file of a point to a new path and reports success in its own flag.
  virtual HRESULT STDMETHODCALLTYPE POIGetMediaFile(IPOIObject* inPOIWithMediaFile,
                                                    BSTR inMediaFileNameToRetrieve,
                                                    BSTR inPathToNewFile,
                                                    VARIANT_BOOL* outWasSuccessful) = 0;            // 151
  virtual HRESULT STDMETHODCALLTYPE POIGetUserNextFreeKey(LONG* outNextFreeKey) = 0;                // 152
  // Answers with words about what the vacuum of the user database did.
  virtual HRESULT STDMETHODCALLTYPE POIVaccuumUserDatabase(BSTR* outResults) = 0;                   // 153
  virtual HRESULT STDMETHODCALLTYPE RouteGetWaypointDescription(IWaypointObject* inWaypoint,
                                                                IWaypointConfigurationObject* inConfig,
                                                                BSTR* outDescription) = 0;          // 154
  virtual HRESULT STDMETHODCALLTYPE RouteIsOptimized(VARIANT_BOOL* outOptimized) = 0;               // 155
  // Rebuilds the route in its original form.
  virtual HRESULT STDMETHODCALLTYPE RouteRecalculateOriginal(VARIANT_BOOL* outRecalculated) = 0;    // 156
  virtual HRESULT STDMETHODCALLTYPE RoutePercentComplete(Mode inMode, SHORT* outPercent) = 0;       // 157
  virtual HRESULT STDMETHODCALLTYPE RouteGetETA(Mode inMode, IWaypointObject* inWaypoint,
                                                BSTR* outETA) = 0;                                  // 158
  // Tags belong to a subcategory. Slot 160 lists them with a SHORT count.
  virtual HRESULT STDMETHODCALLTYPE POIAddTag(IPOISubCategoryObject* inPoiSubCategory,
                                              BSTR inTagToAdd, VARIANT_BOOL* outSuccess) = 0;       // 159
  virtual HRESULT STDMETHODCALLTYPE POIGetTags(IPOISubCategoryObject* inPoiSubCategory,
                                               VARIANT* pInOutListOfTags,
                                               SHORT* outNumberTags) = 0;                           // 160
  // Lists the history for a Mode. Slot 162 fetches one entry by index.
  virtual HRESULT STDMETHODCALLTYPE HistoryGetList(Mode inMode, VARIANT* pInOutListOfItems,
                                                   SHORT* outNumberItems) = 0;                      // 161
  // S_FALSE for an index outside the list.
  virtual HRESULT STDMETHODCALLTYPE HistoryGetItem(SHORT inIndex,
                                                   ILocationObject** outLocation) = 0;              // 162
  // Favourites can be added from a location, an address or a point (slots 165 to 167); slot 168
  // counts them.
  virtual HRESULT STDMETHODCALLTYPE FavoritesGetList(Mode inMode, VARIANT* pInOutListOfItems,
                                                     SHORT* outNumberItems) = 0;                    // 163
  // S_FALSE for an index outside the list.
  virtual HRESULT STDMETHODCALLTYPE FavoritesGetItem(SHORT inIndex, IPOIObject** outPoi) = 0;       // 164
  virtual HRESULT STDMETHODCALLTYPE FavoritesAddLocation(ILocationObject* inLocation,
                                                         VARIANT_BOOL* outAdded) = 0;               // 165
  virtual HRESULT STDMETHODCALLTYPE FavoritesAddAddress(IAddressObject* inAddress,
                                                        VARIANT_BOOL* outAdded) = 0;                // 166
  virtual HRESULT STDMETHODCALLTYPE FavoritesAddPOI(IPOIObject* inPOI, VARIANT_BOOL* outAdded) = 0; // 167
  virtual HRESULT STDMETHODCALLTYPE FavoritesGetCount(SHORT* outCount) = 0;                         // 168
  // Annotations are listed, fetched, added and counted at 169 to 172. AnnotationsIsNear at 174
  // asks whether one is near the Mode's position.
  virtual HRESULT STDMETHODCALLTYPE AnnotationsGetList(Mode inMode, VARIANT* pInOutListOfItems,
                                                       SHORT* outNumberItems) = 0;                  // 169
  // S_FALSE for an index outside the list.
  virtual HRESULT STDMETHODCALLTYPE AnnotationsGetItem(Mode inMode, SHORT inIndex,
                                                       IPOIObject** outPoi,
                                                       BSTR* outDescription) = 0;                   // 170
  virtual HRESULT STDMETHODCALLTYPE AnnotationsAdd(IPOIObject* inPOI, VARIANT_BOOL* outAdded) = 0;  // 171
  virtual HRESULT STDMETHODCALLTYPE AnnotationsGetCount(SHORT* outCount) = 0;                       // 172
  // Makes a point at inMode's position, of the kind poiType names.
  virtual HRESULT STDMETHODCALLTYPE POICreate(Mode inMode, POICreationType poiType,
                                              IPOIObject** outPoi) = 0;                             // 173
  virtual HRESULT STDMETHODCALLTYPE AnnotationsIsNear(Mode inMode, VARIANT_BOOL* outIsNear) = 0;    // 174
  // Places the virtual position at an address or a point (slots 175 and 176).
  virtual HRESULT STDMETHODCALLTYPE VirtualSetByAddress(IAddressObject* inAddress) = 0;             // 175
  virtual HRESULT STDMETHODCALLTYPE VirtualSetByPOI(IPOIObject* inPOI) = 0;                         // 176
  // Sets the virtual heading. VirtualSetImpliedHeading at 178 takes the same SHORT of degrees.
  virtual HRESULT STDMETHODCALLTYPE VirtualSetHeading(SHORT inHeading) = 0;                         // 177
  virtual HRESULT STDMETHODCALLTYPE VirtualSetImpliedHeading(SHORT inHeading) = 0;                  // 178
  virtual HRESULT STDMETHODCALLTYPE VirtualCrossStreet(BSTR* outDescription) = 0;                   // 179
  // Loads the maps and points and counts the maps loaded. UnLoad at 181 is its counterpart.
  virtual HRESULT STDMETHODCALLTYPE SystemMapsPOIsLoad(SHORT* outMapsLoaded) = 0;                   // 180
  virtual HRESULT STDMETHODCALLTYPE SystemMapsPOIsUnLoad() = 0;                                     // 181
  // One of the methods that takes no lock.
  virtual HRESULT STDMETHODCALLTYPE SystemProprietaryFeatures(VARIANT_BOOL inProprietaryFeatures) = 0;  // 182
  virtual HRESULT STDMETHODCALLTYPE SystemUsingWinCE42(VARIANT_BOOL inUsingWinCE42) = 0;            // 183
  virtual HRESULT STDMETHODCALLTYPE VirtualGetOnStreetMessage(BSTR* outMessage) = 0;                // 184
  // Answers with a where-am-I object for the Mode's position, whose map, city and postal code
  // slots give the answer.
  virtual HRESULT STDMETHODCALLTYPE AddressGetCurrentMapCityPostal(Mode inMode,
                                                                   IWhereAmIObject** outWhereAmI) = 0;  // 185
};
// The one IID of the engine's interface. A client built against it relies on all 179 slots from 7
// to 185 keeping their places.
COM_DECLARE_IID(IGPSCore, "{C880A56D-375D-40F0-9FCC-1F03E6597210}");
