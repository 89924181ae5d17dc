// What users hand px800-cli that it cannot use: files that are missing, empty, folders,
// unreadable, endless or another program's; app folders where nothing can be written; numbers
// out of range; a disk that fills up. Every case must end with the status the README gives,
// say which file and why, send nothing to the units when it refuses, and leave every file
// that held the user's data as it was.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "e2e/Programs.hpp"
#include "support/UnusableFiles.hpp"

namespace {

using namespace px800::e2e;
using px800::test::TempDir;
using Unusable = px800::test::UnusableFile;
namespace fs = std::filesystem;

const std::string kDemo = PX800_EXAMPLES "/demo-firmware.hex";
const std::string kChip = "CMT4531KCQ6";

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

std::string Replace(std::string text, const std::string& app) {
  for (std::size_t at = text.find("{app}"); at != std::string::npos; at = text.find("{app}", at)) {
    text.replace(at, 5, app);
  }
  return text;
}

// px800-cli with stdout and stderr on pipes, bounded by `timeout 20` (status 124 when it
// hangs) and, for a full disk, by a file-size limit that makes writes fail with EFBIG
// instead of killing the program. The pipes are not files, so its messages still get out.
Outcome RunBounded(const std::vector<std::string>& args, std::optional<int> fileLimitKb) {
  std::vector<std::string> argv{"timeout", "20"};
  if (fileLimitKb) {
    argv.insert(argv.end(), {"bash", "-c",
                             "trap '' XFSZ; ulimit -f " + std::to_string(*fileLimitKb) +
                                 "; exec \"$0\" \"$@\""});
  }
  argv.push_back(PX800_CLI);
  argv.insert(argv.end(), args.begin(), args.end());
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (const int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    ::setenv("LANGUAGE", "zh", 1);  // the texts as written
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execvp(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Outcome o;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&o.text, &o.errors};
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.document = json::parse(o.text, nullptr, false);
  return o;
}

// Every entry of a folder, and the bytes of its small regular files (symbolic links are not
// followed: one of them leads into /proc).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(entry.path(), ec);
    std::string& what = entries[path];
    if (fs::is_regular_file(status) && fs::file_size(entry.path(), ec) <= (1u << 20)) {
      what = TempDir::Read(path);
    } else if (fs::is_regular_file(status)) {
      what = "size " + std::to_string(fs::file_size(entry.path(), ec));
    } else {
      what = "type " + std::to_string(static_cast<int>(status.type()));
    }
  }
  return entries;
}

// The files a user hands the programs, good and bad, in one folder.
struct Inputs {
  Inputs() {
    // Good ones: a project of the demo job, a firmware file, an option-byte file.
    project = dir / "job.pvn";
    EXPECT_EQ(RunBounded({"project", "save", project, "--chip", kChip, "--file", kDemo}, {}).status,
              0);
    const std::string job = TempDir::Read(project);
    std::string firmware;
    for (int i = 0; i < 6000; ++i) firmware.push_back(static_cast<char>(i * 13 + i / 5));
    dir.Write("fw.bin", firmware);
    const std::string pack = std::string(PX800_SIM) + " fwpack " + (dir / "fw.bin") + " " +
                             (dir / "good.FWR") + " --min-version V2.20 > /dev/null";
    EXPECT_EQ(std::system(pack.c_str()), 0);
    std::string otherFirmware = TempDir::Read(dir / "good.FWR");
    otherFirmware[0] = static_cast<char>(otherFirmware[0] ^ 0x20);  // another product's marker
    dir.Write("other.FWR", otherFirmware);
    optionBytes = dir.Write("ob.bin", std::string(128, '\xFF'));

    // Bad ones: the files that cannot be read whole, per extension, and files with the wrong
    // contents.
    for (const std::string ext : {"hex", "bin", "pvn", "FWR", "jsonl"}) {
      unusable[ext] = px800::test::MakeUnusableFiles(dir, ext);
      dir.Write("empty." + ext, "");
    }
    // An ELF program renamed as a HEX file.
    dir.Write("binary.hex", std::string("\x7f"
                                        "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0>\0",
                                        20) +
                                std::string(200, '\x90'));
    dir.Write("one.bin", "x");
    dir.Write("other.pvn", TempDir::Read(kDemo));  // another program's file with our name
    dir.Write("truncated.pvn", job.substr(0, job.size() / 2));
    std::string changed = job;
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x01);
    dir.Write("changed.pvn", changed);
    // Files a save that fails must leave as they are.
    dir.Write("keep.pvn", job);
    dir.Write("keep.bin", "an image the user keeps");
    dir.Write("keep.hex", ":0400000041427F807A\n:00000001FF\n");
    dir.Write("keep.s19", "S0030000FC\nS9030000FC\n");
    dir.Write("notes.txt", "not a folder");
  }

  std::string operator/(const std::string& name) const { return dir / name; }

  TempDir dir;
  std::string project;
  std::string optionBytes;
  std::map<std::string, std::vector<Unusable>> unusable;  // by extension
};

