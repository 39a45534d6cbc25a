// The other program of the command listener's tests: it finds the listener
// by its class and title, as a second start of the program, the command
// forwarder and the contacts extension do, and reaches it over the window
// system's socket.
//
//   command_sender send <code>...
//     sends each code as the registered command message and waits for it:
//     "found=1" then "sent=<0|1>" per code.
//   command_sender post <code>...
//     posts each code without waiting: "found=1" then "posted=<0|1>" per code.
//   command_sender copy <dwData> <payload>
//     sends WM_COPYDATA with an address: "found=1" then
//     "sent=<0|1> answer=<n>". Payloads: good ("12 Main Street" in
//     "Neustadt"), short and long (two bytes fewer or more than the layout),
//     open-address and open-city (that field without a terminator), none (no
//     bytes at all), odd ("7  Ring\tWest" in "Alt\r\nstadt", every field's
//     rest filled with a pattern, not zeros).
//   command_sender copy <dwData> address <address text> <city>
//     the same with the address and city given (UTF-8, each cut at 254
//     characters).
//   command_sender intruder
//     becomes the user "nobody" (it is started as root) and writes
//     "found=<0|1>" for the listener.
// "found=0" and exit status 1 when there is no listener.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/text.h"
#include "platform/ui/window.h"

namespace {

constexpr char16_t kClass[] = u"TV_OVCommandListener";
constexpr char16_t kTitle[] = u"Tirvane OV Command Listener";
constexpr char16_t kMessage[] = u"TirvaneCommandMessage";
constexpr std::size_t kFieldChars = 255;
constexpr UINT kTimeoutMs = 60'000;

HWND FindListener() {
  HWND window = FindWindowW(kClass, kTitle);
  std::printf("found=%d\n", window != nullptr ? 1 : 0);
  return window;
}

void PutField(std::vector<char16_t>& payload, std::size_t field, const std::u16string& text, bool terminated,
              char16_t rest) {
  for (std::size_t i = 0; i < kFieldChars; ++i) {
    char16_t c = rest;
    if (i < text.size()) {
      c = text[i];
    } else if (i == text.size() && terminated) {
      c = u'\0';
    }
    payload[field * kFieldChars + i] = c;
  }
}

int Copy(HWND window, ULONG_PTR data, const std::string& kind, const std::u16string& address = u"12 Main Street",
         const std::u16string& city = u"Neustadt") {
  std::vector<char16_t> payload(2 * kFieldChars, u'\0');
  std::size_t bytes = payload.size() * sizeof(char16_t);
  PutField(payload, 0, address.substr(0, kFieldChars - 1), true, u'\0');
  PutField(payload, 1, city.substr(0, kFieldChars - 1), true, u'\0');
  if (kind == "short") {
    bytes -= 2;
  } else if (kind == "long") {
    payload.push_back(u'\0');
  } else if (kind == "open-address") {
    PutField(payload, 0, std::u16string(kFieldChars, u'x'), false, u'x');
  } else if (kind == "open-city") {
    PutField(payload, 1, std::u16string(kFieldChars, u'y'), false, u'y');
  } else if (kind == "odd") {
    PutField(payload, 0, u"7  Ring\tWest", true, u'Z');
    PutField(payload, 1, u"Alt\r\nstadt", true, u'Q');
  } else if (kind != "good" && kind != "none" && kind != "address") {
    return 64;
  }
  if (kind == "long") bytes = payload.size() * sizeof(char16_t);
  COPYDATASTRUCT copy{data, static_cast<DWORD>(bytes), payload.data()};
  if (kind == "none") copy = COPYDATASTRUCT{data, 0, nullptr};
  DWORD_PTR answer = 0;
  const LRESULT sent = SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL,
                                           kTimeoutMs, &answer);
  std::printf("sent=%d answer=%lu\n", sent != 0 ? 1 : 0, static_cast<unsigned long>(answer));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "intruder") == 0) {
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      std::printf("nosetuid\n");
      ::_exit(3);
    }
    std::printf("found=%d\n", FindWindowW(kClass, kTitle) != nullptr ? 1 : 0);
    std::fflush(stdout);
    // Without the leak check at exit, which cannot stop the world of a
    // process that changed its user.
    ::_exit(0);
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: command_sender send|post <code>... | copy <dwData> <payload> | intruder\n");
    return 64;
  }
  const std::string mode = argv[1];
  HWND window = FindListener();
  if (window == nullptr) return 1;
  if (mode == "copy" && argc == 4) return Copy(window, std::strtoul(argv[2], nullptr, 10), argv[3]);
  if (mode == "copy" && argc == 6 && std::strcmp(argv[3], "address") == 0) {
    return Copy(window, std::strtoul(argv[2], nullptr, 10), argv[3], platform::Utf8ToUtf16(argv[4]),
                platform::Utf8ToUtf16(argv[5]));
  }
  const UINT message = RegisterWindowMessageW(kMessage);
  for (int i = 2; i < argc; ++i) {
    const WPARAM code = std::strtoul(argv[i], nullptr, 10);
    if (mode == "send") {
      DWORD_PTR answer = 0;
      const LRESULT sent = SendMessageTimeoutW(window, message, code, 0, SMTO_NORMAL, kTimeoutMs, &answer);
      std::printf("sent=%d\n", sent != 0 ? 1 : 0);
    } else if (mode == "post") {
      std::printf("posted=%d\n", PostMessageW(window, message, code, 0) ? 1 : 0);
    } else {
      return 64;
    }
  }
  return 0;
}
