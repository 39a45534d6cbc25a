// Screens 10 and 12: the user's route files and trace files, one row per
// file of the map-and-POI folder, named without the folder and extension.
// Each row opens the file's popup menu (open, rename, delete, ...), whose
// commands act on the row's name (CMainDialog::SelectedItemName).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/screens/Screen.h"

namespace screens {

inline constexpr DWORD kRouteFilesScreen = 10;
inline constexpr DWORD kTraceFilesScreen = 12;

// The folder of the route files, ending with a path separator: the program's
// registry value MapPOIDirectory when it is set, else the engine's
// map-and-POI folder (MapFolder). The route commands use it too, so that
// they act in the folder the list was made from. An engine call that fails
// raises shell::CEngineError.
std::u16string RouteFolder(IGPSCore* core);

// The rows of a file screen: the plain files of `folder` with `extension`
// (matched without regard to case), in the order the folder's search gives
// them, each name cut at its last ".". Folders, links and other things that
// are not plain files are left out: their names would lead the file
// commands out of the folder, or to something no user made.
std::vector<std::u16string> FileRowNames(const std::u16string& folder, std::u16string_view extension);

// What the two screens share: the title, the rows and their menu.
class CFileListScreen : public CScreen {
 public:
  void Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) override;

 protected:
  CFileListScreen(IScreenHost& host, DWORD titleText, DWORD menu, std::u16string_view extension);
  // The folder the screen lists, ending with a path separator.
  virtual std::u16string Folder(IGPSCore* core) = 0;

 private:
  const DWORD m_dwTitleText;
  const DWORD m_dwMenu;
  const std::u16string m_strExtension;
};

class CRouteFilesScreen : public CFileListScreen {
 public:
  static constexpr DWORD kTitleText = 375;
  explicit CRouteFilesScreen(IScreenHost& host);
  void SetId() override;

 protected:
  std::u16string Folder(IGPSCore* core) override;
};

class CTraceFilesScreen : public CFileListScreen {
 public:
  static constexpr DWORD kTitleText = 534;
  explicit CTraceFilesScreen(IScreenHost& host);
  void SetId() override;

 protected:
  // Always the engine's folder, where recordings are written.
  std::u16string Folder(IGPSCore* core) override;
};

}  // namespace screens
