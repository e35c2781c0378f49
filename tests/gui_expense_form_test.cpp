// The expense form: its order list, the order of its checks, what a save records and how the
// form and the window look afterwards.
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include <opencv2/videoio.hpp>

#include "gui_view_helpers.h"
#include "main_qt.h"
#include "test_support.h"

using velmora_test::ModalDriver;

using velmora_test::click;

namespace {

// Each test starts from a temporary database that holds the admin account, and `admin` is read
// back from that database before any window opens.
class ExpenseFormTest : public velmora_test::TempDbTest {
protected:
    // init_with_admin must run before get_users, because front() on an empty list is undefined.
    // The assert pins that the first user listed is the admin.
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
        admin = database::get_users().front();
        ASSERT_EQ(admin.username, "admin");
    }

    // Points the camera opener back at a file name that does not exist, so a test that starts the
    // camera without use_clip gets a capture that fails to open instead of a clip left by another
    // test.
    void TearDown() override {
        set_camera_opener(
            [] { return std::make_unique<cv::VideoCapture>("no-such-camera.avi", cv::CAP_ANY); });
        TempDbTest::TearDown();
    }

    // Writes a clip into the test directory and makes every later camera open read from it. This
    // gives "Iniciar Cámara", update_frame and "Capturar" real frames to show and save.
    void use_clip() {
        const std::string path = velmora_test::write_clip(dir() / "clip.avi", 640, 480, 60);
        set_camera_opener([path] { return std::make_unique<cv::VideoCapture>(path, cv::CAP_ANY); });
    }

    // show() runs before the tab switch, so the show event has already built the form's order list
    // when the test reads combo_ocs. The last test shows that the list is rebuilt only at that
    // event.
    static std::unique_ptr<VelmoraQt> open_window(const database::UserRecord& user) {
        auto window = std::make_unique<VelmoraQt>(user);
        window->show();
        window->tabs->setCurrentWidget(window->tab_expense);
        return window;
    }

    // Presses "Guardar Gasto" and answers the one box it is expected to show.
    static QString save(VelmoraQt& window, const QString& title) {
        ModalDriver driver;
        driver.box(title);
        click(window, "Guardar Gasto");
        // finished() fails the test when the expected box never appeared. unexpected collects any
        // other modal that popped up during the click.
        EXPECT_TRUE(driver.finished()) << "no box " << title.toStdString();
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
        // The text of the first box captured, or an empty QString when none was, because
        // QStringList::value returns a default on a bad index.
        return driver.texts.value(0);
    }

    // Every expense, with no order filter, as the admin sees it. The tests read front() as the
    // expense saved last.
    static std::vector<database::ExpenseHistoryRow> all_expenses() {
        return database::get_all_expenses(std::nullopt, "admin");
    }

    // The item texts in combo order, so a whole list can be compared in one assertion.
    static QStringList combo_items(const QComboBox* combo) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
        }
        return items;
    }

    database::UserRecord admin;
};

// ana is a plain user with no order assigned, so her list is empty even though OC-1 exists.
// Whatever the amount, even the valid "100", the missing order is reported, and the form keeps
// what was typed.
TEST_F(ExpenseFormTest, AnEmptyOrderListIsCheckedBeforeTheAmount) {
    make_order("OC-1");
    const database::UserRecord ana{make_user("ana"), "ana", "user"};
    auto window = open_window(ana);
    ASSERT_EQ(window->combo_ocs->count(), 0);
    // The unreadable, empty and valid amounts each get the order error, which shows the order
    // check comes before the amount check.
    for (const QString amount : {"abc", "", "100"}) {
        window->input_amount->setText(amount);
        window->input_desc->setText("algo");
        EXPECT_EQ(save(*window, "Error"), "Selecciona una OC.") << amount.toStdString();
        EXPECT_EQ(window->input_amount->text(), amount);
        EXPECT_EQ(window->input_desc->text(), "algo");
    }
    // None of the three attempts stored anything.
    EXPECT_TRUE(all_expenses().empty());
}

