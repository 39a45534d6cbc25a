// A catalogue text filled as a test expects it, by hand: its "%s"
// placeholders replaced, in order, by the values.
#pragma once

#include <string>
#include <vector>

namespace shell_test {

inline std::u16string FillByHand(std::u16string text, const std::vector<std::u16string>& values) {
  std::size_t from = 0;
  for (const std::u16string& value : values) {
    const std::size_t at = text.find(u"%s", from);
    if (at == std::u16string::npos) break;
    text.replace(at, 2, value);
    from = at + value.size();
  }
  return text;
}

}  // namespace shell_test
