// What a save may replace: nothing, or a regular file the process may write. Every other target (a
// FIFO, a device node, a directory, a file the process may not write, a link to any of them) is
// refused with the text of a failed open for writing and stays as it was, for every writer: RAW,
// the encoders that take the rows, FreeImage, the indexed BMP.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
#include <log4cpp/LoggingEvent.hh>
#include "ImageTestSupport.h"
#include "foundation/Logger.h"

using namespace Kelvorane;
namespace fs = std::filesystem;
using imagetest::CodeOf;

namespace {

constexpr uid_t kNobody = 65534;

// One save of each writer, by the extension of the path.
struct Writer {
  const char* extension;
  std::function<void(const ImagePtr&, const std::string&)> save;
};
const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {".raw", [](const ImagePtr& i, const std::string& p) { i->Save(p.c_str()); }},
      {".png", [](const ImagePtr& i, const std::string& p) { i->Save(p.c_str()); }},
      {".jpg", [](const ImagePtr& i, const std::string& p) { i->Save(p.c_str()); }},
      {".bmp", [](const ImagePtr& i, const std::string& p) { i->Save(p.c_str()); }},
      {".tif", [](const ImagePtr& i, const std::string& p) { i->Save(p.c_str()); }},
      {".ppm", [](const ImagePtr& i, const std::string& p) { i->Save(p.c_str()); }},  // through FreeImage
      {".bmp", [](const ImagePtr& i, const std::string& p) { i->Save(p.c_str(), BMPOption{true}); }},
  };
  return writers;
}

ImagePtr Colour() {
  ImagePtr image = Image::Create(8, 4, 0, 0, PixelFormat_BGR8, nullptr);
  auto* data = static_cast<uint8_t*>(image->GetData());
  for (size_t i = 0; i < image->GetImageSize(); ++i) data[i] = uint8_t(i * 7);
  return image;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SaveTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("kelv_save_targets_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The names in the folder; a refused save leaves nothing of its own behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every writer is refused at path with -1001 and the failed-open text; check() then sees the
  // target as it was.
  void ExpectRefused(const std::string& name, const std::function<void(const std::string&)>& check) {
    const ImagePtr image = Colour();
    const std::vector<std::string> before = Entries();
    for (const Writer& w : Writers()) {
      const std::string path = Path(name + w.extension);
      SCOPED_TRACE(path);
      std::string message;
      EXPECT_EQ(CodeOf([&] { w.save(image, path); }, &message), KELVORANE_ERR_ERROR);
      EXPECT_EQ(message, "Failed to open file " + path + ".");
      check(path);
      EXPECT_EQ(Entries(), before) << "a refused save left something behind";
    }
  }
  fs::path dir_;
};

// A FIFO, a link to one and a directory are no regular files: never replaced, whoever saves.
TEST_F(SaveTargetTest, TargetsThatAreNoRegularFileAreRefused) {
  for (const Writer& w : Writers()) {
    ASSERT_TRUE(mkfifo(Path(std::string("fifo") + w.extension).c_str(), 0666) == 0 || errno == EEXIST);
    fs::create_directories(Path(std::string("folder") + w.extension));
    std::error_code twice;  // two writers share an extension
    fs::create_symlink(Path(std::string("fifo") + w.extension), Path(std::string("link") + w.extension), twice);
  }
  ExpectRefused("fifo", [](const std::string& path) { EXPECT_TRUE(fs::is_fifo(path)); });
  ExpectRefused("link", [](const std::string& path) {
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_TRUE(fs::is_fifo(path));
  });
  ExpectRefused("folder", [](const std::string& path) { EXPECT_TRUE(fs::is_empty(path)); });
}

// A device node (a copy of /dev/null's, which only root can make) stays a device node.
TEST_F(SaveTargetTest, DeviceNodesAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  struct stat null {};
  ASSERT_EQ(stat("/dev/null", &null), 0);
  for (const Writer& w : Writers()) {
    const std::string path = Path(std::string("null") + w.extension);
    if (!fs::exists(path)) {
      ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, null.st_rdev), 0) << std::strerror(errno);
    }
  }
  ExpectRefused("null", [&](const std::string& path) {
    struct stat status {};
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, null.st_rdev);
  });
}

// Runs f in a child process as the user nobody (no supplementary groups) and gives back what each of
// its lines said; needs root.
std::vector<std::string> AsNobody(const std::function<std::vector<std::string>()>& f) {
  int pipes[2];
  if (pipe(pipes) != 0) return {"no pipe"};
  const pid_t child = fork();
  if (child == 0) {
    close(pipes[0]);
    std::string out;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
      out = "could not become nobody\n";
    } else {
      for (const std::string& line : f()) out += line + "\n";
    }
    const ssize_t written = write(pipes[1], out.data(), out.size());
    _exit(written == ssize_t(out.size()) ? 0 : 1);
  }
  close(pipes[1]);
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;) all.append(buffer, size_t(n));
  close(pipes[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(all.substr(start, end - start));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) lines.push_back("the child failed");
  return lines;
}

