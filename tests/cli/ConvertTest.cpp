/*
 * Tests the convert, option-bytes and record summary verbs by calling their Run functions with
 * string streams over a temporary folder, and runs the built PX800_CLI program as a process to
 * check its number parsing. The ConvertTest fixture puts its folder in front of each input and
 * output name and empties the captured streams before each run, so a case in a loop reads only its
 * own messages. The checks cover the exit status (0 on success, 2 for each refusal these tests
 * trigger), a fragment of the error stream and which output files exist afterwards.
 */
#include "cli/ConvertCommand.hpp"
#include "cli/OptionBytesCommand.hpp"
#include "cli/RecordCommand.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/wait.h>
#include <cstdlib>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>
#include <string>

#include "support/TempDir.hpp"

namespace px800::cli {
namespace {

class ConvertTest : public ::testing::Test {
 protected:
  // Takes options by value so the folder can be joined onto In and Out without touching the
  // caller's case; emptying out and err first keeps one case's text out of the next case's checks.
  int Run(ConvertOptions options) {
    out.str("");
    err.str("");
    // "-" is left alone because it means the standard output, not a file named "-" in the folder.
    options.In = dir / options.In;
    if (options.Out != "-") options.Out = dir / options.Out;
    return RunConvert(options, out, err);
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir / name); }

