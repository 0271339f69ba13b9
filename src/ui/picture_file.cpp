/*
 * Encodes the whole PNG in memory first, so that WriteFileAtomically receives the finished bytes
 * in a single call.
 */
#include "ui/picture_file.h"

#include <QBuffer>
#include <QByteArray>

#include "storage/atomic_file.h"

namespace pond {

void WritePngFile(const std::string& path, const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  WriteFileAtomically(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace pond
