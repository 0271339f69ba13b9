#include "ui/edit_dialog.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <optional>

#include "storage/text_files.h"
#include "structures/structures.h"
#include "text/number_text.h"
#include "ui/close_keys.h"
#include "ui/error_report.h"
#include "ui/look.h"
#include "ui/number_fields.h"
#include "ui/numeric_key_filter.h"
#include "ui/prompts.h"
#include "ui/string_grid.h"

namespace pond {

namespace {

constexpr int ClientW = 787, ClientH = 449;

const FileFilter EditorSaveFilter{"tnf",
    QT_TRANSLATE_NOOP("pond::Prompts", "Taons files (*.tnf)|*.tnf")};

// A label sized to its text at its place.
QLabel* Label(QWidget* parent, const QString& text, int x, int y, int fontPixels = 0,
              bool bold = false, const QColor* colour = nullptr) {
  auto* l = new QLabel(text, parent);
  if (fontPixels > 0) l->setFont(PixelFont(fontPixels, bold));
  if (colour) SetTextColour(l, *colour);
  l->move(x, y);
  l->adjustSize();
  return l;
}

QLineEdit* Field(QWidget* parent, const QString& text, int x, int y, int w = 121, int h = 21) {
  auto* e = new QLineEdit(text, parent);
  e->setGeometry(x, y, w, h);
  return e;
}

QPushButton* Button(QWidget* parent, const QString& caption, int x, int y, int w, int h) {
  auto* b = new QPushButton(caption, parent);
  b->setGeometry(x, y, w, h);
  return b;
}

}  // namespace

EditDlg::EditDlg(TaonSystem& sys, SessionState& session, TaonFileRecord& record,
                 const std::string& startFile, QWidget* parent)
    : QDialog(parent), sys_(sys), session_(session), record_(record), startFile_(startFile) {
  setWindowTitle(tr(" Editing of gravon's values"));
  setFont(PixelFont(11));
  setModal(true);
  BuildControls();
  Wire();
  AddCloseKeys(this, false);  // Escape is Cancel's
  setFixedSize(ClientW, ClientH);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(ClientW / 2, ClientH / 2));
}

void EditDlg::BuildControls() {
  LGlob = Label(this, tr("Global parametrs"), 48, 8, 13, false, &Navy);
  Label16 = Label(this, tr("Differential of time"), 40, 32);
  Label15 = Label(this, "dt =", 16, 53, 13);
  EditDT = Field(this, "0,01", 40, 48);

  Label12 = Label(this, tr("Gravon"), 224, 8, 13, false, &Navy);
  NumberOfTaon = Label(this, "1", 272, 5, 16, true);
  NumberOfTaon->resize(48, NumberOfTaon->height());  // room for two digits

  Label1 = Label(this, tr("Parametrs"), 224, 32);
  Label2 = Label(this, "A =", 200, 56);
  Label3 = Label(this, "B =", 200, 88);
  EditA = Field(this, "0", 224, 48);
  EditB = Field(this, "0", 224, 80);

  Label4 = Label(this, tr("Coordinats"), 224, 112);
  Label5 = Label(this, "X =", 200, 136);
  Label6 = Label(this, "Y =", 200, 168);
  Label7 = Label(this, "Z =", 200, 200);
  EditX = Field(this, "0", 224, 128);
  EditY = Field(this, "0", 224, 160);
  EditZ = Field(this, "0", 224, 192);

  Label8 = Label(this, tr("VeloCity"), 224, 224);
  Label9 = Label(this, "V =", 200, 248);
  Label10 = Label(this, "U =", 200, 280);
  Label11 = Label(this, "W =", 200, 312);
  EditV = Field(this, "0", 224, 240);
  EditU = Field(this, "0", 224, 272);
  EditW = Field(this, "0", 224, 304);

  DaoTrue = new QCheckBox(tr("There is Gravon"), this);
  DaoTrue->setGeometry(224, 344, 97, 17);

  Submit = Button(this, tr("&Yes"), 200, 371, 75, 25);
  Submit->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  Submit->setDefault(true);
  Saveas = Button(this, tr("Save As"), 280, 371, 75, 25);

  DaonsTable = new StringGrid(6, 49, this);
  DaonsTable->setGeometry(386, 2, 397, 399);
  DaonsTable->SetDefaultColWidth(60);
  DaonsTable->SetDefaultRowHeight(18);
  DaonsTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  DaonsTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  Label13 = Label(this, tr("FileName"), 16, 400, 13, false, &Navy);
  EditFileName = Field(this, tr("EditFileName"), 8, 419, 593, 24);
  EditFileName->setFont(PixelFont(13, true));
  SetTextColour(EditFileName, Blue);

  // tr("&Yes") answers Enter from the fields; a button with the focus answers it itself.
  OKBtn = Button(this, tr("OK"), 623, 418, 75, 26);
  CancelBtn = Button(this, tr("Cancel"), 703, 418, 75, 26);

  for (QLineEdit* field : {EditA, EditB, EditX, EditY, EditZ, EditV, EditU, EditW, EditDT})
    NumericKeyFilter::Install(field);

  // Names for a screen reader: the fields' own letters, as their prompts show them.
  const std::pair<QWidget*, QString> names[] = {
      {EditDT, "dt"}, {EditA, "A"}, {EditB, "B"}, {EditX, "X"}, {EditY, "Y"}, {EditZ, "Z"},
      {EditV, "V"},   {EditU, "U"}, {EditW, "W"}, {EditFileName, tr("FileName")},
      {DaonsTable, tr("Gravons")}, {NumberOfTaon, tr("Gravon")}};
  for (const auto& [widget, name] : names) widget->setAccessibleName(name);
}

