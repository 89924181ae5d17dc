#include "data/AppFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "data/Utf8Path.hpp"
#include "support/TempDir.hpp"
#ifdef _WIN32
#include "data/WindowsText.hpp"
#endif

namespace px800::data {
namespace {

namespace fs = std::filesystem;

// The variables that name the user's data folder, and the folder below the second one.
#ifdef _WIN32
constexpr const char* kDataVariable = "LOCALAPPDATA";
constexpr const char* kHomeVariable = "USERPROFILE";
constexpr const char* kBelowHome = "\\AppData\\Local\\px800";
constexpr const char* kBelowData = "\\px800";
#else
constexpr const char* kDataVariable = "XDG_DATA_HOME";
constexpr const char* kHomeVariable = "HOME";
constexpr const char* kBelowHome = "/.local/share/px800";
constexpr const char* kBelowData = "/px800";
#endif

// An environment variable set (UTF-8) or removed for the time of a test, then put back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    old_ = Get();
    Set(value);
  }
  ~ScopedVariable() { Set(old_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
#ifdef _WIN32
  // The wide calls: the narrow ones speak the ANSI code page.
  std::optional<std::string> Get() const {
    const wchar_t* value = ::_wgetenv(Utf16(name_).c_str());
    return value != nullptr ? std::optional(Utf8(value)) : std::nullopt;
  }
  void Set(const std::optional<std::string>& value) const {
    ::_wputenv_s(Utf16(name_).c_str(), value ? Utf16(*value).c_str() : L"");  // "": removed
  }
#else
  std::optional<std::string> Get() const {
    const char* value = std::getenv(name_);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  void Set(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
#endif

  const char* name_;
  std::optional<std::string> old_;
};

// The folder named on the command line, else $PX800_HOME, else (the test program's folder
// holds no ConfigKpg.ini) the user's data folder, which is made, named in UTF-8 whatever its
// letters.
TEST(AppFolder, TheFirstFolderNamedIsTaken) {
  test::TempDir dir;
  const std::string base = dir / "";
  const std::string data = base + "données 数据";
  const std::string home = base + "home";
  struct Case {
    const char* name;
    std::string option;
    std::optional<std::string> px800Home;
    std::optional<std::string> dataVariable;
    std::optional<std::string> homeVariable;
    std::string path;
    std::string source;
  };
  const Case cases[] = {
      {"the command line", "/srv/px800", "/opt/px800", data, home, "/srv/px800", "--app-dir"},
      {"the variable", "", "/opt/px800", data, home, "/opt/px800", "$PX800_HOME"},
      {"the user's data", "", std::nullopt, data, home, data + kBelowData,
       "the user's data folder"},
      {"an empty variable", "", "", data, home, data + kBelowData, "the user's data folder"},
      {"a relative data folder", "", std::nullopt, "relative", home, home + kBelowHome,
       "the user's data folder"},
      {"no data folder", "", std::nullopt, std::nullopt, home, home + kBelowHome,
       "the user's data folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedVariable px800Home("PX800_HOME", c.px800Home);
    const ScopedVariable dataVariable(kDataVariable, c.dataVariable);
    const ScopedVariable homeVariable(kHomeVariable, c.homeVariable);
    const AppFolder folder = FindAppFolder(c.option);
    EXPECT_EQ(folder.Path, c.path);
    EXPECT_EQ(folder.Source, c.source);
    EXPECT_EQ(ResolveAppDir(c.option), c.path);
    if (c.source == "the user's data folder") {
      EXPECT_TRUE(fs::is_directory(PathOf(folder.Path)));
    }
  }
}

}  // namespace
}  // namespace px800::data