// Each accepted text must save one "Pendiente" row with that value and clear the amount field.
// Each refused text must show "Monto inválido.", add no row and leave both fields as typed.
TEST_F(ExpenseFormTest, AmountTextsAreReadOrRefused) {
    make_order("OC-1");
    auto window = open_window(admin);
    ASSERT_EQ(window->combo_ocs->count(), 1);
    struct Case {
        QString text;
        std::optional<double> value;
    };
    // Underscores pass only between single digits ("1_000", but not "_1", "1_" or "1__0"). Signs,
    // leading or trailing dots, exponents and surrounding blanks pass. Commas, inner spaces,
    // currency signs, hex, infinities, NaN and the overflowing "1e309" are refused.
    const Case cases[] = {
        {"250", 250},
        {"  250.75 \t", 250.75},
        {"+3", 3},
        {"-40", -40},
        {"0", 0},
        {".5", 0.5},
        {"12.", 12},
        {"1_000", 1000},
        {"1e3", 1000},
        {"1.5E-2", 0.015},
        {QString::fromUtf8("\u0661\u0662"), 12},  // Arabic-Indic digits
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"12,5", std::nullopt},
        {"1,000", std::nullopt},
        {"$100", std::nullopt},
        {"1 000", std::nullopt},
        {"0x10", std::nullopt},
        {".", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"1__0", std::nullopt},
        {"inf", std::nullopt},
        {"-Infinity", std::nullopt},
        {"NaN", std::nullopt},
        {"+nan", std::nullopt},
        {"1e309", std::nullopt},
        {"abc", std::nullopt},
    };
    // n numbers the descriptions ("gasto 1", "gasto 2", …) so each saved row can be matched to its
    // case.
    int n = 0;
    for (const auto& c : cases) {
        const QString desc = QStringLiteral("gasto %1").arg(++n);
        // Counted per case, so a refused text is shown to add nothing even after earlier cases
        // have saved rows.
        const std::size_t before = all_expenses().size();
        window->input_amount->setText(c.text);
        window->input_desc->setText(desc);
        const std::string label = "amount text \"" + c.text.toStdString() + "\"";
        if (c.value) {
            EXPECT_EQ(save(*window, "Éxito"), "Gasto guardado.") << label;
            const auto rows = all_expenses();
            ASSERT_EQ(rows.size(), before + 1) << label;
            EXPECT_EQ(rows.front().description, desc.toStdString()) << label;
            EXPECT_DOUBLE_EQ(rows.front().amount, *c.value) << label;
            EXPECT_EQ(rows.front().status, "Pendiente") << label;
            // A save empties the amount, so the next case types into a blank field.
            EXPECT_TRUE(window->input_amount->text().isEmpty()) << label;
        } else {
            EXPECT_EQ(save(*window, "Error"), "Monto inválido.") << label;
            EXPECT_EQ(all_expenses().size(), before) << label;
            EXPECT_EQ(window->input_amount->text(), c.text) << label;
            EXPECT_EQ(window->input_desc->text(), desc) << label;
        }
    }
}

// The description must be stored unchanged: empty, with blanks kept at both ends, with a non-ASCII
// dash, and as 40000 copies of ñ. The long one compares equal only with no truncation or
// re-encoding.
TEST_F(ExpenseFormTest, DescriptionIsRecordedExactlyAsTyped) {
    make_order("OC-1");
    auto window = open_window(admin);
    const QString long_text = QString(40000, QChar(u'ñ'));
    for (const QString& desc :
         {QString(""), QString("  con blancos  "), QString("Peaje ruta 5 — ida"), long_text}) {
        window->input_amount->setText("10");
        window->input_desc->setText(desc);
        EXPECT_EQ(save(*window, "Éxito"), "Gasto guardado.");
        const auto rows = all_expenses();
        ASSERT_FALSE(rows.empty());
        // Compared with an engaged optional, so an empty description is expected to be stored as
        // an empty string, not as no value.
        EXPECT_EQ(rows.front().description, std::optional<std::string>(desc.toStdString()));
    }
}

