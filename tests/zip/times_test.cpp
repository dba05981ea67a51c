// The newer-file decision across time zones and daylight saving time: entries carry their time
// in UTC, and a file is newer than its entry by UTC seconds.
#include <gtest/gtest.h>

#include "tests/support/readers.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_test_helpers.h"
#include "zip/extra_fields.h"

namespace vbtest {
namespace {

class TimeZones : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_ / "src";
    MakeDirs(src_);
  }
  int Run(const char* zone, const std::vector<std::string>& args) {
    CommandOptions o;
    o.env["TZ"] = zone;
    return Veltzip(src_, args, o).exitCode;
  }
  std::string Entry(const std::string& name) {
    for (const RawEntry& e : ReadRaw(src_ + "/t.zip").entries)
      if (e.name == name) return e.raw;
    return "";
  }
  TempDir dir_;
  std::string src_;
};

TEST_F(TimeZones, AChangeAnHourLaterIsSeenFromAnotherZone) {
  const int64_t t0 = 1718000000;  // June 2024
  WriteFile(src_ + "/same.txt", "unchanged");
  WriteFile(src_ + "/edit.txt", "first");
  SetMtime(src_ + "/same.txt", t0);
  SetMtime(src_ + "/edit.txt", t0);
  ASSERT_EQ(Run("Europe/Berlin", {"-q", "-u", "t.zip", "*.txt"}), 0);
  const std::string same = Entry("same.txt");

  // Berlin's local time is six hours ahead of New York's: by local times the change would look
  // five hours older than its entry.
  WriteFile(src_ + "/edit.txt", "second");
  SetMtime(src_ + "/edit.txt", t0 + 3600);
  ASSERT_EQ(Run("America/New_York", {"-q", "-u", "t.zip", "*.txt"}), 0);
  EXPECT_NE(Entry("edit.txt").find("second"), std::string::npos);
  EXPECT_EQ(Entry("same.txt"), same);
  // And back in Berlin nothing is newer.
  EXPECT_EQ(Run("Europe/Berlin", {"-q", "-u", "t.zip", "*.txt"}), 12);

  // Made in New York, read in Berlin: by local times every file would look six hours newer.
  ASSERT_EQ(Run("America/New_York", {"-q", "-u", "n.zip", "*.txt"}), 0);
  EXPECT_EQ(Run("Europe/Berlin", {"-q", "-u", "n.zip", "*.txt"}), 12);
  EXPECT_EQ(Run("Europe/Berlin", {"-q", "-f", "n.zip"}), 12);
}

TEST_F(TimeZones, TheOctoberClockChangeHidesNoChange) {
  // 27 October 2024 in Berlin: 02:30 summer time is 00:30 UTC; after the clocks went back,
  // 02:10 winter time is 01:10 UTC, forty minutes later but twenty minutes earlier on the clock.
  const int64_t summer = 1729989000, winter = 1729991400;
  WriteFile(src_ + "/edit.txt", "before the change");
  SetMtime(src_ + "/edit.txt", summer);
  ASSERT_EQ(Run("Europe/Berlin", {"-q", "-u", "t.zip", "edit.txt"}), 0);
  WriteFile(src_ + "/edit.txt", "after the change");
  SetMtime(src_ + "/edit.txt", winter);
  ASSERT_EQ(Run("Europe/Berlin", {"-q", "-f", "t.zip", "edit.txt"}), 0);
  EXPECT_NE(Entry("edit.txt").find("after the change"), std::string::npos);
  EXPECT_EQ(Run("Europe/Berlin", {"-q", "-u", "t.zip", "edit.txt"}), 12);
}

TEST_F(TimeZones, EntriesCarryTheirUtcTimeInBothHeaders) {
  WriteFile(src_ + "/a.txt", "a");
  SetMtime(src_ + "/a.txt", 1700000001);
  ASSERT_EQ(Run("Europe/Berlin", {"-q", "-0", "t.zip", "a.txt"}), 0);
  RawArchive a = ReadRaw(src_ + "/t.zip");
  ASSERT_EQ(a.entries.size(), 1u);
  const RawEntry& e = a.entries[0];
  // The local time of the MS-DOS fields, rounded up to an even second: 2023-11-14 23:13:22.
  EXPECT_EQ(e.dosTime, (43u << 25) | (11u << 21) | (14u << 16) | (23u << 11) | (13u << 5) | 11u);
  const std::string ut = std::string("\x55\x54\x05\x00\x01", 5) + std::string("\x01\xF1\x53\x65", 4);
  EXPECT_EQ(e.localExtra, ut);
  EXPECT_EQ(e.centralExtra, ut);
  EXPECT_EQ(vb::TimestampOf(e.localExtra), 1700000001);
  EXPECT_EQ(e.versionNeeded, 10);  // no Zip64 for a small file
}

// The UTC field is written only where every reader takes it as meant: a time before 1970 would be
// read as 2096 by those that take it unsigned, one after 2038 as 1901 by the others.
TEST_F(TimeZones, TheUtcFieldIsLeftOutBefore1970AndAfter2038AndSuchFilesStayUnchanged) {
  const struct {
    const char* name;
    int64_t time;
    bool field;
  } cases[] = {{"old.txt", -86400 * 365, false},
               {"epoch.txt", 0, true},
               {"last.txt", 2147483647, true},
               {"later.txt", 2147483648LL + 86400 * 30, false}};
  for (const auto& c : cases) {
    WriteFile(src_ + "/" + c.name, c.name);
    SetMtime(src_ + "/" + c.name, c.time);
  }
  ASSERT_EQ(Run("UTC", {"-q", "t.zip", "*.txt"}), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const RawEntry& e : ReadRaw(src_ + "/t.zip").entries) {
      if (e.name != c.name) continue;
      EXPECT_EQ(vb::TimestampOf(e.localExtra).has_value(), c.field);
      EXPECT_EQ(vb::TimestampOf(e.centralExtra).has_value(), c.field);
      if (c.field) {
        EXPECT_EQ(*vb::TimestampOf(e.centralExtra), c.time);
      }
    }
  }
  // Without the field they are compared by their MS-DOS times, which do not move: nothing to do.
  EXPECT_EQ(Run("UTC", {"-q", "-u", "t.zip", "*.txt"}), 12);
  ReadersVerdict v = CheckWithReaders(src_ + "/t.zip", src_);
  EXPECT_TRUE(v.ok) << v.output;
}

}  // namespace
}  // namespace vbtest
