// Every save of the window against what the name it writes may stand for: a symbolic link is
// followed to its target, a FIFO, a device node and a read-only file are refused with an error
// box and left as they were, and a writable file in a read-only folder is written in place.
#include <QFocusEvent>
#include <QPushButton>
#include <QToolButton>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "../support/unprivileged.h"
#include "ui/edit_dialog.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

namespace fs = std::filesystem;

mode_t Mode(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const std::string& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

struct Target {
  const char* what;
  bool asUser;  // needs a user without root's rights
  void (*make)(const std::string& path);
  const char* error;  // a part of the error text; nullptr when the save succeeds
  void (*check)(const std::string& path);
};

const Target targets[] = {
    {"symbolic link", false,
     [](const std::string& p) {
       Put(p + ".real", "old", 0666);
       fs::create_symlink(fs::path(p).filename().string() + ".real", p);
     },
     nullptr,
     [](const std::string& p) {
       EXPECT_TRUE(S_ISLNK(Mode(p)));
       EXPECT_NE(Bytes(p + ".real"), "old");
     }},
    {"FIFO", false, [](const std::string& p) { ::mkfifo(p.c_str(), 0666); }, "Not a regular file",
     [](const std::string& p) { EXPECT_TRUE(S_ISFIFO(Mode(p))); }},
    {"device node", false,
     [](const std::string& p) {
       if (::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) ::mkfifo(p.c_str(), 0666);
     },
     "Not a regular file", [](const std::string& p) { EXPECT_FALSE(S_ISREG(Mode(p))); }},
    {"read-only file", true, [](const std::string& p) { Put(p, "old", 0444); }, "Permission denied",
     [](const std::string& p) { EXPECT_EQ(Bytes(p), "old"); }},
    {"writable file in a read-only folder", true,
     [](const std::string& p) {
       Put(p, "old", 0666);
       ::chmod(fs::path(p).parent_path().c_str(), 0555);
     },
     nullptr,
     [](const std::string& p) {
       EXPECT_NE(Bytes(p), "old");
       EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(p).parent_path()),
                               fs::directory_iterator()),
                 1);
     }},
};

struct Save {
  const char* what;
  const char* name;  // of the file it writes, in a folder of its own; nullptr: the start file
  void (*run)(UiEnv& env, MainWindow& w, EditDlg& dlg, const std::string& path);
};

const Save saves[] = {
    {"Save", "t.tnf",
     [](UiEnv&, MainWindow& w, EditDlg&, const std::string& path) {
       w.session().CurrentFileName = path;
       w.Save1->trigger();
     }},
    {"Save As", "t.tnf",
     [](UiEnv& env, MainWindow& w, EditDlg&, const std::string& path) {
       env.prompts.saveAnswers.push_back(path);
       w.Saveas1->trigger();
     }},
    {"velocity reset", "t.tnf",
     [](UiEnv& env, MainWindow& w, EditDlg&, const std::string& path) {
       env.prompts.saveAnswers.push_back(path);
       w.Null00->click();
     }},
    {"editor OK", "t.tnf",
     [](UiEnv& env, MainWindow&, EditDlg& dlg, const std::string& path) {
       env.prompts.saveAnswers.push_back(path);
       dlg.EditDT->setText("0.25");
       dlg.OKBtn->click();
     }},
    {"editor Save As", "t.tnf",
     [](UiEnv& env, MainWindow&, EditDlg& dlg, const std::string& path) {
       env.prompts.saveAnswers.push_back(path);
       dlg.EditDT->setText("0.25");
       dlg.Saveas->click();
     }},
    {"commentary", "t.txt",
     [](UiEnv& env, MainWindow& w, EditDlg&, const std::string& path) {
       w.session().CurrentFileName = path.substr(0, path.size() - 4) + ".tnf";
       w.Comment->setPlainText("notes");
       env.prompts.confirmAnswers.push_back(true);
       QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
       QCoreApplication::sendEvent(w.Comment, &out);
     }},
    {"start file (by Save As)", nullptr,
     [](UiEnv& env, MainWindow& w, EditDlg&, const std::string&) {
       env.prompts.saveAnswers.push_back(env.Path("other.tnf"));
       w.Saveas1->trigger();
     }},
};

TEST(WindowSaves, FollowLinksRefuseWhatIsNoWritableFileAndWriteInPlaceWhereTheFolderForbids) {
  for (const Save& save : saves) {
    for (const Target& target : targets) {
      SCOPED_TRACE(std::string(save.what) + " to a " + target.what);
      UiEnv env;
      OpenToAll(env.Path(""));
      const std::string orbit = env.Path("orbit.tnf");
      WriteSystem(orbit, SampleSystem());
      env.WriteStart(orbit);
      OpenToAll(env.Path("ponderalis"));
      OpenToAll(env.StartFile());
      auto w = std::make_unique<MainWindow>();
      EditDlg dlg(w->state(), w->session(), w->record(), w->startFile(), w.get());
      ASSERT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];

      std::string path = env.StartFile();
      if (save.name) {
        fs::create_directory(env.Path("d"));
        OpenToAll(env.Path("d"));
        path = env.Path(std::string("d/") + save.name);
      } else {
        fs::remove(path);
      }
      target.make(path);
      {
        std::optional<Unprivileged> user;
        if (target.asUser && !user.emplace().Ok()) {
          std::printf("skipped (no user without root's rights): %s to a %s\n", save.what,
                      target.what);
          continue;
        }
        save.run(env, *w, dlg, path);
      }
      if (target.error) {
        ASSERT_EQ(env.prompts.errors.size(), 1u);
        EXPECT_NE(env.prompts.errors[0].find("\"" + path + "\": " + target.error),
                  std::string::npos)
            << env.prompts.errors[0];
      } else {
        EXPECT_TRUE(env.prompts.errors.empty()) << env.prompts.errors[0];
      }
      target.check(path);
      ::chmod(fs::path(path).parent_path().c_str(), 0777);  // for the clean-up
    }
  }
}

}  // namespace
}  // namespace pond::testing
