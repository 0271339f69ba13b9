// Every caption of the main window and the editor fits its control in the font in use, in
// every state it can show ("Stop", "Yes Null", "=A= false", "Velo").
#include <QCheckBox>
#include <QFontMetrics>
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
  QStyleOptionButton option;
  option.initFrom(w);
  if (qobject_cast<QCheckBox*>(w))
    return w->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, w).width();
  if (qobject_cast<QRadioButton*>(w))
    return w->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, w).width();
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    if (b->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    const int room = w->style()->subElementRect(QStyle::SE_PushButtonContents, &option, w).width();
    return b->icon().isNull() ? room : room - b->iconSize().width() - 4;
  }
  return w->contentsRect().width();
}

// The grid's corner cell.
QLabel* Corner(StringGrid* grid) { return qobject_cast<QLabel*>(grid->childAt(3, 3)); }

struct Caption {
  QWidget* control;
  QString text;
  int room = 0;  // 0: what the control leaves; else the room up to the next control
};

void ExpectFits(const std::vector<Caption>& captions) {
  for (const Caption& c : captions) {
    ASSERT_NE(c.control, nullptr) << c.text.toStdString();
    QString shown = c.text;
    shown.remove('&');
    const int width = QFontMetrics(c.control->font()).horizontalAdvance(shown);
    const int room = c.room > 0 ? c.room : TextRoom(c.control);
    EXPECT_LE(width, room) << '"' << c.text.toStdString() << "\" in " << c.control->width()
                           << " pixels";
  }
}

using Captions = UiTest;

TEST_F(Captions, MainWindowCaptionsFitTheirControls) {
  auto w = MakeWindow();
  w->resize(604, 431);
  QLabel* corner = Corner(w->DaonsTable);
  ExpectFits({
      {w->Blockade, w->Blockade->text()},
      {w->CheckBox1, w->CheckBox1->text()},
      {w->CalculateCm, "Calculation for Center mass"},
      {w->StopCm, "StopReset"},
      {w->ResetCm, "OnlyReset"},
      {w->EGravons, "E-Gravons"},
      {w->PEGravons, "PE-Gravons"},
      {w->PESGravons, "PES-Gravons"},
      {w->Label1, "Time:"},
      {w->ShowList, "Show Listing"},
      {w->Cool, "Cool"},
      {w->DtLabel, "dt ="},
      {w->Go, "Go"},
      {w->Go, "Stop"},
      {corner, "=A= false"},
      {corner, "=A= true"},
  });

  // The velocity reset's caption wraps and shrinks to fit its 25 pixels, and stays legible.
  auto* null00 = dynamic_cast<FitToolButton*>(w->Null00);
  ASSERT_NE(null00, nullptr);
  for (const char* text : {"0", "Yes Null"}) {
    null00->setText(text);
    const QFont font = null00->CaptionFont();
    const QRect room = null00->CaptionRect();
    const QRect need = null00->CaptionExtent(font);
    EXPECT_LE(need.width(), room.width()) << text;
    EXPECT_LE(need.height(), room.height()) << text;
    EXPECT_GE(font.pixelSize(), 8) << text;
  }
  EXPECT_LT(null00->CaptionFont().pixelSize(), 16) << "\"Yes Null\" is drawn smaller";
  null00->setText("0");
  EXPECT_EQ(null00->CaptionFont().pixelSize(), 16) << "\"0\" keeps its size";
}

TEST_F(Captions, EditorCaptionsFitTheirControls) {
  auto w = MakeWindow();
  EditDlg dlg(w->state(), w->record(), w->startFile(), w.get());
  QLabel* corner = Corner(dlg.DaonsTable);
  constexpr int Prompt = 24;  // a prompt's room before its field
  ExpectFits({
      {dlg.Label15, "dt =", Prompt},
      {dlg.Label2, "A =", Prompt},
      {dlg.Label3, "B =", Prompt},
      {dlg.Label5, "X =", Prompt},
      {dlg.Label6, "Y =", Prompt},
      {dlg.Label7, "Z =", Prompt},
      {dlg.Label9, "V =", Prompt},
      {dlg.Label10, "U =", Prompt},
      {dlg.Label11, "W =", Prompt},
      {dlg.NumberOfTaon, "48"},
      {dlg.DaoTrue, "There is Gravon"},
      {dlg.Submit, "&Yes"},
      {dlg.Saveas, "Save As"},
      {dlg.OKBtn, "OK"},
      {dlg.CancelBtn, "Cancel"},
      {corner, "Gravons"},
      {corner, "Velo"},
  });
  EXPECT_EQ(dlg.DaoTrue->size(), QSize(97, 17));
}

}  // namespace
}  // namespace pond::testing
