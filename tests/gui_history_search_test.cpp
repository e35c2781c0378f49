// Finding expenses: the history's search, status and date filters, summary line and header
// sorting, and the same search and sorting in the order management dialog, through the real
// widgets; what a double-click or a decision acts on after the rows moved.
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include "dialogs/oc_management_dialog.h"
#include "gui_view_helpers.h"
#include "main_qt.h"
#include "test_support.h"
#include "ui/record_query.h"

using namespace velmora_test;

namespace {

// Reads the UserRole data of column 0 in view order. The history holds ExpenseView and the order
// dialog holds OrderExpenseRow; canConvert picks between them.
QList<qint64> shown_ids(QTableView* view) {
    QList<qint64> ids;
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        const QVariant record = cell(view, r, 0, Qt::UserRole);
        if (record.canConvert<database::ExpenseView>()) {
            ids << record.value<database::ExpenseView>().id;
        } else {
            ids << record.value<database::OrderExpenseRow>().id;
        }
    }
    return ids;
}

// Clicks the middle of the section in header viewport coordinates. In these tests a first click on
// a section sorts ascending and a second click reverses it.
void click_header(QTableView* view, int section) {
    QHeaderView* header = view->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// A linear search of the admin's summary. It fails the test and returns a default row when the id
// is missing.
database::OrderSummaryRow get_order(std::int64_t id) {
    for (const auto& row : database::get_purchase_orders_summary(std::nullopt, "admin")) {
        if (row.id == id) {
            return row;
        }
    }
    ADD_FAILURE() << "no order " << id;
    return {};
}

// Types the text key by key, as a person would; letters beyond ASCII arrive as key events
// carrying their text, as a keyboard layout delivers them.
void type_search(QLineEdit* field, const QString& text) {
    field->clear();
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(field, c.toLatin1());
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &release);
        }
    }
    EXPECT_EQ(field->text(), text);
}

// Five expenses on two orders, one per status, with accented categories, an upper-case accented
// description, an empty description and fractional-second dates.
class HistorySearchTest : public TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
        norte = make_order("OC-NORTE", 100000);
        sur = make_order("OC-SUR", 100000);
        lunch = add_dated_expense(norte, 1200, "2024-01-10 13:00:00", "Aprobado", 1200, "Alimentación",
                                  "Almuerzo en Coquimbo");
        toll = add_dated_expense(sur, 450.5, "2024-02-03 08:15:00.25", "Pendiente", 0, "Peaje", "Ruta 5 Sur");
        fuel = add_dated_expense(norte, 10000, "2024-02-20 17:40:00", "Rechazado", 0, "Combustible",
                                 "Estación Copec");
        hotel = add_dated_expense(sur, 800, "2024-03-01 22:00:00.5", "Aprobado Parcial", 300, "Alojamiento",
                                  "HOTEL ÁRBOL VERDE");
        snack = add_dated_expense(sur, 50, "2024-03-15 10:00:00", "Pendiente", 0, "Comida", "");
        window = std::make_unique<VelmoraQt>(*database::verify_login("admin", "admin"));
        window->show();
        window->tabs->setCurrentWidget(window->tab_dashboard);
    }

    std::int64_t norte = 0, sur = 0, lunch = 0, toll = 0, fuel = 0, hotel = 0, snack = 0;
    std::unique_ptr<VelmoraQt> window;
};

TEST_F(HistorySearchTest, SearchKeepsRowsHoldingEveryWordIgnoringCaseAndAccents) {
    EXPECT_EQ(window->history_search->placeholderText(), "Buscar…");
    // Newest first by default. The total 12500.5 shows as "$12,500", without decimals.
    EXPECT_EQ(shown_ids(window->history_table), (QList<qint64>{snack, hotel, fuel, toll, lunch}));
    EXPECT_EQ(window->history_summary->text(), "5 de 5 gastos · Total: $12,500");

    // The summary counts the hits out of all 5 and totals only the hits. For "sur": 50 + 800 +
    // 450.5 = 1300.5, shown "$1,300".
    const struct {
        QString typed;
        QList<qint64> ids;
        QString summary;
    } cases[] = {
        {"alimentacion", {lunch}, "1 de 5 gastos · Total: $1,200"},
        {"ALIMENTACIÓN", {lunch}, "1 de 5 gastos · Total: $1,200"},
        {"arbol", {hotel}, "1 de 5 gastos · Total: $800"},  // description, upper case with accent
        {"estacion", {fuel}, "1 de 5 gastos · Total: $10,000"},
        {"sur", {snack, hotel, toll}, "3 de 5 gastos · Total: $1,300"},  // code, and "Ruta 5 Sur"
        {"norte  almuerzo", {lunch}, "1 de 5 gastos · Total: $1,200"},   // every word, in any field
        {"almuerzo sur", {}, "0 de 5 gastos · Total: $0"},
        {"oc-", {snack, hotel, fuel, toll, lunch}, "5 de 5 gastos · Total: $12,500"},
        {"   ", {snack, hotel, fuel, toll, lunch}, "5 de 5 gastos · Total: $12,500"},
        {"1200", {}, "0 de 5 gastos · Total: $0"},  // amounts are not searched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        type_search(window->history_search, c.typed);
        EXPECT_EQ(shown_ids(window->history_table), c.ids);
        EXPECT_EQ(window->history_summary->text(), c.summary);
    }

    // A reload keeps the search: a new matching expense shows, the others stay out.
    type_search(window->history_search, "alimentación");
    const std::int64_t dinner =
        add_dated_expense(sur, 75, "2024-04-01 21:00:00", "Pendiente", 0, "Alimentación", "Cena");
    click(*window->tab_dashboard, "Actualizar");
    EXPECT_EQ(shown_ids(window->history_table), (QList<qint64>{dinner, lunch}));
    EXPECT_EQ(window->history_summary->text(), "2 de 6 gastos · Total: $1,275");
}

