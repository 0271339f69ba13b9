#pragma once
// Pictures saved as PNG files, replaced atomically as every file the program writes.
#include <QImage>
#include <string>

#include "ui/prompts.h"

namespace pond {

inline const FileFilter PngFilter{"png",
    QT_TRANSLATE_NOOP("pond::Prompts", "PNG pictures (*.png)|*.png")};
inline const FileFilter CsvFilter{"csv",
    QT_TRANSLATE_NOOP("pond::Prompts", "CSV files (*.csv)|*.csv")};

// Throws FileError when the file cannot be written.
void WritePngFile(const std::string& path, const QImage& image);

}  // namespace pond
