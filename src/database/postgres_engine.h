// The server engine: a PostgreSQL database that every desk of a team shares, reached through
// libpq with one connection per process.
#pragma once

#include <memory>
#include <string>

#include "engine.h"

namespace database::postgres {

// A session on the process's connection to the server named by `conninfo` (a libpq connection
// string). Connects on first use; when the server dropped the connection since the last
// operation, connects again once. Sessions of one process take turns on the connection.
std::unique_ptr<engine::SessionImpl> open(const std::string& conninfo);

// "servidor <host>:<port>, base de datos <name>", from the connection string and libpq's
// defaults; never the password.
std::string describe(const std::string& conninfo);

// Ends the process's connection (the next session connects again).
void disconnect();

// Creates the missing tables inside the open transaction, holding a lock that makes desks
// starting at the same moment take turns.
void lay_out_schema(engine::SessionImpl& session);

}  // namespace database::postgres
