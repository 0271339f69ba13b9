// What a save may replace, what it refuses, and what a killed or starved save leaves behind.
#include "storage/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

#include "../support/temp_dir.h"
#include "../support/unprivileged.h"
#include "storage/taon_file.h"
#include "storage/text_files.h"

namespace pond {
namespace {

namespace fs = std::filesystem;

// Small helpers for looking at files from outside the code under test. They work on full paths
// except Names, which takes a folder relative to the temporary one.
class AtomicFile : public testing::TempDirTest {
 public:
  using TempDirTest::Path;
  static void Put(const std::string& path, const std::string& bytes) {
    // The unnamed stream is closed at the end of the statement, so the bytes are in the file when
    // Put returns.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static mode_t Mode(const std::string& path) {
    // lstat looks at a link itself, not at its target, which is how the tests see that a link is
    // still a link. If the call fails, the zeroed struct gives mode 0, which matches no file type.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode;
  }
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_ino;
  }
  std::vector<std::string> Names(const std::string& folder = "") const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / folder)) names.push_back(e.path().filename());
    // A directory is listed in no fixed order, so the names are sorted to compare with a
    // written-out list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Runs the write and returns the text of its FileError, or "" if it went through. Other
  // exceptions pass on and fail the test.
  static std::string ErrorOf(const std::function<void()>& write) {
    try {
      write();
    } catch (const FileError& e) {
      return e.what();
    }
    return "";
  }
};

