#include "gui/guimain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(GuiReadOptions, TraceThenBatchOrAPlanEachOnlyInItsPlace) {
  const struct {
    std::vector<const char*> words;  // after the program name
    bool trace;
    bool batch;
    const char* script;
    const char* plan;
  } cases[] = {
      {{}, false, false, nullptr, nullptr},
      {{"a.pln", "more"}, false, false, nullptr, "a.pln"},
      {{"-t"}, true, false, nullptr, nullptr},
      {{"-t", "a.pln"}, true, false, nullptr, "a.pln"},
      {{"-b", "s.tcl", "a.pln"}, false, true, "s.tcl", nullptr},
      {{"-t", "-b", "s.tcl"}, true, true, "s.tcl", nullptr},
      {{"-b"}, false, true, nullptr, nullptr},
      // Out of place, "-b" and "-t" are plan names or ignored words.
      {{"-b", "-t"}, false, true, "-t", nullptr},
      {{"a.pln", "-t"}, false, false, nullptr, "a.pln"},
      {{"-t", "-t"}, true, false, nullptr, "-t"},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv{const_cast<char*>("ovtgenerator")};
    std::string shown;
    for (const char* word : c.words) {
      argv.push_back(const_cast<char*>(word));
      shown += std::string(" ") + word;
    }
    GuiOptions options = GuiReadOptions(GuiWords::BATCH, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.trace, c.trace) << shown;
    EXPECT_EQ(options.batch, c.batch) << shown;
    EXPECT_STREQ(options.script, c.script) << shown;
    EXPECT_STREQ(options.file, c.plan) << shown;
  }
}

// The Dispatcher's first word is its run whatever it is, and the launcher's
// words are its own: neither has a trace or a batch mode.
TEST(GuiReadOptions, TheOtherProgramsTakeNoOptions) {
  const struct {
    GuiWords words;
    std::vector<const char*> after;  // the words after the program name
    const char* file;
  } cases[] = {
      {GuiWords::FILE, {}, nullptr},
      {GuiWords::FILE, {"-t", "a.run"}, "-t"},
      {GuiWords::FILE, {"-b", "s.tcl"}, "-b"},
      {GuiWords::OWN, {"-t", "-b", "s.tcl"}, nullptr},
      {GuiWords::OWN, {"a.pln"}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv{const_cast<char*>("program")};
    for (const char* word : c.after) argv.push_back(const_cast<char*>(word));
    GuiOptions options = GuiReadOptions(c.words, static_cast<int>(argv.size()), argv.data());
    std::string shown = c.after.empty() ? "" : c.after[0];
    EXPECT_FALSE(options.trace) << shown;
    EXPECT_FALSE(options.batch) << shown;
    EXPECT_EQ(options.script, nullptr) << shown;
    EXPECT_STREQ(options.file, c.file) << shown;
    EXPECT_EQ(options.argc, static_cast<int>(argv.size()));
  }
}

}  // namespace
