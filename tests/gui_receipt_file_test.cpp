// Receipts attached from image files: the file chooser and a drop on the preview, through the
// real dialog and the real image plugins, with EXIF orientation, scaling and transparency.
#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include <opencv2/videoio.hpp>

#include "gui_view_helpers.h"
#include "main_qt.h"
#include "test_support.h"

using namespace velmora_test;

namespace {

// A JPEG of `size`, left half red and right half blue, carrying an EXIF orientation tag written
// by hand: an APP1 segment right after the start-of-image marker, holding a little-endian TIFF
// header and one IFD entry (tag 0x0112, SHORT, the value).
QByteArray jpeg_with_orientation(QSize size, quint16 orientation) {
    QImage image(size, QImage::Format_RGB888);
    image.fill(Qt::blue);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width() / 2; ++x) {
            image.setPixelColor(x, y, Qt::red);
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    EXPECT_TRUE(writer.write(image));

    const auto le16 = [](quint16 v) {
        QByteArray bytes;
        bytes.append(char(v & 0xff)).append(char(v >> 8));
        return bytes;
    };
    const auto le32 = [&](quint32 v) { return le16(quint16(v & 0xffff)) + le16(quint16(v >> 16)); };
    QByteArray tiff = QByteArray("II*\0", 4) + le32(8);                      // header, first IFD at offset 8
    tiff += le16(1);                                                         // one entry
    tiff += le16(0x0112) + le16(3) + le32(1) + le16(orientation) + le16(0);  // Orientation, SHORT
    tiff += le32(0);                                                         // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const quint16 length = quint16(payload.size() + 2);
    QByteArray app1("\xFF\xE1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += payload;
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QColor average(const QImage& image, QRect area) {
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    }
    return QColor(int(r / n), int(g / n), int(b / n));
}

// Answers the file chooser with `path`, through the dialog's own widgets.
ModalDriver::Action choose(const QString& path) {
    return [path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        // Typed into the name field, as a person would; the dialog lists its folder in the
        // background, so picking from the list could race with that listing.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(path);
        EXPECT_EQ(dialog->selectedFiles(), QStringList{path});
        static_cast<QDialog*>(dialog)->accept();  // public in QDialog, dispatched to the chooser
    };
}

void drop_on(QWidget* target, const QString& path, bool* accepted_drag) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    *accepted_drag = enter.isAccepted();
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

class ReceiptFileTest : public TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
        order = make_order("OC-ADJ", 50000);
        window = std::make_unique<VelmoraQt>(database::UserRecord{1, "admin", "admin"});
        window->show();
        window->tabs->setCurrentWidget(window->tab_expense);
    }
    void TearDown() override {
        window.reset();
        set_camera_opener(
            [] { return std::make_unique<cv::VideoCapture>("no-such-camera.avi", cv::CAP_ANY); });
        TempDbTest::TearDown();
    }
    QString file(const char* name) const { return QString::fromStdString((dir() / name).string()); }

    std::int64_t order = 0;
    std::unique_ptr<VelmoraQt> window;
};

TEST_F(ReceiptFileTest, ChosenPhotoIsStoredUprightScaledAsANewJpeg) {
    // 4000 x 1000 as the sensor saw it; orientation 6 means "turn 90° clockwise to view".
    const QString original = file("telefono.jpg");
    write_file(original, jpeg_with_orientation({4000, 1000}, 6));

    ModalDriver driver;
    driver.then("Adjuntar Archivo", choose(original));
    click(*window, "📎 Adjuntar Archivo");
    ASSERT_TRUE(driver.finished());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();

    ASSERT_TRUE(window->captured_path.has_value());
    const QString stored = *window->captured_path;
    EXPECT_TRUE(stored.startsWith("receipts/receipt_") && stored.endsWith(".jpg")) << stored.toStdString();
    EXPECT_EQ(window->lbl_capture_status->text(), "Archivo adjunto: " + original);
    // The original may move or go; the receipt is a file of its own.
    QFile::remove(original);
    QFile copy(stored);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.peek(2) == QByteArray("\xFF\xD8", 2));
    const QImage image(stored);
    ASSERT_FALSE(image.isNull());
    // Turned upright (portrait), then the long side brought to 2,000 px.
    EXPECT_EQ(image.size(), QSize(500, 2000));
    // Turning clockwise brings the red left half to the top.
    EXPECT_GT(average(image, {100, 100, 300, 700}).red(), 200);
    EXPECT_LT(average(image, {100, 100, 300, 700}).blue(), 60);
    EXPECT_GT(average(image, {100, 1200, 300, 700}).blue(), 200);
    EXPECT_EQ(window->camera_label->pixmap().size(), QSize(75, 300));

    // It goes with the next expense like a capture.
    window->update_oc_dropdown();
    window->input_amount->setText("1500");
    ModalDriver saved;
    saved.box("Éxito");
    click(*window, "Guardar Gasto");
    ASSERT_TRUE(saved.finished());
    const auto rows = database::get_all_expenses(std::nullopt, "admin");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].receipt_path, stored.toStdString());
}