struct Row {
  std::string name;
  std::vector<std::string> args;  // after --app-dir; "{app}" is the row's app folder
  int status;
  std::vector<std::string> says;         // each on the standard error ("{app}" as above)
  std::vector<std::string> report = {};  // each on the standard output
  std::vector<std::string> never = {};   // on neither
  std::function<void(const std::string& app)> prepare = {};  // the app folder, before the run
  std::vector<std::string> keep = {};   // files in the app folder that must keep their bytes
  std::optional<int> fileLimitKb = {};  // a full disk: no file grows beyond this
};

// Runs a row against two emulated units in an app folder of its own.
void Check(const Row& row, const Inputs& inputs) {
  SCOPED_TRACE(row.name);
  TempDir folder;
  const std::string app = fs::path(folder / "x").parent_path().string();
  Simulator sim(app, 2, {});
  ASSERT_EQ(sim.Lines().size(), 3u);
  if (row.prepare) row.prepare(app);
  std::map<std::string, std::string> kept;
  for (const std::string& file : row.keep)
    kept[Replace(file, app)] = TempDir::Read(Replace(file, app));
  const auto before = Snapshot(inputs / "");

  std::vector<std::string> args{"--app-dir", app};
  for (const std::string& a : row.args) args.push_back(Replace(a, app));
  const Outcome o = RunBounded(args, row.fileLimitKb);
  sim.Stop();

  EXPECT_NE(o.status, 124) << "it hung";
  EXPECT_EQ(o.status, row.status) << o.errors << o.text;
  for (const std::string& say : row.says) {
    EXPECT_NE(o.errors.find(Replace(say, app)), std::string::npos)
        << "wanted on stderr: " << Replace(say, app) << "\nstderr: " << o.errors;
  }
  for (const std::string& line : row.report) {
    EXPECT_NE(o.text.find(Replace(line, app)), std::string::npos)
        << "wanted on stdout: " << Replace(line, app) << "\nstdout: " << o.text;
  }
  for (const std::string& text : row.never) {
    EXPECT_EQ((o.errors + o.text).find(text), std::string::npos) << o.errors << o.text;
  }
  // A refusal, or no unit to work on: not a byte reached a unit, not even the search.
  if (row.status == 2 || row.status == 3) {
    EXPECT_EQ(sim.FromHost(), (std::vector<long>{0, 0}));
  }
  EXPECT_EQ(Snapshot(inputs / ""), before) << "a file of the user's changed, or one was left";
  for (const auto& [file, bytes] : kept) EXPECT_EQ(TempDir::Read(file), bytes) << file;
}

