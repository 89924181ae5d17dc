/*
 * Tests the station verb: set-password reads the password from the input stream, set changes only
 * the settings it is given, and show prints the settings without the password hash. The fixture's
 * Run fills in the app folder, feeds the given input and empties both output streams, and Read
 * loads station.json back through app::ReadStation and fails the test on any read error.
 */
#include "cli/StationCommand.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/Station.hpp"
#include "support/TempDir.hpp"

namespace px800::cli {
namespace {

class StationCommandTest : public ::testing::Test {
 protected:
  int Run(StationOptions options, const std::string& input = "") {
    options.AppDir = appDir;
    std::istringstream in(input);
    out.str("");
    err.str("");
    return RunStation(options, in, out, err);
  }
  app::StationSettings Read() {
    std::string error;
    const app::StationSettings settings = app::ReadStation(appDir, error);
    EXPECT_EQ(error, "");
    return settings;
  }

  test::TempDir dir;
  // The folder that holds station.json, that is, the temporary folder itself.
  std::string appDir = std::filesystem::path(dir / "station.json").parent_path().string();
  std::ostringstream out, err;
};

// A script pipes the password in: one line, its line end not part of it.
TEST_F(StationCommandTest, SetPasswordFromTheStandardInput) {
  // Only the first line is the password; its \n or \r\n is dropped, a last line without an end
  // still counts, and an empty line or empty input is refused with status 2.
  struct Case {
    const char* input;
    int status;
    const char* password;  // nullptr: nothing is written
  };
  const Case cases[] = {
      {"s3cret\n", 0, "s3cret"},
      {"pass word\r\nsecond line\n", 0, "pass word"},
      {"last line without end", 0, "last line without end"},
      {"\n", 2, nullptr},
      {"", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Each case starts without a settings file, so a refused case can show that nothing was
    // written.
    std::filesystem::remove(dir / "station.json");
    EXPECT_EQ(Run({.Action = "set-password"}, c.input), c.status) << err.str();
    if (c.password == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(dir / "station.json"));
      EXPECT_NE(err.str().find("nothing changed"), std::string::npos) << err.str();
      continue;
    }
    const app::StationSettings settings = Read();
    EXPECT_TRUE(app::CheckPassword(settings.PasswordHash, c.password));
    // The password plus "\r" must not check, which shows that the \r of a \r\n ending was dropped.
    EXPECT_FALSE(app::CheckPassword(settings.PasswordHash, std::string(c.password) + "\r"));
    // The file must not hold the password's text anywhere.
    EXPECT_EQ(test::TempDir::Read(dir / "station.json").find(c.password), std::string::npos);
  }
}

TEST_F(StationCommandTest, SetChangesOnlyWhatItIsGivenAndShowHidesTheHash) {
  ASSERT_EQ(Run({.Action = "set-password"}, "s3cret\n"), 0) << err.str();
  // set with no setting given is refused with status 2.
  EXPECT_EQ(Run({.Action = "set"}), 2);
  ASSERT_EQ(Run({.Action = "set", .OperatorMode = true}), 0) << err.str();
  // Two separate sets: the second must keep the first's operator mode and the earlier password.
  ASSERT_EQ(Run({.Action = "set", .BeepOnNg = true}), 0) << err.str();
  const app::StationSettings settings = Read();
  EXPECT_TRUE(settings.OperatorMode);
  EXPECT_TRUE(settings.BeepOnNg);
  EXPECT_TRUE(app::CheckPassword(settings.PasswordHash, "s3cret"));

  ASSERT_EQ(Run({.Action = "show", .Json = true}), 0) << err.str();
  const auto document = nlohmann::json::parse(out.str());
  EXPECT_EQ(document["operator_mode"], true);
  EXPECT_EQ(document["password_set"], true);
  EXPECT_EQ(document["beep_on_ng"], true);
  ASSERT_EQ(Run({.Action = "show"}), 0) << err.str();
  // The text form must not print the argon2-encoded hash.
  EXPECT_EQ(out.str().find("$argon2"), std::string::npos) << out.str();

  // A damaged file shows as the locked station it makes, and fails; set mends it.
  dir.Write("station.json", "{\"operator_mode\": fals");
  // The damaged file reads as operator mode on, and show still prints that, but exits with status
  // 2.
  EXPECT_EQ(Run({.Action = "show", .Json = true}), 2);
  EXPECT_EQ(nlohmann::json::parse(out.str())["operator_mode"], true);
  // set writes the file anew from its own value, which is what mends it.
  ASSERT_EQ(Run({.Action = "set", .OperatorMode = false}), 0) << err.str();
  EXPECT_NE(err.str().find("written anew"), std::string::npos) << err.str();
  EXPECT_FALSE(Read().OperatorMode);
}

}  // namespace
}  // namespace px800::cli
