#pragma once
#include <QPlainTextEdit>

class QMimeData;

namespace pond {

// A plain text edit that ignores pastes and drops carrying no data: Qt 6.4 reads past the empty
// format list of a cleared clipboard and crashes.
class Memo : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace pond
