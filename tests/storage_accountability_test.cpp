// Who did what and accounts over their lifetime: the change log of expenses, passwords that
// change, accounts that are deactivated, and a file of the previous layout brought up to date
// without losing what the previous version reads.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "database.h"
#include "database/password.h"
#include "storage_query.h"
#include "test_support.h"

using velmora_test::query;
using velmora_test::query_value;
using velmora_test::SqlRow;

namespace {

// Tests storage rules about who did what and about accounts over time: the expense change log, how
// sign-in refusals are costed, raising the password work factor, changing and resetting passwords,
// deactivating accounts while keeping at least one active administrator, and upgrading a file of
// the previous layout. AccountabilityTest runs once per engine in kBothEngines and builds on
// EngineWithAdminTest, whose SetUp must run first. It keeps the administrator's id for the test
// bodies. The two-desk test starts separate worker processes that share the same file or server.
// PreviousLayoutTest builds its own file from raw SQL and calls init_db itself.
class AccountabilityTest : public velmora_test::EngineWithAdminTest {
protected:
    void SetUp() override {
        EngineWithAdminTest::SetUp();
        // When the base setup skipped the test, return before signing in, since the login below
        // would then run for nothing.
        if (IsSkipped()) {
            return;
        }
        // The id comes from an actual admin/admin sign-in, so every later call that passes `admin`
        // acts as the account named "admin".
        admin = database::verify_login("admin", "admin")->id;
    }

    // Reads the raw stored hash so tests can see whether a call rewrote it; "<no account>" makes a
    // missing row compare unequal instead of throwing.
    std::string stored_password(std::int64_t id) const {
        return db_value("SELECT password FROM users WHERE id = " + std::to_string(id))
            .value_or("<no account>");
    }