// Each case prepares a folder, names the path to write, and states the error text and what must be
// found afterwards. The cases are run once for each way of writing, so the three ways cannot drift
// apart in what they follow, replace or refuse.
TEST_F(AtomicFile, TargetsAreFollowedReplacedOrRefused) {
  struct Case {
    const char* what;
    bool asUser;  // needs a user without root's rights
    std::function<std::string(AtomicFile&)> make;  // returns the path to write
    std::string error;  // "" for success; else the text with % for the path
    std::function<void(AtomicFile&)> check;
  };
  const Case cases[] = {
      {"symbolic link: its target is written, the link stays", false,
       [](AtomicFile& t) {
         Put(t.Path("real.tnf"), "old");
         fs::create_symlink("real.tnf", t.Path("link.tnf"));
         return t.Path("link.tnf");
       },
       "",
       [](AtomicFile& t) {
         EXPECT_TRUE(S_ISLNK(Mode(t.Path("link.tnf"))));
         EXPECT_EQ(FileBytes(t.Path("real.tnf")), "new");
       }},
      {"chain of relative links into another folder", false,
       [](AtomicFile& t) {
         fs::create_directory(t.Path("sub"));
         Put(t.Path("sub/real.tnf"), "old");
         // This target is relative to sub, the link's own folder. Resolved against the folder of
         // a.tnf it would name a file that is not there, and the save would make a new one in the
         // wrong place.
         fs::create_symlink("real.tnf", t.Path("sub/b.tnf"));
         fs::create_symlink("sub/b.tnf", t.Path("a.tnf"));
         return t.Path("a.tnf");
       },
       "",
       [](AtomicFile& t) {
         EXPECT_EQ(FileBytes(t.Path("sub/real.tnf")), "new");
         EXPECT_TRUE(S_ISLNK(Mode(t.Path("sub/b.tnf"))));
         // Also shows that no temporary file stays behind in the folder of the real file.
         EXPECT_EQ(t.Names("sub"), (std::vector<std::string>{"b.tnf", "real.tnf"}));
       }},
      {"dangling link: its target is made", false,
       [](AtomicFile& t) {
         fs::create_symlink("made.tnf", t.Path("link.tnf"));
         return t.Path("link.tnf");
       },
       "",
       [](AtomicFile& t) {
         EXPECT_TRUE(S_ISLNK(Mode(t.Path("link.tnf"))));
         EXPECT_EQ(FileBytes(t.Path("made.tnf")), "new");
       }},
      {"link loop", false,
       [](AtomicFile& t) {
         fs::create_symlink("b", t.Path("a"));
         fs::create_symlink("a", t.Path("b"));
         return t.Path("a");
       },
       "Cannot write \"%\": Too many levels of symbolic links", nullptr},
      {"FIFO", false,
       [](AtomicFile& t) {
         ::mkfifo(t.Path("fifo").c_str(), 0666);
         return t.Path("fifo");
       },
       "Cannot write \"%\": Not a regular file", [](AtomicFile& t) { EXPECT_TRUE(S_ISFIFO(Mode(t.Path("fifo")))); }},
      {"link to a FIFO", false,
       [](AtomicFile& t) {
         ::mkfifo(t.Path("fifo").c_str(), 0666);
         // The error must name the link, the path the caller gave, and not the FIFO it leads to.
         fs::create_symlink("fifo", t.Path("link"));
         return t.Path("link");
       },
       "Cannot write \"%\": Not a regular file",
       [](AtomicFile& t) {
         EXPECT_TRUE(S_ISFIFO(Mode(t.Path("fifo"))));
         EXPECT_TRUE(S_ISLNK(Mode(t.Path("link"))));
       }},
      {"device node (the null device, made here)", false,
       [](AtomicFile& t) {
         // Made in the temporary folder: never risk a real device node.
         if (::mknod(t.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
           ::mkfifo(t.Path("null").c_str(), 0666);  // no right to make one: a FIFO stands in
         return t.Path("null");
       },
       "Cannot write \"%\": Not a regular file", [](AtomicFile& t) { EXPECT_FALSE(S_ISREG(Mode(t.Path("null")))); }},
      {"folder", false,
       [](AtomicFile& t) {
         fs::create_directory(t.Path("d"));
         return t.Path("d");
       },
       "Cannot write \"%\": Is a directory", nullptr},
      {"read-only file", true,
       [](AtomicFile& t) {
         // Root may write a file whatever its mode bits say, so this case means something only for
         // an ordinary user.
         Put(t.Path("ro.tnf"), "old");
         ::chmod(t.Path("ro.tnf").c_str(), 0444);
         return t.Path("ro.tnf");
       },
       "Cannot write \"%\": Permission denied",
       [](AtomicFile& t) {
         EXPECT_EQ(FileBytes(t.Path("ro.tnf")), "old");
         EXPECT_EQ(Mode(t.Path("ro.tnf")) & 0777, 0444u);
       }},
      {"link to a read-only file", true,
       [](AtomicFile& t) {
         Put(t.Path("ro.tnf"), "old");
         ::chmod(t.Path("ro.tnf").c_str(), 0444);
         fs::create_symlink("ro.tnf", t.Path("link.tnf"));
         return t.Path("link.tnf");
       },
       "Cannot write \"%\": Permission denied", [](AtomicFile& t) { EXPECT_EQ(FileBytes(t.Path("ro.tnf")), "old"); }},
      {"writable file in a read-only folder: written in place", true,
       [](AtomicFile& t) {
         fs::create_directory(t.Path("ro"));
         // The old text is longer than the new one on purpose: a write in place that did not cut
         // the file would leave "new and longer".
         Put(t.Path("ro/f.tnf"), "old and longer");
         ::chmod(t.Path("ro/f.tnf").c_str(), 0666);
         ::chmod(t.Path("ro").c_str(), 0555);
         return t.Path("ro/f.tnf");
       },
       "",
       [](AtomicFile& t) {
         EXPECT_EQ(FileBytes(t.Path("ro/f.tnf")), "new");
         EXPECT_EQ(t.Names("ro"), std::vector<std::string>{"f.tnf"});
       }},
      {"new file in a read-only folder", true,
       [](AtomicFile& t) {
         fs::create_directory(t.Path("ro"));
         ::chmod(t.Path("ro").c_str(), 0555);
         return t.Path("ro/f.tnf");
       },
       "Cannot create \"%\": Permission denied", [](AtomicFile& t) { EXPECT_TRUE(t.Names("ro").empty()); }},
      {"another user's writable file in a sticky folder: written in place", true,
       [](AtomicFile& t) {
         fs::create_directory(t.Path("sticky"));
         ::chmod(t.Path("sticky").c_str(), 01777);
         // In a sticky folder a file may be renamed over or removed only by its owner, the
         // folder's owner or root. The file is made before the change of user, so the writer owns
         // neither and can only write into it.
         Put(t.Path("sticky/f.tnf"), "old");
         ::chmod(t.Path("sticky/f.tnf").c_str(), 0666);
         return t.Path("sticky/f.tnf");
       },
       "",
       [](AtomicFile& t) {
         EXPECT_EQ(FileBytes(t.Path("sticky/f.tnf")), "new");
         EXPECT_EQ(t.Names("sticky"), std::vector<std::string>{"f.tnf"});
       }},
  };
  // Every way of writing follows the same rules: whole, streamed in pieces, and by name (as the
  // HDF5 library writes).
  const std::pair<const char*, std::function<void(const std::string&)>> writers[] = {
      {"whole", [](const std::string& path) { WriteFileAtomically(path, "new"); }},
      {"streamed",
       [](const std::string& path) {
         FileWriter w(path);
         w.Write("ne");
         w.Write("w");
         w.Commit();
       }},
      {"by name",
       [](const std::string& path) {
         // Here other code opens and writes the file by its name. The writer only says where the
         // bytes should go and puts them in place at Commit.
         FileWriter w(path);
         std::ofstream(w.WritePath(), std::ios::binary) << "new";
         w.Commit();
       }},
  };
  for (const auto& [how, write] : writers)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(how) + ": " + c.what);
      // The cases reuse names such as link.tnf and ro.tnf, and creating a link or folder that is
      // already there would fail, so each one gets its folder set up again.
      TearDown();
      SetUp();
      testing::OpenToAll(dir_.string());
      // The files are prepared before the change of user, with the rights of the test program
      // itself.
      const std::string path = c.make(*this);
      std::string error;
      {
        // The change of user lasts only for this block, so it covers the write and is over before
        // the checks. It is made just for cases that ask for it, as && stops at asUser; if no such
        // user can be had, the case is skipped with a note.
        std::optional<testing::Unprivileged> user;
        if (c.asUser && !user.emplace().Ok()) {
          std::printf("skipped (no user without root's rights): %s\n", c.what);
          continue;
        }
        error = ErrorOf([&] { write(path); });
      }
      std::string expected = c.error;
      // The placeholder stands for the path returned by make, which is known only now that the
      // folder exists.
      if (auto at = expected.find('%'); at != std::string::npos) expected.replace(at, 1, path);
      EXPECT_EQ(error, expected);
      if (c.check) c.check(*this);
    }
}

