// Fonts, brushes and recording device contexts: one table of GDI objects
// behind one lock, keyed by handle numbers that are never reused.
#include "platform/ui/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/os/text.h"
#include "platform/ui/ui_internal.h"

namespace {

// A row says a line or two; more than this of one context's drawing is not
// kept, so an owner that draws in a loop cannot grow the record without end.
constexpr std::size_t kMaxDrawnText = 4096;
// Caps any one text argument at 4096 characters, whether it is measured up to its terminator or
// given by a count; ExtTextOutW caps its UINT count to this before casting to int, so a huge count
// cannot turn negative.
constexpr std::size_t kMaxTextArgument = 4096;
// Fixed metrics stand in for any real font: a single-line "Hello" measures 5 × 8 = 40 pixels wide
// and 16 high.
constexpr LONG kCharWidth = 8;
constexpr LONG kLineHeight = 16;
// Fills kept per context: a painting fills its background a few times.
constexpr std::size_t kMaxFills = 256;

struct Font {
  LOGFONTW description{};
};

// The brush's colour is copied into each fill when FillRect records it, so deleting the brush
// later leaves recorded fills unchanged.
struct Brush {
  COLORREF color = 0;
};

// A fill: one colour, or a gradient from `from` at `fromAt` to `to` at
// `toAt` along x (horizontal) or y (vertical).
struct Fill {
  enum class Kind { kSolid, kHorizontal, kVertical };
  Kind kind = Kind::kSolid;
  RECT rect{};
  COLORREF from = 0;
  COLORREF to = 0;
  // These are the two vertices' coordinates along the gradient's axis, kept in the caller's order
  // rather than sorted. With fromAt 100 and toAt 0, a point at x 25 lies three quarters of the way
  // from `from` to `to`.
  LONG fromAt = 0;
  LONG toAt = 0;
};

// Where a text went: its middle, in half pixels (so that the middle of an
// odd extent stays whole), the colours it was drawn in and how many fills
// came before it.
struct PlacedText {
  std::int64_t middleX2 = 0;  // 64 bits: twice any 32-bit coordinate fits
  std::int64_t middleY2 = 0;
  COLORREF colour = 0;
  bool opaque = false;
  COLORREF opaqueBackground = 0;
  // Only fills recorded before the text count as lying under it; BackgroundOf ignores the fills
  // that come later.
  std::size_t fillsBefore = 0;
};

// The state of one device context. The font and brush are only recorded, never drawn with. The
// colours and mode are copied into each PlacedText when it is recorded, so later changes do not
// alter earlier texts. drawnLength is the total of characters kept in `drawn`.
struct Context {
  HGDIOBJ font = nullptr;
  HGDIOBJ brush = nullptr;
  COLORREF text = 0;
  // With these defaults, a text drawn without SetBkColor or SetBkMode reports white beneath it,
  // because it counts as drawn opaque.
  COLORREF background = 0xFFFFFF;
  int mode = OPAQUE;
  std::vector<std::u16string> drawn;
  std::vector<PlacedText> placed;  // one per text in `drawn`
  std::size_t drawnLength = 0;
  std::vector<Fill> fills;
};

// `stock` marks the two fonts T() creates, which DeleteObject refuses to remove.
struct Object {
  std::variant<Font, Brush, Context> value;
  bool stock = false;
};

// `next` only grows, by 4 for each object added, so a handle is never given out twice and a
// deleted one stays unknown.
struct Table {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, Object> objects;
  std::uintptr_t next = 0x20000;
  HGDIOBJ systemFont = nullptr;
  HGDIOBJ guiFont = nullptr;
};

// The caller holds the lock, except while T() builds the table before any other thread can see it.
// `next` advances only after emplace succeeds, so a throwing insert uses up no handle.
HGDIOBJ AddLocked(Table& table, Object object) {
  const std::uintptr_t handle = table.next;
  table.objects.emplace(handle, std::move(object));
  table.next += 4;
  return reinterpret_cast<HGDIOBJ>(handle);
}

// The face is copied without its terminator; the zeroed LOGFONTW terminates it, as long as the
// face is shorter than LF_FACESIZE.
LOGFONTW StockFont(const char16_t* face, LONG height, LONG weight) {
  LOGFONTW font{};
  font.lfHeight = height;
  font.lfWeight = weight;
  std::copy_n(face, std::char_traits<char16_t>::length(face), font.lfFaceName);
  return font;
}

// Never destroyed: a thread drawing late at exit still finds it.
Table& T() {
  // The static initialiser runs once, even with several threads calling, so the stock fonts always
  // take the first two handles, 0x20000 and 0x20004.
  static Table* table = [] {
    auto* made = new Table;
    made->systemFont = AddLocked(*made, Object{Font{StockFont(u"System", -16, FW_BOLD)}, true});
    made->guiFont = AddLocked(*made, Object{Font{StockFont(u"Tahoma", -13, FW_NORMAL)}, true});
    return made;
  }();
  return *table;
}

using Hold = std::lock_guard<std::mutex>;

// The caller must hold T().lock; the pointer it returns stays valid only while the lock is held
// and the object is not erased.
Object* FindLocked(HGDIOBJ handle) {
  auto it = T().objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == T().objects.end() ? nullptr : &it->second;
}

// Gives null both for an unknown handle and for one that holds another kind, so a brush passed
// where a font is expected fails rather than being misread.
template <typename Kind>
Kind* FindAs(HGDIOBJ handle) {
  Object* object = FindLocked(handle);
  return object != nullptr ? std::get_if<Kind>(&object->value) : nullptr;
}

Context* FindContext(HDC hdc) { return FindAs<Context>(reinterpret_cast<HGDIOBJ>(hdc)); }

// A negative count means "up to the terminator"; both that and a given count are capped at
// kMaxTextArgument. A null text gives an empty view.
std::u16string_view Argument(LPCWSTR text, int count) {
  if (text == nullptr) return {};
  const std::size_t length = count < 0 ? platform::BoundedLength(text, kMaxTextArgument)
                                       : std::min<std::size_t>(static_cast<std::size_t>(count), kMaxTextArgument);
  return {text, length};
}

// Empty texts are skipped. The text that crosses the 4096-character limit is cut to fit, and later
// texts are dropped: with drawnLength at 4090, a 10-character text keeps 6. `placed` is reserved
// before `drawn` grows, so a throw leaves the two vectors the same length.
void Record(Context& context, std::u16string_view text, std::int64_t middleX2, std::int64_t middleY2) {
  if (text.empty() || context.drawnLength >= kMaxDrawnText) return;
  const std::size_t kept = std::min(text.size(), kMaxDrawnText - context.drawnLength);
  context.placed.reserve(context.drawn.size() + 1);
  context.drawn.emplace_back(text.substr(0, kept));
  context.placed.push_back(PlacedText{middleX2, middleY2, context.text, context.mode == OPAQUE, context.background,
                                      context.fills.size()});
  context.drawnLength += kept;
}

// Fills past kMaxFills are dropped silently, and FillRect and GradientFill still report success.
void AddFill(Context& context, const Fill& fill) {
  if (context.fills.size() < kMaxFills) context.fills.push_back(fill);
}

// Shift 0 gives red, 8 green and 16 blue, matching the layout RGB builds.
BYTE Channel(COLORREF colour, int shift) { return static_cast<BYTE>((colour >> shift) & 0xFF); }

// The colour of a fill at a point (half pixels).
COLORREF ColourAt(const Fill& fill, std::int64_t x2, std::int64_t y2) {
  if (fill.kind == Fill::Kind::kSolid) return fill.from;
  const std::int64_t at2 = fill.kind == Fill::Kind::kHorizontal ? x2 : y2;
  // The span is doubled to match the half-pixel point. Points beyond either end are clamped to
  // that end's colour, and a zero span gives `from` everywhere.
  const double span = 2.0 * (static_cast<double>(fill.toAt) - fill.fromAt);
  const double t = span == 0 ? 0.0 : std::clamp((at2 - 2.0 * fill.fromAt) / span, 0.0, 1.0);
  BYTE channels[3];
  for (int i = 0; i < 3; ++i) {
    const double from = Channel(fill.from, 8 * i);
    const double to = Channel(fill.to, 8 * i);
    // Each channel is interpolated linearly and rounded: from 0 to 255 at t = 0.5 gives 128.
    channels[i] = static_cast<BYTE>(std::lround(from + (to - from) * t));
  }
  return RGB(channels[0], channels[1], channels[2]);
}

// The test is made in half pixels, and the right and bottom edges are excluded: for a rect from 0
// to 10, x2 values 0 to 19 are covered but 20 is not.
bool Covers(const RECT& rect, std::int64_t x2, std::int64_t y2) {
  const auto twice = [](LONG v) { return 2 * static_cast<std::int64_t>(v); };
  return twice(rect.left) <= x2 && x2 < twice(rect.right) && twice(rect.top) <= y2 && y2 < twice(rect.bottom);
}

// What lies under a text: its own background when drawn opaque, else the
// last fill before it that covers its middle; CLR_INVALID when none does.
COLORREF BackgroundOf(const Context& context, const PlacedText& text) {
  if (text.opaque) return text.opaqueBackground;
  // The search runs backwards, because a later fill paints over earlier ones, so the last covering
  // fill is the one underneath the text.
  for (std::size_t i = std::min(text.fillsBefore, context.fills.size()); i-- > 0;) {
    if (Covers(context.fills[i].rect, text.middleX2, text.middleY2))
      return ColourAt(context.fills[i], text.middleX2, text.middleY2);
  }
  return CLR_INVALID;
}

// Only the upper byte of each 16-bit channel is kept (0xff00 becomes 255), and alpha is ignored.
COLORREF VertexColour(const TRIVERTEX& vertex) {
  return RGB(static_cast<BYTE>(vertex.Red >> 8), static_cast<BYTE>(vertex.Green >> 8),
             static_cast<BYTE>(vertex.Blue >> 8));
}

// Set per thread by SetPaintContext; BeginPaint hands this context only to the matching window.
thread_local HWND t_paintWindow = nullptr;
thread_local HDC t_paintContext = nullptr;

}  // namespace

