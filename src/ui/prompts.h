#pragma once
// Every question and message the window puts to the user goes through one Prompts object, so
// tests can install a scripted one and read what would have been shown.
#include <QtGlobal>
#include <optional>
#include <string>

class QFileDialog;
class QWidget;

namespace pond {

// A file dialog's filter in the form "Description|pattern", e.g. "Taons files (*.tnf)|*.tnf",
// translated as a whole where it is shown.
struct FileFilter {
  std::string defaultExtension;  // without the dot, appended to a typed name that has none
  std::string filter;
  std::string caption = {};  // the dialog's title; empty: the usual one
};

inline const FileFilter TaonOpenFilter{"tnf",
    QT_TRANSLATE_NOOP("pond::Prompts", "Taons files (*.tnf)|*.tnf")};
inline const FileFilter TaonSaveFilter{"tnf",
    QT_TRANSLATE_NOOP("pond::Prompts", "Taons files (*tnf)|*.tnf")};

class Prompts {
 public:
  virtual ~Prompts() = default;
  // The chosen file's name, or nullopt when the user cancels. The open dialog accepts a typed
  // name of a file that does not exist; the save dialog replaces a file without asking. Both
  // start at `current`, the current file's name (see StartFileDialogAt).
  virtual std::optional<std::string> OpenFile(QWidget* parent, const FileFilter& filter,
                                              const std::string& current = {}) = 0;
  virtual std::optional<std::string> SaveFile(QWidget* parent, const FileFilter& filter,
                                              const std::string& current = {}) = 0;
  // Yes/No confirmation; true for Yes.
  virtual bool Confirm(QWidget* parent, const std::string& text) = 0;
  // Yes/No/Cancel question; closing the box is Cancel.
  enum class Answer { Yes, No, Cancel };
  virtual Answer Ask(QWidget* parent, const std::string& text) = 0;
  // Information with a single OK button.
  virtual void Information(QWidget* parent, const std::string& text) = 0;
  // The default error report's box.
  virtual void Error(QWidget* parent, const std::string& text) = 0;
};

// The Qt dialogs and message boxes, modal over the parent.
class QtPrompts : public Prompts {
 public:
  std::optional<std::string> OpenFile(QWidget* parent, const FileFilter& filter,
                                      const std::string& current = {}) override;
  std::optional<std::string> SaveFile(QWidget* parent, const FileFilter& filter,
                                      const std::string& current = {}) override;
  bool Confirm(QWidget* parent, const std::string& text) override;
  Answer Ask(QWidget* parent, const std::string& text) override;
  void Information(QWidget* parent, const std::string& text) override;
  void Error(QWidget* parent, const std::string& text) override;
};

// A file dialog opens in the current file's folder with its name filled in, or in the working
// folder when there is no current file (empty name) or its folder is gone.
void StartFileDialogAt(QFileDialog& dialog, const std::string& current);

// The prompts in use: the Qt ones unless another object was installed.
Prompts& CurrentPrompts();
// Installs p (not owned; nullptr restores the Qt prompts); returns the previous one.
Prompts* InstallPrompts(Prompts* p);

// Installs a Prompts object for the lifetime of the guard.
class ScopedPrompts {
 public:
  explicit ScopedPrompts(Prompts& p) : previous_(InstallPrompts(&p)) {}
  ~ScopedPrompts() { InstallPrompts(previous_); }
  ScopedPrompts(const ScopedPrompts&) = delete;
  ScopedPrompts& operator=(const ScopedPrompts&) = delete;

 private:
  Prompts* previous_;
};

}  // namespace pond
