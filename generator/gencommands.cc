/*
 * Keeps at most one plan per session, together with the file name it goes by, and offers the
 * commands that open it, write it back and write its run file. Each command returns a GenOutcome
 * whose result text is set only on failure. Opening drops any earlier plan before loading. The
 * name is changed only after the load or write it follows has succeeded. ReplaceSuffix links the
 * two file kinds: SaveRun derives the run name from the plan name, and SaveAsRun derives the plan
 * name from the run name.
 */
#include "generator/gencommands.h"

#include <cerrno>

#include "common/error.h"
#include "common/fs.h"
#include "generator/runfile.h"

GenSession::~GenSession() {
  if (plan_) FreePlan(plan_);
}

std::string GenSession::Title() const {
  return std::string(GEN_TITLE) + ": " + (hasPlanName_ ? planName_ : "no user plan");
}

GenOutcome GenSession::OpenPlan(const char* file, bool fatal) {
  // The previous plan is freed before loading, so a failed open leaves the session with no plan at
  // all.
  if (plan_) FreePlan(plan_);
  plan_ = nullptr;
  Plan* plan = CreatePlan();
  if (!plan) return GenOutcome::Failed("Unable to initialize the generator");
  int loaded = LoadPlan(plan, file, fatal);
  // A result of -1 means the file could not be read, and errno still holds the reason for the
  // notice; any other negative result is reported as an error in the plan file.
  if (loaded == -1) {
    error_report(ERR_NOTICE | ERR_FILE, "Unable to read user plan \"%s\": %s.\n", file, fs_readreason(errno));
  }
  if (loaded < 0) {
    FreePlan(plan);
    return GenOutcome::Failed(loaded == -1 ? "User plan not found" : "Error found in the plan file");
  }
  // Only a plan that loaded is kept and names the session.
  plan_ = plan;
  planName_ = file;
  hasPlanName_ = true;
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

// For example, "p.pln" gives "p.run".
std::string GenSession::RunName() const { return ReplaceSuffix(planName_.c_str(), ".run"); }

namespace {

GenOutcome WriteRunTo(Plan* plan, const std::string& run) {
  if (WriteRun(plan, run.c_str()) != 0) return GenOutcome::Failed("The generation of jobs has not been successful");
  return {};
}

}  // namespace

GenOutcome GenSession::SaveRun() {
  if (!hasPlanName_) return GenOutcome::Failed("No name for the user plan has been specified");
  if (!plan_) return GenOutcome::Failed("There is no open application.");
  return WriteRunTo(plan_, RunName());
}

GenOutcome GenSession::SaveAsRun(const char* file) {
  if (!plan_) return GenOutcome::Failed("No plan has been specified.");
  GenOutcome outcome = WriteRunTo(plan_, file);
  if (!outcome.ok) return outcome;
  // Only after the run is written: for example, "r1.run" makes the plan name "r1.pln", but no plan
  // file is written.
  planName_ = ReplaceSuffix(file, ".pln");
  hasPlanName_ = true;
  return outcome;
}

std::string ReplaceSuffix(const char* name, const char* suffix) {
  std::string text = name;
  std::string::size_type slash = text.rfind('/');
  std::string::size_type start = slash == std::string::npos ? 0 : slash + 1;
  std::string::size_type dot = text.rfind('.');
  // The dot must lie inside the last component: for "a.b/plan" the dot is at 1 and the component
  // starts at 4, so nothing is cut and the result is "a.b/plan.run"; for "dir/.pln" the dot is at
  // 4, where the component starts, so the result is "dir/.run".
  if (dot != std::string::npos && dot >= start) text.erase(dot);
  return text + suffix;
}
