// Signed jobs through px800-cli on emulated units: a station that runs signed jobs only refuses
// every job an engineer did not release, before a unit hears a byte, and runs the one released
// as often as it was released for; minisign and px800 read each other's signatures.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/Programs.hpp"

namespace px800::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSnAddress = 0x01000000 + 0x1FF0;  // in the demo firmware's last block
const std::string kPassword = "engineer-secret";

// Every file of a folder and its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().string()] = test::TempDir::Read(entry.path());
  }
  return files;
}

void FlipLastByte(const std::string& file) {
  std::string bytes = test::TempDir::Read(file);
  bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class SignedJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(app_);
    fs::create_directories(dir_ / "master");
    const std::string rule = dir_.Write("board.sn.json", Rule(1));
    const Outcome saved =
        RunCli("project save " + Master() +
               " --chip CMT4531KCQ6 --file " PX800_EXAMPLES "/demo-firmware.hex --sn-rule " + rule);
    ASSERT_EQ(saved.status, 0) << saved.errors;
    for (const std::string key : {"owner", "other"}) {
      const Outcome made = RunCli("job keygen --no-passphrase --out " + (dir_ / key));
      ASSERT_EQ(made.status, 0) << made.errors;
    }
    password_ = dir_.Write("password", kPassword + "\n");
    ASSERT_EQ(RunCli(Station("set-password < " + password_)).status, 0);
    const Outcome set = RunCli(
        Station("set --require-signed on --trust " + (dir_ / "owner.pub") + " < " + password_));
    ASSERT_EQ(set.status, 0) << set.errors;
  }

  static std::string Rule(int start) {
    return fmt::format(R"({{"name": "board", "fields": [{{"name": "sn", "kind": "counter",
        "address": {}, "start": {}, "format": "bin-be", "width": 4}}]}})",
                       kSnAddress, start);
  }
  std::string Master() const { return dir_ / "master/job.pvn"; }
  std::string Station(const std::string& args) const {
    return "--app-dir " + app_ + " station " + args;
  }
  // A copy of the saved project and its rule in a folder of its own, signed with key.
  std::string SignedCopy(const std::string& name, const std::string& key,
                         const std::string& release) {
    const std::string folder = dir_ / name;
    fs::create_directories(folder);
    for (const char* file : {"job.pvn", "job.sn.json"}) {
      fs::copy_file(dir_ / (std::string("master/") + file), folder + "/" + file);
    }
    const std::string project = folder + "/job.pvn";
    if (!key.empty()) {
      const Outcome signedJob = RunCli("job sign " + project + " --key " + (dir_ / key) +
                                       ".key --product pump " + release);
      EXPECT_EQ(signedJob.status, 0) << signedJob.errors;
    }
    return project;
  }
  // Auto with the project on two emulated units; the bytes each unit got from the host.
  Outcome Auto(const std::string& project, std::vector<long>& fromHost) {
    Simulator sim(app_, 2, {});
    const Outcome run = RunCli("--app-dir " + app_ + " --json auto --project " + project);
    sim.Stop();
    fromHost = sim.FromHost();
    return run;
  }

  test::TempDir dir_;
  const std::string app_ = dir_ / "app";
  std::string password_;
};

// The released job runs, and its count runs out; then every job that is not the released one,
// unchanged, valid today, for this station and not older, is refused with its own reason.
TEST_F(SignedJobs, OnlyTheReleasedJobRunsAndOnlyAsOftenAsReleased) {
  const std::string released = SignedCopy("released", "owner", "--version 5 --count 2");
  std::vector<long> fromHost;
  const Outcome ran = Auto(released, fromHost);
  ASSERT_EQ(ran.status, 0) << ran.errors;
  EXPECT_EQ(Results(ran.document), (std::vector<std::string>{"ok", "ok"}));
  const Outcome shown = RunCli("--app-dir " + app_ + " --json job show " + released);
  EXPECT_EQ(shown.status, 0) << shown.errors;
  EXPECT_EQ(shown.document["manifest"]["count"], 2);
  EXPECT_EQ(shown.document["trusted"], true);

  struct Case {
    std::string name;
    std::function<std::string()> project;  // made, signed, then changed
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"unsigned", [&] { return SignedCopy("unsigned", "", ""); }, "is not signed"},
      {"another key", [&] { return SignedCopy("other", "other", "--version 6"); },
       "which this station does not trust"},
      {"project changed",
       [&] {
         const std::string p = SignedCopy("changed", "owner", "--version 6");
         FlipLastByte(p);
         return p;
       },
       "was changed after it was signed"},
      {"rule changed",
       [&] {
         const std::string p = SignedCopy("rule", "owner", "--version 6");
         std::ofstream(dir_ / "rule/job.sn.json", std::ios::trunc) << Rule(2);
         return p;
       },
       "job.sn.json was changed after"},
      {"expired",
       [&] { return SignedCopy("expired", "owner", "--version 6 --valid-until 2020-01-31"); },
       "was valid until 2020-01-31"},
      {"not yet valid",
       [&] { return SignedCopy("early", "owner", "--version 6 --valid-from 2099-01-01"); },
       "is valid from 2099-01-01"},
      {"another station",
       [&] { return SignedCopy("elsewhere", "owner", "--version 6 --station line9-st1"); },
       "may run on station line9-st1, not on this station"},
      {"older version", [&] { return SignedCopy("older", "owner", "--version 4"); },
       "is older than version 5"},
      {"count used up", [&] { return released; }, "may make 2 chips, and all 2 are made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string project = c.project();
    const auto before = Snapshot(fs::path(project).parent_path());
    const std::size_t lines = RecordLines(app_).size();
    const Outcome refused = Auto(project, fromHost);
    EXPECT_EQ(refused.status, 2) << refused.errors;
    EXPECT_NE(refused.errors.find(c.reason), std::string::npos) << refused.errors;
    EXPECT_EQ(fromHost, (std::vector<long>{0, 0}));
    EXPECT_EQ(Snapshot(fs::path(project).parent_path()), before);
    const auto record = RecordLines(app_);
    ASSERT_EQ(record.size(), lines + 1);
    EXPECT_EQ(record.back()["command"], "refused");
    EXPECT_NE(record.back()["reason"].get<std::string>().find(c.reason), std::string::npos);
  }

  // No loose object file runs, and run-project refuses before it searches.
  Simulator sim(app_, 2, {});
  const Outcome loose = RunCli(
      "--app-dir " + app_ + " auto --chip CMT4531KCQ6 --file " PX800_EXAMPLES "/demo-firmware.hex");
  EXPECT_EQ(loose.status, 2);
  EXPECT_NE(loose.errors.find("runs signed jobs only"), std::string::npos) << loose.errors;
  const Outcome project = RunCli("--app-dir " + app_ + " run-project " + Master() + " OFF");
  EXPECT_EQ(project.status, 2);
  EXPECT_NE(project.errors.find("is not signed"), std::string::npos) << project.errors;
  sim.Stop();
  EXPECT_EQ(sim.FromHost(), (std::vector<long>{0, 0}));
}