    // Zero until SetUp has run.
    std::int64_t admin = 0;
};

// ---------------------------------------------------------------------------------------------
// The change log.

TEST_P(AccountabilityTest, EveryChangeIsLoggedWithWhoAndTheLogOutlivesTheExpense) {
    const auto order = make_order("OC-1");
    const auto ana = make_user("ana");
    database::add_expense(order, 100, "Comida", "almuerzo", std::nullopt, ana);
    // Keeps the id of the row just recorded; every later call in this test targets it.
    const auto expense = last_expense();

    auto audit = database::get_expense_audit(expense);
    EXPECT_EQ(audit.recorded_by, "ana");
    EXPECT_EQ(audit.decided_by, std::nullopt);
    EXPECT_EQ(audit.decided_at, std::nullopt);
    // A fresh expense names its recorder but has no decision yet, and recording it adds no log
    // entry.
    EXPECT_TRUE(audit.changes.empty()) << "recording is not a change";

    // First entry: a partial approval, Pendiente to Parcial, with the approved amount going from 0
    // to 60.
    database::update_expense_status(expense, database::kExpensePartial, 60, admin);
    // Second entry: an edit changing amount 100 to 120, category and description.
    database::update_expense(expense, 120, "Otros", "almuerzo y cena", admin);
    // Saved without changing anything: no entry.
    database::update_expense(expense, 120, "Otros", "almuerzo y cena", admin);
    // Third entry: a rejection, Parcial to Rechazado, with the approved amount going from 60 to 0.
    database::update_expense_status(expense, database::kExpenseRejected, 0, admin);

    audit = database::get_expense_audit(expense);
    EXPECT_EQ(audit.recorded_by, "ana");
    EXPECT_EQ(audit.decided_by, "admin");
    // Three entries, not four, because the identical save between them logged nothing.
    ASSERT_EQ(audit.changes.size(), 3u);
    // Newest first; the decision's date is the one shown beside "Decidido por".
    const auto& rejected = audit.changes[0];
    EXPECT_EQ(rejected.action, database::kChangeDecision);
    EXPECT_EQ(rejected.changed_by, "admin");
    // decided_at is the time of the newest decision entry, so the summary and the log always
    // agree.
    EXPECT_EQ(audit.decided_at, rejected.changed_at);
    EXPECT_EQ(rejected.old_status, database::kExpensePartial);
    EXPECT_EQ(rejected.new_status, database::kExpenseRejected);
    EXPECT_EQ(rejected.old_approved_amount, 60);
    EXPECT_EQ(rejected.new_approved_amount, 0);
    // A decision entry carries only status and approved amount; the edit fields stay empty.
    EXPECT_EQ(rejected.old_amount, std::nullopt);

    const auto& edit = audit.changes[1];
    EXPECT_EQ(edit.action, database::kChangeEdit);
    EXPECT_EQ(edit.old_amount, 100);
    EXPECT_EQ(edit.new_amount, 120);
    EXPECT_EQ(edit.old_category, "Comida");
    EXPECT_EQ(edit.new_category, "Otros");
    EXPECT_EQ(edit.old_description, "almuerzo");
    EXPECT_EQ(edit.new_description, "almuerzo y cena");
    // An edit entry carries amount, category and description; the status fields stay empty.
    EXPECT_EQ(edit.old_status, std::nullopt);

    const auto& partial = audit.changes[2];
    EXPECT_EQ(partial.old_status, database::kExpensePending);
    EXPECT_EQ(partial.new_status, database::kExpensePartial);
    EXPECT_EQ(partial.old_approved_amount, 0);
    EXPECT_EQ(partial.new_approved_amount, 60);
    // Entries may share a time, so order is checked with <= and the newest-first position is what
    // counts.
    EXPECT_LE(partial.changed_at, edit.changed_at);

    database::delete_expense(expense, admin);
    EXPECT_TRUE(database::get_expenses_by_oc(order).empty());
    audit = database::get_expense_audit(expense);
    // The log outlives the row, but recorded_by is read from the expense itself and is now empty.
    EXPECT_EQ(audit.recorded_by, std::nullopt) << "the expense itself is gone";
    ASSERT_EQ(audit.changes.size(), 4u);
    const auto& deleted = audit.changes[0];
    EXPECT_EQ(deleted.action, database::kChangeDelete);
    EXPECT_EQ(deleted.changed_by, "admin");
    // The entry keeps the expense as it stood when it was removed.
    EXPECT_EQ(deleted.old_amount, 120);
    EXPECT_EQ(deleted.old_category, "Otros");
    EXPECT_EQ(deleted.old_description, "almuerzo y cena");
    EXPECT_EQ(deleted.old_status, database::kExpenseRejected);
    EXPECT_EQ(deleted.old_approved_amount, 0);
    // A deletion has no "after", so its new fields are empty.
    EXPECT_EQ(deleted.new_amount, std::nullopt);
    // The log rows carry the order id themselves, so they still name the order after the expense
    // is gone.
    EXPECT_EQ(db_query("SELECT DISTINCT purchase_order_id FROM expense_changes"),
              (std::vector<SqlRow>{{std::to_string(order)}}));

    // Writes to an id that matches nothing log nothing.
    database::update_expense_status(expense, database::kExpenseApproved, 1, admin);
    database::update_expense(expense, 1, "Otros", "", admin);
    database::delete_expense(expense, admin);
    // The three calls above target a deleted id; the count stays at the four entries written
    // before.
    EXPECT_EQ(db_value("SELECT count(*) FROM expense_changes"), "4");
}

TEST_P(AccountabilityTest, CallersThatNameNobodyAndOlderRowsLeaveTheAuthorUnknown) {
    const auto order = make_order("OC-1");
    // The storage calls as they always were, without an account.
    database::add_expense(order, 50, "Peaje", "", std::nullopt);
    const auto expense = last_expense();
    // The three-argument form names no account, so the decision is logged without a name.
    database::update_expense_status(expense, database::kExpenseApproved, 50);
    // A row as an earlier version writes it.
    raw_sql(
        "INSERT INTO expenses (purchase_order_id, amount, category, status, approved_amount) "
        "VALUES (" +
        std::to_string(order) + ", 10, 'Comida', 'Aprobado', 10)");
    // Inserted with raw SQL, so no log entry and no recorder are written for it.
    const auto older = last_expense();
    // An account id that names no account, as a file edited by hand might hold.
    raw_sql("UPDATE expenses SET recorded_by = 999 WHERE id = " + std::to_string(older));

    auto audit = database::get_expense_audit(expense);
    EXPECT_EQ(audit.recorded_by, std::nullopt);
    EXPECT_EQ(audit.decided_by, std::nullopt);
    // The expense has no recorder or decider name, but its decision entry still timestamps
    // decided_at.
    EXPECT_TRUE(audit.decided_at.has_value()) << "the decision's time is known even without a name";
    ASSERT_EQ(audit.changes.size(), 1u);
    // The one entry is the approval, with no author.
    EXPECT_EQ(audit.changes[0].changed_by, std::nullopt);

    audit = database::get_expense_audit(older);
    // Account 999 names nobody, so the name comes out empty instead of causing an error.
    EXPECT_EQ(audit.recorded_by, std::nullopt);
    EXPECT_EQ(audit.decided_by, std::nullopt);
    EXPECT_EQ(audit.decided_at, std::nullopt);
    // Its status is Aprobado, but nothing was logged, so there is no decision time either.
    EXPECT_TRUE(audit.changes.empty());
}

// A change and its log entry are one transaction: when the entry cannot be written, the change
// does not happen either.
TEST_P(AccountabilityTest, AChangeWhoseLogEntryFailsIsNotMade) {
    const auto order = make_order("OC-1");
    database::add_expense(order, 100, "Comida", "almuerzo", std::nullopt, admin);
    // Every case below targets this same expense; because each one fails, the next still finds it
    // as recorded.
    const auto expense = last_expense();
    // The log cannot be written: its table is not where storage looks for it.
    raw_sql("ALTER TABLE expense_changes RENAME TO expense_changes_away");

    const std::vector<SqlRow> before =
        db_query("SELECT amount, category, description, status, approved_amount, decided_by FROM expenses");
    // Each case pairs a label for the failure message with a change that must throw.
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"decision",
         [&] { database::update_expense_status(expense, database::kExpenseApproved, 100, admin); }},
        {"edit", [&] { database::update_expense(expense, 5, "Otros", "x", admin); }},
        {"deletion", [&] { database::delete_expense(expense, admin); }},
    };
    for (const auto& c : cases) {
        // Each change must raise StorageError and leave the row exactly as in the snapshot; for
        // the deletion, this means the row is still there.
        EXPECT_THROW(c.change(), database::StorageError) << c.what;
        EXPECT_EQ(
            db_query(
                "SELECT amount, category, description, status, approved_amount, decided_by FROM expenses"),
            before)
            << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Signing in.

// Whatever the reason for a refusal, it costs one key derivation, like a wrong password: an
// onlooker timing the answer cannot tell an unknown name from a known one.
TEST_P(AccountabilityTest, EveryRefusedSignInCostsExactlyOneDerivation) {
    const auto ana = make_user("ana");  // password "pw-ana"
    // bea is deactivated and carla's stored hash is replaced by a malformed value, giving two more
    // refusal reasons besides a wrong password.
    const auto bea = make_user("bea");
    ASSERT_EQ(database::set_account_active(bea, false), database::AccountChange::changed);
    const auto carla = make_user("carla");
    // carla's stored hash is overwritten with a malformed value, so her right password must still
    // fail.
    raw_sql("UPDATE users SET password = 'pbkdf2_sha256$1000$damaged' WHERE id = " + std::to_string(carla));
    (void)ana;

    // One row per refusal reason, plus one successful sign-in for comparison.
    const struct {
        const char* what;
        const char* name;
        const char* password;
        bool signs_in;
    } cases[] = {
        {"unknown name", "nadie", "pw-ana", false},
        {"unknown name, empty password", "", "", false},
        {"deactivated, right password", "bea", "pw-bea", false},
        {"deactivated, wrong password", "bea", "otra", false},
        {"wrong password", "ana", "pw-bea", false},
        {"damaged stored hash", "carla", "pw-carla", false},
        {"right password", "ana", "pw-ana", true},
    };
    for (const auto& c : cases) {
        const auto before = database::password::derivations_for_testing();
        const auto user = database::verify_login(c.name, c.password);
        // The derivation counter must rise by exactly one per call, whatever the outcome,
        // including for an unknown or empty name.
        EXPECT_EQ(database::password::derivations_for_testing() - before, 1u) << c.what;
        // Only the right password of an active account signs in.
        EXPECT_EQ(user.has_value(), c.signs_in) << c.what;
    }
}

TEST_P(AccountabilityTest, AnOlderWorkFactorIsRaisedAtTheNextSuccessfulSignIn) {
    const auto ana = make_user("ana");  // hashed at 1000 iterations
    const std::string old_hash = stored_password(ana);
    // ana's hash stays at the old factor until something rehashes it.
    database::password::set_iterations_for_testing(1500);

    // Refusals leave the stored hash alone.
    EXPECT_FALSE(database::verify_login("ana", "wrong").has_value());
    // A wrong password leaves the old-factor hash as it was.
    EXPECT_EQ(stored_password(ana), old_hash);
    const auto bea = make_user("bea");
    database::password::set_iterations_for_testing(2000);
    ASSERT_EQ(database::set_account_active(bea, false), database::AccountChange::changed);
    const std::string bea_hash = stored_password(bea);
    EXPECT_FALSE(database::verify_login("bea", "pw-bea").has_value());
    // bea was hashed at 1500 and the factor is now 2000, yet her refused sign-in, deactivated with
    // the right password, does not rehash.
    EXPECT_EQ(stored_password(bea), bea_hash);

    ASSERT_TRUE(database::verify_login("ana", "pw-ana").has_value());
    const std::string raised = stored_password(ana);
    const auto parsed = database::password::parse(raised);
    ASSERT_TRUE(parsed.has_value()) << raised;
    // The rehash uses the factor in force at sign-in time (2000), not the 1500 set when ana's hash
    // was first judged stale.
    EXPECT_EQ(parsed->iterations, 2000u);
    // Rehashing draws a new salt instead of reusing the old one.
    EXPECT_NE(parsed->salt, database::password::parse(old_hash)->salt);
    EXPECT_TRUE(database::verify_login("ana", "pw-ana").has_value());
    // At 2000 the hash already matches the current factor, so the second sign-in writes nothing.
    EXPECT_EQ(stored_password(ana), raised) << "a current hash is left as it is";

    // A hash made with a higher factor than today's is not lowered.
    database::password::set_iterations_for_testing(1000);
    EXPECT_TRUE(database::verify_login("ana", "pw-ana").has_value());
    // With the factor lowered to 1000, the 2000 hash is kept; the factor is only ever raised.
    EXPECT_EQ(stored_password(ana), raised);
}

// ---------------------------------------------------------------------------------------------
// Passwords.

TEST_P(AccountabilityTest, ChangingAPasswordNeedsTheCurrentOneAndStoresAFreshHash) {
    const auto ana = make_user("ana");
    const std::string before = stored_password(ana);
    using database::PasswordChange;
    EXPECT_EQ(database::change_password(ana, "pw-anx", "nueva"), PasswordChange::wrong_current);
    EXPECT_EQ(database::change_password(ana, "pw-ana", ""), PasswordChange::empty_password);
    EXPECT_EQ(database::change_password(999, "pw-ana", "nueva"), PasswordChange::no_such_account);
    // None of the three refusals wrote anything; 999 names no account.
    EXPECT_EQ(stored_password(ana), before);

    database::password::set_iterations_for_testing(1200);
    EXPECT_EQ(database::change_password(ana, "pw-ana", "nueva ñ"), PasswordChange::changed);
    const auto parsed = database::password::parse(stored_password(ana));
    ASSERT_TRUE(parsed.has_value());
    // The new hash uses the factor in force when the password is changed.
    EXPECT_EQ(parsed->iterations, 1200u);
    EXPECT_FALSE(database::verify_login("ana", "pw-ana").has_value());
    // Only the new password works afterwards; it is a non-ASCII string.
    EXPECT_TRUE(database::verify_login("ana", "nueva ñ").has_value());

    // The same password again still gets a new salt.
    const std::string first = stored_password(ana);
    EXPECT_EQ(database::change_password(ana, "nueva ñ", "nueva ñ"), PasswordChange::changed);
    // The stored text differs even though the password is the same, because the salt is new.
    EXPECT_NE(stored_password(ana), first);
    EXPECT_TRUE(database::verify_login("ana", "nueva ñ").has_value());
}

TEST_P(AccountabilityTest, AnAdministratorResetsAPasswordWithoutKnowingIt) {
    const auto ana = make_user("ana");
    ASSERT_EQ(database::set_account_active(ana, false), database::AccountChange::changed);
    using database::PasswordChange;
    const std::string before = stored_password(ana);
    // Reset takes no current password; an empty new one and an unknown id are refused without
    // writing.
    EXPECT_EQ(database::reset_password(ana, ""), PasswordChange::empty_password);
    EXPECT_EQ(database::reset_password(999, "x"), PasswordChange::no_such_account);
    EXPECT_EQ(stored_password(ana), before);
    // Also for an account that is deactivated; it signs in once reactivated.
    EXPECT_EQ(database::reset_password(ana, "temporal"), PasswordChange::changed);
    // The reset succeeded, but the account is still inactive, so it cannot sign in yet.
    EXPECT_FALSE(database::verify_login("ana", "temporal").has_value());
    ASSERT_EQ(database::set_account_active(ana, true), database::AccountChange::changed);
    EXPECT_TRUE(database::verify_login("ana", "temporal").has_value());
    // After reactivation the reset password works and the old one does not.
    EXPECT_FALSE(database::verify_login("ana", "pw-ana").has_value());
}

// ---------------------------------------------------------------------------------------------
// Accounts that leave.

TEST_P(AccountabilityTest, ADeactivatedAccountKeepsItsRecordsButCannotSignIn) {
    const auto order = make_order("OC-1");
    const auto ana = make_user("ana");
    // Assigning the order lets the summary check below find it for ana.
    database::assign_oc(ana, order);
    database::add_expense(order, 70, "Comida", "", std::nullopt, ana);
    const auto expense = last_expense();

    EXPECT_EQ(database::set_account_active(ana, false), database::AccountChange::changed);
    EXPECT_FALSE(database::verify_login("ana", "pw-ana").has_value());
    // Still listed everywhere it was, with what it recorded and what was assigned to it.
    const auto users = database::get_users();
    // Deactivation removes nobody from the lists: admin comes first, then ana.
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1].username, "ana");
    const auto accounts = database::get_accounts();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_TRUE(accounts[0].active);
    EXPECT_FALSE(accounts[1].active);
    EXPECT_EQ(accounts[1].role, "user");
    EXPECT_EQ(database::get_expense_audit(expense).recorded_by, "ana");
    // Her recorded expense still names her, and her assigned order still shows in her summary.
    EXPECT_EQ(database::get_purchase_orders_summary(ana, "user").size(), 1u);

    // Deactivating an account that is already inactive reports changed, not an error.
    EXPECT_EQ(database::set_account_active(ana, false), database::AccountChange::changed) << "twice is fine";
    EXPECT_EQ(database::set_account_active(ana, true), database::AccountChange::changed);
    EXPECT_TRUE(database::verify_login("ana", "pw-ana").has_value());
    EXPECT_EQ(database::set_account_active(999, false), database::AccountChange::no_such_account);
}