TEST_F(HistorySearchTest, StatusAndDateFiltersCombineWithTheSearch) {
    QComboBox* status = window->history_status;
    QStringList items;
    for (int i = 0; i < status->count(); ++i) {
        items << status->itemText(i);
    }
    EXPECT_EQ(items,
              (QStringList{"Todos los estados", "Pendiente", "Aprobado", "Aprobado Parcial", "Rechazado"}));

    status->setCurrentText("Pendiente");
    EXPECT_EQ(shown_ids(window->history_table), (QList<qint64>{snack, toll}));
    status->setCurrentText("Aprobado");  // exactly: not "Aprobado Parcial"
    EXPECT_EQ(shown_ids(window->history_table), (QList<qint64>{lunch}));
    status->setCurrentIndex(0);

    // A date edit counts only while its box is ticked; both ends are included.
    window->history_from->setDate(QDate(2024, 2, 3));
    // Setting the date alone filters nothing.
    EXPECT_EQ(shown_ids(window->history_table).size(), 5);
    window->history_from_check->setChecked(true);
    EXPECT_TRUE(window->history_from->isEnabled());
    // toll, at 08:15 on the start day, is included.
    EXPECT_EQ(shown_ids(window->history_table), (QList<qint64>{snack, hotel, fuel, toll}));
    window->history_to->setDate(QDate(2024, 3, 1));
    window->history_to_check->setChecked(true);
    // hotel, at 22:00 on the end day, is included, so the end covers the whole day; snack is out.
    EXPECT_EQ(shown_ids(window->history_table), (QList<qint64>{hotel, fuel, toll}));
    type_search(window->history_search, "sur");
    EXPECT_EQ(shown_ids(window->history_table), (QList<qint64>{hotel, toll}));
    // 800 + 450.5 = 1250.5, shown "$1,250".
    EXPECT_EQ(window->history_summary->text(), "2 de 5 gastos · Total: $1,250");
    window->history_from_check->setChecked(false);
    window->history_to_check->setChecked(false);
    window->history_search->clear();
    EXPECT_EQ(shown_ids(window->history_table).size(), 5);
}

TEST_F(HistorySearchTest, HeaderClicksSortAmountsAsNumbersAndDatesInTimeOrder) {
    QTableView* view = window->history_table;
    click_header(view, 4);  // "Monto"
    // 450.5 shows as "$450". Numeric order puts "$10,000" last, where text order would not.
    EXPECT_EQ(column_texts(view, 4), (QStringList{"$50", "$450", "$800", "$1,200", "$10,000"}));
    click_header(view, 4);
    EXPECT_EQ(column_texts(view, 4), (QStringList{"$10,000", "$1,200", "$800", "$450", "$50"}));
    click_header(view, 1);  // "Fecha"
    EXPECT_EQ(shown_ids(view), (QList<qint64>{lunch, toll, fuel, hotel, snack}));
    click_header(view, 2);  // "Categoría", accents do not push a word to the end
    EXPECT_EQ(column_texts(view, 2),
              (QStringList{"Alimentación", "Alojamiento", "Combustible", "Comida", "Peaje"}));

    // Sorting and searching together; a double-click opens the record of the row clicked.
    click_header(view, 4);
    type_search(window->history_search, "sur");
    ASSERT_EQ(shown_ids(view), (QList<qint64>{snack, toll, hotel}));
    ModalDriver driver;
    QString detail;
    driver.then("Detalle", [&](QWidget* modal) {
        detail = modal->findChild<QLabel*>("text_label")->text();
        qobject_cast<QDialog*>(modal)->reject();
    });
    // Row 2 under this sort and filter is hotel. The detail naming hotel shows the click is mapped
    // through to the source row.
    double_click(view, 2, 3);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(detail.contains("Desc: HOTEL ÁRBOL VERDE")) << detail.toStdString();
}

TEST_F(HistorySearchTest, CtrlFBringsTheCursorToTheSearch) {
    // The window must be active for the Ctrl+F shortcut to reach it.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->history_table->setFocus();
    window->history_search->setText("previo");
    QTest::keyClick(window->history_table, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window->history_search->hasFocus());
    // Focus moves and the existing text is selected, not cleared.
    EXPECT_EQ(window->history_search->selectedText(), "previo");
}

TEST_F(HistorySearchTest, OrderDialogSearchesAndSortsAndActsOnTheRowShown) {
    OCManagementDialog dialog(get_order(sur), "admin", window.get());
    dialog.show();
    EXPECT_EQ(dialog.search->placeholderText(), "Buscar…");
    EXPECT_EQ(shown_ids(dialog.table), (QList<qint64>{snack, hotel, toll}));
    type_search(dialog.search, "arbol");
    EXPECT_EQ(shown_ids(dialog.table), (QList<qint64>{hotel}));
    dialog.search->clear();
    // In this dialog column 2 is the amount.
    click_header(dialog.table, 2);  // "Monto"
    EXPECT_EQ(shown_ids(dialog.table), (QList<qint64>{snack, toll, hotel}));
    click_header(dialog.table, 2);
    EXPECT_EQ(shown_ids(dialog.table), (QList<qint64>{hotel, toll, snack}));

    // The decision goes to the record of the current row as shown, not to the n-th loaded.
    dialog.table->setCurrentIndex(dialog.model->index(1, 0));
    ModalDriver driver;
    driver.box("Listo");
    click(dialog, "❌ Rechazar");
    EXPECT_TRUE(driver.finished());
    for (const auto& row : database::get_expenses_by_oc(sur)) {
        EXPECT_EQ(row.status == "Rechazado", row.id == toll) << row.id;
    }
}

}  // namespace
