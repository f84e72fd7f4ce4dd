/*
 * Decodes a picture in stages: the size from the header, the pixel limit, the target size, and
 * only then the pixels.
 */
#include "Util/SafePicture.h"

#include <QBuffer>
#include <QImageReader>

Result<QImage> decode_picture(const QByteArray& bytes, const QSize& shown) {
    // QBuffer needs a modifiable array that outlives the reader.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return Failure{QStringLiteral("图片无法读取")};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // A rotation from the metadata could swap width and height, and the result would no longer
    // match target.
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return Failure{QStringLiteral("不是图片")};
    // Widened first, since 65536x65536 overflows an int.
    if (qint64(size.width()) * size.height() > MAX_PICTURE_PIXELS)
        return Failure{QStringLiteral("图片过大：%1x%2").arg(size.width()).arg(size.height())};
    QSize target = size;
    // 600x800 shown in 300x300 becomes 225x300; 5000x2 in 100x100 would get height 0, which is
    // raised to 1.
    if (shown.isValid() && (size.width() > shown.width() || size.height() > shown.height()))
        target = size.scaled(shown, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    reader.setScaledSize(target);
    QImage picture = reader.read();
    if (picture.isNull())
        return Failure{QStringLiteral("图片无法解码：%1").arg(reader.errorString())};
    // A reader that ignored the scaled size still hands on only the small picture.
    if (picture.size() != target)
        picture = picture.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}
