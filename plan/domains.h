// Parameter domains (the part of a parameter statement after its type) and
// value statements, for the four parameter types.
#pragma once

#include "common/list.h"
#include "plan/model.h"

// Domain parts by type, entered with the token after the type keyword.
void parint(List* parameters, Parameter* parameter);
void parfloat(List* parameters, Parameter* parameter);
void parlogical(List* parameters, Parameter* parameter);
void partext(List* parameters, Parameter* parameter);
// Value parts by type, entered with the token after the parameter's name.
void valint(Parameter* parameter);
void valfloat(Parameter* parameter);
void vallogical(Parameter* parameter);
void valtext(Parameter* parameter);
// The value statement, entered with the token after "value".
void valstatement(List* parameters);
