// Every output of the deflater inflates to its input with Python's zlib and with the four ZIP
// readers (Python's zipfile, bsdtar, 7-Zip, java.util.zip), at every level, on a corpus of
// text, programs, incompressible data, tiny inputs, runs, skewed data and several MiB.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/deflate/deflate_harness.h"
#include "tests/support/readers.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace vbtest {
namespace {

struct Sample {
  std::string name;
  Bytes data;
};

// Byte i appears Fibonacci(i + 1) times, shuffled: the ideal Huffman code would be 23 levels deep.
Bytes FibonacciSkewed() {
  Bytes out;
  uint32_t a = 1, b = 1;
  for (int symbol = 0; symbol < 24; ++symbol) {
    out.insert(out.end(), a, static_cast<uint8_t>(symbol * 7 + 1));
    uint32_t next = a + b;
    a = b;
    b = next;
  }
  std::shuffle(out.begin(), out.end(), std::mt19937(11));
  return out;
}

std::vector<Sample> Corpus() {
  std::vector<Sample> s;
  s.push_back({"empty", {}});
  s.push_back({"one", {'x'}});
  s.push_back({"two", {'x', 'y'}});
  s.push_back({"tiny", {'h', 'e', 'l', 'l', 'o', '\n'}});
  s.push_back({"equal1000", Bytes(1000, 'a')});
  s.push_back({"random10", RandomBytes(10, 1)});
  Bytes license = ReadFileBytes("/usr/share/common-licenses/GPL-3");
  s.push_back({"text", license.empty() ? Text(35000) : license});
  s.push_back({"words", Text(300000)});
  s.push_back({"program", AProgram()});
  s.push_back({"compressed", RandomBytes(200000, 2)});
  s.push_back({"fibonacci", FibonacciSkewed()});
  // Several MiB of mixed kinds: the window slides many times, blocks change character.
  Bytes large = Text(1500000);
  Bytes program = s[8].data;
  program.resize(std::min<size_t>(program.size(), 1000000));
  large.insert(large.end(), program.begin(), program.end());
  Bytes random = RandomBytes(700000, 3);
  large.insert(large.end(), random.begin(), random.end());
  large.insert(large.end(), 70000, 0);
  Bytes more = Text(600000);
  large.insert(large.end(), more.begin(), more.end());
  s.push_back({"large", std::move(large)});
  return s;
}

TEST(DeflateCorpus, EveryLevelInflatesWithZlibAndTheZipReaders) {
  std::vector<Sample> corpus = Corpus();
  TempDir dir;
  MakeDirs(dir / "raw");
  MakeDirs(dir / "expect");
  vb::Deflater deflater;  // one for everything, as in a run

  struct Output {
    std::string name;
    const Bytes* content;
    Deflated deflated;
  };
  std::vector<Output> outputs;
  for (const Sample& sample : corpus) {
    for (int level = 1; level <= 9; ++level) {
      outputs.push_back({"L" + std::to_string(level) + "-" + sample.name, &sample.data,
                         DeflateBytes(deflater, sample.data, level)});
    }
    // An archive that cannot be repositioned always gets a deflate stream.
    outputs.push_back({"pipe-" + sample.name, &sample.data, DeflateBytes(deflater, sample.data, 6, false)});
  }

  std::vector<ZipMember> members;
  for (const Output& o : outputs) {
    const vb::DeflateResult& r = o.deflated.result;
    ASSERT_EQ(r.code, 0) << o.name;
    ASSERT_EQ(r.compressedSize, o.deflated.bytes.size()) << o.name;
    if (o.name.rfind("pipe-", 0) == 0) {
      EXPECT_EQ(r.method, 8) << o.name;
    }
    if (r.method == 0) {
      // Written unchanged, and only when that is not larger than deflating.
      EXPECT_EQ(o.deflated.bytes, *o.content) << o.name;
    } else {
      ASSERT_EQ(r.method, 8) << o.name;
      WriteFile(dir / ("raw/" + o.name), std::string(o.deflated.bytes.begin(), o.deflated.bytes.end()));
    }
    WriteFile(dir / ("expect/" + o.name), std::string(o.content->begin(), o.content->end()));
    members.push_back({o.name, r.method, &o.deflated.bytes, o.content});
  }

  // Python's zlib on each raw stream: it must end exactly at the stream's end.
  const char* script =
      "import os, sys, zlib\n"
      "d = sys.argv[1]\n"
      "bad = []\n"
      "for n in sorted(os.listdir(d + '/raw')):\n"
      "    raw = open(d + '/raw/' + n, 'rb').read()\n"
      "    z = zlib.decompressobj(-15)\n"
      "    out = z.decompress(raw) + z.flush()\n"
      "    if not z.eof or z.unused_data or out != open(d + '/expect/' + n, 'rb').read():\n"
      "        bad.append(n)\n"
      "print('bad:', bad) if bad else print('zlib: ok')\n"
      "sys.exit(1 if bad else 0)\n";
  CommandResult zlibCheck = RunCommand({"python3", "-c", script, dir.path()});
  EXPECT_EQ(zlibCheck.exitCode, 0) << zlibCheck.out << zlibCheck.err;

  Bytes zip = MakeZip(members);
  WriteFile(dir / "all.zip", std::string(zip.begin(), zip.end()));
  ReadersVerdict verdict = CheckWithReaders(dir / "all.zip", dir / "expect", true);
  EXPECT_TRUE(verdict.ok) << verdict.output;
}

}  // namespace
}  // namespace vbtest
