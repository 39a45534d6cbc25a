// Opening and closing the city and postal databases of a maps folder.
#include "outside/dorvanta/AddressDatabase.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace dorvanta {

HRESULT CAddressDatabase::DbOpen(BSTR inFolder, LONG* outCount) {
  if (outCount == nullptr) return E_POINTER;
  *outCount = 0;
  return com::Guarded([&] {
    std::lock_guard<std::mutex> hold(lock_);
    std::string folder;
    std::error_code error;
    if (HostFileOf(inFolder, folder) && std::filesystem::is_directory(folder, error)) {
      if (IsBelowDeviceRoot(folder)) {
        std::vector<std::pair<std::string, AddressKind>> files;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
          std::error_code kindError;
          if (!it->is_regular_file(kindError)) continue;
          if (HasExtension(it->path(), ".cdb")) files.emplace_back(it->path().string(), AddressKind::kCity);
          if (HasExtension(it->path(), ".zdb")) files.emplace_back(it->path().string(), AddressKind::kPostal);
        }
        std::sort(files.begin(), files.end());
        for (const auto& [path, kind] : files) {
          if (stores_.count(path) != 0) continue;
          std::unique_ptr<AddressStore> store;
          const DorvantaResult result = AddressStore::Open(path, kind, AddressStore::Access::kReadOnly, store);
          if (result == DorvantaResult::kOk) {
            stores_.emplace(path, std::move(store));
          } else {
            log_.Write("Dorvanta: refused " + path + ": " + DorvantaResultName(result));
          }
        }
      } else {
        log_.Write("Dorvanta: refused " + folder + ": outside the device root");
      }
    }
    *outCount = static_cast<LONG>(stores_.size());
    return S_OK;
  });
}

HRESULT CAddressDatabase::DbClose() {
  std::lock_guard<std::mutex> hold(lock_);
  stores_.clear();
  return S_OK;
}

HRESULT CAddressDatabase::DbSetDebugFolder(BSTR inFolder) { return log_.SetFolder(inFolder); }

}  // namespace dorvanta
