// Menus, their tracking as a modal choice, soft-key bars and message boxes.
//
// Menus are data shared by all threads: a table of menus by handle under one
// lock, never held while a window procedure runs. Tracking copies a menu's
// items whenever it looks at them, so the owner may change the menu while it
// is shown (WM_INITMENUPOPUP greys items; a timer may rename one).
//
// A tracked menu, a soft-key bar and a message box are each a hidden window
// of the calling thread; the tracked menu and the message box take the focus
// while they are shown, so that key events go to them, and give it back when
// they close. Their state lives in thread-local tables, since their
// procedures run only on their thread; nothing is kept by reference across
// a call that may run other procedures (a nested menu may add to the table).
#include "platform/ui/menu.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/os/text.h"
#include "platform/ui/ui_internal.h"

namespace {

using platform::ui::ScreenEvent;
using platform::ui::ScreenSnapshot;
namespace detail = platform::ui::detail;

// Caps the items of one menu level; Insert refuses any insert that would pass it, so AppendMenuW
// and InsertMenuW fail once a level holds this many.
constexpr std::size_t kMaxMenuItems = 1'000;
// Item texts are cut to this many characters by BoundedLength when they are stored, and message
// box captions are cut to it as well.
constexpr std::size_t kMaxItemText = 1'024;  // characters, as the program's item buffers
constexpr std::size_t kMaxBoxText = 8'192;   // characters of a message box's text
// Bounds the recursion of Build, Locate and DestroyLocked, so a nesting deeper than this is not
// built, not searched and not freed.
constexpr int kMaxTemplateDepth = 16;
// Menu handles are plain keys into Menus::menus: the first is kFirstMenu, the next kFirstMenu +
// kMenuStep, and so on, so no handle is null and none repeats while the counter runs.
constexpr std::uintptr_t kFirstMenu = 0x40000;
constexpr std::uintptr_t kMenuStep = 4;

constexpr char16_t kTrackerClass[] = u"PopupMenu";
constexpr char16_t kBarClass[] = u"MenuBar";
constexpr char16_t kBoxClass[] = u"MessageBox";
constexpr char16_t kBarProperty[] = u"PlatformUiMenuBar";

// One entry of a menu: a separator keeps only MF_SEPARATOR, a command keeps its id, and a popup
// keeps its sub-menu handle (and, from Build, its soft key's id).
struct MenuItem {
  UINT flags = 0;
  UINT_PTR id = 0;
  std::u16string text;
  HMENU sub = nullptr;
};

// A menu level; `parent` is set only when a popup item links this menu in, and MakeItem refuses a
// sub-menu whose parent is already set, so each menu hangs under at most one item.
struct MenuData {
  std::vector<MenuItem> items;
  HMENU parent = nullptr;  // the menu holding this one as a sub-menu
};

// All menu state, shared by every thread and guarded by `lock`; `next` is the key NewMenu hands
// out next.
struct Menus {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, MenuData> menus;
  std::uintptr_t next = kFirstMenu;
  // Holds the spans given to RegisterMenuTemplate without copying their items, so those items must
  // outlive every LoadMenuW that reads them.
  std::map<std::pair<HINSTANCE, int>, std::span<const platform::ui::MenuTemplateItem>> templates;
};

// Never destroyed, as the window system's own state.
Menus& M() {
  // Allocated once and never freed, so it stays usable from any thread and during static
  // destruction.
  static auto* menus = new Menus;
  return *menus;
}

using Hold = std::lock_guard<std::mutex>;

// The handle's numeric value is the map key, matching the keys NewMenu turns into handles.
std::uintptr_t Key(HMENU menu) { return reinterpret_cast<std::uintptr_t>(menu); }

// The caller holds the lock.
MenuData* FindMenu(HMENU menu) {
  auto it = M().menus.find(Key(menu));
  return it == M().menus.end() ? nullptr : &it->second;
}

// The item that `position` names (by position, or by command id searched
// depth-first through sub-menus). The caller holds the lock.
struct Located {
  MenuData* menu = nullptr;
  std::size_t index = 0;
};

// By position it looks only at this level; by command it walks the items in order and descends
// into each sub-menu before trying later siblings, so the first match in that depth-first order
// wins. Id 0 and separators never match a command, and a lookup past kMaxTemplateDepth or on an
// unknown handle returns an empty Located.
Located Locate(HMENU handle, UINT position, UINT flags, int depth = 0) {
  MenuData* menu = FindMenu(handle);
  if (menu == nullptr || depth > kMaxTemplateDepth) return {};
  if ((flags & MF_BYPOSITION) != 0) {
    if (position >= menu->items.size()) return {};
    return {menu, position};
  }
  for (std::size_t i = 0; i < menu->items.size(); ++i) {
    const MenuItem& item = menu->items[i];
    if (item.id == position && (item.flags & MF_SEPARATOR) == 0 && position != 0) return {menu, i};
    if (item.sub != nullptr) {
      Located inside = Locate(item.sub, position, flags, depth + 1);
      if (inside.menu != nullptr) return inside;
    }
  }
  return {};
}

// Frees a menu and, recursively, every sub-menu its items hold. The sub-menu handles are gathered
// before the erase, because erasing the entry frees the item vector being walked.
void DestroyLocked(HMENU handle, int depth = 0) {
  auto it = M().menus.find(Key(handle));
  if (it == M().menus.end() || depth > kMaxTemplateDepth) return;
  std::vector<HMENU> subs;
  for (const MenuItem& item : it->second.items) {
    if (item.sub != nullptr) subs.push_back(item.sub);
  }
  M().menus.erase(it);
  for (HMENU sub : subs) DestroyLocked(sub, depth + 1);
}

// Builds an item from AppendMenuW's arguments; false when they are refused.
// The caller holds the lock.
bool MakeItem(HMENU into, UINT flags, UINT_PTR idOrMenu, LPCWSTR text, MenuItem& item) {
  // Only these state and kind bits are kept; any other bits in `flags` are dropped here.
  item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
  if ((flags & MF_SEPARATOR) != 0) {
    // A separator keeps no text, id or sub-menu, whatever the other arguments say.
    item.flags = MF_SEPARATOR;
    return true;
  }
  // A null text leaves the item's text empty; otherwise the text is copied, cut to kMaxItemText
  // characters.
  if (text != nullptr) item.text.assign(text, platform::BoundedLength(text, kMaxItemText));
  if ((flags & MF_POPUP) == 0) {
    item.id = idOrMenu;
    return true;
  }
  HMENU sub = reinterpret_cast<HMENU>(idOrMenu);
  MenuData* data = FindMenu(sub);
  // The sub-menu must exist and must not already be linked under another item.
  if (data == nullptr || data->parent != nullptr) return false;
  // A menu may not hold itself or one that holds it.
  for (HMENU up = into; up != nullptr;) {
    if (up == sub) return false;
    MenuData* above = FindMenu(up);
    up = above != nullptr ? above->parent : nullptr;
  }
  item.sub = sub;
  return true;
}

// Takes the lock only for the copy, so callers can read the items and then send messages or run
// nested loops without holding it.
std::vector<MenuItem> CopyItems(HMENU menu) {
  Hold hold(M().lock);
  MenuData* data = FindMenu(menu);
  return data != nullptr ? data->items : std::vector<MenuItem>();
}

// Separators and greyed or disabled items cannot be chosen; a checked item still can.
bool Choosable(const MenuItem& item) { return (item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) == 0; }

int CountShown(const std::vector<MenuItem>& items) {
  return static_cast<int>(
      std::count_if(items.begin(), items.end(), [](const MenuItem& item) { return (item.flags & MF_SEPARATOR) == 0; }));
}

// The 0-based place of `index` among the non-separator items. For [Open, separator, Save] and
// index 2 it counts only Open, giving 1.
int OrdinalOf(const std::vector<MenuItem>& items, int index) {
  int ordinal = 0;
  for (int i = 0; i < index; ++i) {
    if ((items[static_cast<std::size_t>(i)].flags & MF_SEPARATOR) == 0) ++ordinal;
  }
  return ordinal;
}

// Builds the reader's line for one item. For [Open, separator, Save (checked)] and index 2 it
// gives "Save, 2 of 2, checked". An index of -1 or past the end gives an empty string.
std::u16string ItemReaderText(const std::vector<MenuItem>& items, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return {};
  const MenuItem& item = items[static_cast<std::size_t>(index)];
  std::u16string text = item.text + u", " + detail::NumberText(OrdinalOf(items, index) + 1) + u" of " +
                        detail::NumberText(CountShown(items));
  if ((item.flags & MF_CHECKED) != 0) text += u", checked";
  if (item.sub != nullptr) text += u", submenu";
  if ((item.flags & (MF_GRAYED | MF_DISABLED)) != 0) text += u", unavailable";
  return text;
}

// ---- tracking ------------------------------------------------------------------------------

struct Tracker {
  // The menu level this tracker shows, the window that gets its notifications, and the highlighted
  // item index (-1 for none).
  HMENU menu = nullptr;
  HWND owner = nullptr;
  int current = -1;
  // Set for a level opened from another level's item; only such a level closes on Left.
  bool nested = false;
  // Cleared by TPM_NONOTIFY and passed down to nested levels, so no WM_INITMENUPOPUP is sent for
  // them either.
  bool notify = true;
};

// Tracker state by window, and the open levels of this thread from outermost to innermost, which
// EndMenu walks.
thread_local std::map<HWND, Tracker> t_trackers;
thread_local std::vector<HWND> t_trackerStack;

Tracker* TrackerOf(HWND window) {
  auto it = t_trackers.find(window);
  return it == t_trackers.end() ? nullptr : &it->second;
}

void RegisterMenuClasses();
UINT_PTR RunMenu(HMENU menu, HWND owner, bool nested, bool notify);

void AnnounceCurrent(HWND tracker) {
  Tracker* state = TrackerOf(tracker);
  if (state == nullptr) return;
  // Reads the items afresh, so a rename or greying done by the owner since the last key press is
  // what gets announced.
  const std::vector<MenuItem> items = CopyItems(state->menu);
  detail::Announce(ScreenEvent::kMenuItem, tracker, ItemReaderText(items, state->current));
}

// Opens a sub-menu or ends the tracking with an item's id.
void Choose(HWND tracker, int index) {
  Tracker* state = TrackerOf(tracker);
  if (state == nullptr) return;
  const std::vector<MenuItem> items = CopyItems(state->menu);
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return;
  // Copied by value, as `items` is a copy too and the nested loop below may change the table.
  const MenuItem item = items[static_cast<std::size_t>(index)];
  if (!Choosable(item)) return;
  if (item.sub == nullptr) {
    platform::ui::EndModalLoop(tracker, static_cast<INT_PTR>(item.id));
    return;
  }
  // Owner and notify are copied out before the nested loop, since that loop adds to t_trackers and
  // `state` is not used again after it.
  const HWND owner = state->owner;
  const bool notify = state->notify;
  if (notify) {
    // The owner may grey or change the sub-menu's items here, before RunMenu copies them.
    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(item.sub),
                 MAKELPARAM(static_cast<WORD>(index), FALSE));
  }
  const UINT_PTR chosen = RunMenu(item.sub, owner, true, notify);
  // The window may no longer exist when the nested loop returns; nothing more is done for it then.
  if (!IsWindow(tracker)) return;
  SetFocus(tracker);
  // A command chosen in the sub-menu ends this level with the same id, so the id climbs out
  // through every enclosing level; a cancelled sub-menu leaves this level open and announces its
  // current item again.
  if (chosen != 0) {
    platform::ui::EndModalLoop(tracker, static_cast<INT_PTR>(chosen));
  } else {
    AnnounceCurrent(tracker);
  }
}

