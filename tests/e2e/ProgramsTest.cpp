#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "e2e/Programs.hpp"
#include "e2e/ReferenceJob.hpp"

namespace {

using namespace px800::e2e;

std::string Auto(const std::string& appDir) {
  return "--app-dir " + appDir +
         " --json auto --chip CMT4531KCQ6 --file " PX800_EXAMPLES "/demo-firmware.hex";
}

// Four units, and all ten a station has: every channel's reader and writer threads at once. Each
// chip holds the image afterwards, and one that was not blank was erased first.
TEST(Programs, AutoOnFourAndOnTenUnits) {
  const ReferenceJob reference(PX800_EXAMPLES "/demo-firmware.hex");
  for (const int units : {4, 10}) {
    SCOPED_TRACE(units);
    px800::test::TempDir dir;
    Simulator sim(dir / "", units, {"2:dirty"}, {"--dump-dir", dir / ""});
    ASSERT_EQ(sim.Lines().size(), static_cast<std::size_t>(units + 1));
    const Outcome o = RunCli(Auto(dir / ""));
    sim.Stop();
    for (int n = 1; n <= units; ++n) {
      EXPECT_EQ(reference.FlashDifference(
                    px800::test::TempDir::Read(dir / fmt::format("unit{}.flash", n))),
                "")
          << "unit " << n;
    }
    ASSERT_FALSE(o.document.is_discarded()) << o.text;
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.document["command"], "auto");
    EXPECT_EQ(o.document["ok"], units);
    EXPECT_EQ(o.document["failed"], 0);
    for (const auto& ch : o.document["channels"]) {
      EXPECT_EQ(ch["result"], "ok");
      EXPECT_EQ(ch["message"], "Flash数据校验成功！");
      EXPECT_EQ(ch["ident"], "PX800LTR V2.10,emulated unit");
      EXPECT_EQ(ch["port"], sim.UnitPath(ch["channel"].get<int>()));
    }
  }
}

// The lines in English or as written; the JSON keeps the texts as written either way.
TEST(Programs, EnglishOrOriginalLines) {
  px800::test::TempDir dir;
  Simulator sim(dir / "", 2, {});
  const std::string search = "--app-dir " + (dir / "") + " search";
  const Outcome english = RunCli("--lang en " + search);
  EXPECT_EQ(english.status, 0) << english.text;
  EXPECT_NE(english.text.find(" Programmer 1 : Device found: PX800LTR V2.10"), std::string::npos)
      << english.text;
  EXPECT_EQ(english.text.find("编程器"), std::string::npos) << english.text;
  const Outcome original = RunCli("--lang zh " + search);
  EXPECT_NE(original.text.find(" 编程器 1 : 找到设备：PX800LTR V2.10"), std::string::npos)
      << original.text;
  const Outcome json = RunCli("--lang en " + Auto(dir / ""));
  ASSERT_FALSE(json.document.is_discarded()) << json.text;
  EXPECT_EQ(json.document["channels"][0]["message"], "Flash数据校验成功！");
}

TEST(Programs, FaultyUnitsFailAloneAndTheOthersFinish) {
  px800::test::TempDir dir;
  // Unit 2's chip is not blank: erased, then programmed. Unit 3 corrupts every reply's check
  // value (its identification's is not looked at). Unit 4 goes away in the middle of
  // programming.
  Simulator sim(dir / "", 4, {"2:dirty", "3:badcheck", "4:hangup:3"});
  const Outcome o = RunCli(Auto(dir / "") + " --timeout 60");
  ASSERT_FALSE(o.document.is_discarded()) << o.text;
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Results(o.document), (std::vector<std::string>{"ok", "ok", "failed", "failed"}));
  const auto& channels = o.document["channels"];
  EXPECT_EQ(channels[1]["message"], "Flash数据校验成功！");
  EXPECT_EQ(channels[2]["message"], "操作失败！错误代码: 0x23/035");
  EXPECT_EQ(channels[2]["code"], 0x23);
  EXPECT_EQ(channels[3]["message"], "设备已断开连接！");
  EXPECT_EQ(o.document["ok"], 2);
  EXPECT_EQ(o.document["failed"], 2);
}

