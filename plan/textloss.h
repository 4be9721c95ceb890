// What a plan text holds that its statements do not: the comments and the
// include statements that a text printed from the parsed plan no longer
// has. The windowed programs ask before they replace such a text.
#pragma once

#include <string>

struct TextLoss {
  int comments = 0;  // lines with a comment (or other text the parser skips)
  int includes = 0;  // include statements
  bool any() const { return comments > 0 || includes > 0; }
};

// What printing the plan of text from its statements drops: the lines with
// a comment outside task bodies, with text after a task's name or after
// its "endtask", and the include statements (whose files' statements are
// printed in their place). Reads any text and reports nothing: a text that
// does not parse is counted as far as it reads.
TextLoss textloss(const std::string& text);

// The loss in words: "13 comment lines and 1 include statement".
std::string textlossphrase(const TextLoss& loss);

// Reads the whole plan file at path, without waiting on anything that is
// not a regular file: 0, or -1 with errno set (EINVAL: not a regular file).
int readplantext(const char* path, std::string* text);