TEST_P(AccountabilityTest, TheLastActiveAdministratorStaysActive) {
    using database::AccountChange;
    // With one active administrator, deactivating it is refused and it can still sign in.
    EXPECT_EQ(database::set_account_active(admin, false), AccountChange::last_admin);
    EXPECT_TRUE(database::verify_login("admin", "admin").has_value());

    // An account whose role is not exactly "admin" does not count.
    make_user("Admin2", "Admin");
    // Still refused: Admin2's role differs from "admin" only in case.
    EXPECT_EQ(database::set_account_active(admin, false), AccountChange::last_admin);

    const auto second = make_user("segundo", "admin");
    // With a second active administrator, the first can now be deactivated; the second then
    // becomes the last.
    EXPECT_EQ(database::set_account_active(admin, false), AccountChange::changed);
    EXPECT_EQ(database::set_account_active(second, false), AccountChange::last_admin);
    EXPECT_EQ(database::set_account_active(admin, true), AccountChange::changed);
    EXPECT_EQ(database::set_account_active(second, false), AccountChange::changed);
    // After the sequence, exactly one active administrator remains: admin.
    EXPECT_EQ(db_value("SELECT count(*) FROM users WHERE role = 'admin' AND active = 1"), "1");
}

// Two desks deactivating the last two administrators at the same moment, each a process of its
// own: the check and the change are one step, so exactly one of them succeeds every time.
TEST_P(AccountabilityTest, TwoDesksCannotDeactivateTheLastTwoAdministrators) {
    const auto second = make_user("segundo", "admin");
    const auto go = dir() / "go";
    // Starts one worker running deactivate-on. The worker reaches storage once, then polls for the
    // go file and tries the deactivation.
    const auto desk = [&](std::int64_t account) {
        std::vector<std::string> argv{velmora_test::worker_path().string(), db_file().string(),
                                      "deactivate-on", go.string(), std::to_string(account)};
        std::vector<std::string> env;
        // On the server engine the child is given the same connection string, so both desks and
        // the test share one database.
        if (on_server()) {
            env.push_back(std::string(database::kDatabaseVariable) + "=" + server_conninfo());
        }
        return std::make_unique<velmora_test::ChildProcess>(argv, env);
    };
    for (int round = 0; round < 10; ++round) {
        // Each round first makes both administrators active again, so either deactivation alone
        // would succeed.
        ASSERT_EQ(database::set_account_active(admin, true), database::AccountChange::changed);
        ASSERT_EQ(database::set_account_active(second, true), database::AccountChange::changed);
        // Removing the last round's go file makes the new workers wait until both are running.
        std::filesystem::remove(go);
        auto one = desk(admin);
        auto other = desk(second);
        // Creating the go file releases both desks at once.
        std::ofstream(go).put('\n');
        const auto a = one->wait();
        const auto b = other->wait();
        ASSERT_EQ(a.exit_code, 0) << a.err;
        ASSERT_EQ(b.exit_code, 0) << b.err;
        // A multiset, because which desk wins varies by round; each output includes the newline
        // that the worker prints.
        const std::multiset<std::string> results{a.out, b.out};
        EXPECT_EQ(results, (std::multiset<std::string>{"changed\n", "last_admin\n"})) << "round " << round;
        // Whichever desk won, one active administrator is left.
        EXPECT_EQ(db_value("SELECT count(*) FROM users WHERE role = 'admin' AND active = 1"), "1")
            << "round " << round;
    }
}

