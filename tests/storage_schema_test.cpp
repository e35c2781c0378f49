// The database file: its tables as declared, the first administrator, the upgrade of files
// written by earlier versions, and that a current file is left exactly as it is.
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database.h"
#include "database/password.h"
#include "storage_query.h"
#include "test_support.h"

using velmora_test::file_bytes;
using velmora_test::query;
using velmora_test::query_value;
using velmora_test::SqlRow;

namespace {

// name, declared type, not null, default, primary-key position: what PRAGMA table_info reports.
using Layout = std::vector<SqlRow>;

const Layout kUsers = {
    {"id", "INTEGER", "0", std::nullopt, "1"},
    {"username", "TEXT", "1", std::nullopt, "0"},
    {"password", "TEXT", "1", std::nullopt, "0"},
    {"role", "TEXT", "1", std::nullopt, "0"},
};
// There is no id column: pk positions 1 and 2 mean the key is the pair (user_id,
// purchase_order_id) in that order, so assigning the same user to the same order twice cannot add
// a second row.
const Layout kAssignments = {
    {"user_id", "INTEGER", "1", std::nullopt, "1"},
    {"purchase_order_id", "INTEGER", "1", std::nullopt, "2"},
};
// Defaults come back as the text of the declared expression. A string default therefore keeps its
// quotes ('Abierta'), while CURRENT_TIMESTAMP appears bare. Columns without a default report NULL,
// which stays an absent optional.
const Layout kOrders = {
    {"id", "INTEGER", "0", std::nullopt, "1"},
    {"code", "TEXT", "1", std::nullopt, "0"},
    {"description", "TEXT", "0", std::nullopt, "0"},
    {"budget", "REAL", "1", std::nullopt, "0"},
    {"created_at", "TIMESTAMP", "0", "CURRENT_TIMESTAMP", "0"},
    {"status", "TEXT", "0", "'Abierta'", "0"},
};
// The order matches the old CREATE TABLE in write_old_file, with approved_amount last. The upgrade
// must add approved_amount at the end when it is missing, because layout() compares positions as
// well as names.
const Layout kExpenses = {
    {"id", "INTEGER", "0", std::nullopt, "1"},       {"purchase_order_id", "INTEGER", "1", std::nullopt, "0"},
    {"amount", "REAL", "1", std::nullopt, "0"},      {"category", "TEXT", "1", std::nullopt, "0"},
    {"description", "TEXT", "0", std::nullopt, "0"}, {"receipt_path", "TEXT", "0", std::nullopt, "0"},
    {"status", "TEXT", "0", "'Pendiente'", "0"},     {"date", "TIMESTAMP", "0", "CURRENT_TIMESTAMP", "0"},
    {"approved_amount", "REAL", "0", "0", "0"},
};

// Columns appended after the ones above, in this order, to remember who did what and which
// accounts may still sign in. Every column above keeps its position, so an earlier version
// still reads the file.
const Layout kUsersAppended = {{"active", "INTEGER", "1", "1", "0"}};
// These three are nullable and have no default, so rows that existed before the upgrade hold NULL
// in them.
const Layout kExpensesAppended = {
    {"recorded_by", "INTEGER", "0", std::nullopt, "0"},
    {"decided_by", "INTEGER", "0", std::nullopt, "0"},
    {"decided_at", "TEXT", "0", std::nullopt, "0"},
};

// The left side is taken by value, so the constant tables are never modified. For example, kUsers
// (4 rows) + kUsersAppended (1 row) gives 5 rows with active fifth.
Layout operator+(Layout specified, const Layout& appended) {
    specified.insert(specified.end(), appended.begin(), appended.end());
    return specified;
}

class SchemaTest : public velmora_test::TempDbTest {
protected:
    // ORDER BY cid returns columns in declared order. "notnull" is quoted because it is an SQL
    // keyword. The table name is pasted into the SQL, so only the fixed names used below may be
    // passed.
    Layout layout(const std::string& table) const {
        return query(db_file(), "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" +
                                    table + "') ORDER BY cid");
    }

    void expect_current_layout() const {
        // Whole rows are compared, so a changed type, nullability, default, key position or column
        // order in any table fails here. An added NOT NULL column needs a non-null default, which
        // is why active has one.
        EXPECT_EQ(layout("users"), kUsers + kUsersAppended);
        EXPECT_EQ(layout("user_assignments"), kAssignments);
        EXPECT_EQ(layout("purchase_orders"), kOrders);
        EXPECT_EQ(layout("expenses"), kExpenses + kExpensesAppended);
    }

