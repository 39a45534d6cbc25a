// Screens 10 and 12: the route files and the trace files.
#include "app/screens/FileScreens.h"

#include "app/screens/MapFolderFiles.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/files.h"

namespace screens {

// A program value that cannot be read, or is empty, falls back to the engine's folder, which is
// returned exactly as MapFolder gives it.
std::u16string RouteFolder(IGPSCore* core) {
  std::u16string folder;
  if (!shell::ReadProgramString(shell::values::kMapPOIDirectory, folder) ||
      folder.empty()) {
    return MapFolder(core);
  }
  // Only a folder read from the program value gets a separator added: "C:\Routes" becomes
  // "C:\Routes\", while "C:\Routes/" is kept as it is.
  if (folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  return folder;
}

std::vector<std::u16string> FileRowNames(const std::u16string& folder, std::u16string_view extension) {
  std::vector<std::u16string> names;
  // The pattern joins folder, wildcard and extension, which is why the folder must end with a
  // separator. With folder "C:\Maps\" and extension ".abc", the search runs on "C:\Maps\*.abc".
  const std::u16string pattern = folder + u"*" + std::u16string(extension);
  WIN32_FIND_DATAW data{};
  HANDLE found = FindFirstFileW(pattern.c_str(), &data);
  // A folder that is missing or holds no match gives an empty list, so the screen is filled with
  // no rows.
  if (found == INVALID_HANDLE_VALUE) return names;
  // From here the search handle belongs to the owner object and is not closed by hand anywhere in
  // the loop.
  const platform::FindOwner owner(found);
  do {
    // In a do-while loop, continue jumps to the condition, so a skipped entry still moves the
    // search on to the next one.
    if (!platform::IsPlainFile(data)) continue;
    std::u16string name(data.cFileName);
    // Only the last dot is cut, so "Walk.home.abc" becomes the row "Walk.home". A name with no dot
    // stays whole.
    const std::size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos) name.resize(dot);
    names.push_back(std::move(name));
  } while (FindNextFileW(found, &data));
  return names;
}

CFileListScreen::CFileListScreen(IScreenHost& host, DWORD titleText, DWORD menu, std::u16string_view extension)
    : CScreen(host), m_dwTitleText(titleText), m_dwMenu(menu), m_strExtension(extension) {}

// The rows are rebuilt from the folder on every fill, and each row opens m_dwMenu as its popup
// menu.
void CFileListScreen::Fill(BOOL bAnnounce, DWORD, BOOL bSpeakTitle) {
  BeginFill(m_host.GetCatalog().GetText(m_dwTitleText));
  const shell::EngineRef<IGPSCore> core(m_host.GetCoreSession().GetCore());
  // A missing engine ends the fill with CEngineError after BeginFill and before any row is added.
  if (core == nullptr) throw shell::CEngineError("CCoreSession::GetCore", E_POINTER, IidOf<IGPSCore>());
  for (const std::u16string& name : FileRowNames(Folder(core.get()), m_strExtension)) {
    InsertScreenRow(name, kPopupMenuScreen, m_dwMenu);
  }
  EndFill(bAnnounce, bSpeakTitle);
}

CRouteFilesScreen::CRouteFilesScreen(IScreenHost& host)
    : CFileListScreen(host, kTitleText, kRouteFileMenu, kRouteExtension) {}

void CRouteFilesScreen::SetId() { m_dwId = kRouteFilesScreen; }

// Because RouteFolder falls back to MapFolder, both screens list the same folder when the program
// value is unset or empty.
std::u16string CRouteFilesScreen::Folder(IGPSCore* core) { return RouteFolder(core); }

CTraceFilesScreen::CTraceFilesScreen(IScreenHost& host)
    : CFileListScreen(host, kTitleText, kTraceFileMenu, kTraceExtension) {}

void CTraceFilesScreen::SetId() { m_dwId = kTraceFilesScreen; }

std::u16string CTraceFilesScreen::Folder(IGPSCore* core) { return MapFolder(core); }

}  // namespace screens