TEST(BadInput, ObjectFilesThatCannotBeUsed) {
  const Inputs in;
  // The commands that load an object file, each with the file in its place.
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands{
      {"auto", {"auto", "--chip", kChip, "--file", "FILE"}},
      {"download", {"--json", "download", "--chip", kChip, "--file", "FILE"}},
      {"project save", {"project", "save", in / "new.pvn", "--chip", kChip, "--file", "FILE"}},
      {"convert", {"convert", "--base", "0x01000000", "FILE", in / "new.bin"}},
  };
  std::vector<Unusable> files = in.unusable.at("hex");
  files.push_back({in / "empty.hex", ""});
  files.push_back({in / "binary.hex", ""});
  for (const auto& [command, pattern] : commands) {
    for (const Unusable& f : files) {
      Row row{command + " " + f.Path, pattern, 2, {Quoted(f.Path) + ": " + f.Reason}};
      std::replace(row.args.begin(), row.args.end(), std::string("FILE"), f.Path);
      if (f.Reason.empty()) {
        row.says = f.Path == in / "empty.hex"
                       ? std::vector<std::string>{"File " + Quoted(f.Path) + " holds no data"}
                       : std::vector<std::string>{"Line 1 Data Error",
                                                  "Stopped at a bad line of " + Quoted(f.Path)};
      }
      // A file that was never read has no addresses to blame on --base.
      row.never = {"hint: --base"};
      Check(row, in);
    }
  }
  // A binary file placed by an --offset that is no address, and past the chip's flash.
  Check({"--offset past 32 bits",
         {"auto", "--chip", kChip, "--offset", "0x1FFFFFFFF", "--file", in / "one.bin"},
         2,
         {"--offset: \"0x1FFFFFFFF\" is not a number from 0 to 0xFFFFFFFF"}},
        in);
  // A sign made the number wrap round to a small address.
  Check({"--offset below zero",
         {"auto", "--chip", kChip, "--offset", "-18446744073709551615", "--file", in / "one.bin"},
         2,
         {"--offset: \"-18446744073709551615\" is not a number from 0 to 0xFFFFFFFF"}},
        in);
  Check({"--offset past the flash",
         {"program", "--chip", kChip, "--offset", "0x40000", "--file", in / "one.bin"},
         2,
         {"File " + Quoted(in / "one.bin") +
          " holds data at 0x01040000..0x01040000, none of it in the chip's memory"}},
        in);
}

TEST(BadInput, ProjectsFirmwareOptionBytesAndRecordsThatCannotBeUsed) {
  const Inputs in;
  // A project: unreadable, another program's file, cut short, one byte changed.
  std::vector<Unusable> projects = in.unusable.at("pvn");
  for (Unusable& p : projects) p.Reason = Quoted(p.Path) + ": " + p.Reason;
  for (const auto& [name, text] :
       {std::pair{"empty.pvn", "Not Valid Vantor Project File!"},
        std::pair{"other.pvn", "Not Valid Vantor Project File!"},
        std::pair{"truncated.pvn", "Project File Data Has Been Corrupted!"},
        std::pair{"changed.pvn", "Project File Data Has Been Corrupted!"}}) {
    projects.push_back({in / name, in / name + ": " + text});
  }
  for (const Unusable& p : projects) {
    Check({"project show " + p.Path, {"project", "show", p.Path}, 2, {p.Reason}}, in);
    Check({"erase --project " + p.Path, {"--json", "erase", "--project", p.Path}, 2, {p.Reason}},
          in);
    // The window's unattended run reads the project before it opens a port.
    Check({"run-project " + p.Path,
           {"run-project", p.Path, "OFF", "--answer-wait", "2"},
           2,
           {p.Reason, "nothing was sent to the units"}},
          in);
  }

  // A firmware file: unreadable, empty, another product's, not one at all.
  std::vector<Unusable> firmware = in.unusable.at("FWR");
  std::erase_if(firmware, [&in](const Unusable& f) { return f.Path == in / "missing.FWR"; });
  for (Unusable& f : firmware) f.Reason = Quoted(f.Path) + ": " + f.Reason;
  firmware.push_back({in / "empty.FWR", in / "empty.FWR" + ": it is too short to be one"});
  firmware.push_back(
      {in / "other.FWR", in / "other.FWR" + ": its marker is not a firmware file's"});
  firmware.push_back({kDemo, kDemo + ": its marker is not a firmware file's"});
  for (const Unusable& f : firmware) {
    Check({"upgrade --firmware " + f.Path,
           {"upgrade", "--firmware", f.Path},
           2,
           {f.Reason, ": no unit was upgraded."}},
          in);
  }
  Check({"upgrade, no firmware file",
         {"upgrade", "--firmware", in / "missing.FWR"},
         2,
         {"There is no firmware file " + (in / "missing.FWR") + ": no unit was upgraded."}},
        in);

  // An option-byte file.
  std::vector<Unusable> optionBytes = in.unusable.at("bin");
  for (Unusable& f : optionBytes) f.Reason = Quoted(f.Path) + ": " + f.Reason;
  optionBytes.push_back({in / "empty.bin", Quoted(in / "empty.bin")});
  optionBytes.push_back(
      {in / "binary.hex", "Stopped at a bad line of " + Quoted(in / "binary.hex")});
  for (const Unusable& f : optionBytes) {
    Check({"option-bytes show --file " + f.Path,
           {"option-bytes", "show", "--chip", kChip, "--file", f.Path},
           2,
           {f.Reason}},
          in);
    Check({"option-bytes convert " + f.Path,
           {"option-bytes", "convert", f.Path, in / "new.hex"},
           2,
           {f.Reason}},
          in);
    Check({"write-option-bytes --option-bytes " + f.Path,
           {"--json", "write-option-bytes", "--chip", kChip, "--option-bytes", f.Path},
           2,
           {f.Reason}},
          in);
    Check({"project save --option-bytes " + f.Path,
           {"project", "save", in / "new.pvn", "--chip", kChip, "--file", kDemo, "--option-bytes",
            f.Path},
           2,
           {f.Reason}},
          in);
  }

  // A production record to sum up; a record may be larger than other files.
  for (Unusable f : in.unusable.at("jsonl")) {
    if (f.Path == in / "huge.jsonl") f.Reason = "it is larger than 1024 MiB";
    Check({"record summary " + f.Path,
           {"record", "summary", f.Path},
           2,
           {Quoted(f.Path) + ": " + f.Reason}},
          in);
  }
}

