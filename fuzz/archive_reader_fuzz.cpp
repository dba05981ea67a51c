// The archive reader on any bytes, in normal and repair modes. Whatever it accepts, copying its
// entries into a new archive gives one that it reads back the same, and each entry's data reads
// back to a result.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "zip/archive_io.h"
#include "zip/archive_reader.h"
#include "zip/entry_data.h"
#include "zip/headers.h"
#include "zip/name_collection.h"
#include "zip/run_state.h"

namespace {

int MemoryFile(const uint8_t* data, size_t size) {
  int fd = memfd_create("archive", MFD_CLOEXEC);
  for (size_t done = 0; done < size;) {
    ssize_t w = write(fd, data + done, size - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  return fd;
}

// Copies every entry as the archive pass does and reads the result back.
void RoundTrip(vb::RunState& run, vb::ArchiveFile& in) {
  int out = memfd_create("copy", MFD_CLOEXEC);
  {
    vb::ArchiveOutput output(out, 0, false);
    run.outputOffset = 0;
    if (run.preambleLength) {
      in.Seek(0);
      if (vb::CopyBytes(in, output, run.preambleLength) != 0) __builtin_trap();
      run.outputOffset = run.preambleLength;
    }
    for (vb::ZipEntry& e : run.entries)
      if (vb::CopyEntry(run, e, in, output) != 0) __builtin_trap();
    uint64_t start = run.outputOffset, size = 0;
    for (const vb::ZipEntry& e : run.entries) {
      vb::WriteCentralHeader(e, output);
      size += vb::CentralHeaderLength(e);
    }
    vb::WriteEndRecord(run.entries.size(), size, start, run.archiveComment, output);
    if (!output.FlushToDisk()) __builtin_trap();
  }
  vb::RunState again;
  vb::ArchiveFile copy(out);
  if (vb::ReadArchiveFrom(again, copy) != 0 || again.entries.size() != run.entries.size()) __builtin_trap();
  close(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = MemoryFile(data, size);
  for (int repair = 0; repair <= 2; ++repair) {
    vb::RunState run;
    run.options.repair = repair;
    run.options.quiet = true;
    vb::ArchiveFile file(fd);
    int code = vb::ReadArchiveFrom(run, file);
    if (code != 0 && code != 2 && code != 3 && code != 11) __builtin_trap();
    // Whatever the bytes claim, the reader's work and memory stay within a small multiple of
    // the archive's size: each byte fetched about once, looked at a few times, and no more
    // entries than their smallest headers leave room for.
    if (file.BytesFetched() > 2 * size + 4 * vb::kReadBufferSize) __builtin_trap();
    if (file.BytesDelivered() > 16 * size + 4096) __builtin_trap();
    if (run.entries.size() > size / 31 + 1) __builtin_trap();
    if (code != 0) continue;
    for (vb::ZipEntry& e : run.entries) {
      if (!vb::FindEntryByName(run, e.storedName)) __builtin_trap();
      // Reading the data back (what --restore and --verify do) ends with a result, whatever
      // the bytes, in memory bounded by its buffers.
      uint64_t delivered = 0;
      vb::ReadEntryData(file, e, [&](const uint8_t*, size_t n) {
        delivered += n;
        return delivered <= (64u << 20);
      });
    }
    if (repair == 0) RoundTrip(run, file);
  }
  close(fd);
  return 0;
}
