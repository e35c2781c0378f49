// Several desks at once, each a process of its own, on either engine: writers and a reader
// together, an order closed while another desk saves to it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "child_process.h"
#include "database.h"
#include "test_support.h"

namespace {

class DesksTest : public velmora_test::EngineWithAdminTest {
protected:
    // A desk: the storage worker on this test's database.
    std::unique_ptr<velmora_test::ChildProcess> desk(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{velmora_test::worker_path().string(), db_file().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        if (on_server()) {
            env.push_back(std::string(database::kDatabaseVariable) + "=" + server_conninfo());
        }
        return std::make_unique<velmora_test::ChildProcess>(argv, env);
    }

    // "<order> <number>" lines by order.
    static std::map<std::int64_t, long> by_order(const std::string& out) {
        std::map<std::int64_t, long> numbers;
        std::istringstream in(out);
        std::int64_t order = 0;
        long n = 0;
        while (in >> order >> n) {
            numbers[order] = n;
        }
        return numbers;
    }
};

// On the file, reliability_processes_test does the same.
TEST_P(DesksTest, TwoDesksRecordingWhileAThirdReadsLoseNothing) {
    if (!on_server()) {
        GTEST_SKIP() << "the file's case is reliability_processes_test";
    }
    constexpr long kPerDesk = 500;
    const auto oc_a = make_order("OC-A", 1e9);
    const auto oc_b = make_order("OC-B", 1e9);
    const auto stop = dir() / "stop";
    auto reader = desk({"summaries", stop.string()});
    auto a = desk({"add", std::to_string(oc_a), std::to_string(kPerDesk), "a"});
    auto b = desk({"add", std::to_string(oc_b), std::to_string(kPerDesk), "b"});
    const auto fa = a->wait();
    const auto fb = b->wait();
    std::ofstream(stop).put('\n');
    const auto fr = reader->wait();
    for (const auto* f : {&fa, &fb, &fr}) {
        EXPECT_EQ(f->exit_code, 0) << f->err;
        EXPECT_EQ(f->err, "");
    }
    EXPECT_EQ(db_value("SELECT count(*) FROM expenses"), std::to_string(2 * kPerDesk));
    EXPECT_EQ(database::get_expenses_by_oc(oc_a).size(), static_cast<std::size_t>(kPerDesk));
    EXPECT_EQ(database::get_expenses_by_oc(oc_b).size(), static_cast<std::size_t>(kPerDesk));
    // Each desk's amounts are 0.25, 1.25, ...: their sum checks every row arrived whole.
    const double expected = kPerDesk * (kPerDesk - 1) / 2.0 + kPerDesk * 0.25;
    for (const auto& row : database::get_purchase_orders_summary(std::nullopt, database::kRoleAdmin)) {
        EXPECT_EQ(row.spent, expected) << row.code;
    }
}

// One desk closes each order while another saves to it as fast as it can: whatever the closing
// desk counts right after its close is what the order ends with, and the saving desk is told.
TEST_P(DesksTest, NoExpenseLandsOnAnOrderAfterItsClose) {
    // The file serializes every write through one lock, so a round costs far more there; fewer
    // rounds show the same there.
    const long kRounds = on_server() ? 200 : 25;
    std::int64_t first = 0;
    for (long i = 0; i < kRounds; ++i) {
        const auto id = make_order("OC-" + std::to_string(i), 1e9);
        first = i == 0 ? id : first;
        ASSERT_EQ(id, first + i);
    }
    auto saver = desk({"save-until-closed", std::to_string(first), std::to_string(kRounds)});
    auto closer = desk({"close-while-saving", std::to_string(first), std::to_string(kRounds)});
    const auto fc = closer->wait();
    const auto fs = saver->wait();
    ASSERT_EQ(fc.exit_code, 0) << fc.err;
    ASSERT_EQ(fs.exit_code, 0) << fs.err;
    const auto seen_at_close = by_order(fc.out);
    const auto saved = by_order(fs.out);
    ASSERT_EQ(seen_at_close.size(), static_cast<std::size_t>(kRounds));
    ASSERT_EQ(saved.size(), static_cast<std::size_t>(kRounds));
    for (std::int64_t order = first; order < first + kRounds; ++order) {
        const auto stored = static_cast<long>(database::get_expenses_by_oc(order).size());
        EXPECT_GE(seen_at_close.at(order), 1) << "order " << order;
        EXPECT_EQ(stored, seen_at_close.at(order))
            << "an expense was committed after order " << order << " closed";
        EXPECT_EQ(stored, saved.at(order)) << "order " << order;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, DesksTest, velmora_test::kBothEngines, velmora_test::engine_label);

}  // namespace
