// Typed values: the texts the user types or picks in the Generator's panel,
// checked against the parameter's type and stored into its domain data. The
// kind of domain stays the plan's, except that an undefined parameter becomes
// a constant on its first value. A refused text is a warning and leaves the
// parameter exactly as it was.
#pragma once

#include <functional>
#include <string>

#include "plan/model.h"

// Whether the check button of the listed value at index (from 0) of an
// "anyof" selection is on. An empty function counts every button as off.
using CheckState = std::function<bool(const Parameter* parameter, int index)>;

// Stores text (never empty) into the parameter. attribute is "from", "to",
// "step" or "points" for bounds, the button index for a check button, and
// empty for a single value or a radio button. The setter of the parameter's
// type does the work; an unknown type is a warning. Each gives true when the
// value was stored, false after its report.
bool SetParameterValue(Parameter* parameter, const char* attribute, const char* text,
                       const CheckState& checks);
bool SetIntPar(Parameter* parameter, const char* attribute, const char* text, const CheckState& checks);
bool SetFloatPar(Parameter* parameter, const char* attribute, const char* text, const CheckState& checks);
bool SetLogicalPar(Parameter* parameter, const char* attribute, const char* text,
                   const CheckState& checks);
bool SetTextPar(Parameter* parameter, const char* attribute, const char* text, const CheckState& checks);

// 1 when the text is an optional "+" or "-" followed by decimal digits only
// (an empty text and a lone sign included), else 0.
int IsIntegerText(const char* text);

// The key of SetParameter split: the name up to the first "(", and the
// attribute after it up to the next ")" or the end (empty without "(").
void SplitParameterKey(const char* key, std::string* name, std::string* attribute);

// Stores value under key ("NAME" or "NAME(ATTR)") into the plan's parameter
// of that name. An empty or missing value does nothing; a name that no
// parameter has (or no plan) is a notice. The parameter the value went to
// (whether the setter accepted it or not), or null; *stored tells whether
// the setter stored it.
Parameter* SetParameterByKey(Plan* plan, const char* key, const char* value, const CheckState& checks,
                             bool* stored = nullptr);
