// A station that runs signed jobs only, in the window's Host: the job loaded is checked again
// before every round, a counted release takes a chip per chip and gets back those that failed,
// and the strip says what is left.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/Host.hpp"
#include "app/SignedJob.hpp"
#include "app/Station.hpp"
#include "data/FileIo.hpp"
#include "data/Images.hpp"
#include "data/Minisign.hpp"
#include "support/FakeClock.hpp"
#include "support/HostBench.hpp"
#include "support/HostInternals.hpp"
#include "support/ScriptedUi.hpp"
#include "support/TempDir.hpp"
#include "support/UnitBench.hpp"
#include "wire/Protocol.hpp"

namespace px800::app {
namespace {

namespace minisign = data::minisign;
namespace p = wire::protocol;

// The units' bench, counting the bytes each channel was sent.
class Counting : public link::Transport {
 public:
  explicit Counting(test::UnitBench& bench) : bench_(bench) {}
  bool SendData(int channel, std::span<const std::uint8_t> bytes) override {
    sent[static_cast<std::size_t>(channel)] += bytes.size();
    return bench_.SendData(channel, bytes);
  }
  std::array<std::size_t, kChannelCount + 1> sent{};

 private:
  test::UnitBench& bench_;
};

class SignedJobTest : public ::testing::Test {
 protected:
  SignedJobTest() {
    bench.Attach(host);
    StationSettings station;
    station.RequireSigned = true;
    station.TrustedKeys = {minisign::PublicKeyLine(keys.Public)};
    std::string error;
    EXPECT_TRUE(WriteStation(dir / "", station, error)) << error;
    host.FormShow(dir / "");
    host.ChipMenuClick("CMT4531KCQ6");
    auto& flash = host.Images().FlashImage;
    for (std::size_t i = 0; i < 4096; ++i) flash[i] = static_cast<std::uint8_t>(i * 7);
    data::TrimFlashEnd(host.Target(), host.Job(), host.Images());
    host.Target().ImageLoaded = true;
    EXPECT_TRUE(host.Projects().SaveProjectFile(project).Ok());
  }

  // Signs the project saved as an engineer would, for count chips.
  void Sign(std::uint64_t count, std::optional<std::string> until = std::nullopt) {
    std::string why;
    data::JobManifest release{.Product = "pump", .Version = 2, .ValidUntil = until, .Count = count};
    const auto manifest = ManifestFor(project, release, why);
    ASSERT_TRUE(manifest) << why;
    data::FileContents bytes;
    ASSERT_TRUE(data::ReadWholeFile(project, bytes, why)) << why;
    const auto signature =
        minisign::Sign(keys.Secret, bytes.Bytes(), data::ManifestLine(*manifest), "test", why);
    ASSERT_TRUE(signature) << why;
    ASSERT_TRUE(data::WriteFileAtomically(SignatureOf(project).string(),
                                          minisign::SignatureText(*signature), why));
  }

  void Connect(int channels) { test::ConnectUnits(host, bench, channels); }

  std::size_t SentInAll() const {
    std::size_t all = 0;
    for (const std::size_t n : transport.sent) all += n;
    return all;
  }

  std::vector<nlohmann::json> RecordLines() { return test::RecordLines(host); }

  test::TempDir dir;
  const std::string project = dir / "job.pvn";
  const minisign::KeyPair keys = minisign::GenerateKeyPair();
  const std::string keyId = minisign::KeyIdText(keys.Public.Id);
  test::FakeClock clock;
  test::ScriptedUi ui;
  test::UnitBench bench;
  Counting transport{bench};
  link::SeededRandom random{42};
  Host host{clock, ui, transport, random};
};

TEST_F(SignedJobTest, TheCountFollowsTheChipsAndAChangedJobIsRefused) {
  host.Record().SetEnabled(true);
  Sign(5);
  ASSERT_TRUE(host.LoadProject(project).Ok());
  EXPECT_EQ(host.View().controls.StationRelease.Text(),
            fmt::format("signed by {}, version 2, 5 chips left", keyId));
  Connect(3);

  // A chip that fails gives its chip back: two of three passed.
  bench.Unit(2).InjectedFaults().Statuses.push_back({p::kCmdProgramFlash, 0, 0xE2});
  ASSERT_TRUE(host.AutoSpdBtnClick().Ok());
  bench.Run();
  EXPECT_FALSE(host.LastOutcome(2).Ok());
  EXPECT_EQ(host.View().controls.StationRelease.Text(),
            fmt::format("signed by {}, version 2, 3 chips left", keyId));
  bench.Unit(2).InjectedFaults().Statuses.clear();

  // One byte of the image changed after the load: no frame goes out.
  host.Images().FlashImage[7] ^= 0xFF;
  const std::size_t before = SentInAll();
  const ActionResult changed = host.AutoSpdBtnClick();
  EXPECT_FALSE(changed.Ok());
  EXPECT_NE(changed.Text().find("The job was changed after"), std::string::npos) << changed.Text();
  EXPECT_EQ(SentInAll(), before);
  EXPECT_EQ(RecordLines().back()["command"], "refused");
  host.Images().FlashImage[7] ^= 0xFF;

  // Three left, three chips: all pass, none left, and the next round is refused with the
  // figures.
  ASSERT_TRUE(host.AutoSpdBtnClick().Ok());
  bench.Run();
  EXPECT_EQ(host.View().controls.StationRelease.Text(),
            fmt::format("signed by {}, version 2, 0 chips left", keyId));
  const ActionResult usedUp = host.AutoSpdBtnClick();
  EXPECT_FALSE(usedUp.Ok());
  EXPECT_NE(usedUp.Text().find("0 are left, and 3 were asked for"), std::string::npos)
      << usedUp.Text();
}

// A window left open past the release's last day runs it no more.
TEST_F(SignedJobTest, AReleaseEndsOnItsLastDayEvenWithTheWindowOpen) {
  Sign(5, "2026-12-12");
  ASSERT_TRUE(host.LoadProject(project).Ok());
  Connect(1);
  clock.time.Day = 13;
  const ActionResult expired = host.AutoSpdBtnClick();
  EXPECT_FALSE(expired.Ok());
  EXPECT_NE(expired.Text().find("was valid until 2026-12-12; today is 2026-12-13"),
            std::string::npos)
      << expired.Text();
}

TEST_F(SignedJobTest, LooseFilesAndUnsignedProjectsAreRefusedInABox) {
  ui.shown.clear();
  const std::string hex = dir.Write("demo.hex", ":00000001FF\n");
  EXPECT_FALSE(host.FileOpenBtnClick(hex).Ok());
  EXPECT_FALSE(host.LoadProject(project).Ok());
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_NE(ui.shown[0].find("runs signed jobs only"), std::string::npos) << ui.shown[0];
  EXPECT_NE(ui.shown[1].find("is not signed"), std::string::npos) << ui.shown[1];
  // Nothing loaded: the window's job is still the one before, with no release shown.
  EXPECT_EQ(host.View().controls.StationRelease.Text(), "");
}

}  // namespace
}  // namespace px800::app
