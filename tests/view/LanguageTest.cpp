// What the program shows in English: texts of the catalogue, texts formatted from them, the
// pane's lines with their prefixes; everything else, and the original language, as written.
#include "view/Language.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "view/Logger.hpp"

namespace px800::view {
namespace {

class LanguageTest : public ::testing::Test {
 protected:
  LanguageTest() { SetLanguage(Language::English); }
  ~LanguageTest() override { SetLanguage(Language::Original); }
};

TEST_F(LanguageTest, TextsAndLinesInEnglish) {
  struct Case {
    const char* shown;
    const char* english;
  };
  const Case cases[] = {
      // A text of the catalogue.
      {"请选择并确认芯片型号！", "Please select and confirm the chip type!"},
      // Formatted from one: the values go into the English text.
      {"操作失败！错误代码: 0x15/03", "Operation failed! Error code: 0x15/03"},
      {"开始升级编程器3固件......", "Upgrading the firmware of programmer 3......"},
      {"文件\"a b.pvn\"没有找到，请确认！", nullptr},
      // A value that is itself a text of the catalogue.
      {"找到设备：查空!", "Device found: Blank check!"},
      // Not in the catalogue: as it is.
      {"PX800LTR V2.10", "PX800LTR V2.10"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string english = Shown(c.shown);
    if (c.english != nullptr) {
      EXPECT_EQ(english, c.english);
    }
    EXPECT_EQ(English(c.shown), english);
    EXPECT_EQ(english.find("文件"), std::string::npos);  // every Chinese text has English
  }
  const std::string missing = Shown("文件\"a b.pvn\"没有找到，请确认！");
  EXPECT_NE(missing.find("\"a b.pvn\""), std::string::npos) << missing;
}

TEST_F(LanguageTest, PaneLinesKeepTheirPrefixes) {
  EXPECT_EQ(ShownLine(" 编程器 10 : 查空"), " Programmer 10 : Blank check");
  EXPECT_EQ(ShownLine("> 11:23:16 请选择并确认芯片型号！"),
            "> 11:23:16 Please select and confirm the chip type!");
  EXPECT_EQ(ShownLine("> 11:23:16 "), "> 11:23:16 ");
  EXPECT_EQ(ShownLine(">"), ">");
  SetLanguage(Language::Original);
  EXPECT_EQ(ShownLine(" 编程器 10 : 查空"), " 编程器 10 : 查空");
  EXPECT_EQ(Shown("查空"), "查空");
  EXPECT_EQ(English("查空"), "Blank check");  // the record's English, whatever is shown
}

TEST(Language, ChosenByOptionOrEnvironment) {
  EXPECT_EQ(ParseLanguage("en"), Language::English);
  EXPECT_EQ(ParseLanguage("zh"), Language::Original);
  EXPECT_EQ(ParseLanguage("fr"), std::nullopt);
  struct Case {
    const char* language;
    const char* all;
    const char* lang;
    Language expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, Language::Original},
      {nullptr, nullptr, "en_GB.UTF-8", Language::English},
      {nullptr, nullptr, "zh_CN.UTF-8", Language::Original},
      {nullptr, "C.UTF-8", "en_US.UTF-8", Language::Original},  // LC_ALL before LANG
      {"en:zh", nullptr, "zh_CN.UTF-8", Language::English},     // then LANGUAGE's first name
      {"zh_CN:en", nullptr, "en_US.UTF-8", Language::Original},
      {"", nullptr, "en", Language::English},
  };
  const auto set = [](const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value != nullptr ? value : "");  // "" removes it
#else
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.language ? c.language : "-") << " "
                                    << (c.all ? c.all : "-") << " " << (c.lang ? c.lang : "-"));
    set("LANGUAGE", c.language);
    set("LC_ALL", c.all);
    set("LC_MESSAGES", nullptr);
    set("LANG", c.lang);
    EXPECT_EQ(LanguageFromEnvironment(), c.expected);
  }
  for (const char* name : {"LANGUAGE", "LC_ALL", "LANG"}) set(name, nullptr);
}

}  // namespace
}  // namespace px800::view
