// The orders tab: creating orders, how the list shows budget, spent and available, reloads,
// and opening an order's management dialog from the list.
#include <QLabel>
#include <QTest>

#include "dialogs/oc_management_dialog.h"
#include "gui_view_helpers.h"
#include "main_qt.h"
#include "test_support.h"

using namespace velmora_test;

namespace {

class OrdersTabTest : public velmora_test::TempDbTest {
protected:
    // The base setup must run first so the temporary database exists before the admin account is
    // created; the login must succeed, or the test stops before `admin` is used.
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
        const auto user = database::verify_login("admin", "admin");
        ASSERT_TRUE(user);
        admin = *user;
    }

    // Records an expense and gives it a status and approved amount; returns its id.
    std::int64_t add_expense(std::int64_t po, double amount, const std::string& status = "Pendiente",
                             double approved = 0) {
        database::add_expense(po, amount, "Peaje", "", std::nullopt);
        const std::int64_t id = database::get_expenses_by_oc(po).front().id;
        if (status != "Pendiente") {
            database::update_expense_status(id, status, approved);
        }
        return id;
    }

    // Fills the three inputs, expects exactly one modal with the given title and text, answers it
    // with OK, and fails on any other modal. The driver is arranged before the click, since the
    // click is what opens the message box. Each failure is tagged with the code so a loop of calls
    // shows which one broke.
    static void create(VelmoraQt& window, const QString& code, const QString& desc, double budget,
                       const QString& title, const QString& expected_text) {
        window.oc_code_input->setText(code);
        window.oc_desc_input->setText(desc);
        window.oc_budget_input->setValue(budget);
        ModalDriver driver;
        driver.then(title, ok_over(&window));
        QTest::mouseClick(button(&window, "Crear OC"), Qt::LeftButton);
        EXPECT_TRUE(driver.finished()) << code.toStdString();
        EXPECT_EQ(driver.texts, QStringList{expected_text}) << code.toStdString();
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    }

    // Filled in SetUp; windows built with it get the creation row and see every order.
    database::UserRecord admin;
};

TEST_F(OrdersTabTest, CreateTrimsTheCodeAndRefusesDuplicatesAndBlanks) {
    VelmoraQt window(admin);
    window.show();

    // Spaces around both code and description are dropped before storing, and the message names
    // the trimmed code.
    create(window, "  OC-7  ", "  Obra norte  ", 1500.25, "Éxito", "OC OC-7 creada.");
    auto orders = database::get_purchase_orders_summary(std::nullopt, "admin");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].code, "OC-7");
    EXPECT_EQ(orders[0].description, "Obra norte");
    EXPECT_DOUBLE_EQ(orders[0].budget, 1500.25);
    // Listed at once; the inputs keep what was typed.
    EXPECT_EQ(column_texts(window.oc_table, 0), QStringList{"OC-7"});
    // Because the inputs are not cleared, pressing the button again resends the same padded text,
    // which the duplicate check below relies on.
    EXPECT_EQ(window.oc_code_input->text(), "  OC-7  ");
    EXPECT_EQ(window.oc_desc_input->text(), "  Obra norte  ");
    EXPECT_DOUBLE_EQ(window.oc_budget_input->value(), 1500.25);

    // An order created elsewhere shows up only at the next reload, which a refusal is not.
    make_order("ZZ-ELSEWHERE");

    // Pressing again, or typing the stored code without spaces, is a duplicate.
    create(window, "  OC-7  ", "  Obra norte  ", 1500.25, "Error", "El código ya existe.");
    // The duplicate check compares trimmed codes, so "OC-7" collides with the stored "OC-7" typed
    // earlier with spaces.
    create(window, "OC-7", "otra", 10, "Error", "El código ya existe.");
    // Neither refusal reloaded the table, so ZZ-ELSEWHERE is still not listed.
    EXPECT_EQ(window.oc_model->rowCount(), 1);

    // Storage is never asked to keep an empty code.
    for (const QString& blank : {QString(""), QString("   "), QString("\t \n")}) {
        // An empty string, spaces only, and a mix of tab, space and newline all trim to nothing
        // and get the same refusal.
        create(window, blank, "sin código", 10, "Error", "Falta código.");
    }
    // Two stored orders are OC-7 and ZZ-ELSEWHERE; none of the blank attempts reached storage.
    EXPECT_EQ(database::get_purchase_orders_summary(std::nullopt, "admin").size(), 2u);
    EXPECT_EQ(window.oc_model->rowCount(), 1);

    // Letter case makes a different code; budget 0 and an empty description are fine.
    create(window, "oc-7", "", 0, "Éxito", "OC oc-7 creada.");
    orders = database::get_purchase_orders_summary(std::nullopt, "admin");
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[2].code, "oc-7");
    EXPECT_EQ(orders[2].description, "");
    EXPECT_EQ(orders[2].budget, 0);
    // A successful creation reloads the whole list, so the order made elsewhere appears along with
    // the new one.
    EXPECT_EQ(column_texts(window.oc_table, 0), (QStringList{"OC-7", "ZZ-ELSEWHERE", "oc-7"}));
    window.close();
}

