// Purchase orders with their spending summary, and expense records: recording, listing,
// decisions, edits and deletion, as seen by administrators and users.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "database.h"
#include "storage_query.h"
#include "test_support.h"

using velmora_test::SqlRow;

namespace {

// Fixture helpers record an expense and read back one order's summary row or the ids of a listing,
// so tests compare sums and id sequences instead of whole rows. Each test runs once per engine
// through the instantiation at the end.
class OrdersExpensesTest : public velmora_test::EngineWithAdminTest {
protected:
    // Records an expense with fixed category and description and no receipt, then applies a
    // decision only when the status is not "Pendiente". The expense is left pending otherwise, and
    // its approved amount is whatever add_expense stores.
    std::int64_t add(std::int64_t order, double amount, const std::string& status = "Pendiente",
                     double approved = 0) {
        database::add_expense(order, amount, "Comida", "gasto", std::nullopt);
        // The id is read back right after the insert, because add_expense's own result is ignored
        // here and gives no id.
        const auto id = last_expense();
        if (status != "Pendiente") {
            database::update_expense_status(id, status, approved);
        }
        return id;
    }

    // Scans the whole summary visible to this user and role and returns the row with the given id.
    // It returns nullopt when the order is not listed for them, which tests use to check
    // visibility as well as values.
    static std::optional<database::OrderSummaryRow> summary_of(std::int64_t order,
                                                               std::optional<std::int64_t> user = {},
                                                               const std::string& role = "admin") {
        for (const auto& row : database::get_purchase_orders_summary(user, role)) {
            if (row.id == order) {
                return row;
            }
        }
        return std::nullopt;
    }

    // Records a failure when the order is not listed and returns NaN. NaN compares unequal to
    // every number, so the caller's EXPECT_EQ fails too instead of passing on a default.
    static double spent(std::int64_t order) {
        const auto row = summary_of(order);
        EXPECT_TRUE(row.has_value()) << "order " << order << " not listed";
        return row ? row->spent : NAN;
    }

    // Ids come back in the listing's own order, so comparing with an expected vector checks the
    // sort order as well as membership.
    static std::vector<std::int64_t> order_ids(std::optional<std::int64_t> user, const std::string& role) {
        std::vector<std::int64_t> ids;
        for (const auto& row : database::get_purchase_orders_summary(user, role)) {
            ids.push_back(row.id);
        }
        return ids;
    }

    static std::vector<std::int64_t> history_ids(std::optional<std::int64_t> user, const std::string& role) {
        std::vector<std::int64_t> ids;
        for (const auto& row : database::get_all_expenses(user, role)) {
            ids.push_back(row.id);
        }
        return ids;
    }

    static std::vector<std::int64_t> order_expense_ids(std::int64_t order) {
        std::vector<std::int64_t> ids;
        for (const auto& row : database::get_expenses_by_oc(order)) {
            ids.push_back(row.id);
        }
        return ids;
    }
};

using Ids = std::vector<std::int64_t>;

// Worked sum: pending 100 counts in full, approved 50 counts 50, partial 80 counts its approved
// 30, and rejected counts 0. That gives 100 + 50 + 30 + 0 = 180.
TEST_P(OrdersExpensesTest, SpentCountsEachExpenseByItsDecision) {
    const auto order = make_order("OC-1", 1000, "Obra");
    const auto pending = add(order, 100);
    const auto approved = add(order, 50, "Aprobado", 50);
    add(order, 80, "Aprobado Parcial", 30);
    const auto rejected = add(order, 40, "Rechazado", 0);
    EXPECT_EQ(spent(order), 180);
    const auto row = summary_of(order);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->code, "OC-1");
    EXPECT_EQ(row->description, "Obra");
    EXPECT_EQ(row->budget, 1000);
    EXPECT_EQ(row->status, "Abierta");

    // Approving in full what was pending changes nothing; later decisions replace earlier ones.
    database::update_expense_status(pending, "Aprobado", 100);
    EXPECT_EQ(spent(order), 180);
    database::update_expense_status(approved, "Rechazado", 0);
    // The approved 50 now counts 0: 180 - 50 = 130.
    EXPECT_EQ(spent(order), 130);
    database::update_expense_status(rejected, "Aprobado", 40);
    // The rejected 40 now counts 40: 130 + 40 = 170. The pending -40 below then brings it to 130.
    EXPECT_EQ(spent(order), 170);
    // A pending negative amount lowers the spent amount.
    add(order, -40);
    EXPECT_EQ(spent(order), 130);

