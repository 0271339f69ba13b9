#pragma once
// The gravon editor: every value of every taon and the time step, stored into the system the
// moment "&Yes" is pressed, and saved as a taon file by "OK" or "Save As". Created once at
// program start and reused, so the grid's current row and mode survive between showings.
//
// The fields are reloaded from the system when the dialog is shown and by the grid's click,
// not at every repaint: a repaint comes at moments the user does not choose and would throw
// away what was typed but not yet stored.
#include <QDialog>
#include <optional>
#include <string>

#include "model/taon_system.h"
#include "storage/taon_file.h"
#include "ui/session_state.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pond {

class StringGrid;

class EditDlg : public QDialog {
  Q_OBJECT
 public:
  // Works on the program's system, its file record buffer and its start file (path bound at
  // start-up); all three outlive the dialog.
  EditDlg(TaonSystem& sys, SessionState& session, TaonFileRecord& record,
          const std::string& startFile, QWidget* parent = nullptr);

  // The grid shows velocities instead of positions; only the grid's double-click changes it.
  bool EditorListVelocities = false;
  // Since the dialog was last shown: values stored with "Yes" and not written after, and
  // whether "OK" or "Save As" wrote a file.
  bool ValuesUnsaved = false;
  bool WroteFile = false;

  // --- handlers (each throws; the connected controls run them inside the error report)
  void FormShow();
  void DaonsTableClick();
  void DaonsTableDblClick();
  void SubmitClick();
  void OKBtnClick();
  void SaveasClick();

  void FillEditorGrid();
  void LoadEditorFields();

  // The taon being edited: the grid's current row (1 when there is none).
  int EditedRow() const;

  QLabel* LGlob;
  QLabel* Label16;
  QLabel* Label15;
  QLineEdit* EditDT;
  QLabel* Label12;
  QLabel* NumberOfTaon;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLineEdit* EditA;
  QLineEdit* EditB;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLineEdit* EditX;
  QLineEdit* EditY;
  QLineEdit* EditZ;
  QLabel* Label8;
  QLabel* Label9;
  QLabel* Label10;
  QLabel* Label11;
  QLineEdit* EditV;
  QLineEdit* EditU;
  QLineEdit* EditW;
  QCheckBox* DaoTrue;
  QPushButton* Submit;
  QPushButton* Saveas;
  StringGrid* DaonsTable;
  QLabel* Label13;
  QLineEdit* EditFileName;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void Wire();
  // Asks for a file name and writes the system with the field's dt; the name, or none when cancelled.
  std::optional<std::string> SaveToChosenFile();

  TaonSystem& sys_;
  SessionState& session_;
  TaonFileRecord& record_;
  const std::string& startFile_;
};

}  // namespace pond