void Step(HWND tracker, int direction) {
  Tracker* state = TrackerOf(tracker);
  if (state == nullptr) return;
  const std::vector<MenuItem> items = CopyItems(state->menu);
  const int count = static_cast<int>(items.size());
  if (count == 0) return;
  // A current of -1 or an index left past the end by a shrunk menu is clamped into range first.
  int i = std::clamp(state->current, 0, count - 1);
  // Moves at most `count` steps, skipping separators and wrapping round. Example: [A, separator,
  // B] with current 0 and direction +1 passes index 1 and stops on 2; with direction -1 it wraps
  // straight to 2.
  for (int n = 0; n < count; ++n) {
    i = (i + direction + count) % count;
    if ((items[static_cast<std::size_t>(i)].flags & MF_SEPARATOR) == 0) break;
  }
  state->current = i;
  AnnounceCurrent(tracker);
}

void TrackerKey(HWND tracker, WPARAM vk) {
  Tracker* state = TrackerOf(tracker);
  if (state == nullptr) return;
  switch (vk) {
    case VK_UP:
      Step(tracker, -1);
      return;
    case VK_DOWN:
      Step(tracker, 1);
      return;
    case VK_RETURN:
    case VK_TSOFT1:
      Choose(tracker, state->current);
      return;
    case VK_RIGHT: {
      const std::vector<MenuItem> items = CopyItems(state->menu);
      // Right only opens a sub-menu; on a plain command item it does nothing, unlike Return.
      if (state->current >= 0 && static_cast<std::size_t>(state->current) < items.size() &&
          items[static_cast<std::size_t>(state->current)].sub != nullptr) {
        Choose(tracker, state->current);
      }
      return;
    }
    case VK_LEFT:
      // Ends only a nested level with 0, so the parent's Choose announces its own current item
      // again; on the outermost level Left is ignored.
      if (state->nested) platform::ui::EndModalLoop(tracker, 0);
      return;
    case VK_ESCAPE:
    case VK_TSOFT2:
      // Escape and the right soft key close only this level; a parent level stays open.
      platform::ui::EndModalLoop(tracker, 0);
      return;
    default:
      break;
  }
  if (vk < '0' || vk > '9') return;
  // The phone numbers its menu items 1 to 9, and 0 for the tenth.
  const int wanted = vk == '0' ? 10 : static_cast<int>(vk - '0');
  const std::vector<MenuItem> items = CopyItems(state->menu);
  // Counts only non-separator items. Example: [A, separator, B] and the key '2' selects B at index
  // 2; a digit beyond the item count does nothing.
  int ordinal = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if ((items[i].flags & MF_SEPARATOR) != 0) continue;
    if (++ordinal != wanted) continue;
    state->current = static_cast<int>(i);
    // The highlight moves and is announced even when Choose then refuses a greyed or disabled
    // item.
    AnnounceCurrent(tracker);
    Choose(tracker, static_cast<int>(i));
    return;
  }
}