TEST_F(ReceiptFileTest, FilesThatAreNotImagesAreRefusedAndChangeNothing) {
    const QString photo = file("boleta.jpg");
    write_file(photo, jpeg_with_orientation({64, 48}, 1));
    window->attach_receipt_from(photo);
    ASSERT_TRUE(window->captured_path.has_value());
    const QString kept = *window->captured_path;
    const QString status = window->lbl_capture_status->text();

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"notas.txt", "Almuerzo 12.500\n"},
        {"falsa.jpg", "esto no es un JPEG"},
        {"cortada.jpg", jpeg_with_orientation({64, 48}, 1).left(20)},
        {"vacia.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file(c.name), c.bytes);
        ModalDriver driver;
        driver.then("Adjuntar Archivo", choose(file(c.name))).box("Error");
        click(*window, "📎 Adjuntar Archivo");
        EXPECT_TRUE(driver.finished());
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
        EXPECT_EQ(driver.texts, QStringList{"El archivo no es una imagen."});
        EXPECT_EQ(window->captured_path, kept);
        EXPECT_EQ(window->lbl_capture_status->text(), status);
    }
    // A cancelled chooser changes nothing either.
    ModalDriver cancelled;
    cancelled.then("Adjuntar Archivo", [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    click(*window, "📎 Adjuntar Archivo");
    EXPECT_TRUE(cancelled.finished());
    EXPECT_EQ(window->captured_path, kept);
    EXPECT_EQ(QDir("receipts").entryList(QDir::Files).size(), 1);
}

TEST_F(ReceiptFileTest, DroppedImageAndCameraCaptureReplaceEachOther) {
    // A PNG with a transparent half: the receipt lays it over white, as JPEG has no alpha.
    QImage png(200, 100, QImage::Format_ARGB32);
    png.fill(Qt::transparent);
    for (int y = 0; y < 100; ++y) {
        for (int x = 100; x < 200; ++x) {
            png.setPixelColor(x, y, Qt::black);
        }
    }
    const QString dropped = file("escaneo.png");
    ASSERT_TRUE(png.save(dropped));

    const std::string clip = write_clip(dir() / "clip.avi", 640, 480, 40);
    set_camera_opener([clip] { return std::make_unique<cv::VideoCapture>(clip, cv::CAP_ANY); });
    window->start_camera();
    ASSERT_NE(window->cap, nullptr);
    window->capture_image();
    ASSERT_TRUE(window->captured_path.has_value());
    const QString captured = *window->captured_path;

    // Dropping while the preview runs stops it, so the preview shows the file.
    window->start_camera();
    bool accepted = false;
    drop_on(window->camera_label, dropped, &accepted);
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(window->captured_path.has_value());
    EXPECT_NE(*window->captured_path, captured);
    EXPECT_EQ(window->lbl_capture_status->text(), "Archivo adjunto: " + dropped);
    EXPECT_EQ(window->cap, nullptr);
    EXPECT_FALSE(window->timer->isActive());
    EXPECT_EQ(window->camera_label->pixmap().size(), QSize(400, 200));
    const QImage stored(*window->captured_path);
    ASSERT_EQ(stored.size(), QSize(200, 100));
    EXPECT_GT(average(stored, {10, 10, 80, 80}).lightness(), 240);
    EXPECT_LT(average(stored, {110, 10, 80, 80}).lightness(), 15);

    // And a capture after it takes its place again.
    window->start_camera();
    window->capture_image();
    ASSERT_TRUE(window->captured_path.has_value());
    EXPECT_TRUE(window->lbl_capture_status->text().startsWith("Guardado: receipt_"));
    EXPECT_EQ(QImage(*window->captured_path).size(), QSize(640, 480));

    // Something that is not a file is not taken.
    QMimeData text;
    text.setText("hola");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->camera_label, &enter);
    EXPECT_FALSE(enter.isAccepted());
}

}  // namespace