std::string Outcome(const std::function<void()>& save) {
  std::string message;
  const Error code = CodeOf(save, &message);
  return std::to_string(int(code)) + " " + message;
}

// A write-protected file of another user in a folder everyone may write: a save by a user who may
// not write the file is refused and leaves it as it was; a file that user may write is replaced
// whole. Root may write any regular file, as an open for writing would, and replaces it.
TEST_F(SaveTargetTest, FilesTheProcessMayNotWriteAreRefused) {
  const ImagePtr image = Colour();
  const fs::path shared = dir_ / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);  // 0777, no sticky bit: anyone may rename over anything
  const bool root = geteuid() == 0;
  const uid_t other = root ? 1 : geteuid();  // root makes the files another user's
  for (const Writer& w : Writers()) {
    for (const char* name : {"protected", "writable"}) {
      const std::string path = (shared / (std::string(name) + w.extension)).string();
      if (fs::exists(path)) continue;
      { std::ofstream(path) << "precious"; }
      ASSERT_EQ(chmod(path.c_str(), std::string(name) == "protected" ? 0444 : 0666), 0);
      if (root) {
        ASSERT_EQ(chown(path.c_str(), other, other), 0);
      }
    }
  }
  auto saveAll = [&](const char* name) {
    std::vector<std::string> outcomes;
    for (const Writer& w : Writers()) {
      const std::string path = (shared / (std::string(name) + w.extension)).string();
      outcomes.push_back(Outcome([&] { w.save(image, path); }));
    }
    return outcomes;
  };
  auto expectUntouched = [&](const std::string& path, mode_t mode) {
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(Contents(path), "precious");
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(status.st_uid, other);
  };

  const std::vector<std::string> refused = root ? AsNobody([&] { return saveAll("protected"); }) : saveAll("protected");
  ASSERT_EQ(refused.size(), Writers().size()) << (refused.empty() ? "" : refused.back());
  for (size_t i = 0; i < refused.size(); ++i) {
    const std::string path = (shared / (std::string("protected") + Writers()[i].extension)).string();
    EXPECT_EQ(refused[i], std::to_string(int(KELVORANE_ERR_ERROR)) + " Failed to open file " + path + ".");
    expectUntouched(path, 0444);
  }

  const std::vector<std::string> replaced = root ? AsNobody([&] { return saveAll("writable"); }) : saveAll("writable");
  ASSERT_EQ(replaced.size(), Writers().size()) << (replaced.empty() ? "" : replaced.back());
  for (size_t i = 0; i < replaced.size(); ++i) {
    const std::string path = (shared / (std::string("writable") + Writers()[i].extension)).string();
    EXPECT_EQ(replaced[i], "0 ") << path;
    EXPECT_NE(Contents(path), "precious") << path;
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0666)) << path;
  }

  if (root) {
    for (const Writer& w : Writers()) {
      const std::string path = (shared / (std::string("protected") + w.extension)).string();
      w.save(image, path);
      EXPECT_NE(Contents(path), "precious") << path;
      EXPECT_EQ(fs::status(path).permissions(), fs::perms(0444)) << path;
    }
  }
  size_t parts = 0;
  for (const auto& entry : fs::directory_iterator(shared)) parts += entry.path().extension() == ".part";
  EXPECT_EQ(parts, 0u);
}

// A regular file is replaced by a new file put in its place in one step: whoever holds the old one
// (an open descriptor, another link) keeps all of its old contents, the path shows all of the new.
TEST_F(SaveTargetTest, WritableFilesAreReplacedWhole) {
  const ImagePtr image = Colour();
  const std::string path = Path("frame.raw");
  const std::string old(4096, 'o');
  { std::ofstream(path, std::ios::binary) << old; }
  fs::create_hard_link(path, Path("held"));
  std::ifstream held(path, std::ios::binary);
  image->Save(path.c_str());
  EXPECT_EQ(Contents(path), std::string(static_cast<const char*>(image->GetData()), image->GetImageSize()));
  EXPECT_EQ(Contents(Path("held")), old);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(held)), std::istreambuf_iterator<char>()), old);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"frame.raw", "held"}));
}