TEST_F(OrdersTabTest, ACodeThatLooksLikeMarkupIsAnnouncedAsTyped) {
    VelmoraQt window(admin);
    window.show();
    // Description and budget are left as the new window sets them; only the code matters here.
    window.oc_code_input->setText("<b>OC</b>&amp;");
    ModalDriver driver;
    // The box must use plain text, so the tags and entity in the code are shown literally instead
    // of being rendered as bold text and an ampersand.
    driver.then("Éxito", [](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        press(QMessageBox::Ok)(modal);
    });
    QTest::mouseClick(button(&window, "Crear OC"), Qt::LeftButton);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(driver.texts, QStringList{"OC <b>OC</b>&amp; creada."});
    window.close();
}

TEST_F(OrdersTabTest, CreationRowIsForAdministratorsOnly) {
    const std::int64_t ana = make_user("ana", "user");
    // This account differs from the admin only by letter case in username and role, and the
    // expected results show the role check is case-sensitive.
    const std::int64_t odd = make_user("Admin", "Admin");
    make_order("OC-1");
    // Each case gives the user, whether the creation widgets exist, and how many orders the table
    // lists; OC-1 is assigned to nobody, so only the admin sees it.
    const struct {
        database::UserRecord user;
        bool creates;
        int rows;
    } cases[] = {
        {admin, true, 1},
        {{ana, "ana", "user"}, false, 0},
        {{odd, "Admin", "Admin"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user.username);
        VelmoraQt window(c.user);
        // For non-admins the pointers are null and no child carries the object name, so the inputs
        // are never built rather than merely hidden.
        EXPECT_EQ(window.oc_code_input != nullptr, c.creates);
        EXPECT_EQ(window.oc_desc_input != nullptr, c.creates);
        EXPECT_EQ(window.oc_budget_input != nullptr, c.creates);
        EXPECT_EQ(window.tab_ocs->findChild<QLineEdit*>("oc_code_input") != nullptr, c.creates);
        EXPECT_EQ(button(window.tab_ocs, "Crear OC") != nullptr, c.creates);
        QStringList labels;
        for (auto* label : window.tab_ocs->findChildren<QLabel*>()) {
            labels << label->text();
        }
        // The list heading and the reload button are present for every role.
        EXPECT_TRUE(labels.contains("Mis Ordenes de Compra (Doble Click para gestionar):"));
        EXPECT_EQ(labels.contains("Nueva OC:"), c.creates);
        EXPECT_NE(button(window.tab_ocs, "Actualizar Lista"), nullptr);
        EXPECT_EQ(window.oc_model->rowCount(), c.rows);
    }

    // The budget box as an administrator sees it.
    VelmoraQt window(admin);
    EXPECT_EQ(window.oc_code_input->placeholderText(), "Código");
    EXPECT_EQ(window.oc_desc_input->placeholderText(), "Descripción");
    EXPECT_EQ(window.oc_budget_input->prefix(), "$");
    EXPECT_EQ(window.oc_budget_input->minimum(), 0);
    // The budget accepts 0 to 999999999 with two decimals, so 1500.25 above is kept exactly.
    EXPECT_EQ(window.oc_budget_input->maximum(), 999999999);
    EXPECT_EQ(window.oc_budget_input->decimals(), 2);
}

TEST_F(OrdersTabTest, TableShowsBudgetSpentAndAvailable) {
    const std::int64_t over = make_order("OVER", 500, "excedida");
    const std::int64_t exact = make_order("EXACT", 800);
    const std::int64_t closed = make_order("CLOSED", 100, "cerrada");
    const std::int64_t closed_ok = make_order("CLOSED-OK", 1000);
    make_order("BIG", 1234567.5);
    // Spent counts a pending expense at its full amount and a decided one at its approved amount:
    // OVER spends 800 while pending, EXACT spends the 800 approved out of 1000 asked.
    add_expense(over, 800);
    add_expense(exact, 1000, "Aprobado Parcial", 800);
    add_expense(closed, 400, "Aprobado", 400);
    add_expense(closed_ok, 50);
    // Orders are closed after their expenses exist, so the spent figures still include them.
    database::close_purchase_order(closed);
    database::close_purchase_order(closed_ok);

    VelmoraQt window(admin);
    QTableView* view = window.oc_table;
    EXPECT_EQ(window.findChild<QTableView*>("oc_table"), view);
    EXPECT_EQ(headers(view), (QStringList{"Código", "Descripción", "Presupuesto", "Gastado", "Disponible"}));

    const QColor green(Qt::green), red(Qt::red), gray(Qt::gray);
    const struct {
        QStringList texts;
        QColor available;
    } rows[] = {
        {{"OVER", "excedida", "$500", "$800", "$-300"}, red},
        {{"EXACT", "", "$800", "$800", "$0"}, green},
        {{"CLOSED", "cerrada", "$100", "$400", "$-300 (CERRADA)"}, gray},
        {{"CLOSED-OK", "", "$1,000", "$50", "$950 (CERRADA)"}, gray},
        {{"BIG", "", "$1,234,568", "$0", "$1,234,568"}, green},
    };
    ASSERT_EQ(view->model()->rowCount(), 5);
    ASSERT_TRUE(window.ocs_data);
    ASSERT_EQ(window.ocs_data->size(), 5u);
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(row_texts(view, r), rows[r].texts);
        EXPECT_EQ(cell(view, r, 4, Qt::ForegroundRole).value<QColor>(), rows[r].available);
        // Budget and spent look alike for open and closed orders.
        EXPECT_FALSE(cell(view, r, 2, Qt::ForegroundRole).isValid());
        EXPECT_FALSE(cell(view, r, 3, Qt::ForegroundRole).isValid());

        // Column 0 carries the full summary row under UserRole, and it must match the loaded row
        // at the same index.
        const QVariant record = cell(view, r, 0, Qt::UserRole);
        ASSERT_TRUE(record.canConvert<database::OrderSummaryRow>());
        const auto order = record.value<database::OrderSummaryRow>();
        const auto& loaded = (*window.ocs_data)[static_cast<std::size_t>(r)];
        EXPECT_EQ(order.id, loaded.id);
        EXPECT_EQ(qstr(order.code), rows[r].texts[0]);
        EXPECT_EQ(order.status, r == 2 || r == 3 ? "Cerrada" : "Abierta");
        EXPECT_DOUBLE_EQ(order.spent, loaded.spent);
    }
}

