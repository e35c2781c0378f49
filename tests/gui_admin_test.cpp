// The administration tab and the user detail dialog, driven through the real widgets, and what
// a user sees once orders are assigned to them.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <sqlite3.h>

#include "dialogs/oc_management_dialog.h"
#include "dialogs/user_detail_dialog.h"
#include "main_qt.h"
#include "test_support.h"

using velmora_test::ModalDriver;

namespace {

// Returns the first push button anywhere below parent whose caption equals text exactly, or
// nullptr when none does. findChildren searches recursively, so buttons inside tabs and nested
// layouts count, and emoji captions must match character for character.
QPushButton* find_button(QWidget* parent, const QString& text) {
    for (auto* b : parent->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

void click(QWidget* parent, const QString& text) {
    QPushButton* b = find_button(parent, text);
    // A fatal assertion inside a void helper only returns from the helper, so the calling test
    // goes on after a missing button, with this failure recorded.
    ASSERT_NE(b, nullptr) << "no button " << text.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
}

void double_click_row(QTableView* view, int row) {
    // The click lands on column 0 of the row. An out-of-range row, such as the -1 that row_of
    // returns for an unknown name, gives an invalid index and stops here.
    const QModelIndex index = view->model()->index(row, 0);
    ASSERT_TRUE(index.isValid()) << "no row " << row;
    // The point is the centre of that cell in viewport coordinates, which is what the mouse events
    // below expect.
    const QPoint at = view->visualRect(index).center();
    // What a person's double-click delivers: a click, then the double-click, then its release.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
}

// Double-clicks the first order of an open user detail once the driver's step has returned:
// the management dialog runs its own loop, and the driver must be free to answer it.
void open_first_order(QWidget* modal) {
    // Fails when the modal that came up is not the user detail.
    auto* dialog = dynamic_cast<UserDetailDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // The double-click is queued for the next event loop pass rather than sent now. Because dialog
    // is the context object, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, dialog, [dialog] { double_click_row(dialog->table, 0); });
}

// Collects the display text of every row in one column, in model order. An empty model gives an
// empty list.
QStringList column_texts(const QAbstractItemModel* model, int column) {
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row) {
        texts << model->index(row, column).data().toString();
    }
    return texts;
}

// Item captions in index order, so a test can compare both content and ordering.
QStringList combo_items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

// Each test gets a fresh temporary database holding one administrator account. That account is
// kept in admin for opening windows and for comparing ids.
class AdminTest : public velmora_test::TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
        // This relies on the administrator being the first account get_users returns. The
        // assertion below stops the test if it is not.
        admin = database::get_users().front();
        ASSERT_EQ(admin.username, "admin");
    }

    std::unique_ptr<VelmoraQt> open_window(const database::UserRecord& user) const {
        // Showing the window matters: the lists that reload on a show event are filled at this
        // point. The unique_ptr destroys the window when the test's scope ends.
        auto window = std::make_unique<VelmoraQt>(user);
        window->show();
        return window;
    }

    // Fills the creation row and presses "Crear"; `title` is the box expected, or empty for none.
    static QString create(VelmoraQt& window, const QString& name, const QString& pass, const QString& role,
                          const QString& title) {
        // The fields are filled directly instead of typed, so nothing is trimmed or filtered on
        // the way in.
        window.new_user_name->setText(name);
        window.new_user_pass->setText(pass);
        window.new_user_role->setCurrentText(role);
        ModalDriver driver;
        // With an empty title no box is registered, so any box that does come up should show in
        // driver.unexpected and fail the check below.
        if (!title.isEmpty()) {
            driver.box(title);
        }
        click(&window, "Crear");
        EXPECT_TRUE(driver.finished()) << name.toStdString();
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
        // value(0) yields an empty QString when no box text was recorded, which is what the
        // empty-input cases compare against.
        return driver.texts.value(0);
    }

