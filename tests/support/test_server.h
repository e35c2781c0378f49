// The tests' own PostgreSQL cluster, started for the run by tests/postgres/cluster.sh (a ctest
// fixture): where it is, a fresh schema per test, and plain queries on it beside the storage
// functions.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora_test {

using SqlRow = std::vector<std::optional<std::string>>;

enum class Engine { file, server };

inline const auto kBothEngines = ::testing::Values(Engine::file, Engine::server);
std::string engine_label(const ::testing::TestParamInfo<Engine>& info);

// The connection string of the cluster's test database; nothing when this run has no cluster
// (a test program started by hand rather than through ctest).
std::optional<std::string> test_server();

// Every row of a query on the server, values as the server writes them (NULL stays absent).
std::vector<SqlRow> server_query(const std::string& conninfo, const std::string& sql,
                                 const std::vector<std::optional<std::string>>& params = {});

// A schema of its own in the test database, dropped with everything in it at the end: the
// engine's tables land there when storage uses `conninfo`.
class ServerSchema {
public:
    explicit ServerSchema(const std::string& server);
    ~ServerSchema();
    ServerSchema(const ServerSchema&) = delete;
    ServerSchema& operator=(const ServerSchema&) = delete;

    std::string name;
    std::string conninfo;

private:
    std::string server_;
};

}  // namespace velmora_test
