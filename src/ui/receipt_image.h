// Receipt photographs that arrive as image files (a phone's photo, a scan): decoded, turned
// upright and brought to a sensible size before they are stored as JPEG like a camera capture.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

// Longest side, in pixels, that a receipt from a file keeps: enough to read any paper receipt,
// small enough that a 48-megapixel photo does not become a 15 MB receipt.
inline constexpr int kReceiptMaxSide = 2000;

struct ReceiptImage {
    QImage image;     // upright, at most kReceiptMaxSide on its longest side, no transparency
    QByteArray jpeg;  // the same picture encoded as a new JPEG file
};

// Reads the image file at `path`: decoded with every image format Qt's plugins read here,
// turned upright from its EXIF orientation, scaled down so its longest side is at most
// kReceiptMaxSide (never enlarged), transparency laid over white. Nothing when the file does not
// decode as an image.
std::optional<ReceiptImage> load_receipt_image(const QString& path);

// The file dialog's name filter: every extension the installed image plugins read.
QString image_file_filter();
// Whether a file name's extension is one of those; dropped files are checked by decoding anyway.
QStringList readable_image_suffixes();
