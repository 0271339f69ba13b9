// Every caption of the main window and the editor fits its control in the font in use, in
// every state it can show ("Stop", "Yes Null", "=A= false", "Velo"), in every language.
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "ui/edit_dialog.h"
#include "ui/fit_tool_button.h"
#include "ui/string_grid.h"
#include "ui_test_support.h"

namespace pond::testing {
namespace {

// The width the control's style leaves for its text.
int TextRoom(QWidget* w) {
  // The style computes its rectangles from this option, which takes the control's current size and
  // state, so the control must have its final size before it is measured.
  QStyleOptionButton option;
  option.initFrom(w);
  // A check box gives part of its width to the box itself, so only the contents part counts as
  // room for text. A radio button is treated likewise below.
  if (qobject_cast<QCheckBox*>(w))
    return w->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, w).width();
  if (qobject_cast<QRadioButton*>(w))
    return w->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, w).width();
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    // initFrom knows nothing of default buttons, and a style may draw them with a wider frame. The
    // flag makes the measured rectangle match the drawn one.
    if (b->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    const int room = w->style()->subElementRect(QStyle::SE_PushButtonContents, &option, w).width();
    // An icon shares the contents with the text, so its width and a gap of 4 pixels come off: 60
    // pixels with a 16 pixel icon leave 40.
    return b->icon().isNull() ? room : room - b->iconSize().width() - 4;
  }
  return w->contentsRect().width();
}

// The grid's corner cell.
QLabel* Corner(StringGrid* grid) { return qobject_cast<QLabel*>(grid->childAt(3, 3)); }

// A text to measure against a control. The text need not be the one showing, so one control can
// appear several times, as Go does with "Go" and "Stop".
struct Caption {
  QWidget* control;
  QString text;
  int room = 0;  // 0: what the control leaves; else the room up to the next control
};

void ExpectFits(const std::vector<Caption>& captions) {
  for (const Caption& c : captions) {
    // A null control ends this helper at once and leaves the rest of the list unmeasured, because
    // TextRoom would dereference it.
    ASSERT_NE(c.control, nullptr) << c.text.toStdString();
    QString shown = c.text;
    // The ampersand marks the shortcut letter and is not drawn, so "&Yes" is measured as "Yes".
    shown.remove('&');
    const int width = QFontMetrics(c.control->font()).horizontalAdvance(shown);
    const int room = c.room > 0 ? c.room : TextRoom(c.control);
    EXPECT_LE(width, room) << '"' << c.text.toStdString() << "\" in " << c.control->width()
                           << " pixels";
  }
}

using Captions = LanguageUiTest;

QString Main(const char* text) { return Tr("pond::MainWindow", text); }
QString Editor(const char* text) { return Tr("pond::EditDlg", text); }