// A picture belongs only to the next save. The first save has none ("No"). The second gets the
// captured path ("Sí"), which clears captured_path but leaves the file on disk. The third has none
// again.
TEST_F(ExpenseFormTest, OnlyTheLastCaptureSinceTheLastSaveIsRecorded) {
    use_clip();
    make_order("OC-1");
    auto window = open_window(admin);
    // Column 6 of the history model holds "Sí"/"No" for the receipt. Row 0 is the newest expense.
    const auto receipt_cell = [&](int row) { return window->history_model->index(row, 6).data().toString(); };

    window->input_amount->setText("1");
    save(*window, "Éxito");
    EXPECT_EQ(all_expenses().front().receipt_path, std::nullopt);
    EXPECT_EQ(receipt_cell(0), "No");

    // The camera must be started before "Capturar" can produce captured_path from use_clip's
    // frames.
    click(*window, "Iniciar Cámara");
    click(*window, "Capturar");
    ASSERT_TRUE(window->captured_path.has_value());
    // Copied before the save, which clears captured_path.
    const QString picture = *window->captured_path;
    const QString status = window->lbl_capture_status->text();
    window->input_amount->setText("2");
    save(*window, "Éxito");
    EXPECT_EQ(all_expenses().front().receipt_path, std::optional<std::string>(picture.toStdString()));
    EXPECT_EQ(receipt_cell(0), "Sí");
    EXPECT_FALSE(window->captured_path.has_value());
    // The save records the path but does not delete or move the file.
    EXPECT_TRUE(QFileInfo::exists(picture));

    window->input_amount->setText("3");
    save(*window, "Éxito");
    const auto rows = all_expenses();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_DOUBLE_EQ(rows.front().amount, 3);
    EXPECT_EQ(rows.front().receipt_path, std::nullopt);
    EXPECT_EQ(receipt_cell(0), "No");
    EXPECT_EQ(receipt_cell(1), "Sí");
    // The status label still names the first picture; it is not what the second expense got.
    EXPECT_EQ(window->lbl_capture_status->text(), status);
}

// Run once for the admin and once for a plain user assigned both orders. A save clears the amount,
// description, capture and camera picture, and shows tab 0, whose widget differs by role.
TEST_F(ExpenseFormTest, ASaveResetsTheFormAndBringsTheFirstTabForward) {
    use_clip();
    const auto first = make_order("OC-1", 1000, "Primera");
    const auto second = make_order("OC-2", 500, "Segunda");
    const database::UserRecord ana{make_user("ana"), "ana", "user"};
    database::assign_oc(ana.id, first);
    database::assign_oc(ana.id, second);

    struct Case {
        database::UserRecord user;
        QString first_tab;
    };
    // Shared by both passes, because both users save on the same order in the same database: -40
    // after the admin, -80 after ana.
    double expected_spent = 0;
    for (const Case& c : {Case{admin, "tab_admin"}, Case{ana, "tab_ocs"}}) {
        const std::string label = c.user.username;
        auto window = open_window(c.user);
        ASSERT_EQ(window->combo_ocs->count(), 2) << label;
        // Index 1 is the second order, OC-2, for both users.
        window->combo_ocs->setCurrentIndex(1);
        window->input_category->setCurrentText("Peaje");
        window->input_amount->setText("-40");
        window->input_desc->setText("devolución");
        click(*window, "Iniciar Cámara");
        // Called directly instead of waiting for the timer, so a frame is on the label before the
        // save clears it.
        window->update_frame();
        ASSERT_FALSE(window->camera_label->pixmap().isNull()) << label;
        // Lets the test prove that the save adds exactly one history row.
        const int history_before = window->history_model->rowCount();

        EXPECT_EQ(save(*window, "Éxito"), "Gasto guardado.") << label;

        EXPECT_TRUE(window->input_amount->text().isEmpty()) << label;
        EXPECT_TRUE(window->input_desc->text().isEmpty()) << label;
        EXPECT_FALSE(window->captured_path.has_value()) << label;
        // The picture is cleared, but cap and the timer are still live, as checked below.
        EXPECT_EQ(window->camera_label->text(), "Cámara apagada") << label;
        EXPECT_TRUE(window->camera_label->pixmap().isNull()) << label;
        EXPECT_EQ(window->tabs->currentIndex(), 0) << label;
        EXPECT_EQ(window->tabs->currentWidget()->objectName(), c.first_tab) << label;
        // What the save leaves alone.
        EXPECT_EQ(window->combo_ocs->currentIndex(), 1) << label;
        EXPECT_EQ(window->input_category->currentText(), "Peaje") << label;
        EXPECT_TRUE(window->lbl_capture_status->text().isEmpty()) << label;
        EXPECT_NE(window->cap, nullptr) << label;
        EXPECT_TRUE(window->timer->isActive()) << label;

        // Both views were reloaded: the pending -40 lowers the second order's spent amount.
        const auto& orders = window->oc_model->rows();
        ASSERT_EQ(orders.size(), 2u) << label;
        EXPECT_EQ(orders[1].id, second) << label;
        // The pending negative expense already counts in the order's spent total.
        expected_spent -= 40;
        EXPECT_DOUBLE_EQ(orders[1].spent, expected_spent) << label;
        EXPECT_EQ(window->history_model->rowCount(), history_before + 1) << label;
        // Row 0 is the new expense: column 0 holds its order code and column 2 its category.
        EXPECT_EQ(window->history_model->index(0, 0).data().toString(), "OC-2") << label;
        EXPECT_EQ(window->history_model->index(0, 2).data().toString(), "Peaje") << label;
        // Closed before the next pass opens a window for the other user.
        window->close();
    }
}

