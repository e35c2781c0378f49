// What only the team server engine does: its own table types, the first start of several desks
// at once, messages that name the server but never a password, and the setting that chooses it.
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <fstream>

#include "child_process.h"
#include "database.h"
#include "test_support.h"

using namespace velmora_test;
namespace fs = std::filesystem;

namespace {

// Returning Engine::server is the only difference from TempDbTest.
class ServerTest : public TempDbTest {
protected:
    Engine engine() const override { return Engine::server; }
};

TEST_F(ServerTest, FirstStartLaysOutTheTablesAndOneAdministratorThenChangesNothing) {
    // Without the setting, this start lays out tables but makes no account.
    database::init_db();
    EXPECT_TRUE(database::get_users().empty()) << "no account without the setting";
    init_with_admin();
    const auto users = database::get_users();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].username, "admin");
    EXPECT_EQ(users[0].role, "admin");
    EXPECT_TRUE(database::verify_login("admin", "admin").has_value());
    // The stored password is not the plain text.
    EXPECT_NE(db_value("SELECT password FROM users"), "admin");

    // Amounts in 8-byte doubles, dates as the program writes them, compared byte by byte.
    EXPECT_EQ(
        db_query("SELECT table_name, column_name, data_type, collation_name FROM information_schema.columns "
                 "WHERE table_schema = current_schema() AND (data_type <> 'text' OR column_name = 'date') "
                 "AND data_type <> 'bigint' ORDER BY 1, 2"),
        (std::vector<SqlRow>{{"expense_changes", "new_amount", "double precision", std::nullopt},
                             {"expense_changes", "new_approved_amount", "double precision", std::nullopt},
                             {"expense_changes", "old_amount", "double precision", std::nullopt},
                             {"expense_changes", "old_approved_amount", "double precision", std::nullopt},
                             {"expenses", "amount", "double precision", std::nullopt},
                             {"expenses", "approved_amount", "double precision", std::nullopt},
                             {"expenses", "date", "text", "C"},
                             {"purchase_orders", "budget", "double precision", std::nullopt},
                             {"receipts", "jpeg", "bytea", std::nullopt},
                             {"users", "active", "integer", std::nullopt}}));
    // The stored words of the column defaults.
    EXPECT_TRUE(database::create_purchase_order("OC-1", "", 5));
    // No status is given, so the column default fills it. Order 1 is the one just created in the
    // empty database.
    raw_sql("INSERT INTO expenses (purchase_order_id, amount, category) VALUES (1, 2, 'x')");
    // UNION ALL keeps the order row before the expense row, so the expected list is the order
    // default first, then the expense default.
    EXPECT_EQ(db_query("SELECT status FROM purchase_orders UNION ALL SELECT status FROM expenses"),
              (std::vector<SqlRow>{{"Abierta"}, {"Pendiente"}}));
    // created_at must be text in exactly YYYY-MM-DD HH:MM:SS form, with no fractional seconds or
    // time zone. Hence a count of "1".
    EXPECT_EQ(db_value("SELECT count(*) FROM purchase_orders WHERE created_at ~ "
                       "'^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$'"),
              "1");

    // After two more starts, one with the setting and one without, the whole database must look
    // the same.
    const std::string before = db_snapshot();
    init_with_admin();
    database::init_db();
    EXPECT_EQ(db_snapshot(), before);
}

// Desks started at the same moment on an empty database: one schema, one administrator.
TEST_F(ServerTest, DesksStartingTogetherOnAnEmptyDatabaseMakeOneAdministrator) {
    // All six workers are created before any is waited on.
    constexpr int kDesks = 6;
    std::vector<std::unique_ptr<ChildProcess>> desks;
    for (int i = 0; i < kDesks; ++i) {
        // Each worker gets the database file and the "init" command, with the server connection
        // and the administrator password in its environment.
        desks.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{worker_path().string(), db_file().string(), "init"},
            std::vector<std::string>{std::string(database::kDatabaseVariable) + "=" + server_conninfo(),
                                     std::string(database::kAdminPasswordVariable) + "=admin"}));
    }
    for (auto& desk : desks) {
        const auto finished = desk->wait();
        // A desk that failed under contention shows its error output here.
        EXPECT_EQ(finished.exit_code, 0) << finished.err;
    }
    // Exactly one administrator, although six starts each had the setting.
    EXPECT_EQ(db_query("SELECT username, role FROM users"), (std::vector<SqlRow>{{"admin", "admin"}}));
    // Six tables: users, user_assignments, purchase_orders, expenses, expense_changes and
    // receipts, with nothing extra made by the concurrent starts.
    EXPECT_EQ(
        db_value("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()"),
        "6");
}