    // This reads the file directly rather than going through the storage functions, so tests see
    // the password text exactly as stored.
    std::vector<SqlRow> accounts() const {
        return query(db_file(), "SELECT id, username, role, password FROM users ORDER BY id");
    }

    // init_db with the first administrator's password setting present (or absent for nullopt).
    static void init_with_setting(const std::optional<std::string>& setting) {
        // An empty string still sets the variable. The second test relies on this difference
        // between set-but-empty and unset.
        if (setting) {
            qputenv(database::kAdminPasswordVariable, QByteArray::fromStdString(*setting));
        } else {
            qunsetenv(database::kAdminPasswordVariable);
        }
        // The variable is only in place for this call.
        database::init_db();
        // Clearing it afterwards keeps later storage calls in the same test from seeing the
        // setting.
        qunsetenv(database::kAdminPasswordVariable);
    }
};

TEST_F(SchemaTest, NewFileHasTheFourTablesAsDeclaredAndOneHashedAdministrator) {
    // The fixture starts without a file, so this checks that init_db creates it.
    ASSERT_FALSE(std::filesystem::exists(db_file()));
    // Characters outside ASCII check that the password survives hashing and verification as UTF-8.
    const std::string setting = "Clave inicial ñ 🔑";
    init_with_setting(setting);
    ASSERT_TRUE(std::filesystem::exists(db_file()));

    expect_current_layout();
    // Assignments come before orders in the file, although they refer to them. The change log
    // of expenses follows the four.
    EXPECT_EQ(query(db_file(),
                    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                    "ORDER BY rowid"),
              (std::vector<SqlRow>{
                  {"users"}, {"user_assignments"}, {"purchase_orders"}, {"expenses"}, {"expense_changes"}}));

    // The columns are id, username, role, password, so index 1 is the name, 2 the role and 3 the
    // stored password.
    const auto rows = accounts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "admin");
    EXPECT_EQ(rows[0][2], "admin");
    // A NULL password becomes "", which then fails the parse check instead of throwing here.
    const std::string stored = rows[0][3].value_or("");
    EXPECT_NE(stored, setting);
    // The stored text must not merely wrap the plain password, for example with a prefix added in
    // front of it.
    EXPECT_EQ(stored.find(setting), std::string::npos);
    EXPECT_TRUE(database::password::parse(stored).has_value()) << stored;

    const auto admin = database::verify_login("admin", setting);
    ASSERT_TRUE(admin.has_value());
    EXPECT_EQ(admin->role, "admin");
    // The default-looking password "admin" must not work when the setting chose another one.
    EXPECT_FALSE(database::verify_login("admin", "admin").has_value());
}

TEST_F(SchemaTest, WithoutTheSettingNoAccountIsMadeUntilALaterStartHasIt) {
    // Both an unset variable and an empty one count as no setting.
    for (const std::optional<std::string>& missing :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        init_with_setting(missing);
        EXPECT_TRUE(accounts().empty()) << "setting: " << (missing ? "empty" : "unset");
        EXPECT_EQ(database::count_users(), 0);
        // An empty password is refused too, so an unset setting never becomes an empty
        // administrator password.
        EXPECT_FALSE(database::verify_login("admin", "").has_value());
        EXPECT_FALSE(database::verify_login("admin", "admin").has_value());
    }
    // The tables are laid out even when no account is made.
    expect_current_layout();

    // A later start that has the setting still creates the first administrator, because the file
    // has no accounts yet.
    init_with_setting("primera");
    ASSERT_EQ(accounts().size(), 1u);
    EXPECT_EQ(database::count_users(), 1);
    EXPECT_TRUE(database::verify_login("admin", "primera").has_value());

    // Once there is an account the setting is no longer read: a changed setting neither adds an
    // account nor changes the administrator's password.
    init_with_setting("segunda");
    // Only the administrator exists, so a count of 1 shows the second start added nothing.
    EXPECT_EQ(accounts().size(), 1u);
    EXPECT_TRUE(database::verify_login("admin", "primera").has_value());
    EXPECT_FALSE(database::verify_login("admin", "segunda").has_value());
}

