// The database server as the engines meet it, for its tests: the library
// loaded and registered in a device root of the test's own, its objects made
// by class identifier as the engines make them, and the navigation engine's
// server registered beside it when a test needs the engine's objects.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/com/runtime.h"
#include "platform/os/module.h"
#include "platform/os/text.h"
#include "tests/support/com_server_fixture.h"

namespace outsidetest {

// Owns a BSTR made from UTF-16 text for the length of a call.
struct Text {
  explicit Text(const std::u16string& text) : bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Text() { SysFreeString(bstr); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator BSTR() const { return bstr; }
  BSTR bstr;
};

inline std::u16string Utf16(const std::string& text) { return platform::Utf8ToUtf16(text); }

inline std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class DorvantaServer : public ComServerTest {
 protected:
  DorvantaServer() : ComServerTest(DORVANTA_LIBRARY_PATH) {}

  void SetUp() override {
    ComServerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK);
  }
  void TearDown() override {
    ComServerTest::TearDown();
    if (engine_ != nullptr) FreeLibrary(engine_);
  }

  // Registers the navigation engine's server, whose point-of-interest
  // objects the database fills and whose address search configuration the
  // address search reads.
  void RegisterEngine() {
    engine_ = LoadLibraryW(platform::Utf8ToUtf16(VOV_LIBRARY_PATH).c_str());
    ASSERT_NE(engine_, nullptr) << platform::LastModuleError();
    auto registerEngine = reinterpret_cast<HRESULT (*)()>(GetProcAddress(engine_, "DllRegisterServer"));
    ASSERT_NE(registerEngine, nullptr);
    ASSERT_EQ(registerEngine(), S_OK);
  }

  // As the engine makes the server's objects: by class identifier.
  template <class I>
  HRESULT CreateByClsid(REFCLSID clsid, I** out) {
    *out = nullptr;
    IUnknown* unknown = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, 23, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (FAILED(hr)) return hr;
    hr = OleRun(unknown);
    if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(out));
    unknown->Release();
    return hr;
  }

  HMODULE engine_ = nullptr;
};

}  // namespace outsidetest
