#include "ui/receipt_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace {
constexpr int kJpegQuality = 92;
}  // namespace

std::optional<ReceiptImage> load_receipt_image(const QString& path) {
    QImageReader reader(path);
    // Phones store the picture as the sensor saw it and say in EXIF how to turn it.
    reader.setAutoTransform(true);
    // The format is found from the content, so a photo named .png that is a JPEG still reads.
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    if (image.width() > kReceiptMaxSide || image.height() > kReceiptMaxSide) {
        image = image.scaled(kReceiptMaxSide, kReceiptMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // JPEG has no transparency: a PNG's transparent background would turn black.
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(flat)) {
        return std::nullopt;
    }
    return ReceiptImage{std::move(flat), std::move(jpeg)};
}

QStringList readable_image_suffixes() {
    QStringList suffixes;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        suffixes << QString::fromLatin1(format).toLower();
    }
    suffixes.removeDuplicates();
    return suffixes;
}

QString image_file_filter() {
    QStringList patterns;
    for (const QString& suffix : readable_image_suffixes()) {
        patterns << QStringLiteral("*.") + suffix;
        const QString upper = suffix.toUpper();
        if (upper != suffix) {
            patterns << QStringLiteral("*.") + upper;
        }
    }
    return QStringLiteral("Imágenes (%1);;Todos los archivos (*)").arg(patterns.join(QLatin1Char(' ')));
}
