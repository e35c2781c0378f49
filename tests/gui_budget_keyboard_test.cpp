// The budget at a glance (the live available line of the expense form, the budget bar of the
// order dialog) and the keyboard: F5, Enter on a row, and the tab order of the new controls.
#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include "dialogs/oc_management_dialog.h"
#include "gui_view_helpers.h"
#include "main_qt.h"
#include "test_support.h"
#include "ui/budget_bar.h"

using namespace velmora_test;

namespace {

// Fixture with a temporary database, an admin account and two orders. OC-HOLGADA has a budget of
// 1000 and one 300 expense. OC-JUSTA has a budget of 500 and one approved 600 expense. The
// logged-in main window is built on top of this data.
class GlanceTest : public TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
        roomy = make_order("OC-HOLGADA", 1000);
        tight = make_order("OC-JUSTA", 500);
        add_dated_expense(roomy, 300, "2024-01-01 10:00:00");
        add_dated_expense(tight, 600, "2024-01-02 10:00:00", "Aprobado", 600);
        // The optional from verify_login is dereferenced directly, so init_with_admin must already
        // have created an admin whose password is "admin".
        window = std::make_unique<VelmoraQt>(*database::verify_login("admin", "admin"));
        window->show();
        // The window is made active and the test waits for it, so that the F5 and Return key
        // clicks in the tests reach it; a failed wait ends the test in SetUp.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Searches the window's ocs_data cache for the order with this id. A miss records a failure
    // and returns an empty row, so the caller still runs. The cache only holds orders present at
    // the last load, which is why a new order needs load_ocs first.
    database::OrderSummaryRow order_row(std::int64_t id) const {
        for (const auto& row : *window->ocs_data) {
            if (row.id == id) {
                return row;
            }
        }
        ADD_FAILURE() << "no order " << id;
        return {};
    }

    std::int64_t roomy = 0, tight = 0;
    std::unique_ptr<VelmoraQt> window;
};

// The line shows the room left once the typed amount is also spent. For OC-HOLGADA that is 1000 -
// 300 = 700 before typing: 200 leaves 500, 700 leaves exactly 0 (still green), 900 goes to -200
// (red), and -50 adds back to 750. Text that is not a plain number, such as a comma decimal,
// blanks the line.
TEST_F(GlanceTest, AvailableAfterTheExpenseFollowsTheAmountAndTheOrder) {
    window->tabs->setCurrentWidget(window->tab_expense);
    QLabel* line = window->lbl_available_after;
    const auto colour = [&] { return line->palette().color(QPalette::WindowText); };
    window->combo_ocs->setCurrentIndex(window->combo_ocs->findData(QVariant::fromValue<qlonglong>(roomy)));
    EXPECT_TRUE(line->text().isEmpty());

    const struct {
        QString typed;
        QString text;
        QColor colour;
    } cases[] = {
        {"200", "Disponible tras este gasto: $500", QColor(Qt::green)},
        {"700", "Disponible tras este gasto: $0", QColor(Qt::green)},
        {"900", "Disponible tras este gasto: $-200", QColor(Qt::red)},
        {"-50", "Disponible tras este gasto: $750", QColor(Qt::green)},
        {"1,5", "", {}},
        {"abc", "", {}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Each case starts from an empty field, so keyClicks types only that case's text.
        window->input_amount->clear();
        QTest::keyClicks(window->input_amount, c.typed);
        EXPECT_EQ(line->text(), c.text);
        // Cases with an empty line carry an invalid colour, which skips the colour check.
        if (c.colour.isValid()) {
            EXPECT_EQ(colour(), c.colour);
        }
    }
    // The field is empty after the last case, so this types exactly 100: 500 - 600 - 100 = -200 on
    // OC-JUSTA.
    QTest::keyClicks(window->input_amount, "100");
    window->combo_ocs->setCurrentIndex(window->combo_ocs->findData(QVariant::fromValue<qlonglong>(tight)));
    EXPECT_EQ(line->text(), "Disponible tras este gasto: $-200");
    EXPECT_EQ(colour(), QColor(Qt::red));

    // After a save the amount is empty, and so is the line.
    ModalDriver driver;
    driver.box("Éxito");
    click(*window->tab_expense, "Guardar Gasto");
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(line->text().isEmpty());
}

// Approved counts the approved amount, so the partial approval adds 300 rather than 500: 400 + 300
// = 700. Pending is 200, and the rejected 999 is ignored. That leaves 1000 - 700 - 200 = 100
// available.
TEST_F(GlanceTest, BudgetBarSplitsApprovedPendingAndAvailableAndTurnsRedPastTheBudget) {
    const std::int64_t po = make_order("OC-BARRA", 1000);
    add_dated_expense(po, 400, "2024-02-01 10:00:00", "Aprobado", 400);
    add_dated_expense(po, 500, "2024-02-02 10:00:00", "Aprobado Parcial", 300);
    add_dated_expense(po, 200, "2024-02-03 10:00:00", "Pendiente");
    add_dated_expense(po, 999, "2024-02-04 10:00:00", "Rechazado");
    // Reloads ocs_data so that order_row can find the order just made.
    window->load_ocs();

    // Samples the middle row of the bar at a fraction of its width. With 700/200/100 of 1000,
    // approved covers 0 to 0.7, pending 0.7 to 0.9 and available 0.9 to 1.0, which is why 0.3, 0.8
    // and 0.95 are probed.
    const auto colour_at = [](const QImage& image, double fraction) {
        return image.pixelColor(int(image.width() * fraction), image.height() / 2);
    };
    {
        OCManagementDialog dialog(order_row(po), "admin", window.get());
        dialog.show();
        BudgetBar* bar = dialog.budget_bar;
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->approved(), 700);
        EXPECT_EQ(bar->pending(), 200);
        EXPECT_EQ(bar->available(), 100);
        EXPECT_FALSE(bar->over_budget());
        EXPECT_EQ(bar->toolTip(), "Presupuesto: $1,000\nAprobado: $700\nPendiente: $200\nDisponible: $100");
        // Directly under the information line.
        auto* layout = dialog.layout();
        // The bar's layout index must be one past the info label's.
        EXPECT_EQ(layout->indexOf(bar), layout->indexOf(dialog.findChild<QLabel*>("info_label")) + 1);
        const QImage image = bar->grab().toImage();
        EXPECT_EQ(colour_at(image, 0.3), BudgetBar::approved_color());
        EXPECT_EQ(colour_at(image, 0.8), BudgetBar::pending_color());
        EXPECT_EQ(colour_at(image, 0.95), BudgetBar::available_color());
    }
    {
        // 600 approved against 500: a sixth of the bar, past the budget, is red.
        OCManagementDialog dialog(order_row(tight), "user", window.get());
        dialog.show();
        BudgetBar* bar = dialog.budget_bar;
        EXPECT_TRUE(bar->over_budget());
        EXPECT_EQ(bar->toolTip(), "Presupuesto: $500\nAprobado: $600\nPendiente: $0\nDisponible: $-100");
        const QImage image = bar->grab().toImage();
        // Approved ends at 5/6 ≈ 0.83 of the width, so 0.4 falls in it and 0.95 in the red part.
        EXPECT_EQ(colour_at(image, 0.4), BudgetBar::approved_color());
        EXPECT_EQ(colour_at(image, 0.95), BudgetBar::over_color());

        // F5 in the dialog reloads its list, and the bar with it.
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // A second expense of 50 with no status given; after the reload it must show as the
        // dialog's second row and as pending.
        add_dated_expense(tight, 50, "2024-03-01 10:00:00");
        QTest::keyClick(&dialog, Qt::Key_F5);
        EXPECT_EQ(dialog.model->rowCount(), 2);
        EXPECT_EQ(bar->pending(), 50);
    }
}