void EditDlg::Wire() {
  auto on = [this](auto* sender, auto signal, void (EditDlg::*handler)()) {
    connect(sender, signal, this,
            [this, handler] { RunReported(this, [this, handler] { (this->*handler)(); }); });
  };
  on(DaonsTable, &StringGrid::Click, &EditDlg::DaonsTableClick);
  on(DaonsTable, &StringGrid::DblClick, &EditDlg::DaonsTableDblClick);
  on(Submit, &QPushButton::clicked, &EditDlg::SubmitClick);
  on(Saveas, &QPushButton::clicked, &EditDlg::SaveasClick);
  // OK closes with OK whatever its handler met on the way.
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    RunReported(this, [this] { OKBtnClick(); });
    done(QDialog::Accepted);
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void EditDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  RunReported(this, [this] { FormShow(); });
}

int EditDlg::EditedRow() const {
  const int row = DaonsTable->CurrentRow();
  return row >= 1 ? row : 1;
}

void EditDlg::FormShow() {
  ValuesUnsaved = WroteFile = false;
  EditFileName->setText(QString::fromStdString(session_.CurrentFileName));
  LoadEditorFields();
  EditDT->setText(NumberText(sys_.TimeStep));
  FillEditorGrid();
}

void EditDlg::FillEditorGrid() {
  StringGridModel* grid = DaonsTable->Model();
  grid->BeginUpdate();
  const QStringList positionCaptions{tr("Gravons"), "A", "B", "X", "Y", "Z"};
  const QStringList velocityCaptions{tr("Velo"), "A", "B", "V(x)", "U(y)", "W(z)"};
  const QStringList& captions = EditorListVelocities ? velocityCaptions : positionCaptions;
  for (int c = 0; c < captions.size(); ++c) grid->SetCell(c, 0, captions[c]);
  for (int k = 1; k <= sys_.TaonCount; ++k) grid->SetCell(0, k, QString::number(k));
  for (int k = 1; k <= sys_.TaonCount; ++k) {
    if (!sys_.Present(k)) {
      for (int c = 1; c <= 5; ++c) grid->SetCell(c, k, QString());
      continue;
    }
    grid->SetCell(1, k, NumberText(sys_.TaonA[k]));
    grid->SetCell(2, k, NumberText(sys_.TaonB[k]));
    if (EditorListVelocities) {
      grid->SetCell(3, k, NumberText(sys_.TaonV[k]));
      grid->SetCell(4, k, NumberText(sys_.TaonU[k]));
      grid->SetCell(5, k, NumberText(sys_.TaonW[k]));
    } else {
      grid->SetCell(3, k, NumberText(sys_.TaonX[k]));
      grid->SetCell(4, k, NumberText(sys_.TaonY[k]));
      grid->SetCell(5, k, NumberText(sys_.TaonZ[k]));
    }
  }
  grid->EndUpdate();
}

