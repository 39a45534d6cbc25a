// The database server's address database object: it keeps the city and
// postal databases of a maps folder open until it is closed, for the address
// search to look streets up in. Out pointers that are null answer E_POINTER;
// methods not offered yet answer E_NOTIMPL.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "typelib/DorvantaLib.h"
#include "outside/dorvanta/AddressStore.h"
#include "outside/dorvanta/ServerFiles.h"
#include "platform/com/atl.h"

namespace dorvanta {

class CAddressDatabase final : public com::ComClass<CAddressDatabase, IAddressDatabase> {
 public:
  // Opens, read-only, every city database ("*.cdb", any case) and postal
  // database ("*.zdb") of a folder below the device root. Databases already
  // open stay open; files that cannot be opened (damaged, of another kind)
  // are left out, untouched, and named in the debug log; a folder that does
  // not exist, or lies outside the device root, opens nothing. The count is
  // of all databases open.
  HRESULT STDMETHODCALLTYPE DbOpen(BSTR inFolder, LONG* outCount) override;
  HRESULT STDMETHODCALLTYPE DbClose() override;
  // The debug log's folder (see DebugLog::SetFolder).
  HRESULT STDMETHODCALLTYPE DbSetDebugFolder(BSTR inFolder) override;

  // The search steps are not offered yet.
  HRESULT STDMETHODCALLTYPE DbFindCity(BSTR, IUnknown*, VARIANT*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbGetMapList(VARIANT_BOOL, VARIANT*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbFindStreet(IUnknown*, VARIANT*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbIsStreetSelected(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbGetStreetRecord(LONG, BSTR*, BSTR*, LONG*, LONG*, LONG*, LONG*, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }

 private:
  friend class com::ComClass<CAddressDatabase, IAddressDatabase>;
  CAddressDatabase() = default;
  ~CAddressDatabase() override = default;

  std::mutex lock_;  // the class is free-threaded
  // Open databases by host path.
  std::map<std::string, std::unique_ptr<AddressStore>> stores_;
  DebugLog log_;
};

}  // namespace dorvanta