    // A partial approval keeps its cents, in both lists and in the sum.
    const auto cents = make_order("OC-2", 5000);
    // The exact EXPECT_EQ on doubles requires 1234.56 to come back from storage and from the
    // summing query without any rounding.
    const auto partial = add(cents, 2000.5, "Aprobado Parcial", 1234.56);
    EXPECT_EQ(spent(cents), 1234.56);
    const auto listed = database::get_expenses_by_oc(cents);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].approved_amount, 1234.56);
    const auto history = database::get_all_expenses(std::nullopt, "admin");
    const auto in_history =
        std::find_if(history.begin(), history.end(), [&](const auto& row) { return row.id == partial; });
    ASSERT_NE(in_history, history.end());
    EXPECT_EQ(in_history->approved_amount, 1234.56);
}

// Three orders, each a different way of having nothing approved that counts: no expenses, decided
// expenses whose approved amount is NULL, and statuses outside the known set.
TEST_P(OrdersExpensesTest, SpentOfOrdersWithoutCountableContributions) {
    const auto empty = make_order("VACIA", 300);
    const auto nulls = make_order("NULOS", 300);
    const auto others = make_order("OTROS", 300);
    add(nulls, 70, "Aprobado", 70);
    add(nulls, 20, "Aprobado Parcial", 5);
    // This runs without a WHERE, but at this point only the two expenses of "NULOS" exist, so only
    // they lose their approved amount.
    raw_sql("UPDATE expenses SET approved_amount = NULL");
    // Statuses this program never writes count as pending: their full amount.
    add(others, 11);
    raw_sql("UPDATE expenses SET status = 'aprobado' WHERE id = " + std::to_string(last_expense()));
    add(others, 13);
    raw_sql("UPDATE expenses SET status = NULL WHERE id = " + std::to_string(last_expense()));
    // "Revisión" with an approved amount of 1 still counts its full 17, so the approved amount is
    // ignored for an unknown status. Total for "OTROS": 11 + 13 + 17 = 41.
    add(others, 17, "Revisión", 1);

    EXPECT_EQ(spent(empty), 0);
    // Budget minus spent is the remaining amount, 300 - 0.
    EXPECT_EQ(summary_of(empty)->budget - spent(empty), 300);
    EXPECT_EQ(spent(nulls), 0);
    add(nulls, 25);
    // A pending expense added after the NULL update counts its full amount, while the two decided
    // ones with NULL still add 0.
    EXPECT_EQ(spent(nulls), 25);
    EXPECT_EQ(spent(others), 41);

    // An expense is counted only for its own order.
    EXPECT_EQ(spent(empty), 0);
}

