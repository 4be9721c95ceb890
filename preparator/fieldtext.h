// The dialogs' field texts: the checks every field passes before its text
// reaches the plan, and the words they hold (their numbers are read with
// common/numread.h). Every refusal gives its notice naming the field.
#pragma once

#include <string>
#include <vector>

// Longest word a list field or a select field may hold.
constexpr int FIELD_WORDMAX = 255;
// Longest parameter name the dialog takes.
constexpr int FIELD_NAMEMAX = 255;

// A double as "%lf" prints it ("%f"), in the C locale.
std::string FieldFloatText(double value);

// 0, or -1 after the notice when the text holds a line end.
int FieldOneLine(const char* field, const char* text);
// 0 when text is a plan-language name of at most FIELD_NAMEMAX characters,
// or -1 after the notice.
int FieldName(const char* text);
// Splits text into words with getword, or with getlistword when list is
// set: 0 with the words, or -1 for a word longer than FIELD_WORDMAX or a
// double quote that is never closed, after the notice naming field (none
// when field is null).
int FieldWords(const char* field, const char* text, bool list, std::vector<std::string>* words);
// The word as a field shows it so that FieldWords reads it back: in double
// quotes when it is empty or holds white space (for a list field also "," or
// "="), as it is otherwise and when it holds a double quote itself.
std::string FieldWord(const std::string& word, bool list);
