#include "ui/application.h"

#include <QApplication>

namespace pond {

void SetApplicationNames() {
  QCoreApplication::setOrganizationName(QString());
  QCoreApplication::setApplicationName("ponderalis");
}

}  // namespace pond
