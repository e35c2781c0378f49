// The file engine: the SQLite database file, opened anew by every operation.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "engine.h"

namespace database::sqlite {

// SQLite's default busy timeout is 0; a second writer would fail at once instead of waiting.
inline constexpr int kBusyTimeoutMs = 5000;

// Opens (creating if needed) the database file.
std::unique_ptr<engine::SessionImpl> open(const std::filesystem::path& file);

// Creates the missing tables and upgrades the layouts of earlier versions, on an open
// connection inside its transaction.
void lay_out_schema(engine::SessionImpl& session, sqlite3* db);

// A consistent copy of a database file (SQLite's online backup), the source opened read-only.
void copy_database(const std::filesystem::path& from, const std::filesystem::path& to);

[[noreturn]] void throw_error(sqlite3* db, int code, std::string_view context = {});

}  // namespace database::sqlite
