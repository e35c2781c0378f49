// Looks at a database file from outside the storage layer: raw SQLite, raw bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora_test {

// A temporary directory that other accounts may enter (the fixtures' own directories are
// private to their owner), removed with everything in it at the end.
class SharedTempDir {
public:
    SharedTempDir();
    ~SharedTempDir();
    SharedTempDir(const SharedTempDir&) = delete;
    SharedTempDir& operator=(const SharedTempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// "ok", or what PRAGMA integrity_check found, or the reason the file could not be read.
std::string integrity_check(const std::filesystem::path& db_file);
// The single-column results of a query, as texts (NULL reads "<null>").
std::vector<std::string> query_column(const std::filesystem::path& db_file, const std::string& sql);
std::int64_t query_int(const std::filesystem::path& db_file, const std::string& sql);
std::string file_bytes(const std::filesystem::path& file);
// A copy of the storage worker that any account may run, inside `dir`.
std::filesystem::path copy_worker_into(const std::filesystem::path& dir);

}  // namespace velmora_test
