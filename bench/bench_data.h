// The data set every benchmark runs against: a file the size of years of use, generated once
// per data-set version and kept beside the benchmark programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora_bench {

// Bumped whenever the generator changes, so a stale cached file is never measured.
inline constexpr const char* kDataVersion = "v2";

inline constexpr int kOrders = 10'000;
inline constexpr int kExpenses = 200'000;
inline constexpr int kAccounts = 100;

// The one account whose password is hashed at the production count; everyone else carries a
// cheap (but well-formed) hash so generating the file stays fast.
inline constexpr const char* kAdminName = "admin";
inline constexpr const char* kAdminPassword = "clave-de-prueba";
// An account that left, hashed at the production count like the administrator, so a refused
// sign-in of a deactivated account is timed on the same work.
inline constexpr const char* kInactiveName = "baja_001";
inline constexpr const char* kInactivePassword = "clave-de-baja";
// A user with a typical number of assigned orders.
inline constexpr const char* kSampleUser = "usuario_001";

// bench-data-<version>.db in VELMORA_BENCH_DIR, or beside the running program.
std::filesystem::path dataset_path();

// Generates the data set when the cached file is missing and returns its path.
std::filesystem::path ensure_dataset();

struct DatasetFacts {
    std::int64_t admin_id = 0;
    std::int64_t user_id = 0;
    std::int64_t user_orders = 0;
    std::int64_t user_expenses = 0;
    // The order with the most expenses: the largest list one order's dialog ever shows.
    std::int64_t busiest_order = 0;
    std::int64_t busiest_order_expenses = 0;
};
DatasetFacts read_facts(const std::filesystem::path& file);

// A bare SQLite read: opens the file, prepares `sql`, binds `parameter` to ?1 when it is not
// zero, steps through every row reading the columns in the order of `types` ('i' integer,
// 'd' real, 't' text, including its length), and closes. Returns a checksum of what it read
// so nothing can be optimised away.
double bare_read(const std::filesystem::path& file, const char* sql, const char* types,
                 std::int64_t parameter = 0);

// Copies the data set to `target`, for benchmarks that write.
void copy_dataset(const std::filesystem::path& target);

}  // namespace velmora_bench
