// The station file, the engineer password and the scan field.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/ScanInput.hpp"
#include "app/Station.hpp"
#include "data/Minisign.hpp"
#include "support/TempDir.hpp"

namespace px800::app {
namespace {

namespace fs = std::filesystem;

// `appDir` is the parent of `station.json`, the temporary folder itself. This is the folder that
// `ReadStation` and `WriteStation` take.
class StationFileTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path appDir = fs::path(dir / "station.json").parent_path();
};

// The file already holds a key the settings do not know ("line"). Writing must keep that key while
// replacing the known ones.
TEST_F(StationFileTest, WrittenSettingsReadBackAndTheFileKeepsOtherKeys) {
  dir.Write("station.json", R"({"line": "L3", "operator_mode": false})");
  const std::string key = data::minisign::PublicKeyLine(data::minisign::GenerateKeyPair().Public);
  // Every field is set away from its default, so each one is checked on the way back.
  const StationSettings written{.OperatorMode = true,
                                .PasswordHash = HashPassword("s3cret"),
                                .BeepOnNg = true,
                                .RequireSigned = true,
                                .TrustedKeys = {key},
                                .StationId = "line1-st3",
                                .CentralDb = "postgresql://px800@db.line/records",
                                .CentralBlock = 250};
  std::string error;
  ASSERT_TRUE(WriteStation(appDir, written, error)) << error;

  // A successful read leaves the error empty.
  const StationSettings read = ReadStation(appDir, error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(read.OperatorMode);
  EXPECT_TRUE(read.BeepOnNg);
  EXPECT_EQ(read.PasswordHash, written.PasswordHash);
  EXPECT_TRUE(CheckPassword(read.PasswordHash, "s3cret"));
  EXPECT_TRUE(read.RequireSigned);
  EXPECT_EQ(read.TrustedKeys, std::vector<std::string>{key});
  EXPECT_EQ(StationIdOf(read), "line1-st3");
  EXPECT_EQ(read.CentralDb, "postgresql://px800@db.line/records");
  EXPECT_EQ(read.CentralBlock, 250u);
  // The raw file is parsed to check two things: the unknown key survived, and the stored password
  // does not contain the plain text.
  const auto file = nlohmann::json::parse(test::TempDir::Read(dir / "station.json"));
  EXPECT_EQ(file["line"], "L3");
  EXPECT_EQ(file["password"].get<std::string>().find("s3cret"), std::string::npos);
}

// The error starts non-empty so the test can show that a missing file clears it rather than
// leaving old text.
TEST_F(StationFileTest, NoFileIsTheDefaultsWithoutAnError) {
  std::string error = "left from before";
  const StationSettings read = ReadStation(appDir, error);
  EXPECT_EQ(error, "");
  EXPECT_FALSE(read.OperatorMode);
  EXPECT_EQ(read.PasswordHash, "");
  EXPECT_FALSE(read.BeepOnNg);
}

// Whatever is wrong with the file, the station ends up locked with no password that opens
// it, and the error says which file and how to mend it; writing the settings mends it.
TEST_F(StationFileTest, AFileThatCannotBeUsedLocksTheStation) {
  // In each case `station.json` is broken in a different way, and the read must fall back to the
  // same locked settings.
  struct Case {
    const char* name;
    const char* contents;  // nullptr: station.json is a folder
  };
  const Case cases[] = {
      {"cut short", R"({"operator_mode": true, "pass)"},
      {"not an object", R"(["operator_mode"])"},
      {"empty", ""},
      {"operator mode not a flag", R"({"operator_mode": "off"})"},
      {"beep not a flag", R"({"operator_mode": false, "beep_on_ng": 1})"},
      {"password not a text", R"({"operator_mode": false, "password": 1234})"},
      {"password in plain text", R"({"operator_mode": false, "password": "s3cret"})"},
      {"signed jobs not a flag", R"({"require_signed": "on"})"},
      {"a trusted key that is none", R"({"trusted_keys": ["RWQ not a key"]})"},
      {"trusted keys not a list", R"({"trusted_keys": "RWQ"})"},
      {"a station ID with a space", R"({"station_id": "line 1"})"},
      {"a central store that is no text", R"({"central_db": 5432})"},
      {"a central block of none", R"({"central_block": 0})"},
      {"unreadable", nullptr},
  };
  // `remove_all` comes first because the last case makes `station.json` a folder, and a plain
  // write could not replace it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "station.json");
    if (c.contents != nullptr) {
      dir.Write("station.json", c.contents);
    } else {
      // A folder under the file's name makes the file unreadable without touching permissions.
      fs::create_directory(dir / "station.json");
    }
    std::string error;
    const StationSettings read = ReadStation(appDir, error);
    EXPECT_TRUE(read.OperatorMode);
    // `RequireSigned` with an empty key list means no signature can be accepted.
    EXPECT_TRUE(read.RequireSigned);  // and no job runs: no key is trusted
    EXPECT_TRUE(read.TrustedKeys.empty());
    EXPECT_EQ(read.PasswordHash, "");
    EXPECT_FALSE(CheckPassword(read.PasswordHash, "s3cret"));
    // The error must name the file's full path and the command that rewrites it.
    EXPECT_NE(error.find(dir / "station.json"), std::string::npos) << error;
    EXPECT_NE(error.find("px800-cli station"), std::string::npos) << error;
  }
  // Writing over a file that does not parse succeeds. The next read returns the written settings
  // with no error.
  fs::remove_all(dir / "station.json");
  dir.Write("station.json", "{");
  std::string error;
  ASSERT_TRUE(WriteStation(appDir, {.OperatorMode = false}, error)) << error;
  EXPECT_FALSE(ReadStation(appDir, error).OperatorMode);
  EXPECT_EQ(error, "");
}

TEST(PasswordTest, OnlyThePasswordHashedOpensIt) {
  const std::string hash = HashPassword("s3cret");
  ASSERT_FALSE(hash.empty());
  EXPECT_TRUE(CheckPassword(hash, "s3cret"));
  // Each wrong password differs from the right one by a single change: empty, case, a trailing
  // space or newline, or a missing last character.
  for (const char* wrong : {"", "S3cret", "s3cret ", "s3cre", "s3cret\n"}) {
    EXPECT_FALSE(CheckPassword(hash, wrong)) << wrong;
  }
  // Salted: the same password never gives the same hash twice.
  EXPECT_NE(HashPassword("s3cret"), hash);
  // No hash, or a damaged one, opens nothing, not even an empty password.
  EXPECT_FALSE(CheckPassword("", ""));
  EXPECT_FALSE(CheckPassword("", "s3cret"));
  // A hash cut short by four characters, or with 200 extra characters appended, opens nothing.
  EXPECT_FALSE(CheckPassword(hash.substr(0, hash.size() - 4), "s3cret"));
  EXPECT_FALSE(CheckPassword(hash + std::string(200, 'A'), "s3cret"));
}

// A hash naming a cost no bench PC can pay (gigabytes of memory, thousands of passes) is
// refused as the file is read, and checking a password against it returns at once rather than
// stalling the window or failing to allocate.
TEST(PasswordTest, AHashOfAnUnpayableCostIsRefused) {
  // The hash text carries its cost as "m=", ",t=" and ",p=" fields. The test splices new values
  // into a real hash so that only the cost differs.
  const std::string hash = HashPassword("s3cret");
  const std::size_t memory = hash.find("m=");
  const std::size_t passes = hash.find(",t=");
  ASSERT_NE(memory, std::string::npos);
  ASSERT_NE(passes, std::string::npos);
  // The three costly hashes are: memory raised to 4194304, passes raised to 4000, and a memory
  // number too large for any integer type.
  for (const std::string& costly :
       {hash.substr(0, memory) + "m=4194304" + hash.substr(passes),
        hash.substr(0, passes) + ",t=4000" + hash.substr(hash.find(",p=", passes)),
        hash.substr(0, memory) + "m=99999999999999999999" + hash.substr(passes)}) {
    SCOPED_TRACE(costly);
    EXPECT_FALSE(CheckPassword(costly, "s3cret"));
    StationSettings read;
    // `ParseStation` returns an empty string on success and error text otherwise. A costly hash
    // must make it fail.
    EXPECT_NE(ParseStation(fmt::format(R"({{"password": "{}"}})", costly), read), "");
  }
  StationSettings read;
  // The unchanged hash parses and is stored exactly.
  EXPECT_EQ(ParseStation(fmt::format(R"({{"password": "{}"}})", hash), read), "");
  EXPECT_EQ(read.PasswordHash, hash);
}

// The application folder with projects/: Alpha.pvn, beta.PVN and Broken.pvn, whose load
// fails; secret.pvn lies outside projects/.
class ScanTest : public ::testing::Test {
 protected:
  // Records each call to `OpenProject`: the file name and the fingerprint that was asked for.
  struct Opened {
    std::string File;
    std::optional<std::uint32_t> Expected;
  };

