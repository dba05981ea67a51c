/*
 * Runs ChooseRunMode over a table of argument lists and compares the mode each one gives. The rows
 * pin the precedence: -h and --version win over /SAGERUN, and so does /SAGESET. An empty list, or
 * arguments it does not recognise, give Interactive.
 */
#include "app/run_mode.h"

#include <gtest/gtest.h>

namespace vb {
namespace {

TEST(RunMode, TheCommandLineChoosesTheMode) {
  struct Case {
    std::vector<std::string> args;
    RunMode mode;
  } cases[] = {
      {{}, RunMode::Interactive},
      {{"a"}, RunMode::Unattended},  // upper-cased first
      {{"A"}, RunMode::Unattended},
      {{"/abc"}, RunMode::Unattended},
      {{"-a"}, RunMode::Interactive},
      {{"/SAGERUN", "/SAGESET"}, RunMode::ScheduledSettings},  // that test comes first
      {{"x", "/sagerun"}, RunMode::Unattended},                // contained anywhere
      {{"x/SAGERUNy"}, RunMode::Unattended},
      {{"/sageset"}, RunMode::ScheduledSettings},
      {{"B"}, RunMode::Interactive},
      {{"/"}, RunMode::Interactive},
      {{"--help"}, RunMode::Help},
      {{"-h"}, RunMode::Help},
      {{"-?"}, RunMode::Help},
      {{"/SAGERUN", "-h"}, RunMode::Help},
      {{"/SAGERUN", "--version"}, RunMode::Version},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The joined arguments label a failure, because every row is checked by the same line.
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(ChooseRunMode(c.args), c.mode) << "'" << shown << "'";
  }
}

}  // namespace
}  // namespace vb
