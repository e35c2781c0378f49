// Texts that break naive code, through storage and through the screens: SQL metacharacters,
// markup and format placeholders, emoji and joined sequences, right-to-left text, combining
// marks, an embedded NUL and a 1 MB description. Each is stored byte for byte, shown exactly,
// and changes nothing but its own record.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "dialogs/expense_detail_dialog.h"
#include "file_checks.h"
#include "main_qt.h"
#include "test_support.h"

using namespace velmora_test;

namespace {

struct Hostile {
    std::string name;
    std::string text;
};

// Each unit is 15 bytes (1 + 2 + 3 + 4 for the four letters, plus 5 one-byte signs), so the loop
// stops at 69905 units, 1048575 bytes, one byte under 1 MiB.
std::string one_megabyte() {
    // Mixed widths (1 to 4 bytes per character), so a byte/character mix-up shows.
    const std::string unit = "a\xc3\xb1\xe2\x82\xac\xf0\x9d\x84\x9e'\"%_;";  // a ñ € 𝄞 ' " % _ ;
    std::string text;
    // Only whole units are appended, so no multi-byte character is cut at the end and the text
    // stays valid UTF-8.
    while (text.size() + unit.size() <= (1u << 20)) {
        text += unit;
    }
    return text;
}

// Built once and returned by reference; the tests copy it before appending the 1 MB case, so the
// shared list never grows.
const std::vector<Hostile>& hostile_texts() {
    static const std::vector<Hostile> texts = {
        {"sql", "x'); DROP TABLE expenses; --\" OR 1=1 /* %_ \\ */"},
        {"markup and placeholders", "<b>negrita</b><img src=x onerror=1> %1 %2 {username} &amp;"},
        {"emoji",
         "Almuerzo \xf0\x9f\x8d\x94 \xf0\x9f\x87\xa8\xf0\x9f\x87\xb1 "
         "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"},
        {"right to left",
         "\xd9\x81\xd8\xa7\xd8\xaa\xd9\x88\xd8\xb1\xd8\xa9 \xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa "
         "\xe2\x80\xae"
         "abc\xe2\x80\xac"},
        // "é" as e + combining acute, kept apart from the precomposed "é" below.
        {"combining marks", "Pe\xcc\x81rez n\xcc\x83 Z\xcd\x91\xcd\x92\xcc\xb3"},
        {"precomposed", "P\xc3\xa9rez"},
        {"embedded NUL", std::string("ana\0oculto", 10)},
    };
    return texts;
}

// Decodes as UTF-8; every on-screen expectation is built through it.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Returns the first button whose label matches exactly, or nullptr when none does.
QPushButton* button(QWidget* parent, const QString& text) {
    for (auto* b : parent->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

class HostileInputTest : public TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
        // A neighbour whose records must come through untouched.
        neighbour_order_ = make_order("OC-VECINA", 700, "Vecina");
        database::assign_oc(make_user("vecino"), neighbour_order_);
        database::add_expense(neighbour_order_, 70, "Comida", "almuerzo vecino",
                              std::string("receipts/v.jpg"));
    }

    // Every row of every table, and the schema, as text.
    std::vector<std::string> snapshot() const {
        std::vector<std::string> all;
        // Each query folds a row into one string; ifnull guards the columns that can be NULL,
        // since concatenating a NULL would turn the whole row into NULL.
        for (const char* sql : {"SELECT type || name || ifnull(sql, '') FROM sqlite_master ORDER BY name",
                                "SELECT id || username || password || role FROM users ORDER BY id",
                                "SELECT user_id || '/' || purchase_order_id FROM user_assignments ORDER BY 1",
                                "SELECT id || code || ifnull(description, '') || budget || status "
                                "FROM purchase_orders ORDER BY id",
                                "SELECT id || amount || category || description || receipt_path || status || "
                                "date || approved_amount FROM expenses ORDER BY id"}) {
            for (auto& row : query_column(db_file(), sql)) {
                all.push_back(std::move(row));
            }
        }
        return all;
    }

    std::int64_t neighbour_order_ = 0;
};

TEST_F(HostileInputTest, StorageKeepsEveryTextByteForByteAndTouchesNothingElse) {
    // A copy, so the 1 MB case can be added without touching the static list.
    auto cases = hostile_texts();
    cases.push_back({"1 MB", one_megabyte()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken again for each case, so earlier cases' rows must also survive the later ones.
        const auto before = snapshot();
        ASSERT_TRUE(database::create_purchase_order(c.text, c.text, 1234.5));
        ASSERT_TRUE(database::create_user(c.text, c.text, "user"));
        // The new order is the one with the highest id; its code is the hostile text and cannot be
        // looked up by a literal.
        const auto after_create =
            query_column(db_file(), "SELECT id FROM purchase_orders ORDER BY id DESC LIMIT 1");
        const std::int64_t order = std::stoll(after_create.front());
        // Name and password are both the text, so the login path must hand the same bytes to the
        // lookup and to the hash check.
        const auto user = database::verify_login(c.text, c.text);
        ASSERT_TRUE(user.has_value());
        EXPECT_EQ(user->username, c.text);
        database::assign_oc(user->id, order);
        database::add_expense(order, 12.5, c.text, c.text, c.text);

        // Read back through storage, exactly.
        const auto orders = database::get_purchase_orders_summary(user->id, "user");
        ASSERT_EQ(orders.size(), 1u);
        // EXPECT_TRUE on a comparison prints only the expression on failure, not both operands,
        // which for the 1 MB case would be a megabyte each.
        EXPECT_TRUE(orders[0].code == c.text);
        EXPECT_TRUE(orders[0].description == c.text);
        EXPECT_EQ(orders[0].spent, 12.5);
        const auto expenses = database::get_all_expenses(user->id, "user");
        ASSERT_EQ(expenses.size(), 1u);
        EXPECT_TRUE(expenses[0].description == c.text);
        EXPECT_TRUE(expenses[0].category == c.text);
        EXPECT_TRUE(expenses[0].receipt_path == c.text);
        EXPECT_TRUE(expenses[0].code == c.text);
        // And in the file itself: the bytes as given, text typed, nothing else in the row.
        EXPECT_EQ(query_column(db_file(),
                               "SELECT typeof(description) || length(CAST(description AS BLOB)) "
                               "FROM expenses ORDER BY id DESC LIMIT 1"),
                  std::vector<std::string>{"text" + std::to_string(c.text.size())});

        // Everything that was there before is still there, unchanged, and nothing else came.
        auto after = snapshot();
        // Each match is erased once, so duplicated rows are counted and a changed row cannot match
        // twice.
        for (const auto& row : before) {
            const auto found = std::find(after.begin(), after.end(), row);
            ASSERT_NE(found, after.end()) << "changed or lost: " << row.substr(0, 80);
            after.erase(found);
        }
        // sqlite_master is in the snapshot too, so a new or changed table would also leave a row
        // over.
        EXPECT_EQ(after.size(), 4u) << "one order, one user, one assignment, one expense";
    }
    // A user name that differs only after a NUL is an account of its own.
    EXPECT_FALSE(database::verify_login("ana", std::string("ana\0oculto", 10)).has_value());
    // Succeeds only if the store does not see "ana" as a duplicate of the NUL-containing name.
    EXPECT_TRUE(database::create_user("ana", "otra", "user"));
}

TEST_F(HostileInputTest, ScreensShowEveryTextExactly) {
    auto cases = hostile_texts();
    cases.push_back({"1 MB", one_megabyte()});
    for (const auto& c : cases) {
        ASSERT_TRUE(database::create_purchase_order(c.text, c.text, 100));
    }
    // The admin summary lists every order, the neighbour's included; that one already has its
    // expense.
    for (const auto& order : database::get_purchase_orders_summary(std::nullopt, "admin")) {
        if (order.id != neighbour_order_) {
            // Each expense's description is its order's description, so a history row can be
            // checked against the same text.
            database::add_expense(order.id, 5, "Otros", *order.description, std::nullopt);
        }
    }
    LoginWindow login;
    login.show();
    login.user_input->setText("admin");
    login.pass_input->setText("admin");
    // main_app is set only when the login succeeds; the assertion after the click relies on that.
    QTest::mouseClick(button(&login, "Ingresar"), Qt::LeftButton);
    ASSERT_NE(login.main_app, nullptr);
    VelmoraQt& main = *login.main_app;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int order_row = -1;
        // Matching is by bytes, so the combining and precomposed spellings of the same name land
        // on different rows.
        for (int r = 0; r < main.oc_model->rowCount(); ++r) {
            if (main.oc_model->rows()[static_cast<std::size_t>(r)].code == c.text) {
                order_row = r;
            }
        }
        ASSERT_GE(order_row, 0);
        // Columns 0 and 1 of the order table show code and description.
        EXPECT_EQ(main.oc_model->index(order_row, 0).data().toString(), q(c.text));
        EXPECT_EQ(main.oc_model->index(order_row, 1).data().toString(), q(c.text));

        int history_row = -1;
        for (int r = 0; r < main.history_model->rowCount(); ++r) {
            if (main.history_model->rows()[static_cast<std::size_t>(r)].code == c.text) {
                history_row = r;
            }
        }
        ASSERT_GE(history_row, 0);
        // In the history, column 0 is the order code and column 3 the description.
        EXPECT_EQ(main.history_model->index(history_row, 0).data().toString(), q(c.text));
        EXPECT_EQ(main.history_model->index(history_row, 3).data().toString(), q(c.text));

        // The detail dialog shows the text as typed, never as markup.
        const auto view = main.history_model->index(history_row, 0).data(Qt::UserRole);
        ExpenseDetailDialog detail(view.value<database::ExpenseView>(), &main);
        // Plain text, so the markup case appears as its literal tags rather than being rendered.
        EXPECT_EQ(detail.text_label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(detail.text_label->text().startsWith(QStringLiteral("OC: ") + q(c.text) + "\n"));
        EXPECT_TRUE(detail.text_label->text().endsWith(QStringLiteral("\nDesc: ") + q(c.text)));
    }
    main.close();
}

TEST_F(HostileInputTest, TextsTypedIntoTheScreensArriveExactly) {
    LoginWindow login;
    login.show();
    login.user_input->setText("admin");
    login.pass_input->setText("admin");
    QTest::mouseClick(button(&login, "Ingresar"), Qt::LeftButton);
    ASSERT_NE(login.main_app, nullptr);
    VelmoraQt& admin = *login.main_app;

    // The 1 MB case is left out here; only the listed texts are typed into the fields.
    for (const auto& c : hostile_texts()) {
        SCOPED_TRACE(c.name);
        const QString text = q(c.text);
        // An order whose code and description are the text.
        admin.oc_code_input->setText(text);
        admin.oc_desc_input->setText(text);
        admin.oc_budget_input->setValue(900);
        {
            ModalDriver driver;
            // One message box titled "Éxito" is expected per click.
            driver.box(QStringLiteral("Éxito"));
            QTest::mouseClick(button(admin.tab_ocs, "Crear OC"), Qt::LeftButton);
            // arg fills the template's %1 only; the "%1 %2" inside the markup case is inserted
            // literally, not expanded again.
            EXPECT_EQ(driver.texts, QStringList{QStringLiteral("OC %1 creada.").arg(text)});
        }
        // An account whose name and password are the text.
        admin.new_user_name->setText(text);
        admin.new_user_pass->setText(text);
        {
            ModalDriver driver;
            driver.box(QStringLiteral("Éxito"));
            QTest::mouseClick(button(admin.tab_admin, "Crear"), Qt::LeftButton);
            EXPECT_EQ(driver.texts, QStringList{QStringLiteral("Usuario %1 creado.").arg(text)});
        }
        std::int64_t order = 0;
        // The order is found by its code as stored; if the screen altered the text, order stays 0.
        for (const auto& o : database::get_purchase_orders_summary(std::nullopt, "admin")) {
            if (o.code == c.text) {
                order = o.id;
                EXPECT_TRUE(o.description == c.text);
            }
        }
        ASSERT_NE(order, 0) << "the code did not arrive as typed";
        const auto user = database::verify_login(c.text, c.text);
        ASSERT_TRUE(user.has_value()) << "the user name or password did not arrive as typed";
        // The new account sees only this order, which the combo count below relies on.
        database::assign_oc(user->id, order);

        // That account signs in through the login window and records an expense with the
        // text as its description.
        LoginWindow second;
        second.show();
        second.user_input->setText(text);
        second.pass_input->setText(text);
        QTest::mouseClick(button(&second, "Ingresar"), Qt::LeftButton);
        ASSERT_NE(second.main_app, nullptr);
        VelmoraQt& person = *second.main_app;
        EXPECT_EQ(person.windowTitle(), QStringLiteral("Velmora - %1 (user)").arg(text));
        ASSERT_EQ(person.combo_ocs->count(), 1);
        // The combo shows the single assigned order as "code - description".
        EXPECT_EQ(person.combo_ocs->itemText(0), text + " - " + text);
        person.input_amount->setText("12.5");
        person.input_desc->setText(text);
        {
            ModalDriver driver;
            driver.box(QStringLiteral("Éxito"));
            QTest::mouseClick(button(&person, "Guardar Gasto"), Qt::LeftButton);
            EXPECT_TRUE(driver.finished());
        }
        // The expense is read back from storage by order, independent of the screen that saved it.
        const auto stored = database::get_expenses_by_oc(order);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_TRUE(stored[0].description == c.text);
        ASSERT_EQ(person.history_model->rowCount(), 1);
        EXPECT_EQ(person.history_model->index(0, 3).data().toString(), text);
        // Each person's window is closed inside the loop; the admin window stays open for the next
        // case.
        person.close();
    }
    admin.close();
}

}  // namespace