void EditDlg::LoadEditorFields() {
  const int r = EditedRow();
  NumberOfTaon->setText(QString::number(r));
  EditA->setText(NumberText(sys_.TaonA[r]));
  EditB->setText(NumberText(sys_.TaonB[r]));
  EditX->setText(NumberText(sys_.TaonX[r]));
  EditY->setText(NumberText(sys_.TaonY[r]));
  EditZ->setText(NumberText(sys_.TaonZ[r]));
  EditV->setText(NumberText(sys_.TaonV[r]));
  EditU->setText(NumberText(sys_.TaonU[r]));
  EditW->setText(NumberText(sys_.TaonW[r]));
  DaoTrue->setChecked(sys_.Present(r));
}

void EditDlg::DaonsTableClick() {
  LoadEditorFields();
  FillEditorGrid();
}

void EditDlg::DaonsTableDblClick() {
  EditorListVelocities = !EditorListVelocities;
  FillEditorGrid();
}

void EditDlg::SubmitClick() {
  const int n = ParseInteger(NumberOfTaon->text().toStdString());
  ValuesUnsaved = true;  // from the first value stored
  // Each value is stored right after its own conversion: a failing field leaves the ones
  // before it stored.
  // A field left as shown keeps its value exactly: only changed texts are converted.
  sys_.TaonA[n] = FieldNumber(EditA->text(), sys_.TaonA[n]);
  sys_.TaonB[n] = FieldNumber(EditB->text(), sys_.TaonB[n]);
  sys_.TaonX[n] = FieldNumber(EditX->text(), sys_.TaonX[n]);
  sys_.TaonY[n] = FieldNumber(EditY->text(), sys_.TaonY[n]);
  sys_.TaonZ[n] = FieldNumber(EditZ->text(), sys_.TaonZ[n]);
  sys_.TaonV[n] = FieldNumber(EditV->text(), sys_.TaonV[n]);
  sys_.TaonU[n] = FieldNumber(EditU->text(), sys_.TaonU[n]);
  sys_.TaonW[n] = FieldNumber(EditW->text(), sys_.TaonW[n]);
  sys_.TaonPresent[n] = DaoTrue->isChecked() ? 1 : 0;
  FillEditorGrid();
}

void EditDlg::OKBtnClick() {
  // The submitted values are the ones that run after OK, whether or not a file gets written:
  // otherwise the listing would show them while the next Go restored the old ones.
  for (int k = 1; k <= sys_.TaonCount; ++k)
    if (sys_.Present(k)) SyncFromCommitted(sys_, session_, k);
  const std::optional<std::string> name = SaveToChosenFile();
  if (!name) return;
  session_.CurrentFileName = *name;
  session_.LastFileName = session_.CurrentFileName;
  WriteStartFile(startFile_, session_.LastFileName);
}

std::optional<std::string> EditDlg::SaveToChosenFile() {
  std::optional<std::string> name =
      CurrentPrompts().SaveFile(this, EditorSaveFilter, FileOfName(session_.CurrentFileName));
  if (!name) return name;
  sys_.TimeStep = FieldNumber(EditDT->text(), sys_.TimeStep);
  FillTaonRecord(sys_, record_);
  WriteTaonFile(*name, record_);
  ValuesUnsaved = false;
  WroteFile = true;
  return name;
}

void EditDlg::SaveasClick() {
  const std::optional<std::string> name = SaveToChosenFile();
  if (!name) return;
  // Shown once written: a refused time step or a failed write leaves the name it had.
  EditFileName->setText(QString::fromStdString(*name));
}

}  // namespace pond
