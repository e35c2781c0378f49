// Receipt photographs: JPEG files under the working directory on the file engine, their bytes in
// the database on a server, under the same relative path either way.
#include "receipts.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace database {
namespace {

std::string path_with_suffix(const std::string& path, int n) {
    const std::string extension = ".jpg";
    std::string stem = path;
    if (stem.ends_with(extension)) {
        stem.resize(stem.size() - extension.size());
    }
    return stem + "_" + std::to_string(n) + extension;
}

void write_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        const int error = errno;
        std::error_code ignored;
        // Nothing half-written may be taken for a receipt.
        std::filesystem::remove(path, ignored);
        throw StorageError(path.string() + ": " + std::strerror(error), 0);
    }
}

}  // namespace

CapturedReceipt keep_receipt(const std::string& folder, std::vector<unsigned char> jpeg) {
    const std::string base = folder + "/receipt_" + std::to_string(std::time(nullptr)) + ".jpg";
    if (uses_server()) {
        return {base, std::move(jpeg)};
    }
    // The folder may have been removed while the program ran. A name already used in this second
    // gets a number: a stored expense may reference the older file.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string path = base;
    for (int n = 1; std::filesystem::exists(path, ignored); ++n) {
        path = path_with_suffix(base, n);
    }
    write_file(path, jpeg);
    return {path, std::move(jpeg)};
}

std::string store_receipt(engine::Session& db, const CapturedReceipt& receipt) {
    auto insert = db.prepare("INSERT INTO receipts (path, jpeg) VALUES (?, ?) ON CONFLICT DO NOTHING");
    std::string path = receipt.path;
    for (int n = 1;; ++n) {
        insert.reset();
        insert.bind(1, path).bind(2, std::span<const unsigned char>(receipt.jpeg));
        insert.run();
        if (db.changes() > 0) {
            return path;
        }
        path = path_with_suffix(receipt.path, n);
    }
}

std::optional<std::vector<unsigned char>> read_receipt(const std::string& receipt_path) {
    if (receipt_path.empty()) {
        return std::nullopt;
    }
    if (uses_server()) {
        engine::Session db;
        auto stmt = db.prepare("SELECT jpeg FROM receipts WHERE path = ?");
        stmt.bind(1, receipt_path);
        if (!stmt.step()) {
            return std::nullopt;
        }
        return stmt.column_blob(0);
    }
    // A relative path resolves against the working directory of this moment.
    std::error_code ec;
    if (!std::filesystem::exists(receipt_path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(receipt_path, std::ios::binary);
    if (!std::filesystem::is_regular_file(receipt_path, ec) || !in) {
        return std::vector<unsigned char>{};
    }
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace database
