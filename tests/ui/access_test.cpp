// Keyboard and screen reader: every window closes with Ctrl+W (and the windows beside the main
// one with Escape), and the accessible trees of the main window and the editor name every
// caption, field, grid cell and grid corner.
#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>

#include "ui/about_box.h"
#include "ui/edit_dialog.h"
#include "ui/help_window.h"
#include "ui/readout_plot.h"
#include "ui/string_grid.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

// Role and name are copied out of the interface, so a list stays as it was when the window changes
// later.
struct Heard {
  QAccessible::Role role;
  QString name;
};

// Everything in the window's accessible tree, depth first.
std::vector<Heard> AccessibleTree(QWidget* window) {
  std::vector<Heard> heard;
  // A std::function, because the lambda has to call itself by name.
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
    // A null or invalid interface is left out together with everything below it.
    if (!a || !a->isValid()) return;
    heard.push_back({a->role(), a->text(QAccessible::Name)});
    for (int i = 0; i < a->childCount(); ++i) walk(a->child(i));
  };
  walk(QAccessible::queryAccessibleInterface(window));
  return heard;
}

bool HasName(const std::vector<Heard>& tree, const QString& name, QAccessible::Role role) {
  // One node must match both name and role, so a plain label reading dt does not stand in for a
  // field named dt.
  return std::any_of(tree.begin(), tree.end(),
                     [&](const Heard& h) { return h.name == name && h.role == role; });
}

// Controls a user acts on or reads: each needs a name of its own.
bool IsControl(QAccessible::Role role) {
  // Roles not listed, such as static text, are exempt from the check for an empty name.
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::Table:
    case QAccessible::ColumnHeader:
    case QAccessible::RowHeader:
    case QAccessible::PageTab:
    case QAccessible::Graphic:
    case QAccessible::Indicator:
      return true;
    default:
      return false;
  }
}

TEST_F(UiTest, AccessibleTreesNameEveryCaptionFieldCellAndCorner) {
  auto w = MakeWindow();  // the spiral: no taon is listed
  EditDlg editor(w->state(), w->session(), w->record(), w->startFile(), w.get());
  w->show();
  editor.show();
  editor.EditorListVelocities = true;
  // Filled after the velocity flag is set; the names expected from the editor include the headers
  // Velo and V(x).
  editor.FillEditorGrid();
  // Both trees are snapshots taken here, before the file is opened further down, so the main
  // window's corner is still expected to read =A= false.
  const auto main = AccessibleTree(w.get());
  const auto edit = AccessibleTree(&editor);

  for (const auto* tree : {&main, &edit})
    for (const Heard& h : *tree)
      if (IsControl(h.role)) {
        // Trimmed first, so a name made only of blanks counts as missing.
        EXPECT_FALSE(h.name.trimmed().isEmpty()) << "a control of role " << h.role;
      }

  using R = QAccessible::Role;
  const std::pair<QString, R> mainNames[] = {
      {"=A= false", R::ColumnHeader}, {"X", R::ColumnHeader}, {"48", R::RowHeader},
      {"Listing", R::Table}, {"n1", R::EditableText}, {"n4", R::EditableText},
      {"Long Vector Cm", R::EditableText}, {"Speed Cm", R::EditableText}, {"dt", R::EditableText},
      {"File Name", R::EditableText}, {"Commentary", R::EditableText},
      {"Calculation for Center mass", R::PushButton}, {"OnlyReset", R::PushButton},
      {"StopReset", R::CheckBox}, {"Cool", R::CheckBox}, {"Show Listing", R::CheckBox},
      {"E-Gravons", R::RadioButton}, {"PES-Gravons", R::RadioButton},
      {"Zoom in", R::PushButton}, {"Turn up (Teta)", R::PushButton}, {"Amplitude", R::Slider},
      {"Make null of velocity", R::PushButton}};
  for (const auto& [name, role] : mainNames)
    EXPECT_TRUE(HasName(main, name, role)) << "main window: " << name.toStdString();

  const std::pair<QString, R> editorNames[] = {
      {"Velo", R::ColumnHeader}, {"V(x)", R::ColumnHeader}, {"1", R::RowHeader},
      {"Gravons", R::Table}, {"A", R::EditableText}, {"W", R::EditableText},
      {"dt", R::EditableText}, {"FileName", R::EditableText}, {"There is Gravon", R::CheckBox},
      {"Save As", R::PushButton}, {"OK", R::PushButton}, {"Cancel", R::PushButton}};
  for (const auto& [name, role] : editorNames)
    EXPECT_TRUE(HasName(edit, name, role)) << "editor: " << name.toStdString();

  // The cells: texts as listed, each described by its column and row; the corner comes first.
  w->session().StructureMode = false;
  // Opening a system from a file gives the grid real contents, and its corner then reads =A= true.
  WriteSystem(env.Path("s.tnf"), SampleSystem());
  w->OpenTaonFile(env.Path("s.tnf"));
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(w->DaonsTable);
  // An assertion and not an expectation, since the lines below call through this pointer.
  ASSERT_NE(table->tableInterface(), nullptr);
  // Six columns by 49 rows, headers included: the header row and the rows numbered up to 48.
  EXPECT_EQ(table->childCount(), 6 * 49);
  EXPECT_EQ(table->child(0)->text(QAccessible::Name), "=A= true");
  // cellAt takes the row first, while Cell takes the column first, so (5, 3) and (3, 5) mean the
  // same cell.
  QAccessibleInterface* x5 = table->tableInterface()->cellAt(5, 3);
  EXPECT_EQ(x5->text(QAccessible::Name), w->DaonsTable->Cell(3, 5));
  EXPECT_EQ(x5->text(QAccessible::Description), "X, 5");
  // Children are numbered row by row from the corner at 0, six to a row, so row 5, column 3 has
  // index 33.
  EXPECT_EQ(table->indexOfChild(x5), 5 * 6 + 3);
  // The table's own columns and rows do not count the headers, so grid column 3 is its column 2
  // and grid row 5 its row 4.
  EXPECT_EQ(x5->rect().size(), QSize(w->DaonsTable->columnWidth(2), w->DaonsTable->rowHeight(4)));
  editor.hide();
}