TEST_F(SchemaTest, SecondStartLeavesACurrentFileByteForByteUnchanged) {
    // The file gets data in every table (an assignment, expenses with and without a receipt, a
    // closed order), so a rewrite of any of them would change the bytes.
    init_with_admin();
    const auto order = make_order("OC-1", 500, "Obra");
    const auto user = make_user("ana");
    database::assign_oc(user, order);
    database::add_expense(order, 120.5, "Comida", "Almuerzo", std::string("receipts/receipt_1.jpg"));
    database::add_expense(order, 40, "Peaje", "", std::nullopt);
    database::close_purchase_order(order);

    const std::string before = file_bytes(db_file());
    // An empty read would make the comparisons below pass trivially.
    ASSERT_FALSE(before.empty());
    init_with_setting("admin");
    EXPECT_EQ(file_bytes(db_file()), before) << "init_db with the setting changed a current file";
    init_with_setting(std::nullopt);
    EXPECT_EQ(file_bytes(db_file()), before) << "init_db without the setting changed a current file";
    // Two accounts are the administrator and ana; neither of the two starts above added one.
    EXPECT_EQ(accounts().size(), 2u);
}

// Files written by earlier versions: orders without `status`, expenses without
// `approved_amount`, both, or neither (the last version before passwords were hashed); passwords
// always in plain text and no administrator account.
struct OldLayout {
    // This is also the test name, set through the name generator in INSTANTIATE_TEST_SUITE_P.
    const char* name;
    // When false, purchase_orders is created without its last column, status.
    bool orders_have_status;
    // When false, expenses is created without approved_amount.
    bool expenses_have_approved_amount;
};

class UpgradeTest : public SchemaTest, public ::testing::WithParamInterface<OldLayout> {
protected:
    struct OldAccount {
        std::string name, password, role;
    };
    // Some of these passwords contain dollar signs or are shaped like a stored password text. One
    // is empty, and one has non-ASCII characters. The test below still requires each one to be
    // converted and to keep signing in.
    const std::vector<OldAccount> old_accounts_ = {
        {"ana", "secreto", "user"},
        {"Bruno", "ñandú 🔑", "supervisor"},
        {"carla", "a$b$c$d", "user"},
        {"dario", "", "user"},
        {"eva", "mi pbkdf2_sha256$1000$clave", "user"},
    };

    // Recreates an older file by hand with raw_sql: the old declarations, plain-text passwords and
    // no administrator. Which of the two late columns exist depends on the parameter.
    void write_old_file() const {
        raw_sql(
            "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE NOT NULL, "
            "password TEXT NOT NULL, role TEXT NOT NULL)");
        raw_sql(
            "CREATE TABLE user_assignments (user_id INTEGER NOT NULL, purchase_order_id INTEGER NOT NULL, "
            "PRIMARY KEY (user_id, purchase_order_id), FOREIGN KEY (user_id) REFERENCES users (id), "
            "FOREIGN KEY (purchase_order_id) REFERENCES purchase_orders (id))");
        // When present, status is the last column, matching its position in kOrders.
        raw_sql(std::string("CREATE TABLE purchase_orders (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "code TEXT UNIQUE NOT NULL, description TEXT, budget REAL NOT NULL, "
                            "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP") +
                (GetParam().orders_have_status ? ", status TEXT DEFAULT 'Abierta')" : ")"));
        raw_sql(
            std::string("CREATE TABLE expenses (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "purchase_order_id INTEGER NOT NULL, amount REAL NOT NULL, category TEXT NOT NULL, "
                        "description TEXT, receipt_path TEXT, status TEXT DEFAULT 'Pendiente', "
                        "date TIMESTAMP DEFAULT CURRENT_TIMESTAMP, ") +
            (GetParam().expenses_have_approved_amount ? "approved_amount REAL DEFAULT 0, " : "") +
            "FOREIGN KEY (purchase_order_id) REFERENCES purchase_orders (id))");

        for (const auto& a : old_accounts_) {
            // Values go straight into the SQL text, so an account added to old_accounts_ must not
            // contain a single quote.
            raw_sql("INSERT INTO users (username, password, role) VALUES ('" + a.name + "', '" + a.password +
                    "', '" + a.role + "')");
        }
        // AUTOINCREMENT on an empty table gives OC-1 id 1 and OC-2 id 2. The expense rows below
        // refer to these ids.
        raw_sql("INSERT INTO purchase_orders (code, description, budget) VALUES ('OC-1', 'Obra', 1000)");
        raw_sql("INSERT INTO purchase_orders (code, description, budget) VALUES ('OC-2', NULL, 250.5)");
        // The upgrade must keep this stored 'Cerrada'. Without the column, both orders must come
        // out as 'Abierta'.
        if (GetParam().orders_have_status) {
            raw_sql("UPDATE purchase_orders SET status = 'Cerrada' WHERE code = 'OC-2'");
        }
        // Each entry is (order id, amount, category, status), and they get ids 1 to 6 in this
        // order. The lowercase 'aprobado' and 'Aprobado Parcial' check that only the exact word
        // 'Aprobado' is treated as approved.
        const char* expenses[] = {
            "(1, 100, 'Comida', 'Aprobado')", "(1, 60.25, 'Peaje', 'Pendiente')",
            "(1, 40, 'Otros', 'Rechazado')",  "(2, 80, 'Materiales', 'Aprobado Parcial')",
            "(2, 7.5, 'Comida', 'aprobado')", "(2, 33, 'Combustible', 'Aprobado')"};
        for (const char* values : expenses) {
            raw_sql(
                std::string("INSERT INTO expenses (purchase_order_id, amount, category, status) VALUES ") +
                values);
        }
        // Expense 1 is 'Aprobado' but keeps approved_amount 0 here. That is how the expectation
        // shows an existing column is never recomputed.
        if (GetParam().expenses_have_approved_amount) {
            // Decisions taken by a version that already had the column: kept as they are.
            raw_sql("UPDATE expenses SET approved_amount = 30 WHERE status = 'Aprobado Parcial'");
            raw_sql("UPDATE expenses SET approved_amount = 12 WHERE id = 6");
        }
    }
};

