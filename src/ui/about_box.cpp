#include "ui/about_box.h"
#include "ui/close_keys.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "ui/command_line.h"

namespace pond {

QPixmap ProgramPicture(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::black);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  const double s = size / 32.0;
  p.setPen(QPen(QColor(255, 0, 0), std::max(1.0, s)));
  p.drawLine(QPointF(6 * s, 24 * s), QPointF(16 * s, 6 * s));
  p.drawLine(QPointF(16 * s, 6 * s), QPointF(26 * s, 22 * s));
  p.setPen(QPen(QColor(255, 255, 255), std::max(1.0, s)));
  p.drawLine(QPointF(6 * s, 24 * s), QPointF(26 * s, 22 * s));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 255, 0));
  for (QPointF c : {QPointF(6, 24), QPointF(16, 6), QPointF(26, 22), QPointF(15, 16)})
    p.drawEllipse(c * s, 2.2 * s, 2.2 * s);
  return pm;
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  AddCloseKeys(this, false);  // Escape is a dialog's own
  setWindowTitle(tr("About"));
  setModal(true);
  setFixedSize(343, 222);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setGeometry(8, 8, 327, 169);

  auto* picture = new QLabel(panel);
  picture->setPixmap(ProgramPicture(64));
  picture->setGeometry(8, 8, 66, 66);

  auto* product = new QLabel("Ponderalis", panel);
  QFont big = product->font();
  big.setPixelSize(18);
  big.setBold(true);
  product->setFont(big);
  product->setGeometry(88, 12, 220, 24);

  auto* version = new QLabel(tr("Version %1, Qt %2").arg(ProgramVersion(), qVersion()), panel);
  version->setObjectName("version");
  version->setGeometry(88, 44, 230, 16);

  auto* copyright = new QLabel(tr("A simulator of taons in extended precision"), panel);
  copyright->setWordWrap(true);
  copyright->setGeometry(88, 62, 230, 36);

  auto* author = new QLabel(tr("Written by the Ponderalis developers"), panel);
  author->setGeometry(8, 112, 310, 16);

  auto* home = new QLabel(tr("Home page: none yet"), panel);
  home->setGeometry(8, 136, 310, 16);

  OKButton = new QPushButton(tr("OK"), this);
  OKButton->setGeometry(135, 186, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
  }
}

}  // namespace pond
