// The plan printer: parameter and table statements in the plan language,
// written so that the parser reads them back into the same model.
#include "plan/printer.h"

#include <string>

#include "plan/expr.h"
#include "plan/textform.h"

namespace {

// Appends the values of a list of cells of the parameter's type, each after
// a blank.
void appendvalues(std::string& out, int type, List* values) {
  // A null list prints nothing. Integer and logical cells are read as int, float cells as double,
  // and text cells as char strings.
  if (!values) return;
  for (ListNode* node = list_firstnode(values); node; node = list_nextnode(values, node)) {
    const void* cell = list_nodedata(node);
    out += ' ';
    switch (type) {
      case PAR_INTEGER:
        out += std::to_string(*static_cast<const int*>(cell));
        break;
      case PAR_FLOAT:
        out += formatfloat(*static_cast<const double*>(cell));
        break;
      case PAR_LOGICAL:
        out += logicalname(*static_cast<const int*>(cell));
        break;
      case PAR_TEXT:
        out += quotedtext(static_cast<const char*>(cell));
        break;
    }
  }
}

void appendselect(std::string& out, const Parameter* parameter) {
  out += " select";
  // Only oneof and anyof print a mode word; any other mode prints "select" and its values alone.
  if (parameter->selectMode == SEL_ONEOF) out += " oneof";
  if (parameter->selectMode == SEL_ANYOF) out += " anyof";
  appendvalues(out, parameter->type, parameter->selectValues);
  // The default part is printed only when the defaults list exists and is not empty.
  if (parameter->selectDefaults && !list_isempty(parameter->selectDefaults)) {
    out += " default";
    appendvalues(out, parameter->type, parameter->selectDefaults);
  }
}

void appendexpression(std::string& out, const ExprNode* tree) {
  // The tree is printed into a temporary DynString, copied by its length, then freed.
  DynString* text = dstrnew();
  tnodeprint(tree, text);
  out += " compute ";
  out.append(dstrtext(text), dstrlen(text));
  dstrfree(text);
}

// These overloads let one appendnumeric template print int and double data.
std::string numbertext(int value) { return std::to_string(value); }
std::string numbertext(double value) { return formatfloat(value); }

// The domain of an integer or float parameter, whose numbers are in data.
template <typename Data>
void appendnumeric(std::string& out, const Parameter* parameter, const Data& data) {
  const int flags = parameter->domainFlags;
  switch (parameter->domain) {
    case DOM_CONSTANT:
      out += " default " + numbertext(data.constValue);
      break;
    case DOM_RANGE:
    case DOM_RANDOM: {
      const bool range = parameter->domain == DOM_RANGE;
      out += range ? " range" : " random";
      if (flags & HAS_FROM) out += " from " + numbertext(data.fromValue);
      if (flags & HAS_TO) out += " to " + numbertext(data.toValue);
      // A range prints points whenever HAS_POINTS is set, even "points 0"; a random domain prints
      // points only when the count is above 0.
      const bool points = (flags & HAS_POINTS) && (range || parameter->pointCount > 0);
      if (points) out += " points " + numbertext(parameter->pointCount);
      // The parser refuses points and step together: points win.
      if (range && (flags & HAS_STEP) && !points) out += " step " + numbertext(data.stepValue);
      break;
    }
    case DOM_SELECT:
      appendselect(out, parameter);
      break;
    case DOM_COMPUTE:
      appendexpression(out, parameter->exprTree);
      break;
    // Any other domain adds nothing after the type.
    default:
      break;
  }
}

}  // namespace

void parprint(const Parameter* parameter, DynString* string) {
  std::string out = "parameter ";
  // A null name prints as an empty name.
  out += parameter->name ? parameter->name : "";
  if (parameter->label) out += " label " + quotedtext(parameter->label);
  // Only display 0 is printed; any other value adds nothing.
  if (parameter->display == 0) out += " displayoff";
  switch (parameter->type) {
    case PAR_INTEGER:
      out += " integer";
      appendnumeric(out, parameter, parameter->integer);
      break;
    case PAR_FLOAT:
      out += " float";
      appendnumeric(out, parameter, parameter->floating);
      break;
    case PAR_LOGICAL:
      out += " logical";
      // Logical and text parameters print only constant and select domains; any other domain
      // leaves the type word alone.
      if (parameter->domain == DOM_CONSTANT)
        out += std::string(" default ") + logicalname(parameter->logical.constValue);
      if (parameter->domain == DOM_SELECT) appendselect(out, parameter);
      break;
    case PAR_TEXT:
      out += " text";
      if (parameter->domain == DOM_CONSTANT)
        out += " default " + quotedtext(parameter->text.constValue);
      if (parameter->domain == DOM_SELECT) appendselect(out, parameter);
      break;
  }
  out += ";\n";
  // The statement is appended after whatever the string already holds.
  dstrncat(string, out.data(), out.size());
}

void assocprint(FILE* stream, const void* element) {
  const auto* entry = static_cast<const TableEntry*>(element);
  // Two blanks of indent, the quoted key, then each value quoted after a blank, with no line end;
  // tableprint adds the separators.
  std::string out = "  " + quotedtext(entry->key);
  appendvalues(out, PAR_TEXT, entry->values);
  fputs(out.c_str(), stream);
}

void tableprint(FILE* stream, const void* element) {
  const auto* table = static_cast<const Table*>(element);
  fprintf(stream, "table %s\n", table->name ? table->name : "");
  if (table->entries) {
    // Entries are separated by ",\n" and the last is followed by ";\n", so an empty table prints
    // "table T\n;\n".
    for (ListNode* node = list_firstnode(table->entries); node;) {
      assocprint(stream, list_nodedata(node));
      node = list_nextnode(table->entries, node);
      if (node) fputs(",\n", stream);
    }
  }
  fputs(";\n", stream);
}