// The list is built when the window opens, so OC-1 stays listed after it is closed in the
// database. The save checks the order again, refuses it and keeps the inputs. With "abc" the
// amount error wins, so the amount is checked before the closed order.
TEST_F(ExpenseFormTest, AnOrderClosedAfterTheListWasBuiltIsRefused) {
    const auto id = make_order("OC-1", 1000, "Obra");
    auto window = open_window(admin);
    // Items read "code - description".
    ASSERT_EQ(combo_items(window->combo_ocs), QStringList{"OC-1 - Obra"});
    database::close_purchase_order(id);
    window->input_amount->setText("50");
    window->input_desc->setText("cemento");
    EXPECT_EQ(save(*window, "Error"), "La OC OC-1 está cerrada.");
    EXPECT_TRUE(all_expenses().empty());
    EXPECT_EQ(window->input_amount->text(), "50");
    EXPECT_EQ(window->input_desc->text(), "cemento");
    // A refused amount is still reported as such.
    window->input_amount->setText("abc");
    EXPECT_EQ(save(*window, "Error"), "Monto inválido.");
}

// The closed order B is left out. C, whose description is empty, still shows with the separator as
// "C - ". Each item's data is its order id, and the first item starts selected. With every order
// closed, the list is empty and a valid amount still gets "Selecciona una OC.".
TEST_F(ExpenseFormTest, ClosedOrdersAreNotOffered) {
    const auto a = make_order("A", 100, "Alfa");
    const auto b = make_order("B", 100, "Beta");
    const auto c = make_order("C", 100, "");
    database::close_purchase_order(b);
    {
        auto window = open_window(admin);
        EXPECT_EQ(combo_items(window->combo_ocs), (QStringList{"A - Alfa", "C - "}));
        EXPECT_EQ(window->combo_ocs->itemData(0).toLongLong(), a);
        EXPECT_EQ(window->combo_ocs->itemData(1).toLongLong(), c);
        EXPECT_EQ(window->combo_ocs->currentIndex(), 0);
    }
    database::close_purchase_order(a);
    database::close_purchase_order(c);
    auto window = open_window(admin);
    EXPECT_EQ(window->combo_ocs->count(), 0);
    window->input_amount->setText("5");
    EXPECT_EQ(save(*window, "Error"), "Selecciona una OC.");
    EXPECT_TRUE(all_expenses().empty());
}

// load_ocs refreshes the orders model at once, but the form's combo keeps its items and its
// selection across a save. Only a hide and show adds C and resets the selection to index 0.
TEST_F(ExpenseFormTest, TheOrderListIsRebuiltOnlyWhenTheWindowIsShown) {
    make_order("A", 100, "Alfa");
    make_order("B", 100, "Beta");
    auto window = open_window(admin);
    ASSERT_EQ(combo_items(window->combo_ocs), (QStringList{"A - Alfa", "B - Beta"}));
    window->combo_ocs->setCurrentIndex(1);

    // New orders reach the orders tab at once, the form's list only at the next show event.
    make_order("C", 100, "Gamma");
    window->load_ocs();
    ASSERT_EQ(window->oc_model->rowCount(), 3);
    window->input_amount->setText("10");
    save(*window, "Éxito");
    EXPECT_EQ(combo_items(window->combo_ocs), (QStringList{"A - Alfa", "B - Beta"}));
    EXPECT_EQ(window->combo_ocs->currentIndex(), 1);
    // The expense went to B, the order still selected.
    EXPECT_EQ(all_expenses().front().code, "B");

    window->hide();
    window->show();
    EXPECT_EQ(combo_items(window->combo_ocs), (QStringList{"A - Alfa", "B - Beta", "C - Gamma"}));
    EXPECT_EQ(window->combo_ocs->currentIndex(), 0);
}

}  // namespace