TEST_F(OrdersTabTest, ReloadReplacesRowsAndOrdersAsAWhole) {
    const std::int64_t a = make_order("A");
    const std::int64_t b = make_order("B");
    make_order("C");
    VelmoraQt window(admin);
    window.show();  // builds the expense form's order list from the first load
    ASSERT_EQ(window.oc_model->rowCount(), 3);
    // The count offered by the expense form's order list right after the first load, to check
    // below that a reload leaves it alone.
    const int offered = window.combo_ocs->count();

    // The row is removed behind the window's back, so only a reload can reflect it.
    raw_sql("DELETE FROM purchase_orders WHERE id = " + std::to_string(b));
    make_order("D");
    QTest::mouseClick(button(&window, "Actualizar Lista"), Qt::LeftButton);
    EXPECT_EQ(column_texts(window.oc_table, 0), (QStringList{"A", "C", "D"}));
    ASSERT_TRUE(window.ocs_data);
    ASSERT_EQ(window.ocs_data->size(), 3u);
    EXPECT_EQ((*window.ocs_data)[0].id, a);
    EXPECT_EQ((*window.ocs_data)[2].code, "D");
    // Only the orders tab reloads; the expense form's list waits for its own rebuild.
    EXPECT_EQ(window.combo_ocs->count(), offered);

    raw_sql("DELETE FROM purchase_orders WHERE code IN ('A', 'C')");
    // Calling load_ocs directly does the same as the button: the table and ocs_data are rebuilt
    // from storage, not patched.
    window.load_ocs();
    EXPECT_EQ(column_texts(window.oc_table, 0), QStringList{"D"});
    EXPECT_EQ(window.ocs_data->size(), 1u);

    raw_sql("DELETE FROM purchase_orders");
    // With no orders left, ocs_data still exists but is empty, and the table has no rows.
    window.load_ocs();
    EXPECT_EQ(window.oc_model->rowCount(), 0);
    ASSERT_TRUE(window.ocs_data);
    EXPECT_TRUE(window.ocs_data->empty());
    window.close();
}