TEST_P(Captions, MainWindowCaptionsFitTheirControls) {
  auto w = MakeWindow();
  w->resize(604, 431);
  // Corner finds the label by position, 3 pixels in from the grid's top left. It gives null if
  // something else lies there, which ExpectFits reports.
  QLabel* corner = Corner(w->DaonsTable);
  ExpectFits({
      {w->Blockade, w->Blockade->text()},
      {w->CheckBox1, w->CheckBox1->text()},
      {w->CalculateCm, Main("Calculation for Center mass")},
      {w->StopCm, Main("StopReset")},
      {w->ResetCm, Main("OnlyReset")},
      {w->EGravons, Main("E-Gravons")},
      {w->PEGravons, Main("PE-Gravons")},
      {w->PESGravons, Main("PES-Gravons")},
      {w->Label1, Main("Time:")},
      {w->ShowList, Main("Show Listing")},
      {w->Cool, Main("Cool")},
      {w->DtLabel, Main("dt =")},
      {w->Go, Main("Go")},
      {w->Go, Main("Stop")},
      {corner, Main("=A= false")},
      {corner, Main("=A= true")},
      {w->RadioGroup1, Main("Formula"), w->RadioGroup1->width() - 16},
  });

  // The velocity reset's caption wraps and shrinks to fit its 25 pixels, and stays legible.
  auto* null00 = dynamic_cast<FitToolButton*>(w->Null00);
  ASSERT_NE(null00, nullptr);
  for (const QString& text : {QString("0"), Main("Yes Null")}) {
    // The text is really set here, unlike in ExpectFits, because the button picks its font for the
    // caption it holds.
    null00->setText(text);
    const QFont font = null00->CaptionFont();
    const QRect room = null00->CaptionRect();
    const QRect need = null00->CaptionExtent(font);
    EXPECT_LE(need.width(), room.width()) << text.toStdString();
    EXPECT_LE(need.height(), room.height()) << text.toStdString();
    // Without a lower bound, shrinking the font to nothing would satisfy the two checks above.
    EXPECT_GE(font.pixelSize(), 8) << text.toStdString();
  }
  // The loop ended with "Yes Null", so this reads the font chosen for that text.
  EXPECT_LT(null00->CaptionFont().pixelSize(), 16) << "\"Yes Null\" is drawn smaller";
  null00->setText("0");
  // The smaller font must not outlast the long caption.
  EXPECT_EQ(null00->CaptionFont().pixelSize(), 16) << "\"0\" keeps its size";
}

TEST_P(Captions, EditorCaptionsFitTheirControls) {
  auto w = MakeWindow();
  // The dialog is a stack object with the window as its parent. Declared after the window, it is
  // destroyed first and leaves the parent's child list, so the window does not delete it again.
  EditDlg dlg(w->state(), w->session(), w->record(), w->startFile(), w.get());
  QLabel* corner = Corner(dlg.DaonsTable);
  constexpr int Prompt = 24;  // a prompt's room before its field
  // A given room replaces the label's own width. For headings it is the distance between two left
  // edges: a heading at 10 with its neighbour at 110 has 100 pixels.
  ExpectFits({
      {dlg.Label15, Editor("dt ="), Prompt},
      {dlg.Label2, "A =", Prompt},
      {dlg.Label3, "B =", Prompt},
      {dlg.Label5, "X =", Prompt},
      {dlg.Label6, "Y =", Prompt},
      {dlg.Label7, "Z =", Prompt},
      {dlg.Label9, "V =", Prompt},
      {dlg.Label10, "U =", Prompt},
      {dlg.Label11, "W =", Prompt},
      {dlg.NumberOfTaon, "48"},
      {dlg.DaoTrue, Editor("There is Gravon")},
      {dlg.Submit, Editor("&Yes")},
      {dlg.Saveas, Editor("Save As")},
      {dlg.OKBtn, Editor("OK")},
      {dlg.CancelBtn, Editor("Cancel")},
      {corner, Editor("Gravons")},
      {corner, Editor("Velo")},
      // Headings, up to the next control on their right.
      {dlg.LGlob, Editor("Global parametrs"), dlg.Label12->x() - dlg.LGlob->x()},
      {dlg.Label16, Editor("Differential of time"), dlg.Label2->x() - dlg.Label16->x()},
      {dlg.Label12, Editor("Gravon"), dlg.NumberOfTaon->x() - dlg.Label12->x()},
      {dlg.Label1, Editor("Parametrs"), dlg.DaonsTable->x() - dlg.Label1->x()},
      {dlg.Label4, Editor("Coordinats"), dlg.DaonsTable->x() - dlg.Label4->x()},
      {dlg.Label8, Editor("VeloCity"), dlg.DaonsTable->x() - dlg.Label8->x()},
  });
  // The size is pinned so that a long translation has to fit the box as it is, not pass because
  // the box grew.
  EXPECT_EQ(dlg.DaoTrue->size(), QSize(97, 17));
}

INSTANTIATE_TEST_SUITE_P(Languages, Captions, ::testing::Values("en", "ru", "pl"), LanguageName);

}  // namespace
}  // namespace pond::testing