TEST_P(UpgradeTest, OlderFileIsBroughtToTheCurrentLayoutKeepingItsRecords) {
    write_old_file();
    // Password is left out because the upgrade rewrites it.
    const auto accounts_before = query(db_file(), "SELECT id, username, role FROM users ORDER BY id");

    // The setting is present, yet no administrator is added: the file already has accounts.
    init_with_setting("admin");

    expect_current_layout();
    EXPECT_EQ(query(db_file(), "SELECT id, username, role FROM users ORDER BY id"), accounts_before);
    // No administrator account was added, so signing in as admin fails.
    EXPECT_FALSE(database::verify_login("admin", "admin").has_value());

    EXPECT_EQ(query(db_file(), "SELECT code, status FROM purchase_orders ORDER BY id"),
              (std::vector<SqlRow>{{"OC-1", "Abierta"},
                                   {"OC-2", GetParam().orders_have_status ? "Cerrada" : "Abierta"}}));

    // Traced without the column: expense 1 ('Aprobado', 100) gives 100.0 and expense 6
    // ('Aprobado', 33) gives 33.0. Expense 4 ('Aprobado Parcial') and expense 5 ('aprobado') give
    // 0.0. With the column, the earlier values 30 and 12 stay and everything else is 0.0. The
    // texts end in ".0" because REAL values are read as text.
    const std::vector<SqlRow> approved =
        GetParam().expenses_have_approved_amount
            ? std::vector<SqlRow>{{"1", "0.0"},  {"2", "0.0"}, {"3", "0.0"},
                                  {"4", "30.0"}, {"5", "0.0"}, {"6", "12.0"}}
            // Only expenses that were exactly "Aprobado" count as approved in full.
            : std::vector<SqlRow>{{"1", "100.0"}, {"2", "0.0"}, {"3", "0.0"},
                                  {"4", "0.0"},   {"5", "0.0"}, {"6", "33.0"}};
    EXPECT_EQ(query(db_file(), "SELECT id, approved_amount FROM expenses ORDER BY id"), approved);
    // Columns the upgrade has no reason to touch keep their values.
    EXPECT_EQ(query(db_file(), "SELECT amount, status FROM expenses WHERE id = 2"),
              (std::vector<SqlRow>{{"60.25", "Pendiente"}}));

    for (const auto& a : old_accounts_) {
        const auto stored =
            query_value(db_file(), "SELECT password FROM users WHERE username = '" + a.name + "'");
        ASSERT_TRUE(stored.has_value());
        // A password that is still plain text fails here, even when it looks like a stored form,
        // such as eva's.
        EXPECT_NE(*stored, a.password);
        EXPECT_TRUE(database::password::parse(*stored).has_value()) << a.name << ": " << *stored;
        const auto user = database::verify_login(a.name, a.password);
        ASSERT_TRUE(user.has_value()) << a.name << " no longer signs in with '" << a.password << "'";
        EXPECT_EQ(user->role, a.role);
        // An extra character must be refused, so a check that ignored the password would fail
        // here.
        EXPECT_FALSE(database::verify_login(a.name, a.password + "x").has_value()) << a.name;
    }

    // The upgraded file is current: the next start leaves it alone.
    const std::string upgraded = file_bytes(db_file());
    // The setting is present again, and it still must not add an account or rewrite anything.
    init_with_setting("admin");
    EXPECT_EQ(file_bytes(db_file()), upgraded);
}