// Every writer, and the two formats only FreeImage writes, with the extension each takes by the path.
std::vector<Writer> EveryFormat() {
  std::vector<Writer> all = Writers();
  all.push_back({".pgm", [](const ImagePtr& i, const std::string& p) { i->Save(p.c_str()); }});
  all.push_back({".jp2", [](const ImagePtr& i, const std::string& p) { i->Save(p.c_str()); }});
  all.push_back({".payload", [](const ImagePtr& i, const std::string& p) { i->Save(p.c_str(), JPEG12_C); }});
  return all;
}

// A name may be as long as the folder's file system allows: the file written beside it first fits too,
// for every format, whether the save makes the file or replaces it.
TEST_F(SaveTargetTest, NamesOfEveryLegalLengthAreSaved) {
  const long longest = pathconf(dir_.c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 20);
  const ImagePtr image = Image::Create(64, 48, 0, 0, PixelFormat_BGR8, nullptr);  // large enough for JPEG 2000
  std::memset(image->GetData(), 0x5A, image->GetImageSize());
  for (const Writer& w : EveryFormat()) {
    for (const size_t length : {size_t(longest), size_t(longest) - 1, size_t(longest) - 13}) {
      const std::string name = std::string(length - std::strlen(w.extension), 'n') + w.extension;
      const std::string path = Path(name);
      SCOPED_TRACE(std::to_string(length) + " bytes, " + w.extension);
      for (int round = 0; round < 2; ++round) {  // made, then replaced
        std::string message;
        EXPECT_EQ(CodeOf([&] { w.save(image, path); }, &message), KELVORANE_ERR_SUCCESS) << message;
        EXPECT_EQ(Entries(), std::vector<std::string>{name});
      }
      fs::remove(path);
    }
  }
}

std::vector<std::string>& ErrorRecords() {
  static std::vector<std::string> records;
  return records;
}

void CollectErrorRecords(const log4cpp::LoggingEvent& event) {
  if (static_cast<int>(event.priority) == 300) ErrorRecords().push_back(event.message);
}

// What each writer answers for path, and whether an error record logged with it names the cause: each
// line "<code> <message> | <cause named or not>".
std::vector<std::string> SaveAndNameTheCause(const ImagePtr& image, const std::string& path, const std::string& cause) {
  static const bool registered = (CPPLogger::GetLogger(1).RegisterLogCallback(CollectErrorRecords), true);
  (void)registered;
  std::vector<std::string> lines;
  for (const Writer& w : Writers()) {
    ErrorRecords().clear();
    std::string message;
    const Error code = CodeOf([&] { w.save(image, path + w.extension); }, &message);
    bool named = false;
    for (const std::string& record : ErrorRecords())
      named =
          named || (record.find(cause) != std::string::npos && record.find(path + w.extension) != std::string::npos);
    lines.push_back(std::to_string(int(code)) + " " + message + (named ? " | cause named" : " | cause not named"));
  }
  return lines;
}

// A save that fails for a reason of the system's logs an error record that names the path and the
// system's text of that reason; the exception keeps the writer's own text. Creating a file beside the
// target needs write permission on its folder.
TEST_F(SaveTargetTest, FailedSavesLogTheirCause) {
  const ImagePtr image = Colour();
  const auto expectEach = [&](const std::vector<std::string>& lines, const std::string& path) {
    ASSERT_EQ(lines.size(), Writers().size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < lines.size(); ++i) {
      const Writer& w = Writers()[i];
      const std::string target = path + w.extension;
      const bool raw = std::string(w.extension) == ".raw";
      const char* format = std::string(w.extension) == ".png"   ? "PNG"
                           : std::string(w.extension) == ".jpg" ? "JPEG"
                           : std::string(w.extension) == ".bmp" ? "BMP"
                           : std::string(w.extension) == ".tif" ? "TIFF"
                                                                : "PPM";
      const std::string text = raw ? "Failed to open file " + target + "."
                                   : std::string(
                                         "Failed calling FreeImage to save image with pixel format BGR8 to "
                                         "output image format ") +
                                         format + " at " + target + ".";
      EXPECT_EQ(lines[i], std::to_string(int(KELVORANE_ERR_ERROR)) + " " + text + " | cause named") << target;
    }
  };
  const std::string missing = Path("missing/shot");
  expectEach(SaveAndNameTheCause(image, missing, "No such file or directory"), missing);

  const fs::path closed = dir_ / "closed";
  fs::create_directories(closed);
  fs::permissions(closed, fs::perms(0555));
  const std::string inClosed = (closed / "shot").string();
  const auto denied = [&] { return SaveAndNameTheCause(image, inClosed, "Permission denied"); };
  expectEach(geteuid() == 0 ? AsNobody(denied) : denied(), inClosed);
  fs::permissions(closed, fs::perms(0755));
}

}  // namespace
