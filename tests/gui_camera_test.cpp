// The receipt camera of the expense form, fed by a generated clip through the camera seam so
// that frames travel the real OpenCV read path.
#include <QDateTime>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "gui_view_helpers.h"
#include "main_qt.h"
#include "test_support.h"

using velmora_test::ModalDriver;

using velmora_test::click;

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Camera tests run against a temporary database with an admin account; the window's camera source
// is swapped through set_camera_opener.
class CameraTest : public velmora_test::TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
    }

    void TearDown() override {
        // Never leave a seam behind that could reach a real device in a later test.
        set_camera_opener(
            [] { return std::make_unique<cv::VideoCapture>("no-such-camera.avi", cv::CAP_ANY); });
        TempDbTest::TearDown();
    }

    // Every later start reads a fresh clip of this size; `opens` counts the handles made.
    void use_clip(int width, int height, int frames = 40) {
        // The clip name carries its size, so clips of different sizes in one test do not overwrite
        // each other.
        const std::string path = velmora_test::write_clip(
            dir() / ("clip_" + std::to_string(width) + "x" + std::to_string(height) + ".avi"), width, height,
            frames);
        // Captures this, so opens counts every capture the window asks for; tests use it to prove
        // that a second start reuses the open handle.
        set_camera_opener([this, path] {
            ++opens;
            return std::make_unique<cv::VideoCapture>(path, cv::CAP_ANY);
        });
    }

    // Builds the window straight from a user record, with no login, and shows the expense tab that
    // holds the camera controls.
    std::unique_ptr<VelmoraQt> open_window() {
        auto window = std::make_unique<VelmoraQt>(database::UserRecord{1, "admin", "admin"});
        window->show();
        window->tabs->setCurrentWidget(window->tab_expense);
        return window;
    }

    // Lists the relative "receipts" directory, or nothing if it is missing, sorted for stable
    // comparisons.
    static std::vector<std::string> receipt_files() {
        std::vector<std::string> names;
        if (fs::is_directory("receipts")) {
            for (const auto& entry : fs::directory_iterator("receipts")) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    int opens = 0;
};

TEST_F(CameraTest, StartingTwiceKeepsOneHandleAndOneTimer) {
    use_clip(640, 480);
    auto window = open_window();
    EXPECT_FALSE(window->timer->isActive());
    ModalDriver driver;
    click(*window, "Iniciar Cámara");
    ASSERT_NE(window->cap, nullptr);
    const cv::VideoCapture* first = window->cap.get();
    click(*window, "Iniciar Cámara");
    EXPECT_EQ(window->cap.get(), first);
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(window->timer->isActive());
    EXPECT_EQ(window->timer->interval(), 30);
    int running = 0;
    // Counts every active 30 ms child timer, so a second timer made by the repeated start would
    // show up as 2.
    for (auto* t : window->findChildren<QTimer*>()) {
        running += t->isActive() && t->interval() == 30 ? 1 : 0;
    }
    EXPECT_EQ(running, 1);
    // The running timer itself puts frames on the label.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->camera_label->pixmap().isNull(); }, 10000));
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
}

// Capture with no running camera opens nothing, writes nothing and leaves the status and the off
// text as they were.
TEST_F(CameraTest, CaptureBeforeStartDoesNothing) {
    use_clip(640, 480);
    auto window = open_window();
    ModalDriver driver;
    click(*window, "Capturar");
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(receipt_files().empty());
    EXPECT_FALSE(window->captured_path.has_value());
    EXPECT_TRUE(window->lbl_capture_status->text().isEmpty());
    EXPECT_EQ(window->camera_label->text(), "Cámara apagada");
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
}

TEST_F(CameraTest, PreviewKeepsTheFrameProportionsWithinTheLabel) {
    struct Case {
        int width, height;
        QSize preview;
    };
    // The label is 400x300 and the frame is scaled to fit it with its proportions kept. 1280x720
    // is limited by width: 400 by 400·720/1280 = 225. 640x480 fits exactly. 320x480 is limited by
    // height: 300·320/480 = 200 by 300.
    const Case cases[] = {{1280, 720, {400, 225}}, {640, 480, {400, 300}}, {320, 480, {200, 300}}};
    for (const auto& c : cases) {
        use_clip(c.width, c.height);
        auto window = open_window();
        window->start_camera();
        ASSERT_NE(window->cap, nullptr);
        window->timer->stop();  // one frame on demand, no ticking meanwhile
        window->update_frame();
        EXPECT_EQ(window->camera_label->pixmap().size(), c.preview) << c.width << "x" << c.height;
        EXPECT_EQ(window->camera_label->size(), QSize(400, 300));
        window->close();
    }
}

TEST_F(CameraTest, CaptureWritesTheFrameAtItsOwnSizeAndTurnsTheCameraOff) {
    use_clip(1280, 720);
    auto window = open_window();
    click(*window, "Iniciar Cámara");
    window->update_frame();
    // cacheKey identifies the pixmap, so a later equal key means the preview was not redrawn after
    // the capture.
    const qint64 shown = window->camera_label->pixmap().cacheKey();
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    click(*window, "Capturar");
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    ASSERT_TRUE(window->captured_path.has_value());
    const QString path = *window->captured_path;
    ASSERT_TRUE(path.startsWith("receipts/receipt_") && path.endsWith(".jpg")) << path.toStdString();
    // "receipts/receipt_" is 17 characters and ".jpg" is 4, so mid(17, size - 21) leaves just the
    // seconds digits.
    const qint64 seconds = path.mid(17, path.size() - 21).toLongLong();
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    // Formatting the seconds back must rebuild the whole path, which rules out a suffix or
    // padding.
    EXPECT_EQ(path, QStringLiteral("receipts/receipt_%1.jpg").arg(seconds));
    EXPECT_EQ(window->lbl_capture_status->text(), QStringLiteral("Guardado: receipt_%1.jpg").arg(seconds));

    const cv::Mat written = cv::imread(path.toStdString());
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.cols, 1280);
    EXPECT_EQ(written.rows, 720);
    EXPECT_EQ(written.channels(), 3);
    // The clip's background is mostly red; a file written after the preview's colour swap
    // would read back mostly blue.
    const cv::Vec3b corner = written.at<cv::Vec3b>(5, 5);
    // OpenCV stores pixels as BGR, so index 2 is red and index 0 is blue.
    EXPECT_GT(corner[2], corner[0]) << "red and blue swapped";

    // A capture releases the handle, stops the timer and leaves the last preview frame on screen.
    EXPECT_EQ(window->cap, nullptr);
    EXPECT_FALSE(window->timer->isActive());
    EXPECT_EQ(window->camera_label->pixmap().cacheKey(), shown);
}