// ---------------------------------------------------------------------------------------------
// A file of the previous layout.

// The statements the previous version runs, copied as it has them: after the upgrade they must
// still prepare and do what they did, since that version may open the file again.
const char* const kPreviousVersionStatements[] = {
    // Its start-up: tables already there, both probes find their columns.
    "CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE NOT NULL, "
    "password TEXT NOT NULL, role TEXT NOT NULL)",
    "SELECT approved_amount FROM expenses LIMIT 1",
    "SELECT status FROM purchase_orders LIMIT 1",
    "SELECT id, password FROM users",
    "SELECT id, username, role, password FROM users WHERE username = 'ana'",
    "INSERT INTO users (username, password, role) VALUES ('nuevo', "
    "'pbkdf2_sha256$1000$AAAAAAAAAAAAAAAAAAAAAA==$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=', 'user')",
    "SELECT id, username, role FROM users ORDER BY id",
    "INSERT OR IGNORE INTO user_assignments (user_id, purchase_order_id) VALUES (3, 1)",
    "INSERT INTO purchase_orders (code, description, budget, status) VALUES ('OC-9', '', 10, 'Abierta')",
    "INSERT INTO expenses (purchase_order_id, amount, category, description, receipt_path, date, "
    "approved_amount) VALUES (1, 5, 'Peaje', '', NULL, '2024-06-01 10:00:00', 0)",
    "SELECT e.id, e.amount, e.category, e.description, e.receipt_path, e.date, po.code, e.status, "
    "e.approved_amount FROM expenses e JOIN purchase_orders po ON po.id = e.purchase_order_id ORDER BY "
    "e.date DESC",
    "SELECT id, amount, category, description, receipt_path, date, status, approved_amount "
    "FROM expenses WHERE purchase_order_id = 1 ORDER BY date DESC",
    "UPDATE expenses SET status = 'Aprobado', approved_amount = 5 WHERE id = 4",
    "UPDATE expenses SET amount = 6, category = 'Otros', description = 'x' WHERE id = 4",
    "UPDATE purchase_orders SET status = 'Cerrada' WHERE id = 2",
};

