// Binding the screen reader's speech library from the loaded modules.
#include "app/shell/ScreenReaderLink.h"

#include <string>
#include <string_view>

#include "platform/os/text.h"
#include "platform/os/toolhelp.h"

namespace shell {

namespace {

// The host path of the first loaded module whose name holds the speech
// library's; empty when none does or no snapshot can be taken.
std::u16string FindLoadedSpeechLibrary() {
  // A snapshot of this process's own modules (process id 0); once taken, it is closed at the end
  // whether or not a module matched.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  std::u16string path;
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
    // The name is read only up to its array's size, so a name without a terminator is never read
    // past its field.
    std::u16string_view name(entry.szModule, platform::BoundedLength(entry.szModule, MAX_MODULE_NAME32 + 1));
    if (name.find(kSpeechLibraryName) == std::u16string_view::npos) continue;
    path.assign(entry.szExePath, platform::BoundedLength(entry.szExePath, MAX_PATH));
    break;
  }
  CloseToolhelp32Snapshot(snapshot);
  return path;
}

}  // namespace

BOOL CScreenReaderLink::Bind() {
  // Fast path: this acquire load pairs with the release store below, so a thread that sees true
  // also sees the four pointers and the module.
  if (m_bBound.load(std::memory_order_acquire)) return TRUE;
  try {
    std::lock_guard<std::mutex> hold(m_bindLock);
    // Checked again under the lock: another thread may have bound while this one waited, and
    // binding again would load the library a second time.
    if (m_bBound.load(std::memory_order_relaxed)) return TRUE;
    const std::u16string path = FindLoadedSpeechLibrary();
    if (path.empty()) return FALSE;
    // Loading an already loaded library by its path adds a reference to it; until it is moved into
    // m_module, that reference stays with module, which goes out of scope on every FALSE return.
    platform::ModuleOwner module(LoadLibraryW(path.c_str()));
    if (module == nullptr) return FALSE;
    auto speak = reinterpret_cast<SpeakFunction>(GetProcAddress(module.get(), "ExternalSpeak"));
    auto stop = reinterpret_cast<StopFunction>(GetProcAddress(module.get(), "ExternalStop"));
    auto braille = reinterpret_cast<BrailleFunction>(GetProcAddress(module.get(), "ExternalBrailleOutCurrentControl"));
    auto wait = reinterpret_cast<WaitFunction>(GetProcAddress(module.get(), "WaitForOLVStart"));
    // Nothing is stored unless all four exports were found, so no thread ever sees a half-bound
    // link.
    if (speak == nullptr || stop == nullptr || braille == nullptr || wait == nullptr) return FALSE;
    m_pfnExternalSpeak = speak;
    m_pfnExternalStop = stop;
    m_pfnExternalBrailleOutCurrentControl = braille;
    m_pfnWaitForOLVStart = wait;
    m_module = std::move(module);
    m_bBound.store(true, std::memory_order_release);
    return TRUE;
  } catch (...) {
    return FALSE;  // out of memory: try again next time
  }
}

BOOL CScreenReaderLink::Speak(const char16_t* text) {
  // Speech off is checked before binding, so no bind is tried then; the speech lock is taken only
  // after binding has finished.
  if (text == nullptr || IsSpeechOff() || !Bind()) return FALSE;
  std::lock_guard<std::mutex> hold(m_speechLock);
  m_pfnExternalSpeak(text);
  return TRUE;
}

BOOL CScreenReaderLink::Stop() {
  if (!Bind()) return FALSE;
  std::lock_guard<std::mutex> hold(m_speechLock);
  m_pfnExternalStop();
  return TRUE;
}

BOOL CScreenReaderLink::StopAndSpeak(const char16_t* text) {
  if (!Bind()) return FALSE;
  std::lock_guard<std::mutex> hold(m_speechLock);
  m_pfnExternalStop();
  // The reader is silenced even when the text is null or speech is off; FALSE then says only that
  // no text was handed over.
  if (text == nullptr || IsSpeechOff()) return FALSE;
  m_pfnExternalSpeak(text);
  return TRUE;
}

CScreenReaderLink& ScreenReaderLink() {
  // A function-local static, built once on the first call even when several threads make that call
  // at once.
  static CScreenReaderLink link;
  return link;
}

BOOL BindScreenReader() { return ScreenReaderLink().Bind(); }
BOOL SpeakText(const char16_t* text) { return ScreenReaderLink().Speak(text); }
BOOL StopSpeech() { return ScreenReaderLink().Stop(); }
BOOL StopAndSpeakText(const char16_t* text) { return ScreenReaderLink().StopAndSpeak(text); }
void SetSpeechOff(BOOL bOff) { ScreenReaderLink().SetSpeechOff(bOff); }

}  // namespace shell
