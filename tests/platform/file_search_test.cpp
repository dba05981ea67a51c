/*
 * GoogleTest cases that check Windows-style file search, attribute bits, guarded opening,
 * whole-file copying and name translation on a POSIX host. Those that touch the disk build real
 * files, links and a FIFO in a temporary directory, then compare what the calls report with what
 * was put there. The pieces meet in the carried form of a name, where characters a DOS path cannot
 * hold become private-use ones: the encoding cases pin the byte mapping, and the last case runs it
 * through search and status calls on real files.
 */
#include "platform/file_search.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>

using namespace std::string_literals;

#include "platform/copy_file.h"
#include "platform/file_attributes.h"
#include "platform/file_io.h"
#include "platform/file_status.h"
#include "platform/name_encoding.h"
#include "tests/support/temp_dir.h"

namespace vb {
namespace {

// The first search call already fills data with a match, so the name is inserted before advancing.
// A null handle gives an empty set. Directory order is lost and a name reported twice would count
// once, so a test that cares about duplicates must collect into a vector.
std::set<std::string> Names(const std::string& pattern) {
  std::set<std::string> names;
  FindData data;
  FindHandle h = FindFirstFile(pattern, data);
  if (!h) return names;
  do names.insert(data.name); while (FindNextFile(*h, data));
  return names;
}

TEST(FileSearch, PatternsMatchLikeWindows) {
  struct Case { const char* pattern; const char* name; bool match; };
  const Case cases[] = {
      {"*.*", "README", true}, {"*.*", ".profile", true}, {"*.txt", "A.TXT", true},
      {"?", "", false},        {"a?c", "ABC", true},      {"*.c", "x.cc", false},
      {"$backup.*", "$BACKUP.INC", true}, {"x*", "y", false}, {"*", "", true},
      // '?' takes one character, however many bytes it is.
      {"x?y", "x\xC3\xA4y", true}, {"x??y", "x\xC3\xA4y", false}, {"a?", "a\xEF\x80\xBA", true},
      {"?", "\xFF", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SearchPatternMatches(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(FileSearch, ListsADirectoryWithItsAttributeBytes) {
  vbtest::TempDir dir;
  vbtest::WriteFile(dir / "a.txt", "a");
  vbtest::WriteFile(dir / ".hidden", "h");
  vbtest::MakeDirs(dir / "sub");
  vbtest::WriteFile(dir / "ro", "r");
  chmod((dir / "ro").c_str(), 0444);
  // The target does not exist, so the entry can only be listed and described from the link itself.
  symlink("nowhere", (dir / "dangling").c_str());
  EXPECT_EQ(Names(dir / "*.*"), (std::set<std::string>{".", "..", "a.txt", ".hidden", "sub", "ro", "dangling"}));
  EXPECT_EQ(Names(dir / "A.TXT"), std::set<std::string>{"a.txt"});
  EXPECT_TRUE(Names(dir / "missing").empty());
  EXPECT_TRUE(Names(dir / "nodir/*.*").empty());

  // One FindData is refilled by each search, so its fields must be checked before the next call.
  FindData data;
  ASSERT_TRUE(FindFirstFile(dir / ".hidden", data));
  EXPECT_EQ(data.attributes, kAttrHidden | kAttrArchive);
  ASSERT_TRUE(FindFirstFile(dir / "sub", data));
  // Exact equality matters here: a directory carries no archive bit, whereas the plain files
  // around it do.
  EXPECT_EQ(data.attributes, kAttrDirectory);
  ASSERT_TRUE(FindFirstFile(dir / "ro", data));
  EXPECT_EQ(data.attributes, kAttrReadOnly | kAttrArchive);
  ASSERT_TRUE(FindFirstFile(dir / "dangling", data));
  EXPECT_TRUE(data.isLink && data.danglingLink);
  EXPECT_EQ(GetFileAttributes(dir / "ro"), kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(GetFileAttributes(dir / "missing"), kInvalidFileAttributes);
}

TEST(FileAttributes, ArchiveBitFollowsSambasDosAttrib) {
  vbtest::TempDir dir;
  std::string plain = dir / "plain", samba = dir / "samba";
  vbtest::WriteFile(plain, "p");
  vbtest::WriteFile(samba, "s");
  // Samba's binary form: the hexadecimal text, then version 5 with valid flags and attributes.
  const char value[] = "0x21\0\x05\0\x05\0\x01\0\0\0\x21\0\0\0";
  // The length leaves out the literal's terminator, giving 17 bytes: five of text with its zero,
  // two 2-byte fields and two 4-byte ones. Filesystems without user attributes skip the test
  // instead of failing it.
  if (setxattr(samba.c_str(), "user.DOSATTRIB", value, sizeof value - 1, 0) != 0)
    GTEST_SKIP() << "this filesystem keeps no user extended attributes (errno " << errno << ")";
  EXPECT_EQ(GetFileAttributes(samba), kAttrArchive);  // read-only comes from the mode alone
  ASSERT_TRUE(SetFileAttributes(samba, 0));
  EXPECT_EQ(GetFileAttributes(samba), 0u);
  char buffer[64];
  ssize_t n = getxattr(samba.c_str(), "user.DOSATTRIB", buffer, sizeof buffer);
  // Clearing archive turns 0x21 into 0x1, so the text loses one digit and the value shrinks from
  // 17 bytes to 16. The assertion must stop the test on failure because n is used as an index
  // below.
  ASSERT_EQ(n, 16);
  EXPECT_EQ(std::string(buffer, 4), "0x1\0"s);
  // The last four bytes hold the attributes in little-endian order, so buffer[12] is their low
  // byte. The stored read-only bit 0x01 survives; only 0x20 was cleared.
  EXPECT_EQ(static_cast<unsigned char>(buffer[n - 4]), 0x01);  // the structure's word too
  // A file without the attribute stays without it: clearing changes nothing there.
  ASSERT_TRUE(SetFileAttributes(plain, 0));
  // With no stored attribute the archive bit is reported by default, so a request to clear it has
  // nowhere to be recorded.
  EXPECT_EQ(GetFileAttributes(plain), kAttrArchive);
  EXPECT_LT(getxattr(plain.c_str(), "user.DOSATTRIB", buffer, sizeof buffer), 0);
  // Read-only is the owner's write permission.
  ASSERT_TRUE(SetFileAttributes(plain, kAttrReadOnly));
  EXPECT_EQ(GetFileAttributes(plain), kAttrReadOnly | kAttrArchive);
}

TEST(FileIo, OnlyRegularFilesAreOpenedAndNewFilesNeverFollowLinks) {
  vbtest::TempDir dir;
  vbtest::WriteFile(dir / "f", "data");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  symlink("f", (dir / "link").c_str());
  int fd = OpenRegularForReading(dir / "f");
  EXPECT_GE(fd, 0);
  close(fd);
  // Reading follows a link to a regular file; only creation refuses links.
  fd = OpenRegularForReading(dir / "link");
  EXPECT_GE(fd, 0);
  close(fd);
  EXPECT_LT(OpenRegularForReading(dir / "fifo"), 0);  // returns at once, never blocks
  // errno has to be looked at before another call can overwrite it.
  EXPECT_EQ(errno, EINVAL);
  // A plain read-only open of a directory succeeds on POSIX, so the refusal has to come from
  // checking the file type.
  EXPECT_LT(OpenRegularForReading(dir.path()), 0);
  EXPECT_LT(CreateNewFile(dir / "f", 0600), 0);
  EXPECT_LT(CreateNewFile(dir / "link", 0600), 0);
  // The link points at a name that does not exist yet. Creation that followed it would make
  // "target", which the Exists check below would reveal.
  symlink((dir / "target").c_str(), (dir / "planted").c_str());
  EXPECT_LT(CreateNewFile(dir / "planted", 0600), 0);
  EXPECT_FALSE(vbtest::Exists(dir / "target"));
  fd = CreateNewFile(dir / "new", 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  FileStatus st;
  ASSERT_TRUE(GetFileStatus(dir / "new", st));
  EXPECT_EQ(st.mode & 0777, 0600u);
  EXPECT_TRUE(IsFullDiskError(ENOSPC) && IsFullDiskError(EDQUOT) && IsFullDiskError(EFBIG));
  EXPECT_FALSE(IsFullDiskError(EIO));
}

TEST(CopyFile, ReplacesTheDestinationWholeWithTheSourcesTimeAndMode) {
  vbtest::TempDir dir;
  // 1048576 + 3 bytes, so a copy made in power-of-two blocks ends with a short one, and the "end"
  // marker shows whether it arrived.
  vbtest::WriteFile(dir / "src", std::string(1 << 20, 'x') + "end");
  chmod((dir / "src").c_str(), 0640);
  // The time is set after the contents are written, because writing would update it again.
  ASSERT_TRUE(SetFileTime(dir / "src", 1000000000));
  vbtest::WriteFile(dir / "dst", "old");
  ASSERT_EQ(CopyFile(dir / "src", dir / "dst"), 0);
  EXPECT_EQ(vbtest::ReadFile(dir / "dst"), vbtest::ReadFile(dir / "src"));
  FileStatus st;
  ASSERT_TRUE(GetFileStatus(dir / "dst", st));
  EXPECT_EQ(st.modified, 1000000000);
  EXPECT_EQ(st.mode & 0777, 0640u);
  // The exact listing also proves that no temporary file is left beside the destination.
  EXPECT_EQ(Names(dir / "*.*"), (std::set<std::string>{".", "..", "src", "dst"}));
  // The error number is the return value itself, with 0 for success. A missing source must leave
  // the earlier copy untouched, as the next check confirms.
  EXPECT_EQ(CopyFile(dir / "missing", dir / "dst"), ENOENT);
  EXPECT_EQ(vbtest::ReadFile(dir / "dst"), vbtest::ReadFile(dir / "src"));
}

TEST(NameEncoding, FlagsUtf8NamesAndKnowsWhatDosPathsCarry) {
  // The flag is for names that are valid UTF-8 and go beyond ASCII. Plain ASCII does not need it,
  // and malformed bytes must not claim it.
  EXPECT_FALSE(NeedsUtf8Flag("plain.txt"));
  EXPECT_TRUE(NeedsUtf8Flag("K\xC3\xA4se.txt"));
  EXPECT_FALSE(NeedsUtf8Flag("bad\xC3"));             // cut short
  EXPECT_FALSE(NeedsUtf8Flag("\xC0\xAF"));            // overlong
  EXPECT_FALSE(NeedsUtf8Flag("\xED\xA0\x80"));        // surrogate
  EXPECT_TRUE(NeedsUtf8Flag("\xF0\x9F\x98\x80"));
  EXPECT_TRUE(DosPathCarries("a b.txt"));
  for (const char* bad : {"a\\b", "a:b", "a*", "a?", "a\"b", "<", ">", "|", "tab\t", ""})
    EXPECT_FALSE(DosPathCarries(bad)) << bad;
}

TEST(NameEncoding, CarriesWhatADosPathCannotHoldAndTurnsItBack) {
  struct Case {
    const char* host;
    const char* carried;
  };
  // A carried character is U+F000 plus its code: ':' is 3A, so it becomes U+F03A, bytes EF 80 BA.
  // The literals are split after such bytes because a hex escape would otherwise swallow following
  // digits, as in "\xBA" "30".
  const Case cases[] = {
      {"Meeting 10:30", "Meeting 10\xEF\x80\xBA" "30"},
      {"a\\b?*", "a\xEF\x81\x9C" "b\xEF\x80\xBF\xEF\x80\xAA"},
      {"\"<|>\"", "\xEF\x80\xA2\xEF\x80\xBC\xEF\x81\xBC\xEF\x80\xBE\xEF\x80\xA2"},
      {"tab\there\x7F", "tab\xEF\x80\x89" "here\xEF\x81\xBF"},
      {"bad\xFF\xC3name", "bad\xFF\xC3name"},         // not UTF-8: byte for byte
      {"K\xC3\xA4se.txt", "K\xC3\xA4se.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CarriedName(c.host), c.carried) << c.host;
    EXPECT_EQ(HostNameOf(c.carried), c.host) << c.host;
    EXPECT_TRUE(DosPathCarries(CarriedName(c.host))) << c.host;
  }
  // Other private-use characters, and those of characters that need no carrying, stay as they are.
  EXPECT_EQ(HostNameOf("\xEF\x80\xC1"), "\xEF\x80\xC1");
  EXPECT_EQ(HostNameOf("\xEF\x81\x81"), "\xEF\x81\x81");  // U+F041 would be 'A'
  // A sequence cut short is no character, so its bytes pass through unchanged.
  EXPECT_EQ(HostNameOf("\xEF\x80"), "\xEF\x80");
  // A host name that holds those private-use characters itself comes back as it was, never as
  // the character they stand for; so does every name made of the bytes that take part.
  EXPECT_EQ(CarriedName("a\xEF\x80\xBA" "b"), "a\xEF\x83\xAF\x80\xBA" "b");
  // Only the lead byte EF was carried, as U+F0EF (EF 83 AF), leaving 80 BA bare. Decoding restores
  // EF in front of them, and the three bytes are not read again as a carried ':'.
  EXPECT_EQ(HostNameOf(CarriedName("a\xEF\x80\xBA" "b")), "a\xEF\x80\xBA" "b");
  const char alphabet[] = {'\xEF', '\x80', '\x81', '\x83', '\xAF', '\xBA', ':', 'a'};
  // A fixed seed makes each run try the same names, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int n = 0; n < 20000; ++n) {
    std::string host;
    // The length is taken from the seed before the loop changes it: 12345 % 7 is 4, so the first
    // name has five bytes. Names run from one to seven bytes and are never empty, since an empty
    // name would fail DosPathCarries.
    for (int k = static_cast<int>(seed % 7); k >= 0; --k) {
      seed = seed * 1103515245 + 12345;
      // The low bits of this generator repeat quickly, so the index comes from the upper half.
      host += alphabet[(seed >> 16) % sizeof alphabet];
    }
    const std::string carried = CarriedName(host);
    ASSERT_EQ(HostNameOf(carried), host) << ::testing::PrintToString(host);
    ASSERT_TRUE(DosPathCarries(carried)) << ::testing::PrintToString(host);
  }
  // '/' stays a separator, while ':' and '\' inside a component are carried.
  EXPECT_EQ(CarriedPath("a:b/c\\d/e"), "a\xEF\x80\xBA" "b/c\xEF\x81\x9C" "d/e");
  // For display a carried ':' becomes readable again, but a carried tab shows as '?' and no
  // control character reaches the output.
  EXPECT_EQ(ShownName("C:\\Meeting 10\xEF\x80\xBA" "30\\tab\xEF\x80\x89.txt"), "C:\\Meeting 10:30\\tab?.txt");
}

TEST(FileSearch, ListsCarriedNamesAndMatchesTheirCharactersLiterally) {
  vbtest::TempDir dir;
  vbtest::WriteFile(dir / "what?.txt", "q");
  vbtest::WriteFile(dir / "whatX.txt", "x");
  vbtest::WriteFile(dir / "a\\b.txt", "b");
  std::vector<std::string> all;
  FindData data;
  // The condition stores the current name before advancing, so the last match is kept too; a null
  // handle ends the loop before data is read.
  for (FindHandle h = FindFirstFile(dir / "*.*", data); h && (all.push_back(data.name), FindNextFile(*h, data));) {
  }
  std::sort(all.begin(), all.end());
  // Strings compare as unsigned bytes, so 'X' (58) sorts before the carried '?' that starts with
  // EF.
  EXPECT_EQ(all, (std::vector<std::string>{".", "..", "a\xEF\x81\x9C" "b.txt", "whatX.txt", "what\xEF\x80\xBF.txt"}));
  // The carried '?' is the name's own character: it finds that file alone.
  const std::string carried = dir / "what\xEF\x80\xBF.txt";
  FindHandle one = FindFirstFile(carried, data);
  ASSERT_TRUE(one);
  EXPECT_EQ(data.name, "what\xEF\x80\xBF.txt");
  EXPECT_FALSE(FindNextFile(*one, data));
  std::vector<std::string> wild;
  for (FindHandle h = FindFirstFile(dir / "what?.txt", data); h && (wild.push_back(data.name), FindNextFile(*h, data));) {
  }
  // The wildcard '?' takes one character, and a carried character is one: both files match, as
  // `ls what?.txt` finds both.
  std::sort(wild.begin(), wild.end());
  EXPECT_EQ(wild, (std::vector<std::string>{"whatX.txt", "what\xEF\x80\xBF.txt"}));
  // Host operations reach the real file through its carried name.
  FileStatus st;
  EXPECT_TRUE(GetFileStatus(dir / "a\xEF\x81\x9C" "b.txt", st));
  EXPECT_EQ(st.size, 1u);
}

}  // namespace
}  // namespace vb
