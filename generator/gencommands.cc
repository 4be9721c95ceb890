#include "generator/gencommands.h"

#include <cstring>

#include "common/error.h"
#include "common/fs.h"
#include "common/os.h"
#include "common/proc.h"
#include "generator/runfile.h"

GenSession::GenSession(std::string programName) : programName_(std::move(programName)) {}

GenSession::~GenSession() {
  if (plan_) FreePlan(plan_);
}

std::string GenSession::Title() const {
  return std::string(GEN_TITLE) + ": " + (hasPlanName_ ? planName_ : "no user plan");
}

GenOutcome GenSession::NoFileName(const char* command) {
  return {false, std::string("No file name is specified in ") + command};
}

GenOutcome GenSession::StartGenerator(const char* file) {
  const char* program = programName_.c_str();
  int started = file ? proc_spawn(program, program, file, nullptr) : proc_spawn(program, program, nullptr);
  if (started < 0) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "Unable to start the Generator \"%s\"\n", program);
    return GenOutcome::Failed("The Generator could not be started");
  }
  return {};
}

GenOutcome GenSession::NewPlan() { return StartGenerator(nullptr); }

GenOutcome GenSession::OpenPlan(const char* file, bool* opened) {
  *opened = false;
  if (hasPlanName_) return StartGenerator(file);
  Plan* plan = CreatePlan();
  if (!plan) return GenOutcome::Failed("Unable to initialize the generator");
  if (LoadPlan(plan, file) < 0) {
    error_report(ERR_NOTICE | ERR_FILE, "Unable to read user plan \"%s\".\n", file);
    FreePlan(plan);
    return GenOutcome::Failed("User plan not found");
  }
  plan_ = plan;
  planName_ = file;
  hasPlanName_ = true;
  *opened = true;
  return {};
}

GenOutcome GenSession::SavePlan() {
  if (!hasPlanName_) return GenOutcome::Failed("No name for the user plan has been specified");
  if (SavePlanFile(plan_, planName_.c_str()) != 0) {
    return GenOutcome::Failed("Saving of user plan has not been successful");
  }
  return {};
}

GenOutcome GenSession::SaveAsPlan(const char* file) {
  if (!plan_) return GenOutcome::Failed("No user plan to save");
  if (SavePlanFile(plan_, file) != 0) return GenOutcome::Failed("Saving of user values has not been successful");
  planName_ = file;
  hasPlanName_ = true;
  return {};
}

bool GenSession::RunName(std::string* run, GenOutcome* outcome) const {
  if (!hasPlanName_) {
    *outcome = GenOutcome::Failed("No name for the user plan has been specified");
    return false;
  }
  *run = ReplaceSuffix(planName_.c_str(), ".run");
  if (!plan_) {
    *outcome = GenOutcome::Failed("There is no open application.");
    return false;
  }
  return true;
}

namespace {

GenOutcome WriteRunTo(Plan* plan, const std::string& run) {
  if (WriteRun(plan, run.c_str()) != 0) return GenOutcome::Failed("The generation of jobs has not been successful");
  return {};
}

}  // namespace

GenOutcome GenSession::SaveRun() {
  std::string run;
  GenOutcome outcome;
  if (!RunName(&run, &outcome)) return outcome;
  return WriteRunTo(plan_, run);
}

GenOutcome GenSession::SaveAsRun(const char* file) {
  if (!plan_) return GenOutcome::Failed("No plan has been specified.");
  GenOutcome outcome = WriteRunTo(plan_, file);
  if (!outcome.ok) return outcome;
  planName_ = ReplaceSuffix(file, ".pln");
  hasPlanName_ = true;
  return outcome;
}

GenOutcome GenSession::Dispatcher() {
  std::string run;
  GenOutcome outcome;
  if (!RunName(&run, &outcome)) return outcome;
  outcome = WriteRunTo(plan_, run);
  if (!outcome.ok) return outcome;
  char path[FS_PATHMAX];
  if (fs_findexec(GEN_DISPATCHER, path, sizeof path) != 0) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "Cannot find the Dispatcher \"%s\"\n", GEN_DISPATCHER);
    return GenOutcome::Failed("The Dispatcher is not found");
  }
  if (os_canexec(path) != 0) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "The Dispatcher file \"%s\" does not have the permission to execute\n",
                 GEN_DISPATCHER);
    return GenOutcome::Failed("The Dispatcher is not executable");
  }
  // Started by the path just checked, so what runs is what was found.
  if (proc_spawn(path, GEN_DISPATCHER, run.c_str(), nullptr) < 0) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "Unable to start the Dispatcher \"%s\"\n", path);
    return GenOutcome::Failed("The Dispatcher could not be started");
  }
  return {};
}

std::string ReplaceSuffix(const char* name, const char* suffix) {
  std::string text = name;
  std::string::size_type slash = text.rfind('/');
  std::string::size_type start = slash == std::string::npos ? 0 : slash + 1;
  std::string::size_type dot = text.rfind('.');
  if (dot != std::string::npos && dot >= start) text.erase(dot);
  return text + suffix;
}