// Two captures only share a name when they fall in the same second, so up to five tries are made.
// The camera is started before each capture because a capture turns it off.
TEST_F(CameraTest, ASecondCaptureInTheSameSecondGetsAFreeName) {
    use_clip(640, 480);
    auto window = open_window();
    QString first, second;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each try starts from an empty directory, so its first capture takes the plain name.
        fs::remove_all("receipts");
        window->start_camera();
        window->capture_image();
        ASSERT_TRUE(window->captured_path.has_value());
        first = *window->captured_path;
        const std::string first_bytes = file_bytes(first.toStdString());
        window->start_camera();
        window->capture_image();
        second = *window->captured_path;
        // chopped(4) drops ".jpg". A shared prefix means both captures fell in the same second, so
        // the second must take suffix _1 and leave the first file's bytes alone.
        if (second.startsWith(first.chopped(4))) {
            EXPECT_EQ(second, first.chopped(4) + "_1.jpg");
            EXPECT_EQ(file_bytes(first.toStdString()), first_bytes);
            // mid(9) drops "receipts/", since the status shows only the file name.
            EXPECT_EQ(window->lbl_capture_status->text(), "Guardado: " + second.mid(9));
            EXPECT_FALSE(cv::imread(second.toStdString()).empty());
            return;
        }
    }
    FAIL() << "captures kept straddling a second: " << first.toStdString() << " " << second.toStdString();
}

