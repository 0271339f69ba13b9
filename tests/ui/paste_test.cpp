// Pasting into every text widget of the window and the editor while the clipboard holds nothing.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include "ui/edit_dialog.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

class Paste : public UiTest {
 protected:
  void TearDown() override { QApplication::clipboard()->clear(); }
  // A clipboard with data of no format at all, as a cleared clipboard of the window system gives.
  static void EmptyClipboard() { QApplication::clipboard()->setMimeData(new QMimeData); }
};

TEST_F(Paste, EmptyClipboardPastesNothingAndCrashesNothing) {
  auto w = MakeWindow();
  EditDlg dlg(w->state(), w->session(), w->record(), w->startFile(), w.get());
  EmptyClipboard();
  w->Comment->setPlainText("notes");
  w->CommentChanged = false;
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_V),
                                   QKeySequence(Qt::SHIFT | Qt::Key_Insert)})
    QTest::keySequence(w->Comment, keys);
  w->Comment->paste();
  EXPECT_EQ(w->Comment->toPlainText(), "notes");
  EXPECT_FALSE(w->CommentChanged);
  EXPECT_FALSE(w->Comment->canPaste());

  auto fields = w->findChildren<QLineEdit*>() + dlg.findChildren<QLineEdit*>();
  ASSERT_GE(fields.size(), 18);
  for (QLineEdit* field : fields) {
    const QString before = field->text();
    QTest::keySequence(field, QKeySequence(Qt::CTRL | Qt::Key_V));
    field->paste();
    EXPECT_EQ(field->text(), before) << field->objectName().toStdString();
  }

  // Text on the clipboard still pastes.
  QApplication::clipboard()->setText(" and more");
  w->Comment->moveCursor(QTextCursor::End);
  QTest::keySequence(w->Comment, QKeySequence(Qt::CTRL | Qt::Key_V));
  EXPECT_EQ(w->Comment->toPlainText(), "notes and more");
  EXPECT_TRUE(w->CommentChanged);
}

}  // namespace
}  // namespace pond::testing
