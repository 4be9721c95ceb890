// The number and text forms of printed plan text and value lists: floats in
// the "%g" form whatever the process locale, and plan-language strings.
#pragma once

#include <string>

// "%g" of the value: six significant digits, never a decimal comma.
std::string formatfloat(double value);
// A float constant of a compute expression: the "%g" form, with ".0" added
// when that form alone would read back as an integer (2.0 prints as 2.0).
std::string formatexprfloat(double value);
// The text in double quotes, with a backslash before every double quote and
// every backslash; every other byte, line ends included, as it is.
std::string quotedtext(const char* text);