TEST_F(CameraTest, SmallestFreeSuffixIsUsed) {
    use_clip(640, 480);
    auto window = open_window();
    // Receipts of expenses already recorded in this second and the next few, with gaps.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Writing here relies on the window having already made the receipts directory. The plain
    // name, _1 and _3 are taken for five seconds in a row, so wherever the capture lands, the
    // smallest free name is _2 and none of these files change.
    for (qint64 s = now; s < now + 5; ++s) {
        for (const char* suffix : {"", "_1", "_3"}) {
            std::ofstream(fs::path("receipts") / ("receipt_" + std::to_string(s) + suffix + ".jpg"))
                << "kept";
        }
    }
    window->start_camera();
    window->capture_image();
    ASSERT_TRUE(window->captured_path.has_value());
    const QString path = *window->captured_path;
    EXPECT_TRUE(path.endsWith("_2.jpg")) << path.toStdString();
    for (qint64 s = now; s < now + 5; ++s) {
        for (const char* suffix : {"", "_1", "_3"}) {
            EXPECT_EQ(file_bytes(fs::path("receipts") / ("receipt_" + std::to_string(s) + suffix + ".jpg")),
                      "kept");
        }
    }
}

TEST_F(CameraTest, AClipThatRunsOutFreezesThePictureSilently) {
    // Once three frames have been read, every further read fails.
    constexpr int kFrames = 3;
    use_clip(640, 480, kFrames);
    auto window = open_window();
    ModalDriver driver;
    click(*window, "Iniciar Cámara");
    window->timer->stop();
    for (int i = 0; i < kFrames; ++i) {
        window->update_frame();
    }
    const qint64 last = window->camera_label->pixmap().cacheKey();
    ASSERT_FALSE(window->camera_label->pixmap().isNull());
    // Failed reads with the timer running leave the last frame, raise no box and keep the timer
    // going.
    window->timer->start();  // the running state, as the start left it
    for (int i = 0; i < 5; ++i) {
        window->update_frame();
    }
    EXPECT_EQ(window->camera_label->pixmap().cacheKey(), last);
    EXPECT_TRUE(window->timer->isActive());

    // With no frame to take, capture saves nothing and leaves the camera on; pressing start again
    // then reuses the handle, so opens stays 1.
    click(*window, "Capturar");
    EXPECT_FALSE(window->captured_path.has_value());
    EXPECT_TRUE(window->lbl_capture_status->text().isEmpty());
    EXPECT_TRUE(receipt_files().empty());
    EXPECT_NE(window->cap, nullptr);
    EXPECT_TRUE(window->timer->isActive());

    click(*window, "Iniciar Cámara");
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(window->camera_label->pixmap().cacheKey(), last);
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
}

// A device whose frames are not 8-bit BGR (a grey or a 16-bit sensor) must not bring the
// program down from inside the timer; such frames are skipped like failed reads.
class OddFrameCamera : public cv::VideoCapture {
public:
    // Stands in for a device that stays open and whose every read gives a 640x480 frame of the
    // chosen type, filled with 7.
    explicit OddFrameCamera(int type) : type_(type) {}
    bool isOpened() const override { return true; }
    bool read(cv::OutputArray image) override {
        cv::Mat(480, 640, type_, cv::Scalar::all(7)).copyTo(image);
        return true;
    }

private:
    int type_;
};

TEST_F(CameraTest, FramesThatAreNotColourAreSkipped) {
    // Covers one channel, four channels, 16-bit depth and float. For each, the label keeps its off
    // text with no pixmap, and the timer keeps running.
    for (const int type : {CV_8UC1, CV_8UC4, CV_16UC3, CV_32FC1}) {
        set_camera_opener([type] { return std::make_unique<OddFrameCamera>(type); });
        auto window = open_window();
        click(*window, "Iniciar Cámara");
        ASSERT_NE(window->cap, nullptr);
        window->update_frame();
        EXPECT_EQ(window->camera_label->text(), "Cámara apagada") << type;
        EXPECT_TRUE(window->camera_label->pixmap().isNull()) << type;
        EXPECT_TRUE(window->timer->isActive());
        window->close();
    }
}

