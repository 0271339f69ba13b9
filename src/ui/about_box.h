#pragma once
#include <QDialog>

class QPushButton;

namespace pond {

// The modal "About" box: a panel with the program's picture and texts, and an OK button.
class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* parent = nullptr);
  QPushButton* OKButton;

 protected:
  void showEvent(QShowEvent* event) override;
};

// The program's picture: a few green taons and a white centre-of-mass mark on black.
QPixmap ProgramPicture(int size);

}  // namespace pond
