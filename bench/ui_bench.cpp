// Interface figures: the administrator's main window built, loaded and shown; the save of an
// expense with the reloads it triggers; and one preview tick of the camera area. Each is
// measured against the bare work underneath it in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QTemporaryDir>

#include <iostream>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "bench_data.h"
#include "bench_gui.h"
#include "bench_window_rounds.h"
#include "database.h"
#include "main_qt.h"
#include "ui/record_query.h"
#include "ui/table_export.h"

namespace {

using velmora_bench::bare_read;

// The statements behind the window's two lists, read bare.
constexpr const char* kOrdersSql =
    "SELECT po.id, po.code, po.description, po.budget, "
    "COALESCE((SELECT SUM(CASE e.status WHEN 'Aprobado' THEN e.approved_amount "
    "WHEN 'Aprobado Parcial' THEN e.approved_amount WHEN 'Rechazado' THEN 0 ELSE e.amount END) "
    "FROM expenses e WHERE e.purchase_order_id = po.id), 0), "
    "po.status FROM purchase_orders po ORDER BY po.id";
// Six letters for the six columns; the computed spent total shares d with the budget.
constexpr const char* kOrdersTypes = "ittddt";
// The same history statement that storage runs for an administrator.
constexpr const char* kHistorySql =
    "SELECT e.id, e.amount, e.category, e.description, e.receipt_path, e.date, po.code, e.status, "
    "e.approved_amount FROM expenses e JOIN purchase_orders po ON po.id = e.purchase_order_id "
    "ORDER BY e.date DESC";
constexpr const char* kHistoryTypes = "idttttttd";

// A camera that hands out the same frame at once, sharing its pixels: the tick is measured
// without any wait for a device.
class StillCamera : public cv::VideoCapture {
public:
    // Takes the frame by value and moves it in, so the camera keeps its own reference to the
    // pixels.
    explicit StillCamera(cv::Mat frame) : frame_(std::move(frame)) {}
    // Reports itself open without touching any device.
    bool isOpened() const override { return true; }
    // Every call hands out the stored frame and succeeds, so the preview never reaches an end of
    // stream.
    bool read(cv::OutputArray image) override {
        image.assign(frame_);
        return true;
    }

private:
    cv::Mat frame_;
};

// Registers a benchmark with fixed iteration and repetition counts and measures wall-clock time,
// so time spent in Qt's event processing is counted. It returns the benchmark so each caller can
// chain its time unit.
template <class Fn>
benchmark::internal::Benchmark* add(const std::string& name, int iterations, int repetitions, Fn fn) {
    return benchmark::RegisterBenchmark(name.c_str(), fn)
        ->Iterations(iterations)
        ->Repetitions(repetitions)
        ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    velmora_bench::prefer_offscreen();
    QApplication app(argc, argv);
    // The temporary directory is removed when main returns. If entering it fails, the program
    // exits with status 1.
    QTemporaryDir work;
    if (!velmora_bench::enter_work_dir(work)) {
        return 1;
    }
    const std::filesystem::path dir = work.path().toStdString();
    const auto file = velmora_bench::ensure_dataset();
    const auto facts = velmora_bench::read_facts(file);
    const database::UserRecord admin{facts.admin_id, velmora_bench::kAdminName, database::kRoleAdmin};

    // Every benchmark sets its own database path first, because the path is process-wide and each
    // benchmark works on a different file.
    add("window/admin", 1, 7, [&](benchmark::State& state) {
        database::set_db_path(file);
        velmora_bench::window_rounds(state, admin);
    })->Unit(benchmark::kMillisecond);
    add("ref/window_reads", 2, 7, [&](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(bare_read(file, kOrdersSql, kOrdersTypes));
            benchmark::DoNotOptimize(bare_read(file, kHistorySql, kHistoryTypes));
        }
    })->Unit(benchmark::kMillisecond);

    // Saves write, so they go to a copy; the window on it is built once and kept.
    const auto save_file = dir / "save.db";
    // The copy is made once, before any benchmark runs; every save run writes into that same copy.
    velmora_bench::copy_dataset(save_file);
    // Outlives the lambda, so the window built by the first save run is kept for later ones.
    std::unique_ptr<VelmoraQt> save_window;
    add("save_expense", 2, 7, [&](benchmark::State& state) {
        database::set_db_path(save_file);
        velmora_bench::save_expense_rounds(state, save_window, admin);
    })->Unit(benchmark::kMillisecond);

