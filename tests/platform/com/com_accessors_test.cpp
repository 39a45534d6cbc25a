// Tests of the accessor bodies every server's getters and setters are written
// with, and of the VT_ARRAY|VT_VARIANT lists the servers hand out and read:
// null out pointers, texts with embedded NULs, memory running out at each
// allocation, empty lists, and lists of the wrong shape from a caller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/accessors.h"
#include "platform/com/runtime.h"
#include "platform/com/variant_array.h"
#include "tests/platform/com/test_counter.h"

namespace {

using comtest::CTestCounter;

// ---- helpers ------------------------------------------------------------------------

// Fails the n-th value allocation (counted from 1) while it lives, and only that one.
class FailNthValueAllocation {
 public:
  // Both counters are static, so the hook function can reach them; a new instance restarts the
  // count at zero, and two live instances would share and reset the same counters.
  explicit FailNthValueAllocation(int n) {
    asked_ = 0;
    failAt_ = n;
    com::SetValueAllocationFaultForTest(&Fails);
  }
  // Clearing the hook here limits the fault to the object's scope. Copying is deleted so that no
  // second destructor clears the hook while the first object still expects it.
  ~FailNthValueAllocation() { com::SetValueAllocationFaultForTest(nullptr); }
  FailNthValueAllocation(const FailNthValueAllocation&) = delete;
  FailNthValueAllocation& operator=(const FailNthValueAllocation&) = delete;
  // Counts how many allocations have consulted the hook since construction.
  // EveryFailedAllocationLeavesNothingBehind reads it inside the scope to learn how many
  // allocations a whole successful run makes.
  static int Asked() { return asked_; }