  test::TempDir dir;
  std::ostringstream out, err;
};

// Table-driven: each case names the exit status, the file that must exist or nullptr, and a piece
// of the error text. A case whose errText is empty matches any error text, because find("")
// returns 0, so such a case checks only its status and its file.
TEST_F(ConvertTest, OutcomesAndExitStatus) {
  // Intel HEX: the type 04 record sets the upper address to 0x0800, so the four data bytes 41 42
  // 7F 80 land at 0x08000000..0x08000003.
  dir.Write("good.hex", ":020000040800F2\n:0400000041427F807A\n");
  dir.Write("bad.hex", ":0100000055AA\n:0400000A01020304E8\n:0100010066\n");
  // The upper address 0x2000 puts the same four bytes at 0x20000000, outside the flash range that
  // the error text names.
  dir.Write("far.hex", ":020000042000DA\n:0400000041427F807A\n");  // 0x20000000
  // Two S3 records, at 0x08000000 and 0x08100000; with SizeKB 64 the flash ends at 0x0800FFFF, so
  // the second record lies past it.
  dir.Write("part.s19", "S3090800000041424344E4\nS3090810000041424344D4\n");
  // The second record puts 2 bytes (A5 5A) at 0x1FFFF800, inside the option-byte window; that is
  // where the "2 bytes" warning comes from.
  dir.Write("optb.s19", "S3090800000041424344E4\nS3071FFFF800A55AE3\n");
  struct Case {
    const char* name;
    ConvertOptions options;
    int status;
    const char* written;  // nullptr: nothing may be written
    const char* errText;
  };
  const Case cases[] = {
      {"hex to bin", {.In = "good.hex", .Out = "a.bin"}, 0, "a.bin", ""},
      {"hex to bin, flushed", {.In = "good.hex", .Out = "s.bin", .Sync = true}, 0, "s.bin", ""},
      {"format by option", {.In = "good.hex", .Out = "a.out", .Format = "srec"}, 0, "a.out", ""},
      {"bad line stops", {.In = "bad.hex", .Out = "b.bin"}, 2, nullptr, "Line 2 Data Error : 5."},
      {"bad line, keep going",
       {.In = "bad.hex", .Out = "c.bin", .KeepGoing = true},
       0,
       "c.bin",
       "Line 2 Data Error : 5."},
      {"missing input", {.In = "none.hex", .Out = "d.bin"}, 2, nullptr, "No such file"},
      {"unknown output", {.In = "good.hex", .Out = "e.txt"}, 2, nullptr, "use --format"},
      {"unknown format",
       {.In = "good.hex", .Out = "f.bin", .Format = "elf"},
       2,
       nullptr,
       "Unknown format \"elf\""},
      {"size too small",
       {.In = "good.hex", .Out = "g.bin", .SizeKB = 2},
       2,
       nullptr,
       "outside 4..4096"},
      {"unknown input", {.In = "good.txt", .Out = "h.bin"}, 2, nullptr, "not an object file"},
      {"nothing in the flash",
       {.In = "far.hex", .Out = "i.bin"},
       2,
       nullptr,
       "holds data at 0x20000000..0x20000003, none of it in the chip's memory (flash "
       "0x08000000..0x080FFFFF): nothing was loaded."},
      {"data past the flash",
       {.In = "part.s19", .Out = "j.bin", .SizeKB = 64},
       0,
       "j.bin",
       "warning: File \""},
      {"data past the flash, strict",
       {.In = "part.s19", .Out = "k.bin", .SizeKB = 64, .Strict = true},
       2,
       nullptr,
       "--strict: nothing was written."},
      {"option bytes are not written",
       {.In = "optb.s19", .Out = "l.hex"},
       0,
       "l.hex",
       "warning: 2 bytes of the option-byte window 0x1FFFF800..0x1FFFF9FF were loaded as option "
       "bytes and are not in"},
      {"output is a folder", {.In = "good.hex", .Out = "folder.bin"}, 2, nullptr, "it is a folder"},
  };
  // Makes a folder under the name that the last case writes to, so its output path cannot be
  // opened as a file.
  std::filesystem::create_directory(dir / "folder.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.options), c.status);
    EXPECT_NE(err.str().find(c.errText), std::string::npos) << err.str();
    // A failed run must leave no partial output; the folder case is exempt because folder.bin
    // exists as the folder made above.
    if (c.written != nullptr) {
      EXPECT_TRUE(Exists(c.written));
    } else if (std::string(c.name) != "output is a folder") {
      EXPECT_FALSE(Exists(c.options.Out));
    }
  }
  // 41 42 7F 80 read as "AB\x7F\x80"; the fifth byte is 0xFF, the fill for flash that the file
  // does not cover.
  EXPECT_EQ(test::TempDir::Read(dir / "a.bin").substr(0, 5), "AB\x7F\x80\xFF");
}

// OUT "-" is the standard output: the data goes there and the window's lines to the errors;
// --json gives one document with the file's range, counts and check values.
TEST_F(ConvertTest, StandardOutputAndJson) {
  dir.Write("good.hex", ":020000040800F2\n:0400000041427F807A\n");
  // "-" has no extension to choose a format from, so Format names one, as in the "unknown output"
  // case.
  ASSERT_EQ(Run({.In = "good.hex", .Out = "-", .Format = "bin"}), 0) << err.str();
  // Run puts the folder before OUT; "-" must stay itself.
  EXPECT_EQ(out.str().substr(0, 5), "AB\x7F\x80\xFF");
  // 0x1000 bytes: the 4 data bytes padded with 0xFF to the end of their 4 KB block, which data_end
  // below reports as 0x08000FFF.
  EXPECT_EQ(out.str().size(), 0x1000u);
  EXPECT_NE(err.str().find("Wrote the standard output"), std::string::npos) << err.str();

  // With --json the document goes to out; the format "S-record" comes from the .s19 name.
  ASSERT_EQ(Run({.In = "good.hex", .Out = "j.s19", .Json = true}), 0) << err.str();
  const auto document = nlohmann::json::parse(out.str());
  EXPECT_EQ(document["command"], "convert");
  EXPECT_EQ(document["format"], "S-record");
  const auto& image = document["image"];
  EXPECT_EQ(image["file_first"], "0x08000000");
  EXPECT_EQ(image["file_last"], "0x08000003");
  EXPECT_EQ(image["stored"], 4);
  EXPECT_EQ(image["skipped"], 0);
  // 0x41 + 0x42 + 0x7F + 0x80 = 65 + 66 + 127 + 128 = 386 = 0x182, the sum of the stored bytes.
  EXPECT_EQ(image["file_sum"], "0x00000182");
  EXPECT_EQ(image["data_end"], "0x08000FFF");
  // This mix of OUT "-", hex format and --json ends with status 2.
  EXPECT_EQ(Run({.In = "good.hex", .Out = "-", .Format = "hex", .Json = true}), 2);
}

TEST_F(ConvertTest, PrintsTheSummaryTheWindowLogs) {
  dir.Write("raw.bin", std::string(20, '\x01'));
  // Base 0 with SizeKB 64 makes the flash 0x0000..0xFFFF; Offset 0x10 puts the 20 bytes at
  // 0x10..0x23 (0x10 + 20 - 1), and their sum is 20 x 1 = 0x14.
  ASSERT_EQ(
      Run({.In = "raw.bin", .Out = "raw.hex", .Base = 0x00000000, .SizeKB = 64, .Offset = 0x10}),
      0);
  const std::string text = out.str();
  for (const char* line :
       {"目标文件 ACC CheckSum = 0x00000014\n", "目标Flash首地址 = 0x0000.\n",
        "目标Flash尾地址 = 0xFFFF.\n", "目标文件首地址 = 0x0010.\n", "目标文件尾地址 = 0x0023.\n",
        "目标芯片有效数据尾地址 = 0x00000FFF\n", "Wrote \""}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  const std::string hex = test::TempDir::Read(dir / "raw.hex");
  // The image ends below 0x10000, so no extended-address record comes first; the first record
  // holds 16 bytes from address 0, and its data starts with FF because the file starts at 0x10.
  EXPECT_EQ(hex.substr(0, 13), ":10000000FFFF");  // up to 0xFFFF: 16-byte records, no extended
}

// A contiguous file from another tool converts to the same bytes objcopy makes of it.
TEST_F(ConvertTest, HexToBinMatchesObjcopy) {
  // Both tools are found through the shell; without them the test is skipped rather than failed.
  if (std::system("command -v objcopy >/dev/null && command -v srec_cat >/dev/null") != 0) {
    GTEST_SKIP() << "objcopy or srec_cat not installed";
  }
  // A fixed seed makes the random image the same on every run.
  std::mt19937 random(5);
  // 150000 is not a multiple of 0x1000, so the padding is exercised: 150000 / 4096 is 36.6, which
  // rounds up to 37 blocks = 151552 bytes.
  std::string image(150000, '\0');
  for (auto& b : image) b = static_cast<char>(random());
  dir.Write("fw.bin", image);
  // srec_cat writes the binary as Intel HEX at 0x08000000, and objcopy turns that back into a
  // binary that starts at the lowest address.
  const std::string prepare = fmt::format(
      "cd {0} && srec_cat fw.bin -binary -offset 0x08000000 -o fw.hex -intel && "
      "objcopy -I ihex -O binary fw.hex objcopy.bin",
      dir / "");
  ASSERT_EQ(std::system(prepare.c_str()), 0);
  ASSERT_EQ(Run({.In = "fw.hex", .Out = "ours.bin"}), 0) << err.str();
  const std::string ours = test::TempDir::Read(dir / "ours.bin");
  const std::string theirs = test::TempDir::Read(dir / "objcopy.bin");
  ASSERT_EQ(theirs.size(), image.size());
  EXPECT_EQ(ours.substr(0, theirs.size()), theirs);
  EXPECT_EQ(ours.size(), (image.size() + 0xFFF) / 0x1000 * 0x1000);  // to the end of its block
  // Everything past the end of objcopy's output must be 0xFF fill.
  EXPECT_EQ(ours.find_first_not_of('\xFF', theirs.size()), std::string::npos);
}

TEST(OptionBytesCommand, ShowsAndConverts) {
  test::TempDir dir;
  std::ostringstream out, err;
  // With only a chip name, show prints that chip's default option bytes and the level, sum and
  // checksum derived from them.
  ASSERT_EQ(RunOptionBytes({.Action = "show", .Chip = "CMT4531KCQ6"}, out, err), 0);
  EXPECT_EQ(out.str(),
            "Option Byte Setting: A5 FF FF FF FF FF FF FF FF \n"
            "Option Byte Buffer: \n"
            "Level L0 (0xA5/0xFF), sum 0x0DF2, checksum 0xF20D\n");
  // A 128-byte image of 0x11 whose first byte is 0; the show below reports it as level L1
  // (0x00/0x11).
  std::string image(128, '\x11');
  image[0] = '\x00';  // read protection L1
  dir.Write("ob.bin", image);
  // Converts bin to hex, bin to S-record, then the S-record back to bin, so back.bin must match
  // the image byte for byte.
  for (const char* name : {"ob.hex", "ob.s19", "back.bin"}) {
    const std::string from = dir / (std::string(name) == "back.bin" ? "ob.s19" : "ob.bin");
    EXPECT_EQ(RunOptionBytes({.Action = "convert", .In = from, .Out = dir / name}, out, err), 0)
        << err.str();
  }
  EXPECT_EQ(test::TempDir::Read(dir / "back.bin"), image);
  out.str("");
  ASSERT_EQ(RunOptionBytes({.Action = "show", .File = dir / "ob.hex"}, out, err), 0);
  EXPECT_NE(out.str().find("Level L1 (0x00/0x11)"), std::string::npos) << out.str();
  // A .txt file and the chip name "N32" are each refused with status 2.
  EXPECT_EQ(RunOptionBytes({.Action = "show", .File = dir / "ob.txt"}, out, err), 2);
  EXPECT_EQ(RunOptionBytes({.Action = "show", .Chip = "N32"}, out, err), 2);
}

// A power cut can leave the record's last line half written: it is skipped with a warning.
TEST(RecordSummary, CountsPerChannelAndSkipsATornLine) {
  test::TempDir dir;
  const std::string file =
      dir.Write("day.jsonl",
                "{\"channel\":1,\"result\":\"ok\",\"text\":\"a\"}\n"
                "{\"channel\":2,\"result\":\"failed\",\"text\":\"Program Error!\"}\n"
                "{\"channel\":2,\"result\":\"timeout\",\"text\":\"命令执行操作超时！\"}\n"
                "{\"channel\":1,\"result\":\"ok\",\"text\":\"a\"}\n"
                "{\"channel\":2,\"result\":\"failed\",\"text\":\"Program Error!\"}\n"
                "{\"channel\":1,\"resu");
  std::ostringstream out, err;
  // Five whole lines: 2 ok, and 3 that count as failed, since the timeout line counts there too; 2
  // of 5 gives the yield of 40.0.
  ASSERT_EQ(RunRecordSummary({.File = file, .Json = true}, out, err), 0);
  const auto summary = nlohmann::json::parse(out.str());
  EXPECT_EQ(summary["ok"], 2);
  EXPECT_EQ(summary["failed"], 3);
  EXPECT_EQ(summary["yield"], 40.0);
  // Index 1 holds all three failures, which all came from channel 2.
  EXPECT_EQ(summary["channels"][1]["failed"], 3);
  EXPECT_EQ(summary["failures"][0]["text"], "Program Error!");
  EXPECT_EQ(summary["failures"][0]["count"], 2);
  // The sixth line has no line end and does not parse, so it is reported by number and left out of
  // every count.
  EXPECT_EQ(err.str(), "warning: line 6 of " + file + " is not a whole record and is skipped\n");
  EXPECT_EQ(RunRecordSummary({.File = dir / "none.jsonl"}, out, err), 2);
}

// A field of the wrong kind made the summary end with an exception instead of the counts.
TEST(RecordSummary, LinesWithFieldsOfTheWrongKindAreSkipped) {
  const RecordSummary summary = SummarizeRecord(
      "{\"channel\":\"1\",\"result\":\"ok\"}\n"
      "{\"channel\":1,\"result\":5}\n"
      "{\"channel\":1,\"result\":\"failed\",\"text\":7}\n"
      "[1,2]\n"
      "{\"channel\":3,\"result\":\"failed\"}\n");
  EXPECT_EQ(summary.SkippedLines, (std::vector<std::size_t>{1, 2, 3, 4}));
  EXPECT_EQ(summary.Total.Failed, 1);
  EXPECT_EQ(summary.Failures.at("?"), 1);
}

TEST(ConvertProcess, ParsesNumbersAndReportsVersion) {
  test::TempDir dir;
  dir.Write("in.bin", "abc");
  // Runs the program through the shell with its output discarded and gives its exit code, or -1 if
  // it did not exit normally.
  const auto run = [](const std::string& args) {
    const int status =
        std::system((std::string(PX800_CLI) + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("--version"), 0);
  // --size-kb takes hex (0x100 = 256) and --offset decimal in the same run.
  EXPECT_EQ(run(fmt::format("convert {} {} --base 0x01000000 --size-kb 0x100 --offset 32",
                            dir / "in.bin", dir / "out.s19")),
            0);
  // A base above 0xFFFFFF needs 4-byte addresses, so the records are S3; 0x25 = 37 bytes = 4
  // address + 32 data + 1 checksum.
  EXPECT_EQ(test::TempDir::Read(dir / "out.s19").substr(0, 4), "S325");  // above 0xFFFFFF
  EXPECT_NE(run(fmt::format("convert {} {} --base 12G", dir / "in.bin", dir / "x.bin")), 0);
  EXPECT_NE(run("convert"), 0);
  // The refused --base 12G run must not have left x.bin behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.bin"));
}

}  // namespace
}  // namespace px800::cli
