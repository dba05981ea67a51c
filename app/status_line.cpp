/*
 * Builds the status line by counting characters, not bytes, so that shortening doesn't split a
 * UTF-8 sequence. The counts are measured first, and the folder gets the room they leave.
 */
#include "app/status_line.h"

#include "platform/name_encoding.h"
#include "progress/run_summary.h"

namespace vb {
namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Characters of UTF-8 text: the bytes that begin one.
size_t Characters(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += !IsContinuation(c);
  return n;
}

// The first `count` characters of the text.
std::string Head(const std::string& text, size_t count) {
  size_t i = 0;
  for (size_t seen = 0; i < text.size(); ++i) {
    // Stops at the first byte of the character after the last one kept, so the kept one's
    // continuation bytes stay in.
    if (!IsContinuation(text[i]) && seen++ == count) break;
  }
  return text.substr(0, i);
}

// The last `count` characters of the text.
std::string Tail(const std::string& text, size_t count) {
  size_t i = text.size();
  for (size_t seen = 0; i > 0 && seen < count;) {
    --i;
    if (!IsContinuation(text[i])) ++seen;
  }
  return text.substr(i);
}

}  // namespace

std::string StatusLineText(size_t job, size_t jobs, const RunTally& tally, const std::string& path,
                           size_t width) {
  // Without the test a width of 0 would wrap around to a huge size_t.
  const size_t room = width > 1 ? width - 1 : 0;
  std::string counts = "Job " + std::to_string(job) + "/" + std::to_string(jobs) + " | " +
                       std::to_string(tally.directories) +
                       (tally.directories == 1 ? " folder, " : " folders, ") +
                       std::to_string(tally.files) + (tally.files == 1 ? " file" : " files") +
                       " | " + FormatBytes(tally.bytesBackedUp) + " read";
  const size_t used = Characters(counts);
  if (used >= room) return Head(counts, room);
  const std::string folder = WithControlsShown(path);
  if (folder.empty()) return counts;
  const std::string separator = " | ";
  // The 4 is "..." plus one character, which also keeps left - 3 below at 1 or more.
  if (used + separator.size() + 4 > room) return counts;  // no room for a useful part of it
  const size_t left = room - used - separator.size();
  if (Characters(folder) <= left) return counts + separator + folder;
  // A width of 80 and 50 characters of counts leave 79 - 50 - 3 = 26: three dots and the last 23
  // characters.
  return counts + separator + "..." + Tail(folder, left - 3);
}

}  // namespace vb
