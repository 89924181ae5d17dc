// A production station's command line: the job's fingerprint, chosen channels, the event
// stream for a test system.
#include <gtest/gtest.h>

#include <sstream>

#include "e2e/Programs.hpp"

namespace {

using namespace px800::e2e;

const std::string kDemo = PX800_EXAMPLES "/demo-firmware.hex";

std::string SaveProject(const std::string& appDir) {
  const std::string project = appDir + "/job.pvn";
  const Outcome saved = RunCli("project save " + project + " --chip CMT4531KCQ6 --file " + kDemo);
  EXPECT_EQ(saved.status, 0) << saved.errors;
  return project;
}

// project show names the job's fingerprint; Auto reports the same one and runs when it is
// the one expected; otherwise, or with a text that is not one, it starts nothing.
TEST(Station, FingerprintShownCheckedAndRefused) {
  px800::test::TempDir dir;
  const std::string project = SaveProject(dir / "");
  const Outcome show = RunCli("--json project show " + project);
  ASSERT_FALSE(show.document.is_discarded()) << show.text;
  const std::string fingerprint = show.document["fingerprint"];
  ASSERT_EQ(fingerprint.size(), 8u);

  Simulator sim(dir / "", 2, {});
  const std::string autoRun = "--app-dir " + (dir / "") + " --json auto --project " + project;
  const Outcome refused = RunCli(autoRun + " --expect-fingerprint 00000000");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find(fingerprint), std::string::npos) << refused.errors;
  EXPECT_NE(refused.errors.find("00000000"), std::string::npos) << refused.errors;
  const Outcome bad = RunCli(autoRun + " --expect-fingerprint 12G45678");
  EXPECT_EQ(bad.status, 2);
  const Outcome ran = RunCli(autoRun + " --expect-fingerprint " + fingerprint);
  EXPECT_EQ(ran.status, 0) << ran.errors;
  EXPECT_EQ(ran.document["fingerprint"], fingerprint);
}

// Not a byte reaches a unit, not even the search.
TEST(Station, RefusedJobSendsNothing) {
  px800::test::TempDir dir;
  const std::string project = SaveProject(dir / "");
  Simulator sim(dir / "", 2, {});
  const Outcome refused = RunCli("--app-dir " + (dir / "") + " auto --project " + project +
                                 " --expect-fingerprint 00000000");
  EXPECT_EQ(refused.status, 2);
  sim.Stop();
  const std::vector<long> bytes = sim.FromHost();
  ASSERT_EQ(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);
}

// Channels 1 and 3 of three: unit 2 gets not a byte, not even the search.
TEST(Station, ChosenChannelsOnly) {
  px800::test::TempDir dir;
  Simulator sim(dir / "", 3, {});
  const Outcome o = RunCli("--app-dir " + (dir / "") + " --json auto --chip CMT4531KCQ6 --file " +
                           kDemo + " --channels 1,3");
  EXPECT_EQ(o.status, 0) << o.errors;
  ASSERT_EQ(o.document["channels"].size(), 2u) << o.text;
  EXPECT_EQ(o.document["channels"][0]["channel"], 1);
  EXPECT_EQ(o.document["channels"][1]["channel"], 3);
  sim.Stop();
  const std::vector<long> bytes = sim.FromHost();
  ASSERT_EQ(bytes.size(), 3u);
  EXPECT_GT(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_GT(bytes[2], 0);
  EXPECT_EQ(RunCli("--app-dir " + (dir / "") + " search --channels 11").status, 2);
}

// Every line of the stream is one JSON object with the schema's version; the units first,
// then the start, each channel's result, and the summary last. A unit that fails says so.
TEST(Station, EventStream) {
  px800::test::TempDir dir;
  Simulator sim(dir / "", 2, {"2:status:0x95=0xE2"});
  const Outcome o =
      RunCli("--app-dir " + (dir / "") + " --events auto --chip CMT4531KCQ6 --file " + kDemo);
  EXPECT_EQ(o.status, 1) << o.errors;
  std::istringstream stream(o.text);
  std::vector<json> events;
  for (std::string line; std::getline(stream, line);) {
    const json event = json::parse(line, nullptr, false);
    ASSERT_TRUE(event.is_object()) << line;
    EXPECT_EQ(event["schema"], 1) << line;
    events.push_back(event);
  }
  ASSERT_GE(events.size(), 6u) << o.text;
  std::vector<std::string> kinds;
  for (const json& e : events) kinds.push_back(e["event"]);
  EXPECT_EQ(kinds[0], "unit");
  EXPECT_EQ(kinds[1], "unit");
  EXPECT_EQ(kinds[2], "start");
  EXPECT_EQ(kinds.back(), "summary");
  EXPECT_EQ(events.back()["ok"], 1);
  EXPECT_EQ(events.back()["failed"], 1);
  EXPECT_EQ(events.back()["exit_status"], 1);
  double t = 0;
  int results = 0;
  for (const json& e : events) {
    EXPECT_GE(e["t"].get<double>(), t);  // in the order things happened
    t = e["t"];
    if (e["event"] != "result") continue;
    ++results;
    EXPECT_EQ(e["result"], e["channel"] == 2 ? "failed" : "ok");
    if (e["channel"] == 2) {
      EXPECT_EQ(e["code"], 0xE2);
    }
  }
  EXPECT_EQ(results, 2);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "step"), kinds.end());
  // A command that has no stream says so instead of ignoring the option.
  EXPECT_EQ(RunCli("--app-dir " + (dir / "") + " --events upgrade").status, 2);
}

}  // namespace
