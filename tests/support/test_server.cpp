/*
 * Finds the tests' PostgreSQL cluster, runs ad-hoc queries on it through libpq, and gives each
 * test a schema of its own. test_server turns the first line of the state file named by
 * VELMORA_TEST_SERVER_STATE into a connection string. server_query opens a fresh connection for
 * every call and returns rows as optional strings. ServerSchema builds on server_query: its
 * constructor creates a uniquely named schema and a connection string whose search_path points
 * there, and its destructor drops that schema. Errors are recorded with ADD_FAILURE rather than
 * thrown, so callers get empty results and the test keeps running.
 */
#include "test_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace velmora_test {

std::string engine_label(const ::testing::TestParamInfo<Engine>& info) {
    // Name suffix for parameterised tests: Engine::file gives "File", and any other value gives
    // "Server".
    return info.param == Engine::file ? "File" : "Server";
}

std::optional<std::string> test_server() {
    const char* state = std::getenv("VELMORA_TEST_SERVER_STATE");
    // An unset or empty variable means this run has no cluster, which is not an error; a variable
    // that is set but names an unreadable file is a failure.
    if (state == nullptr || *state == '\0') {
        return std::nullopt;
    }
    std::ifstream in(state);
    std::string dir;
    std::getline(in, dir);
    // A file that cannot be opened leaves getline with an empty dir, as does an empty first line;
    // both are recorded as failures because the variable promised a cluster.
    if (dir.empty()) {
        ADD_FAILURE() << "the test cluster did not start: " << state << " is missing";
        return std::nullopt;
    }
    return "host=" + dir + " user=velmora dbname=velmora_test";
}

std::vector<SqlRow> server_query(const std::string& conninfo, const std::string& sql,
                                 const std::vector<std::optional<std::string>>& params) {
    std::vector<SqlRow> rows;
    // The deleter calls PQfinish on every return path, including a failed connect, where libpq
    // still hands back a connection object.
    const std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.c_str()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        ADD_FAILURE() << "cannot connect to the test cluster: " << PQerrorMessage(conn.get());
        return rows;
    }
    std::vector<const char*> values;
    for (const auto& p : params) {
        // An absent parameter becomes a null pointer, which PQexecParams sends as SQL NULL; the
        // type array is null, so the server infers every parameter's type from the statement.
        values.push_back(p ? p->c_str() : nullptr);
    }
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexecParams(conn.get(), sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                     nullptr, nullptr, 0),
        &PQclear);
    const auto status = PQresultStatus(result.get());
    // COMMAND_OK covers statements without rows (CREATE SCHEMA, UPDATE) and TUPLES_OK covers
    // SELECT. Any other status is reported together with the SQL text, and no rows are returned.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        ADD_FAILURE() << PQresultErrorMessage(result.get()) << sql;
        return rows;
    }
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        SqlRow row;
        for (int c = 0; c < PQnfields(result.get()); ++c) {
            // SQL NULL becomes an empty optional, so it stays distinct from an empty string.
            if (PQgetisnull(result.get(), r, c)) {
                row.emplace_back();
            } else {
                // The length comes from PQgetlength, so the value is copied whole rather than
                // being read up to a NUL byte.
                row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                             static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

ServerSchema::ServerSchema(const std::string& server) : server_(server) {
    // The counter is shared by every ServerSchema in the process. Together with the pid it keeps
    // names apart across test programs that share the cluster: the third schema of process 4242 is
    // "t4242_3".
    static std::atomic<int> counter{0};
    // Through a stream: GCC 12's -Wrestrict misreads a short literal assigned or prepended to a
    // string in an optimised build.
    std::ostringstream unique;
    unique << 't' << getpid() << '_' << ++counter;
    name = unique.str();
    server_query(server_, "CREATE SCHEMA " + name);
    // The search_path option makes unqualified table names resolve in this schema, so storage code
    // given conninfo creates and reads its tables there.
    conninfo = server_ + " options='-c search_path=" + name + "'";
}

ServerSchema::~ServerSchema() {
    // CASCADE also drops every table the engine created in the schema.
    server_query(server_, "DROP SCHEMA " + name + " CASCADE");
}

}  // namespace velmora_test
