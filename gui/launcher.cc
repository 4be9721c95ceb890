#include "gui/launcher.h"

#include <cstring>

#include "gui/guistart.h"
#include "gui/tclglue.h"

namespace {

// A program the launcher starts: its command, the role its texts name, and
// the program's name on the search path.
struct LauncherProgram {
  const char* command;
  const char* role;
  const char* program;
};

const LauncherProgram preparator{"Preparator", "Preparator", "ovtpreparator"};
const LauncherProgram generator{"Generator", "Generator", "ovtgenerator"};
const LauncherProgram dispatcher{"Dispatcher", "Dispatcher", "ovtdispatcher"};

// The commands Preparator, Generator and Dispatcher ?argument?: further
// words are ignored.
int LauncherStartCmd(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
  TraceArgs(argc, argv);
  const auto* started = static_cast<const LauncherProgram*>(data);
  return GuiLaunch(interp, started->role, started->program, argc > 1 ? argv[1] : nullptr);
}

const GuiCommand launcherCommands[] = {
    {preparator.command, LauncherStartCmd, const_cast<LauncherProgram*>(&preparator)},
    {generator.command, LauncherStartCmd, const_cast<LauncherProgram*>(&generator)},
    {dispatcher.command, LauncherStartCmd, const_cast<LauncherProgram*>(&dispatcher)},
};

// Runs a start command as a button would, with the argument.
void StartWith(Tcl_Interp* interp, const LauncherProgram& program, const char* argument) {
  if (!argument) return;
  const char* argv[] = {program.command, argument, nullptr};
  LauncherStartCmd(const_cast<LauncherProgram*>(&program), interp, 2, argv);
}

}  // namespace

int LauncherInitTcl(Tcl_Interp** interp) {
  return GuiStartUp({LauncherScript, "tessary.tcl", nullptr, launcherCommands}, interp);
}

LauncherStarts LauncherOptions(int argc, char** argv) {
  LauncherStarts starts;
  for (int i = 1; i + 1 < argc; ++i) {
    const char** target = nullptr;
    if (std::strcmp(argv[i], "-p") == 0) target = &starts.preparator;
    if (std::strcmp(argv[i], "-g") == 0) target = &starts.generator;
    if (std::strcmp(argv[i], "-d") == 0) target = &starts.dispatcher;
    if (target) *target = argv[++i];
  }
  return starts;
}

void LauncherStart(Tcl_Interp* interp, const LauncherStarts& starts) {
  StartWith(interp, preparator, starts.preparator);
  StartWith(interp, generator, starts.generator);
  StartWith(interp, dispatcher, starts.dispatcher);
}
