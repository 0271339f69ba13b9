/*
 * Both overrides ask HasData first, so a null source or one without formats never reaches the base
 * class.
 */
#include "ui/memo.h"

#include <QMimeData>

namespace pond {

namespace {

bool HasData(const QMimeData* source) { return source && !source->formats().isEmpty(); }

}  // namespace

bool Memo::canInsertFromMimeData(const QMimeData* source) const {
  return HasData(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void Memo::insertFromMimeData(const QMimeData* source) {
  if (HasData(source)) QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace pond