// Test names come from OldLayout::name, so each name must use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(OldFiles, UpgradeTest,
                         ::testing::Values(OldLayout{"ExpensesWithoutApprovedAmount", true, false},
                                           OldLayout{"OrdersWithoutStatus", false, true},
                                           OldLayout{"BothColumnsMissing", false, false},
                                           // Both columns already there, passwords not yet hashed.
                                           OldLayout{"BothColumnsPresent", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The default location is beside the executable, whatever the working directory. The path is
// fixed at first use and the other tests point storage elsewhere, so the check runs in a copy of
// this program started in a fresh process (the half below that only acts when asked to).
constexpr const char* kChildVariable = "VELMORA_TEST_DEFAULT_LOCATION_CHILD";

// This half does nothing in a normal run. In the child, /proc/self/exe names the copied program.
// Requiring the working directory to differ from its folder means a path relative to the working
// directory could not pass by chance.
TEST(DefaultDatabaseLocation, ChildHalfOpensTheFileBesideTheExecutable) {
    if (!qEnvironmentVariableIsSet(kChildVariable)) {
        GTEST_SKIP() << "runs only inside the process started by OpenedBesideTheExecutableFromAnyDirectory";
    }
    const auto exe_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    ASSERT_NE(std::filesystem::current_path(), exe_dir);
    EXPECT_EQ(database::db_path(), exe_dir / "gastos.db");
    // Lowers the hashing iteration count before init_db hashes the administrator password from the
    // environment.
    database::password::set_iterations_for_testing(1000);
    database::init_db();
}

// The running test binary is copied into a temporary bin folder, so the database file it makes
// lands there and not beside the real test binary.
TEST(DefaultDatabaseLocation, OpenedBesideTheExecutableFromAnyDirectory) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::filesystem::path root = temp.path().toStdString();
    const auto bin = root / "bin";
    const auto program = bin / "storage_schema_test";
    std::filesystem::create_directories(bin);
    // The copy is made executable for the owner explicitly, whatever permissions copy_file carries
    // over.
    std::filesystem::copy_file("/proc/self/exe", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);

    // Runs the copied program as a child with the given working directory and returns its exit
    // code, or -1 if it did not exit normally. Codes 90 and 91 mark a failed chdir or execl, as
    // distinct from a gtest result.
    const auto run_from = [&](const std::filesystem::path& cwd) {
        std::filesystem::create_directories(cwd);
        const pid_t pid = fork();
        // The child only changes directory, sets its environment and replaces itself. _exit on
        // failure skips the exit handlers and stream flushes copied from this process.
        if (pid == 0) {
            if (chdir(cwd.c_str()) != 0) {
                _exit(90);
            }
            setenv(kChildVariable, "1", 1);
            setenv(database::kAdminPasswordVariable, "admin", 1);
            // The filter selects only the child half, so the copy never starts another copy of
            // itself.
            execl(program.c_str(), program.c_str(), "--gtest_filter=DefaultDatabaseLocation.ChildHalf*",
                  static_cast<char*>(nullptr));
            _exit(91);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    // Exit code 0 means the child half passed, rather than failing or being skipped without the
    // variable.
    ASSERT_EQ(run_from(root / "first"), 0);
    const auto file = bin / "gastos.db";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The working directory gets no file of its own.
    EXPECT_FALSE(std::filesystem::exists(root / "first" / "gastos.db"));
    // The child set the password variable, so the new file holds just the administrator.
    EXPECT_EQ(query(file, "SELECT username, role FROM users"), (std::vector<SqlRow>{{"admin", "admin"}}));

    // Started again from elsewhere: the same file, left as it was.
    const std::string before = file_bytes(file);
    // run_from creates this nested folder before starting the child.
    ASSERT_EQ(run_from(root / "second" / "deeper"), 0);
    EXPECT_FALSE(std::filesystem::exists(root / "second" / "deeper" / "gastos.db"));
    // The second run found the existing file and left every byte unchanged.
    EXPECT_EQ(file_bytes(file), before);
}

}  // namespace