// A write given up (an error on the way, or the caller's own) leaves the old file and no
// temporary; a large streamed write comes out whole.
TEST_F(AtomicFile, UncommittedWritesLeaveTheOldFile) {
  Put(Path("t.csv"), "old");
  {
    // The writer goes out of scope without Commit, which is how a caller gives a write up.
    FileWriter w(Path("t.csv"));
    w.Write(std::string(300000, 'x'));
  }
  EXPECT_EQ(FileBytes(Path("t.csv")), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"t.csv"});
  std::string whole;
  FileWriter w(Path("t.csv"));
  // Pieces of uneven length: i = 98 adds one r, i = 193 adds 96. The same lines are gathered in
  // memory to compare with the file.
  for (int i = 0; i < 5000; ++i) {
    const std::string line = std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'r') + "\n";
    w.Write(line);
    whole += line;
  }
  w.Commit();
  EXPECT_EQ(FileBytes(Path("t.csv")), whole);
  EXPECT_EQ(Names(), std::vector<std::string>{"t.csv"});
}

TEST_F(AtomicFile, ReplacingKeepsTheModeAndANewFileFollowsTheUmask) {
  Put(Path("f"), "old");
  ::chmod(Path("f").c_str(), 0640);
  const ino_t before = Inode(Path("f"));
  WriteFileAtomically(Path("f"), "new");
  EXPECT_EQ(Mode(Path("f")) & 07777, 0640u);
  // The old and the new file exist side by side until the rename, so the new one cannot have been
  // given the old inode number. An equal number would mean a rewrite in place.
  EXPECT_NE(Inode(Path("f")), before);  // replaced, not rewritten
  // A new file gets 0666 without the bits of the mask: 027 gives 0640, 077 gives 0600 and 002
  // gives 0664.
  for (const mode_t mask : {027, 077, 002}) {
    const mode_t old = ::umask(mask);
    const std::string name = Path("g" + std::to_string(mask));
    WriteFileAtomically(name, "new");
    // umask can only be read by setting it, so this one call puts the old mask back and returns
    // the one the save left.
    EXPECT_EQ(::umask(old), mask);  // read, and left as it was
    EXPECT_EQ(Mode(name) & 07777, 0666u & ~mask);
  }
}

