#include "generator/runfile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/safefile.h"
#include "generator/listwalk.h"
#include "generator/numtext.h"
#include "generator/values.h"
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
    WriteQuoted(stream, text);
  }
}

void WriteEnumeratedValues(Parameter* parameter, const char* first, FILE* stream) {
  for (const char* text = first; text; text = NextValue(parameter)) {
    Write(stream, " ");
    WriteQuoted(stream, text);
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
      WriteQuoted(stream, text);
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

int DecimalDigits(long long value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// Collects a job line and writes it with one call.
class LineBuffer {
 public:
  explicit LineBuffer(FILE* stream) : stream_(stream) {}
  ~LineBuffer() { Flush(); }
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  void Append(const char* bytes, std::size_t length) {
    if (used_ + length > sizeof buffer_) {
      Flush();
      if (length > sizeof buffer_) {
        fwrite(bytes, 1, length, stream_);
        return;
      }
    }
    memcpy(buffer_ + used_, bytes, length);
    used_ += length;
  }
  void Append(char c) { Append(&c, 1); }
  void AppendNumber(long long value) {
    char text[NUMTEXT_SIZE];
    Append(text, numtext_int(text, value));
  }
  void Flush() {
    if (used_) fwrite(buffer_, 1, used_, stream_);
    used_ = 0;
  }

 private:
  FILE* stream_;
  char buffer_[512];
  std::size_t used_ = 0;
};

// Produces this job's value of every parameter of the kind: the first value
// for the first job, the next one after it.
int ProducePerJob(List* parameters, int kind, int firstJob) {
  int result = 0;
  list_foreach(parameters, [&](void* element) {
    auto* parameter = static_cast<Parameter*>(element);
    if (result != 0 || parameter->genKind != kind) return;
    if (!(firstJob ? FirstValue(parameter) : NextValue(parameter))) {
      ReportNoValue(parameter);
      result = -1;
    }
  });
  return result;
}

}  // namespace

int WriteRun(Plan* plan, const char* path) {
  if (plan->undefinedCount > 0) {
    error_report(ERR_NOTICE | ERR_JOBGEN,
                 "Cannot generate job descriptions.\nThere are still undefined variables.\n"
                 "The number of undefined variables is %d.\n"
                 "Please, define the values of undefined variables.\n",
                 plan->undefinedCount);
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
  if (WriteTasks(plan->tasks, stream) != 0) return -1;
  if (plan->nodeFileName && dstrlen(plan->nodeFileName) > 0) {
    Write(stream, "configuration ");
    WriteQuoted(stream, dstrtext(plan->nodeFileName));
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
  int width = DecimalDigits(jobCount);
  std::vector<Parameter*> lists = ListParameters(parameters);
  list_foreach(parameters, [](void* element) { static_cast<Parameter*>(element)->valueIndex = 0; });
  Write(stream, "jobs\n");
  int result = WriteJobLine(1, 0, width, parameters, stream);
  for (int number = 1; result == 0; ++number) {
    // The odometer: the first list parameter turns fastest; a parameter that
    // comes round to 0 carries into the next.
    std::size_t turning = 0;
    for (; turning < lists.size(); ++turning) {
      Parameter* parameter = lists[turning];
      if (++parameter->valueIndex < parameter->valueCount) break;
      parameter->valueIndex = 0;
    }
    if (turning == lists.size()) break;
    result = WriteJobLine(0, number, width, parameters, stream);
    // Stop at once on a full or failing disk instead of writing on in vain.
    if (result == 0 && ferror(stream)) result = -1;
  }
  if (result != 0) {
    for (Parameter* parameter : lists) parameter->valueIndex = 0;
    return -1;
  }
  Write(stream, "endjobs\n");
  return 0;
}

int WriteJobLine(int firstJob, int number, int width, List* parameters, FILE* stream) {
  // Random values are drawn before the expressions are computed, so that an
  // expression sees the values of this job.
  if (ProducePerJob(parameters, GEN_RANDOM, firstJob) != 0) return -1;
  if (ProducePerJob(parameters, GEN_COMPUTE, firstJob) != 0) return -1;

  LineBuffer line(stream);
  for (int zeros = width - DecimalDigits(number); zeros > 0; --zeros) line.Append('0');
  line.AppendNumber(number);
  list_foreach(parameters, [&](void* element) {
    auto* parameter = static_cast<Parameter*>(element);
    if (parameter->genKind == GEN_LIST) {
      line.Append(' ');
      line.AppendNumber(parameter->valueIndex);
    } else if (parameter->genKind == GEN_RANDOM || parameter->genKind == GEN_COMPUTE) {
      std::string quoted = quotedtext(parameter->valueText);
      line.Append(' ');
      line.Append(quoted.data(), quoted.size());
    }
  });
  line.Append('\n');
  return 0;
}

int WriteTasks(List* tasks, FILE* stream) {
  // A run holds each task block as the plan does.
  list_foreach(tasks, [&](void* task) { taskprint(stream, task); });
  return 0;
}