LRESULT TrackerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Answers the snapshot request by filling the caller's snapshot; a zero lParam is only
  // acknowledged.
  if (message == detail::SnapshotMessage()) {
    if (lParam != 0) detail::FillSnapshot(*reinterpret_cast<ScreenSnapshot*>(lParam));
    return 1;
  }
  if (message == detail::ActivateMessage()) {
    // Takes the focus back when asked, so key events come to this tracker again.
    SetFocus(hwnd);
    return 0;
  }
  switch (message) {
    case WM_KEYDOWN:
      TrackerKey(hwnd, wParam);
      return 0;
    case WM_CLOSE:
      // Closing the tracker window counts as cancelling this level.
      platform::ui::EndModalLoop(hwnd, 0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// Shows one menu level until an item is chosen (its id) or it is closed (0).
UINT_PTR RunMenu(HMENU menu, HWND owner, bool nested, bool notify) {
  const std::vector<MenuItem> items = CopyItems(menu);
  // An empty or unknown menu is not shown and counts as nothing chosen.
  if (items.empty()) return 0;
  // The tracker window has no parent and no size; it exists to own the focus and the modal loop.
  HWND tracker = CreateWindowExW(0, kTrackerClass, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (tracker == nullptr) return 0;
  int first = 0;
  while (static_cast<std::size_t>(first) < items.size() &&
         (items[static_cast<std::size_t>(first)].flags & MF_SEPARATOR) != 0) {
    ++first;
  }
  Tracker state;
  state.menu = menu;
  state.owner = owner;
  // Starts on the first non-separator item, or on 0 when every item is a separator.
  state.current = static_cast<std::size_t>(first) < items.size() ? first : 0;
  state.nested = nested;
  state.notify = notify;
  // Registered before SetFocus and the announcements, since those can reach TrackerProc and
  // FillMenu, which look the state up by window.
  t_trackers[tracker] = state;
  t_trackerStack.push_back(tracker);
  SetFocus(tracker);
  detail::PushShown(tracker, detail::Shown::kMenu);
  detail::Announce(ScreenEvent::kMenuShown, tracker, u"Menu, " + detail::NumberText(CountShown(items)) + u" items");
  AnnounceCurrent(tracker);
  // Runs until EndModalLoop is called for this tracker: by a choice, Escape, WM_CLOSE or EndMenu.
  const INT_PTR result = platform::ui::RunModalLoop(tracker);
  if (detail::PopShown(tracker)) detail::Announce(ScreenEvent::kClosed, tracker, u"Menu");
  // Removed by value rather than popped, so the stack stays correct whatever order the levels end
  // in.
  t_trackerStack.erase(std::remove(t_trackerStack.begin(), t_trackerStack.end(), tracker), t_trackerStack.end());
  t_trackers.erase(tracker);
  DestroyWindow(tracker);
  // Zero or negative loop results both mean that nothing was chosen.
  return result > 0 ? static_cast<UINT_PTR>(result) : 0;
}

// Tracks a menu for `owner` with the owner's notifications around it;
// `position` is the menu's place in its bar (0 for a popup).
UINT_PTR Track(HMENU menu, UINT flags, HWND owner, bool fromTrackPopup, int position) {
  // Registers the window classes on first use, so tracking works even before any other part of the
  // file has run.
  RegisterMenuClasses();
  HWND previousFocus = GetFocus();
  const bool notify = (flags & TPM_NONOTIFY) == 0;
  if (notify) {
    // wParam is TRUE only for TrackPopupMenu and TrackPopupMenuEx, not for soft-key menus.
    SendMessageW(owner, WM_ENTERMENULOOP, fromTrackPopup ? TRUE : FALSE, 0);
    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                 MAKELPARAM(static_cast<WORD>(position), FALSE));
  }
  const UINT_PTR chosen = RunMenu(menu, owner, false, notify);
  // Focus goes back to whatever held it before tracking, if that window still exists.
  if (previousFocus != nullptr && IsWindow(previousFocus)) SetFocus(previousFocus);
  if (notify) SendMessageW(owner, WM_EXITMENULOOP, fromTrackPopup ? TRUE : FALSE, 0);
  return chosen;
}

// ---- soft-key bars -----------------------------------------------------------------------

struct Bar {
  // The two-key bar's menu, which the bar owns and destroys in WM_NCDESTROY; its first item is the
  // left soft key and its second the right.
  HMENU menu = nullptr;
  HWND owner = nullptr;
  // Keys taken over through SHCMBM_OVERRIDEKEY; a key stays here only while its flags are
  // non-zero.
  std::map<UINT, WORD> overrides;  // key -> SHMBOF_ flags
};

thread_local std::map<HWND, Bar> t_bars;

Bar* BarOf(HWND window) {
  auto it = t_bars.find(window);
  return it == t_bars.end() ? nullptr : &it->second;
}

// The index of the soft key with `id`, or -1.
int KeyIndex(const Bar& bar, UINT_PTR id) {
  const std::vector<MenuItem> items = CopyItems(bar.menu);
  for (std::size_t i = 0; i < items.size() && i < 2; ++i) {
    if (items[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

void PressSoftKey(HWND barWindow, int index) {
  Bar* bar = BarOf(barWindow);
  if (bar == nullptr) return;
  const HMENU menu = bar->menu;
  const HWND owner = bar->owner;
  const std::vector<MenuItem> items = CopyItems(menu);
  // A negative index turns into a huge size_t and is refused by the same test.
  if (static_cast<std::size_t>(index) >= items.size()) return;
  const MenuItem& key = items[static_cast<std::size_t>(index)];
  if (!Choosable(key)) return;
  if (key.sub != nullptr) {
    // A key with a sub-menu tracks it as a level of its bar, with the owner's notifications and
    // the key's index as its place.
    const UINT_PTR chosen = Track(key.sub, 0, owner, false, index);
    // The choice is posted, so the owner handles WM_COMMAND after this key press has returned.
    if (chosen != 0) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
  } else if (key.id != 0) {
    PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(key.id), 0), 0);
  }
}

// Handles TB_GETBUTTONINFOW and TB_SETBUTTONINFOW for a soft key named by its command id. Get
// returns the key's index, or -1 when it is not found; set returns TRUE, or FALSE for an unknown
// key.
LRESULT ButtonInfo(Bar& bar, UINT message, WPARAM id, TBBUTTONINFOW* info) {
  // KeyIndex runs before the Hold below because it takes the same lock, and std::mutex is not
  // recursive.
  const int index = KeyIndex(bar, id);
  if (info == nullptr || index < 0) return message == TB_GETBUTTONINFOW ? -1 : FALSE;
  Hold hold(M().lock);
  MenuData* data = FindMenu(bar.menu);
  if (data == nullptr || static_cast<std::size_t>(index) >= data->items.size()) return -1;
  MenuItem& item = data->items[static_cast<std::size_t>(index)];
  if (message == TB_GETBUTTONINFOW) {
    if ((info->dwMask & TBIF_COMMAND) != 0) info->idCommand = static_cast<int>(item.id);
    if ((info->dwMask & TBIF_STATE) != 0) info->fsState = Choosable(item) ? TBSTATE_ENABLED : 0;
    if ((info->dwMask & TBIF_TEXT) != 0 && info->pszText != nullptr && info->cchText > 0) {
      // Copies at most cchText - 1 characters and always ends with a null. Example: cchText 4 and
      // text "Menu" copies "Men".
      const std::size_t length = std::min(item.text.size(), static_cast<std::size_t>(info->cchText) - 1);
      std::memcpy(info->pszText, item.text.data(), length * sizeof(char16_t));
      info->pszText[length] = u'\0';
    }
    return index;
  }
  if ((info->dwMask & TBIF_TEXT) != 0) {
    item.text = info->pszText != nullptr
                    ? std::u16string(info->pszText, platform::BoundedLength(info->pszText, kMaxItemText))
                    : std::u16string();
  }
  if ((info->dwMask & TBIF_STATE) != 0) {
    // Setting TBSTATE_ENABLED clears both greyed and disabled; any other state greys the key, so
    // it can no longer be pressed.
    item.flags =
        (info->fsState & TBSTATE_ENABLED) != 0 ? item.flags & ~(MF_GRAYED | MF_DISABLED) : item.flags | MF_GRAYED;
  }
  if ((info->dwMask & TBIF_COMMAND) != 0) item.id = static_cast<UINT_PTR>(info->idCommand);
  return TRUE;
}

LRESULT BarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Bar* bar = BarOf(hwnd);
  // Messages that come before the bar's state is stored, such as those sent during
  // CreateWindowExW, go to the default procedure.
  if (bar == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_NCDESTROY: {
      // The bar owns its menu, so the menu and its sub-menus go with the bar.
      DestroyMenu(bar->menu);
      // The property is removed only if it still names this bar.
      if (GetPropW(bar->owner, kBarProperty) == hwnd) RemovePropW(bar->owner, kBarProperty);
      t_bars.erase(hwnd);
      return 0;
    }
    case SHCMBM_GETMENU:
      return reinterpret_cast<LRESULT>(bar->menu);
    case SHCMBM_GETSUBMENU: {
      // The command id comes in lParam here, but in wParam for SHCMBM_SETSUBMENU below.
      const int index = KeyIndex(*bar, static_cast<UINT_PTR>(lParam));
      return index < 0 ? 0 : reinterpret_cast<LRESULT>(GetSubMenu(bar->menu, index));
    }
    case SHCMBM_SETSUBMENU: {
      const int index = KeyIndex(*bar, wParam);
      if (index < 0) return 0;
      // Taken only after KeyIndex, which locks on its own.
      Hold hold(M().lock);
      MenuData* data = FindMenu(bar->menu);
      HMENU added = reinterpret_cast<HMENU>(lParam);
      MenuData* addedData = FindMenu(added);
      // A non-null new sub-menu must exist and be free; a null one detaches the key's current
      // sub-menu.
      if (data == nullptr || (added != nullptr && (addedData == nullptr || addedData->parent != nullptr))) return 0;
      MenuItem& item = data->items[static_cast<std::size_t>(index)];
      HMENU old = item.sub;
      // The old sub-menu is unlinked, not destroyed, and handed back to the caller, who becomes
      // its owner.
      if (MenuData* oldData = FindMenu(old)) oldData->parent = nullptr;
      item.sub = added;
      item.flags = added != nullptr ? item.flags | MF_POPUP : item.flags & ~MF_POPUP;
      if (addedData != nullptr) addedData->parent = bar->menu;
      return reinterpret_cast<LRESULT>(old);
    }
    case SHCMBM_OVERRIDEKEY: {
      const WORD mask = LOWORD(static_cast<std::uintptr_t>(lParam));
      const WORD flags = HIWORD(static_cast<std::uintptr_t>(lParam));
      const auto key = static_cast<UINT>(wParam);
      // Only the bits in `mask` change. Example: stored 0, mask NOTIFY|NODEFAULT and flags NOTIFY
      // stores NOTIFY; a later call with the same mask and flags 0 clears it and removes the key.
      const WORD now = static_cast<WORD>((bar->overrides[key] & ~mask) | (flags & mask));
      if (now == 0) {
        bar->overrides.erase(key);
      } else {
        bar->overrides[key] = now;
      }
      return TRUE;
    }
    case TB_ENABLEBUTTON:
      // EnableMenuItem returns the previous state, or -1 for an unknown id; only that -1 is
      // reported as failure.
      return EnableMenuItem(
                 bar->menu, static_cast<UINT>(wParam),
                 MF_BYCOMMAND | (LOWORD(static_cast<std::uintptr_t>(lParam)) != 0 ? MF_ENABLED : MF_GRAYED)) != -1
                 ? TRUE
                 : FALSE;
    case TB_GETBUTTONINFOW:
      return ButtonInfo(*bar, message, wParam, reinterpret_cast<TBBUTTONINFOW*>(lParam));
    case TB_SETBUTTONINFOW: {
      // A label that changes under the user's fingers is told, as a reader
      // echoes it.
      std::u16string left, right;
      // The labels are read before and after the change, so that a change is announced only when a
      // label text actually differs.
      const HWND owner = bar->owner;
      detail::SoftKeyLabels(owner, left, right);
      const LRESULT done = ButtonInfo(*bar, message, wParam, reinterpret_cast<TBBUTTONINFOW*>(lParam));
      std::u16string newLeft, newRight;
      if (done != FALSE && detail::SoftKeyLabels(owner, newLeft, newRight) && (newLeft != left || newRight != right)) {
        detail::SoftKeysChanged(owner, newLeft, newRight);
      }
      return done;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// ---- message boxes ------------------------------------------------------------------------

struct Box {
  // The box's text, caption and buttons, the index of the focused button, and the answer that
  // Escape and WM_CLOSE give.
  std::u16string text;
  std::u16string caption;
  std::vector<int> buttons;
  int current = 0;
  int cancel = 0;  // what Escape answers; 0: nothing
};

thread_local std::map<HWND, Box> t_boxes;

std::u16string ButtonLabel(int id) {
  switch (id) {
    case IDOK:
      return u"OK";
    case IDCANCEL:
      return u"Cancel";
    case IDABORT:
      return u"Abort";
    case IDRETRY:
      return u"Retry";
    case IDIGNORE:
      return u"Ignore";
    case IDYES:
      return u"Yes";
    case IDNO:
      return u"No";
    default:
      return {};
  }
}

// Any type not listed, MB_OK among them, shows a single OK button.
std::vector<int> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {IDOK};
  }
}

void AnnounceButton(HWND hwnd) {
  auto it = t_boxes.find(hwnd);
  if (it == t_boxes.end()) return;
  const Box& box = it->second;
  // The focused index is always in range: MessageBoxW clamps it and BoxKey wraps it.
  detail::Announce(ScreenEvent::kFocusChanged, hwnd,
                   u"Button " + ButtonLabel(box.buttons[static_cast<std::size_t>(box.current)]));
}

void BoxKey(HWND hwnd, WPARAM vk) {
  auto it = t_boxes.find(hwnd);
  if (it == t_boxes.end()) return;
  Box& box = it->second;
  const int count = static_cast<int>(box.buttons.size());
  int answer = 0;
  switch (vk) {
    case VK_UP:
    case VK_LEFT:
    case VK_DOWN:
    case VK_RIGHT:
      // Moves the focus with wrap-around; adding count - 1 is a step back. Example: three buttons,
      // focus 0 and Up gives focus 2.
      box.current = (box.current + (vk == VK_UP || vk == VK_LEFT ? count - 1 : 1)) % count;
      AnnounceButton(hwnd);
      return;
    case VK_RETURN:
      answer = box.buttons[static_cast<std::size_t>(box.current)];
      break;
    case VK_TSOFT1:
      answer = box.buttons[0];
      break;
    case VK_TSOFT2:
      // The right soft key answers the second button only if there is one; with a single button it
      // does nothing.
      if (count >= 2) answer = box.buttons[1];
      break;
    case VK_ESCAPE:
      answer = box.cancel;
      break;
    default:
      // Digits pick a button by its place: '1' is the first. A digit past the last button does
      // nothing.
      if (vk >= '1' && vk <= '9' && static_cast<int>(vk - '1') < count) answer = box.buttons[vk - '1'];
      break;
  }
  // An answer of 0, such as Escape on a box with no cancel, keeps the box open.
  if (answer != 0) platform::ui::EndModalLoop(hwnd, answer);
}

LRESULT BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == detail::SnapshotMessage()) {
    if (lParam != 0) detail::FillSnapshot(*reinterpret_cast<ScreenSnapshot*>(lParam));
    return 1;
  }
  if (message == detail::ActivateMessage()) {
    SetFocus(hwnd);
    return 0;
  }
  switch (message) {
    case WM_KEYDOWN:
      BoxKey(hwnd, wParam);
      return 0;
    case WM_CLOSE: {
      auto it = t_boxes.find(hwnd);
      // Closing the window gives the same answer as Escape, and is ignored when there is none.
      if (it != t_boxes.end() && it->second.cancel != 0) platform::ui::EndModalLoop(hwnd, it->second.cancel);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// The classes are registered once per process; RegisterControlClasses is still called on every
// call.
void RegisterMenuClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    const struct {
      LPCWSTR name;
      WNDPROC proc;
    } classes[] = {{kTrackerClass, TrackerProc}, {kBarClass, BarProc}, {kBoxClass, BoxProc}};
    for (const auto& entry : classes) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = entry.proc;
      wc.lpszClassName = entry.name;
      RegisterClassW(&wc);
    }
  });
  detail::RegisterControlClasses();
}

// Runs the registration during static initialization, so the classes exist before the first window
// of any of these classes is made.
[[maybe_unused]] const bool kClassesRegistered = (RegisterMenuClasses(), true);

// Builds a menu tree from a template through the public menu functions. On any failure it destroys
// what has been built so far, sub-menus included, and returns null.
HMENU Build(std::span<const platform::ui::MenuTemplateItem> items, int depth) {
  if (depth > kMaxTemplateDepth) return nullptr;
  HMENU menu = CreateMenu();
  if (menu == nullptr) return nullptr;
  for (const auto& item : items) {
    bool added = false;
    if (!item.popup.empty()) {
      HMENU sub = Build(item.popup, depth + 1);
      // MF_SEPARATOR is removed so that a template item with a popup always becomes a popup rather
      // than a separator.
      added = sub != nullptr && AppendMenuW(menu, (item.flags & ~MF_SEPARATOR) | MF_POPUP,
                                            reinterpret_cast<UINT_PTR>(sub), item.text) != FALSE;
      if (added) {
        // The soft key keeps its id next to its menu, for the bar's messages.
        Hold hold(M().lock);
        // MakeItem stores no id for a popup, so the id is written afterwards to the item just
        // appended.
        FindMenu(menu)->items.back().id = item.id;
      } else if (sub != nullptr) {
        // The sub-menu was not linked in, so it is freed here; once linked, it goes with its
        // parent.
        DestroyMenu(sub);
      }
    } else {
      added = AppendMenuW(menu, item.flags, item.id, item.text) != FALSE;
    }
    if (!added) {
      DestroyMenu(menu);
      return nullptr;
    }
  }
  return menu;
}

// Hands out the next key as the new handle; an allocation failure returns null and leaves the
// counter unchanged.
HMENU NewMenu() {
  try {
    Hold hold(M().lock);
    const std::uintptr_t key = M().next;
    M().menus.emplace(key, MenuData{});
    M().next += kMenuStep;
    return reinterpret_cast<HMENU>(key);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Inserts before `at`, clamped to the end, so size_t(-1) appends. With byCommand, the new item
// goes before the command `position` names, in whichever level holds it.
BOOL Insert(HMENU hMenu, std::size_t at, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem, bool byCommand,
            UINT position) {
  try {
    Hold hold(M().lock);
    MenuData* menu = FindMenu(hMenu);
    if (menu == nullptr) return FALSE;
    if (byCommand) {
      Located found = Locate(hMenu, position, MF_BYCOMMAND);
      if (found.menu == nullptr) return FALSE;
      menu = found.menu;
      at = found.index;
      // The item goes into the menu that holds the command.
      for (auto& [key, data] : M().menus) {
        if (&data == menu) hMenu = reinterpret_cast<HMENU>(key);
      }
    }
    // The cap is checked against the level that really receives the item.
    if (menu->items.size() >= kMaxMenuItems) return FALSE;
    MenuItem item;
    if (!MakeItem(hMenu, uFlags, uIDNewItem, lpNewItem, item)) return FALSE;
    // A popup's sub-menu is linked only once the item is known to be accepted.
    if (item.sub != nullptr) FindMenu(item.sub)->parent = hMenu;
    at = std::min(at, menu->items.size());
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

}  // namespace

// ---- menus ---------------------------------------------------------------------------

HMENU CreatePopupMenu() { return NewMenu(); }

// Menu bars and popup menus are the same kind of object here.
HMENU CreateMenu() { return NewMenu(); }

BOOL DestroyMenu(HMENU hMenu) {
  Hold hold(M().lock);
  MenuData* menu = FindMenu(hMenu);
  // An unknown or already destroyed handle returns FALSE.
  if (menu == nullptr) return FALSE;
  // A sub-menu destroyed on its own leaves its parent's item.
  if (MenuData* parent = FindMenu(menu->parent)) {
    auto& items = parent->items;
    items.erase(std::remove_if(items.begin(), items.end(), [hMenu](const MenuItem& item) { return item.sub == hMenu; }),
                items.end());
  }
  DestroyLocked(hMenu);
  return TRUE;
}

BOOL IsMenu(HMENU hMenu) {
  Hold hold(M().lock);
  return FindMenu(hMenu) != nullptr ? TRUE : FALSE;
}

BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  return Insert(hMenu, static_cast<std::size_t>(-1), uFlags, uIDNewItem, lpNewItem, false, 0);
}

BOOL InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  const bool byPosition = (uFlags & MF_BYPOSITION) != 0;
  // By position, -1 appends; by command, `at` is replaced by the index Locate finds.
  const std::size_t at =
      byPosition ? (uPosition == static_cast<UINT>(-1) ? static_cast<std::size_t>(-1) : uPosition) : 0;
  // MF_BYPOSITION is dropped because it only says how `uPosition` is read.
  return Insert(hMenu, at, uFlags & ~MF_BYPOSITION, uIDNewItem, lpNewItem, !byPosition, uPosition);
}

BOOL ModifyMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  try {
    Hold hold(M().lock);
    Located found = Locate(hMenu, uPosition, uFlags);
    if (found.menu == nullptr) return FALSE;
    // As in Insert, the holding menu's handle is recovered from the data pointer that Locate
    // returns.
    HMENU holder = hMenu;
    for (auto& [key, data] : M().menus) {
      if (&data == found.menu) holder = reinterpret_cast<HMENU>(key);
    }
    MenuItem& item = found.menu->items[found.index];
    HMENU oldSub = item.sub;
    MenuItem made;
    // Passing the item's own sub-menu again would be refused by MakeItem, since its parent is
    // already set, so that case keeps the sub-menu and the item's id and replaces only the state
    // bits and the text.
    if ((uFlags & MF_POPUP) != 0 && reinterpret_cast<HMENU>(uIDNewItem) == oldSub) {
      // The same sub-menu again: keep it.
      made.flags = (uFlags & (MF_GRAYED | MF_DISABLED | MF_CHECKED)) | MF_POPUP;
      if (lpNewItem != nullptr) made.text.assign(lpNewItem, platform::BoundedLength(lpNewItem, kMaxItemText));
      made.sub = oldSub;
      made.id = item.id;
      item = std::move(made);
      return TRUE;
    }
    // A refused item leaves the old item unchanged.
    if (!MakeItem(holder, uFlags, uIDNewItem, lpNewItem, made)) return FALSE;
    if (made.sub != nullptr) FindMenu(made.sub)->parent = holder;
    item = std::move(made);
    // A sub-menu replaced by another item is destroyed, as the item that held it is gone.
    if (oldSub != nullptr) DestroyLocked(oldSub);
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

namespace {

// Removes one item. DeleteMenu also destroys the item's sub-menu, while RemoveMenu only unlinks
// it, so the sub-menu can be reused or destroyed later.
BOOL Remove(HMENU hMenu, UINT uPosition, UINT uFlags, bool destroy) {
  Hold hold(M().lock);
  Located found = Locate(hMenu, uPosition, uFlags);
  if (found.menu == nullptr) return FALSE;
  HMENU sub = found.menu->items[found.index].sub;
  found.menu->items.erase(found.menu->items.begin() + static_cast<std::ptrdiff_t>(found.index));
  if (sub != nullptr) {
    if (destroy) {
      DestroyLocked(sub);
    } else if (MenuData* data = FindMenu(sub)) {
      data->parent = nullptr;
    }
  }
  return TRUE;
}

}  // namespace

BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) { return Remove(hMenu, uPosition, uFlags, true); }

BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) { return Remove(hMenu, uPosition, uFlags, false); }

// Replaces only the greyed and disabled bits and returns their previous value, or -1 when no item
// is found; `uEnable` also chooses between lookup by position and by command.
BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
  Hold hold(M().lock);
  Located found = Locate(hMenu, uIDEnableItem, uEnable);
  if (found.menu == nullptr) return -1;
  MenuItem& item = found.menu->items[found.index];
  const UINT old = item.flags & (MF_GRAYED | MF_DISABLED);
  item.flags = (item.flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(old);
}

// Returns the previous MF_CHECKED bit, or -1 cast to DWORD when no item is found.
DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
  Hold hold(M().lock);
  Located found = Locate(hMenu, uIDCheckItem, uCheck);
  if (found.menu == nullptr) return static_cast<DWORD>(-1);
  MenuItem& item = found.menu->items[found.index];
  const DWORD old = item.flags & MF_CHECKED;
  item.flags = (item.flags & ~MF_CHECKED) | (uCheck & MF_CHECKED);
  return old;
}

UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
  Hold hold(M().lock);
  Located found = Locate(hMenu, uId, uFlags);
  // Returns every stored flag of the item, or -1 cast to UINT when it is not found.
  return found.menu != nullptr ? found.menu->items[found.index].flags : static_cast<UINT>(-1);
}

int GetMenuItemCount(HMENU hMenu) {
  Hold hold(M().lock);
  MenuData* menu = FindMenu(hMenu);
  return menu != nullptr ? static_cast<int>(menu->items.size()) : -1;
}

UINT GetMenuItemID(HMENU hMenu, int nPos) {
  Hold hold(M().lock);
  MenuData* menu = FindMenu(hMenu);
  if (menu == nullptr || nPos < 0 || static_cast<std::size_t>(nPos) >= menu->items.size()) return static_cast<UINT>(-1);
  const MenuItem& item = menu->items[static_cast<std::size_t>(nPos)];
  // An item with a sub-menu reports -1, even when Build has stored a soft-key id on it.
  return item.sub != nullptr ? static_cast<UINT>(-1) : static_cast<UINT>(item.id);
}

HMENU GetSubMenu(HMENU hMenu, int nPos) {
  Hold hold(M().lock);
  MenuData* menu = FindMenu(hMenu);
  if (menu == nullptr || nPos < 0 || static_cast<std::size_t>(nPos) >= menu->items.size()) return nullptr;
  return menu->items[static_cast<std::size_t>(nPos)].sub;
}