TEST_F(CameraTest, ACameraThatDoesNotOpenIsReportedAndTheAreaStaysOff) {
    // One opener returns a capture that never opened, the other returns no object at all; both
    // must lead to the same error box and an off state.
    const std::function<std::unique_ptr<cv::VideoCapture>()> failing[] = {
        [] { return std::make_unique<cv::VideoCapture>(); },
        [] { return std::unique_ptr<cv::VideoCapture>(); },
    };
    for (const auto& opener : failing) {
        use_clip(640, 480);
        auto window = open_window();
        // A capture made earlier survives the failed start.
        window->start_camera();
        window->capture_image();
        ASSERT_TRUE(window->captured_path.has_value());
        const QString kept = *window->captured_path;
        const QString status = window->lbl_capture_status->text();

        set_camera_opener(opener);
        ModalDriver driver;
        driver.box("Error");
        click(*window, "Iniciar Cámara");
        EXPECT_TRUE(driver.finished());
        EXPECT_EQ(driver.texts, QStringList{"No se detecta cámara."});
        EXPECT_EQ(window->cap, nullptr);
        EXPECT_FALSE(window->timer->isActive());
        EXPECT_EQ(window->captured_path, kept);
        EXPECT_EQ(window->lbl_capture_status->text(), status);

        // Once a camera is there, the next press starts the preview normally.
        use_clip(640, 480);
        click(*window, "Iniciar Cámara");
        EXPECT_NE(window->cap, nullptr);
        EXPECT_TRUE(window->timer->isActive());
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
        window->close();
    }
}

TEST_F(CameraTest, AMissingReceiptsDirectoryIsRecreated) {
    use_clip(640, 480);
    auto window = open_window();
    // Opening the window makes the receipts directory; the capture must create it again after it
    // is removed.
    ASSERT_TRUE(fs::is_directory("receipts"));
    fs::remove_all("receipts");
    window->start_camera();
    window->capture_image();
    ASSERT_TRUE(window->captured_path.has_value());
    EXPECT_TRUE(fs::is_regular_file(window->captured_path->toStdString()));
    EXPECT_EQ(receipt_files().size(), 1u);
}

TEST_F(CameraTest, AReceiptThatCannotBeWrittenIsNotReportedAsSaved) {
    use_clip(640, 480);
    auto window = open_window();
    window->start_camera();
    window->capture_image();
    ASSERT_TRUE(window->captured_path.has_value());
    const QString kept = *window->captured_path;
    const QString status = window->lbl_capture_status->text();

    // Nothing can be written beneath a plain file of that name.
    fs::remove_all("receipts");
    std::ofstream("receipts") << "not a directory";
    // The earlier capture turned the camera off, so it is started again before the failing
    // capture.
    click(*window, "Iniciar Cámara");
    ModalDriver driver;
    driver.box("Error");
    click(*window, "Capturar");
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(driver.texts, QStringList{"No se pudo guardar la boleta."});
    EXPECT_EQ(window->captured_path, kept);
    EXPECT_EQ(window->lbl_capture_status->text(), status);
    // After a failed write the camera stays on, so the same press can be retried.
    EXPECT_NE(window->cap, nullptr);
    EXPECT_TRUE(window->timer->isActive());

    // The person can try again once the place is writable.
    fs::remove("receipts");
    click(*window, "Capturar");
    ASSERT_TRUE(window->captured_path.has_value());
    EXPECT_TRUE(fs::is_regular_file(window->captured_path->toStdString()));
    EXPECT_EQ(window->lbl_capture_status->text(), "Guardado: " + window->captured_path->mid(9));
    EXPECT_EQ(window->cap, nullptr);
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
}

TEST_F(CameraTest, ClosingTheMainWindowStopsThePreview) {
    use_clip(640, 480);
    for (const bool by_logout : {false, true}) {
        auto window = open_window();
        click(*window, "Iniciar Cámara");
        ASSERT_NE(window->cap, nullptr);
        ASSERT_TRUE(window->timer->isActive());
        // Logging out opens a login window, which is closed so the loop leaves nothing open.
        if (by_logout) {
            click(*window, "Cerrar Sesión");
            ASSERT_NE(window->login_window, nullptr);
            window->login_window->close();
        } else {
            window->close();
        }
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->cap, nullptr) << (by_logout ? "logout" : "close");
        EXPECT_FALSE(window->timer->isActive()) << (by_logout ? "logout" : "close");
    }
}

}  // namespace
