// Fonts, brushes and recording device contexts: one table of GDI objects
// behind one lock, keyed by handle numbers that are never reused.
#include "platform/ui/gdi.h"

#include <algorithm>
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
constexpr std::size_t kMaxTextArgument = 4096;
constexpr LONG kCharWidth = 8;
constexpr LONG kLineHeight = 16;

struct Font {
  LOGFONTW description{};
};

struct Brush {
  COLORREF color = 0;
};

struct Context {
  HGDIOBJ font = nullptr;
  HGDIOBJ brush = nullptr;
  COLORREF text = 0;
  COLORREF background = 0xFFFFFF;
  int mode = OPAQUE;
  std::vector<std::u16string> drawn;
  std::size_t drawnLength = 0;
};

struct Object {
  std::variant<Font, Brush, Context> value;
  bool stock = false;
};

struct Table {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, Object> objects;
  std::uintptr_t next = 0x20000;
  HGDIOBJ systemFont = nullptr;
  HGDIOBJ guiFont = nullptr;
};

HGDIOBJ AddLocked(Table& table, Object object) {
  const std::uintptr_t handle = table.next;
  table.objects.emplace(handle, std::move(object));
  table.next += 4;
  return reinterpret_cast<HGDIOBJ>(handle);
}

LOGFONTW StockFont(const char16_t* face, LONG height, LONG weight) {
  LOGFONTW font{};
  font.lfHeight = height;
  font.lfWeight = weight;
  std::copy_n(face, std::char_traits<char16_t>::length(face), font.lfFaceName);
  return font;
}

// Never destroyed: a thread drawing late at exit still finds it.
Table& T() {
  static Table* table = [] {
    auto* made = new Table;
    made->systemFont = AddLocked(*made, Object{Font{StockFont(u"System", -16, FW_BOLD)}, true});
    made->guiFont = AddLocked(*made, Object{Font{StockFont(u"Tahoma", -13, FW_NORMAL)}, true});
    return made;
  }();
  return *table;
}

using Hold = std::lock_guard<std::mutex>;

Object* FindLocked(HGDIOBJ handle) {
  auto it = T().objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == T().objects.end() ? nullptr : &it->second;
}

template <typename Kind>
Kind* FindAs(HGDIOBJ handle) {
  Object* object = FindLocked(handle);
  return object != nullptr ? std::get_if<Kind>(&object->value) : nullptr;
}

Context* FindContext(HDC hdc) { return FindAs<Context>(reinterpret_cast<HGDIOBJ>(hdc)); }

std::u16string_view Argument(LPCWSTR text, int count) {
  if (text == nullptr) return {};
  const std::size_t length = count < 0 ? platform::BoundedLength(text, kMaxTextArgument)
                                       : std::min<std::size_t>(static_cast<std::size_t>(count), kMaxTextArgument);
  return {text, length};
}

void Record(Context& context, std::u16string_view text) {
  if (text.empty() || context.drawnLength >= kMaxDrawnText) return;
  const std::size_t kept = std::min(text.size(), kMaxDrawnText - context.drawnLength);
  context.drawn.emplace_back(text.substr(0, kept));
  context.drawnLength += kept;
}

}  // namespace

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

BOOL DeleteObject(HGDIOBJ ho) {
  Hold hold(T().lock);
  Object* object = FindLocked(ho);
  if (object == nullptr || object->stock || std::holds_alternative<Context>(object->value)) return FALSE;
  T().objects.erase(reinterpret_cast<std::uintptr_t>(ho));
  return TRUE;
}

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
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  Hold hold(T().lock);
  Context* context = FindContext(hdc);
  if (context == nullptr) return 0;
  return std::exchange(context->mode, mode);
}

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  Hold hold(T().lock);
  return FindContext(hDC) != nullptr && lprc != nullptr && FindAs<Brush>(hbr) != nullptr ? 1 : 0;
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
    if ((format & DT_CALCRECT) != 0) {
      lprc->right = lprc->left + longest * kCharWidth;
      lprc->bottom = lprc->top + height;
      return height;
    }
    Record(*context, text);
    return height;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

BOOL ExtTextOutW(HDC hdc, int /*x*/, int /*y*/, UINT /*options*/, const RECT* /*lprect*/, LPCWSTR lpString, UINT c,
                 const int* /*lpDx*/) {
  if (lpString == nullptr && c != 0) return FALSE;
  const std::u16string_view text =
      Argument(lpString, static_cast<int>(std::min<UINT>(c, static_cast<UINT>(kMaxTextArgument))));
  try {
    Hold hold(T().lock);
    Context* context = FindContext(hdc);
    if (context == nullptr) return FALSE;
    Record(*context, text);
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

namespace platform::ui::detail {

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

std::u16string EndRecording(HDC hdc) {
  Hold hold(T().lock);
  Context* context = FindContext(hdc);
  if (context == nullptr) return {};
  std::u16string joined;
  try {
    for (const std::u16string& piece : context->drawn) {
      if (!joined.empty()) joined.push_back(u' ');
      joined += piece;
    }
  } catch (const std::bad_alloc&) {
    joined.clear();
  }
  T().objects.erase(reinterpret_cast<std::uintptr_t>(hdc));
  return joined;
}

}  // namespace platform::ui::detail
