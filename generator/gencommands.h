// The Generator's commands apart from the window: one plan per process with
// its file name, and the plan and run files they write. The window adds the
// file prompts, the title, the panel, the programs it starts and the exit.
#pragma once

#include <string>

#include "plan/model.h"

// The title base and the program the Dispatcher command starts.
inline constexpr const char GEN_TITLE[] = "Tessary Generator";
inline constexpr const char GEN_DISPATCHER[] = "ovtdispatcher";

// What a command did: ok, or the failure's result text for the window.
struct GenOutcome {
  bool ok = true;
  std::string result;

  static GenOutcome Failed(const char* text) { return {false, text}; }
};

class GenSession {
 public:
  GenSession() = default;
  ~GenSession();
  GenSession(const GenSession&) = delete;
  GenSession& operator=(const GenSession&) = delete;

  Plan* plan() const { return plan_; }
  bool hasPlanName() const { return hasPlanName_; }
  const std::string& planName() const { return planName_; }
  // The main window's title: "Tessary Generator: no user plan", or the base
  // and the plan name.
  std::string Title() const;

  // Opens the plan file; a Generator holds one plan for its life, so this
  // is for one without a plan name (with one, the window starts another
  // Generator on the file instead). A plan that does not parse ends the
  // process after the parser's notice; without fatal it fails with "Error
  // found in the plan file" and the session stays without a plan.
  GenOutcome OpenPlan(const char* file, bool fatal = true);
  // Writes the plan to its name.
  GenOutcome SavePlan();
  // Writes the plan to file; only once it is written does file become the
  // plan name.
  GenOutcome SaveAsPlan(const char* file);
  // Writes the run to the plan name with the suffix ".run".
  GenOutcome SaveRun();
  // Writes the run to file; the plan name then becomes file with ".pln".
  GenOutcome SaveAsRun(const char* file);
  // The run file that SaveRun writes: the plan name with ".run".
  std::string RunName() const;

 private:
  Plan* plan_ = nullptr;
  bool hasPlanName_ = false;
  std::string planName_;
};

// The name with its suffix replaced: cut at the last "." of its last path
// component (the component's first character included when it is that dot),
// then the suffix appended; a component without a dot just gets the suffix.
std::string ReplaceSuffix(const char* name, const char* suffix);