// Only the two stock fonts are known; any other index gives null. The first call builds the table.
HGDIOBJ GetStockObject(int i) {
  switch (i) {
    case SYSTEM_FONT: return T().systemFont;
    case DEFAULT_GUI_FONT: return T().guiFont;
    default: return nullptr;
  }
}

HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
  if (lplf == nullptr) return nullptr;
  Font font{*lplf};
  // Forcing the last character to NUL cuts an unterminated face name at 31 characters.
  font.description.lfFaceName[LF_FACESIZE - 1] = u'\0';
  try {
    Hold hold(T().lock);
    return AddLocked(T(), Object{font, false});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

HBRUSH CreateSolidBrush(COLORREF color) {
  try {
    Hold hold(T().lock);
    return AddLocked(T(), Object{Brush{color}, false});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Contexts are removed only by EndRecordingWithColours, never by DeleteObject.
BOOL DeleteObject(HGDIOBJ ho) {
  Hold hold(T().lock);
  Object* object = FindLocked(ho);
  if (object == nullptr || object->stock || std::holds_alternative<Context>(object->value)) return FALSE;
  T().objects.erase(reinterpret_cast<std::uintptr_t>(ho));
  return TRUE;
}

// Fonts are checked before brushes. A null buffer returns the size needed without looking at `c`,
// and a negative `c` gives 0.
int GetObjectW(HGDIOBJ h, int c, void* pv) {
  Hold hold(T().lock);
  if (const Font* font = FindAs<Font>(h)) {
    if (pv == nullptr) return static_cast<int>(sizeof(LOGFONTW));
    if (c < static_cast<int>(sizeof(LOGFONTW))) return 0;
    std::memcpy(pv, &font->description, sizeof(LOGFONTW));
    return static_cast<int>(sizeof(LOGFONTW));
  }
  if (const Brush* brush = FindAs<Brush>(h)) {
    if (pv == nullptr) return static_cast<int>(sizeof(COLORREF));
    if (c < static_cast<int>(sizeof(COLORREF))) return 0;
    std::memcpy(pv, &brush->color, sizeof(COLORREF));
    return static_cast<int>(sizeof(COLORREF));
  }
  return 0;
}

// Returns null both when `h` is neither a font nor a brush, leaving the context unchanged, and on
// a first brush selection, because a new context's brush starts null.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  Hold hold(T().lock);
  Context* context = FindContext(hdc);
  if (context == nullptr) return nullptr;
  HGDIOBJ previous = nullptr;
  if (FindAs<Font>(h) != nullptr) {
    previous = context->font;
    context->font = h;
  } else if (FindAs<Brush>(h) != nullptr) {
    previous = context->brush;
    context->brush = h;
  }
  return previous;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  Hold hold(T().lock);
  Context* context = FindContext(hdc);
  if (context == nullptr) return CLR_INVALID;
  return std::exchange(context->text, color);
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  Hold hold(T().lock);
  Context* context = FindContext(hdc);
  if (context == nullptr) return CLR_INVALID;
  return std::exchange(context->background, color);
}

int SetBkMode(HDC hdc, int mode) {
  // An invalid mode is rejected before the lock is taken, and the context is not touched.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  Hold hold(T().lock);
  Context* context = FindContext(hdc);
  if (context == nullptr) return 0;
  return std::exchange(context->mode, mode);
}

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  try {
    Hold hold(T().lock);
    Context* context = FindContext(hDC);
    const Brush* brush = FindAs<Brush>(hbr);
    if (context == nullptr || lprc == nullptr || brush == nullptr) return 0;
    // For a solid fill the two colours are equal, and the positions are unused.
    AddFill(*context, Fill{Fill::Kind::kSolid, *lprc, brush->color, brush->color, 0, 0});
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

BOOL GradientFill(HDC hdc, PTRIVERTEX pVertex, ULONG nVertex, PVOID pMesh, ULONG nMesh, ULONG ulMode) {
  if (pVertex == nullptr || pMesh == nullptr) return FALSE;
  if (ulMode != GRADIENT_FILL_RECT_H && ulMode != GRADIENT_FILL_RECT_V) return FALSE;
  const auto* mesh = static_cast<const GRADIENT_RECT*>(pMesh);
  // Every index is checked before anything is recorded, so a bad mesh records no fill at all;
  // nMesh 0 records nothing and returns TRUE.
  for (ULONG i = 0; i < nMesh; ++i) {
    if (mesh[i].UpperLeft >= nVertex || mesh[i].LowerRight >= nVertex) return FALSE;
  }
  try {
    Hold hold(T().lock);
    Context* context = FindContext(hdc);
    if (context == nullptr) return FALSE;
    const bool horizontal = ulMode == GRADIENT_FILL_RECT_H;
    for (ULONG i = 0; i < nMesh; ++i) {
      const TRIVERTEX& a = pVertex[mesh[i].UpperLeft];
      const TRIVERTEX& b = pVertex[mesh[i].LowerRight];
      Fill fill;
      fill.kind = horizontal ? Fill::Kind::kHorizontal : Fill::Kind::kVertical;
      // The rectangle is normalised, so the vertices may come in either order, while fromAt keeps
      // `a`'s coordinate and so keeps the gradient's direction.
      fill.rect = RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
      fill.from = VertexColour(a);
      fill.to = VertexColour(b);
      fill.fromAt = horizontal ? a.x : a.y;
      fill.toAt = horizontal ? b.x : b.y;
      AddFill(*context, fill);
    }
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, RECT* lprc, UINT format) {
  if (lpchText == nullptr || lprc == nullptr) return 0;
  const std::u16string_view text = Argument(lpchText, cchText);
  try {
    Hold hold(T().lock);
    Context* context = FindContext(hdc);
    if (context == nullptr) return 0;
    LONG lines = 1;
    LONG longest = 0;
    // With DT_SINGLELINE every character counts, including '\n'. Otherwise "ab\ncde" gives 2 lines
    // with the longest 3 characters, which DT_CALCRECT reports as 24 by 32.
    if ((format & DT_SINGLELINE) != 0) {
      longest = static_cast<LONG>(text.size());
    } else {
      LONG current = 0;
      for (char16_t c : text) {
        if (c == u'\n') {
          ++lines;
          current = 0;
        } else {
          longest = std::max(longest, ++current);
        }
      }
    }
    const LONG height = lines * kLineHeight;
    // Measuring returns before Record, so a DT_CALCRECT call leaves nothing in the recording.
    if ((format & DT_CALCRECT) != 0) {
      lprc->right = lprc->left + longest * kCharWidth;
      lprc->bottom = lprc->top + height;
      return height;
    }
    const LONG width = longest * kCharWidth;
    const bool single = (format & DT_SINGLELINE) != 0;
    const std::int64_t left = lprc->left, right = lprc->right, top = lprc->top, bottom = lprc->bottom;
    // DT_CENTER wins over DT_RIGHT. For left 0, right 100 and a 40-pixel text, middleX2 is 100
    // centred, 160 right-aligned and 40 left-aligned, that is middles at 50, 80 and 20.
    const std::int64_t middleX2 = (format & DT_CENTER) != 0  ? left + right
                                  : (format & DT_RIGHT) != 0 ? 2 * right - width
                                                             : 2 * left + width;
    // Vertical placement applies only to single lines. For top 0, bottom 40 and height 16, the
    // middle is at 20 when centred, 32 at the bottom and 8 at the top.
    const std::int64_t middleY2 = single && (format & DT_VCENTER) != 0  ? top + bottom
                                  : single && (format & DT_BOTTOM) != 0 ? 2 * bottom - height
                                                                        : 2 * top + height;
    Record(*context, text, middleX2, middleY2);
    // The height is returned even when Record dropped the text at the limit.
    return height;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT /*options*/, const RECT* /*lprect*/, LPCWSTR lpString, UINT c,
                 const int* /*lpDx*/) {
  // A null text with a zero count is an empty view, which Record skips; the call still returns
  // TRUE for a known context.
  if (lpString == nullptr && c != 0) return FALSE;
  const std::u16string_view text =
      Argument(lpString, static_cast<int>(std::min<UINT>(c, static_cast<UINT>(kMaxTextArgument))));
  try {
    Hold hold(T().lock);
    Context* context = FindContext(hdc);
    if (context == nullptr) return FALSE;
    const auto width = static_cast<LONG>(text.size()) * kCharWidth;
    // For x 10, y 5 and "abc", middleX2 is 20 + 24 = 44 and middleY2 is 10 + 16 = 26, middles at
    // (22, 13).
    Record(*context, text, 2 * static_cast<std::int64_t>(x) + width, 2 * static_cast<std::int64_t>(y) + kLineHeight);
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

namespace platform::ui::detail {

// The new context starts with the GUI font and default colours. It stays in the table until
// EndRecording or EndRecordingWithColours erases it.
HDC BeginRecording() {
  try {
    Hold hold(T().lock);
    Context context;
    context.font = T().guiFont;
    return reinterpret_cast<HDC>(AddLocked(T(), Object{std::move(context), false}));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Pieces are joined with single spaces, so "Name" and "Size" give "Name Size". The colours come
// from the first text only. The context is erased on every path where it is found, so the handle
// is dead afterwards; a failed join leaves the text empty.
Recording EndRecordingWithColours(HDC hdc) {
  Hold hold(T().lock);
  Context* context = FindContext(hdc);
  if (context == nullptr) return {};
  Recording recording;
  try {
    for (const std::u16string& piece : context->drawn) {
      if (!recording.text.empty()) recording.text.push_back(u' ');
      recording.text += piece;
    }
  } catch (const std::bad_alloc&) {
    recording.text.clear();
  }
  if (!recording.text.empty() && !context->placed.empty()) {
    recording.textColour = context->placed.front().colour;
    recording.background = BackgroundOf(*context, context->placed.front());
  }
  T().objects.erase(reinterpret_cast<std::uintptr_t>(hdc));
  return recording;
}

// The same as EndRecordingWithColours, with the colours dropped.
std::u16string EndRecording(HDC hdc) { return EndRecordingWithColours(hdc).text; }

// The context passed here belongs to the caller: EndPaint never ends it, and a null context makes
// BeginPaint record privately instead.
void SetPaintContext(HWND window, HDC context) {
  t_paintWindow = window;
  t_paintContext = context;
}

}  // namespace platform::ui::detail

// The PAINTSTRUCT is zeroed, and the whole client area is reported as the area to paint.
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  if (lpPaint == nullptr || IsWindow(hWnd) == FALSE) return nullptr;
  *lpPaint = PAINTSTRUCT{};
  GetClientRect(hWnd, &lpPaint->rcPaint);
  // The snapshot's context for the window it asked to paint; any other
  // painting records into a context of its own that EndPaint drops.
  lpPaint->hdc = hWnd == t_paintWindow && t_paintContext != nullptr ? t_paintContext
                                                                     : platform::ui::detail::BeginRecording();
  return lpPaint->hdc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  if (lpPaint == nullptr || IsWindow(hWnd) == FALSE) return FALSE;
  // Only contexts that BeginPaint made itself are ended and discarded; the snapshot's context is
  // left for its owner to read. A null hdc, from a failed BeginRecording, ends nothing.
  if (lpPaint->hdc != nullptr && lpPaint->hdc != t_paintContext) platform::ui::detail::EndRecording(lpPaint->hdc);
  return TRUE;
}

// Nothing is stored; the call only reports whether the window exists.
BOOL InvalidateRect(HWND hWnd, const RECT* /*lpRect*/, BOOL /*bErase*/) { return IsWindow(hWnd); }
