// The parse driver: reads a whole file or string statement by statement with
// the statement routine of the program, under the recovery point that a
// syntax error returns to.

#include "plan/parse.h"

#include <cerrno>
#include <functional>

#include "common/error.h"
#include "plan/scanner.h"

namespace {

// Opens the input with open and reads statements until its end. Sets parsed
// false when a syntax error abandoned the parse (the input is closed then).
// An input that cannot be opened gives -1 with errno as the open left it.
int parse(const std::function<int()>& open, void* record, StatementRoutine statement, bool* parsed) {
  int result = 0;
  int error = 0;
  *parsed = planrecover([&] {
    if (open() < 0) {
      result = -1;
      error = errno;
      return;
    }
    gettoken();
    while (tokenclass != TOK_END) statement(record);
    plancloseinput();
  });
  if (result == -1) errno = error;
  return result;
}

}  // namespace

int parsefile(const char* path, void* record, StatementRoutine statement) {
  int result = parsefiletry(path, record, statement);
  // The notice has been given; a file with a syntax error ends the program.
  if (result == -2) error_exit();
  return result;
}

int parsefiletry(const char* path, void* record, StatementRoutine statement) {
  bool parsed;
  int result = parse([path] { return planopenfile(path); }, record, statement, &parsed);
  return parsed ? result : -2;
}

int parsestring(const char* text, void* record, StatementRoutine statement) {
  bool parsed;
  int result = parse([text] { return planopenstring(text); }, record, statement, &parsed);
  return parsed ? result : -1;
}