// Visibility of the summary and of the expense history by role and user assignment, including an
// assignment to an order id that has no row.
TEST_P(OrdersExpensesTest, AdministratorsSeeEverythingUsersOnlyTheirAssignedOrders) {
    const auto ana = make_user("ana");
    const auto bea = make_user("bea");
    const auto ciro = make_user("ciro");
    const auto oc1 = make_order("OC-1");
    const auto oc2 = make_order("OC-2");
    const auto oc3 = make_order("OC-3");
    database::assign_oc(ana, oc1);
    database::assign_oc(ana, oc2);
    database::assign_oc(bea, oc2);
    // A little apart, so the date texts differ and the newest-first order is defined.
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    const auto e1 = add(oc1, 10);
    pause();
    const auto e2 = add(oc2, 20);
    pause();
    const auto e3 = add(oc3, 30);
    pause();
    const auto e4 = add(oc2, 40, "Aprobado", 40);
    // An expense whose order does not exist is listed nowhere, even if assigned.
    raw_sql(
        "INSERT INTO expenses (purchase_order_id, amount, category, date) VALUES (99, 5, 'Otros', "
        "'2030-01-01')");
    // Assigning a missing order is accepted without an error, and the inserted expense on order 99
    // must still appear in no listing.
    database::assign_oc(ana, 99);

    struct Case {
        std::optional<std::int64_t> user;
        std::string role;
        Ids orders;
    };
    // Each case gives who asks and which orders they must see, in id order. The history expected
    // for each case is derived below from these orders.
    const Case cases[] = {
        {std::nullopt, "admin", {oc1, oc2, oc3}},
        {ciro, "admin", {oc1, oc2, oc3}},  // the user id plays no part for an administrator
        {ana, "user", {oc1, oc2}},
        {bea, "user", {oc2}},
        {ciro, "user", {}},
        {std::nullopt, "user", {}},
        {ana, "Admin", {oc1, oc2}},  // only the exact text "admin" is an administrator
        {ana, "", {oc1, oc2}},
        {std::nullopt, "Admin", {}},
        {12345, "user", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("user " + (c.user ? std::to_string(*c.user) : std::string("none")) + " role '" + c.role +
                     "'");
        EXPECT_EQ(order_ids(c.user, c.role), c.orders);
        // Expected history is newest first: e4 down to e1, the order they were recorded in
        // reversed. It keeps only the expenses whose order is visible in this case.
        Ids expected_history;
        for (const auto id : {e4, e3, e2, e1}) {
            const auto order =
                db_value("SELECT purchase_order_id FROM expenses WHERE id = " + std::to_string(id));
            // value_or("0") turns a missing row into order 0, which no case lists. The raw expense
            // on order 99 is never among e1 to e4, so its absence from every history is also
            // checked.
            if (std::find(c.orders.begin(), c.orders.end(), std::stoll(order.value_or("0"))) !=
                c.orders.end()) {
                expected_history.push_back(id);
            }
        }
        EXPECT_EQ(history_ids(c.user, c.role), expected_history);
    }

    // Order 2 is assigned to two users: its expenses are counted once for each of them.
    const auto for_ana = summary_of(oc2, ana, "user");
    const auto for_bea = summary_of(oc2, bea, "user");
    ASSERT_TRUE(for_ana && for_bea);
    // Order 2 holds a pending 20 and an approved 40, so 60 for each assigned user and for the
    // administrator. The join through two assignments does not double the sum.
    EXPECT_EQ(for_ana->spent, 60);
    EXPECT_EQ(for_bea->spent, 60);
    EXPECT_EQ(spent(oc2), 60);

    // Bea sees only order 2's two expenses, newest first, each carrying its order code, status and
    // approved amount.
    const auto history = database::get_all_expenses(bea, "user");
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].id, e4);
    EXPECT_EQ(history[0].code, "OC-2");
    EXPECT_EQ(history[0].status, "Aprobado");
    EXPECT_EQ(history[0].approved_amount, 40);
    EXPECT_EQ(history[1].id, e2);
}

// Codes are compared exactly as typed. A case change or a trailing space makes a new code, while
// an exact repeat is refused with false and stores nothing.
TEST_P(OrdersExpensesTest, OrderCodesAreUniqueExactlyAsTyped) {
    make_order("OC-1", 100, "primera");
    const std::string before = db_snapshot();
    EXPECT_FALSE(database::create_purchase_order("OC-1", "otra", 5));
    EXPECT_EQ(db_snapshot(), before) << "a refused order changed what is stored";
    EXPECT_TRUE(database::create_purchase_order("oc-1", "minúsculas", 200));
    EXPECT_TRUE(database::create_purchase_order("OC-1 ", "con espacio", 300));

    const auto rows = database::get_purchase_orders_summary(std::nullopt, "admin");
    // The summary lists orders by creation, so the first order keeps its original description and
    // budget rather than the refused one's.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].code, "OC-1");
    EXPECT_EQ(rows[0].description, "primera");
    EXPECT_EQ(rows[0].budget, 100);
    EXPECT_EQ(rows[1].code, "oc-1");
    EXPECT_EQ(rows[2].code, "OC-1 ");
    EXPECT_TRUE(rows[0].id < rows[1].id && rows[1].id < rows[2].id);
}

// A closed order stays visible to administrators and to its assigned user, with its sum unchanged:
// pending 100 plus partial 20 = 120.
TEST_P(OrdersExpensesTest, ClosedOrderIsStillListedAndSummed) {
    const auto ana = make_user("ana");
    const auto order = make_order("OC-1", 500);
    const auto other = make_order("OC-2", 500);
    database::assign_oc(ana, order);
    add(order, 100);
    add(order, 60, "Aprobado Parcial", 20);

    database::close_purchase_order(order);
    for (const auto& [user, role] :
         {std::pair<std::optional<std::int64_t>, std::string>{std::nullopt, "admin"}, {ana, "user"}}) {
        const auto row = summary_of(order, user, role);
        ASSERT_TRUE(row.has_value()) << role;
        EXPECT_EQ(row->status, "Cerrada") << role;
        EXPECT_EQ(row->spent, 120) << role;
    }
    EXPECT_EQ(summary_of(other)->status, "Abierta");
    EXPECT_EQ(database::get_purchase_order_status(order), "Cerrada");
    // An unknown order id has no status at all rather than a default one.
    EXPECT_EQ(database::get_purchase_order_status(999), std::nullopt);

    // A closed order takes no new expense; an order that does not exist is not looked up.
    const std::string closed = db_snapshot();
    EXPECT_FALSE(database::add_expense(order, 5, "Comida", "", std::nullopt));
    // The version with a captured receipt is refused as well, and the snapshot check shows its
    // image was not stored either.
    EXPECT_FALSE(
        database::add_expense(order, 5, "Comida", "", database::CapturedReceipt{"receipts/r.jpg", {1, 2}}));
    EXPECT_EQ(db_snapshot(), closed);
    EXPECT_EQ(spent(order), 120);
    EXPECT_TRUE(database::add_expense(other, 5, "Comida", "", std::nullopt));
    // Adding to a missing order id succeeds, as the comment above says; only a closed order is
    // refused.
    EXPECT_TRUE(database::add_expense(999, 5, "Comida", "", std::nullopt));

    const std::string before = db_snapshot();
    // Closing an already closed order and closing a missing id are both silent and change nothing
    // stored.
    database::close_purchase_order(order);
    database::close_purchase_order(999);
    EXPECT_EQ(db_snapshot(), before);
}