TEST(BadInput, AppFoldersAndNumbersOutOfRange) {
  const Inputs in;
  const auto missingPort = [](const std::string& app) {
    std::ofstream(app + "/ConfigKpg.ini")
        << "; px800\r\n[Connection]\r\nDEV1=" << app << "/no-such-port\r\n";
  };
  const std::string portError =
      "Error opening serial port:{app}/no-such-port: No such file or directory";
  const auto configFolder = [](const std::string& app) {
    fs::remove(app + "/ConfigKpg.ini");
    fs::create_directories(app + "/ConfigKpg.ini/inside");
  };
  // Where the log, the record and ResDW.Txt go stands something that is not a folder, or a
  // folder that is not empty: no permission would stop root.
  const auto nothingWritable = [](const std::string& app) {
    std::ofstream(app + "/LTRxLogS") << "the user's notes\n";
    std::ofstream(app + "/records") << "the user's records\n";
    fs::create_directories(app + "/ResDW.Txt");
    std::ofstream(app + "/ResDW.Txt/inside") << "kept\n";
  };
  const std::vector<std::string> kept{"{app}/LTRxLogS", "{app}/records", "{app}/ResDW.Txt/inside"};
  const std::string chip = kChip;
  const Row rows[] = {
      // ConfigKpg.ini names a port that is not there.
      {"search, a missing port", {"--json", "search"}, 3, {}, {portError}, {}, missingPort},
      {"auto, a missing port",
       {"--json", "auto", "--chip", chip, "--file", kDemo},
       3,
       {},
       {portError},
       {},
       missingPort},
      {"run-project, a missing port",
       {"--json", "run-project", in.project, "OFF", "--answer-wait", "1"},
       3,
       {},
       {portError, "\"result_file\": \"none\""},
       {},
       missingPort},
      {"offline-start, a missing port",
       {"--json", "offline-start"},
       3,
       {},
       {portError, "\"result\": \"not-connected\""},
       {},
       missingPort},
      {"watch, a missing port",
       {"watch", "--seconds", "1"},
       3,
       {"No port of a unit could be opened: nothing to watch."},
       {},
       {},
       missingPort},
      // ConfigKpg.ini that cannot be read.
      {"search, ConfigKpg.ini a folder",
       {"--json", "search"},
       3,
       {"Cannot read file \"{app}/ConfigKpg.ini\": it is a folder, not a regular file"},
       {},
       {},
       configFolder},
      // Nothing can be written in the app folder: the units' work is done and reported, and
      // the log and the record that could not be written are named.
      {"blank-check, no log, no record",
       {"--json", "blank-check", "--chip", chip},
       0,
       {"Write Log File error!", "Cannot write file \"{app}/LTRxLogS/VNxLTRx_",
        "Production record: Cannot write file \"{app}/records/"},
       {},
       {},
       nothingWritable,
       kept},
      {"run-project OFF, ResDW.Txt a folder",
       {"--json", "run-project", in.project, "OFF"},
       1,
       {"Cannot write file \"{app}/ResDW.Txt\": it is a folder, not a regular file"},
       {"\"result_file\": \"none\""},
       {},
       nothingWritable,
       kept},
      {"--record under a file",
       {"--json", "erase", "--chip", chip, "--record", in / "notes.txt/day.jsonl"},
       0,
       {"Production record: Cannot open file " + Quoted(in / "notes.txt/day.jsonl") +
        ": Not a directory"}},
      // Numbers out of range.
      {"read-address ADDR past 32 bits",
       {"read-address", "--chip", chip, "0x1FFFFFFFF", "16"},
       2,
       {"ADDR: \"0x1FFFFFFFF\" is not a number from 0 to 0xFFFFFFFF"}},
      {"read-address COUNT not a number",
       {"read-address", "--chip", chip, "0x01000000", "all"},
       2,
       {"COUNT: \"all\" is not a number from 0 to 0xFFFFFFFF"}},
      {"convert --size-kb 0",
       {"convert", "--size-kb", "0", kDemo, in / "new.bin"},
       2,
       {"--size-kb 0 is outside 4..4096."}},
      {"convert --size-kb 5000",
       {"convert", "--size-kb", "5000", kDemo, in / "new.bin"},
       2,
       {"--size-kb 5000 is outside 4..4096."}},
      {"convert, flash past 4 GiB",
       {"convert", "--size-kb", "4096", "--base", "0xFFF00000", kDemo, in / "new.bin"},
       2,
       {"Flash at 0xFFF00000 of 4096 KiB runs past the 32-bit address space."}},
      {"--channel 0",
       {"read-chip-id", "--chip", chip, "--channel", "0"},
       2,
       {"--channel: Value 0 not in range 1 to 10"}},
      {"--channel 11",
       {"read-chip-id", "--chip", chip, "--channel", "11"},
       2,
       {"--channel: Value 11 not in range 1 to 10"}},
      {"--channels 11",
       {"erase", "--chip", chip, "--channels", "1,11"},
       2,
       {"--channels: Value 11 not in range 1 to 10"}},
      // Channels without a port on this station: units missing, not channels left out.
      {"--channels with no port",
       {"--json", "erase", "--chip", chip, "--channels", "5"},
       3,
       {},
       {"no port is listed for this channel"}},
      {"--channels, one with no port",
       {"--json", "erase", "--chip", chip, "--channels", "1,5"},
       1,
       {},
       {"no port is listed for this channel"}},
      {"--expect-fingerprint not hex",
       {"erase", "--chip", chip, "--expect-fingerprint", "123"},
       2,
       {"--expect-fingerprint \"123\" is not 8 hex digits."}},
      {"--expect-fingerprint another job",
       {"erase", "--chip", chip, "--expect-fingerprint", "00000000"},
       2,
       {"not 00000000 as expected: nothing was sent to the units."}},
      {"run-project --expect-fingerprint not hex",
       {"run-project", in.project, "OFF", "--expect-fingerprint", "zz"},
       2,
       {"the expected fingerprint \"zz\" is not 8 hex digits"}},
  };
  for (const Row& row : rows) Check(row, in);
}

