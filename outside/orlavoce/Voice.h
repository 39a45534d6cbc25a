// How the reader says one text: its voice values and its rank among the
// others.
#pragma once

namespace orlavoce {

// How one text is said. Speed, pitch and volume are the reader's control
// panel's scale, 0 to 20 with 10 the voice's own (higher is faster, higher,
// louder); a value out of range counts as its nearest bound. Punctuation is
// said at the level given (0 none, 1 some, 2 most, 3 all).
enum class Priority {
  kText,       // the screen as the user moves over it: cut by what follows
  kMessage,    // an announcement: said whole, after those before it
  kImportant,  // cuts a text or message being said and goes before the rest
};
struct Voice {
  int speed = 10;
  int pitch = 10;
  int volume = 10;
  int punctuation = 0;
  Priority priority = Priority::kMessage;
};

}  // namespace orlavoce
