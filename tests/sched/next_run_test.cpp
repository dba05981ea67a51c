// When the scheduled run next happens, as the scheduled settings window shows it: read through
// the agent's store from the stand-in service manager's timer or the stand-in crontab.
#include "sched/next_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/sched/sandbox.h"
#include "tests/support/temp_dir.h"

namespace {

using vbtest::Sandbox;

// The probe's two lines: the text and where the schedule lives.
std::pair<std::string, std::string> NextRunOf(const Sandbox& box) {
  const vbtest::CommandResult r = box.Start({}, {"--next-run"});
  const size_t lf = r.out.find('\n');
  EXPECT_NE(lf, std::string::npos) << r.out;
  return {r.out.substr(0, lf), r.out.substr(lf + 1, r.out.size() - lf - 2)};
}

TEST(NextRunTest, ComesFromTheTimerOrTheCrontabLineOfTheTask) {
  {
    Sandbox box(Sandbox::kSystemd);
    EXPECT_EQ(NextRunOf(box).first, "No scheduled run: the scheduler holds no task for VeltBack.");
    ASSERT_EQ(box.Start().exitCode, 0);  // the first start adds the task and its timer
    const std::vector<std::string> timers = box.Files(box.units, ".timer");
    ASSERT_EQ(timers.size(), 1u);
    auto [text, source] = NextRunOf(box);
    EXPECT_EQ(text, "Next scheduled run: Fri 2027-01-01 08:00:00 UTC");
    EXPECT_EQ(source, "systemd timer " + timers[0]);
    // The user switched the timer off.
    std::remove((box.state + "/enabled-" + timers[0]).c_str());
    EXPECT_EQ(NextRunOf(box).first, "No scheduled run: the timer is not active.");
  }
  {
    Sandbox box(Sandbox::kCron);
    ASSERT_EQ(box.Start().exitCode, 0);  // a crontab line, every day at 08:00
    auto [text, source] = NextRunOf(box);
    // The next 08:00 of the probe's local time (the test's own time zone).
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    if (t.tm_hour >= 8) ++t.tm_mday;
    t.tm_hour = 8;
    t.tm_min = t.tm_sec = 0;
    t.tm_isdst = -1;
    const std::time_t at = std::mktime(&t);
    localtime_r(&at, &t);
    char expected[64];
    std::strftime(expected, sizeof expected, "Next scheduled run: %a %Y-%m-%d %H:%M %Z", &t);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(source, "crontab");
    vbtest::WriteFile(box.state + "/crontab", "# someone else's\n5 4 * * * true\n");
    EXPECT_EQ(NextRunOf(box).first, "No scheduled run: its crontab line has been removed.");
    // Without an agent nothing is asked.
    const std::string asked = box.Log("crontab");
    const vbtest::CommandResult none = box.Start({{"VELTBACK_SAGE", "none"}}, {"--next-run"});
    EXPECT_EQ(none.out.substr(0, none.out.find('\n')),
              "No scheduled run: started without the scheduler (VELTBACK_SAGE=none).");
    EXPECT_EQ(box.Log("crontab"), asked);
  }
}

TEST(NextRunTest, CronFieldsAsCronReadsThem) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t thursdayNoon = 1798113600;  // Thursday 2026-12-24 12:00 UTC
  struct Case {
    const char* fields;
    std::time_t expected;  // seconds after thursdayNoon; -1 for "never read"
  } cases[] = {
      {"* * * * *", 60},
      {"0 8 * * *", 20 * 3600},
      {"30 12 * * *", 30 * 60},
      {"*/15 * * * *", 15 * 60},
      {"0 9-17/4 * * *", 1 * 3600},       // 13:00
      {"0 8 * * 1", (4 * 24 - 4) * 3600},  // the next Monday, 2026-12-28 08:00
      {"0 8 * * 7", (3 * 24 - 4) * 3600},  // 7 is Sunday as 0 is
      {"0 0 1 1 *", (7 * 24 + 12) * 3600},  // New Year
      {"0 0 31 * 5", 12 * 3600},           // both day fields given: either one (Friday the 25th)
      {"0 8 * *", -1},
      {"61 * * * *", -1},
      {"x * * * *", -1},
      {"0 0 30 2 *", -1},  // never
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    const std::time_t at = vb::NextCronTime(c.fields, thursdayNoon);
    EXPECT_EQ(at, c.expected < 0 ? 0 : thursdayNoon + c.expected);
  }
}

}  // namespace
