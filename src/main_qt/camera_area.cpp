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

// The frame as JPEG with the encoder's default settings; nothing when it cannot be encoded.
std::optional<std::vector<unsigned char>> encode_jpeg(const cv::Mat& frame) {
    try {
        std::vector<unsigned char> jpeg;
        if (cv::imencode(".jpg", frame, jpeg)) {
            return jpeg;
        }
    } catch (const cv::Exception&) {
    }
    return std::nullopt;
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
    auto jpeg = encode_jpeg(frame);
    // On failure the preview goes on for another try.
    if (!jpeg) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("No se pudo guardar la boleta."));
        return;
    }
    if (use_receipt_jpeg(std::move(*jpeg))) {
        stop_camera();
    }
}

bool VelmoraQt::use_receipt_jpeg(std::vector<unsigned char> jpeg) {
    try {
        auto receipt = database::keep_receipt(receipt_dir.toStdString(), std::move(jpeg));
        captured_path = qstr(receipt.path);
        captured_receipt = std::move(receipt);
    } catch (const std::exception&) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("No se pudo guardar la boleta."));
        return false;
    }
    lbl_capture_status->setText(QStringLiteral("Guardado: %1").arg(QFileInfo(*captured_path).fileName()));
    return true;
}

void VelmoraQt::stop_camera() {
    timer->stop();
    cap.reset();
}