// Ctrl+W closes every window, Escape the ones beside the main window; the main window asks
// first as its Exit does.
TEST_F(UiTest, EveryWindowClosesFromTheKeyboard) {
  auto w = MakeWindow();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  // The three windows are first opened through their own commands; the loop below then takes them
  // from the main window's pointers.
  w->Help1->trigger();
  w->RusHelpClick();
  w->ReadoutPlotClick();
  for (QWidget* window : std::initializer_list<QWidget*>{w->EnglishHelp, w->RussianHelp, w->Plot}) {
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
      // Shown again on each pass, because the key before it closed the window.
      window->show();
      QApplication::setActiveWindow(window);
      // Shortcuts work only in the active window, so the key must wait until activation has taken
      // effect.
      ASSERT_TRUE(QTest::qWaitForWindowActive(window));
      // Keys go to the widget with the focus, as they would from a real keyboard, or to the window
      // itself if none has it.
      QWidget* focus = window->focusWidget() ? window->focusWidget() : window;
      ASSERT_EQ(QApplication::activeWindow(), window) << focus->metaObject()->className();
      QTest::keySequence(focus, key);
      EXPECT_FALSE(window->isVisible()) << window->windowTitle().toStdString() << " "
                                        << key.toString().toStdString();
    }
  }

  EditDlg editor(w->state(), w->session(), w->record(), w->startFile(), w.get());
  for (QDialog* dialog : std::initializer_list<QDialog*>{&editor, w->AboutDialog}) {
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
      // show() returns at once where exec() would block, so the test can go on to send the key.
      dialog->show();
      QApplication::setActiveWindow(dialog);
      ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
      QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog;
      QTest::keySequence(focus, key);
      EXPECT_FALSE(dialog->isVisible()) << key.toString().toStdString();
      // Closing by either key has to count as cancelling, never as OK.
      EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
  }

  QApplication::setActiveWindow(w.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  w->Comment->setPlainText("typed");  // unsaved: closing asks
  // The answer is queued before the key is sent, because the question is asked while the window is
  // closing.
  env.prompts.askAnswers.push_back(Prompts::Answer::Cancel);
  // Sent to an edit field, so the shortcut has to work while the user is typing in one.
  QTest::keySequence(w->EditDT, QKeySequence(Qt::CTRL | Qt::Key_W));
  // Exactly one question was asked, and Cancel keeps the window open; the No queued next lets the
  // same key close it.
  EXPECT_EQ(env.prompts.shown.size(), 1u);
  EXPECT_TRUE(w->isVisible());
  env.prompts.askAnswers.push_back(Prompts::Answer::No);
  QTest::keySequence(w->EditDT, QKeySequence(Qt::CTRL | Qt::Key_W));
  EXPECT_FALSE(w->isVisible());
}

}  // namespace
}  // namespace pond::testing
