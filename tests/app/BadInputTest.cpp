// The window's load commands given files they cannot use: each says which file and why in a
// box (a project's verdict in the box, its name in the pane), and the job loaded before, and
// every file, stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/HostFixture.hpp"
#include "support/UnusableFiles.hpp"

namespace px800::app {
namespace {

namespace fs = std::filesystem;

// What a load that fails must not touch.
struct Job {
  std::string chip;
  std::string product;
  bool fromObject;
  std::uint32_t fileFirst, fileLast, fileSum;
  std::vector<std::uint8_t> flash, optionBytes, eep;
  std::string fingerprint;
  bool operator==(const Job&) const = default;
};

class BadInputTest : public test::HostFixture {
 protected:
  Job Snapshot() {
    const auto& images = host.Images();
    return {host.Target().ChipName,
            host.Target().ProductName,
            host.Job().FileFromObject,
            host.Job().FileFirst,
            host.Job().FileLast,
            host.Job().FileSum,
            {images.FlashImage.begin(), images.FlashImage.end()},
            {images.OptionByteImage.begin(), images.OptionByteImage.end()},
            {images.EepImage.begin(), images.EepImage.end()},
            host.Fingerprint().Text()};
  }

  // The bytes of every small regular file in the folder, and the names of the rest.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "")) {
      std::error_code ec;
      const bool small = fs::is_regular_file(fs::symlink_status(entry.path(), ec)) &&
                         fs::file_size(entry.path(), ec) <= (1u << 20);
      files[entry.path().string()] = small ? test::TempDir::Read(entry.path().string()) : "";
    }
    return files;
  }
};

TEST_F(BadInputTest, LoadsRefuseWhatTheyCannotUseAndKeepTheJob) {
  // A job to lose: a chip, an object file, a project of it.
  host.ChipMenuClick("CMT4531KCQ6");
  host.FileOpenBtnClick(dir.Write("app.hex", ":0400000041427F807A\n:02010000AA55FE\n"));
  ASSERT_TRUE(host.Target().ImageLoaded);
  ASSERT_TRUE(host.SavetoProjectFile1Click(dir / "job.pvn"));
  const std::string job = test::TempDir::Read(dir / "job.pvn");
  dir.Write("truncated.pvn", job.substr(0, job.size() / 2));
  std::string changed = job;
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x01);
  dir.Write("changed.pvn", changed);
  dir.Write("other.pvn", ":0400000041427F807A\n:00000001FF\n");  // another program's
  dir.Write("empty.hex", "");
  dir.Write("empty.bin", "");
  dir.Write("empty.pvn", "");
  // An ELF program renamed as a HEX file; the operator answers Abort at its first line.
  dir.Write("binary.hex", std::string("\x7f"
                                      "ELF\x02\x01\x01\0\0\0\0",
                                      11) +
                              std::string(64, '\x90'));

  using Load = std::function<void(Host&, const std::string&)>;
  const std::vector<std::pair<std::string, Load>> objectLoads{
      {"load object file", [](Host& h, const std::string&) { h.Files().FileOpenBtnClick(); }},
      {"load more", [](Host& h, const std::string&) { h.Files().SpdBtnLoadMoreClick(); }},
      {"load option bytes",
       [](Host& h, const std::string&) { h.Files().LoadOptionByteFile1Click(); }},
      {"load OTP data", [](Host& h, const std::string&) { h.Files().LoadOTPDataFile1Click(); }},
      {"drop", [](Host& h, const std::string& path) { h.Files().DropFile(path); }},
  };
  const Load loadProject = [](Host& h, const std::string&) { h.Files().SpdBtnLdPrjClick(); };
  const Load dropProject = [](Host& h, const std::string& path) { h.Files().DropFile(path); };

  struct Row {
    std::string name;
    Load load;
    std::string file;
    std::string box;       // the last thing shown
    std::string paneLine;  // a line of the pane, when the box does not name the file
  };
  std::vector<Row> rows;
  // Files that cannot be read whole: every load says so, naming them.
  const std::vector<test::UnusableFile> unusable = test::MakeUnusableFiles(dir, "hex");
  for (const auto& [name, load] : objectLoads) {
    for (const test::UnusableFile& f : unusable) {
      rows.push_back({name + " " + f.Path, load, f.Path, "\"" + f.Path + "\": " + f.Reason, ""});
    }
  }
  for (const test::UnusableFile& f : test::MakeUnusableFiles(dir, "pvn")) {
    rows.push_back(
        {"load project " + f.Path, loadProject, f.Path, "\"" + f.Path + "\": " + f.Reason, ""});
  }
  // Files that hold nothing a load can use.
  const std::string empty = dir / "empty.hex";
  const std::string binary = dir / "binary.hex";
  rows.push_back({"object, empty", objectLoads[0].second, empty,
                  "error: File \"" + empty + "\" holds no data: nothing was loaded.", ""});
  rows.push_back({"load more, empty", objectLoads[1].second, empty,
                  "error: File \"" + empty + "\" holds no data: nothing was loaded.", ""});
  rows.push_back({"option bytes, empty", objectLoads[2].second, dir / "empty.bin",
                  "error: File \"" + (dir / "empty.bin") + "\" holds no option bytes", ""});
  for (const int i : {0, 1, 2, 4}) {
    rows.push_back({objectLoads[static_cast<std::size_t>(i)].first + ", binary",
                    objectLoads[static_cast<std::size_t>(i)].second, binary,
                    "bad line: Line 1 Data Error : 1.", ""});
  }
  for (const auto& [name, text] :
       {std::pair{"empty.pvn", "Not Valid Vantor Project File!"},
        std::pair{"other.pvn", "Not Valid Vantor Project File!"},
        std::pair{"truncated.pvn", "Project File Data Has Been Corrupted!"},
        std::pair{"changed.pvn", "Project File Data Has Been Corrupted!"}}) {
    const std::string file = dir / name;
    const std::string pane = "Load Vantor Project file of \"" + file + "\"";
    rows.push_back({std::string("load project ") + name, loadProject, file,
                    std::string("error: ") + text, pane});
    rows.push_back(
        {std::string("drop ") + name, dropProject, file, std::string("error: ") + text, pane});
  }

  const Job before = Snapshot();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto files = Files();
    ui.shown.clear();
    ui.fileToOpen = row.file;
    ui.badLineAnswers = {data::BadLineAnswer::Stop};
    host.View().memo.Clear();
    row.load(host, row.file);
    ASSERT_FALSE(ui.shown.empty());
    const std::string& box = ui.shown.back();
    EXPECT_NE(box.find(row.box), std::string::npos) << box;
    if (!row.paneLine.empty()) {
      const auto memo = Memo();
      EXPECT_TRUE(std::any_of(memo.begin(), memo.end(), [&row](const std::string& line) {
        return line.find(row.paneLine) != std::string::npos;
      })) << row.paneLine;
    }
    EXPECT_TRUE(Snapshot() == before) << "the job changed";
    EXPECT_EQ(Files(), files);
  }
}

}  // namespace
}  // namespace px800::app