// The previous version knows only the file.
class PreviousLayoutTest : public velmora_test::TempDbTest {};

// Builds a file with the older schema (no account active flag, no recorder or decider columns, no
// change log), fills it, upgrades it, and checks that the previous version's statements still work
// on the result.
TEST_F(PreviousLayoutTest, AFileOfThePreviousLayoutKeepsEveryRowAndColumnWhenUpgraded) {
    // Start over from a file laid out and filled as the previous version leaves it.
    std::filesystem::remove(db_file());
    // Hashes made with the current code, so the old rows hold passwords that verify_login accepts.
    const std::string ana_hash = database::password::make_hash("pw-ana");
    const std::string admin_hash = database::password::make_hash("admin");
    for (const std::string& sql : {
             std::string(
                 "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE NOT NULL, "
                 "password TEXT NOT NULL, role TEXT NOT NULL)"),
             std::string(
                 "CREATE TABLE user_assignments (user_id INTEGER NOT NULL, purchase_order_id INTEGER NOT "
                 "NULL, PRIMARY KEY (user_id, purchase_order_id), FOREIGN KEY (user_id) REFERENCES users "
                 "(id), FOREIGN KEY (purchase_order_id) REFERENCES purchase_orders (id))"),
             std::string(
                 "CREATE TABLE purchase_orders (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT UNIQUE NOT "
                 "NULL, description TEXT, budget REAL NOT NULL, created_at TIMESTAMP DEFAULT "
                 "CURRENT_TIMESTAMP, status TEXT DEFAULT 'Abierta')"),
             std::string(
                 "CREATE TABLE expenses (id INTEGER PRIMARY KEY AUTOINCREMENT, purchase_order_id INTEGER NOT "
                 "NULL, amount REAL NOT NULL, category TEXT NOT NULL, description TEXT, receipt_path TEXT, "
                 "status TEXT DEFAULT 'Pendiente', date TIMESTAMP DEFAULT CURRENT_TIMESTAMP, approved_amount "
                 "REAL DEFAULT 0, FOREIGN KEY (purchase_order_id) REFERENCES purchase_orders (id))"),
             "INSERT INTO users (username, password, role) VALUES ('admin', '" + admin_hash + "', 'admin')",
             "INSERT INTO users (username, password, role) VALUES ('ana', '" + ana_hash + "', 'user')",
             std::string(
                 "INSERT INTO purchase_orders (code, description, budget) VALUES ('OC-1', 'Obra', 1000)"),
             std::string(
                 "INSERT INTO purchase_orders (code, description, budget, status) VALUES ('OC-2', NULL, "
                 "250.5, 'Cerrada')"),
             std::string("INSERT INTO user_assignments VALUES (2, 1)"),
             std::string(
                 "INSERT INTO expenses (purchase_order_id, amount, category, description, receipt_path, "
                 "date, approved_amount) VALUES (1, 100, 'Comida', 'a', 'receipts/receipt_1.jpg', "
                 "'2024-01-01 10:00:00.5', 0)"),
             std::string(
                 "INSERT INTO expenses (purchase_order_id, amount, category, status, date, "
                 "approved_amount) VALUES (1, 80, 'Peaje', 'Aprobado Parcial', '2024-01-02 10:00:00', 30)"),
             std::string(
                 "INSERT INTO expenses (purchase_order_id, amount, category, status, date, "
                 "approved_amount) VALUES (2, 40.25, 'Otros', 'Rechazado', '2024-01-03 10:00:00', 0)"),
         }) {
        // Run on the file directly, bypassing init_db, so the old layout stays exactly as written.
        raw_sql(sql);
    }
    const char* tables[] = {"users", "user_assignments", "purchase_orders", "expenses"};
    std::map<std::string, std::vector<SqlRow>> rows_before;
    std::map<std::string, std::vector<SqlRow>> columns_before;
    for (const char* table : tables) {
        // Snapshot each table's rows and column declarations, both ordered, to compare after the
        // upgrade.
        rows_before[table] = query(db_file(), std::string("SELECT * FROM ") + table + " ORDER BY rowid");
        columns_before[table] = query(
            db_file(),
            std::string("SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('") +
                table + "') ORDER BY cid");
    }

    // The upgrade under test.
    database::init_db();

    for (const char* table : tables) {
        SCOPED_TRACE(table);
        // Every earlier column in its place with its declaration; new ones only after them.
        auto columns =
            query(db_file(), std::string("SELECT cid, name, type, \"notnull\", dflt_value, pk FROM "
                                         "pragma_table_info('") +
                                 table + "') ORDER BY cid");
        ASSERT_GE(columns.size(), columns_before[table].size());
        // New columns may only be appended: if users goes from 4 columns to 5, the list is cut
        // back to 4 and must equal the old declarations.
        columns.resize(columns_before[table].size());
        EXPECT_EQ(columns, columns_before[table]);
        // Every row, every value, read by position as the previous version reads them.
        auto rows = query(db_file(), std::string("SELECT * FROM ") + table + " ORDER BY rowid");
        for (auto& row : rows) {
            // Each row is cut to the old column count, so appended values are ignored and old
            // values must match position by position.
            row.resize(columns_before[table].size());
        }
        EXPECT_EQ(rows, rows_before[table]);
    }
    // The accounts that were there are active and sign in as before; older expenses have no
    // author.
    EXPECT_TRUE(database::verify_login("ana", "pw-ana").has_value());
    EXPECT_TRUE(database::verify_login("admin", "admin").has_value());
    EXPECT_EQ(database::get_expense_audit(2).recorded_by, std::nullopt);
    // Expense 2 has status Aprobado Parcial from raw SQL, but no recorder or decider.
    EXPECT_EQ(database::get_expense_audit(2).decided_by, std::nullopt);

    // Work done with this version, then the previous version opening the file again.
    database::add_expense(1, 12, "Comida", "nuevo", std::nullopt, 2);
    // Expense 1 is approved by admin (id 1), so this version's decider column gets filled.
    database::update_expense_status(1, database::kExpenseApproved, 100, 1);
    // The previous version's statements run directly on the file: account "nuevo" becomes id 3,
    // its expense becomes id 5, and it also updates expense 4 and closes order 2.
    for (const char* sql : kPreviousVersionStatements) {
        velmora_test::exec_on_file(db_file(), sql);
    }
    // What it wrote reads back here: its account signs in active, its expense has no author.
    const auto accounts = database::get_accounts();
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[2].username, "nuevo");
    // The account inserted without the new columns comes out active.
    EXPECT_TRUE(accounts[2].active);
    const auto history = database::get_all_expenses(std::nullopt, "admin");
    // Five expenses: three original rows, one from this version, one from the previous version.
    ASSERT_EQ(history.size(), 5u);
    EXPECT_EQ(database::get_expense_audit(5).recorded_by, std::nullopt);
    // The previous version's UPDATE on expense 4 left its recorder in place.
    EXPECT_EQ(database::get_expense_audit(4).recorded_by, "ana");
    EXPECT_EQ(database::get_expense_audit(1).decided_by, "admin");

    // And the next start finds nothing to do.
    const std::string upgraded = velmora_test::file_bytes(db_file());
    database::init_db();
    // Compared byte for byte, so a second init_db must write nothing at all to an upgraded file.
    EXPECT_EQ(velmora_test::file_bytes(db_file()), upgraded);
}

// Runs every AccountabilityTest once per engine, with the engine label in each test name.
INSTANTIATE_TEST_SUITE_P(Engines, AccountabilityTest, velmora_test::kBothEngines, velmora_test::engine_label);

}  // namespace