    static QString assign(VelmoraQt& window, std::int64_t user_id, std::int64_t order_id,
                          const QString& title) {
        // A zero id leaves that combo as it stands. An id missing from the list makes findData
        // return -1, and setCurrentIndex(-1) then clears the selection.
        if (user_id != 0) {
            window.combo_assign_user->setCurrentIndex(
                window.combo_assign_user->findData(QVariant::fromValue<qlonglong>(user_id)));
        }
        if (order_id != 0) {
            window.combo_assign_oc->setCurrentIndex(
                window.combo_assign_oc->findData(QVariant::fromValue<qlonglong>(order_id)));
        }
        ModalDriver driver;
        driver.box(title);
        click(&window, "Asignar");
        EXPECT_TRUE(driver.finished());
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
        return driver.texts.value(0);
    }

    // Counts assignment rows through a separate SQLite connection to the test file, independent of
    // the application's own access. The default "1" makes the WHERE clause true for every row.
    int assignment_rows(const std::string& where = "1") const {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(db_file().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = "SELECT COUNT(*) FROM user_assignments WHERE " + where;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
        // Stays -1 when the statement yields no row, for instance when prepare failed, so a broken
        // query cannot pass as zero.
        int count = -1;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            count = sqlite3_column_int(stmt, 0);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return count;
    }

    static int row_of(const QAbstractItemModel* model, const QString& username) {
        // Column 1 holds usernames. The result is -1 when the name is absent.
        return static_cast<int>(column_texts(model, 1).indexOf(username));
    }

    database::UserRecord admin;
};

TEST_F(AdminTest, AnEmptyNameOrPasswordIsIgnoredSilently) {
    auto window = open_window(admin);
    // Each case leaves the name, the password or both empty. None may create an account or show
    // any box, and both fields must keep what was typed.
    const QStringList cases[] = {{"", "secreto"}, {"ana", ""}, {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(create(*window, c[0], c[1], "user", ""), "");
        EXPECT_EQ(window->new_user_name->text(), c[0]);
        EXPECT_EQ(window->new_user_pass->text(), c[1]);
    }
    EXPECT_EQ(database::get_users().size(), 1u);
    EXPECT_EQ(window->users_model->rowCount(), 1);
}

// The cases run in order and depend on each other. The second "   " is refused because the first
// created it, and "Admin" succeeds beside "admin" because names compare case-sensitively.
TEST_F(AdminTest, AccountsAreCreatedAsTypedAndNamesCompareExactly) {
    auto window = open_window(admin);
    EXPECT_EQ(window->new_user_pass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(combo_items(window->new_user_role), (QStringList{"user", "admin"}));
    EXPECT_EQ(window->new_user_role->currentText(), "user");

    struct Case {
        QString name, pass, role, title, text;
    };
    const Case cases[] = {
        {"   ", "pw", "user", "Éxito", "Usuario     creado."},
        {"   ", "pw", "user", "Error", "El usuario ya existe."},  // the fields kept their text
        {"admin", "otra", "admin", "Error", "El usuario ya existe."},
        {"Admin", "clave", "admin", "Éxito", "Usuario Admin creado."},
        {"ana", "pw-ana", "user", "Éxito", "Usuario ana creado."},
    };
    for (const auto& c : cases) {
        const std::string label = QStringLiteral("\"%1\" %2").arg(c.name, c.title).toStdString();
        // A choice in the assignment list survives a refusal and is lost by a reload.
        window->combo_assign_user->setCurrentIndex(window->combo_assign_user->count() - 1);
        const int chosen = window->combo_assign_user->currentIndex();
        EXPECT_EQ(create(*window, c.name, c.pass, c.role, c.title), c.text) << label;
        EXPECT_EQ(window->new_user_name->text(), c.name) << label;
        EXPECT_EQ(window->new_user_pass->text(), c.pass) << label;
        EXPECT_EQ(window->new_user_role->currentText(), c.role) << label;
        EXPECT_EQ(window->combo_assign_user->currentIndex(), c.title == "Éxito" ? 0 : chosen) << label;
        if (c.title == "Éxito") {
            EXPECT_GE(row_of(window->users_model, c.name), 0) << label;
            EXPECT_GE(window->combo_assign_user->findText(c.name), 0) << label;
            // Signing in with the typed password proves the account works and carries the role
            // chosen in the combo.
            const auto signed_in = database::verify_login(c.name.toStdString(), c.pass.toStdString());
            ASSERT_TRUE(signed_in.has_value()) << label;
            EXPECT_EQ(signed_in->role, c.role.toStdString()) << label;
        }
    }
    // Four accounts remain: admin plus the three successful cases, listed in creation order.
    EXPECT_EQ(database::get_users().size(), 4u);
    EXPECT_EQ(combo_items(window->combo_assign_user), (QStringList{"admin", "   ", "Admin", "ana"}));
}

TEST_F(AdminTest, TheUsersTableShowsEveryAccountAndKeepsNoRecord) {
    // make_user returns the new account's id, which the ID column is compared against.
    const auto ana = make_user("ana");
    const auto boss = make_user("jefa", "admin");
    auto window = open_window(admin);
    const QAbstractItemModel* model = window->users_table->model();
    ASSERT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "ID");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Username");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Rol");
    EXPECT_EQ(column_texts(model, 0),
              (QStringList{QString::number(admin.id), QString::number(ana), QString::number(boss)}));
    EXPECT_EQ(column_texts(model, 1), (QStringList{"admin", "ana", "jefa"}));
    EXPECT_EQ(column_texts(model, 2), (QStringList{"admin", "user", "admin"}));
    // Checks all nine cells (3 rows by 3 columns): the users table attaches no record under
    // Qt::UserRole.
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int col = 0; col < 3; ++col) {
            EXPECT_FALSE(model->index(row, col).data(Qt::UserRole).isValid()) << row << "," << col;
        }
    }
    EXPECT_EQ(window->users_table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(window->users_table->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(AdminTest, TheListsReloadOnShowAndOnRefreshAndForgetTheChoice) {
    make_user("ana");
    make_order("A", 100, "Alfa");
    make_order("B", 100, "");
    struct Case {
        const char* how;
        std::function<void(VelmoraQt&)> reload;
    };
    // Two reload paths, each run against a fresh window: hiding and reshowing to trigger the show
    // event, and the refresh button on the admin tab.
    const Case cases[] = {
        {"show event",
         [](VelmoraQt& w) {
             w.hide();
             w.show();
         }},
        {"Actualizar Lista", [](VelmoraQt& w) { click(w.tab_admin, "Actualizar Lista"); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto window = open_window(admin);
        // Index 1 is chosen so that a reload is visible as a reset to 0.
        window->combo_assign_user->setCurrentIndex(1);
        window->combo_assign_oc->setCurrentIndex(1);
        const std::string suffix = std::to_string(++n);
        // The account and order are created after the window opened, so only the reload can make
        // them appear.
        make_user("nuevo" + suffix);
        make_order("N" + suffix, 100, "Nueva");
        c.reload(*window);
        EXPECT_EQ(window->combo_assign_user->currentIndex(), 0) << c.how;
        EXPECT_EQ(window->combo_assign_oc->currentIndex(), 0) << c.how;
        EXPECT_EQ(window->combo_assign_user->itemText(window->combo_assign_user->count() - 1),
                  QString::fromStdString("nuevo" + suffix))
            << c.how;
        EXPECT_EQ(window->users_model->rowCount(), window->combo_assign_user->count()) << c.how;
        // An order with an empty description still shows its separator, as "B - ". The orders made
        // in earlier passes stay in the database, so the second pass expects N1 and N2.
        QStringList expected{"A - Alfa", "B - "};
        for (int i = 1; i <= n; ++i) {
            expected << QStringLiteral("N%1 - Nueva").arg(i);
        }
        EXPECT_EQ(combo_items(window->combo_assign_oc), expected) << c.how;
        // The first entry's data is the id of the first order in the administrator's summary, so
        // the combo follows that summary's order.
        EXPECT_EQ(window->combo_assign_oc->itemData(0).toLongLong(),
                  database::get_purchase_orders_summary(std::nullopt, "admin").front().id)
            << c.how;
    }
}

TEST_F(AdminTest, AssigningTheSamePairTwiceSucceedsAndStoresItOnce) {
    const auto ana = make_user("ana");
    // OC-1 exists so that the order being assigned is not the first entry in the list.
    make_order("OC-1", 100, "Uno");
    const auto order = make_order("OC-2", 100, "Dos");
    auto window = open_window(admin);
    for (int i = 0; i < 2; ++i) {
        // Repeating a pair is not refused: both attempts report success.
        EXPECT_EQ(assign(*window, ana, order, "Éxito"), "Usuario asignado a Orden de Compra.");
        // Nothing reloads after an assignment: the choice stays.
        EXPECT_EQ(window->combo_assign_oc->currentData().toLongLong(), order);
    }
    // One row in total, and it is the pair just assigned, so the repeat neither duplicated it nor
    // stored anything else.
    EXPECT_EQ(assignment_rows(), 1);
    EXPECT_EQ(assignment_rows("user_id = " + std::to_string(ana) +
                              " AND purchase_order_id = " + std::to_string(order)),
              1);
}

TEST_F(AdminTest, AnEmptyOrderListCannotBeAssigned) {
    make_user("ana");
    auto window = open_window(admin);
    // No orders exist, while the user list holds admin and ana.
    ASSERT_EQ(window->combo_assign_oc->count(), 0);
    ASSERT_EQ(window->combo_assign_user->count(), 2);
    // Zero ids leave both combos alone, so no order is selected and the refusal box comes up.
    EXPECT_EQ(assign(*window, 0, 0, "Error"), "Seleccione usuario y OC.");
    EXPECT_EQ(assignment_rows(), 0);
}

TEST_F(AdminTest, NewAccountsAndOrdersAreOfferedAtOnce) {
    auto window = open_window(admin);
    EXPECT_EQ(create(*window, "bea", "pw", "user", "Éxito"), "Usuario bea creado.");
    // The account is offered for assignment straight away, with no manual refresh.
    ASSERT_GE(window->combo_assign_user->findText("bea"), 0);

    window->tabs->setCurrentWidget(window->tab_ocs);
    window->oc_code_input->setText("OC-9");
    window->oc_desc_input->setText("Nueva");
    // The description is non-empty, so the new entry reads "OC-9 - Nueva".
    window->oc_budget_input->setValue(250);
    {
        ModalDriver driver;
        driver.box("Éxito");
        click(window.get(), "Crear OC");
        ASSERT_TRUE(driver.finished());
    }
    EXPECT_EQ(combo_items(window->combo_assign_oc), QStringList{"OC-9 - Nueva"});
    // The expense form's list waits for the next show event.
    EXPECT_EQ(window->combo_ocs->count(), 0);

    // The newest account is last in get_users.
    const auto bea = database::get_users().back();
    ASSERT_EQ(bea.username, "bea");
    const auto order = window->combo_assign_oc->itemData(0).toLongLong();
    EXPECT_EQ(assign(*window, bea.id, order, "Éxito"), "Usuario asignado a Orden de Compra.");
    // After the assignment, bea's user-role summary holds exactly this order.
    ASSERT_EQ(database::get_purchase_orders_summary(bea.id, "user").size(), 1u);
    EXPECT_EQ(database::get_purchase_orders_summary(bea.id, "user").front().code, "OC-9");
}

TEST_F(AdminTest, TheUserDetailListsOnlyExplicitlyAssignedOrders) {
    const auto ana = make_user("ana");
    // B is never assigned and must not appear. D is assigned before A, yet the rows read A then D.
    const auto a = make_order("A", 1000, "Alfa");
    make_order("B", 1000, "Beta");
    const auto d = make_order("D", 1000, "Delta");
    database::assign_oc(ana, d);
    database::assign_oc(ana, a);
    // The expense exceeds D's budget: 1000 - 2500 = -1500, shown as "$-1,500" in red.
    database::add_expense(d, 2500, "Materiales", "acero", std::nullopt);
    database::close_purchase_order(d);
    auto window = open_window(admin);

    ModalDriver driver;
    driver.then("Detalle Usuario: ana", [&](QWidget* modal) {
        auto* dialog = dynamic_cast<UserDetailDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->size(), QSize(500, 400));
        QStringList labels;
        // shown_text gives what a label displays, while the raw text must still open with bold
        // markup for every caption.
        for (auto* label : dialog->findChildren<QLabel*>()) {
            labels << velmora_test::shown_text(label);
            EXPECT_TRUE(label->text().startsWith(QStringLiteral("<b>"))) << "caption not in bold";
        }
        EXPECT_EQ(labels, (QStringList{QStringLiteral("ID: %1").arg(ana), "Usuario: ana", "Rol: user",
                                       "Ordenes Asignadas:"}));
        const QAbstractItemModel* model = dialog->table->model();
        ASSERT_EQ(dialog->table, dialog->findChild<QTableView*>("table"));
        ASSERT_EQ(model->columnCount(), 5);
        EXPECT_EQ(column_texts(model, 0), (QStringList{"A", "D"}));
        EXPECT_EQ(column_texts(model, 1), (QStringList{"Alfa", "Delta"}));
        EXPECT_EQ(column_texts(model, 2), (QStringList{"$1,000", "$1,000"}));
        EXPECT_EQ(column_texts(model, 3), (QStringList{"$0", "$2,500"}));
        // The closed order carries no mark: a plain negative amount in red.
        EXPECT_EQ(column_texts(model, 4), (QStringList{"$1,000", "$-1,500"}));
        EXPECT_EQ(model->index(0, 4).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::green));
        EXPECT_EQ(model->index(1, 4).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        // The closed status appears only in the record stored under Qt::UserRole, never in the
        // visible cells.
        const auto record = model->index(1, 0).data(Qt::UserRole).value<database::OrderSummaryRow>();
        EXPECT_EQ(record.id, d);
        EXPECT_EQ(record.status, "Cerrada");
        click(dialog, "Cerrar");
    });
    // An administrator account lists only what was assigned to it, here nothing.
    driver.then("Detalle Usuario: admin", [&](QWidget* modal) {
        auto* dialog = dynamic_cast<UserDetailDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->table->model()->rowCount(), 0);
        dialog->accept();
    });
    // Each double-click opens the detail modally. The second runs only after the first dialog has
    // been closed, and the handlers answer them in registration order.
    double_click_row(window->users_table, row_of(window->users_model, "ana"));
    double_click_row(window->users_table, row_of(window->users_model, "admin"));
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
}

TEST_F(AdminTest, OrdersOpenFromTheUserDetailWithTheirCurrentStatus) {
    const auto ana = make_user("ana");
    const auto a = make_order("A", 1000, "Alfa");
    database::assign_oc(ana, a);
    auto window = open_window(admin);

    // Builds a handler that checks the management dialog against the expected closed state. The
    // approve and close buttons exist only while the order is open, and the closed notice only
    // once it is closed.
    const auto management = [](bool closed) {
        return [closed](QWidget* modal) {
            auto* dialog = dynamic_cast<OCManagementDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->role, "admin");
            EXPECT_EQ(dialog->is_closed, closed);
            EXPECT_EQ(find_button(dialog, "✅ Aprobar") != nullptr, !closed);
            EXPECT_EQ(find_button(dialog, "🔒 Cerrar Orden") != nullptr, !closed);
            EXPECT_EQ(dialog->findChild<QLabel*>("closed_notice") != nullptr, closed);
            dialog->reject();
        };
    };
    ModalDriver driver;
    // The handlers alternate between the detail and the management dialog opened from its first
    // row. The last detail handler ends the chain.
    driver.then("Detalle Usuario: ana", [](QWidget* modal) { open_first_order(modal); });
    driver.then("Detalle Orden de Compra", management(false));
    driver.then("Detalle Usuario: ana", [&](QWidget* modal) {
        // Closed meanwhile: the row here still reads as open, the controls follow storage.
        database::close_purchase_order(a);
        open_first_order(modal);
    });
    driver.then("Detalle Orden de Compra", management(true));
    driver.then("Detalle Usuario: ana", [](QWidget* modal) {
        auto* dialog = dynamic_cast<UserDetailDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The detail keeps the record it loaded when it opened, so its status is still "Abierta"
        // even though storage now says the order is closed.
        const auto row =
            dialog->table->model()->index(0, 0).data(Qt::UserRole).value<database::OrderSummaryRow>();
        EXPECT_EQ(row.status, "Abierta");
        dialog->accept();
    });
    double_click_row(window->users_table, row_of(window->users_model, "ana"));
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
}

TEST_F(AdminTest, TheUserDetailKeepsTheFiguresItOpenedWith) {
    const auto ana = make_user("ana");
    const auto a = make_order("A", 1000, "Alfa");
    database::assign_oc(ana, a);
    database::add_expense(a, 300, "Comida", "almuerzo", std::nullopt);
    auto window = open_window(admin);
    const int row = row_of(window->users_model, "ana");
    // Reads the spent and balance cells of the first row, or returns an empty list after flagging
    // a wrong dialog type.
    const auto figures = [](QWidget* modal) {
        auto* dialog = dynamic_cast<UserDetailDialog*>(modal);
        EXPECT_NE(dialog, nullptr);
        return dialog == nullptr ? QStringList()
                                 : QStringList{dialog->table->model()->index(0, 3).data().toString(),
                                               dialog->table->model()->index(0, 4).data().toString()};
    };

    ModalDriver driver;
    driver.then("Detalle Usuario: ana", [&](QWidget* modal) {
        // One expense of 300 against a budget of 1000 leaves a balance of 700.
        EXPECT_EQ(figures(modal), (QStringList{"$300", "$700"}));
        open_first_order(modal);
    });
    driver.then("Detalle Orden de Compra", [](QWidget* modal) {
        auto* dialog = dynamic_cast<OCManagementDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The decision acts on the selected expense, so row 0 is selected first.
        dialog->table->selectRow(0);
        // The decision's own box comes up inside this click; answer it from here.
        QTimer::singleShot(0, dialog, [dialog] { click(dialog, "❌ Rechazar"); });
    });
    // This box is the one raised by the rejection. Its text is the single entry in driver.texts
    // checked at the end.
    driver.box("Listo");
    driver.then("Detalle Usuario: ana", [&](QWidget* modal) {
        // The open detail still shows the figures it loaded, although the expense was rejected in
        // between.
        EXPECT_EQ(figures(modal), (QStringList{"$300", "$700"}));
        click(modal, "Cerrar");
    });
    // Opened again, the detail shows the decision.
    driver.then("Detalle Usuario: ana", [&](QWidget* modal) {
        // Reopened, the detail no longer counts the rejected expense: 0 spent and the full 1000
        // left.
        EXPECT_EQ(figures(modal), (QStringList{"$0", "$1,000"}));
        dynamic_cast<QDialog*>(modal)->accept();
    });
    double_click_row(window->users_table, row);
    double_click_row(window->users_table, row);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(driver.texts, QStringList{"Gasto marcado como Rechazado"});
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    EXPECT_EQ(database::get_expenses_by_oc(a).front().status, "Rechazado");
}

// A name is shown as it was typed wherever it appears: markup is not obeyed, runs of spaces and
// line breaks stay, and "[*]" (Qt's unsaved-changes mark in a title) does not vanish.
TEST_F(AdminTest, NamesShowAsTypedInTitlesLabelsAndTheHeader) {
    struct Case {
        QString name;
        // Qt treats "[*]" in a title as a placeholder, so each literal occurrence must be sent
        // doubled. For example, "[*][*]x" becomes four marks followed by x.
        QString raw_dialog_title;  // what the dialog asks Qt for, "[*]" doubled
    };
    const Case cases[] = {
        {"<b>ana</b>", "Detalle Usuario: <b>ana</b>"},
        {"a  b[*]", "Detalle Usuario: a  b[*][*]"},
        {"[*][*]x", "Detalle Usuario: [*][*][*][*]x"},
        {"&amp; %1 {username}", "Detalle Usuario: &amp; %1 {username}"},
        {"dos\nlíneas", "Detalle Usuario: dos\nlíneas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto id = make_user(c.name.toStdString());
        // The record is built by hand so the window opens as this account without going through
        // login.
        const database::UserRecord record{id, c.name.toStdString(), "user"};

        auto window = open_window(record);
        ASSERT_NE(window->windowHandle(), nullptr);
        // The platform window title shows the name literally, including markup, line breaks and
        // runs of spaces.
        EXPECT_EQ(window->windowHandle()->title(), QStringLiteral("Velmora - %1 (user)").arg(c.name));
        auto* header = window->findChild<QLabel*>("user_label");
        ASSERT_NE(header, nullptr);
        // Plain text format is what stops "<b>ana</b>" or "&amp;" from being interpreted.
        EXPECT_EQ(header->textFormat(), Qt::PlainText);
        EXPECT_EQ(header->text(), "Usuario: " + c.name);
        window->close();

        UserDetailDialog dialog(id, c.name, "user", {});
        dialog.show();
        // windowTitle() returns the raw title with the doubled marks, while the window handle's
        // title below shows the name as typed.
        EXPECT_EQ(dialog.windowTitle(), c.raw_dialog_title);
        ASSERT_NE(dialog.windowHandle(), nullptr);
        EXPECT_EQ(dialog.windowHandle()->title(), "Detalle Usuario: " + c.name);
        QStringList labels;
        for (auto* label : dialog.findChildren<QLabel*>()) {
            labels << velmora_test::shown_text(label);
        }
        // Only this one label is checked, since it is the one that shows the name.
        EXPECT_TRUE(labels.contains("Usuario: " + c.name)) << labels.join(" / ").toStdString();
    }
}

TEST_F(AdminTest, AUserSeesExactlyTheAssignedOrdersAndTheirExpenses) {
    const auto a = make_order("A", 1000, "Alfa");
    const auto b = make_order("B", 1000, "Beta");
    const auto c = make_order("C", 1000, "Gamma");
    const auto ana = make_user("ana");
    const auto bea = make_user("bea");
    {
        // The assignments go through the admin tab's button. The window is closed before anyone
        // signs in.
        auto window = open_window(admin);
        assign(*window, ana, a, "Éxito");
        assign(*window, ana, c, "Éxito");
        assign(*window, bea, a, "Éxito");
        assign(*window, bea, b, "Éxito");
        window->close();
    }
    // Expenses recorded against each order, by whoever could see it.
    database::add_expense(a, 10, "Comida", "de bea en A", std::nullopt);
    database::add_expense(b, 20, "Peaje", "de bea en B", std::nullopt);
    database::add_expense(c, 30, "Otros", "del admin en C", std::nullopt);
    database::add_expense(a, 40, "Combustible", "de ana en A", std::nullopt);

    LoginWindow login;
    login.show();
    login.user_input->setText("ana");
    login.pass_input->setText("pw-ana");
    // A non-null main_app below proves the sign-in with this password succeeded.
    click(&login, "Ingresar");
    ASSERT_NE(login.main_app, nullptr);
    VelmoraQt& main = *login.main_app;
    // A user-role account gets no admin tab at all.
    EXPECT_EQ(main.tab_admin, nullptr);
    EXPECT_EQ(column_texts(main.oc_table->model(), 0), (QStringList{"A", "C"}));
    // The spent column sums every expense on an order, whoever recorded it: A has 10 + 40 = 50 and
    // C has 30.
    EXPECT_EQ(column_texts(main.oc_table->model(), 3), (QStringList{"$50", "$30"}));
    QStringList history = column_texts(main.history_table->model(), 3);
    // Sorted because the test fixes the set of history descriptions, not their order. B's expense
    // is excluded.
    history.sort();
    EXPECT_EQ(history, (QStringList{"de ana en A", "de bea en A", "del admin en C"}));
    EXPECT_EQ(combo_items(main.combo_ocs), (QStringList{"A - Alfa", "C - Gamma"}));
    main.close();
}

}  // namespace
