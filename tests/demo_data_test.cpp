// The demo database: real accounts that sign in, orders each person sees as the program
// would show them, every expense status, and receipts the detail dialog can open.
#include <QImage>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "demo_data.h"
#include "test_support.h"

namespace {

// Each test starts from a fresh temporary database that build_demo_database fills once.
class DemoDataTest : public velmora_test::TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        // The admin password variable is cleared before the build, so no value from the
        // environment the tests run in reaches it.
        qunsetenv(database::kAdminPasswordVariable);
        velmora_demo::build_demo_database();
    }

    // A set makes the comparisons ignore row order and repeated codes.
    static std::set<std::string> codes(const std::vector<database::OrderSummaryRow>& rows) {
        std::set<std::string> out;
        for (const auto& row : rows) {
            out.insert(row.code);
        }
        return out;
    }
};

// The first account must be the administrator. Every listed account must sign in with its listed
// password and come back with its listed role.
TEST_F(DemoDataTest, AccountsSignInWithTheCredentialsItPrints) {
    ASSERT_FALSE(velmora_demo::accounts().empty());
    EXPECT_EQ(velmora_demo::accounts().front().role, database::kRoleAdmin);
    for (const auto& account : velmora_demo::accounts()) {
        const auto user = database::verify_login(account.username, account.password);
        ASSERT_TRUE(user.has_value()) << account.username;
        EXPECT_EQ(user->role, account.role);
    }
}

TEST_F(DemoDataTest, ShowsEveryStatusAClosedOrderAndAnOverspentOne) {
    std::set<std::string> statuses;
    for (const auto& row : database::get_all_expenses(std::nullopt, database::kRoleAdmin)) {
        statuses.insert(row.status);
    }
    // The set must equal exactly these four statuses, so a missing status or an unexpected fifth
    // one both fail.
    EXPECT_EQ(statuses, (std::set<std::string>{database::kExpensePending, database::kExpenseApproved,
                                               database::kExpensePartial, database::kExpenseRejected}));

    const auto orders = database::get_purchase_orders_summary(std::nullopt, database::kRoleAdmin);
    EXPECT_TRUE(std::any_of(orders.begin(), orders.end(),
                            [](const auto& o) { return o.status == database::kOrderClosed; }));
    // Overspent means spent strictly above budget; an order spent exactly to its budget would not
    // count.
    EXPECT_TRUE(std::any_of(orders.begin(), orders.end(), [](const auto& o) { return o.spent > o.budget; }));
}

TEST_F(DemoDataTest, EachUserSeesOnlyTheirOrders) {
    const auto users = database::get_users();
    const auto id_of = [&](const std::string& name) {
        const auto it =
            std::find_if(users.begin(), users.end(), [&](const auto& u) { return u.username == name; });
        // A name that is not found gives -1 instead of dereferencing the end iterator.
        return it == users.end() ? std::int64_t{-1} : it->id;
    };
    const auto all = codes(database::get_purchase_orders_summary(std::nullopt, database::kRoleAdmin));
    const auto maria = codes(database::get_purchase_orders_summary(id_of("maria"), "user"));
    const auto carlos = codes(database::get_purchase_orders_summary(id_of("carlos"), "user"));
    // One code appears in both sets, so an order can be assigned to more than one person.
    EXPECT_EQ(maria, (std::set<std::string>{"OC-2025-014", "OC-2025-015"}));
    EXPECT_EQ(carlos, (std::set<std::string>{"OC-2025-009", "OC-2025-015"}));
    // One order belongs to nobody yet, so the administrator has something to assign.
    EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                            [&](const auto& code) { return !maria.count(code) && !carlos.count(code); }));
}

TEST_F(DemoDataTest, ReceiptsAreImagesUnderTheWorkingDirectory) {
    int receipts = 0;
    for (const auto& row : database::get_all_expenses(std::nullopt, database::kRoleAdmin)) {
        if (!row.receipt_path) {
            continue;
        }
        ++receipts;
        const std::filesystem::path path(*row.receipt_path);
        EXPECT_TRUE(path.is_relative()) << *row.receipt_path;
        EXPECT_EQ(path.parent_path(), "receipts");
        // Existence is checked under the fixture's directory. The QImage check below opens the
        // relative path as it stands, so it resolves against the current working directory and
        // passes only when that is the fixture's directory.
        EXPECT_TRUE(std::filesystem::exists(dir() / path));
        EXPECT_FALSE(QImage(QString::fromStdString(*row.receipt_path)).isNull()) << *row.receipt_path;
    }
    // At least two expenses must carry a receipt. Expenses without one are skipped, not failed.
    EXPECT_GE(receipts, 2);
}

TEST_F(DemoDataTest, ShowsWhoDidWhatAndAnAccountThatLeft) {
    for (const auto& row : database::get_all_expenses(std::nullopt, database::kRoleAdmin)) {
        const auto audit = database::get_expense_audit(row.id);
        EXPECT_TRUE(audit.recorded_by.has_value()) << row.description.value_or("");
        // A decider must be recorded exactly when the status is no longer pending.
        EXPECT_EQ(audit.decided_by.has_value(), row.status != database::kExpensePending)
            << row.description.value_or("");
    }
    int inactive = 0;
    for (const auto& account : database::get_accounts()) {
        if (!account.active) {
            ++inactive;
            EXPECT_FALSE(database::verify_login(account.username, account.username).has_value());
        }
    }
    // Exactly one demo account is inactive.
    EXPECT_EQ(inactive, 1);
}

TEST_F(DemoDataTest, RefusesAFileThatAlreadyHoldsAccounts) {
    const auto before = database::get_all_expenses(std::nullopt, database::kRoleAdmin).size();
    // A second build on the filled file must throw and leave the expense count as it was.
    EXPECT_THROW(velmora_demo::build_demo_database(), std::runtime_error);
    EXPECT_EQ(database::get_all_expenses(std::nullopt, database::kRoleAdmin).size(), before);
}

}  // namespace
