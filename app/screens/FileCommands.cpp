// The main window's commands on the user's route and trace files: opening a
// route from the open-file dialog, and renaming and deleting the file of the
// row chosen on the route-file or trace-file screen. Members of CMainDialog,
// dispatched from its command table like the other commands.
//
// The files live in one folder (RouteFolder, MapFolder); a row carries the
// bare name and the command adds folder and extension. A name the user types,
// or one a row carries, that would reach outside that folder or that its file
// system cannot take is refused with a spoken text before any file is
// touched; a rename never replaces another file.
#include <string>
#include <string_view>

#include "app/screens/FileScreens.h"
#include "app/screens/MainDialog.h"
#include "app/screens/MapFolderFiles.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/InputDialog.h"
#include "app/shell/StringCatalog.h"
#include "platform/com/runtime.h"
#include "platform/os/files.h"
#include "platform/ui/file_dialog.h"

namespace screens {
namespace {

constexpr DWORD kOpenRouteTitleText = 12;
constexpr DWORD kRouteNameText = 309;
constexpr DWORD kDeleteQuestionText = 378;
constexpr DWORD kDeleteRouteTitleText = 379;
constexpr DWORD kDeletedText = 380;
constexpr DWORD kNotDeletedText = 381;
constexpr DWORD kRenameRouteTitleText = 382;
constexpr DWORD kRenamedText = 383;
constexpr DWORD kNotRenamedText = 384;
constexpr DWORD kRenameTraceTitleText = 536;
constexpr DWORD kTraceNameText = 537;
constexpr DWORD kDeleteTraceTitleText = 538;

// The open-file dialog's filter: one description and its pattern.
constexpr char16_t kRouteFilter[] = u"Tirvane routes\0*.RTE\0";

// What tells the route-file commands from the trace-file ones.
struct FileKind {
  std::u16string_view extension;
  DWORD renameTitle;
  DWORD renamePrompt;
  DWORD deleteTitle;
  DWORD nameRefused;
  UINT screenTimer;  // shows the kind's screen again
};
constexpr FileKind kRoutes{kRouteExtension, kRenameRouteTitleText, kRouteNameText, kDeleteRouteTitleText,
                           kRouteNameRefusedText, kTimerRouteFiles};
constexpr FileKind kTraces{kTraceExtension, kRenameTraceTitleText, kTraceNameText, kDeleteTraceTitleText,
                           kTraceNameRefusedText, kTimerTraceFiles};

}  // namespace

void CMainDialog::OpenRouteFile() {
  const shell::EngineRef<IGPSCore> core = Engine();
  const std::u16string folder = RouteFolder(core.get());
  const std::u16string title = m_catalog.GetText(kOpenRouteTitleText);
  char16_t path[MAX_PATH] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrFilter = kRouteFilter;
  ofn.lpstrFile = path;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = folder.c_str();
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  if (!GetOpenFileNameW(&ofn)) return;

  ClearLastDestination(false);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  ENGINE_CALL(IGPSCore, core, RouteLoad, com::NewBstr(path), &loaded);
  m_session.StartRouteFollowing();
  ShowScreenAnnounced(kMainStatusScreen);
  StartTimer(m_session.GetCurrentMode() == VirtualMode ? shell::kTimerWaypointList : kTimerReannounce,
             kCommandTimerMs);
}

namespace {

// The file of the chosen row, or nothing (with the kind's refusal spoken a
// moment later) when the row names no file of the folder.
bool ChosenFileName(CMainDialog& dialog, const FileKind& kind, std::u16string& name) {
  if (dialog.SelectedRow() < 0) return false;
  name = dialog.SelectedItemName();
  if (IsFolderFileName(name, kind.extension)) return true;
  dialog.SpeakDelayed(dialog.GetCatalog().GetText(kind.nameRefused), kCommandTimerMs);
  return false;
}

// The kind's folder, ending with a separator. Taken before the user is
// asked anything: without an engine the command ends here.
std::u16string KindFolder(CMainDialog& dialog, const FileKind& kind) {
  const shell::EngineRef<IGPSCore> core(dialog.GetCoreSession().GetCore());
  if (core == nullptr) throw shell::CEngineError("CCoreSession: no engine", E_POINTER, IidOf<IGPSCore>());
  return kind.extension == kRouteExtension ? RouteFolder(core.get()) : MapFolder(core.get());
}

void RenameChosenFile(CMainDialog& dialog, const FileKind& kind) {
  std::u16string oldName;
  if (!ChosenFileName(dialog, kind, oldName)) return;
  const std::u16string folder = KindFolder(dialog, kind);
  shell::CStringCatalog& catalog = dialog.GetCatalog();
  const std::u16string title = catalog.GetText(kind.renameTitle);
  const std::u16string prompt = catalog.GetText(kind.renamePrompt);
  shell::CInputDialog input;
  input.Setup(title.c_str(), prompt.c_str(), FALSE, nullptr, nullptr, nullptr, oldName.c_str());
  if (dialog.RunWithLookaroundSuspended([&] { return input.DoModal(dialog.GetMainWindow()); }) != IDOK) return;
  const std::u16string newName = input.GetText();
  if (!IsFolderFileName(newName, kind.extension)) {
    dialog.SpeakDelayed(catalog.GetText(kind.nameRefused), kCommandTimerMs);
    return;
  }
  const std::u16string extension(kind.extension);
  const std::u16string from = folder + oldName + extension;
  const std::u16string to = folder + newName + extension;
  // MoveFileW never replaces a file: an existing one of the new name (in any
  // case) makes the rename fail, and both files stay as they were.
  const bool moved = MoveFileW(from.c_str(), to.c_str()) != FALSE;
  dialog.ShowInformation(
      moved ? catalog.Format(kRenamedText, {oldName, newName}) : catalog.Format(kNotRenamedText, {oldName}), title);
  dialog.StartTimer(kind.screenTimer, kCommandTimerMs);
}

void DeleteChosenFile(CMainDialog& dialog, const FileKind& kind) {
  std::u16string name;
  if (!ChosenFileName(dialog, kind, name)) return;
  const std::u16string path = KindFolder(dialog, kind) + name + std::u16string(kind.extension);
  shell::CStringCatalog& catalog = dialog.GetCatalog();
  const std::u16string title = catalog.GetText(kind.deleteTitle);
  if (!dialog.AskYesNo(catalog.Format(kDeleteQuestionText, {name}), title)) return;
  const bool deleted = DeleteFileW(path.c_str()) != FALSE;
  dialog.ShowInformation(catalog.GetText(deleted ? kDeletedText : kNotDeletedText), title);
  dialog.StartTimer(kind.screenTimer, kCommandTimerMs);
}

}  // namespace

void CMainDialog::RenameRouteFile() { RenameChosenFile(*this, kRoutes); }
void CMainDialog::DeleteRouteFile() { DeleteChosenFile(*this, kRoutes); }
void CMainDialog::RenameTraceFile() { RenameChosenFile(*this, kTraces); }
void CMainDialog::DeleteTraceFile() { DeleteChosenFile(*this, kTraces); }

}  // namespace screens
