// The administrator's main window built and shown, and the save of an expense through its form,
// timed the same way on the file and on the server.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

#include "bench_gui.h"
#include "database.h"
#include "main_qt.h"

namespace velmora_bench {

// The administrator's main window built, loaded and shown per round; closing it is not timed.
inline void window_rounds(benchmark::State& state, const database::UserRecord& admin) {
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
}

// One expense saved through the main window's form per round, on its first order. The window
// is built on first use and kept in `window`; anything but the success box fails the figure.
inline void save_expense_rounds(benchmark::State& state, std::unique_ptr<VelmoraQt>& window,
                                const database::UserRecord& admin) {
    if (!window) {
        window = std::make_unique<VelmoraQt>(admin);
        window->show();
        settle();
    }
    BoxAnswerer answerer;
    for (auto _ : state) {
        window->combo_ocs->setCurrentIndex(0);
        window->input_amount->setText(QStringLiteral("12500"));
        window->input_desc->setText(QStringLiteral("Peaje Ruta 5 Sur"));
        window->save_expense();
        settle();
    }
    if (answerer.texts.size() != static_cast<qsizetype>(state.iterations()) ||
        !answerer.texts.front().endsWith(QStringLiteral("Gasto guardado."))) {
        state.SkipWithError(
            ("unexpected boxes: " + answerer.texts.join(QStringLiteral(" | ")).toStdString()).c_str());
    }
}

}  // namespace velmora_bench