// With no buffer it returns the whole text length; otherwise it copies at most cchMax - 1
// characters and returns the copied count. Example: "Hello" with cchMax 4 gives "Hel" and 3.
int GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags) {
  Hold hold(M().lock);
  Located found = Locate(hMenu, uIDItem, flags);
  if (found.menu == nullptr) {
    if (lpString != nullptr && cchMax > 0) lpString[0] = u'\0';
    return 0;
  }
  const std::u16string& text = found.menu->items[found.index].text;
  if (lpString == nullptr || cchMax <= 0) return static_cast<int>(text.size());
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(cchMax) - 1);
  std::memcpy(lpString, text.data(), length * sizeof(char16_t));
  lpString[length] = u'\0';
  return static_cast<int>(length);
}

BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int /*x*/, int /*y*/, HWND hWnd, TPMPARAMS* /*lptpm*/) {
  try {
    // Tracking uses windows and thread-local state, so an empty menu or an owner on another thread
    // is refused before anything is shown.
    if (GetMenuItemCount(hMenu) <= 0 || !IsWindow(hWnd) ||
        GetWindowThreadProcessId(hWnd, nullptr) != GetCurrentThreadId()) {
      return FALSE;
    }
    const UINT_PTR chosen = Track(hMenu, uFlags, hWnd, true, 0);
    // With TPM_RETURNCMD the chosen id is the result (0 when nothing was chosen) and no WM_COMMAND
    // is posted.
    if ((uFlags & TPM_RETURNCMD) != 0) return static_cast<BOOL>(chosen);
    if (chosen != 0) PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int /*nReserved*/, HWND hWnd, const RECT* /*prcRect*/) {
  return TrackPopupMenuEx(hMenu, uFlags, x, y, hWnd, nullptr);
}

BOOL EndMenu() {
  if (t_trackerStack.empty()) return FALSE;
  // Ends every open level on this thread; each loop returns 0, and so do the Choose calls waiting
  // on them.
  for (HWND tracker : t_trackerStack) platform::ui::EndModalLoop(tracker, 0);
  return TRUE;
}

// ---- templates and bars -------------------------------------------------------------------

namespace platform::ui {

bool RegisterMenuTemplate(HINSTANCE instance, int id, std::span<const MenuTemplateItem> items) {
  // Only ids that fit a 16-bit resource name can be registered, because LoadMenuW takes the id
  // from the pointer's value.
  if (id <= 0 || id > 0xFFFF) return false;
  try {
    Hold hold(M().lock);
    M().templates[{instance, id}] = items;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace platform::ui

HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName) {
  const auto value = reinterpret_cast<std::uintptr_t>(lpMenuName);
  // Only integer ids are looked up; a string name returns null.
  if (value == 0 || value > 0xFFFF) return nullptr;
  std::span<const platform::ui::MenuTemplateItem> items;
  {
    Hold hold(M().lock);
    auto it = M().templates.find({hInstance, static_cast<int>(value)});
    if (it == M().templates.end()) return nullptr;
    // The span is copied out and the lock released before Build, which takes the lock itself
    // through the menu functions.
    items = it->second;
  }
  return Build(items, 0);
}

BOOL SHCreateMenuBar(PSHMENUBARINFO pmbi) {
  // Fails on a short structure or an owner window that is not on this thread.
  if (pmbi == nullptr || pmbi->cbSize < sizeof(SHMENUBARINFO)) return FALSE;
  HWND owner = pmbi->hwndParent;
  if (!IsWindow(owner) || GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId()) return FALSE;
  try {
    RegisterMenuClasses();
    HMENU menu =
        (pmbi->dwFlags & SHCMBF_EMPTYBAR) != 0
            ? CreateMenu()
            : LoadMenuW(pmbi->hInstRes, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(pmbi->nToolBarId)));
    if (menu == nullptr) return FALSE;
    std::u16string left, right;
    // Records the labels of a bar that is already there, so that only a real change is announced
    // once it is replaced.
    const bool replacing = detail::SoftKeyLabels(owner, left, right);
    if (HWND old = SHFindMenuBar(owner)) DestroyWindow(old);
    // The bar lies along the bottom of the screen, under its owner.
    const int height = GetSystemMetrics(SM_CYMENU);
    // Spans the full screen width, as tall as a menu line, placed at the bottom edge.
    HWND bar = CreateWindowExW(0, kBarClass, nullptr, 0, 0, GetSystemMetrics(SM_CYSCREEN) - height,
                               GetSystemMetrics(SM_CXSCREEN), height, owner, nullptr, pmbi->hInstRes, nullptr);
    if (bar == nullptr) {
      DestroyMenu(menu);
      return FALSE;
    }
    Bar state;
    state.menu = menu;
    state.owner = owner;
    // Stored before SetPropW, so the cleanup below runs through BarProc's WM_NCDESTROY, which
    // destroys the menu.
    t_bars[bar] = state;
    if (!SetPropW(owner, kBarProperty, bar)) {
      DestroyWindow(bar);
      return FALSE;
    }
    pmbi->hwndMB = bar;
    std::u16string newLeft, newRight;
    if (replacing && detail::SoftKeyLabels(owner, newLeft, newRight) && (newLeft != left || newRight != right)) {
      detail::SoftKeysChanged(owner, newLeft, newRight);
    }
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

HWND SHFindMenuBar(HWND hwnd) {
  HWND bar = static_cast<HWND>(GetPropW(hwnd, kBarProperty));
  // A stale property naming a destroyed bar reads as no bar.
  return bar != nullptr && IsWindow(bar) ? bar : nullptr;
}

BOOL SHSendBackToFocusWindow(UINT uMsg, WPARAM /*wp*/, LPARAM lp) {
  // Handles only the Back hot key and returns FALSE for any other message; its key-up is consumed
  // without further action.
  if (uMsg != WM_HOTKEY || HIWORD(static_cast<std::uintptr_t>(lp)) != VK_TBACK) return FALSE;
  if ((LOWORD(static_cast<std::uintptr_t>(lp)) & MOD_KEYUP) != 0) return TRUE;
  HWND focus = GetFocus();
  if (focus == nullptr) return TRUE;
  // In a writable edit with text, Back deletes a character; otherwise it acts as Cancel on the
  // focus's top-level window.
  if (detail::KindOf(focus) == platform::ui::ControlKind::kEdit &&
      (GetWindowLongPtrW(focus, GWL_STYLE) & ES_READONLY) == 0 && GetWindowTextLengthW(focus) > 0) {
    SendMessageW(focus, WM_CHAR, VK_BACK, 1);
    return TRUE;
  }
  SendMessageW(detail::TopLevelOf(focus), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  return TRUE;
}

// ---- message boxes -------------------------------------------------------------------

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  // A null owner is accepted; only a non-null handle that is not a window fails.
  if (hWnd != nullptr && !IsWindow(hWnd)) return 0;
  try {
    RegisterMenuClasses();
    Box box;
    if (lpText != nullptr) box.text.assign(lpText, platform::BoundedLength(lpText, kMaxBoxText));
    // A null caption is shown as "Error"; a given caption is cut to kMaxItemText characters.
    box.caption = lpCaption != nullptr ? std::u16string(lpCaption, platform::BoundedLength(lpCaption, kMaxItemText))
                                       : std::u16string(u"Error");
    box.buttons = ButtonsOf(uType);
    const int count = static_cast<int>(box.buttons.size());
    // The default button's index comes from bits 8 and up of MB_DEFMASK: MB_DEFBUTTON2 gives 1. It
    // is clamped, so MB_DEFBUTTON3 on a single OK box gives 0.
    box.current = std::min(static_cast<int>((uType & MB_DEFMASK) >> 8), count - 1);
    // Escape answers Cancel when there is one, else the only button, else No; for
    // Abort/Retry/Ignore it answers nothing.
    if (std::find(box.buttons.begin(), box.buttons.end(), IDCANCEL) != box.buttons.end()) {
      box.cancel = IDCANCEL;
    } else if (count == 1) {
      box.cancel = box.buttons[0];
    } else if (std::find(box.buttons.begin(), box.buttons.end(), IDNO) != box.buttons.end()) {
      box.cancel = IDNO;
    }
    HWND previousFocus = GetFocus();
    HWND window = CreateWindowExW(0, kBoxClass, box.caption.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) return 0;
    // Worked out before `box` is moved into the table.
    const std::u16string spoken = box.caption.empty() ? box.text : box.caption + u": " + box.text;
    // Stored after CreateWindowExW and before SetFocus and the announcements, which may read it
    // through BoxProc and FillMessageBox.
    t_boxes[window] = std::move(box);
    SetFocus(window);
    detail::PushShown(window, detail::Shown::kMessageBox);
    detail::Announce(ScreenEvent::kMessageBox, window, spoken);
    AnnounceButton(window);
    const INT_PTR answer = platform::ui::RunModalLoop(window);
    if (detail::PopShown(window)) detail::Announce(ScreenEvent::kClosed, window, detail::TextOf(window));
    t_boxes.erase(window);
    DestroyWindow(window);
    // Focus returns to the window that held it, if that window still exists.
    if (previousFocus != nullptr && IsWindow(previousFocus)) SetFocus(previousFocus);
    return answer > 0 ? static_cast<int>(answer) : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// ---- for the floor's other parts ----------------------------------------------------------

namespace platform::ui::detail {

// Gives the owner's bar the first look at a key message. Soft keys are always consumed, but only a
// first key-down presses one; bit 30 of lParam marks a repeat.
bool HandleMenuBarKey(HWND window, const MSG& message) {
  HWND barWindow = SHFindMenuBar(window);
  Bar* bar = BarOf(barWindow);
  if (bar == nullptr) return false;
  const auto vk = static_cast<UINT>(message.wParam);
  const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
  const bool repeat = (message.lParam & (LPARAM{1} << 30)) != 0;
  if (vk == VK_TSOFT1 || vk == VK_TSOFT2) {
    if (down && !repeat) PressSoftKey(barWindow, vk == VK_TSOFT1 ? 0 : 1);
    return true;
  }
  auto it = bar->overrides.find(vk);
  // A key without an override is left for normal handling.
  if (it == bar->overrides.end()) return false;
  const WORD flags = it->second;
  const HWND owner = bar->owner;
  // An overridden key is consumed even without SHMBOF_NOTIFY; with it, the owner gets WM_HOTKEY
  // carrying MOD_KEYUP on release.
  if ((flags & SHMBOF_NOTIFY) != 0) {
    SendMessageW(owner, WM_HOTKEY, vk, MAKELPARAM(down ? 0 : MOD_KEYUP, static_cast<WORD>(vk)));
  }
  return true;
}

// Returns false when the window has no bar; a missing key reads as an empty label.
bool SoftKeyLabels(HWND window, std::u16string& left, std::u16string& right) {
  Bar* bar = BarOf(SHFindMenuBar(window));
  if (bar == nullptr) return false;
  const std::vector<MenuItem> items = CopyItems(bar->menu);
  left = !items.empty() ? items[0].text : std::u16string();
  right = items.size() >= 2 ? items[1].text : std::u16string();
  return true;
}

void FillMenu(HWND tracker, ScreenSnapshot& snapshot) {
  Tracker* state = TrackerOf(tracker);
  if (state == nullptr) return;
  const std::vector<MenuItem> items = CopyItems(state->menu);
  snapshot.menuItems.clear();
  snapshot.menuGrayed.clear();
  for (const MenuItem& item : items) {
    // Separators stay as empty entries, so positions in the snapshot match item indexes and
    // `menuSelected`.
    snapshot.menuItems.push_back((item.flags & MF_SEPARATOR) != 0 ? std::u16string() : item.text);
    // Separators are reported as greyed, since they cannot be chosen.
    snapshot.menuGrayed.push_back(!Choosable(item));
  }
  snapshot.menuSelected = state->current;
  // While a menu is tracked, the soft keys show its own Select and Cancel, not the bar's labels.
  snapshot.leftSoftKey = u"Select";
  snapshot.rightSoftKey = u"Cancel";
}

HWND MenuOwner(HWND tracker) {
  Tracker* state = TrackerOf(tracker);
  return state != nullptr ? state->owner : nullptr;
}

void FillMessageBox(HWND window, ScreenSnapshot& snapshot) {
  auto it = t_boxes.find(window);
  if (it == t_boxes.end()) return;
  const Box& box = it->second;
  snapshot.dialog = window;
  snapshot.title = box.caption;
  snapshot.messageBoxText = box.text;
  snapshot.controls.clear();
  for (std::size_t i = 0; i < box.buttons.size(); ++i) {
    ScreenControl button;
    button.window = window;
    button.id = box.buttons[i];
    button.kind = ControlKind::kButton;
    button.text = ButtonLabel(box.buttons[i]);
    button.focused = static_cast<int>(i) == box.current;
    snapshot.controls.push_back(std::move(button));
  }
  // The labels match BoxKey: the left key answers the first button and the right key the second,
  // if there is one.
  snapshot.leftSoftKey = ButtonLabel(box.buttons[0]);
  snapshot.rightSoftKey = box.buttons.size() >= 2 ? ButtonLabel(box.buttons[1]) : std::u16string();
}

}  // namespace platform::ui::detail