  // Builds the folder described above and installs callbacks that record what the scanner does.
  ScanTest() {
    fs::create_directory(dir / "projects");
    for (const char* name :
         {"projects/Alpha.pvn", "projects/beta.PVN", "projects/Broken.pvn", "secret.pvn"}) {
      dir.Write(name, "project");
    }
    // Every project handed over must lie directly in `projects/`. `Broken.pvn` fails and sets the
    // reason the scanner puts in its line.
    scan.OpenProject = [this](const fs::path& project, std::optional<std::uint32_t> expected,
                              std::string& why) {
      EXPECT_EQ(project.parent_path(), fs::path(dir / "projects"));
      opened.push_back({project.filename().string(), expected});
      if (project.filename() == "Broken.pvn") {
        why = "the job's fingerprint is 00000001";
        return false;
      }
      return true;
    };
    scan.Log = [this](const std::string& line) { lines.push_back(line); };
  }

  test::TempDir dir;
  // `dir` is declared before `scan`, so the folder exists when `scan` is initialised with it.
  ScanInput scan{fs::path(dir / "projects").parent_path()};
  std::vector<Opened> opened;
  std::vector<std::string> lines;
};

// A text with the `OP:` prefix (any case) sets the operator. A text ending in `.pvn` or holding
// `@` must name a project. A bare name is a project if a file matches, else a lot. Anything else
// is a lot.
TEST_F(ScanTest, EachTextDoesWhatItSaysOrIsRefusedWithALine) {
  using Outcome = ScanInput::Outcome;
  struct Case {
    std::string text;
    Outcome outcome;
    const char* line;    // a part of the one line it leaves
    const char* value;   // the operator or lot it sets
    const char* opened;  // the project file handed to OpenProject
    std::optional<std::uint32_t> expected = std::nullopt;
  };
  // The fingerprint after `@` must be exactly eight hex digits. Any path separator, `..`, or an
  // empty name is refused as a project name. `../secret` with neither `.pvn` nor `@` is a lot. The
  // 200-character limit counts characters, not bytes. Control characters and invalid UTF-8 are
  // refused.
  const Case cases[] = {
      {"OP:  Zhang San ", Outcome::Operator, "扫描：操作员 Zhang San", "Zhang San", nullptr},
      {"op:007", Outcome::Operator, "扫描：操作员 007", "007", nullptr},
      {"OP:   ", Outcome::Refused, "操作员编号为空", nullptr, nullptr},
      {"Alpha", Outcome::Project, "扫描：已加载工程 Alpha.pvn", nullptr, "Alpha.pvn"},
      {"Alpha.pvn", Outcome::Project, "扫描：已加载工程 Alpha.pvn", nullptr, "Alpha.pvn"},
      {"ALPHA", Outcome::Project, "扫描：已加载工程 Alpha.pvn", nullptr, "Alpha.pvn"},
      {"Beta.pvn", Outcome::Project, "扫描：已加载工程 beta.PVN", nullptr, "beta.PVN"},
      {"Alpha@00c0ffee", Outcome::Project, "扫描：已加载工程 Alpha.pvn，指纹 00C0FFEE 相符",
       nullptr, "Alpha.pvn", 0x00C0FFEE},
      {"Alpha.pvn@FFFFFFFF", Outcome::Project, "指纹 FFFFFFFF 相符", nullptr, "Alpha.pvn",
       0xFFFFFFFF},
      {"Alpha@C0FFEE", Outcome::Refused, "\"C0FFEE\"不是 8 位十六进制数", nullptr, nullptr},
      {"Alpha@0xC0FFEE", Outcome::Refused, "不是 8 位十六进制数", nullptr, nullptr},
      {"Alpha@00C0FFEE0", Outcome::Refused, "不是 8 位十六进制数", nullptr, nullptr},
      {"Alpha@", Outcome::Refused, "不是 8 位十六进制数", nullptr, nullptr},
      {"Broken", Outcome::Refused,
       "扫描：工程 Broken.pvn 未加载：the job's fingerprint is 00000001", nullptr, "Broken.pvn"},
      {"../secret.pvn", Outcome::Refused, "不是工程名", nullptr, nullptr},
      {"..@00C0FFEE", Outcome::Refused, "不是工程名", nullptr, nullptr},
      {"projects/Alpha.pvn", Outcome::Refused, "不是工程名", nullptr, nullptr},
      {"projects\\Alpha.pvn", Outcome::Refused, "不是工程名", nullptr, nullptr},
      {".pvn", Outcome::Refused, "不是工程名", nullptr, nullptr},
      {"Gamma.pvn", Outcome::Refused, "中没有工程\"Gamma.pvn\"", nullptr, nullptr},
      {"Gamma@12345678", Outcome::Refused, "中没有工程\"Gamma\"", nullptr, nullptr},
      {"LOT-2024-001", Outcome::Lot, "扫描：批号 LOT-2024-001", "LOT-2024-001", nullptr},
      {"批次A/01", Outcome::Lot, "扫描：批号 批次A/01", "批次A/01", nullptr},
      {"../secret", Outcome::Lot, "扫描：批号 ../secret", "../secret", nullptr},
      {"LOT-7\r\n", Outcome::Lot, "扫描：批号 LOT-7", "LOT-7", nullptr},
      {std::string(200, 'x'), Outcome::Lot, "扫描：批号 xxx", nullptr, nullptr},
      {std::string(201, 'x'), Outcome::Refused, "201 个字符", nullptr, nullptr},
      // Two hundred characters of three bytes each.
      {[] {
         // Two hundred three-byte characters make 600 bytes, which is still accepted as a lot.
         std::string text;
         for (int k = 0; k < 200; ++k) text += "批";
         return text;
       }(),
       Outcome::Lot, "扫描：批号 批批", nullptr, nullptr},
      {"LOT\x1b[2J", Outcome::Refused, "控制字符", nullptr, nullptr},
      {"LOT\t1", Outcome::Refused, "控制字符", nullptr, nullptr},
      {"LOT\xff", Outcome::Refused, "控制字符", nullptr, nullptr},
      {"LOT\xe6\x89", Outcome::Refused, "控制字符", nullptr, nullptr},
      {"LOT\xc0\xaf", Outcome::Refused, "控制字符", nullptr, nullptr},
  };
  // A fresh scanner per case keeps the previous case's text from being refused as a double scan.
  // The fixture's callbacks are copied into it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScanInput fresh(fs::path(dir / "projects").parent_path());
    fresh.OpenProject = scan.OpenProject;
    fresh.Log = scan.Log;
    opened.clear();
    lines.clear();

    EXPECT_EQ(fresh.Scan(c.text), c.outcome);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    if (c.outcome == Outcome::Refused) {
      // A refusal line stays under 300 bytes even for the 201-character text.
      EXPECT_LT(lines[0].size(), 300u) << "no wall of text";
    }
    if (c.value != nullptr) {
      EXPECT_EQ(c.outcome == Outcome::Operator ? fresh.Operator() : fresh.Lot(), c.value);
    }
    // Since each scanner is fresh, a case that sets no operator or no lot must leave that value
    // empty.
    if (c.outcome != Outcome::Operator) {
      EXPECT_EQ(fresh.Operator(), "");
    }
    if (c.outcome != Outcome::Lot) {
      EXPECT_EQ(fresh.Lot(), "");
    }
    if (c.opened == nullptr) {
      EXPECT_TRUE(opened.empty());
    } else {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].File, c.opened);
      EXPECT_EQ(opened[0].Expected, c.expected);
    }
  }
}