TEST_F(OrdersTabTest, DoubleClickOpensTheOrderAndReloadsWhenItCloses) {
    const std::int64_t ana = make_user("ana", "user");
    // OTHER is not assigned to ana, so she sees only OC-9 while the admin sees both; in both cases
    // OC-9 is the last row.
    make_order("OTHER", 50);
    const std::int64_t po = make_order("OC-9", 1000, "obra");
    database::assign_oc(ana, po);
    const database::UserRecord people[] = {admin, {ana, "ana", "user"}};
    for (const auto& person : people) {
        SCOPED_TRACE(person.username);
        VelmoraQt window(person);
        window.show();
        // The orders tab is brought up and shown on screen so the double click lands on visible
        // cells.
        window.tabs->setCurrentWidget(window.tab_ocs);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const int row = window.oc_model->rowCount() - 1;
        ASSERT_EQ(cell(window.oc_table, row, 0).toString(), "OC-9");
        const QString spent_before = cell(window.oc_table, row, 3).toString();

        bool seen = false;
        ModalDriver driver;
        driver.then("Detalle Orden de Compra", [&](QWidget* modal) {
            auto* dialog = dynamic_cast<OCManagementDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            seen = true;
            // The dialog is parented to the main window and gets the clicked order's id and the
            // user's role.
            EXPECT_EQ(dialog->parentWidget(), &window);
            EXPECT_EQ(dialog->oc_data.id, po);
            EXPECT_EQ(dialog->role, qstr(person.role));
            // Something changes the order while the dialog is open; closing it without any
            // decision must still bring the tab up to date.
            database::add_expense(po, 250, "Peaje", "", std::nullopt);
            // While the dialog is open the table still shows the old figure; the reload happens
            // only once it closes.
            EXPECT_EQ(cell(window.oc_table, row, 3).toString(), spent_before);
            dialog->reject();
        });
        // Double-clicking the description cell, not the code, is enough to open the order.
        double_click(window.oc_table, row, 1);
        EXPECT_TRUE(seen);
        EXPECT_TRUE(driver.finished());
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
        // The admin pass goes from $0 to $250; the 250 added then stays in the database, so ana's
        // pass starts at $250 and ends at $500.
        EXPECT_EQ(cell(window.oc_table, row, 3).toString(), spent_before == "$0" ? "$250" : "$500");
        window.close();
    }
}

}  // namespace
