// tirvane-clock SOCKET REQUEST...: sends one request ("advance <ms>", "tick"
// or "settle") to the clock control socket of a program running on the
// virtual clock and prints its answer. Exit 0 for an "ok" answer, 1 for an
// "error" answer, 2 when the program cannot be asked.
#include <cstdio>
#include <string>

#include "platform/os/clock_control.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SOCKET advance <ms> | tick | settle\n", argv[0]);
    return 2;
  }
  std::string request = argv[2];
  for (int i = 3; i < argc; ++i) request.append(" ").append(argv[i]);
  std::string whyNot;
  const std::string answer = platform::AskClockControl(argv[1], request, &whyNot);
  if (answer.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[0], whyNot.c_str());
    return 2;
  }
  std::printf("%s\n", answer.c_str());
  return answer.rfind("ok ", 0) == 0 ? 0 : 1;
}