TEST_F(ServerTest, FailuresNameTheServerAndDatabaseButNeverThePassword) {
    const auto server = test_server();
    ASSERT_TRUE(server);
    // Takes the text after the five leading characters up to the first space. For example,
    // "host=/tmp/s user=x" gives "/tmp/s".
    const std::string dir = server->substr(5, server->find(' ') - 5);
    struct Case {
        const char* label;
        std::string setting;
        std::vector<std::string> named;
    };
    // Three cases: a real server with a missing database, a socket with no server, and the URI
    // form, where the password sits inside the address.
    const std::vector<Case> cases = {
        {"no such database",
         "host=" + dir + " user=velmora dbname=no_existe password=clave-secreta-1",
         {dir, "no_existe"}},
        {"no server there",
         "host=/nonexistent/sock user=velmora dbname=contabilidad password=clave-secreta-1",
         {"/nonexistent/sock", "contabilidad"}},
        {"as a URI",
         "postgresql://velmora:clave-secreta-1@/contabilidad?host=/nonexistent/sock",
         {"/nonexistent/sock", "contabilidad"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        database::set_database_setting(c.setting);
        try {
            // Any StorageError is inspected below. Another exception type escapes and fails the
            // test.
            database::get_users();
            ADD_FAILURE() << "no error";
        } catch (const database::StorageError& error) {
            const std::string message = error.what();
            for (const auto& part : c.named) {
                EXPECT_NE(message.find(part), std::string::npos) << message;
            }
            // The message may name the host and database, but no part of the password may appear.
            EXPECT_EQ(message.find("clave-secreta"), std::string::npos) << message;
        }
        // The location shown to users must be free of the password too.
        EXPECT_EQ(database::database_location().find("clave-secreta"), std::string::npos);
    }
}

// The setting is read once per process, from the environment or else from velmora.conf beside
// the executable; so each case runs in a copy of this program started in a fresh process.
constexpr const char* kChildVariable = "VELMORA_TEST_SETTING_CHILD";

TEST(DatabaseSetting, ChildHalfPrintsTheSetting) {
    if (!qEnvironmentVariableIsSet(kChildVariable)) {
        GTEST_SKIP() << "runs only inside the process started by ComesFromTheEnvironmentElseTheFileBeside";
    }
    // The setting is written to the file whose path the parent passed in the variable, so the
    // parent can read it back.
    std::ofstream(qEnvironmentVariable(kChildVariable).toStdString()) << database::database_setting();
}

TEST(DatabaseSetting, ComesFromTheEnvironmentElseTheFileBesideTheExecutable) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const fs::path root = temp.path().toStdString();
    const auto program = root / "bin" / "storage_server_test";
    fs::create_directories(program.parent_path());
    fs::copy_file("/proc/self/exe", program);
    fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
    // The settings file sits beside the copy, where the child looks for it.
    const auto conf = program.parent_path() / database::kSettingsFileName;

    struct Case {
        const char* label;
        std::optional<std::string> conf;
        std::optional<std::string> variable;
        std::string setting;
    };
    // Traced examples: surrounding spaces and quotes are stripped, and "#" lines, blank lines and
    // other keys are skipped. An empty variable falls through to the file, and no file or no
    // database key gives "".
    const Case cases[] = {
        {"nothing: the file", std::nullopt, std::nullopt, ""},
        {"the file's line", "database = postgresql://contabilidad.local/velmora\n", std::nullopt,
         "postgresql://contabilidad.local/velmora"},
        {"notes, other keys, quotes, spaces",
         "# equipo\n\nidioma = es\n  database   =   \"host=srv dbname=velmora sslmode=require\"  \n",
         std::nullopt, "host=srv dbname=velmora sslmode=require"},
        {"an empty line means the file", "database =\n", std::nullopt, ""},
        {"the environment first", "database = host=otro\n", "service=velmora", "service=velmora"},
        {"an empty variable counts as unset", "database = host=otro\n", "", "host=otro"},
        {"no such key", "base = host=otro\n", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Removing the file each time keeps one case's file from leaking into the next.
        fs::remove(conf);
        if (c.conf) {
            std::ofstream(conf) << *c.conf;
        }
        const auto out = root / "setting.txt";
        fs::remove(out);
        std::vector<std::string> env = {std::string(kChildVariable) + "=" + out.string()};
        // "env -u" clears the variable in the child even if this process has it set. When the case
        // supplies a value, plain "env" with the assignment replaces it instead.
        std::vector<std::string> argv = {"env", "-u", database::kDatabaseVariable};
        if (c.variable) {
            env.push_back(std::string(database::kDatabaseVariable) + "=" + *c.variable);
            argv = {"env"};
        }
        for (const auto& e : env) {
            argv.push_back(e);
        }
        argv.push_back(program.string());
        argv.push_back("--gtest_filter=DatabaseSetting.ChildHalf*");
        // This runs env with the assignments, then the copied program filtered to the child half.
        const auto finished = run_to_end(argv);
        ASSERT_EQ(finished.exit_code, 0) << finished.err;
        std::ifstream in(out);
        const std::string setting((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(setting, c.setting);
    }
}

}  // namespace
