// Centre of mass on demand, the readout reset, the velocity reset, and New.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <optional>

#include "ui/edit_dialog.h"
#include "ui/look.h"
#include "ui/main_window.h"
#include "ui/prompts.h"
#include "ui/string_grid.h"

namespace pond {

// Works on the listed texts, not on the arrays: the result belongs to the state last listed.
void MainWindow::CalculateCmClick() {
  auto row = [this](int r) {
    WeightedRow w;
    w.x = TextNumber(DaonsTable->Cell(3, r));
    w.y = TextNumber(DaonsTable->Cell(4, r));
    w.z = TextNumber(DaonsTable->Cell(5, r));
    w.a = TextNumber(DaonsTable->Cell(1, r));
    return w;
  };
  const WeightedRow r1 = row(1);
  const WeightedRow r3 = row(3);
  const WeightedRow r5 = row(5);
  const WeightedRow r7 = row(7);
  const Extended length = CentreOfMassLength(r1, r3, r5, r7);
  (session_.ListVelocities ? EditSpeedCm : EditVectorCm)->setText(NumberText(length));
}

void MainWindow::ResetCmClick() {
  EditCalPart1->setText("1");
  EditCalPart2->setText("3");
  EditCalPart3->setText("5");
  EditCalPart4->setText("7");
  EditVectorCm->setText("0");
  EditSpeedCm->setText("0");
}

void MainWindow::Null00Click() {
  if (session_.StructureMode || !session_.RunStopped) return;
  for (int k = 1; k <= sys_.TaonCount; ++k) {
    sys_.TaonV[k] = sys_.TaonU[k] = sys_.TaonW[k] = 0;
    sys_.NextV[k] = sys_.NextU[k] = sys_.NextW[k] = 0;
  }
  Null00->setText(tr("Yes Null"));
  SetTextColour(Null00, Maroon);
  FillListing();
  TaonsChanged = true;  // until the file below is written

  SaveUnderChosenName();  // as Save As saves; the commentary is not saved
}

// New does not clear the system: the editor opens on the current state.
void MainWindow::New1Click() {
  ForgetRunHistory();  // the editor may move any taon; the run waits while it is open
  if (!GravonEditor) return;
  const bool accepted = GravonEditor->exec() == QDialog::Accepted;
  if (GravonEditor->ValuesUnsaved) TaonsChanged = true;
  else if (GravonEditor->WroteFile) TaonsChanged = false;
  // The editor's Save As takes its time step even when the editor is then cancelled: the field
  // shows the one in force, or leaving it would put the old one back.
  EditDT->setText(NumberText(sys_.TimeStep));
  if (!accepted) return;
  session_.StructureMode = false;
  Go->setEnabled(true);
  Null00->setEnabled(true);
  FName->setText(QString::fromStdString(session_.CurrentFileName));
  sys_.StepCounter = 0;
  LTime->setText("0");
  DrawTaonScene();
  FillListing();
}

}  // namespace pond
