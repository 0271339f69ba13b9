#include "ui/application.h"

#include <QApplication>

#include "ui/command_line.h"

namespace pond {

void SetApplicationNames() {
  QCoreApplication::setOrganizationName(QString());
  QCoreApplication::setApplicationName("ponderalis");
  QCoreApplication::setApplicationVersion(ProgramVersion());
}

}  // namespace pond
