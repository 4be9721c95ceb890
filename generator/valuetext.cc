#include "generator/valuetext.h"

#include <cstring>
#include <vector>

#include "common/error.h"
#include "generator/numtext.h"
#include "generator/values.h"

namespace {

void WarnTruncated() {
  error_report(ERR_WARNING | ERR_GENERAL,
               "Maximum string length exceeded in ShowParameterValue.\n"
               "The string has been truncated to %d characters.\n",
               VALUE_LABEL_MAX + 1);
}

// Builds a value text within VALUE_LABEL_MAX characters.
class LabelText {
 public:
  explicit LabelText(std::string start) : text_(std::move(start)) {}

  // The first value comes right after the count; it is cut to fill the text.
  void First(const char* value) {
    std::size_t length = strlen(value);
    if (text_.size() + length > VALUE_LABEL_MAX) {
      text_.append(value, VALUE_LABEL_MAX - text_.size());
      WarnTruncated();
      return;
    }
    text_ += value;
  }

  // A later value, or the dots, after one blank; cut one short of the full
  // text when it does not fit.
  void Next(const char* piece) {
    constexpr std::size_t LIMIT = VALUE_LABEL_MAX - 1;
    std::size_t length = strlen(piece);
    if (text_.size() + 1 + length > LIMIT) {
      if (text_.size() < VALUE_LABEL_MAX) text_ += ' ';
      if (text_.size() < LIMIT) text_.append(piece, LIMIT - text_.size());
      WarnTruncated();
      return;
    }
    text_ += ' ';
    text_ += piece;
  }

  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string CountText(long long count) {
  char text[NUMTEXT_SIZE];
  numtext_int(text, count);
  return text;
}

std::string BoundText(const Parameter* parameter, bool from) {
  char text[NUMTEXT_SIZE];
  if (parameter->type == PAR_FLOAT) {
    numtext_float(text, from ? parameter->floating.fromValue : parameter->floating.toValue);
  } else {
    numtext_int(text, from ? parameter->integer.fromValue : parameter->integer.toValue);
  }
  return text;
}

// "N value" with "s" for more than one, else a blank.
std::string Counted(long long count, const char* noun) {
  return CountText(count) + " " + noun + (count > 1 ? "s" : " ");
}

std::string RandomText(const Parameter* parameter, long long count) {
  std::string text = count == -1 ? "on the fly random value between " : Counted(count, "random value") + " between ";
  return text + BoundText(parameter, true) + " and " + BoundText(parameter, false);
}

}  // namespace

std::string ParameterValueText(Parameter* parameter) {
  long long count = GetValueCount64(parameter);
  const char* value = FirstValue(parameter);
  if (!value) return "value is undefined";
  if (parameter->domain == DOM_RANDOM) return RandomText(parameter, count);

  LabelText text(Counted(count, "value") + "      ");
  text.First(value);
  // The first three values; with more than six, the dots and the last
  // three; else every value, so that up to six show in full.
  int shown = 1;
  for (; shown < 3 || (shown < 6 && count <= 6); ++shown) {
    if (!(value = NextValue(parameter))) return text.Take();
    text.Next(value);
  }
  if (count <= 6) return text.Take();
  text.Next("...");
  if (!(value = SkipValues(parameter, count - 5))) return text.Take();
  text.Next(value);
  for (int i = 0; i < 2 && (value = NextValue(parameter)); ++i) text.Next(value);
  return text.Take();
}

namespace {

// The first UNDEFINED_SHOWN names of the undefined parameters, with "..."
// after them when there are more.
constexpr std::size_t UNDEFINED_SHOWN = 3;
std::string UndefinedNamesShown(Plan* plan) {
  std::vector<const Parameter*> undefined = UndefinedParameters(plan);
  std::string names;
  for (std::size_t i = 0; i < undefined.size() && i <= UNDEFINED_SHOWN; ++i) {
    if (i > 0) names += ", ";
    names += i < UNDEFINED_SHOWN ? undefined[i]->name : "...";
  }
  return names;
}

}  // namespace

std::string JobCountText(Plan* plan) {
  CountJobs(plan);
  // A count beyond any int is shown whole: no run can be written from it.
  long long jobs = plan->jobCount >= 0 ? plan->jobCount : JobTotal(plan->parameters);
  std::string count = jobs == JOBS_UNCOUNTABLE ? "too many to count" : CountText(jobs);
  if (plan->undefinedCount > 0) {
    return "undefined variables: " + CountText(plan->undefinedCount) + " (" + UndefinedNamesShown(plan) +
           "),  jobs generated: " + count;
  }
  return "jobs generated: " + count;
}
