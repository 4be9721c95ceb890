// The Parameters dialog without its window: a parameter moved between the
// dialog's field texts and the plan model, and the changes of the model that
// Apply and Delete make. A change is printed as the plan text it gives while
// the old records still exist, parsed into a scratch plan, and handed back
// only when that parse succeeded, so the model is never left with a text that
// does not read back or with references to freed records.
#pragma once

#include <string>

#include "plan/model.h"
#include "preparator/plantext.h"

// The dialog's codes for the domains it offers (the radio buttons' values).
constexpr int PDOM_SINGLE = 1;      // DOM_CONSTANT
constexpr int PDOM_RANGE = 3;       // DOM_RANGE
constexpr int PDOM_RANDOM = 5;      // DOM_RANDOM
constexpr int PDOM_SELECTANY = 6;   // DOM_SELECT, SEL_ANYOF
constexpr int PDOM_SELECTONE = 7;   // DOM_SELECT, SEL_ONEOF
constexpr int PDOM_COMPUTE = 8;     // DOM_COMPUTE

// The dialog's fields as texts, as its variables hold them.
struct ParamFields {
  std::string name{};
  std::string label{};
  std::string type{};    // the type code, PAR_*
  std::string domain{};  // the dialog's domain code, PDOM_*
  std::string single{};
  std::string from{};
  std::string to{};
  std::string step{};
  std::string points{};
  std::string value{};     // select values, one word each
  std::string defaults{};  // selected values, one word each
  std::string compute{};

  // Empties the eight fields of the domains.
  void ClearDomainFields();
};

// Whether the dialog offers the domain code for the type code: single and
// the selects for every type, range, random and compute for numbers only.
bool DomainOffered(int type, int domain);

// Loads the parameter named in fields->name: name, label, type, domain and
// the domain's fields, the other fields emptied. 0, or -1 after the notice
// for an empty or unknown name or a text select value the fields cannot
// show as one word, fields unchanged.
int FindParameter(Plan* model, ParamFields* fields);

// Read the domain fields into parameter, whose type and dialog domain code
// are set, by its type: 0, or -1 after the notice of the refused field.
// Names in a compute expression are looked up in parameters.
int SaveInteger(Parameter* parameter, List* parameters, const ParamFields& fields);
int SaveFloat(Parameter* parameter, List* parameters, const ParamFields& fields);
int SaveText(Parameter* parameter, List* parameters, const ParamFields& fields);

// Apply: the parameter of the fields replaces the one of its name, in its
// place, or is appended. 0 with *changed the new plan and *text its text; -1
// after the notices, the model untouched.
int ApplyParameter(Plan* model, const ParamFields& fields, PlanPtr* changed, std::string* text);

// Delete: the parameter named in fields.name goes. 0 with *changed and *text
// as for Apply; -1 after the notices, the model untouched.
int DeleteParameter(Plan* model, const ParamFields& fields, PlanPtr* changed, std::string* text);
