// What the storage benchmarks of the file and of the server share: how a figure is registered,
// and the loops that must run the very same steps on both engines.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "database.h"

namespace velmora_bench {

// A figure in milliseconds of wall time, over a fixed number of iterations and repetitions.
template <class Fn>
benchmark::internal::Benchmark* add(const std::string& name, int iterations, int repetitions, Fn fn) {
    return benchmark::RegisterBenchmark(name.c_str(), fn)
        ->Iterations(iterations)
        ->Repetitions(repetitions)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// The administrator's full expense history, as the history tab loads it.
inline void all_expenses_rounds(benchmark::State& state) {
    std::size_t rows = 0;
    for (auto _ : state) {
        auto result = database::get_all_expenses(std::nullopt, database::kRoleAdmin);
        // Freeing the list is its holder's cost, paid when the next load replaces it.
        state.PauseTiming();
        rows = result.size();
        result = {};
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace velmora_bench