// A full disk: every save fails with EFBIG, says so, and the file it would have replaced keeps
// its old bytes; no half-written or temporary file is left (the folder's snapshot).
TEST(BadInput, SavesOnAFullDiskKeepTheOldFile) {
  const Inputs in;
  const auto tooLarge = [](const std::string& file) {
    return "Cannot write file " + Quoted(file) + ": File too large";
  };
  const std::string chip = kChip;
  Row rows[] = {
      {"project save",
       {"project", "save", in / "keep.pvn", "--chip", chip, "--file", kDemo},
       2,
       {tooLarge(in / "keep.pvn")}},
      {"convert to BIN",
       {"convert", "--base", "0x01000000", kDemo, in / "keep.bin"},
       2,
       {tooLarge(in / "keep.bin")}},
      {"convert to HEX",
       {"--json", "convert", "--base", "0x01000000", kDemo, in / "keep.hex"},
       2,
       {tooLarge(in / "keep.hex")}},
      {"option-bytes convert",
       {"option-bytes", "convert", in.optionBytes, in / "keep.s19"},
       2,
       {tooLarge(in / "keep.s19")}},
      {"read-memory --out",
       {"--json", "read-memory", "--chip", chip, "--no-record", "--out", in / "keep.bin"},
       1,
       {tooLarge(in / "keep.bin")}},
  };
  for (Row& row : rows) {
    row.fileLimitKb = 0;
    Check(row, in);
  }
}

}  // namespace
