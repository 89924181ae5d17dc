// px800-cli.exe under Wine drives px800-sim's units through COM ports: each unit's
// pseudo-terminal is linked as WINEPREFIX/dosdevices/comN, and the Windows program's own app
// folder has a ConfigKpg.ini naming COMn. Every chip is judged by the emulator's dumps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Programs.hpp"
#include "ReferenceJob.hpp"

namespace px800::e2e {
namespace {

namespace fs = std::filesystem;

// COM3 and COM4 open by their plain names too; COM11 and COM12 only as \\.\COM11.
const std::vector<int> kComPorts = {3, 4, 11, 12};

// A Linux path as a Windows program sees it (Wine's Z: drive is /), quoted for the shell.
std::string Win(const std::string& path) {
  std::string windows = "Z:" + fs::absolute(path).string();
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return "'" + windows + "'";
}

// The emulator's units as COM ports of a Windows app folder beside them.
class WineStation {
 public:
  WineStation(const test::TempDir& dir, const Simulator& sim, int units) : app_(dir / "win") {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) throw std::runtime_error("WINEPREFIX names no Wine prefix");
    fs::create_directories(app_);
    std::string ini = "; px800-cli.exe under Wine\r\n[Connection]\r\n";
    for (int unit = 1; unit <= units; ++unit) {
      const int com = kComPorts.at(static_cast<std::size_t>(unit - 1));
      const fs::path link = fs::path(prefix) / "dosdevices" / fmt::format("com{}", com);
      fs::remove(link);
      fs::create_symlink(sim.UnitPath(unit), link);
      links_.push_back(link);
      ini += fmt::format("DEV{}=COM{}\r\n", unit, com);
    }
    std::ofstream(app_ + "/ConfigKpg.ini", std::ios::binary) << ini;
  }
  ~WineStation() {
    for (const auto& link : links_) fs::remove(link);
  }
  WineStation(const WineStation&) = delete;
  WineStation& operator=(const WineStation&) = delete;

  Outcome Cli(const std::string& args) const {
    return RunCli("--app-dir " + Win(app_) + " --json " + args);
  }
  const std::string& App() const { return app_; }

 private:
  std::string app_;
  std::vector<fs::path> links_;
};

const std::string kChip = "--chip CMT4531KCQ6 ";
const std::string kDemo = PX800_EXAMPLES "/demo-firmware.hex";

TEST(WineCli, SearchAutoVerifyOnFourUnitsHoldTheImage) {
  test::TempDir dir;
  const ReferenceJob reference(kDemo);
  Simulator sim(dir / "", 4, {"2:dirty"}, {"--dump-dir", dir / ""});
  ASSERT_EQ(sim.Lines().size(), 5u);
  const WineStation station(dir, sim, 4);

  const Outcome search = station.Cli("search");
  ASSERT_FALSE(search.document.is_discarded()) << search.text << search.errors;
  EXPECT_EQ(search.status, 0) << search.errors;
  std::vector<std::string> ports;
  for (const auto& ch : search.document["channels"]) {
    EXPECT_EQ(ch["ident"], "PX800LTR V2.10,emulated unit");
    ports.push_back(ch["port"].get<std::string>());
  }
  EXPECT_EQ(ports, (std::vector<std::string>{"COM3", "COM4", "COM11", "COM12"}));

  const Outcome program = station.Cli("auto " + kChip + "--file " + Win(kDemo));
  ASSERT_FALSE(program.document.is_discarded()) << program.text << program.errors;
  EXPECT_EQ(program.status, 0) << program.errors;
  EXPECT_EQ(Results(program.document), (std::vector<std::string>(4, "ok")));
  for (const auto& ch : program.document["channels"]) {
    EXPECT_EQ(ch["message"], "Flash数据校验成功！");
  }
  const Outcome verify = station.Cli("verify " + kChip + "--file " + Win(kDemo));
  ASSERT_FALSE(verify.document.is_discarded()) << verify.text << verify.errors;
  EXPECT_EQ(verify.status, 0) << verify.errors;
  EXPECT_EQ(Results(verify.document), (std::vector<std::string>(4, "ok")));

  sim.Stop();
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(reference.FlashDifference(test::TempDir::Read(dir / fmt::format("unit{}.flash", n))),
              "")
        << "unit " << n;
  }
  // The day's record, written by the Windows program: a line per chip of each round.
  std::size_t lines = 0;
  for (const auto& file : fs::directory_iterator(station.App() + "/records")) {
    if (file.path().extension() != ".jsonl") continue;
    const std::string text = test::TempDir::Read(file.path().string());
    lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  EXPECT_EQ(lines, 8u);
  const Outcome chain = station.Cli("record verify");
  EXPECT_EQ(chain.status, 0) << chain.text << chain.errors;
}

TEST(WineCli, AProjectDownloadedIntoFourUnits) {
  test::TempDir dir;
  const Outcome save = RunCli("project save " + Win(dir / "job.pvn") + " " + kChip + "--file " +
                              Win(kDemo) + " --sn-start 0x100 --insert-delay 900");
  ASSERT_EQ(save.status, 0) << save.errors;

  Simulator sim(dir / "", 4, {}, {"--dump-dir", dir / ""});
  const WineStation station(dir, sim, 4);
  const Outcome download = station.Cli("download --project " + Win(dir / "job.pvn"));
  sim.Stop();
  ASSERT_FALSE(download.document.is_discarded()) << download.text << download.errors;
  EXPECT_EQ(download.status, 0) << download.errors;
  EXPECT_EQ(Results(download.document), (std::vector<std::string>(4, "ok")));
  for (int unit = 1; unit <= 4; ++unit) {
    SCOPED_TRACE(unit);
    const ReferenceJob reference(kDemo,
                                 {.SerialNumbers = true,
                                  .SnStart = 0x100 + 1000u * static_cast<std::uint32_t>(unit - 1),
                                  .InsertDelayMs = 900,
                                  .BlockCount = 1000});
    EXPECT_EQ(
        reference.HeaderDifferences(test::TempDir::Read(dir / fmt::format("unit{}.job", unit))),
        "");
    EXPECT_EQ(test::TempDir::Read(dir / fmt::format("unit{}.jobflash", unit)),
              reference.UsedImage());
  }
}

// Unit 2 answers its blank check late but within the host's wait, unit 3 past it, unit 4 goes
// away in the middle of programming: each channel ends as its unit behaved.
TEST(WineCli, AFaultRoundEndsRightOnEveryChannel) {
  test::TempDir dir;
  const ReferenceJob reference(kDemo);
  Simulator sim(dir / "", 4, {"2:delay:0x93/0x0005=1500", "3:delay:0x93/0x0005=6500", "4:hangup:3"},
                {"--dump-dir", dir / ""});
  const WineStation station(dir, sim, 4);
  const Outcome o = station.Cli("auto " + kChip + "--file " + Win(kDemo) + " --timeout 60");
  sim.Stop();
  ASSERT_FALSE(o.document.is_discarded()) << o.text << o.errors;
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Results(o.document), (std::vector<std::string>{"ok", "ok", "failed", "failed"}));
  const auto& channels = o.document["channels"];
  EXPECT_EQ(channels[2]["message"], "命令执行操作超时！");
  EXPECT_EQ(channels[3]["message"], "设备已断开连接！");
  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ(reference.FlashDifference(test::TempDir::Read(dir / fmt::format("unit{}.flash", n))),
              "")
        << "unit " << n;
  }
}

}  // namespace
}  // namespace px800::e2e