TEST_P(OrdersExpensesTest, NewExpenseIsStoredAsRecordedWithTheLocalTime) {
    // A zone far from UTC, so a date written in UTC would show.
    const char* old_tz = std::getenv("TZ");
    const std::string saved_tz = old_tz != nullptr ? old_tz : "";
    // In POSIX TZ syntax "+05:30" means five and a half hours behind UTC. The zone name is
    // arbitrary, and tzset applies the change for localtime_r below.
    setenv("TZ", "VLM+05:30", 1);
    tzset();
    // Formats a moment in the local zone to whole seconds, in the same fixed-width layout as the
    // first 19 characters of a stored date. Plain string comparison then orders them correctly.
    const auto local_seconds = [](std::chrono::system_clock::time_point t) {
        const std::time_t tt = std::chrono::system_clock::to_time_t(t);
        std::tm tm{};
        localtime_r(&tt, &tm);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
        return std::string(buffer);
    };

    const auto order = make_order("OC-1");
    const auto before = local_seconds(std::chrono::system_clock::now());
    database::add_expense(order, 250.75, "Peaje", "", std::nullopt);
    const auto after = local_seconds(std::chrono::system_clock::now());
    // The std::string path is accepted as the receipt argument. The description's leading and
    // trailing spaces must be stored untrimmed.
    database::add_expense(order, 12, "Comida", "  con recibo  ",
                          std::string("receipts/receipt_1700000000.jpg"));

    // The zone is restored before any ASSERT below, so a failed assertion that leaves the test
    // early cannot leave later tests in the altered zone.
    if (old_tz != nullptr) {
        setenv("TZ", saved_tz.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();

    // The file keeps each text as text (not as a blob); the server's columns are text anyway.
    const auto type_of = [&](const char* column) {
        return on_server() ? "CASE WHEN " + std::string(column) + " IS NULL THEN 'null' ELSE 'text' END"
                           : "typeof(" + std::string(column) + ")";
    };
    const auto rows = db_query("SELECT id, category, description, " + type_of("description") +
                               ", receipt_path, " + type_of("receipt_path") +
                               ", status, amount, approved_amount, date FROM expenses ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    // First seven columns: id, category, description, its type, receipt path, its type, status. A
    // missing receipt is a real NULL, while an empty description is an empty text, not NULL.
    const SqlRow without_receipt = {"1", "Peaje", "", "text", std::nullopt, "null", "Pendiente"};
    const SqlRow with_receipt = {
        "2", "Comida", "  con recibo  ", "text", "receipts/receipt_1700000000.jpg", "text", "Pendiente"};
    EXPECT_EQ(SqlRow(rows[0].begin(), rows[0].begin() + 7), without_receipt);
    EXPECT_EQ(SqlRow(rows[1].begin(), rows[1].begin() + 7), with_receipt);
    // Amounts are parsed as numbers because the two engines may print the same value differently.
    // A new expense starts with an approved amount of 0.
    EXPECT_EQ(std::stod(rows[0][7].value_or("")), 250.75);
    EXPECT_EQ(std::stod(rows[1][7].value_or("")), 12);
    EXPECT_EQ(std::stod(rows[0][8].value_or("")), 0);
    EXPECT_EQ(std::stod(rows[1][8].value_or("")), 0);

    // A date is to the second, with an optional six-digit fraction, and a fraction of zero must be
    // omitted rather than written as ".000000".
    static const std::regex form(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d{6})?)");
    for (const auto& row : rows) {
        const std::string date = row.back().value_or("");
        EXPECT_TRUE(std::regex_match(date, form)) << date;
        EXPECT_EQ(date.find(".000000"), std::string::npos) << "a zero fraction must be left out: " << date;
    }
    const std::string first = rows[0].back().value_or("").substr(0, 19);
    // The stored local time must fall between the two local clock readings taken around the
    // insert. A date written in UTC would be five and a half hours off and fail this.
    EXPECT_LE(before, first);
    EXPECT_LE(first, after);

    // The listing is newest first, so index 1 is the first expense recorded (Peaje). Its date must
    // equal the stored text exactly.
    const auto listed = database::get_expenses_by_oc(order);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].receipt_path, std::nullopt);
    EXPECT_EQ(listed[1].description, "");
    EXPECT_EQ(listed[1].date, rows[0].back());
    EXPECT_EQ(listed[1].approved_amount, 0);
    EXPECT_EQ(listed[0].receipt_path, "receipts/receipt_1700000000.jpg");
}

