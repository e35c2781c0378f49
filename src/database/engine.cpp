// Which engine holds the data, and the parts of the statement layer common to both.
#include "engine.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>

#include "database.h"
#include "postgres_engine.h"
#include "sqlite_engine.h"

namespace database {
namespace {

std::mutex setting_mutex;
std::optional<std::filesystem::path> path_override;
std::optional<std::string> setting_override;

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

std::string trim(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) {
        return {};
    }
    const auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

// The value of the `database = …` line of velmora.conf; lines starting with '#' are notes.
std::string setting_from_file(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::string value;
    while (std::getline(in, line)) {
        const std::string text = trim(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        const auto equals = text.find('=');
        if (equals != std::string::npos && trim(std::string_view(text).substr(0, equals)) == "database") {
            value = trim(std::string_view(text).substr(equals + 1));
        }
    }
    // A value written in double quotes, as on the command line, means the text inside them.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

std::string read_setting() {
    // An empty variable counts as unset, like most settings taken from the environment.
    if (const char* variable = std::getenv(kDatabaseVariable); variable != nullptr) {
        if (std::string value = trim(variable); !value.empty()) {
            return value;
        }
    }
    return setting_from_file(executable_dir() / kSettingsFileName);
}

}  // namespace

std::filesystem::path db_path() {
    std::lock_guard lock(setting_mutex);
    if (path_override) {
        return *path_override;
    }
    static const std::filesystem::path beside_executable = executable_dir() / "gastos.db";
    return beside_executable;
}

void set_db_path(const std::filesystem::path& path) {
    std::lock_guard lock(setting_mutex);
    path_override = path;
}

std::string database_setting() {
    std::lock_guard lock(setting_mutex);
    if (setting_override) {
        return *setting_override;
    }
    static const std::string setting = read_setting();
    return setting;
}

void set_database_setting(const std::string& setting) {
    {
        std::lock_guard lock(setting_mutex);
        setting_override = setting;
    }
    postgres::disconnect();
}

bool uses_server() {
    return !database_setting().empty();
}

std::string database_location() {
    const std::string setting = database_setting();
    return setting.empty() ? db_path().string() : postgres::describe(setting);
}

std::string postgres_location(const std::string& conninfo) {
    return postgres::describe(conninfo);
}

namespace engine {

namespace {
std::unique_ptr<SessionImpl> open_configured() {
    const std::string setting = database_setting();
    if (setting.empty()) {
        return sqlite::open(db_path());
    }
    return postgres::open(setting);
}
}  // namespace

Session::Session() : impl_(open_configured()) {}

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
