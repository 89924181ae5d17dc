#include "data/FileIo.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/TempDir.hpp"

namespace px800::data {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// A file is read whole whatever its size says: exactly its size, empty, and a file that says
// it is empty while it is not (as those of /proc do).
TEST(FileIo, FilesAreReadWhole) {
  test::TempDir dir;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{3} << 20}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4093);
    FileContents contents;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(dir.Write("f.bin", bytes), contents, error)) << error;
    EXPECT_TRUE(contents.Text() == bytes) << size;
  }
  FileContents maps;
  std::string error;
  ASSERT_TRUE(ReadWholeFile("/proc/self/maps", maps, error)) << error;
  EXPECT_GT(maps.Text().size(), 0u);
  EXPECT_EQ(maps.Text().back(), '\n');
}

TEST(FileIo, InputsThatAreNotRegularFilesAreRefused) {
  test::TempDir dir;
  const std::string fifo = dir / "pipe.hex";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir / "folder.hex");
  struct Case {
    std::string path;
    const char* kind;
  };
  // /dev/zero would be read for ever, and a pipe with no writer waited on.
  const Case cases[] = {
      {"/dev/zero", "a device"}, {fifo, "a pipe"}, {dir / "folder.hex", "a folder"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileContents contents;
    std::string error;
    EXPECT_FALSE(ReadWholeFile(c.path, contents, error));
    EXPECT_EQ(error,
              "Cannot read file \"" + c.path + "\": it is " + c.kind + ", not a regular file");
    EXPECT_TRUE(contents.Bytes().empty());
  }
}

TEST(FileIo, WritesGoThroughLinksKeepModesAndRefuseWhatIsNotAFile) {
  test::TempDir dir;
  const std::string real = dir.Write("real.bin", "old");
  ::chmod(real.c_str(), 0640);
  fs::create_directory(dir / "sub");
  fs::create_symlink("../real.bin", dir / "sub/link.bin");  // relative to the link's folder
  std::string error;

  ASSERT_TRUE(WriteFileAtomically(dir / "sub/link.bin", "new", error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir / "sub/link.bin"));
  EXPECT_EQ(test::TempDir::Read(real), "new");
  EXPECT_EQ(ModeOf(real), 0640u);

  // A new file gets the mode a plain create gives; no temporary file stays behind.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(WriteFileAtomically(dir / "fresh.bin", "x", error)) << error;
  ::umask(mask);
  EXPECT_EQ(ModeOf(dir / "fresh.bin"), 0644u);

  fs::create_directory(dir / "folder.bin");
  const std::pair<std::string, const char*> refused[] = {{dir / "folder.bin", "a folder"},
                                                         {"/dev/null", "a device"}};
  for (const auto& [path, kind] : refused) {
    EXPECT_FALSE(WriteFileAtomically(path, "x", error)) << path;
    EXPECT_EQ(error, "Cannot write file \"" + path + "\": it is " + kind + ", not a regular file");
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(dir / "")) ++entries;
  EXPECT_EQ(entries, 5u);  // real.bin, sub, sub/link.bin, fresh.bin, folder.bin
}

}  // namespace
}  // namespace px800::data