 private:
  // Each consulted allocation raises asked_, and only the one where it equals failAt_ fails. With
  // n = 2 the first allocation succeeds, the second fails, and the third and later succeed again.
  static bool Fails() { return ++asked_ == failAt_; }
  static inline int asked_ = 0;
  static inline int failAt_ = 0;
};

// A new counter whose total is `total`, one reference: an IDispatch, as the
// servers' objects are.
IDispatch* MakeCounter(LONG total) {
  CTestCounter* made = nullptr;
  // A failed creation gives nullptr, which ComVariantArray::SetUp asserts against.
  if (CTestCounter::CreateObject(&made) != S_OK) return nullptr;
  // Returning this as IDispatch* relies on ITestCounter deriving from IDispatch.
  ITestCounter* counter = made;
  LONG ignored = 0;
  // A new counter's total starts at zero, so Add(20) makes a counter whose total is 20; the
  // returned running total is not needed.
  counter->Add(total, &ignored);
  return counter;
}

// The total of the counter behind `object`, -1 for anything else.
LONG TotalOf(IUnknown* object) {
  ITestCounter* counter = nullptr;
  LONG total = -1;
  // Querying ITestCounter makes nullptr and objects of other classes give -1. Add(0) reads the
  // total without changing it, and the extra reference is released, so the object's reference
  // count is as it was.
  if (object != nullptr && SUCCEEDED(object->QueryInterface(IID_ITestCounter, reinterpret_cast<void**>(&counter)))) {
    counter->Add(0, &total);
    counter->Release();
  }
  return total;
}

// BstrView reads the stored length, so embedded NULs are kept in the copy that is compared.
std::u16string Text(BSTR b) { return std::u16string(com::BstrView(b)); }

// The length of 5 is passed explicitly: built from the literal alone, the string would stop at the
// NUL and hold only "ab".
const std::u16string kWithNul(u"ab\0cd", 5);

// ---- BSTR views ---------------------------------------------------------------------

TEST(ComAccessors, BstrViewReadsByStoredLength) {
  EXPECT_TRUE(com::BstrView(nullptr).empty());
  // SysAllocStringLen copies by count, so the NUL and "cd" become part of the stored text.
  BSTR text = SysAllocStringLen(kWithNul.data(), static_cast<UINT>(kWithNul.size()));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(com::BstrView(text), kWithNul);  // not cut at the NUL
  EXPECT_EQ(com::BstrView(text).data(), text);  // a view, not a copy
  SysFreeString(text);
}

// ---- values and flags -----------------------------------------------------------------

TEST(ComAccessors, ValueOutRefusesNullAndConverts) {
  // The cast picks the double overload. A null out pointer yields E_POINTER and nothing is
  // written.
  EXPECT_EQ(com::ValueOut(static_cast<double*>(nullptr), 1.5), E_POINTER);
  double d = 0;
  EXPECT_EQ(com::ValueOut(&d, 1.5), S_OK);
  EXPECT_EQ(d, 1.5);
  // A stored SHORT goes out through a LONG, an enumeration through an INT.
  LONG widened = 0;
  // The sign survives the widening, so -7 arrives as -7 and not as 65529.
  EXPECT_EQ(com::ValueOut(&widened, SHORT{-7}), S_OK);
  EXPECT_EQ(widened, -7);
}

TEST(ComAccessors, FlagMakesEveryNonZeroTrue) {
  // Flag maps 0 to VARIANT_FALSE and every other input in the table, including 1, 2 and 0x7FFF, to
  // VARIANT_TRUE (-1).
  const struct {
    VARIANT_BOOL in;
    VARIANT_BOOL out;
  } cases[] = {{0, VARIANT_FALSE}, {1, VARIANT_TRUE}, {-1, VARIANT_TRUE}, {2, VARIANT_TRUE}, {0x7FFF, VARIANT_TRUE}};
  for (const auto& c : cases) EXPECT_EQ(com::Flag(c.in), c.out) << c.in;
}

// ---- text out -------------------------------------------------------------------------

TEST(ComAccessors, TextOutGivesANewCopyNeverNull) {
  com::Bstr owner;
  ASSERT_TRUE(owner.Assign(kWithNul));
  BSTR plain = SysAllocString(u"plain");
  // The lambdas capture nothing, so each converts to a plain function pointer that calls one
  // TextOut overload. notSameAs is a buffer the result must not alias, which shows that TextOut
  // hands out a copy rather than the field's own BSTR.
  const struct {
    const char* name;
    HRESULT (*call)(BSTR*, const com::Bstr&, BSTR);
    std::u16string expected;
    BSTR notSameAs;
  } cases[] = {
      {"owner with NUL", [](BSTR* o, const com::Bstr& f, BSTR) { return com::TextOut(o, f); }, kWithNul, owner},
      {"plain BSTR", [](BSTR* o, const com::Bstr&, BSTR p) { return com::TextOut(o, p); }, u"plain", plain},
      {"null BSTR", [](BSTR* o, const com::Bstr&, BSTR) { return com::TextOut(o, BSTR{nullptr}); }, u"", nullptr},
      {"empty owner", [](BSTR* o, const com::Bstr&, BSTR) { return com::TextOut(o, com::Bstr()); }, u"", nullptr},
      {"view", [](BSTR* o, const com::Bstr&, BSTR) { return com::TextOut(o, std::u16string_view(u"x\0y", 3)); },
       std::u16string(u"x\0y", 3), nullptr},
      {"empty view", [](BSTR* o, const com::Bstr&, BSTR) { return com::TextOut(o, std::u16string_view()); }, u"",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BSTR out = nullptr;
    // Even the null and empty sources must produce a non-null BSTR of length zero.
    ASSERT_EQ(c.call(&out, owner, plain), S_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, c.notSameAs);
    EXPECT_EQ(Text(out), c.expected);
    EXPECT_EQ(SysStringLen(out), c.expected.size());
    SysFreeString(out);
    // Each overload also refuses a null out pointer with E_POINTER.
    EXPECT_EQ(c.call(nullptr, owner, plain), E_POINTER);
  }
  SysFreeString(plain);
}

TEST(ComAccessors, TextOutWhenMemoryRunsOutLeavesNull) {
  com::Bstr owner;
  ASSERT_TRUE(owner.Assign(u"name"));
  // Out starts non-null so the checks below show that a failed TextOut writes nullptr instead of
  // leaving the caller's old value.
  BSTR out = reinterpret_cast<BSTR>(&owner);  // garbage the getter must overwrite
  {
    // The first allocation is the copy of "name", so this TextOut fails.
    FailNthValueAllocation fail(1);
    EXPECT_EQ(com::TextOut(&out, owner), E_OUTOFMEMORY);
  }
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<BSTR>(&owner);
  {
    FailNthValueAllocation fail(1);
    // The view overload allocates on its own path, so it gets its own failing scope.
    EXPECT_EQ(com::TextOut(&out, std::u16string_view(u"built")), E_OUTOFMEMORY);
  }
  EXPECT_EQ(out, nullptr);
}

// ---- text in ----------------------------------------------------------------------------

TEST(ComAccessors, TextInStoresACopyIntoEitherKindOfField) {
  // The caller keeps this BSTR; the pointer comparisons below show that each field got a copy of
  // it.
  BSTR caller = SysAllocStringLen(kWithNul.data(), static_cast<UINT>(kWithNul.size()));
  com::Bstr owner;
  BSTR plain = nullptr;
  // TextIn has one overload for a com::Bstr owner and one for a raw BSTR field, and the same text
  // goes into both.
  EXPECT_EQ(com::TextIn(owner, caller), S_OK);
  EXPECT_EQ(com::TextIn(plain, caller), S_OK);
  EXPECT_EQ(Text(owner), kWithNul);
  EXPECT_EQ(Text(plain), kWithNul);
  EXPECT_NE(static_cast<BSTR>(owner), caller);
  EXPECT_NE(plain, caller);
  // The caller's BSTR is freed only after the stores, so the fields read below no longer depend on
  // it.
  SysFreeString(caller);

  // A null BSTR is the empty text, stored as a real empty BSTR.
  EXPECT_EQ(com::TextIn(owner, BSTR{nullptr}), S_OK);
  EXPECT_EQ(com::TextIn(plain, BSTR{nullptr}), S_OK);
  EXPECT_EQ(SysStringLen(owner), 0u);
  EXPECT_EQ(SysStringLen(plain), 0u);

  // Storing a field's own text over itself keeps the text.
  ASSERT_EQ(com::TextIn(plain, std::u16string_view(u"same")), S_OK);
  // The source is the field itself, so the text survives only if the new copy is taken before the
  // old BSTR is released.
  EXPECT_EQ(com::TextIn(plain, plain), S_OK);
  EXPECT_EQ(Text(plain), u"same");
  // FreeTexts takes the addresses of raw BSTR fields and frees each one, leaving the field null.
  com::FreeTexts({&plain});
  EXPECT_EQ(plain, nullptr);
}

TEST(ComAccessors, TextInKeepsTheOldTextWhenMemoryRunsOut) {
  com::Bstr owner;
  BSTR plain = nullptr;
  ASSERT_EQ(com::TextIn(owner, std::u16string_view(u"old")), S_OK);
  ASSERT_EQ(com::TextIn(plain, std::u16string_view(u"old")), S_OK);
  // The pointers are saved so that the checks below can show a failed TextIn keeps the very same
  // BSTR, and not just equal text.
  const BSTR ownerBefore = owner;
  const BSTR plainBefore = plain;
  {
    // Each TextIn gets its own scope, so its first allocation is the one that fails.
    FailNthValueAllocation fail(1);
    EXPECT_EQ(com::TextIn(owner, std::u16string_view(u"new")), E_OUTOFMEMORY);
  }
  {
    FailNthValueAllocation fail(1);
    EXPECT_EQ(com::TextIn(plain, std::u16string_view(u"new")), E_OUTOFMEMORY);
  }
  EXPECT_EQ(static_cast<BSTR>(owner), ownerBefore);
  EXPECT_EQ(plain, plainBefore);
  EXPECT_EQ(Text(owner), u"old");
  EXPECT_EQ(Text(plain), u"old");
  com::FreeTexts({&plain});
}

// ---- building lists ---------------------------------------------------------------------

class ComVariantArray : public ::testing::Test {
 protected:
  void SetUp() override {
    // start_ is read before the three counters exist, so TearDown's check holds only if every
    // reference, including the fixture's own, has been given back.
    start_ = com::LiveObjectCount();
    for (LONG i = 0; i < 3; ++i) {
      // The totals 10, 20 and 30 let a test tell the elements apart after a round trip.
      objects_.push_back(MakeCounter(10 * (i + 1)));
      ASSERT_NE(objects_.back(), nullptr);
    }
  }
  void TearDown() override {
    // Tests that release the objects themselves also clear objects_, so this loop never releases
    // the same reference twice.
    for (IDispatch* object : objects_) {
      if (object != nullptr) object->Release();
    }
    EXPECT_EQ(com::LiveObjectCount(), start_);  // every reference an array took came back
  }

  long start_ = 0;
  std::vector<IDispatch*> objects_;
};

TEST_F(ComVariantArray, PacksObjectsEachWithItsOwnReference) {
  com::VariantArray array;
  // PackObjects takes a count and a callback that returns the i-th object, and adds one reference
  // for each object it stores.
  ASSERT_EQ(com::PackObjects(objects_.size(), [&](std::size_t i) { return objects_[i]; }, array), S_OK);
  VARIANT list;
  VariantInit(&list);
  // MoveTo hands the SAFEARRAY to the VARIANT and empties the builder. From then on VariantClear
  // on the list is what destroys the array.
  ASSERT_TRUE(array.MoveTo(&list));
  EXPECT_FALSE(array.HasArray());
  ASSERT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
  LONG lower = -1;
  LONG upper = -1;
  ASSERT_EQ(SafeArrayGetLBound(list.parray, 1, &lower), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(list.parray, 1, &upper), S_OK);
  // Three elements give bounds 0 to 2.
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 2);

  // The caller's references can go: the list keeps the objects alive.
  for (IDispatch* object : objects_) object->Release();
  objects_.clear();
  // The fixture's references are gone, yet the three objects stay alive on the references the
  // array holds.
  EXPECT_EQ(com::LiveObjectCount(), start_ + 3);

  com::VariantArrayView view;
  ASSERT_EQ(view.Open(&list), S_OK);
  ASSERT_EQ(view.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ITestCounter* counter = nullptr;
    // ObjectAt asks the element for the requested interface and hands out a reference, which the
    // loop releases.
    ASSERT_EQ(view.ObjectAt(i, &counter), S_OK);
    EXPECT_EQ(TotalOf(counter), 10 * static_cast<LONG>(i + 1));
    counter->Release();
  }
  EXPECT_EQ(VariantClear(&list), S_OK);
}

TEST_F(ComVariantArray, UnknownObjectsAndTextsGoInAsTheirOwnTypes) {
  IUnknown* unknown = nullptr;
  // PutObject stores an IUnknown* as VT_UNKNOWN and an IDispatch* as VT_DISPATCH, even when the
  // pointer is null, as the element checks below show.
  ASSERT_EQ(objects_[0]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  com::VariantArray array;
  ASSERT_EQ(array.Create(3), S_OK);
  ASSERT_EQ(array.PutObject(0, unknown), S_OK);
  ASSERT_EQ(array.PutText(1, kWithNul), S_OK);
  ASSERT_EQ(array.PutObject(2, static_cast<IDispatch*>(nullptr)), S_OK);
  // The array took its own reference, so the test's reference can go at once.
  unknown->Release();
  VARIANT list;
  VariantInit(&list);
  ASSERT_TRUE(array.MoveTo(&list));
  // pvData is read directly without locking, since nothing else touches this array.
  const auto* elements = static_cast<const VARIANT*>(list.parray->pvData);
  EXPECT_EQ(elements[0].vt, VT_UNKNOWN);
  EXPECT_EQ(TotalOf(elements[0].punkVal), 10);
  EXPECT_EQ(elements[1].vt, VT_BSTR);
  EXPECT_EQ(Text(elements[1].bstrVal), kWithNul);
  EXPECT_EQ(elements[2].vt, VT_DISPATCH);
  EXPECT_EQ(elements[2].pdispVal, nullptr);

  // Read back, only the dispatch objects count as objects, and only the
  // text as a text (whole, past its embedded NUL).
  com::VariantArrayView view;
  ASSERT_EQ(view.Open(&list), S_OK);
  for (std::size_t i = 0; i < 3; ++i) {
    // got starts as garbage so the test can see it cleared. Element 0 is VT_UNKNOWN, element 1 is
    // text, and element 2 is a null VT_DISPATCH, so all three are refused: a null dispatch counts
    // as no object.
    IDispatch* got = reinterpret_cast<IDispatch*>(&view);
    EXPECT_EQ(view.DispatchAt(i, &got), DISP_E_TYPEMISMATCH) << i;
    EXPECT_EQ(got, nullptr);
    // The text starts non-empty so the test can see TextAt empty it on a mismatch.
    std::u16string text = u"left over";
    EXPECT_EQ(view.TextAt(i, text), i == 1 ? S_OK : DISP_E_TYPEMISMATCH) << i;
    EXPECT_EQ(text, i == 1 ? std::u16string(kWithNul) : std::u16string()) << i;
  }
  std::u16string beyond;
  // Index 3 lies past the three elements.
  EXPECT_EQ(view.TextAt(3, beyond), DISP_E_BADINDEX);
  EXPECT_EQ(VariantClear(&list), S_OK);
}

TEST_F(ComVariantArray, AnEmptyListIsAnArrayWithoutElements) {
  com::VariantArray array;
  // With a count of zero the callback is never called, so objects_[i] is never read.
  ASSERT_EQ(com::PackObjects(0, [&](std::size_t i) { return objects_[i]; }, array), S_OK);
  VARIANT list;
  VariantInit(&list);
  ASSERT_TRUE(array.MoveTo(&list));
  ASSERT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
  // An empty list still carries a SAFEARRAY, not a null pointer.
  ASSERT_NE(list.parray, nullptr);
  com::VariantArrayView view;
  ASSERT_EQ(view.Open(&list), S_OK);
  EXPECT_EQ(view.size(), 0u);
  IDispatch* got = nullptr;
  // Index 0 is out of range in an array with no elements.
  EXPECT_EQ(view.DispatchAt(0, &got), DISP_E_BADINDEX);
  EXPECT_EQ(VariantClear(&list), S_OK);
}

TEST_F(ComVariantArray, MisuseOfTheBuilderIsRefused) {
  com::VariantArray array;
  VARIANT list;
  VariantInit(&list);
  // The list holds VT_I4 42 so that a refused MoveTo can be seen to leave it untouched.
  list.vt = VT_I4;
  list.lVal = 42;
  // Before Create the builder holds no array, so both puts return E_UNEXPECTED.
  EXPECT_EQ(array.PutObject(0, objects_[0]), E_UNEXPECTED);
  EXPECT_EQ(array.PutText(0, u"x"), E_UNEXPECTED);
  EXPECT_FALSE(array.MoveTo(&list));
  EXPECT_EQ(list.vt, VT_I4);  // untouched without an array
  EXPECT_EQ(list.lVal, 42);
  ASSERT_EQ(array.Create(1), S_OK);
  // Create(1) makes only index 0 valid, so index 1 is DISP_E_BADINDEX.
  EXPECT_EQ(array.PutObject(1, objects_[0]), DISP_E_BADINDEX);
  EXPECT_EQ(array.PutText(1, u"x"), DISP_E_BADINDEX);
  // A null target is refused and the builder keeps its array; the builder's destructor then frees
  // it.
  EXPECT_FALSE(array.MoveTo(nullptr));
  EXPECT_TRUE(array.HasArray());
}

TEST_F(ComVariantArray, EveryFailedAllocationLeavesNothingBehind) {
  // Packing three objects, then a second array with a text: fail each
  // allocation in turn, then one past the last to see the packing through.
  int allocations = 0;
  // The n-th pass fails the n-th allocation. allocations records how many the hook saw, and the
  // loop ends on the first pass where none failed.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    com::VariantArray array;
    HRESULT hr = S_OK;
    {
      FailNthValueAllocation fail(n);
      hr = com::PackObjects(objects_.size(), [&](std::size_t i) { return objects_[i]; }, array);
      // Each step runs only after the previous one succeeded, so the first failure stops the
      // chain.
      if (SUCCEEDED(hr)) hr = array.Create(1);
      if (SUCCEEDED(hr)) hr = array.PutText(0, u"text");
      allocations = FailNthValueAllocation::Asked();
    }
    // Once n exceeds the number of allocations, no allocation failed and the whole chain must
    // succeed.
    if (n > allocations) {
      EXPECT_EQ(hr, S_OK);
      break;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    // n == 1 fails the packing's first allocation. Failures later on can leave a partly filled
    // array behind, which Reset below clears.
    if (n == 1) {
      EXPECT_FALSE(array.HasArray());  // a failed packing holds nothing
    }
    // Reset drops whatever the builder holds and gives back the references it took. A count of
    // start_ + 3, the fixture's own three objects, shows that nothing leaked.
    array.Reset();
    EXPECT_EQ(com::LiveObjectCount(), start_ + 3);
    // The bound keeps the loop finite if the hook were never reached.
    ASSERT_LT(n, 16) << "the packing asks for more allocations than it should";
  }
  EXPECT_GE(allocations, 3);  // at least the two arrays and the text
}

TEST_F(ComVariantArray, ADroppedBuilderGivesItsReferencesBack) {
  {
    com::VariantArray array;
    ASSERT_EQ(com::PackObjects(objects_.size(), [&](std::size_t i) { return objects_[i]; }, array), S_OK);
    // After this release the builder holds the only references.
    for (IDispatch* object : objects_) object->Release();
    objects_.clear();
    EXPECT_EQ(com::LiveObjectCount(), start_ + 3);
  }
  // Leaving the scope destroys the builder, which gives back its references, so all three objects
  // are destroyed.
  EXPECT_EQ(com::LiveObjectCount(), start_);
}

// ---- reading a caller's list ----------------------------------------------------------------

TEST_F(ComVariantArray, ListsOfTheWrongShapeAreRefused) {
  struct Case {
    const char* name;
    VARTYPE vt;
    VARTYPE elementType;  // VT_EMPTY: no array
    HRESULT expected;
  };
  // vt and the array's element type are set independently so they can disagree. VT_EMPTY as the
  // element type leaves parray null.
  const Case cases[] = {
      {"not an array", VT_I4, VT_EMPTY, DISP_E_TYPEMISMATCH},
      {"array of dispatch pointers", VT_ARRAY | VT_DISPATCH, VT_DISPATCH, DISP_E_TYPEMISMATCH},
      {"array of longs", VT_ARRAY | VT_I4, VT_I4, DISP_E_TYPEMISMATCH},
      {"variant type says variants, array holds longs", VT_ARRAY | VT_VARIANT, VT_I4, DISP_E_TYPEMISMATCH},
      {"by reference", VT_BYREF | VT_ARRAY | VT_VARIANT, VT_VARIANT, DISP_E_TYPEMISMATCH},
      {"no array", VT_ARRAY | VT_VARIANT, VT_EMPTY, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT list;
    VariantInit(&list);
    // Each array made here has two elements starting at index 0.
    SAFEARRAY* array = c.elementType != VT_EMPTY ? SafeArrayCreateVector(c.elementType, 0, 2) : nullptr;
    list.vt = c.vt;
    list.parray = array;
    com::VariantArrayView view;
    EXPECT_EQ(view.Open(&list), c.expected);
    // A refused Open leaves the view empty, so nothing can be read from it afterwards.
    EXPECT_EQ(view.size(), 0u);
    IDispatch* got = nullptr;
    EXPECT_EQ(view.DispatchAt(0, &got), DISP_E_BADINDEX);
    // The list is not VariantClear'd because its vt may not describe the array, so the array is
    // destroyed directly.
    if (array != nullptr) {
      EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    }
  }
  com::VariantArrayView view;
  // Open(nullptr) returns E_POINTER.
  EXPECT_EQ(view.Open(nullptr), E_POINTER);
}

TEST_F(ComVariantArray, AMalformedDescriptorIsRefused) {
  VARIANT list;
  VariantInit(&list);
  list.vt = VT_ARRAY | VT_VARIANT;
  list.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  list.parray->cDims = 2;  // claims a second dimension it does not have
  com::VariantArrayView view;
  EXPECT_EQ(view.Open(&list), E_INVALIDARG);
  // Restoring cDims first means each Open sees only one defect at a time.
  list.parray->cDims = 1;
  list.parray->cbElements = 1;  // element size that does not match variants
  EXPECT_EQ(view.Open(&list), E_INVALIDARG);
  // cbElements is restored so that VariantClear destroys the array through its true descriptor.
  list.parray->cbElements = sizeof(VARIANT);
  EXPECT_EQ(VariantClear(&list), S_OK);
}

TEST_F(ComVariantArray, ReadsByPositionWhateverTheLowerBound) {
  VARIANT list;
  VariantInit(&list);
  list.vt = VT_ARRAY | VT_VARIANT;
  // Lower bound -5 with three elements gives indices -5, -4 and -3, which the view reads as
  // positions 0, 1 and 2.
  list.parray = SafeArrayCreateVector(VT_VARIANT, -5, 3);
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_DISPATCH;
  // SafeArrayPutElement copies the VARIANT, so the array takes its own reference to the counter
  // whose total is 20, and VariantClear gives that reference back.
  element.pdispVal = objects_[1];
  LONG index = -3;  // the last element
  ASSERT_EQ(SafeArrayPutElement(list.parray, &index, &element), S_OK);
  element.vt = VT_I4;
  element.lVal = 7;
  // Index -5 is position 0; index -4 is never written and stays VT_EMPTY.
  index = -5;
  ASSERT_EQ(SafeArrayPutElement(list.parray, &index, &element), S_OK);

  com::VariantArrayView view;
  ASSERT_EQ(view.Open(&list), S_OK);
  EXPECT_EQ(view.lower(), -5);
  ASSERT_EQ(view.size(), 3u);
  ITestCounter* counter = nullptr;
  // ObjectAt counts positions from 0 whatever the array's lower bound.
  EXPECT_EQ(view.ObjectAt(0, &counter), DISP_E_TYPEMISMATCH);  // a number
  EXPECT_EQ(view.ObjectAt(1, &counter), DISP_E_TYPEMISMATCH);  // VT_EMPTY
  ASSERT_EQ(view.ObjectAt(2, &counter), S_OK);
  EXPECT_EQ(TotalOf(counter), 20);
  counter->Release();
  // counter still holds the pointer released above, so the null check shows that ObjectAt clears
  // the out parameter even for a bad index.
  EXPECT_EQ(view.ObjectAt(3, &counter), DISP_E_BADINDEX);
  EXPECT_EQ(counter, nullptr);
  // The template argument is named because nullptr leaves nothing to deduce it from.
  EXPECT_EQ(view.ObjectAt<ITestCounter>(2, nullptr), E_POINTER);

  // An object without the interface asked for is refused too.
  IClassFactory* factory = reinterpret_cast<IClassFactory*>(&view);
  EXPECT_EQ(view.ObjectAt(2, &factory), E_NOINTERFACE);
  EXPECT_EQ(factory, nullptr);
  // Reading locked the array only while it read.
  EXPECT_EQ(list.parray->cLocks, 0u);
  EXPECT_EQ(VariantClear(&list), S_OK);
}

}  // namespace
