// The history tab and the expense detail dialog: what each row shows, who sees which rows,
// when the list reloads, and the detail dialog's text and receipt image.
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QTest>

#include <fstream>

#include "dialogs/expense_detail_dialog.h"
#include "dialogs/oc_management_dialog.h"
#include "gui_view_helpers.h"
#include "main_qt.h"
#include "test_support.h"

using namespace velmora_test;

namespace {

// Fixture for the history tests: every test starts from a fresh temporary database that holds the
// admin account created by init_with_admin, and it keeps that account's login record.
class HistoryTest : public TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
        // Dereferencing assumes verify_login returns a value for the default credentials that
        // init_with_admin has just stored. The tests then build VelmoraQt directly as this user,
        // without going through the login window.
        admin = *database::verify_login("admin", "admin");
    }

    database::UserRecord admin;
};

TEST_F(HistoryTest, RowsShowEachExpenseNewestFirst) {
    const std::int64_t a = make_order("OC-A", 5000);
    const std::int64_t b = make_order("OC-B", 5000);
    // The dates set the expected order. The history sorts newest first by the full date text, so
    // "2024-03-01 08:00:00.123456" (partial) comes before "2024-03-01 08:00:00" (rejected), and
    // both come before February and January.
    const std::int64_t pending =
        add_dated_expense(a, 50, "2024-01-15 12:00:00", "Pendiente", 0, "Otros", "", "");
    const std::int64_t approved =
        add_dated_expense(a, 1200, "2024-02-01 09:00:00.5", "Aprobado", 1200, "Peaje", "autopista");
    const std::int64_t rejected =
        add_dated_expense(b, 450.5, "2024-03-01 08:00:00", "Rechazado", 0, "Alojamiento", "hotel");
    // Closed after its expense was recorded: its expenses are listed all the same.
    database::close_purchase_order(b);
    // This is the only expense with a receipt path, so it is the only row expected to show "Sí"
    // under "Boleta".
    const std::int64_t partial =
        add_dated_expense(a, 800, "2024-03-01 08:00:00.123456", "Aprobado Parcial", 300, "Comida", "almuerzo",
                          std::string("receipts/receipt_1.jpg"));

    VelmoraQt window(admin);
    QTableView* view = window.history_table;
    // Other code can look the table up by its object name, so the name must stay "history_table".
    EXPECT_EQ(window.findChild<QTableView*>("history_table"), view);
    EXPECT_EQ(headers(view), (QStringList{"OC", "Fecha", "Categoría", "Desc", "Monto", "Estado", "Boleta"}));
    // Status colours as the rows below expect them: yellow for Pendiente and Aprobado Parcial,
    // green for Aprobado, red for Rechazado.
    const QColor yellow(255, 255, 200), green(200, 255, 200), red(255, 200, 200);
    // "Monto" is the amount claimed, whatever was approved.
    const struct {
        std::int64_t id;
        QStringList texts;
        QColor status;
    } rows[] = {
        {partial,
         {"OC-A", "2024-03-01 08:00:00.123456", "Comida", "almuerzo", "$800", "Aprobado Parcial", "Sí"},
         yellow},
        {rejected, {"OC-B", "2024-03-01 08:00:00", "Alojamiento", "hotel", "$450", "Rechazado", "No"}, red},
        {approved,
         {"OC-A", "2024-02-01 09:00:00.5", "Peaje", "autopista", "$1,200", "Aprobado", "No"},
         green},
        {pending, {"OC-A", "2024-01-15 12:00:00", "Otros", "", "$50", "Pendiente", "No"}, yellow},
    };
    // Amounts show as whole numbers with thousands separators. The expected texts round halves to
    // the even neighbour: 450.5 shows "$450" here, while 999.5 in the order dialog shows "$1,000".
    ASSERT_EQ(view->model()->rowCount(), 4);
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(row_texts(view, r), rows[r].texts);
        for (int c = 0; c < 7; ++c) {
            // Only the Estado column (5) is coloured, and no cell sets a text colour. Only column
            // 0 carries data under UserRole.
            EXPECT_EQ(cell(view, r, c, Qt::BackgroundRole).isValid(), c == 5) << c;
            EXPECT_FALSE(cell(view, r, c, Qt::ForegroundRole).isValid()) << c;
            EXPECT_EQ(cell(view, r, c, Qt::UserRole).isValid(), c == 0) << c;
        }
        EXPECT_EQ(cell(view, r, 5, Qt::BackgroundRole).value<QColor>(), rows[r].status);
    }

    // Each row's full record sits under UserRole in column 0. That is where a double-click gets
    // the data it hands to the detail dialog.
    const auto view_of = [&](int r) { return cell(view, r, 0, Qt::UserRole).value<database::ExpenseView>(); };
    // Checked first, because value<>() on a variant that cannot convert quietly yields a default
    // ExpenseView.
    ASSERT_TRUE(cell(view, 0, 0, Qt::UserRole).canConvert<database::ExpenseView>());
    const database::ExpenseView first = view_of(0);
    EXPECT_EQ(first.id, partial);
    EXPECT_EQ(first.amount, 800);
    EXPECT_EQ(first.category, "Comida");
    EXPECT_EQ(first.description, "almuerzo");
    EXPECT_EQ(first.receipt_path, "receipts/receipt_1.jpg");
    EXPECT_EQ(first.date, "2024-03-01 08:00:00.123456");
    EXPECT_EQ(first.code, "OC-A");
    EXPECT_EQ(view_of(1).id, rejected);
    EXPECT_EQ(view_of(1).code, "OC-B");
    // An empty receipt path stored for the pending expense reads back as an empty string.
    EXPECT_EQ(view_of(3).receipt_path, "");
}