// A new file written plainly never touches one that is there, nor what a link points to.
TEST_F(AtomicFile, NewFileIsCreatedAndNeverReplacesOne) {
  // The length is given because a plain literal would end at the zero byte and test just "a".
  WriteNewFile(Path("n"), std::string("a\0b", 3));
  EXPECT_EQ(FileBytes(Path("n")), std::string("a\0b", 3));
  Put(Path("old"), "old");
  ::symlink(Path("old").c_str(), Path("link").c_str());
  for (const char* name : {"n", "old", "link"})
    EXPECT_NE(ErrorOf([&] { WriteNewFile(Path(name), "new"); }).find("Cannot create"),
              std::string::npos)
        << name;
  // Creating through the link failed above, and this shows that its target was not written either.
  EXPECT_EQ(FileBytes(Path("old")), "old");
  EXPECT_NE(ErrorOf([&] { WriteNewFile(Path("nowhere/x"), "new"); }).find("Cannot create"),
            std::string::npos);
}

TEST_F(AtomicFile, StaleTemporaryFilesOfOurPatternGoAtTheNextSave) {
  const std::vector<std::string> ours = {".a.tnf.Ab12Cd.part", ".a.tnf.000000.part"};
  const std::vector<std::string> kept = {
      ".a.tnf.Live01.part",   // a save in progress: its writer holds the lock
      ".b.tnf.Ab12Cd.part",   // another file's
      ".a.tnf.Ab12C.part",    // not our pattern
      ".a.tnf.Ab-2Cd.part",   // not our pattern
      "a.tnf.Ab12Cd",        // the user's, whatever it looks like
      "a.tnf"};
  for (const auto& n : ours) Put(Path(n), "stale");
  for (const auto& n : kept) Put(Path(n), "keep");
  // An flock lock belongs to the open file, not to the process. The save opens the temporary file
  // anew and is therefore refused the lock, although it runs in the same process.
  const int live = ::open(Path(".a.tnf.Live01.part").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  WriteFileAtomically(Path("a.tnf"), "new");
  ::close(live);
  // a.tnf is in the list already and is only replaced, so the names that remain are exactly the
  // kept ones.
  auto expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(FileBytes(Path("a.tnf")), "new");
}

// ".orbit.tnf.XXXXXX.part", six letters or digits in place of the X's.
bool IsTempName(const std::string& n) {
  const std::string head = ".orbit.tnf.", tail = ".part";
  // The length is compared first: it makes sure that n is long enough for the subtraction that
  // finds the tail. A full name has 11 + 6 + 5 = 22 characters.
  if (n.size() != head.size() + 6 + tail.size() || n.compare(0, head.size(), head) != 0 ||
      n.compare(n.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  return std::all_of(n.begin() + head.size(), n.end() - tail.size(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A child saves two contents in turn until it is killed at a random moment. After each kill the
// file must be one of the two in full, and anything else in the folder must look like a temporary
// file.
TEST_F(AtomicFile, KilledSavesLeaveTheOldOrTheNewFileAndTheNextSaveClearsUp) {
  const std::string file = Path("orbit.tnf");
  // Different letters and different lengths, so a mixed or shortened file equals neither.
  const std::string a(200000, 'a'), b(300000, 'b');
  WriteFileAtomically(file, a);
  // A fixed seed gives the same waiting times in each run, though the moment a kill hits still
  // varies with the machine.
  std::mt19937 random(20261215);
  int leftovers = 0;
  for (int kill = 0; kill < 50; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        // The loop has no end: the child leaves it only by being killed or by an exception. In the
        // second case it exits with 1, without running the rest of the test program, and the
        // parent sees that no signal ended it.
        for (int i = 0;; ++i) WriteFileAtomically(file, i % 2 ? a : b);
      } catch (...) {
      }
      ::_exit(1);
    }
    ::usleep(std::uniform_int_distribution<useconds_t>(200, 5000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself at kill " << kill;
    const std::string now = FileBytes(file);
    ASSERT_TRUE(now == a || now == b) << "torn at kill " << kill << ": " << now.size() << " bytes";
    for (const auto& n : Names()) {
      if (n == "orbit.tnf") continue;
      ++leftovers;
      EXPECT_TRUE(IsTempName(n)) << n;
    }
  }
  // Printed but not checked, as the number depends on where the kills happen to fall.
  std::printf("kills that left a temporary file: %d of 50\n", leftovers);
  // One last undisturbed save has to clear away what the killed ones left. The system drops a dead
  // process's locks, so its temporary files no longer count as in use.
  WriteFileAtomically(file, "c");
  EXPECT_EQ(Names(), std::vector<std::string>{"orbit.tnf"});
  EXPECT_EQ(FileBytes(file), "c");
}

TEST_F(AtomicFile, FullDiskKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const std::string disk = Path("small");
  fs::create_directory(disk);
  // Mounting needs rights that an ordinary user does not have, so without them the test is
  // skipped.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no small file system can be mounted here";
  // Unmounts when the test body ends, also on a failed check, so that the folder is free again
  // before the fixture cleans up. MNT_DETACH lets this work even if a file there is still open.
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  const std::string file = disk + "/orbit.tnf";
  // The first save takes 16 KiB of the 64 KiB. The second needs 256 KiB and must run out of space
  // whatever is freed meanwhile.
  WriteFileAtomically(file, std::string(16384, 'o'));
  EXPECT_EQ(ErrorOf([&] { WriteFileAtomically(file, std::string(262144, 'n')); }),
            "Cannot write \"" + file + "\": No space left on device");
  EXPECT_EQ(FileBytes(file), std::string(16384, 'o'));
  EXPECT_EQ(Names("small"), std::vector<std::string>{"orbit.tnf"});
}

TEST_F(AtomicFile, ReadingAFifoADeviceOrAFolderFailsAtOnce) {
  ::mkfifo(Path("fifo").c_str(), 0666);  // no writer: an ordinary open would wait for ever
  // A link to a FIFO must be refused like the FIFO itself, while the link to a text file further
  // down is followed.
  fs::create_symlink("fifo", Path("link"));
  ::mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3));
  fs::create_directory(Path("d"));
  Put(Path("text"), "a text\r\n");
  fs::create_symlink("text", Path("text-link"));
  ::alarm(20);  // a hang ends the test program instead of the whole run
  for (const char* name : {"fifo", "link", "null"}) {
    // Making a device node needs special rights, so "null" may be absent.
    if (!fs::exists(Path(name))) continue;
    SCOPED_TRACE(name);
    TaonFileRecord rec;
    // The Try functions answer with an empty result where ReadTaonFile throws, and the text it
    // throws is the one OpenFileForReading gives.
    EXPECT_FALSE(TryReadTaonFile(Path(name), rec));
    EXPECT_FALSE(TryReadStartFile(Path(name)));
    EXPECT_FALSE(TryReadCommentary(Path(name)));
    std::string error;
    EXPECT_EQ(OpenFileForReading(Path(name), error), -1);
    EXPECT_EQ(error, "Cannot open \"" + Path(name) + "\": Not a regular file");
    EXPECT_EQ(ErrorOf([&] { ReadTaonFile(Path(name), rec); }), error);
  }
  std::string error;
  EXPECT_EQ(OpenFileForReading(Path("d"), error), -1);
  EXPECT_EQ(error, "Cannot open \"" + Path("d") + "\": Is a directory");
  // An ordinary file behind a link is read as usual, without its line end.
  EXPECT_EQ(TryReadStartFile(Path("text-link")), "a text");
  ::alarm(0);
}

}  // namespace
}  // namespace pond
