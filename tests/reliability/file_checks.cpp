#include "file_checks.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "child_process.h"

namespace velmora_test {

SharedTempDir::SharedTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-rel-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    std::filesystem::permissions(
        path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                   std::filesystem::perms::others_exec);
}

SharedTempDir::~SharedTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {

struct Db {
    explicit Db(const std::filesystem::path& file) {
        rc = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~Db() { sqlite3_close(handle); }
    sqlite3* handle = nullptr;
    int rc;
};

std::vector<std::string> run_query(const std::filesystem::path& db_file, const std::string& sql) {
    Db db(db_file);
    if (db.rc != SQLITE_OK) {
        return {std::string("open failed: ") + sqlite3_errmsg(db.handle)};
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        return {std::string("prepare failed: ") + sqlite3_errmsg(db.handle)};
    }
    std::vector<std::string> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        rows.push_back(text == nullptr
                           ? "<null>"
                           : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0))));
    }
    if (rc != SQLITE_DONE) {
        rows.push_back(std::string("step failed: ") + sqlite3_errmsg(db.handle));
    }
    sqlite3_finalize(stmt);
    return rows;
}

}  // namespace

std::string integrity_check(const std::filesystem::path& db_file) {
    std::string joined;
    for (const auto& row : run_query(db_file, "PRAGMA integrity_check")) {
        joined += (joined.empty() ? "" : "; ") + row;
    }
    return joined;
}

std::vector<std::string> query_column(const std::filesystem::path& db_file, const std::string& sql) {
    return run_query(db_file, sql);
}

std::int64_t query_int(const std::filesystem::path& db_file, const std::string& sql) {
    const auto rows = run_query(db_file, sql);
    if (rows.size() != 1) {
        throw std::runtime_error("expected one row from " + sql);
    }
    return std::stoll(rows.front());
}

std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::filesystem::path copy_worker_into(const std::filesystem::path& dir) {
    const auto target = dir / "velmora_storage_worker";
    std::filesystem::copy_file(worker_path(), target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(
        target, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                    std::filesystem::perms::others_exec);
    return target;
}

}  // namespace velmora_test