    // The preview runs in a window over an empty file: its lists play no part in a tick.
    const auto camera_file = dir / "camera.db";
    std::unique_ptr<VelmoraQt> camera_window;
    // Each of the three frame sizes registers a tick benchmark and its cvtColor reference, for six
    // benchmarks in all.
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        // An 8-bit, three-channel frame filled with random values, so the conversion works on
        // varied pixels.
        cv::Mat frame(height, width, CV_8UC3);
        cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
        // The frame is captured by value because the lambda runs after this loop iteration has
        // ended. Copying a cv::Mat shares its pixel buffer rather than duplicating it.
        add("tick/" + size, 200, 9, [&, frame](benchmark::State& state) {
            database::set_db_path(camera_file);
            // The first tick benchmark creates the camera file with init_db and builds the window.
            // The later frame sizes reuse that window.
            if (!camera_window) {
                database::init_db();
                camera_window = std::make_unique<VelmoraQt>(database::UserRecord{1, "camara", "user"});
            }
            // The opener is replaced on every run, so start_camera gets a still camera holding
            // this run's frame size.
            set_camera_opener([frame] { return std::make_unique<StillCamera>(frame); });
            camera_window->start_camera();
            // Ticks are driven by hand, one per iteration, never by the timer.
            camera_window->timer->stop();
            for (auto _ : state) {
                camera_window->update_frame();
            }
            // The label's pixmap after the last tick is reported as counters, showing the size
            // that was actually displayed.
            const QPixmap shown = camera_window->camera_label->pixmap();
            state.counters["shown_width"] = shown.width();
            state.counters["shown_height"] = shown.height();
            // The camera is stopped so the next frame size starts from a stopped preview.
            camera_window->stop_camera();
        })->Unit(benchmark::kMicrosecond);
        // A new output Mat is made in every iteration, so its allocation is included alongside the
        // conversion.
        add("ref/cvtcolor/" + size, 200, 9, [frame](benchmark::State& state) {
            for (auto _ : state) {
                cv::Mat rgb;
                cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
                benchmark::DoNotOptimize(rgb.data);
            }
        })->Unit(benchmark::kMicrosecond);
    }

    // Finding and exporting in the history of the administrator's window over the whole data set.
    std::unique_ptr<VelmoraQt> history_window;
    // The history window is built once, on the first history benchmark that needs it. It is shown,
    // switched to the dashboard tab and settled, and later calls only reset the database path.
    const auto history = [&]() -> VelmoraQt& {
        database::set_db_path(file);
        if (!history_window) {
            history_window = std::make_unique<VelmoraQt>(admin);
            history_window->show();
            history_window->tabs->setCurrentWidget(history_window->tab_dashboard);
            velmora_bench::settle();
        }
        return *history_window;
    };
    // One keystroke: the first two letters of "materiales" typed in turn, the table repainted.
    add("history/search_keystroke", 10, 9, [&](benchmark::State& state) {
        VelmoraQt& window = history();
        // Clearing first means the first keystroke really changes the text.
        window.history_search->clear();
        velmora_bench::settle();
        // Iterations alternate between "m" and "ma". With 10 iterations the last text set is "ma",
        // so shown_rows is read after "ma".
        bool longer = false;
        for (auto _ : state) {
            window.history_search->setText(longer ? QStringLiteral("ma") : QStringLiteral("m"));
            velmora_bench::settle();
            longer = !longer;
        }
        state.counters["shown_rows"] = window.history_model->rowCount();
        // The search is cleared again so later benchmarks see the whole history.
        window.history_search->clear();
    })->Unit(benchmark::kMillisecond);
    add("ref/search_scan", 10, 9, [&](benchmark::State& state) {
        // The model's own rows, taken once outside the timed loop.
        const auto& rows = history().history_model->rows();
        bool longer = false;
        for (auto _ : state) {
            // Case-sensitive byte search over the raw texts, collecting matching positions.
            const std::string word = longer ? "ma" : "m";
            std::vector<int> shown;
            // Reserved to the full row count, so growing the vector never costs time inside the
            // scan.
            shown.reserve(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const auto& r = rows[i];
                if (r.code.find(word) != std::string::npos || r.category.find(word) != std::string::npos ||
                    (r.description && r.description->find(word) != std::string::npos)) {
                    shown.push_back(static_cast<int>(i));
                }
            }
            benchmark::DoNotOptimize(shown.data());
            longer = !longer;
        }
    })->Unit(benchmark::kMillisecond);

    // A click on "Monto": up, then down, the table repainted.
    add("history/sort_amount", 4, 9, [&](benchmark::State& state) {
        VelmoraQt& window = history();
        bool up = true;
        for (auto _ : state) {
            // Sorts on column 4, alternating ascending and descending, and settles so the repaint
            // is timed as well.
            window.history_query->sort(4, up ? Qt::AscendingOrder : Qt::DescendingOrder);
            velmora_bench::settle();
            up = !up;
        }
        // Asks for sort column -1 afterwards, so later benchmarks do not inherit the amount order.
        window.history_query->sort(-1, Qt::AscendingOrder);
        velmora_bench::settle();
    })->Unit(benchmark::kMillisecond);
    add("ref/stable_sort_amount", 4, 9, [&](benchmark::State& state) {
        const auto& rows = history().history_model->rows();
        bool up = true;
        for (auto _ : state) {
            // A fresh index vector 0..n-1 every iteration. The stable sort keeps equal amounts in
            // load order, and the direction flips each time as the click benchmark does.
            std::vector<int> order(rows.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                const double x = rows[static_cast<std::size_t>(a)].amount;
                const double y = rows[static_cast<std::size_t>(b)].amount;
                return up ? x < y : y < x;
            });
            benchmark::DoNotOptimize(order.data());
            up = !up;
        }
    })->Unit(benchmark::kMillisecond);

    // Everything exported, as "Exportar…" writes it once the file is chosen.
    const auto all_rows = [&] {
        // Converts every history row with export_row. Callers run this once, outside the timed
        // loop.
        std::vector<ExportExpense> out;
        for (const auto& row : history().history_model->rows()) {
            out.push_back(export_row(row));
        }
        return out;
    };
    for (const auto& [name, format] :
         {std::pair{"csv", ExportFormat::Csv}, std::pair{"xlsx", ExportFormat::Xlsx}}) {
        const QString path = QString::fromStdString((dir / (std::string("export.") + name)).string());
        // The path and format are copied into the lambda because the loop's bindings are gone by
        // the time it runs. An export error marks the run but does not stop the loop.
        add(std::string("export/") + name, 1, 5, [&, path, format](benchmark::State& state) {
            const auto rows = all_rows();
            for (auto _ : state) {
                const QString error = write_export(path, format, rows);
                if (!error.isEmpty()) {
                    state.SkipWithError(error.toStdString().c_str());
                }
            }
            state.counters["rows"] = static_cast<double>(rows.size());
            // The size of the file written by the last iteration.
            state.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
        })->Unit(benchmark::kMillisecond);
    }
    // The bare writers: the same values with no quoting, guard, date reading or formats.
    add("ref/export_csv", 1, 5, [&](benchmark::State& state) {
        const auto rows = all_rows();
        const std::string path = (dir / "bare.csv").string();
        for (auto _ : state) {
            std::string out;
            // snprintf returns the length it wrote, which is appended directly. With "%g", 1234.5
            // becomes "1234.5" and 1234567.0 becomes "1.23457e+06".
            char number[64];
            for (const auto& e : rows) {
                out.append(e.code).append(",").append(e.date).append(",").append(e.category).append(",");
                out.append(e.description).append(",");
                out.append(number,
                           static_cast<std::size_t>(std::snprintf(number, sizeof number, "%g", e.amount)));
                // Each record ends with a CR LF pair.
                out.append(",").append(e.status).append(e.receipt ? ",Sí\r\n" : ",No\r\n");
            }
            std::FILE* f = std::fopen(path.c_str(), "wb");
            std::fwrite(out.data(), 1, out.size(), f);
            std::fclose(f);
        }
    })->Unit(benchmark::kMillisecond);
    add("ref/export_xlsx", 1, 5, [&](benchmark::State& state) {
        const auto rows = all_rows();
        const std::string path = (dir / "bare.xlsx").string();
        for (auto _ : state) {
            // Constant-memory mode makes libxlsxwriter write rows out in order as it goes, so rows
            // must be filled strictly in ascending order, which r keeps.
            lxw_workbook_options options{};
            options.constant_memory = LXW_TRUE;
            lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
            lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
            lxw_row_t r = 0;
            for (const auto& e : rows) {
                // Each value is copied into a std::string so that c_str gives a terminated string.
                worksheet_write_string(sheet, r, 0, std::string(e.code).c_str(), nullptr);
                worksheet_write_string(sheet, r, 1, std::string(e.date).c_str(), nullptr);
                worksheet_write_string(sheet, r, 2, std::string(e.category).c_str(), nullptr);
                // An empty description leaves its cell blank instead of writing an empty string.
                if (!e.description.empty()) {
                    worksheet_write_string(sheet, r, 3, std::string(e.description).c_str(), nullptr);
                }
                worksheet_write_number(sheet, r, 4, e.amount, nullptr);
                // The approved amount is written only when present, otherwise its cell stays
                // empty.
                if (e.approved_amount) {
                    worksheet_write_number(sheet, r, 5, *e.approved_amount, nullptr);
                }
                worksheet_write_string(sheet, r, 6, std::string(e.status).c_str(), nullptr);
                worksheet_write_string(sheet, r, 7, e.receipt ? "Sí" : "No", nullptr);
                ++r;
            }
            // Closing the workbook is what writes the file and frees it.
            workbook_close(book);
        }
    })->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The three windows are released explicitly, before main returns, while the QApplication still
    // exists.
    save_window.reset();
    camera_window.reset();
    history_window.reset();
    return 0;
}