TEST(Programs, AnErrorStatusFailsWithItsMessage) {
  px800::test::TempDir dir;
  Simulator sim(dir / "", 2, {"2:status:0x95=0xE2"});
  const Outcome o = RunCli(Auto(dir / ""));
  ASSERT_FALSE(o.document.is_discarded()) << o.text;
  EXPECT_EQ(Results(o.document), (std::vector<std::string>{"ok", "failed"}));
  EXPECT_EQ(o.document["channels"][1]["message"], "Program Error!");
  EXPECT_EQ(o.document["channels"][1]["code"], 0xE2);
}

TEST(Programs, APortHeldByAnotherProgramIsReported) {
  px800::test::TempDir dir;
  Simulator sim(dir / "", 3, {});
  const int held = ::open(sim.UnitPath(2).c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const Outcome o = RunCli(Auto(dir / ""));
  ::close(held);
  ASSERT_FALSE(o.document.is_discarded()) << o.text;
  EXPECT_EQ(Results(o.document), (std::vector<std::string>{"ok", "not-connected", "ok"}));
  EXPECT_EQ(o.document["channels"][1]["message"],
            fmt::format("Error opening serial port:{}: in use by e2e_tests (pid {})",
                        sim.UnitPath(2), ::getpid()));
  EXPECT_EQ(o.status, 1);  // a listed unit that could not be reached
}

TEST(Programs, NoUnitAnswers) {
  px800::test::TempDir dir;
  dir.Write("ConfigKpg.ini", "x\n[Connection]\nDEV1=/dev/px800-none\n");
  const Outcome o = RunCli(Auto(dir / ""));
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(RunCli("--app-dir " + (dir / "") + " auto --chip NOPE --file x.hex").status, 2);
}

// What a script sees: the exit status, each channel's result, and, where the command must
// not reach the units, the emulator's count of what crossed the lines.
TEST(Programs, ResultsMatchWhatHappened) {
  px800::test::TempDir files;
  const std::string demo = PX800_EXAMPLES "/demo-firmware.hex";
  const std::string badLine = files.Write("bad.hex", ":0100000055AA\n:0400000A01020304E8\n");
  const std::string otherBase =
      files.Write("other.hex", ":020000040800F2\n:0400000041427F807A\n:00000001FF\n");
  const std::string bin = files.Write("far.bin", "abcd");
  const std::string empty = files.Write("empty.hex", "");
  struct Case {
    const char* name;
    int units;
    std::vector<std::string> faults;
    std::string args;  // after --app-dir; {chip} stands for --chip CMT4531KCQ6
    int status;
    std::vector<std::string> results;
    std::string errorText;     // part of the standard error
    bool nothingSent = false;  // no byte reached any unit
  };
  const std::string chip = "--chip CMT4531KCQ6 ";
  const Case cases[] = {
      {"a bad line stops before the search",
       2,
       {},
       "program " + chip + "--file " + badLine,
       2,
       {},
       "Stopped at a bad line of \"" + badLine + "\": nothing was sent to the units.",
       true},
      {"--keep-going answers OK",
       2,
       {},
       "--json program " + chip + "--keep-going --file " + badLine,
       0,
       {"ok", "ok"},
       "Line 2 Data Error : 5."},
      {"a HEX linked for another chip",
       2,
       {},
       "auto " + chip + "--file " + otherBase,
       2,
       {},
       "holds data at 0x08000000..0x08000003, none of it in the chip's memory (flash "
       "0x01000000..0x0103FFFF): nothing was loaded.",
       true},
      {"a .bin past the flash",
       1,
       {},
       "program " + chip + "--offset 0x40000 --file " + bin,
       2,
       {},
       "holds data at 0x01040000..0x01040003",
       true},
      {"an empty file", 1, {}, "verify " + chip + "--file " + empty, 2, {}, "holds no data", true},
      {"read-memory cannot write its file",
       1,
       {},
       "--json read-memory " + chip + "--out " + files / "none/x.bin",
       1,
       {"failed"},
       "Cannot write file"},
      {"the first unit hangs up, the others keep their ports",
       3,
       {"1:hangup:3"},
       "--json auto " + chip + "--file " + demo,
       1,
       {"failed", "ok", "ok"},
       ""},
      {"a unit answers the search and goes while another has yet to answer",
       2,
       {"1:hangup:1", "2:delay:0xA3=800"},
       "--json auto " + chip + "--file " + demo,
       1,
       {"not-connected", "ok"},
       ""},
      {"a listed unit never answers",
       3,
       {"2:silent"},
       "--json blank-check --search-timeout 0.5 " + chip,
       1,
       {"ok", "not-connected", "ok"},
       ""},
      {"... which --allow-missing lets pass",
       3,
       {"2:silent"},
       "--json blank-check --search-timeout 0.5 --allow-missing " + chip,
       0,
       {"ok", "not-connected", "ok"},
       ""},
      {"a service read on a channel without a unit",
       2,
       {"2:silent"},
       "--json read-chip-id --search-timeout 0.5 --channel 2 " + chip,
       3,
       {"not-connected"},
       "请连接好设备！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    px800::test::TempDir dir;
    Simulator sim(dir / "", c.units, c.faults);
    const Outcome o = RunCli("--app-dir " + (dir / "") + " " + c.args);
    sim.Stop();
    EXPECT_EQ(o.status, c.status) << o.errors;
    EXPECT_NE(o.errors.find(c.errorText), std::string::npos) << o.errors;
    if (!c.results.empty()) {
      ASSERT_FALSE(o.document.is_discarded()) << o.text;
      EXPECT_EQ(Results(o.document), c.results);
      for (const auto& ch : o.document["channels"]) {
        EXPECT_EQ(ch["port"], sim.UnitPath(ch["channel"].get<int>()));
      }
    }
    if (c.nothingSent) {
      EXPECT_EQ(sim.FromHost(), std::vector<long>(static_cast<std::size_t>(c.units), 0));
    }
  }
}

TEST(Programs, ServiceReadsInJson) {
  px800::test::TempDir dir;
  Simulator sim(dir / "", 2, {});
  const std::string read = "--app-dir " + (dir / "") + " --json ";
  const Outcome address =
      RunCli(read + "read-address --chip CMT4531KCQ6 --channel 2 0x01000004 20");
  ASSERT_FALSE(address.document.is_discarded()) << address.text;
  EXPECT_EQ(address.status, 0);
  const auto& ch = address.document["channels"][0];
  EXPECT_EQ(ch["channel"], 2);
  EXPECT_EQ(ch["address"], "0x01000000");
  EXPECT_EQ(ch["bytes"], std::string(64, 'F'));  // a blank chip, 32 bytes
  EXPECT_NE(address.errors.find("reading from 0x01000000"), std::string::npos);
  EXPECT_NE(address.errors.find("reading 32 bytes instead of 20"), std::string::npos);

  const Outcome id = RunCli(read + "read-chip-id --chip CMT4531KCQ6");
  ASSERT_FALSE(id.document.is_discarded()) << id.text;
  EXPECT_EQ(id.document["channels"][0]["chip_id"].get<std::string>().size(), 24u);
}

// The option bytes of an option-byte file reach the unit as they are, and read back the same.
TEST(Programs, OptionBytesWrittenAndReadBack) {
  px800::test::TempDir dir;
  Simulator sim(dir / "", 2, {});
  std::string image(128, '\xFF');
  image[0] = '\xA5';
  image[1] = '\x5A';
  image[8] = '\x0F';
  image[9] = '\xF0';
  dir.Write("ob.bin", image);
  const std::string run = "--app-dir " + (dir / "") + " --json ";
  const Outcome write =
      RunCli(run + "write-option-bytes --chip CMT4531KCQ6 --option-bytes " + (dir / "ob.bin"));
  EXPECT_EQ(write.status, 0) << write.errors;
  const Outcome read = RunCli(run + "read-option-bytes --chip CMT4531KCQ6 --channel 2");
  ASSERT_FALSE(read.document.is_discarded()) << read.text;
  std::string hex;
  for (const char c : image) hex += fmt::format("{:02X}", static_cast<unsigned char>(c));
  EXPECT_EQ(read.document["channels"][0]["option_byte_image"], hex);
  // Auto writes no option bytes to a chip that has none, so a file for them is refused.
  const Outcome refused = RunCli(
      run + "auto --chip CMT4531KCQ6 --file " PX800_EXAMPLES "/demo-firmware.hex --option-bytes " +
      (dir / "ob.bin"));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find("--option-bytes would not reach the units"), std::string::npos);
}

// A job saved as a project and downloaded from it: every unit stores the job header the
// project holds, the day's record has a line per unit, and a changed project is refused.
TEST(Programs, ProjectSaveAndDownload) {
  px800::test::TempDir dir;
  const std::string project = dir / "job.pvn";
  const Outcome save = RunCli("project save " + project +
                              " --chip CMT4531KCQ6 --file " PX800_EXAMPLES
                              "/demo-firmware.hex --sn-start 0x100 --insert-delay 900");
  ASSERT_EQ(save.status, 0) << save.errors;
  const Outcome show = RunCli("--json project show " + project);
  ASSERT_FALSE(show.document.is_discarded()) << show.text;
  EXPECT_EQ(show.document["chip"], "CMT4531KCQ6");
  EXPECT_EQ(show.document["flash_size_kb"], 256);
  EXPECT_EQ(show.document["settings"]["insert_delay_ms"], 900);
  EXPECT_EQ(show.document["settings"]["sn_start"], "0x00000100");

  Simulator sim(dir / "", 2, {}, {"--dump-dir", dir / ""});
  const Outcome download =
      RunCli("--app-dir " + (dir / "") + " --json download --project " + project);
  sim.Stop();
  EXPECT_EQ(download.status, 0) << download.errors;
  ASSERT_FALSE(download.document.is_discarded()) << download.text;
  EXPECT_EQ(Results(download.document), (std::vector<std::string>{"ok", "ok"}));
  for (const auto& ch : download.document["channels"]) EXPECT_EQ(ch["message"], "数据下载成功！");
  // Each unit holds the whole job: every header byte but the random ones, and the image; its
  // serial numbers are a block of 1000 of its own, which its count limit keeps it within.
  for (int unit = 1; unit <= 2; ++unit) {
    SCOPED_TRACE(unit);
    const ReferenceJob reference(PX800_EXAMPLES "/demo-firmware.hex",
                                 {.SerialNumbers = true,
                                  .SnStart = 0x100 + 1000u * static_cast<std::uint32_t>(unit - 1),
                                  .InsertDelayMs = 900,
                                  .BlockCount = 1000});
    const std::string job = px800::test::TempDir::Read(dir / fmt::format("unit{}.job", unit));
    EXPECT_EQ(reference.HeaderDifferences(job), "");
    EXPECT_EQ(px800::test::TempDir::Read(dir / fmt::format("unit{}.jobflash", unit)),
              reference.UsedImage());
  }
  // A line per unit, naming the block it got.
  std::map<int, std::string> blocks;
  for (const auto& file : std::filesystem::directory_iterator(dir / "records")) {
    if (file.path().extension() != ".jsonl") continue;
    std::ifstream in(file.path());
    for (std::string line; std::getline(in, line);) {
      const auto json = nlohmann::json::parse(line);
      blocks[json["channel"].get<int>()] = json["serial_block"].dump();
    }
  }
  EXPECT_EQ(blocks, (std::map<int, std::string>{{1, R"({"count":1000,"start":"0x00000100"})"},
                                                {2, R"({"count":1000,"start":"0x000004E8"})"}}));

  std::string broken = px800::test::TempDir::Read(project);
  broken[4000] = static_cast<char>(broken[4000] ^ 1);
  dir.Write("bad.pvn", broken);
  const Outcome refused =
      RunCli("--app-dir " + (dir / "") + " download --project " + (dir / "bad.pvn"));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find("Project File Data Has Been Corrupted!"), std::string::npos);
  const Outcome showBroken = RunCli("project show " + (dir / "bad.pvn"));
  EXPECT_EQ(showBroken.status, 2);
  EXPECT_EQ(showBroken.text, "Project File Data Has Been Corrupted!\n");
}

