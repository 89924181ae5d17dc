/*
 * Tests the text form of an injected fault. ParseFaultOption reads "unit:kind[:argument]" into a
 * FaultOption, or fills an error. ApplyFault takes the same text without the unit number and puts
 * the fault on a ProgrammerUnit, whose InjectedFaults and TargetChip then show it.
 */
#include "sim/FaultOption.hpp"

#include <gtest/gtest.h>

namespace px800::sim {
namespace {

TEST(FaultOption, Parses) {
  struct Case {
    const char* text;
    bool ok;
    int unit;
  };
  // The unit is checked only for accepted cases, so a refused case's unit is just a label. Unit 0,
  // a non-number, a status code above one byte, a missing value and a pieces count of 0 are all
  // refused.
  const Case cases[] = {
      {"2:status:0x93/0x0005=0x15", true, 2},
      {"1:status:149=226", true, 1},
      {"3:badcheck", true, 3},
      {"4:silent", true, 4},
      {"5:garbage:300", true, 5},
      {"6:pieces:3", true, 6},
      {"7:hangup:5", true, 7},
      {"7:mute:2", true, 7},
      {"7:mute:x", false, 7},
      {"8:dirty", true, 8},
      {"9:protected", true, 9},
      {"1:delay:0x93/0x0005=3000", true, 1},
      {"1:delay:0x95=10", true, 1},
      {"1:delay:0x93/5", false, 1},
      {"1:delay:0x93=700000", false, 1},
      {"0:silent", false, 0},
      {"x:silent", false, 0},
      {"2:status:0x93=", false, 2},
      {"2:status:0x193=1", false, 2},
      {"2:pieces:0", false, 2},
      {"2:fire", false, 2},
      {"2", false, 0},
  };
  for (const Case& c : cases) {
    FaultOption fault;
    std::string error;
    // The text and the error are streamed on failure, so a wrong case names itself.
    EXPECT_EQ(ParseFaultOption(c.text, fault, error), c.ok) << c.text << ": " << error;
    if (c.ok) {
      EXPECT_EQ(fault.Unit, c.unit) << c.text;
    } else {
      // A refusal must always say why.
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(FaultOption, AppliesToTheUnit) {
  ProgrammerUnit unit({});
  std::string error;
  // Each call adds to the unit's faults without clearing the earlier ones, so all five show up
  // below.
  ASSERT_TRUE(ApplyFault("status:0x93/5=0x15", unit, error));
  ASSERT_TRUE(ApplyFault("hangup:4", unit, error));
  ASSERT_TRUE(ApplyFault("mute:3", unit, error));
  ASSERT_TRUE(ApplyFault("protected", unit, error));
  ASSERT_TRUE(ApplyFault("delay:0x93/0x0005=3000", unit, error));
  const auto& f = unit.InjectedFaults();
  ASSERT_EQ(f.Statuses.size(), 1u);
  EXPECT_EQ(f.Statuses[0].Code, 0x93);
  // "/5" and "/0x0005" give the same Parameter, so both decimal and hex are read.
  EXPECT_EQ(f.Statuses[0].Parameter, 5);
  EXPECT_EQ(f.Statuses[0].Answer, 0x15);
  EXPECT_EQ(f.HangUpAfter, 4);
  EXPECT_EQ(f.MuteAfter, 3);
  EXPECT_TRUE(unit.TargetChip().Protected);
  ASSERT_EQ(f.Delays.size(), 1u);
  EXPECT_EQ(f.Delays[0].Parameter, 5);
  // The 3000 in the text comes back as 3,000,000 µs, a factor of 1000.
  EXPECT_EQ(f.Delays[0].Micros, 3'000'000u);
}

}  // namespace
}  // namespace px800::sim
