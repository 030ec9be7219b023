// Whole-file reading and atomic replacing, against the kinds of path a careless
// or hostile user hands over: folders, devices, pipes, links, oversized and
// mislabelled files, read-only modes, names at the length limit, signals.
#include "uFileIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FileIO : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kinetra_fileio_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Path(const std::string& name) const { return (dir / name).string(); }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  std::string Get(const std::string& name) const {
    std::string text;
    EXPECT_TRUE(ReadWholeFile(Path(name), text));
    return text;
  }
  // Entries of the folder other than the named ones: temporary files left over.
  int Others(std::initializer_list<std::string> known) const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
      if (std::find(known.begin(), known.end(), e.path().filename().string()) == known.end()) ++n;
    return n;
  }

  fs::path dir;
};

TEST_F(FileIO, ReadRefusesWhatIsNotAWholeRegularFile) {
  Put("small", "0123456789");
  fs::create_directory(dir / "folder");
  fs::create_symlink("/dev/zero", dir / "zero-link");
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    uint64_t limit;
    const char* reason;  // null: read
  };
  const Case cases[] = {
      {Path("small"), kReadFileLimit, nullptr},
      {Path("small"), 10, nullptr},
      {Path("small"), 9, "file too large (10 bytes; at most 9 bytes are read)"},
      {Path("none"), kReadFileLimit, "No such file or directory"},
      {Path("folder"), kReadFileLimit, "Is a directory"},
      {"/dev/zero", kReadFileLimit, "not a regular file"},
      {Path("zero-link"), kReadFileLimit, "not a regular file"},
      {Path("pipe"), kReadFileLimit, "not a regular file"},  // and does not wait for a writer
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes{1};
    TReadOptions options;
    options.limit = c.limit;
    const TFileResult r = ReadWholeFile(c.path, bytes, options);
    if (!c.reason) {
      EXPECT_TRUE(r) << c.path << ": " << r.reason;
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
      continue;
    }
    EXPECT_EQ(r.reason, c.reason) << c.path;
    EXPECT_EQ(r.Message(), c.path + ": " + c.reason);
    EXPECT_TRUE(bytes.empty()) << c.path;
  }
}

TEST_F(FileIO, ReadStopsAfterAMagicThatDiffers) {
  Put("right", "kinetra-and-the-rest");
  Put("wrong", "kinetrb-and-the-rest");
  Put("short", "kin");
  for (const auto& [name, want] : {std::pair{"right", "kinetra-and-the-rest"}, {"wrong", "kinetrb"},
                                   {"short", "kin"}}) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(Path(name), bytes, {.magic = "kinetra"})) << name;
    EXPECT_EQ(bytes, want) << name;
  }
}

TEST_F(FileIO, ReplaceKeepsModeAndLinksAndUsesShortTemporaryNames) {
  Put("doc", "old");
  ASSERT_EQ(::chmod(Path("doc").c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileAtomically(Path("doc"), "new", 3));
  EXPECT_EQ(Get("doc"), "new");
  struct stat st;
  ASSERT_EQ(::stat(Path("doc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A new file gets the mode any program would give it under the umask.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_TRUE(WriteFileAtomically(Path("fresh"), "x", 1));
  ASSERT_EQ(::stat(Path("fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);

  // Through a relative link and a link to that link: the target changes, the links stay.
  fs::create_directory(dir / "sub");
  Put("sub/target", "old");
  fs::create_symlink("sub/target", dir / "link");
  fs::create_symlink(dir / "link", dir / "link2");
  ASSERT_TRUE(WriteFileAtomically(Path("link2"), "through", 7));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::is_symlink(dir / "link2"));
  EXPECT_EQ(Get("sub/target"), "through");
  // A dangling link gets its target made.
  fs::create_symlink("sub/later", dir / "dangling");
  ASSERT_TRUE(WriteFileAtomically(Path("dangling"), "made", 4));
  EXPECT_EQ(Get("sub/later"), "made");
  EXPECT_EQ(Others({"doc", "fresh", "sub", "link", "link2", "dangling"}), 0);

  // A name at the file-name limit: the temporary name does not grow with it.
  const std::string longName(255, 'n');
  TAtomicFile file;
  ASSERT_TRUE(file.Open(Path(longName)));
  EXPECT_LE(fs::path(file.TempPath()).filename().string().size(), 10u);
  ASSERT_TRUE(file.Write("long", 4));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(Get(longName), "long");
}

TEST_F(FileIO, FailedOrDroppedReplaceLeavesTheOldFileAndNoTemporary) {
  Put("doc", "old");
  fs::create_directory(dir / "folder");
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {Path("missing/doc"), "No such file or directory"},
      {Path("folder"), "Is a directory"},
      {"/dev/null", "not a regular file"},
  };
  for (const Case& c : cases) {
    const TFileResult r = WriteFileAtomically(c.path, "new", 3);
    EXPECT_EQ(r.reason, c.reason) << c.path;
    EXPECT_EQ(r.path, c.path);
  }
  {
    TAtomicFile file;
    ASSERT_TRUE(file.Open(Path("doc")));
    ASSERT_TRUE(file.Write("half", 4));
  }  // dropped before Commit
  EXPECT_EQ(Get("doc"), "old");
  EXPECT_EQ(Others({"doc", "folder"}), 0);
}

TEST_F(FileIO, SignalsThatEndTheProgramRemoveTheTemporaryFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    Put("doc", "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TAtomicFile file;
      if (!file.Open(Path("doc")) || !file.Write("half", 4)) ::_exit(3);
      ::raise(sig);
      ::_exit(4);  // not reached: the signal ends the child
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig << " status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(Get("doc"), "old") << sig;
    EXPECT_EQ(Others({"doc"}), 0) << sig;
  }
}

}  // namespace