// F5 acts only on the list of the current tab. On the dashboard it picks up the new expense, but
// the order model keeps its two orders until the orders tab is in front.
TEST_F(GlanceTest, F5ReloadsTheListOfTheTabInFront) {
    window->tabs->setCurrentWidget(window->tab_dashboard);
    const int expenses = window->history_model->rowCount();
    add_dated_expense(roomy, 10, "2024-05-01 10:00:00");
    make_order("OC-NUEVA", 10);
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_EQ(window->history_model->rowCount(), expenses + 1);
    EXPECT_EQ(window->oc_model->rowCount(), 2) << "only the history reloads";

    window->tabs->setCurrentWidget(window->tab_ocs);
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_EQ(window->oc_model->rowCount(), 3);
}

// Row 1 is made current with the table focused, then Return is pressed. The driver's callback
// reads the detail text and rejects the dialog, so keyClick returns.
TEST_F(GlanceTest, EnterOnARowOpensItAsADoubleClickDoes) {
    window->tabs->setCurrentWidget(window->tab_dashboard);
    QTableView* view = window->history_table;
    view->setFocus();
    view->setCurrentIndex(view->model()->index(1, 0));
    QString detail;
    ModalDriver driver;
    driver.then("Detalle", [&](QWidget* modal) {
        detail = modal->findChild<QLabel*>("text_label")->text();
        qobject_cast<QDialog*>(modal)->reject();
    });
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(detail.startsWith("OC: " + cell(view, 1, 0).toString())) << detail.toStdString();
}

// The widgets that Tab visits from `first`, by object name or button text; a date edit's own
// sections (Tab walks day, month and year first) count once.
QStringList tab_walk(QWidget* first, int count) {
    // Consecutive visits with the same name are collapsed, so the several Tab stops inside one
    // widget appear once.
    QStringList names;
    first->setFocus(Qt::TabFocusReason);
    // At most 4 * count presses, so a chain that cycles or keeps landing on repeated names still
    // ends.
    for (int i = 0; i < 4 * count && names.size() < count; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr) {
            break;
        }
        auto* button = qobject_cast<QAbstractButton*>(focus);
        // Buttons are named by their text, other widgets by objectName.
        const QString name = button != nullptr ? button->text() : focus->objectName();
        if (names.isEmpty() || names.back() != name) {
            names << name;
        }
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    return names;
}

TEST_F(GlanceTest, TabOrderFollowsTheLayout) {
    window->tabs->setCurrentWidget(window->tab_expense);
    EXPECT_EQ(tab_walk(window->combo_ocs, 8),
              (QStringList{"combo_ocs", "input_amount", "input_category", "input_desc", "Iniciar Cámara",
                           "Capturar", "📎 Adjuntar Archivo", "Guardar Gasto"}));

    window->tabs->setCurrentWidget(window->tab_dashboard);
    // With the Desde box checked, the expected walk includes history_from right after it.
    window->history_from_check->setChecked(true);
    EXPECT_EQ(tab_walk(window->history_search, 8),
              (QStringList{"history_search", "history_status", "Desde", "history_from", "Hasta",
                           "history_table", "Actualizar", "Exportar…"}));
}

}  // namespace