// A download hands each unit its share of what is left of the count as its count limit, and
// takes it: the units stop when the release's chips are made.
TEST_F(SignedJobs, ADownloadGivesTheUnitsTheCountLeft) {
  const std::string released = SignedCopy("released", "owner", "--version 1 --count 7");
  Simulator sim(app_, 2, {}, {"--dump-dir", app_});
  const Outcome done = RunCli("--app-dir " + app_ + " --json download --project " + released);
  ASSERT_EQ(done.status, 0) << done.errors;
  const Outcome again = RunCli("--app-dir " + app_ + " --json download --project " + released);
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.errors.find("may make 7 chips, and all 7 are made"), std::string::npos)
      << again.errors;
  sim.Stop();
  // The job headers the units keep: count limit on, 4 and 3 chips.
  std::vector<std::uint32_t> limits;
  for (const int unit : {1, 2}) {
    const std::string header = test::TempDir::Read(app_ + fmt::format("/unit{}.job", unit));
    ASSERT_GE(header.size(), 90u);
    EXPECT_EQ(static_cast<std::uint8_t>(header[84]), 0x0F);
    std::uint32_t limit = 0;
    for (int k = 3; k >= 0; --k) limit = limit << 8 | static_cast<std::uint8_t>(header[86 + k]);
    limits.push_back(limit);
  }
  EXPECT_EQ(limits, (std::vector<std::uint32_t>{4, 3}));
}

// minisign verifies what px800 signs, and px800 runs what minisign signs with the manifest.
TEST_F(SignedJobs, MinisignAndPx800ReadEachOthersSignatures) {
  const std::string ours = SignedCopy("ours", "owner", "--version 1");
  EXPECT_EQ(std::system(("minisign -Vqm " + ours + " -p " + (dir_ / "owner.pub")).c_str()), 0);

  const std::string theirs = SignedCopy("theirs", "", "");
  const std::string manifest =
      RunCli("--app-dir " + app_ + " --json job show " + ours).document["manifest"].dump();
  const std::string key = dir_ / "minisign";
  ASSERT_EQ(
      std::system(("minisign -G -W -f -p " + key + ".pub -s " + key + ".key >/dev/null").c_str()),
      0);
  ASSERT_EQ(std::system(("minisign -S -m " + theirs + " -s " + key + ".key -t '" + manifest +
                         "' >/dev/null")
                            .c_str()),
            0);
  const Outcome untrusted = RunCli("--app-dir " + app_ + " --json job show " + theirs);
  EXPECT_EQ(untrusted.document["trusted"], false);
  ASSERT_EQ(RunCli(Station("set --trust " + key + ".pub < " + password_)).status, 0);
  const Outcome trusted = RunCli("--app-dir " + app_ + " --json job show " + theirs);
  EXPECT_EQ(trusted.status, 0) << trusted.text;
  EXPECT_EQ(trusted.document["manifest"]["product"], "pump");
  std::vector<long> fromHost;
  const Outcome ran = Auto(theirs, fromHost);
  EXPECT_EQ(ran.status, 0) << ran.errors;
}

// The signed-job settings are the engineer's: without the password nothing changes.
TEST_F(SignedJobs, TheSettingsNeedTheEngineersPassword) {
  const std::string wrong = dir_.Write("wrong", "guess\n");
  const Outcome refused = RunCli(Station("set --require-signed off < " + wrong));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find("password is wrong"), std::string::npos) << refused.errors;
  EXPECT_EQ(RunCli("--json " + Station("show")).document["require_signed"], true);
  const Outcome off = RunCli(Station("set --require-signed off < " + password_));
  EXPECT_EQ(off.status, 0) << off.errors;
  EXPECT_EQ(RunCli("--json " + Station("show")).document["require_signed"], false);
}

}  // namespace
}  // namespace px800::e2e
