// The camera area of the expense form: a live preview driven by the window's timer, and the
// capture that writes a receipt photograph as JPEG into the receipts directory.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "main_qt.h"

namespace {

// Preview frames are fitted into the label's fixed 400 x 300 area.
constexpr int kPreviewWidth = 400;
constexpr int kPreviewHeight = 300;
constexpr int kPreviewIntervalMs = 30;

std::function<std::unique_ptr<cv::VideoCapture>()>& camera_opener() {
    static std::function<std::unique_ptr<cv::VideoCapture>()> opener = [] {
        return std::make_unique<cv::VideoCapture>(0, cv::CAP_ANY);
    };
    return opener;
}

// "receipt_{seconds}.jpg", or "receipt_{seconds}_{n}.jpg" with the smallest free n when a
// capture in the same second already wrote one: a stored expense may reference it.
QString free_receipt_name(const QDir& dir) {
    const QString stem = QStringLiteral("receipt_%1").arg(QDateTime::currentSecsSinceEpoch());
    QString name = stem + QStringLiteral(".jpg");
    for (int n = 1; dir.exists(name); ++n) {
        name = QStringLiteral("%1_%2.jpg").arg(stem).arg(n);
    }
    return name;
}

bool write_jpeg(const QString& path, const cv::Mat& frame) {
    try {
        return cv::imwrite(QFile::encodeName(path).toStdString(), frame);
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace

void set_camera_opener(std::function<std::unique_ptr<cv::VideoCapture>()> opener) {
    camera_opener() = std::move(opener);
}

void VelmoraQt::start_camera() {
    if (cap) {
        return;
    }
    cap = camera_opener()();
    if (!cap || !cap->isOpened()) {
        cap.reset();
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("No se detecta cámara."));
        return;
    }
    timer->start(kPreviewIntervalMs);
}

void VelmoraQt::update_frame() {
    if (!cap) {
        return;
    }
    cv::Mat frame;
    cv::Mat rgb;
    try {
        if (!cap->read(frame) || frame.empty() || frame.type() != CV_8UC3) {
            return;
        }
        cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
    } catch (const cv::Exception&) {
        // A frame the preview cannot show is skipped like a failed read: an exception must
        // never ride the timer into Qt's event loop.
        return;
    }
    // Wrapped without a copy; the pixmap takes its own copy before `rgb` goes away.
    const QImage image(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step), QImage::Format_RGB888);
    camera_label->setPixmap(
        QPixmap::fromImage(image).scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio));
}

void VelmoraQt::capture_image() {
    if (!cap || !cap->isOpened()) {
        return;
    }
    cv::Mat frame;
    if (!cap->read(frame) || frame.empty()) {
        return;
    }
    QDir dir(receipt_dir);
    // The directory may have been removed while the program ran.
    QDir().mkpath(receipt_dir);
    const QString name = free_receipt_name(dir);
    const QString path = receipt_dir + QLatin1Char('/') + name;
    if (!write_jpeg(path, frame)) {
        // Nothing half-written may be taken for a receipt; the preview goes on for another try.
        QFile::remove(path);
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("No se pudo guardar la boleta."));
        return;
    }
    captured_path = path;
    lbl_capture_status->setText(QStringLiteral("Guardado: %1").arg(name));
    stop_camera();
}

void VelmoraQt::stop_camera() {
    timer->stop();
    cap.reset();
}