// A new job from an existing project: its chip and settings, the new file's data; a project
// that cannot be read, or --chip beside --from, saves nothing.
TEST(Programs, ProjectSaveFromAnotherProject) {
  px800::test::TempDir dir;
  const std::string base = dir / "base.pvn";
  ASSERT_EQ(RunCli("project save " + base +
                   " --chip CMT4531EQRx --file " PX800_EXAMPLES
                   "/demo-firmware.hex --sn-start 0x100 --insert-delay 900")
                .status,
            0);
  const std::string other =
      dir.Write("other.hex", ":020000040100F9\n:0400000041427F807A\n:00000001FF\n");
  const Outcome save =
      RunCli("project save " + (dir / "new.pvn") + " --from " + base + " --file " + other);
  ASSERT_EQ(save.status, 0) << save.errors;
  const Outcome show = RunCli("--json project show " + (dir / "new.pvn"));
  ASSERT_FALSE(show.document.is_discarded()) << show.text;
  EXPECT_EQ(show.document["chip"], "CMT4531EQRx");
  EXPECT_EQ(show.document["product"], "other.hex");
  EXPECT_EQ(show.document["file_last"], "0x01000003");
  EXPECT_EQ(show.document["settings"]["insert_delay_ms"], 900);
  EXPECT_EQ(show.document["settings"]["sn_start"], "0x00000100");

  EXPECT_EQ(RunCli("project save " + (dir / "x.pvn") + " --from " + (dir / "none.pvn") +
                   " --file " + other)
                .status,
            2);
  EXPECT_EQ(RunCli("project save " + (dir / "x.pvn") + " --from " + base +
                   " --chip CMT4531KCQ6 --file " + other)
                .status,
            2);
  // A setting the job cannot take is the reason given, not the loaded project's verdict.
  const Outcome refused = RunCli("project save " + (dir / "x.pvn") + " --from " + base +
                                 " --file " + other + " --sn-start zz");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find("\"zz\""), std::string::npos) << refused.errors;
  EXPECT_EQ(refused.errors.find("Success"), std::string::npos) << refused.errors;
  EXPECT_FALSE(std::filesystem::exists(dir / "x.pvn"));
}

// The emulator holds no end of the lines the host opens, and takes its ConfigKpg.ini away
// when it goes, unless someone changed it.
TEST(Programs, TheEmulatorLeavesNothingBehind) {
  px800::test::TempDir dir;
  {
    Simulator sim(dir / "", 1, {});
    EXPECT_EQ(RunCli("--app-dir " + (dir / "") + " search").status, 0);
    EXPECT_EQ(RunCli("--app-dir " + (dir / "") + " search").status, 0);  // a second host finds it
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "ConfigKpg.ini"));
  {
    Simulator sim(dir / "", 1, {});
    std::ofstream(dir / "ConfigKpg.ini", std::ios::app) << "; mine\r\n";
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "ConfigKpg.ini"));
}

}  // namespace
