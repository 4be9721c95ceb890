/*
 * Checks and splits the text of the dialogs' fields: floats in fixed six-decimal form, one-line
 * and name checks, splitting into words with getword or getlistword, and quoting a word so that
 * the split reads it back as one. Each checking function returns 0, or -1 after an ERR_NOTICE
 * naming the field or text.
 */
#include "preparator/fieldtext.h"

#include <charconv>
#include <cstring>

#include "common/ascii.h"
#include "common/error.h"
#include "plan/taskargs.h"

std::string FieldFloatText(double value) {
  char text[400];
  // to_chars ignores the locale, so the point is never a comma; the largest double has 309 digits
  // before the point, so 400 bytes hold it with its sign and six decimals.
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return std::string(text, result.ptr);
}

int FieldOneLine(const char* field, const char* text) {
  if (!std::strchr(text, '\n') && !std::strchr(text, '\r')) return 0;
  error_report(ERR_NOTICE, "The field \"%s\" holds a line end; a field is one line.\n", field);
  return -1;
}

int FieldName(const char* text) {
  // An empty text fails here, since its first byte is the NUL and no letter; the length is checked
  // before the loop walks the characters.
  bool valid = (ascii_isletter(*text) || *text == '_') && std::strlen(text) <= FIELD_NAMEMAX;
  for (const char* p = text; valid && *p; ++p) valid = ascii_isnamechar(*p);
  if (valid) return 0;
  error_report(ERR_NOTICE,
               "\"%s\" is not a valid name: a name is a letter or \"_\" followed by letters, digits "
               "and \"_\", at most %d characters.\n",
               text, FIELD_NAMEMAX);
  return -1;
}

int FieldWords(const char* field, const char* text, bool list, std::vector<std::string>* words) {
  words->clear();
  // A word buffer as large as the whole text: nothing is cut, so that an
  // over-long word is seen and refused.
  std::string buffer(std::strlen(text) + 1, '\0');
  const char* p = text;
  for (;;) {
    while (ascii_iswhite(*p)) ++p;
    if (*p == '\0') return 0;
    const char* next = list ? getlistword(p, buffer.data(), static_cast<int>(buffer.size()))
                            : getword(p, buffer.data(), static_cast<int>(buffer.size()));
    // Both readers return null only for a double quote that is never closed.
    if (!next) {
      if (field) error_report(ERR_NOTICE, "The field \"%s\" holds a double quote that is not closed.\n", field);
      return -1;
    }
    std::string word(buffer.c_str());
    if (word.size() > FIELD_WORDMAX) {
      if (field) {
        error_report(ERR_NOTICE, "The field \"%s\" holds a word longer than %d characters.\n", field,
                     FIELD_WORDMAX);
      }
      return -1;
    }
    words->push_back(word);
    p = next;
  }
}

std::string FieldWord(const std::string& word, bool list) {
  // A word with a double quote cannot be put in quotes, since a field's words have no escape, so
  // it is shown as it is.
  if (word.find('"') != std::string::npos) return word;
  bool quote = word.empty();
  // For "a,b" a list field quotes it, as getlistword would split at the comma, while a plain field
  // shows it bare.
  for (char c : word) quote = quote || ascii_iswhite(c) || (list && (c == ',' || c == '='));
  return quote ? "\"" + word + "\"" : word;
}