// Dates that tie at whole seconds and differ only in their fractions, some with a fraction and
// some without, must still sort newest first in both listings.
TEST_P(OrdersExpensesTest, BothListsAreNewestFirstAcrossDatesWithAndWithoutFraction) {
    const auto order = make_order("OC-1");
    const auto other = make_order("OC-2");
    // Inserted out of order; the wanted order is given by the id each date gets.
    const std::vector<std::pair<int, const char*>> dates = {
        {3, "2024-03-05 14:07:09.500000"}, {5, "2024-03-05 14:07:09"}, {1, "2024-10-01 00:00:00"},
        {6, "2024-03-05 14:07:08.999999"}, {2, "2024-03-05 14:07:10"}, {4, "2024-03-05 14:07:09.000001"},
        {7, "2024-02-29 23:59:59.999999"},
    };
    for (const auto& [id, date] : dates) {
        raw_sql(
            "INSERT INTO expenses (id, purchase_order_id, amount, category, date, approved_amount) VALUES (" +
            std::to_string(id) + ", " + std::to_string(id == 5 ? other : order) + ", " + std::to_string(id) +
            ", 'Otros', '" + date + "', 0)");
    }
    if (on_server()) {
        // Rows inserted with their own ids leave the server's counter behind, as a copied file would
        // without the copy setting it.
        raw_sql("SELECT setval(pg_get_serial_sequence('expenses', 'id'), 7)");
    }
    // Expense 5 belongs to the other order, so it appears in the full history but not in order 1's
    // listing.
    EXPECT_EQ(history_ids(std::nullopt, "admin"), (Ids{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(order_expense_ids(order), (Ids{1, 2, 3, 4, 6, 7}));
    EXPECT_EQ(order_expense_ids(other), (Ids{5}));
    // A date stored without a fraction comes back unchanged, with no fraction added.
    EXPECT_EQ(database::get_expenses_by_oc(other)[0].date, "2024-03-05 14:07:09");
    // An order id with no expenses gives an empty list, not an error.
    EXPECT_TRUE(order_expense_ids(999).empty());

    // Recorded now, a little apart: the later one first, ahead of the older fixed dates.
    database::add_expense(order, 1, "Comida", "primero", std::nullopt);
    const auto first = last_expense();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    database::add_expense(order, 2, "Comida", "segundo", std::nullopt);
    const auto second = last_expense();
    // The two expenses dated now are newer than every fixed 2024 date, and the 5 ms pause puts the
    // second ahead of the first.
    EXPECT_EQ(order_expense_ids(order), (Ids{second, first, 1, 2, 3, 4, 6, 7}));
    EXPECT_EQ(history_ids(std::nullopt, "admin"), (Ids{second, first, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_P(OrdersExpensesTest, EditingKeepsTheDecisionAndWhatItWeighs) {
    const auto order = make_order("OC-1");
    database::add_expense(order, 80, "Comida", "almuerzo", std::string("receipts/r.jpg"));
    const auto approved = last_expense();
    database::update_expense_status(approved, "Aprobado Parcial", 50);
    const auto pending = add(order, 10);
    const auto before = database::get_expenses_by_oc(order);

    // An edit changes only amount, category and description. Status, approved amount, date,
    // receipt path and order must stay as they were.
    database::update_expense(approved, 200, "Otros", "cena ñ");
    database::update_expense(pending, 15.5, "Peaje", "");
    const auto after = database::get_expenses_by_oc(order);
    ASSERT_EQ(after.size(), 2u);
    // Each listing is matched by id, so the comparison does not depend on where the edited expense
    // sits in the list.
    const auto& edited = after[1].id == approved ? after[1] : after[0];
    const auto& original = before[1].id == approved ? before[1] : before[0];
    EXPECT_EQ(edited.amount, 200);
    EXPECT_EQ(edited.category, "Otros");
    EXPECT_EQ(edited.description, "cena ñ");
    EXPECT_EQ(edited.status, "Aprobado Parcial");
    EXPECT_EQ(edited.approved_amount, 50);
    EXPECT_EQ(edited.date, original.date);
    EXPECT_EQ(edited.receipt_path, "receipts/r.jpg");
    EXPECT_EQ(db_value("SELECT purchase_order_id FROM expenses WHERE id = " + std::to_string(approved)),
              std::to_string(order));
    // The partial approval still counts its 50. The pending expense counts its new amount 15.5,
    // since a pending expense weighs its full amount.
    EXPECT_EQ(spent(order), 50 + 15.5);

    // Approved in full, then edited: the order keeps counting what was approved, not the new amount.
    const auto other = make_order("OC-2");
    const auto full = add(other, 120, "Aprobado", 120);
    database::update_expense(full, 300, "Comida", "gasto");
    const auto rows = database::get_expenses_by_oc(other);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].amount, 300);
    EXPECT_EQ(rows[0].status, "Aprobado");
    EXPECT_EQ(rows[0].approved_amount, 120);
    // A full approval weighs its stored approved amount: the edit to 300 does not raise the sum
    // above 120.
    EXPECT_EQ(spent(other), 120);
}

TEST_P(OrdersExpensesTest, DeletingRemovesTheRecordEverywhereButKeepsTheImage) {
    const auto ana = make_user("ana");
    const auto order = make_order("OC-1");
    database::assign_oc(ana, order);
    const std::vector<unsigned char> jpeg = {0xff, 0xd8, 'j', 'p', 'e', 'g', 0, 0xff, 0xd9};
    // keep_receipt returns a receipt whose path is what add_expense stores and read_receipt looks
    // up.
    const auto receipt = database::keep_receipt("receipts", jpeg);
    ASSERT_TRUE(database::add_expense(order, 70, "Comida", "", receipt));
    const auto doomed = last_expense();
    const auto kept = add(order, 30);
    ASSERT_EQ(spent(order), 100);

    // Deletion returns true when a row matched. The expense must then vanish from the order
    // listing, the administrator's history, the assigned user's history and the sum (100 - 70 =
    // 30).
    EXPECT_TRUE(database::delete_expense(doomed));
    EXPECT_EQ(order_expense_ids(order), (Ids{kept}));
    EXPECT_EQ(history_ids(std::nullopt, "admin"), (Ids{kept}));
    EXPECT_EQ(history_ids(ana, "user"), (Ids{kept}));
    EXPECT_EQ(spent(order), 30);
    EXPECT_EQ(database::read_receipt(receipt.path), jpeg);
    // Only the file engine writes the image under the test directory. On a server the bytes are
    // kept in the database, so no file exists there.
    EXPECT_EQ(std::filesystem::exists(dir() / receipt.path), !on_server());
}

// A photograph is kept for the next expense and read back by the path that expense names. On the
// file it is a file from the moment it is taken; on a server it is stored with its expense only,
// so one never saved leaves nothing behind.
TEST_P(OrdersExpensesTest, ReceiptsAreKeptWithTheirExpenseAndReadBackByPath) {
    const auto order = make_order("OC-1");
    const std::vector<unsigned char> photo = {0xff, 0xd8, 1, 2, 3, 0, 0xff, 0xd9};
    const auto kept = database::keep_receipt("receipts", photo);
    // Paths are "receipts/receipt_<digits>.jpg", with an optional "_<digits>" part that lets two
    // photographs of the same second have distinct names.
    static const std::regex form(R"(receipts/receipt_\d+(_\d+)?\.jpg)");
    EXPECT_TRUE(std::regex_match(kept.path, form)) << kept.path;
    const auto unsaved = database::keep_receipt("receipts", {9, 9, 9});
    if (!on_server()) {
        EXPECT_NE(unsaved.path, kept.path) << "a file of the same second was replaced";
    }
    // On the file engine the unsaved photograph is readable at once. On a server it is not
    // readable until an expense saves it.
    EXPECT_EQ(database::read_receipt(unsaved.path).has_value(), !on_server());

    ASSERT_TRUE(database::add_expense(order, 10, "Comida", "", kept));
    const auto rows = database::get_expenses_by_oc(order);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].receipt_path, kept.path);
    EXPECT_EQ(database::read_receipt(kept.path), photo);
    // An unknown path and an empty path both read as absent.
    EXPECT_EQ(database::read_receipt("receipts/receipt_1.jpg"), std::nullopt);
    EXPECT_EQ(database::read_receipt(""), std::nullopt);

    if (on_server()) {
        EXPECT_FALSE(std::filesystem::exists(dir() / "receipts")) << "a server keeps no receipt files";
        // One stored receipt: the saved one. The unsaved photograph left no row.
        EXPECT_EQ(db_value("SELECT count(*) FROM receipts"), "1");
        // Another desk's photograph of the same second: stored under the next free name.
        const std::vector<unsigned char> other = {0xff, 0xd8, 7, 0xff, 0xd9};
        // Saving with a path already taken does not overwrite the earlier image.
        ASSERT_TRUE(
            database::add_expense(order, 20, "Comida", "", database::CapturedReceipt{kept.path, other}));
        const auto newest = database::get_expenses_by_oc(order);
        ASSERT_EQ(newest.size(), 2u);
        // The new name drops ".jpg" (4 characters) and appends "_1.jpg". For example
        // "receipts/receipt_1700000000.jpg" becomes "receipts/receipt_1700000000_1.jpg".
        const std::string renamed = kept.path.substr(0, kept.path.size() - 4) + "_1.jpg";
        EXPECT_EQ(newest[0].receipt_path, renamed);
        EXPECT_EQ(database::read_receipt(renamed), other);
        EXPECT_EQ(database::read_receipt(kept.path), photo);
    } else {
        EXPECT_EQ(velmora_test::file_bytes(dir() / kept.path),
                  std::string(reinterpret_cast<const char*>(photo.data()), photo.size()));
        // Something at the path that is not a readable file: present, without bytes.
        std::filesystem::create_directories(dir() / "receipts" / "carpeta.jpg");
        // A directory at the path reads as present with no bytes: an empty vector, which differs
        // from nullopt.
        EXPECT_EQ(database::read_receipt("receipts/carpeta.jpg"), std::vector<unsigned char>{});
    }
}

TEST_P(OrdersExpensesTest, WritesToIdsThatMatchNothingChangeNothing) {
    const auto order = make_order("OC-1");
    add(order, 30, "Aprobado", 30);
    const std::string before = db_snapshot();
    // Each says so: the expense may have been deleted at another desk a moment ago.
    EXPECT_FALSE(database::update_expense_status(999, "Rechazado", 0));
    EXPECT_FALSE(database::update_expense(999, 1, "Otros", "x"));
    EXPECT_FALSE(database::delete_expense(999));
    // A negative id is handled like any other unmatched id.
    EXPECT_FALSE(database::delete_expense(-1));
    database::close_purchase_order(999);
    EXPECT_EQ(db_snapshot(), before);
    EXPECT_EQ(spent(order), 30);
}

// Texts that would break SQL pasted together, or that lose bytes in careless string handling,
// come back exactly as given, in every field that holds a text.
TEST_P(OrdersExpensesTest, HostileTextsRoundTripExactly) {
    using namespace std::string_literals;
    // Texts that would break SQL built by concatenation, embedded NULs, multi-byte and combining
    // characters, control characters, an empty text and a long one.
    std::vector<std::string> texts = {
        "'; DROP TABLE expenses; --",
        "Robert'); DELETE FROM users WHERE ('1'='1",
        "\"comillas\" y 'apóstrofos' `tildes`",
        "100% _ \\ % ? ?1 :nombre @x $y",
        "emoji 🧾💸 👩‍👩‍👧 ✔︎",
        "antes\0después"s,
        "\0"s,
        "ñandú ÁÉÍÓÚ ü ß 中文 עברית",
        "  espacios  ",
        "línea\nnueva\ttab\r",
        "",
        std::string(5000, 'x') + "fin",
    };
    if (on_server()) {
        // The server's text type cannot hold a NUL character: such a text is refused whole with
        // an error, never stored cut short. (A password is stored as its hash, so any will do.)
        for (const auto& t : {"antes\0después"s, "\0"s}) {
            const std::string before = db_snapshot();
            EXPECT_THROW(database::create_purchase_order(t, "x", 1), database::StorageError);
            EXPECT_THROW(database::create_user(t, "x", "user"), database::StorageError);
            EXPECT_EQ(db_snapshot(), before);
        }
        // After this removal the indexes of the remaining texts differ between engines. The checks
        // below therefore use only positions within this vector.
        std::erase_if(texts, [](const std::string& t) { return t.find('\0') != std::string::npos; });
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        SCOPED_TRACE("text " + std::to_string(i));
        // The same text serves as order code, description, username and password. The index as
        // budget keeps each order distinct.
        ASSERT_TRUE(database::create_purchase_order(t, t, static_cast<double>(i)));
        ASSERT_TRUE(database::create_user(t, t, "user"));
    }

    const auto orders = database::get_purchase_orders_summary(std::nullopt, "admin");
    ASSERT_EQ(orders.size(), texts.size());
    const auto users = database::get_users();
    // One user exists before the loop, so user i + 1 is the one created for text i.
    ASSERT_EQ(users.size(), texts.size() + 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        SCOPED_TRACE("text " + std::to_string(i));
        EXPECT_EQ(orders[i].code, t);
        EXPECT_EQ(orders[i].description, t);
        EXPECT_EQ(users[i + 1].username, t);
        // Logging in with the text as both name and password must find exactly the user just
        // created.
        const auto signed_in = database::verify_login(t, t);
        ASSERT_TRUE(signed_in.has_value());
        EXPECT_EQ(signed_in->id, users[i + 1].id);
        database::assign_oc(users[i + 1].id, orders[i].id);
        // Each expense uses the text as category, description and receipt path, and goes to the
        // order assigned to that text's user.
        database::add_expense(orders[i].id, 1.5, t, t, t);
    }
    if (!on_server()) {
        // A text cut at its NUL character is another name.
        EXPECT_FALSE(database::verify_login("antes", "antes\0después"s).has_value());
        EXPECT_FALSE(database::verify_login("antes\0después"s, "antes").has_value());
    }

    const auto history = database::get_all_expenses(std::nullopt, "admin");
    ASSERT_EQ(history.size(), texts.size());
    for (const auto& row : history) {
        // Expense ids run from 1 in creation order, so id - 1 is the index of the text that
        // expense was given.
        const auto i = static_cast<std::size_t>(row.id - 1);
        ASSERT_LT(i, texts.size());
        EXPECT_EQ(row.category, texts[i]);
        EXPECT_EQ(row.description, texts[i]);
        EXPECT_EQ(row.receipt_path, texts[i]);
        EXPECT_EQ(row.code, texts[i]);
    }
    // User 7 is assigned only the order of text 6, so their history holds that order's single
    // expense.
    const auto mine = database::get_all_expenses(users[7].id, "user");
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].code, texts[6]);

    EXPECT_TRUE(database::update_expense(1, 2.5, texts[5], texts[4]));
    const auto edited = database::get_expenses_by_oc(orders[0].id);
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0].category, texts[5]);
    EXPECT_EQ(edited[0].description, texts[4]);
    // The status accepts any text, including one full of SQL, and stores it verbatim.
    EXPECT_TRUE(database::update_expense_status(1, texts[0], 1));
    EXPECT_EQ(database::get_expenses_by_oc(orders[0].id)[0].status, texts[0]);
    // The tables, the change log and SQLite's own sequence table (the receipts' table on a server):
    // nothing more.
    if (!on_server()) {
        // Six tables in all, so none of the stored texts created a table as a side effect.
        EXPECT_EQ(db_value("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), "6");
    } else {
        EXPECT_EQ(
            db_value("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()"),
            "6");
    }
}

TEST_P(OrdersExpensesTest, AmountsRoundTripBitForBit) {
    // The largest finite double as budget, which must also come back exactly.
    const auto order = make_order("OC-1", 1.7976931348623157e308);
    // Values that lose bits when printed with too few digits: the smallest subnormal, the largest
    // double, 1/3 and a long decimal, plus a negative value and zero.
    const double amounts[] = {0.1,    1.0 / 3, 123456789012345.6,      1e-300,
                              5e-324, -2.5,    1.7976931348623157e308, 0};
    for (const double a : amounts) {
        database::add_expense(order, a, "Otros", "", std::nullopt);
    }
    const auto rows = database::get_expenses_by_oc(order);
    ASSERT_EQ(rows.size(), std::size(amounts));
    for (const auto& row : rows) {
        // Rows are matched by id, because expenses recorded within the same moment give no fixed
        // listing order. The match relies on ids starting at 1 in insertion order.
        EXPECT_EQ(row.amount, amounts[row.id - 1]) << row.id;
    }
    EXPECT_EQ(summary_of(order)->budget, 1.7976931348623157e308);
}

// Runs every test above once per engine, each run labelled with its engine's name.
INSTANTIATE_TEST_SUITE_P(Engines, OrdersExpensesTest, velmora_test::kBothEngines, velmora_test::engine_label);

}  // namespace
