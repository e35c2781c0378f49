// Which engine holds the data, and the parts of the statement layer common to both.
#include "engine.h"

#include <mutex>
#include <system_error>

#include "database.h"
#include "sqlite_engine.h"

namespace database {
namespace {

std::mutex path_mutex;
std::optional<std::filesystem::path> path_override;

std::filesystem::path executable_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.is_absolute()) {
        // Never the working directory instead: that would quietly open (or create) another file.
        throw StorageError("the program's own folder cannot be found (/proc/self/exe: " +
                               (ec ? ec.message() : exe.string()) + ")",
                           SQLITE_CANTOPEN);
    }
    return exe.parent_path();
}

}  // namespace

std::filesystem::path db_path() {
    std::lock_guard lock(path_mutex);
    if (path_override) {
        return *path_override;
    }
    static const std::filesystem::path beside_executable = executable_dir() / "gastos.db";
    return beside_executable;
}

void set_db_path(const std::filesystem::path& path) {
    std::lock_guard lock(path_mutex);
    path_override = path;
}

namespace engine {

Session::Session() : impl_(sqlite::open(db_path())) {}

Session::~Session() = default;

std::string literal(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c;
        if (c == '\'') {
            quoted += '\'';
        }
    }
    quoted += '\'';
    return quoted;
}

}  // namespace engine
}  // namespace database
