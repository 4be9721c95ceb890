#include "generator/runfile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/list.h"
#include "common/safefile.h"
#include "generator/numtext.h"
#include "generator/values.h"
#include "plan/expr.h"
#include "plan/reference.h"
#include "plan/textform.h"

namespace {

constexpr int WRITE_BUFFER_SIZE = 1 << 16;

const char* NameOf(const Parameter* parameter) {
  return parameter->name ? parameter->name : "";
}

void Write(FILE* stream, const char* text) { fputs(text, stream); }

void WriteNumber(FILE* stream, long long value) {
  char text[NUMTEXT_SIZE];
  fwrite(text, 1, numtext_int(text, value), stream);
}

void ReportNoValue(const Parameter* parameter) {
  error_report(ERR_NOTICE | ERR_GENERAL, "No value is found for parameter \"%s\".\n", NameOf(parameter));
}

// The parameters whose values make the jobs, in plan order.
std::vector<Parameter*> ListParameters(List* parameters) {
  std::vector<Parameter*> found;
  list_foreach(parameters, [&](void* element) {
    auto* parameter = static_cast<Parameter*>(element);
    if (parameter->genKind == GEN_LIST) found.push_back(parameter);
  });
  return found;
}

// Refuses a run of more jobs than a job number can count, before any value
// is drawn or any array built.
int CheckJobTotal(List* parameters) {
  long long total = JobTotal(parameters);
  if (total <= INT_MAX) return 0;
  if (total == JOBS_UNCOUNTABLE) {
    error_report(ERR_NOTICE | ERR_JOBGEN, "The number of jobs is too large.\nA run can hold at most %d jobs.\n",
                 INT_MAX);
  } else {
    error_report(ERR_NOTICE | ERR_JOBGEN,
                 "The number of jobs %lld is too large.\nA run can hold at most %d jobs.\n", total, INT_MAX);
  }
  return -1;
}

int SetGenerationKind(Parameter* parameter) {
  // A previous write's array goes first, while valueCount still gives its size.
  parfreearrays(parameter);
  parameter->valueCount = GetValueCount(parameter);
  parameter->valueIndex = 0;
  int count = parameter->valueCount;
  if (count == -1) {
    if (parameter->domain == DOM_RANDOM) parameter->genKind = GEN_RANDOM;
    else if (parameter->domain == DOM_COMPUTE) parameter->genKind = GEN_COMPUTE;
    else {
      error_report(ERR_NOTICE | ERR_GENERAL, "Unrecognized domain and size for parameter \"%s\".\n",
                   NameOf(parameter));
      return -1;
    }
  } else if (count == 1) {
    parameter->genKind = GEN_CONSTANT;
  } else if (count >= 2) {
    parameter->genKind = GEN_LIST;
    // For a random domain this is the one drawing of its values for this write.
    if (value_generate(parameter) != 0) return -1;
  } else {
    error_report(ERR_NOTICE | ERR_GENERAL, "Unrecognized value count %d for parameter \"%s\".\n", count,
                 NameOf(parameter));
    return -1;
  }
  return 0;
}

// The list line of a random parameter holds exactly the drawn values that
// expressions read from its array.
void WriteArrayValues(const Parameter* parameter, FILE* stream) {
  char text[NUMTEXT_SIZE];
  for (int i = 0; i < parameter->valueCount; ++i) {
    if (parameter->type == PAR_FLOAT) numtext_float(text, parameter->floating.valueArray[i]);
    else numtext_int(text, parameter->integer.valueArray[i]);
    Write(stream, " ");
    writequoted(stream, text);
  }
}

void WriteEnumeratedValues(Parameter* parameter, const char* first, FILE* stream) {
  for (const char* text = first; text; text = NextValue(parameter)) {
    Write(stream, " ");
    writequoted(stream, text);
  }
}

int WriteVariable(Parameter* parameter, int* index, FILE* stream) {
  Write(stream, "variable ");
  Write(stream, NameOf(parameter));
  Write(stream, " ");
  const char* text = FirstValue(parameter);
  if (!text) {
    ReportNoValue(parameter);
    return -1;
  }
  switch (parameter->genKind) {
    case GEN_CONSTANT:
      Write(stream, "constant ");
      writequoted(stream, text);
      break;
    case GEN_LIST:
      Write(stream, "index ");
      WriteNumber(stream, (*index)++);
      Write(stream, " list");
      if (parameter->domain == DOM_RANDOM) WriteArrayValues(parameter, stream);
      else WriteEnumeratedValues(parameter, text, stream);
      break;
    case GEN_RANDOM:
    case GEN_COMPUTE:
      Write(stream, "index ");
      WriteNumber(stream, (*index)++);
      Write(stream, " value");
      break;
    default:
      error_report(ERR_NOTICE | ERR_GENERAL, "Unrecognized generation type %d for parameter \"%s\".\n",
                   parameter->genKind, NameOf(parameter));
      return -1;
  }
  Write(stream, ";\n");
  return 0;
}

// Warns once for each name that a task line refers to with "$" and that no
// parameter of the plan, nor a job itself, has: the job reads the line with
// the reference less its "$", which is seldom what was meant.
void WarnUnknownReferences(Plan* plan) {
  std::set<std::string> warned;
  std::string name;
  list_foreach(plan->tasks, [&](void* element) {
    auto* task = static_cast<Task*>(element);
    list_foreach(task->lines, [&](void* line) {
      std::string_view rest(static_cast<const char*>(line));
      for (std::size_t dollar; (dollar = rest.find('$')) != std::string_view::npos;) {
        rest.remove_prefix(dollar + 1);
        if (!rest.empty() && rest[0] == '$') {
          rest.remove_prefix(1);
          continue;
        }
        bool closed;
        std::size_t taken = readreference(rest, &name, &closed);
        bool known = closed && (list_find(plan->parameters, name.c_str()) != nullptr ||
                                std::find_if(std::begin(REFERENCE_JOBNAMES), std::end(REFERENCE_JOBNAMES),
                                             [&](const char* job) { return name == job; }) !=
                                    std::end(REFERENCE_JOBNAMES));
        // A "$" that starts no name is shown with the character after it.
        std::size_t shown = taken > 0 || rest.empty() ? taken : 1;
        std::string read(rest.substr(0, shown));
        rest.remove_prefix(taken);
        if (known || !warned.insert(closed ? name : "{" + name).second) continue;
        error_report(ERR_WARNING | ERR_JOBGEN,
                     "The task \"%s\" refers to \"$%s\", which names no parameter: its jobs read \"%s\" "
                     "there.\nWrite \"$$\" for a \"$\".\n",
                     task->name, read.c_str(), read.c_str());
      }
    });
  });
}

int DecimalDigits(long long value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// Room for a short piece of a job line, copied as one block: the job number,
// or a column of a list position or of a number (its blank, the quotes and
// at most 13 characters of an int or a "%g" number).
constexpr std::size_t PIECE_SIZE = 23;

// A compute value as the job lines need it: the number, and its column
// piece (blank, quoted text). A length of 0 marks a value not yet known.
struct KnownValue {
  ExprNumber number;
  unsigned char length;
  char piece[PIECE_SIZE];
};

static_assert(sizeof(KnownValue) == 32);

// The values that one write may keep for all its compute parameters
// together (SetKnownValuesMax changes it), and those the last one kept.
long long knownValuesMax = KNOWN_VALUES_MAX;
long long knownValuesKept = 0;

// How many jobs a combination must have, at the least, before its value is
// kept to be taken again. The first job of each combination computes its
// value and keeps it, in memory that the system must first provide (a
// fresh page costs as much as computing an integer value some thousands of
// times on a virtual machine), so a kept value pays only when it is taken
// again often enough; formatting a float costs several times more than an
// integer, so its values pay sooner.
constexpr long long INT_MIN_REUSE = 32;
constexpr long long FLOAT_MIN_REUSE = 8;

// A compute parameter whose expression reads only list parameters and
// constants has one value per combination of those lists' positions: the
// expression is pure and the constants do not change while jobs are
// written. Where each combination comes back in enough jobs, and its table
// fits what is left of the write's budget, each value is computed once and
// taken again for every later job of the same combination.
class KnownValues {
 public:
  // Whether the values of parameter are kept for a run of jobs jobs, its
  // table taken from the *room values left. lists are the list parameters in the
  // order of the odometer, the fastest first: the table follows that order,
  // so that the jobs walk through it from its start to its end.
  bool Prepare(Parameter* parameter, long long jobs, const std::vector<Parameter*>& lists, long long* room) {
    if (!parameter->exprTree) return false;
    bool pure = true;
    std::vector<const Parameter*> read;
    tnodeforeach(parameter->exprTree, [&](const ExprNode* node) {
      if (node->kind != EXPR_PARAM) return;
      const Parameter* other = node->parameter;
      if (!other || (other->genKind != GEN_LIST && other->genKind != GEN_CONSTANT)) pure = false;
      else if (other->genKind == GEN_LIST) read.push_back(other);
    });
    if (!pure) return false;
    long long combinations = 1;
    for (Parameter* list : lists) {
      if (std::find(read.begin(), read.end(), list) == read.end()) continue;
      if (combinations > *room) return false;
      if (list == lists.front()) fastestStride_ = static_cast<std::size_t>(combinations);
      else slower_.push_back({&list->valueIndex, static_cast<std::size_t>(combinations)});
      combinations *= list->valueCount;
    }
    long long reuse = parameter->type == PAR_FLOAT ? FLOAT_MIN_REUSE : INT_MIN_REUSE;
    if (combinations > *room || combinations > jobs / reuse) return false;
    fastest_ = lists.empty() ? nullptr : &lists.front()->valueIndex;
    values_.assign(static_cast<std::size_t>(combinations), KnownValue{});
    *room -= combinations;
    return true;
  }

  // Takes the positions of the lists other than the fastest, which stay
  // until the next layout.
  void Layout() {
    base_ = 0;
    for (const Position& position : slower_) base_ += *position.index * position.stride;
  }

  // The place of the value of this job's combination.
  KnownValue* Find() { return &values_[base_ + (fastest_ ? *fastest_ * fastestStride_ : 0)]; }

 private:
  struct Position {
    const int* index;    // a list parameter's valueIndex
    std::size_t stride;  // the combinations its one step passes
  };
  std::vector<Position> slower_;
  const int* fastest_ = nullptr;  // the fastest list's valueIndex
  std::size_t fastestStride_ = 0;  // 0 when the expression does not read it
  std::size_t base_ = 0;
  std::vector<KnownValue> values_;
};

// The parameters of a plan as the job lines need them, gathered once for
// all the jobs of a run: the per-job values, and the columns in plan order.
//
// A line is written as a few pieces: the job number, the column of the
// fastest list parameter (the first of the plan, which turns at every job),
// the value columns, and between them the texts of the other list columns,
// which change only when one of those lists turns and are laid out again
// then (Layout).
class JobLines {
 public:
  // jobs: the number of jobs that will be written.
  JobLines(List* parameters, long long jobs) {
    long long room = knownValuesMax;
    std::vector<Parameter*> lists = ListParameters(parameters);
    if (!lists.empty()) fastest_ = lists.front();
    list_foreach(parameters, [&](void* element) {
      auto* parameter = static_cast<Parameter*>(element);
      int kind = parameter->genKind;
      if (kind == GEN_RANDOM) random_.push_back(parameter);
      if (kind == GEN_COMPUTE) {
        Compute compute{parameter, std::make_unique<KnownValues>(), columns_.size()};
        if (!compute.known->Prepare(parameter, jobs, lists, &room)) compute.known.reset();
        computed_.push_back(std::move(compute));
      }
      if (kind == GEN_LIST || kind == GEN_RANDOM || kind == GEN_COMPUTE) columns_.push_back({parameter});
    });
    kept_ = knownValuesMax - room;
    // A kept value is put into its parameter only where another expression
    // reads it during the jobs. Any other parameter ends holding the value of
    // the last job all the same: the combination of the last job, every list
    // at its last position, is the last one computed.
    for (Compute& compute : computed_) {
      for (const Compute& reader : computed_) {
        tnodeforeach(reader.parameter->exprTree, [&](const ExprNode* node) {
          if (node->kind == EXPR_PARAM && node->parameter == compute.parameter) compute.read = true;
        });
      }
    }
  }

  // The number of values kept for the jobs.
  long long kept() const { return kept_; }

  // Lays the columns out for the list positions of the coming jobs: needed
  // before the first line and whenever a list other than the fastest turned.
  void Layout() {
    for (Compute& compute : computed_) {
      if (compute.known) compute.known->Layout();
    }
    pieces_.clear();
    for (std::size_t at = 0; at < columns_.size(); ++at) {
      const Parameter* parameter = columns_[at].parameter;
      if (parameter == fastest_) {
        pieces_.push_back({Piece::FASTEST, 0, {}});
      } else if (parameter->genKind != GEN_LIST) {
        pieces_.push_back({Piece::VALUE, at, {}});
      } else {
        if (pieces_.empty() || pieces_.back().kind != Piece::TEXT) pieces_.push_back({Piece::TEXT, 0, {}});
        char position[NUMTEXT_SIZE];
        pieces_.back().text += ' ';
        pieces_.back().text.append(position, numtext_int(position, parameter->valueIndex));
      }
    }
    for (Piece& piece : pieces_) {
      if (piece.kind == Piece::TEXT && piece.text.size() <= PIECE_SIZE) {
        std::memcpy(piece.shortText, piece.text.data(), piece.text.size());
      }
    }
  }

  // Produces this job's value of every per-job parameter: the first value
  // for the first job, the next one after it. Random values are drawn
  // before the expressions are computed, so that an expression sees the
  // values of this job. 0, or -1 after a report.
  [[gnu::always_inline]] int Produce(int firstJob) {
    for (Parameter* parameter : random_) {
      if (!Next(parameter, firstJob)) return -1;
    }
    for (Compute& compute : computed_) {
      Parameter* parameter = compute.parameter;
      KnownValue* known = compute.known ? compute.known->Find() : nullptr;
      Column& column = columns_[compute.column];
      column.known = nullptr;
      if (known && known->length) {
        if (compute.read) Hold(parameter, known);
        column.known = known;
        continue;
      }
      const char* text = Next(parameter, firstJob);
      if (!text) return -1;
      std::size_t length = std::strlen(text);
      // A number's text never holds a character that quoting escapes.
      if (known && length + 3 <= PIECE_SIZE && !std::strpbrk(text, "\"\\")) {
        if (parameter->type == PAR_FLOAT) known->number.f = parameter->floating.floatValue;
        else known->number.i = parameter->integer.intValue;
        known->piece[0] = ' ';
        known->piece[1] = '"';
        std::memcpy(known->piece + 2, text, length);
        known->piece[length + 2] = '"';
        known->length = static_cast<unsigned char>(length + 3);
      }
    }
    return 0;
  }

  // The most bytes a line takes beside its job number: each column a
  // blank and a list position or a quoted value text of at most 255
  // characters, every one of them escaped, and the line end; and room for
  // a whole piece copied at once.
  std::size_t ColumnRoom() const { return columns_.size() * (1 + 2 + 2 * (VALUE_TEXT_SIZE - 1)) + 1 + PIECE_SIZE; }

  // Writes the columns of the job and the line end at out (ColumnRoom()
  // bytes free); returns the end.
  [[gnu::always_inline]] char* AppendColumns(char* out) {
    // Every byte stored may alias the members, so the loop works on copies.
    const Piece* piece = pieces_.data();
    const Piece* end = piece + pieces_.size();
    for (; piece != end; ++piece) {
      switch (piece->kind) {
        case Piece::FASTEST:
          out = AppendFastest(out);
          break;
        case Piece::TEXT: {
          std::size_t length = piece->text.size();
          if (length <= PIECE_SIZE) std::memcpy(out, piece->shortText, PIECE_SIZE);
          else std::memcpy(out, piece->text.data(), length);
          out += length;
          break;
        }
        case Piece::VALUE:
          out = AppendValue(out, columns_[piece->column]);
          break;
      }
    }
    *out++ = '\n';
    return out;
  }

 private:
  struct Compute {
    Parameter* parameter;
    std::unique_ptr<KnownValues> known;  // null when the values are not kept
    std::size_t column;                  // its column
    bool read = false;                   // an expression reads it
  };
  // A column, with the kept value of this job for a compute parameter.
  struct Column {
    const Parameter* parameter;
    const KnownValue* known = nullptr;
  };
  // A piece of the line: the fastest list's column, a value column, or the
  // text of list columns between them.
  struct Piece {
    enum Kind { FASTEST, VALUE, TEXT } kind;
    std::size_t column = 0;  // VALUE
    std::string text;        // TEXT
    char shortText[PIECE_SIZE] = {};  // TEXT: a copy of a short text
  };

  // The parameter holds a kept value as if it had been computed.
  static void Hold(Parameter* parameter, const KnownValue* known) {
    if (parameter->type == PAR_FLOAT) parameter->floating.floatValue = known->number.f;
    else parameter->integer.intValue = known->number.i;
    static_assert(PIECE_SIZE - 2 <= VALUE_TEXT_SIZE);
    std::memcpy(parameter->valueText, known->piece + 2, known->length - 3);
    parameter->valueText[known->length - 3] = '\0';
  }

  static char* AppendValue(char* out, const Column& column) {
    if (column.known) {
      std::memcpy(out, column.known->piece, PIECE_SIZE);
      return out + column.known->length;
    }
    // A value text as a quoted string: a backslash before every double
    // quote and every backslash.
    *out++ = ' ';
    *out++ = '"';
    for (const char* c = column.parameter->valueText; *c; ++c) {
      if (*c == '"' || *c == '\\') *out++ = '\\';
      *out++ = *c;
    }
    *out++ = '"';
    return out;
  }

  // The column of the fastest list: mostly its next position, whose text
  // differs in the last digit from the one shown before. The digit is
  // changed in the line after the copy: a wide read of bytes just written
  // one at a time would wait for them.
  [[gnu::always_inline]] char* AppendFastest(char* out) {
    int index = fastest_->valueIndex;
    int shown = fastestIndex_;
    std::size_t length = fastestLength_;
    char last = fastestText_[length - 1];
    fastestIndex_ = index;
    if (index == shown + 1 && last >= '0' && last < '9') {
      std::memcpy(out, fastestText_, PIECE_SIZE);
      out[length - 1] = fastestText_[length - 1] = static_cast<char>(last + 1);
      return out + length;
    }
    if (index != shown) {
      char position[NUMTEXT_SIZE];
      length = numtext_int(position, index);
      fastestText_[0] = ' ';
      std::memcpy(fastestText_ + 1, position, length);
      length += 1;
      fastestLength_ = length;
    }
    std::memcpy(out, fastestText_, PIECE_SIZE);
    return out + length;
  }

  static const char* Next(Parameter* parameter, int firstJob) {
    const char* text = firstJob ? FirstValue(parameter) : NextValue(parameter);
    if (!text) ReportNoValue(parameter);
    return text;
  }

  std::vector<Parameter*> random_;
  std::vector<Compute> computed_;
  std::vector<Column> columns_;
  std::vector<Piece> pieces_;
  const Parameter* fastest_ = nullptr;  // the first list parameter
  long long kept_ = 0;
  int fastestIndex_ = -1;               // the position its text shows
  std::size_t fastestLength_ = 1;
  char fastestText_[PIECE_SIZE] = {};
};

}  // namespace

int WriteRun(Plan* plan, const char* path) {
  if (plan->undefinedCount > 0) {
    std::string names;
    for (const Parameter* parameter : UndefinedParameters(plan)) {
      names += std::string(names.empty() ? "\"" : ", \"") + parameter->name + "\"";
    }
    error_report(ERR_NOTICE | ERR_JOBGEN,
                 "Cannot generate job descriptions.\nThere are still undefined variables.\n"
                 "The number of undefined variables is %d.\nThe undefined variables are %s.\n"
                 "Please, define the values of undefined variables.\n",
                 plan->undefinedCount, names.c_str());
    return -1;
  }
  SafeFile file;
  if (file.Open(path) != 0) return -1;
  setvbuf(file.stream(), nullptr, _IOFBF, WRITE_BUFFER_SIZE);
  errno = 0;
  if (WriteRunFile(plan, file.stream()) != 0) {
    // A writer that stopped on a full or failing disk has made no report.
    if (ferror(file.stream())) file.ReportWriteError(errno);
    file.Discard();
    return -1;
  }
  return file.Commit();
}

int WriteRunFile(Plan* plan, FILE* stream) {
  if (SetGenerationKinds(plan->parameters) != 0) return -1;
  Write(stream, plan->keepRootFiles ? "set rootfiles keep;\n" : "set rootfiles delete;\n");
  Write(stream, plan->keepNodeFiles ? "set nodefiles keep;\n" : "set nodefiles delete;\n");
  if (WriteVariables(plan->parameters, stream) != 0) return -1;
  // The job count is the product of the list parameters' counts just taken,
  // so the width of the job numbers always fits the lines written.
  long long jobs = 1;
  for (Parameter* parameter : ListParameters(plan->parameters)) jobs *= parameter->valueCount;
  if (WriteJobs(plan->parameters, static_cast<int>(jobs), stream) != 0) return -1;
  WarnUnknownReferences(plan);
  if (WriteTasks(plan->tasks, stream) != 0) return -1;
  if (plan->nodeFileName && dstrlen(plan->nodeFileName) > 0) {
    Write(stream, "configuration ");
    writequoted(stream, dstrtext(plan->nodeFileName));
    Write(stream, "\n");
  }
  return 0;
}

int SetGenerationKinds(List* parameters) {
  if (CheckJobTotal(parameters) != 0) return -1;
  int result = 0;
  list_foreach(parameters, [&](void* element) {
    if (result == 0) result = SetGenerationKind(static_cast<Parameter*>(element));
  });
  return result;
}

int WriteVariables(List* parameters, FILE* stream) {
  int index = 0;
  int result = 0;
  list_foreach(parameters, [&](void* element) {
    if (result == 0) result = WriteVariable(static_cast<Parameter*>(element), &index, stream);
  });
  if (result != 0) return -1;
  Write(stream, "indexcount ");
  WriteNumber(stream, index);
  Write(stream, "\n");
  return 0;
}

int WriteJobs(List* parameters, int jobCount, FILE* stream) {
  constexpr std::size_t CHUNK = 1 << 16;
  int width = DecimalDigits(jobCount);
  std::vector<Parameter*> lists = ListParameters(parameters);
  list_foreach(parameters, [](void* element) { static_cast<Parameter*>(element)->valueIndex = 0; });
  Write(stream, "jobs\n");
  JobLines lines(parameters, jobCount);
  knownValuesKept = lines.kept();
  // The lines gather in a buffer that goes out in large pieces; the job
  // number is kept as its padded decimal digits and counted up in place.
  std::vector<char> buffer(CHUNK + PIECE_SIZE + lines.ColumnRoom());
  char number[PIECE_SIZE];
  std::memset(number, '0', sizeof number);
  std::size_t used = 0;
  int result = 0;
  lines.Layout();
  for (int first = 1;; first = 0) {
    result = lines.Produce(first);
    if (result != 0) break;
    // The number of the next job is counted at once, long before it is
    // read back.
    std::memcpy(buffer.data() + used, number, PIECE_SIZE);
    for (int digit = width - 1; digit >= 0 && ++number[digit] > '9'; --digit) number[digit] = '0';
    used = lines.AppendColumns(buffer.data() + used + width) - buffer.data();
    if (used >= CHUNK) {
      fwrite(buffer.data(), 1, used, stream);
      used = 0;
      // Stop at once on a full or failing disk instead of writing on in vain.
      if (ferror(stream)) {
        result = -1;
        break;
      }
    }
    // The odometer: the first list parameter turns fastest; a parameter that
    // comes round to 0 carries into the next.
    std::size_t turning = 0;
    for (; turning < lists.size(); ++turning) {
      Parameter* parameter = lists[turning];
      if (++parameter->valueIndex < parameter->valueCount) break;
      parameter->valueIndex = 0;
    }
    if (turning == lists.size()) break;
    if (turning > 0) lines.Layout();
  }
  fwrite(buffer.data(), 1, used, stream);
  if (result != 0) {
    for (Parameter* parameter : lists) parameter->valueIndex = 0;
    return -1;
  }
  Write(stream, "endjobs\n");
  return 0;
}

long long SetKnownValuesMax(long long values) {
  long long previous = knownValuesMax;
  knownValuesMax = values;
  return previous;
}

long long KnownValuesKept() { return knownValuesKept; }

int WriteTasks(List* tasks, FILE* stream) {
  // A run holds each task block as the plan does.
  list_foreach(tasks, [&](void* task) { taskprint(stream, task); });
  return 0;
}
