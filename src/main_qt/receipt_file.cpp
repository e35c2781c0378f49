// Receipts from image files: "📎 Adjuntar Archivo" beside the camera buttons, and an image
// file dropped on the preview. Either becomes a new JPEG receipt exactly as a capture does.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

#include "main_qt.h"
#include "ui/receipt_image.h"

namespace {

// The first local file among dropped URLs, or an empty text.
QString dropped_file(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls()) {
        return {};
    }
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            return url.toLocalFile();
        }
    }
    return {};
}

// Lets the preview label take a dropped file without a QLabel subclass of its own.
class ReceiptDropFilter : public QObject {
public:
    ReceiptDropFilter(QWidget* target, std::function<void(const QString&)> on_drop)
        : QObject(target), on_drop_(std::move(on_drop)) {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!dropped_file(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString path = dropped_file(drop->mimeData());
            if (!path.isEmpty()) {
                drop->acceptProposedAction();
                on_drop_(path);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(const QString&)> on_drop_;
};

}  // namespace

void VelmoraQt::setup_receipt_file(QHBoxLayout* camera_buttons) {
    auto* attach_button = new QPushButton(QStringLiteral("📎 Adjuntar Archivo"));
    attach_button->setObjectName(QStringLiteral("attach_button"));
    connect(attach_button, &QPushButton::clicked, this, &VelmoraQt::attach_receipt_file);
    camera_buttons->addWidget(attach_button);
    new ReceiptDropFilter(camera_label, [this](const QString& path) { attach_receipt_from(path); });
}

void VelmoraQt::attach_receipt_file() {
    QFileDialog chooser(this, QStringLiteral("Adjuntar Archivo"));
    chooser.setObjectName(QStringLiteral("receipt_file_dialog"));
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setNameFilter(image_file_filter());
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return;
    }
    attach_receipt_from(chooser.selectedFiles().constFirst());
}

void VelmoraQt::attach_receipt_from(const QString& path) {
    const auto receipt = load_receipt_image(path);
    if (!receipt) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("El archivo no es una imagen."));
        return;
    }
    // A copy of the picture is kept, never the original's path: that file may move or go.
    // The same path as a capture's, so storage keeps it as it keeps a photograph.
    if (!use_receipt_jpeg(std::vector<unsigned char>(receipt->jpeg.begin(), receipt->jpeg.end()))) {
        return;
    }
    // An attached file takes the place of a capture, so a running preview stops to show it.
    stop_camera();
    camera_label->setPixmap(QPixmap::fromImage(receipt->image)
                                .scaled(camera_label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    lbl_capture_status->setText(QStringLiteral("Archivo adjunto: %1").arg(QDir::toNativeSeparators(path)));
}