// Admin sees every expense, including those of the closed order B. Ana, who is assigned only to
// OC-A, sees only OC-A's, newest first. Luis has no assignment and sees nothing.
TEST_F(HistoryTest, UsersSeeTheExpensesOfTheirOrdersWhoeverRecordedThem) {
    const std::int64_t a = make_order("OC-A");
    const std::int64_t b = make_order("OC-B");
    const std::int64_t ana = make_user("ana");
    const std::int64_t luis = make_user("luis");
    database::assign_oc(ana, a);
    add_dated_expense(a, 10, "2024-01-01 10:00:00");
    add_dated_expense(b, 20, "2024-01-02 10:00:00");
    add_dated_expense(a, 30, "2024-01-03 10:00:00");
    database::close_purchase_order(b);

    const struct {
        database::UserRecord user;
        QStringList amounts;
    } cases[] = {
        {admin, {"$30", "$20", "$10"}},
        {{ana, "ana", "user"}, {"$30", "$10"}},
        {{luis, "luis", "user"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user.username);
        VelmoraQt window(c.user);
        // Column 4 is "Monto". Comparing whole columns also checks the newest-first order: $30
        // (Jan 3), $20 (Jan 2), $10 (Jan 1).
        EXPECT_EQ(column_texts(window.history_table, 4), c.amounts);
        // An empty history still has its headers and its refresh button.
        EXPECT_EQ(window.history_model->columnCount(), 7);
        EXPECT_NE(button(window.tab_dashboard, "Actualizar"), nullptr);
    }
}

TEST_F(HistoryTest, ReloadsOnlyWhenAskedNotWhenADialogCloses) {
    const std::int64_t po = make_order("OC-1", 5000);
    add_dated_expense(po, 700, "2024-01-01 10:00:00");
    VelmoraQt window(admin);
    window.show();
    window.tabs->setCurrentWidget(window.tab_ocs);
    // The window must be exposed before the double-click on oc_table, or the mouse event has no
    // on-screen target.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(column_texts(window.history_table, 5), QStringList{"Pendiente"});

    // The driver expects the modals in the order they are scripted. It answers "Detalle Orden de
    // Compra" by approving row 0, then expects a "Listo" box. Any other modal is recorded in
    // unexpected.
    ModalDriver driver;
    driver
        .then("Detalle Orden de Compra",
              [](QWidget* modal) {
                  auto* dialog = dynamic_cast<OCManagementDialog*>(modal);
                  ASSERT_NE(dialog, nullptr);
                  dialog->table->setCurrentIndex(dialog->model->index(0, 0));
                  click_later(button(dialog, QStringLiteral("\u2705 Aprobar")));
              })
        .box("Listo");
    // The double-click opens the order dialog modally, so this call returns only after the whole
    // scripted sequence has run.
    double_click(window.oc_table, 0, 0);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    EXPECT_EQ(database::get_expenses_by_oc(po).front().status, "Aprobado");
    // The orders tab reloaded; the history keeps what it showed, also across a new show event.
    EXPECT_EQ(cell(window.oc_table, 0, 3).toString(), "$700");
    // Hiding and showing again must not trigger a reload: the history still says "Pendiente"
    // although the database now says "Aprobado".
    window.hide();
    window.show();
    EXPECT_EQ(column_texts(window.history_table, 5), QStringList{"Pendiente"});

    add_dated_expense(po, 5, "2024-02-01 10:00:00");
    // Only the refresh button reloads. Afterwards the Feb 1 expense of $5 (Pendiente) is listed
    // above the Jan 1 expense, now Aprobado.
    QTest::mouseClick(button(window.tab_dashboard, "Actualizar"), Qt::LeftButton);
    EXPECT_EQ(column_texts(window.history_table, 5), (QStringList{"Pendiente", "Aprobado"}));

    // A reload with fewer rows leaves exactly those.
    raw_sql("DELETE FROM expenses WHERE amount = 700");
    window.load_global_expenses();
    EXPECT_EQ(column_texts(window.history_table, 4), QStringList{"$5"});
    window.close();
}

TEST_F(HistoryTest, DoubleClickShowsTheDetailOverTheMainWindow) {
    const std::int64_t po = make_order("OC-7");
    add_dated_expense(po, 1234.5, "2024-05-06 07:08:09.000010", "Rechazado", 0, "Comida", "cena de equipo");
    VelmoraQt window(admin);
    window.show();
    // The history table lives on tab_dashboard, the tab that also holds "Actualizar".
    window.tabs->setCurrentWidget(window.tab_dashboard);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    bool seen = false;
    ModalDriver driver;
    driver.then("Detalle", [&](QWidget* modal) {
        auto* detail = dynamic_cast<ExpenseDetailDialog*>(modal);
        ASSERT_NE(detail, nullptr);
        seen = true;
        // The detail dialog is parented to the main window, so it opens over it.
        EXPECT_EQ(detail->parentWidget(), &window);
        EXPECT_EQ(
            detail->text_label->text(),
            "OC: OC-7\nFecha: 2024-05-06 07:08:09.000010\nCat: Comida\nMonto: $1,234\nDesc: cena de equipo");
        // The status changes in the database while the detail is open. The check below shows that
        // closing the detail does not reload the history.
        database::update_expense_status(database::get_expenses_by_oc(po).front().id, "Aprobado", 1234.5);
        detail->reject();
    });
    // Column 2 is double-clicked, so any cell of a row opens its detail, not just column 0.
    double_click(window.history_table, 0, 2);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(column_texts(window.history_table, 5), QStringList{"Rechazado"});
    window.close();
}

TEST_F(HistoryTest, DetailShowsFiveLinesAndTheReceiptScaledIntoItsBox) {
    std::filesystem::create_directories("receipts");
    const auto save = [](const char* path, int w, int h) {
        QImage image(w, h, QImage::Format_RGB888);
        image.fill(QColor(30, 120, 200));
        EXPECT_TRUE(image.save(path)) << path;
    };
    save("receipts/frame.jpg", 640, 480);
    save("receipts/wide.png", 200, 100);
    save("receipts/tall.jpg", 300, 900);
    save("receipts/big.png", 1000, 1000);
    std::ofstream("receipts/broken.jpg") << "this is not a picture";
    std::filesystem::create_directories("receipts/folder.jpg");
    // This is the same file as the relative wide.png entry, given as an absolute path, and it is
    // expected at the same size.
    const std::string absolute = (dir() / "receipts" / "wide.png").string();

    const struct {
        std::optional<std::string> path;
        bool label;
        // The image box is 400 wide by 600 high, and pictures are scaled to fit while keeping
        // their aspect ratio, small ones included. So 640x480 becomes 400x300, 200x100 grows to
        // 400x200, 300x900 becomes 200x600 and 1000x1000 becomes 400x400.
        QSize size;  // empty: the label holds no picture
    } cases[] = {
        {"receipts/frame.jpg", true, {400, 300}},
        {"receipts/wide.png", true, {400, 200}},
        {"receipts/tall.jpg", true, {200, 600}},
        {"receipts/big.png", true, {400, 400}},
        {absolute, true, {400, 200}},
        {"receipts/broken.jpg", true, {}},
        {"receipts/folder.jpg", true, {}},
        {"receipts/missing.jpg", false, {}},
        {"", false, {}},
        {std::nullopt, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.value_or("(none)"));
        const database::ExpenseView data{
            42, 1500.5, "Peaje", std::string("<b>ruta</b> 5"), c.path, "2024-01-01 10:00:00", "OC-<1>"};
        ExpenseDetailDialog detail(data);
        EXPECT_EQ(detail.windowTitle(), "Detalle");
        EXPECT_EQ(detail.text_label->text(),
                  "OC: OC-<1>\nFecha: 2024-01-01 10:00:00\nCat: Peaje\nMonto: $1,500\nDesc: <b>ruta</b> 5");
        // Plain text format is what keeps "<b>ruta</b>" and "OC-<1>" from being read as markup.
        EXPECT_EQ(detail.text_label->textFormat(), Qt::PlainText);
        // The detail dialog has no buttons; it is closed through the window or by reject().
        EXPECT_TRUE(detail.findChildren<QPushButton*>().isEmpty());
        ASSERT_EQ(detail.image_label != nullptr, c.label);
        // Who recorded and decided it stands apart, in its own panel below.
        EXPECT_EQ(detail.findChildren<QLabel*>(Qt::FindDirectChildrenOnly).size(), c.label ? 2 : 1);
        // The text label is always the layout's first item, and the image label, when present, is
        // the second.
        EXPECT_EQ(detail.layout()->itemAt(0)->widget(), detail.text_label);
        if (c.label) {
            EXPECT_EQ(detail.layout()->itemAt(1)->widget(), detail.image_label);
            const QPixmap pixmap = detail.image_label->pixmap();
            EXPECT_EQ(pixmap.isNull(), c.size.isEmpty());
            if (!c.size.isEmpty()) {
                EXPECT_EQ(pixmap.size(), c.size);
            }
        }
    }

    // A relative path is looked up from where the program runs now.
    std::filesystem::create_directories("elsewhere");
    // The working directory changes, so "receipts/frame.jpg" no longer resolves to a file and no
    // image label is made.
    std::filesystem::current_path("elsewhere");
    ExpenseDetailDialog moved(
        {1, 10, "Peaje", std::string(""), std::string("receipts/frame.jpg"), "d", "OC"});
    EXPECT_EQ(moved.image_label, nullptr);
}

}  // namespace
