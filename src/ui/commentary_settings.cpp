#include "ui/commentary_settings.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

namespace pond {

namespace {

const char* const Context = "pond::CommentarySettings";

// English and, where the window speaks another language, its words too.
QString Either(const char* english) {
  const QString shown = QCoreApplication::translate(Context, english);
  QString words = QRegularExpression::escape(QString::fromUtf8(english));
  if (shown != QLatin1String(english)) words += '|' + QRegularExpression::escape(shown);
  return "(?:" + words + ")";
}

QString Caption(const char* english) {
  const QString shown = QCoreApplication::translate("pond::MainWindow", english);
  QString words = QRegularExpression::escape(QString::fromUtf8(english));
  if (shown != QLatin1String(english)) words += '|' + QRegularExpression::escape(shown);
  return "(" + words + ")";
}

}  // namespace

std::optional<CommentarySettings> ReadCommentarySettings(const std::vector<std::string>& lines) {
  [[maybe_unused]] static const char* const words[] = {
      QT_TRANSLATE_NOOP("pond::CommentarySettings", "Law:"),
      QT_TRANSLATE_NOOP("pond::CommentarySettings", "Cool:"),
      QT_TRANSLATE_NOOP("pond::CommentarySettings", "on"),
      QT_TRANSLATE_NOOP("pond::CommentarySettings", "off")};
  QStringList laws;
  for (const LawRow& row : LawRows) laws << Caption(row.caption);
  const QRegularExpression form(
      "^\\s*" + Either("Law:") + "\\s*(?:" + laws.join('|') + ")[^.]*\\.\\s*" + Either("Cool:") +
          "\\s*(" + Either("on") + "|" + Either("off") + ")(?!\\w)",
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  const QRegularExpression off("^\\s*" + Either("off") + "$",
                               QRegularExpression::CaseInsensitiveOption);
  const int n = std::min<int>(CommentarySettingsLines, static_cast<int>(lines.size()));
  for (int i = 0; i < n; ++i) {
    const QRegularExpressionMatch m = form.match(QString::fromStdString(lines[i]));
    if (!m.hasMatch()) continue;
    CommentarySettings s{LawRows[0].law, false};
    for (std::size_t k = 0; k < std::size(LawRows); ++k)
      if (m.capturedStart(static_cast<int>(k) + 1) >= 0) s.law = LawRows[k].law;
    s.cool = !off.match(m.captured(static_cast<int>(std::size(LawRows)) + 1)).hasMatch();
    return s;
  }
  return std::nullopt;
}

}  // namespace pond
