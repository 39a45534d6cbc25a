// A catalogue text filled by a test on its own, to hold the program's
// sentences against: each placeholder ("%s" or "%d") replaced, in order, by
// the next value as text.
#pragma once

#include <string>
#include <vector>

namespace shell_test {

inline std::u16string FillByHand(std::u16string text, const std::vector<std::u16string>& values) {
  std::size_t from = 0;
  for (const std::u16string& value : values) {
    std::size_t at = from;
    while ((at = text.find(u'%', at)) != std::u16string::npos && at + 1 < text.size() && text[at + 1] != u's' &&
           text[at + 1] != u'd')
      ++at;
    if (at == std::u16string::npos || at + 1 >= text.size()) break;
    text.replace(at, 2, value);
    from = at + value.size();
  }
  return text;
}

}  // namespace shell_test
