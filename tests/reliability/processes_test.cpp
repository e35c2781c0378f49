// Several processes on one file: writers and a reader at the same time, and a writer killed
// without warning at random moments. Nothing that a call reported as done may be lost, and the
// file must stay sound.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "database.h"
#include "file_checks.h"

using namespace velmora_test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> worker_argv(const fs::path& db, const std::vector<std::string>& args) {
    std::vector<std::string> argv{worker_path().string(), db.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "TAG-0" ... "TAG-(n-1)": what a worker recording n expenses writes, in order.
std::vector<std::string> descriptions(const std::string& tag, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(tag + "-" + std::to_string(i));
    }
    return out;
}

std::vector<std::string> stored_descriptions(const fs::path& db, const std::string& tag) {
    return query_column(
        db, "SELECT description FROM expenses WHERE description GLOB '" + tag + "-*' ORDER BY id");
}

long env_or(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : fallback;
}

class ProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        database::set_db_path(db_);
        database::init_db();
        ASSERT_TRUE(database::create_purchase_order("OC-A", "", 1e9));
        ASSERT_TRUE(database::create_purchase_order("OC-B", "", 1e9));
    }
    SharedTempDir dir_;
    fs::path db_ = dir_.path() / "gastos.db";
};

TEST_F(ProcessesTest, TwoWritersAndAReaderAtOnceLoseNothing) {
    const long per_writer = env_or("VELMORA_CONCURRENT_ROWS", 500);
    const fs::path stop = dir_.path() / "stop";
    ChildProcess reader(worker_argv(db_, {"summaries", stop.string()}));
    ChildProcess a(worker_argv(db_, {"add", "1", std::to_string(per_writer), "a"}));
    ChildProcess b(worker_argv(db_, {"add", "2", std::to_string(per_writer), "b"}));
    const Finished fa = a.wait();
    const Finished fb = b.wait();
    std::ofstream(stop).put('\n');
    const Finished fr = reader.wait();

    for (const Finished* f : {&fa, &fb, &fr}) {
        EXPECT_EQ(f->term_signal, 0);
        EXPECT_EQ(f->exit_code, 0);
        EXPECT_EQ(f->err, "") << "a process met an error";
    }
    std::vector<std::string> expected_lines;
    for (long i = 0; i < per_writer; ++i) {
        expected_lines.push_back(std::to_string(i));
    }
    EXPECT_EQ(lines_of(fa.out), expected_lines);
    EXPECT_EQ(lines_of(fb.out), expected_lines);
    ASSERT_EQ(lines_of(fr.out).size(), 1u);
    const long loops = std::stol(lines_of(fr.out).front().substr(6));
    EXPECT_GE(loops, 1);

    // Every row of each writer, in the order it was written, on the order it was written to.
    EXPECT_EQ(integrity_check(db_), "ok");
    EXPECT_EQ(stored_descriptions(db_, "a"), descriptions("a", static_cast<std::size_t>(per_writer)));
    EXPECT_EQ(stored_descriptions(db_, "b"), descriptions("b", static_cast<std::size_t>(per_writer)));
    EXPECT_EQ(
        query_int(db_,
                  "SELECT count(*) FROM expenses WHERE description GLOB 'a-*' AND purchase_order_id = 1"),
        per_writer);
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM expenses"), 2 * per_writer);
    // What the screens would show: each order's spent is the sum of its own amounts, i + 0.25.
    const double spent = static_cast<double>(per_writer) * static_cast<double>(per_writer - 1) / 2 +
                         0.25 * static_cast<double>(per_writer);
    for (const auto& order : database::get_purchase_orders_summary(std::nullopt, "admin")) {
        EXPECT_EQ(order.spent, spent) << order.code;
    }
    std::printf(
        "concurrency: %ld rows written by two processes at once, %ld summary passes by a third, "
        "0 errors\n",
        2 * per_writer, loops);
}

TEST_F(ProcessesTest, WriterKilledAtRandomMomentsLosesNothingThatReturned) {
    const long kills = env_or("VELMORA_KILLS", 200);
    const auto seed = static_cast<unsigned>(env_or("VELMORA_KILL_SEED", std::random_device{}()));
    std::mt19937 random(seed);
    SCOPED_TRACE("VELMORA_KILL_SEED=" + std::to_string(seed));
    const fs::path journal = dir_.path() / "gastos.db-journal";

    long rows = 0, hot_journals = 0, unreported = 0, before_first = 0;
    for (long k = 0; k < kills; ++k) {
        // Appended, not prepended: GCC 12's -Wrestrict misreads "k" + std::to_string(k) in Release.
        const std::string tag = std::string("k").append(std::to_string(k));
        ChildProcess child(worker_argv(db_, {"add", "1", "1000000", tag}));
        std::vector<std::string> seen;
        // Half the kills land at any moment from the start (opening, first write); the other
        // half once the worker is recording steadily, so most of them fall inside a commit.
        if (k % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        } else {
            auto first = child.read_line(std::chrono::seconds(30));
            ASSERT_TRUE(first) << "worker stalled";
            seen.push_back(*first);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
        }
        child.kill(SIGKILL);
        for (auto& line : child.drain_lines()) {
            seen.push_back(line);
        }
        const Finished f = child.wait();
        ASSERT_EQ(f.term_signal, SIGKILL) << "worker ended on its own: " << f.err;
        for (const auto& line : lines_of(f.out)) {
            seen.push_back(line);
        }
        hot_journals += fs::exists(journal) ? 1 : 0;

        // Opening the file rolls back whatever the killed commit left half done.
        ASSERT_EQ(integrity_check(db_), "ok") << "after kill " << k;
        const auto stored = stored_descriptions(db_, tag);
        const auto reported = seen.size();
        // Each returned call printed its number, in order.
        std::vector<std::string> numbers;
        for (std::size_t i = 0; i < reported; ++i) {
            numbers.push_back(std::to_string(i));
        }
        ASSERT_EQ(seen, numbers);
        // Every reported call is there; at most the one in flight made it without being reported.
        ASSERT_GE(stored.size(), reported) << "after kill " << k;
        ASSERT_LE(stored.size(), reported + 1) << "after kill " << k;
        ASSERT_EQ(stored, descriptions(tag, stored.size())) << "after kill " << k;
        rows += static_cast<long>(stored.size());
        unreported += static_cast<long>(stored.size() - reported);
        before_first += stored.empty() ? 1 : 0;
    }
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM expenses"), rows);
    std::printf(
        "crash safety: %ld SIGKILLs survived (seed %u): %ld rows kept, %ld kills left a hot journal, "
        "%ld rows committed but not yet reported, %ld kills before the first row\n",
        kills, seed, rows, hot_journals, unreported, before_first);
}

}  // namespace