// A double scan is refused, however often it comes, until something else is scanned; a line
// that was refused may be scanned again (the project copied in meanwhile); a blank line
// changes nothing and leaves no line.
TEST_F(ScanTest, TheSameTextTwiceInARowIsADoubleScan) {
  using Outcome = ScanInput::Outcome;
  struct Step {
    const char* text;
    Outcome outcome;
    const char* line;  // nullptr: no line
  };
  // Blank lines leave the last-scan memory alone, so "LOT-1 " after them is still a double;
  // surrounding spaces are trimmed before comparing. Scanning the operator in between makes LOT-1
  // new again. "Gamma" with no file is a lot, while "Gamma.pvn" must be a project.
  const Step steps[] = {
      {"LOT-1", Outcome::Lot, "扫描：批号 LOT-1"},
      {"LOT-1", Outcome::Refused, "扫描：\"LOT-1\"与上一次扫描相同（重复扫描），已拒绝"},
      {"   ", Outcome::Ignored, nullptr},
      {"", Outcome::Ignored, nullptr},
      {"LOT-1 ", Outcome::Refused, "重复扫描"},
      {"OP:7", Outcome::Operator, "扫描：操作员 7"},
      {"LOT-1", Outcome::Lot, "扫描：批号 LOT-1"},
      {"Alpha", Outcome::Project, "扫描：已加载工程 Alpha.pvn"},
      {"Alpha", Outcome::Refused, "重复扫描"},
      {"Gamma", Outcome::Lot, "扫描：批号 Gamma"},
      {"Gamma.pvn", Outcome::Refused, "没有工程"},
      {"Gamma.pvn", Outcome::Project, "扫描：已加载工程 Gamma.pvn"},  // after the copy below
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    // The file is written just before the last step: a text once refused is accepted when scanned
    // again after the project appears.
    if (&step == &steps[std::size(steps) - 1]) dir.Write("projects/Gamma.pvn", "project");
    lines.clear();
    EXPECT_EQ(scan.Scan(step.text), step.outcome);
    if (step.line == nullptr) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(step.line), std::string::npos) << lines[0];
    }
  }
  // Only the two successful project scans reached `OpenProject`.
  EXPECT_EQ(scan.Operator(), "7");
  EXPECT_EQ(scan.Lot(), "Gamma");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].File, "Alpha.pvn");
  EXPECT_EQ(opened[1].File, "Gamma.pvn");
}

// With both `Alpha.pvn` and `alpha.pvn` present, an exact match opens its file. A text matching
// both only without case is refused, and neither file is opened.
TEST_F(ScanTest, NamesThatDifferOnlyInCaseAreNotGuessedBetween) {
  dir.Write("projects/alpha.pvn", "project");
  EXPECT_EQ(scan.Scan("Alpha"), ScanInput::Outcome::Project);  // the exact name wins
  EXPECT_EQ(scan.Scan("ALPHA"), ScanInput::Outcome::Refused);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("只差大小写"), std::string::npos) << lines[1];
  EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace px800::app
