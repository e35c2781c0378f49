// Interface figures: the administrator's main window built, loaded and shown; the save of an
// expense with the reloads it triggers; and one preview tick of the camera area. Each is
// measured against the bare work underneath it in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <iostream>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "bench_data.h"
#include "database.h"
#include "main_qt.h"

namespace {

using velmora_bench::bare_read;

// The statements behind the window's two lists, read bare.
constexpr const char* kOrdersSql =
    "SELECT po.id, po.code, po.description, po.budget, "
    "COALESCE((SELECT SUM(CASE e.status WHEN 'Aprobado' THEN e.approved_amount "
    "WHEN 'Aprobado Parcial' THEN e.approved_amount WHEN 'Rechazado' THEN 0 ELSE e.amount END) "
    "FROM expenses e WHERE e.purchase_order_id = po.id), 0), "
    "po.status FROM purchase_orders po ORDER BY po.id";
constexpr const char* kOrdersTypes = "ittddt";
constexpr const char* kHistorySql =
    "SELECT e.id, e.amount, e.category, e.description, e.receipt_path, e.date, po.code, e.status, "
    "e.approved_amount FROM expenses e JOIN purchase_orders po ON po.id = e.purchase_order_id "
    "ORDER BY e.date DESC";
constexpr const char* kHistoryTypes = "idttttttd";

// A camera that hands out the same frame at once, sharing its pixels: the tick is measured
// without any wait for a device.
class StillCamera : public cv::VideoCapture {
public:
    explicit StillCamera(cv::Mat frame) : frame_(std::move(frame)) {}
    bool isOpened() const override { return true; }
    bool read(cv::OutputArray image) override {
        image.assign(frame_);
        return true;
    }

private:
    cv::Mat frame_;
};

// Answers the message boxes a save opens, from inside their own modal loop: a zero-interval
// timer fires on the loop's first pass and presses OK, so the figure carries the cost of
// building and showing the box but no waiting on it.
class BoxAnswerer {
public:
    BoxAnswerer() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->windowTitle() + QStringLiteral(": ") + box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

void settle() {
    // Layout, expose and the first paint of the window arrive as posted events.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

template <class Fn>
benchmark::internal::Benchmark* add(const std::string& name, int iterations, int repetitions, Fn fn) {
    return benchmark::RegisterBenchmark(name.c_str(), fn)
        ->Iterations(iterations)
        ->Repetitions(repetitions)
        ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The main window makes a receipts directory in the working directory; keep it out of the
    // build tree.
    QTemporaryDir work;
    if (!work.isValid() || chdir(work.path().toLocal8Bit().constData()) != 0) {
        std::cerr << "no temporary working directory\n";
        return 1;
    }
    const std::filesystem::path dir = work.path().toStdString();
    const auto file = velmora_bench::ensure_dataset();
    const auto facts = velmora_bench::read_facts(file);
    const database::UserRecord admin{facts.admin_id, velmora_bench::kAdminName, database::kRoleAdmin};

    add("window/admin", 1, 7, [&](benchmark::State& state) {
        database::set_db_path(file);
        for (auto _ : state) {
            auto window = std::make_unique<VelmoraQt>(admin);
            window->show();
            settle();
            state.PauseTiming();
            state.counters["history_rows"] = window->history_model->rowCount();
            window.reset();
            settle();
            state.ResumeTiming();
        }
    })->Unit(benchmark::kMillisecond);
    add("ref/window_reads", 2, 7, [&](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(bare_read(file, kOrdersSql, kOrdersTypes));
            benchmark::DoNotOptimize(bare_read(file, kHistorySql, kHistoryTypes));
        }
    })->Unit(benchmark::kMillisecond);

    // Saves write, so they go to a copy; the window on it is built once and kept.
    const auto save_file = dir / "save.db";
    velmora_bench::copy_dataset(save_file);
    std::unique_ptr<VelmoraQt> save_window;
    add("save_expense", 2, 7, [&](benchmark::State& state) {
        database::set_db_path(save_file);
        if (!save_window) {
            save_window = std::make_unique<VelmoraQt>(admin);
            save_window->show();
            settle();
        }
        BoxAnswerer answerer;
        for (auto _ : state) {
            save_window->combo_ocs->setCurrentIndex(0);
            save_window->input_amount->setText(QStringLiteral("12500"));
            save_window->input_desc->setText(QStringLiteral("Peaje Ruta 5 Sur"));
            save_window->save_expense();
            settle();
        }
        if (answerer.texts.size() != static_cast<qsizetype>(state.iterations()) ||
            !answerer.texts.front().endsWith(QStringLiteral("Gasto guardado."))) {
            state.SkipWithError(
                ("unexpected boxes: " + answerer.texts.join(QStringLiteral(" | ")).toStdString()).c_str());
        }
    })->Unit(benchmark::kMillisecond);

    // The preview runs in a window over an empty file: its lists play no part in a tick.
    const auto camera_file = dir / "camera.db";
    std::unique_ptr<VelmoraQt> camera_window;
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        cv::Mat frame(height, width, CV_8UC3);
        cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
        add("tick/" + size, 200, 9, [&, frame](benchmark::State& state) {
            database::set_db_path(camera_file);
            if (!camera_window) {
                database::init_db();
                camera_window = std::make_unique<VelmoraQt>(database::UserRecord{1, "camara", "user"});
            }
            set_camera_opener([frame] { return std::make_unique<StillCamera>(frame); });
            camera_window->start_camera();
            // Ticks are driven by hand, one per iteration, never by the timer.
            camera_window->timer->stop();
            for (auto _ : state) {
                camera_window->update_frame();
            }
            const QPixmap shown = camera_window->camera_label->pixmap();
            state.counters["shown_width"] = shown.width();
            state.counters["shown_height"] = shown.height();
            camera_window->stop_camera();
        })->Unit(benchmark::kMicrosecond);
        add("ref/cvtcolor/" + size, 200, 9, [frame](benchmark::State& state) {
            for (auto _ : state) {
                cv::Mat rgb;
                cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
                benchmark::DoNotOptimize(rgb.data);
            }
        })->Unit(benchmark::kMicrosecond);
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    save_window.reset();
    camera_window.reset();
    return 0;
}
