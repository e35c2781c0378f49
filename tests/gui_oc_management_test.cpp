// The order management dialog: controls per role and order state, the expense list, each
// decision, delete, edit with its own dialog, closing the order and opening an expense.
#include <QInputDialog>
#include <QLabel>
#include <QTest>

#include <fstream>

#include "dialogs/expense_detail_dialog.h"
#include "dialogs/oc_management_dialog.h"
#include "dialogs/user_detail_dialog.h"
#include "gui_view_helpers.h"
#include "main_qt.h"
#include "storage_query.h"
#include "test_support.h"

using namespace velmora_test;

namespace {

// Buttons are found by exact text, so these strings, emoji and variation selectors included, must
// match the dialog's labels exactly.
const QString kApprove = QStringLiteral("\u2705 Aprobar");
const QString kPartial = QStringLiteral("\u26A0\uFE0F Aprobar Parcial");
const QString kReject = QStringLiteral("\u274C Rechazar");
const QString kEdit = QStringLiteral("\u270F\uFE0F Editar");
const QString kDelete = QStringLiteral("\U0001F5D1\uFE0F Borrar");
const QString kClose = QStringLiteral("\U0001F512 Cerrar Orden");
// The confirmation text shown before an order is closed, checked word for word.
const QString kCloseQuestion = QStringLiteral(
    "¿Estás seguro de cerrar esta Orden de Compra?\n\nNO se podrán agregar ni modificar gastos después.");

// Answers a Yes/No question after checking that No is the default.
ModalDriver::Action answer(QWidget* parent, QMessageBox::StandardButton choice) {
    return [parent, choice](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget(), parent);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        press(choice)(modal);
    };
}

// Fixture for the order dialog tests, on a fresh temporary database with the admin account.
class OCManagementTest : public TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
    }

    // Looks the order up in the admin listing (no user id, role "admin"), which includes closed
    // orders. If the order is missing it records a failure and returns an empty row.
    static database::OrderSummaryRow order_row(std::int64_t po) {
        for (const auto& row : database::get_purchase_orders_summary(std::nullopt, "admin")) {
            if (row.id == po) {
                return row;
            }
        }
        ADD_FAILURE() << "no order " << po;
        return {};
    }

    // Returns nullopt once the expense is gone, which is how the delete tests check removal.
    static std::optional<database::OrderExpenseRow> stored(std::int64_t po, std::int64_t id) {
        for (const auto& row : database::get_expenses_by_oc(po)) {
            if (row.id == id) {
                return row;
            }
        }
        return std::nullopt;
    }

    // Makes a row current without a click. The actions read the current index, so this is enough
    // to target an expense.
    static void select_row(OCManagementDialog& dialog, int row) {
        dialog.table->setCurrentIndex(dialog.model->index(row, 0));
    }
};

TEST_F(OCManagementTest, ControlsFollowRoleAndOrderState) {
    const std::int64_t open = make_order("OPEN", 1500);
    const std::int64_t shut = make_order("SHUT", 2500.5);
    database::close_purchase_order(shut);
    const QString open_info = QStringLiteral("OC: OPEN | Presupuesto: $1,500 | Estado: \U0001F7E2 ABIERTA");
    // The budget of 2500.5 shows as "$2,500".
    const QString shut_info = QStringLiteral("OC: SHUT | Presupuesto: $2,500 | Estado: \U0001F534 CERRADA");
    const QString notice = QStringLiteral("Esta orden está cerrada. No se permiten modificaciones.");
    const struct {
        QString role;
        std::int64_t po;
        QString info;
        bool buttons, notice;
    } cases[] = {
        {"admin", open, open_info, true, false},  {"admin", shut, shut_info, false, true},
        {"user", open, open_info, false, false},  {"user", shut, shut_info, false, false},
        {"Admin", open, open_info, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.role + " " + c.info).toStdString());
        OCManagementDialog dialog(order_row(c.po), c.role);
        EXPECT_EQ(dialog.windowTitle(), "Detalle Orden de Compra");
        EXPECT_EQ(dialog.size(), QSize(800, 500));
        EXPECT_EQ(dialog.is_closed, c.po == shut);
        EXPECT_EQ(dialog.findChild<QTableView*>("table"), dialog.table);

        // What each label shows, and that its captions are set in bold, the notice in italics.
        QStringList labels;
        // shown_text is the label's text as displayed. Every label uses a non-plain format, since
        // captions carry bold or italic markup.
        for (auto* label : dialog.findChildren<QLabel*>()) {
            labels << shown_text(label);
            EXPECT_NE(label->textFormat(), Qt::PlainText);
        }
        // Labels appear in order: the information line first, then the notice when there is one.
        EXPECT_EQ(labels, c.notice ? QStringList({c.info, notice}) : QStringList{c.info});
        const QString info_markup = dialog.findChild<QLabel*>("info_label")->text();
        for (const char* caption : {"<b>OC:</b> ", " | <b>Presupuesto:</b> $", " | <b>Estado:</b> "}) {
            EXPECT_TRUE(info_markup.contains(QLatin1String(caption))) << caption;
        }
        if (c.notice) {
            EXPECT_EQ(dialog.findChild<QLabel*>("closed_notice")->text(), "<i>" + notice + "</i>");
        }

        QStringList texts;
        QStringList styles;
        for (auto* b : dialog.findChildren<QPushButton*>()) {
            texts << b->text();
            styles << b->styleSheet();
        }
        // Admin on an open order gets six buttons in this order. Only "Cerrar Orden" is styled, in
        // red.
        if (c.buttons) {
            EXPECT_EQ(texts, (QStringList{kApprove, kPartial, kReject, kEdit, kDelete, kClose}));
            EXPECT_EQ(styles,
                      (QStringList{"", "", "", "", "", "background-color: #ffcccc; color: darkred;"}));
        } else {
            EXPECT_TRUE(texts.isEmpty());
        }
    }
}

// A user dialog is used because only the information line matters here.
TEST_F(OCManagementTest, InformationLineShowsTheCodeAsTyped) {
    // The line is rich text; a code is data, so markup characters in it are shown, not obeyed,
    // and its runs of spaces and its line breaks are kept.
    for (const std::string code : {"<i>A&B</i>", "OC  doble   espacio", "OC\nen dos líneas", "&nbsp;[*]%1"}) {
        SCOPED_TRACE(code);
        const std::int64_t po = make_order(code, 10);
        OCManagementDialog dialog(order_row(po), "user");
        const auto* info = dialog.findChild<QLabel*>("info_label");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->textFormat(), Qt::RichText);
        // .arg inserts the code once, so a "%1" inside the code stays literal in the expected
        // text, as it must in the shown text.
        EXPECT_EQ(shown_text(info),
                  QStringLiteral("OC: %1 | Presupuesto: $10 | Estado: \U0001F7E2 ABIERTA").arg(qstr(code)));
    }
}

// A decision only ever comes from a deliberate click: Enter on a selected expense, or anywhere
// in a dialog whose buttons decide, delete or close, presses nothing. The edit form keeps
// Enter for "Guardar".
TEST_F(OCManagementTest, EnterPressesNoButtonOfADecidingDialogAndSavesTheEditForm) {
    const std::int64_t po = make_order("OC-1", 5000);
    const std::int64_t id = add_dated_expense(po, 700, "2024-01-01 10:00:00");
    // The dialog must have no default or auto-default button. After a real click on row 0, Return
    // and Enter sent to the table and the dialog must open no modal and must not close the dialog.
    const auto check_enter_does_nothing = [&](QDialog& dialog, QTableView* table) {
        dialog.show();
        for (auto* b : dialog.findChildren<QPushButton*>()) {
            EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
            EXPECT_FALSE(b->autoDefault()) << b->text().toStdString();
        }
        // Selected as a person does, with a click on the row.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(0, 0)).center());
        ASSERT_TRUE(table->currentIndex().isValid());
        // A driver with no steps records any modal that appears as unexpected.
        ModalDriver driver;  // any box would be unexpected
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(table, key);
            QTest::keyClick(&dialog, key);
        }
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
        EXPECT_TRUE(dialog.isVisible());
        // Result 0 is both the initial value and QDialog::Rejected, so this only shows the dialog
        // was not accepted. isVisible shows it was not closed either.
        EXPECT_EQ(dialog.result(), 0);
    };
    {
        SCOPED_TRACE("Detalle Orden de Compra");
        OCManagementDialog dialog(order_row(po), "admin");
        check_enter_does_nothing(dialog, dialog.table);
        // The expense is still pending with nothing approved, proof that Enter did not approve it.
        EXPECT_EQ(stored(po, id)->status, "Pendiente");
        EXPECT_EQ(stored(po, id)->approved_amount, 0);
    }
    {
        SCOPED_TRACE("Detalle Usuario");
        // The user detail dialog gets the same check, built here with a single order row.
        UserDetailDialog dialog(7, "ana", "user", {order_row(po)});
        check_enter_does_nothing(dialog, dialog.table);
    }
    {
        SCOPED_TRACE("Editar Gasto");
        OCManagementDialog parent(order_row(po), "admin");
        ExpenseEditDialog editor(*stored(po, id), &parent);
        editor.show();
        editor.amount_input->setText("750");
        // In the edit form, Return in the amount field saves: the dialog is accepted and the new
        // amount is stored.
        QTest::keyClick(editor.amount_input, Qt::Key_Return);
        EXPECT_EQ(editor.result(), QDialog::Accepted);
        EXPECT_EQ(stored(po, id)->amount, 750);
    }
}

// A delete or an edit that was stored stands when the list cannot be read back: its own
// message comes first, then the reload's failure. The file here was changed by another
// program under the open dialog: the write still fits it, the list's query no longer does.
TEST_F(OCManagementTest, ADeleteOrEditThatWasStoredStandsWhenTheListCannotReload) {
    const std::int64_t po = make_order("OC-1", 5000);
    const std::int64_t edited = add_dated_expense(po, 100, "2024-02-01 10:00:00");
    const std::int64_t deleted = add_dated_expense(po, 700, "2024-01-01 10:00:00");
    OCManagementDialog dialog(order_row(po), "admin");
    dialog.show();
    // Dropping the column leaves deletes and amount updates working, but the list query still asks
    // for receipt_path. So each reload fails with this SQLite message after the dialog's own
    // prefix and a blank line.
    raw_sql("ALTER TABLE expenses DROP COLUMN receipt_path");
    const QString cannot_load =
        QStringLiteral("No se pudo cargar los gastos de la orden.\n\nno such column: receipt_path");

    // Row 1 is the older expense (Jan 1, $700), the one deleted. Row 0 is the Feb 1 expense edited
    // below.
    select_row(dialog, 1);
    ModalDriver driver;
    driver.then("Confirmar Borrado", answer(&dialog, QMessageBox::Yes))
        .then("Listo", ok_over(&dialog))
        .then("Error", ok_over(&dialog));
    button(&dialog, kDelete)->click();
    EXPECT_TRUE(driver.finished());
    // The success message comes before the reload's error, and the row is really gone from the
    // file.
    EXPECT_EQ(driver.texts, (QStringList{"¿Estás seguro de que deseas borrar este gasto?", "Gasto eliminado.",
                                         cannot_load}));
    EXPECT_EQ(query_value(db_file(), "SELECT count(*) FROM expenses WHERE id = " + std::to_string(deleted)),
              "0");

    select_row(dialog, 0);
    ModalDriver edit;
    edit.then("Editar Gasto",
              [](QWidget* modal) {
                  auto* editor = dynamic_cast<ExpenseEditDialog*>(modal);
                  ASSERT_NE(editor, nullptr);
                  editor->amount_input->setText("150");
                  click_later(button(editor, "Guardar"));
              })
        .then("Listo", ok_over(&dialog))
        .then("Error", ok_over(&dialog));
    button(&dialog, kEdit)->click();
    EXPECT_TRUE(edit.finished());
    EXPECT_TRUE(edit.unexpected.isEmpty()) << edit.unexpected.join("; ").toStdString();
    EXPECT_EQ(edit.texts, (QStringList{"Gasto actualizado.", cannot_load}));
    EXPECT_EQ(query_value(db_file(), "SELECT amount FROM expenses WHERE id = " + std::to_string(edited)),
              "150.0");
    // A failed reload does not close the dialog.
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(OCManagementTest, TableListsTheOrderExpensesNewestFirst) {
    const std::int64_t po = make_order("OC-1", 9000);
    const std::int64_t other = make_order("OC-2");
    // This expense is newer than all others but belongs to another order, so it must not appear in
    // this order's table.
    add_dated_expense(other, 77, "2030-01-01 00:00:00");
    const std::int64_t partial = add_dated_expense(po, 1500, "2024-01-05 09:30:00.250000", "Aprobado Parcial",
                                                   500, "Comida", "almuerzo", std::string("receipts/a.jpg"));
    const std::int64_t partial_null =
        add_dated_expense(po, 1500, "2024-01-04 10:00:00", "Aprobado Parcial", 0);
    // A partial approval whose approved amount is NULL shows "$0 OK", as if zero had been
    // approved.
    raw_sql("UPDATE expenses SET approved_amount = NULL WHERE id = " + std::to_string(partial_null));
    const std::int64_t approved = add_dated_expense(po, 1500, "2024-01-03 10:00:00", "Aprobado", 1500);
    const std::int64_t rejected = add_dated_expense(po, 999.5, "2024-01-02 10:00:00", "Rechazado", 0);
    const std::int64_t pending =
        add_dated_expense(po, 1234.5, "2024-01-01 10:00:00", "Pendiente", 0, "Otros", "", "");

    OCManagementDialog dialog(order_row(po), "admin");
    QTableView* view = dialog.table;
    EXPECT_EQ(headers(view), (QStringList{"Fecha", "Cat", "Monto", "Desc", "Estado", "Boleta"}));
    const QColor yellow(255, 255, 200), green(200, 255, 200), red(255, 200, 200);
    const struct {
        std::int64_t id;
        QStringList texts;
        QColor status;
    } rows[] = {
        {partial,
         {"2024-01-05 09:30:00.250000", "Comida", "$1,500 ($500 OK)", "almuerzo", "Aprobado Parcial", "Sí"},
         yellow},
        {partial_null,
         {"2024-01-04 10:00:00", "Peaje", "$1,500 ($0 OK)", "", "Aprobado Parcial", "No"},
         yellow},
        {approved, {"2024-01-03 10:00:00", "Peaje", "$1,500", "", "Aprobado", "No"}, green},
        {rejected, {"2024-01-02 10:00:00", "Peaje", "$1,000", "", "Rechazado", "No"}, red},
        {pending, {"2024-01-01 10:00:00", "Otros", "$1,234", "", "Pendiente", "No"}, yellow},
    };
    ASSERT_EQ(view->model()->rowCount(), 5);
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(row_texts(view, r), rows[r].texts);
        EXPECT_EQ(cell(view, r, 4, Qt::BackgroundRole).value<QColor>(), rows[r].status);
        // Only the Estado column (4) is coloured; Monto has no background.
        EXPECT_FALSE(cell(view, r, 2, Qt::BackgroundRole).isValid());
        const QVariant record = cell(view, r, 0, Qt::UserRole);
        // Column 0 carries the full OrderExpenseRow under UserRole, for the actions to read.
        ASSERT_TRUE(record.canConvert<database::OrderExpenseRow>());
        EXPECT_EQ(record.value<database::OrderExpenseRow>().id, rows[r].id);
    }
}

TEST_F(OCManagementTest, EachDecisionStoresItsStatusAndApprovedAmount) {
    using Prompt = std::function<void(QInputDialog*)>;
    // Builds a prompt step. It checks a decimal QInputDialog with the given label, starting value,
    // range from 0 to max and two decimals, then sets choose and accepts.
    const auto prompt = [](QString label, double start, double max, double choose) -> Prompt {
        return [=](QInputDialog* d) {
            EXPECT_EQ(d->inputMode(), QInputDialog::DoubleInput);
            EXPECT_EQ(d->labelText(), label);
            EXPECT_EQ(d->doubleValue(), start);
            EXPECT_EQ(d->doubleMinimum(), 0);
            EXPECT_EQ(d->doubleMaximum(), max);
            EXPECT_EQ(d->doubleDecimals(), 2);
            d->setDoubleValue(choose);
            d->accept();
        };
    };
    const struct {
        const char* name;
        double amount;
        std::string before;
        double before_approved;
        QString button;
        Prompt prompt;
        std::string after;
        double approved;
    } cases[] = {
        {"approve a rejected one", 1500, "Rechazado", 0, kApprove, {}, "Aprobado", 1500},
        {"reject an approved one", 1500, "Aprobado", 1500, kReject, {}, "Rechazado", 0},
        {"approve a pending one", 1234.5, "Pendiente", 0, kApprove, {}, "Aprobado", 1234.5},
        // The prompt starts from the full amount, never from the earlier partial amount.
        {"partial again", 1500, "Aprobado Parcial", 200, kPartial,
         prompt("Monto a aprobar (Max $1,500):", 1500, 1500, 600.25), "Aprobado Parcial", 600.25},
        {"partial zero", 1234.5, "Pendiente", 0, kPartial,
         prompt("Monto a aprobar (Max $1,234):", 1234.5, 1234.5, 0), "Aprobado Parcial", 0},
        {"partial above the amount", 100, "Pendiente", 0, kPartial,
         prompt("Monto a aprobar (Max $100):", 100, 100, 250), "Aprobado Parcial", 100},
        // Nothing above 0 and nothing below 0 can be chosen for a negative amount.
        {"partial of a negative amount", -250, "Pendiente", 0, kPartial,
         prompt("Monto a aprobar (Max $-250):", 0, 0, -100), "Aprobado Parcial", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t po = make_order(c.name, 5000);
        const std::int64_t target =
            add_dated_expense(po, c.amount, "2024-01-01 10:00:00", c.before, c.before_approved);
        // The neighbour is newer, so it is row 0 and the target is row 1, the row selected below.
        const std::int64_t neighbour = add_dated_expense(po, 300, "2024-02-01 10:00:00");
        OCManagementDialog dialog(order_row(po), "admin");
        dialog.show();
        select_row(dialog, 1);

        ModalDriver driver;
        if (c.prompt) {
            driver.then("Aprobar Parcial", [&](QWidget* modal) {
                auto* input = qobject_cast<QInputDialog*>(modal);
                ASSERT_NE(input, nullptr);
                EXPECT_EQ(input->parentWidget(), &dialog);
                c.prompt(input);
            });
        }
        // "Listo" appears while the dialog is still open. Once it is dismissed, the dialog is
        // accepted and closes.
        driver.then("Listo", [&](QWidget* modal) {
            // The box is dismissed before the dialog closes.
            EXPECT_TRUE(dialog.isVisible());
            ok_over (&dialog)(modal);
        });
        button(&dialog, c.button)->click();
        EXPECT_TRUE(driver.finished());
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
        // The message names the new status: "Gasto marcado como " followed by it.
        EXPECT_EQ(driver.texts, QStringList{"Gasto marcado como " + qstr(c.after)});
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);

        const auto row = stored(po, target);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, c.after);
        EXPECT_EQ(row->approved_amount, c.approved);
        // The decision touches only the selected expense.
        EXPECT_EQ(stored(po, neighbour)->status, "Pendiente");
    }
}

TEST_F(OCManagementTest, CancelAndNoChangeNothing) {
    const std::int64_t po = make_order("OC-1", 5000);
    const std::int64_t id =
        add_dated_expense(po, 1500, "2024-01-01 10:00:00", "Aprobado Parcial", 400, "Comida", "x");
    const auto before = stored(po, id);
    const struct {
        const char* name;
        QString button;
        QString title;
        ModalDriver::Action action;
    } cases[] = {
        {"cancelled prompt", kPartial, "Aprobar Parcial",
         [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); }},
        {"delete answered No", kDelete, "Confirmar Borrado", {}},
        {"close answered No", kClose, "Cerrar Orden", {}},
        {"edit closed without saving", kEdit, "Editar Gasto",
         [](QWidget* w) {
             auto* editor = dynamic_cast<ExpenseEditDialog*>(w);
             ASSERT_NE(editor, nullptr);
             editor->amount_input->setText("99");
             editor->desc_input->setText("cambiado");
             // Escape closes the editor without saving, even though both fields were changed.
             QTest::keyClick(editor, Qt::Key_Escape);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OCManagementDialog dialog(order_row(po), "admin");
        dialog.show();
        select_row(dialog, 0);
        ModalDriver driver;
        driver.then(c.title, c.action ? c.action : answer(&dialog, QMessageBox::No));
        button(&dialog, c.button)->click();
        EXPECT_TRUE(driver.finished());
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
        // Nothing follows the answer: no "Listo", the dialog stays open with its list.
        EXPECT_LE(driver.texts.size(), 1);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.model->rowCount(), 1);

        const auto now = stored(po, id);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->amount, before->amount);
        EXPECT_EQ(now->description, before->description);
        EXPECT_EQ(now->status, before->status);
        EXPECT_EQ(now->approved_amount, before->approved_amount);
        EXPECT_EQ(order_row(po).status, "Abierta");
    }
}

TEST_F(OCManagementTest, ExpenseActionsNeedACurrentRow) {
    const std::int64_t empty = make_order("EMPTY");
    const std::int64_t full = make_order("FULL");
    add_dated_expense(full, 100, "2024-01-01 10:00:00");
    for (const std::int64_t po : {empty, full}) {
        OCManagementDialog dialog(order_row(po), "admin");
        dialog.show();
        // Clearing the current index leaves no selected expense, both on an empty order and on one
        // with a row.
        dialog.table->setCurrentIndex({});
        for (const QString& text : {kApprove, kPartial, kReject, kEdit, kDelete}) {
            SCOPED_TRACE((text + " " + qstr(order_row(po).code)).toStdString());
            ModalDriver driver;
            driver.then("Alerta", ok_over(&dialog));
            button(&dialog, text)->click();
            EXPECT_TRUE(driver.finished());
            EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
            // Each expense action warns with "Selecciona un gasto primero." and leaves the dialog
            // open.
            EXPECT_EQ(driver.texts, QStringList{"Selecciona un gasto primero."});
            EXPECT_TRUE(dialog.isVisible());
        }
    }
    EXPECT_EQ(database::get_expenses_by_oc(full).front().status, "Pendiente");

    // Closing needs no row.
    OCManagementDialog dialog(order_row(empty), "admin");
    dialog.show();
    ModalDriver driver;
    // Closing works without a selected row. After "Listo" the dialog is accepted and hidden, and
    // the order is stored as Cerrada.
    driver.then("Cerrar Orden", answer(&dialog, QMessageBox::Yes)).then("Listo", ok_over(&dialog));
    button(&dialog, kClose)->click();
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(driver.texts, (QStringList{kCloseQuestion, "Orden Cerrada."}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(order_row(empty).status, "Cerrada");
}

TEST_F(OCManagementTest, DeleteReloadsBeforeAnnouncingAndKeepsTheImage) {
    const std::int64_t po = make_order("OC-1", 5000);
    std::filesystem::create_directories("receipts");
    std::ofstream("receipts/receipt_1.jpg") << "not really a picture";
    const std::int64_t keep = add_dated_expense(po, 100, "2024-02-01 10:00:00");
    const std::int64_t gone = add_dated_expense(po, 700, "2024-01-01 10:00:00", "Aprobado", 700, "Peaje", "",
                                                std::string("receipts/receipt_1.jpg"));
    // Spent counts the pending expense's full amount plus the approved amount of the approved one:
    // 100 + 700 = 800.
    ASSERT_EQ(order_row(po).spent, 800);

    OCManagementDialog dialog(order_row(po), "admin");
    dialog.show();
    select_row(dialog, 1);
    ModalDriver driver;
    // Inside "Listo" the table already holds only the kept row, so the reload happens before the
    // message is shown.
    driver.then("Confirmar Borrado", answer(&dialog, QMessageBox::Yes)).then("Listo", [&](QWidget* modal) {
        ASSERT_EQ(dialog.model->rowCount(), 1);
        EXPECT_EQ(cell(dialog.table, 0, 0, Qt::UserRole).value<database::OrderExpenseRow>().id, keep);
        ok_over (&dialog)(modal);
    });
    button(&dialog, kDelete)->click();
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    EXPECT_EQ(driver.texts,
              (QStringList{"¿Estás seguro de que deseas borrar este gasto?", "Gasto eliminado."}));
    EXPECT_TRUE(dialog.isVisible());
    // A delete keeps the dialog open and does not accept it.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(stored(po, gone));
    EXPECT_TRUE(stored(po, keep));
    EXPECT_EQ(order_row(po).spent, 100);
    // The receipt file stays on disk after its expense is deleted.
    EXPECT_TRUE(std::filesystem::exists("receipts/receipt_1.jpg"));
}

TEST_F(OCManagementTest, EditKeepsTheDecisionAndReloads) {
    const std::int64_t po = make_order("OC-1", 5000);
    add_dated_expense(po, 100, "2024-02-01 10:00:00");
    const std::int64_t id =
        add_dated_expense(po, 1500, "2024-01-01 10:00:00", "Aprobado Parcial", 300, "Alojamiento", "hotel");
    // Spent counts the pending 100 plus only the approved 300 of the partial expense, giving 400.
    ASSERT_EQ(order_row(po).spent, 400);

    OCManagementDialog dialog(order_row(po), "admin");
    dialog.show();
    select_row(dialog, 1);
    ModalDriver driver;
    driver
        .then("Editar Gasto",
              [&](QWidget* modal) {
                  auto* editor = dynamic_cast<ExpenseEditDialog*>(modal);
                  ASSERT_NE(editor, nullptr);
                  EXPECT_EQ(editor->parentWidget(), &dialog);
                  QStringList labels;
                  for (auto* label : editor->findChildren<QLabel*>()) {
                      labels << label->text();
                  }
                  EXPECT_EQ(labels, (QStringList{"Monto:", "Categoría:", "Descripción:"}));
                  // The amount field starts with the stored number as text, "1500.0".
                  EXPECT_EQ(editor->amount_input->text(), "1500.0");
                  EXPECT_EQ(editor->category_input->currentText(), "Alojamiento");
                  EXPECT_EQ(editor->desc_input->text(), "hotel");
                  // The spaces around the amount are accepted when saving. The description is
                  // stored exactly as typed, spaces included.
                  editor->amount_input->setText("  2000  ");
                  editor->category_input->setCurrentText("Transporte");
                  editor->desc_input->setText("  hotel y taxi ");
                  click_later(button(editor, "Guardar"));
              })
        .then("Listo", [&](QWidget* modal) {
            // When "Listo" shows, row 1 already has the new amount next to the unchanged approved
            // part, and the editor is no longer visible.
            EXPECT_EQ(cell(dialog.table, 1, 2).toString(), "$2,000 ($300 OK)");
            for (QWidget* w : QApplication::topLevelWidgets()) {
                EXPECT_FALSE(dynamic_cast<ExpenseEditDialog*>(w) && w->isVisible())
                    << "edit dialog still open";
            }
            ok_over (&dialog)(modal);
        });
    button(&dialog, kEdit)->click();
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    EXPECT_EQ(driver.texts, QStringList{"Gasto actualizado."});
    EXPECT_TRUE(dialog.isVisible());

    const auto row = stored(po, id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->amount, 2000);
    EXPECT_EQ(row->category, "Transporte");
    EXPECT_EQ(row->description, "  hotel y taxi ");
    EXPECT_EQ(row->status, "Aprobado Parcial");
    // Editing keeps the decision: status and approved amount stay, so spent remains 100 + 300 =
    // 400.
    EXPECT_EQ(row->approved_amount, 300);
    EXPECT_EQ(order_row(po).spent, 400);
}

TEST_F(OCManagementTest, EditDialogShowsItsOwnCategoriesAndTheAmountText) {
    const struct {
        double amount;
        std::string category;
        QString amount_text, shown;
    } cases[] = {
        {1500, "Comida", "1500.0", "Alimentación"},         {1234.5, "Transporte", "1234.5", "Transporte"},
        {0, "Alojamiento", "0.0", "Alojamiento"},           {-1500, "Otros", "-1500.0", "Otros"},
        {1e16, "otros", "1e+16", "Alimentación"},           {5e-05, "Combustible", "5e-05", "Alimentación"},
        {0.0001, "Alimentación", "0.0001", "Alimentación"},
    };
    const std::int64_t po = make_order("OC-1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount_text.toStdString());
        // Expenses are cleared for each case, so row 0 is always this case's expense.
        raw_sql("DELETE FROM expenses");
        const std::int64_t id =
            add_dated_expense(po, c.amount, "2024-01-01 10:00:00", "Pendiente", 0, c.category);
        OCManagementDialog dialog(order_row(po), "admin");
        dialog.show();
        select_row(dialog, 0);
        ModalDriver driver;
        driver
            .then("Editar Gasto",
                  [&](QWidget* modal) {
                      auto* editor = dynamic_cast<ExpenseEditDialog*>(modal);
                      ASSERT_NE(editor, nullptr);
                      QStringList items;
                      for (int i = 0; i < editor->category_input->count(); ++i) {
                          items << editor->category_input->itemText(i);
                      }
                      EXPECT_EQ(items, (QStringList{"Alimentación", "Transporte", "Alojamiento", "Otros"}));
                      EXPECT_EQ(editor->amount_input->text(), c.amount_text);
                      EXPECT_EQ(editor->category_input->currentText(), c.shown);
                      // Saved untouched: the amount reads back as the same number.
                      click_later(button(editor, "Guardar"));
                  })
            .then("Listo", ok_over(&dialog));
        button(&dialog, kEdit)->click();
        EXPECT_TRUE(driver.finished());
        const auto row = stored(po, id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->amount, c.amount);
        EXPECT_EQ(qstr(row->category), c.shown);
    }
}

TEST_F(OCManagementTest, RefusedEditAmountsKeepTheEditDialogOpen) {
    const std::int64_t po = make_order("OC-1");
    const std::int64_t id =
        add_dated_expense(po, 1500, "2024-01-01 10:00:00", "Pendiente", 0, "Otros", "desc");
    OCManagementDialog dialog(order_row(po), "admin");
    dialog.show();
    select_row(dialog, 0);

    // Each text is refused: a decimal comma, empty text, inf, nan, an overflowing exponent, a
    // currency sign, an inner space and hexadecimal.
    const QStringList refused = {"1,5", "", "inf", "nan", "1e999", "$100", "1 000", "0x10"};
    ModalDriver driver;
    QString typed;
    for (const QString& text : refused) {
        // Each step checks that the previous attempt's text is still in the field. It then records
        // what it types, so the next step can find it.
        driver.then("Editar Gasto", [&typed, text](QWidget* modal) {
            auto* editor = dynamic_cast<ExpenseEditDialog*>(modal);
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->amount_input->text(), typed) << "the typed text stays";
            typed = text;
            editor->amount_input->setText(text);
            editor->desc_input->setText("nueva");
            click_later(button(editor, "Guardar"));
        });
        // The error box is parented to the editor, which is still visible, so a refused amount
        // keeps the form open.
        driver.then("Error", [](QWidget* modal) {
            EXPECT_NE(dynamic_cast<ExpenseEditDialog*>(modal->parentWidget()), nullptr);
            EXPECT_TRUE(modal->parentWidget()->isVisible());
            press(QMessageBox::Ok)(modal);
        });
    }
    // Set after the steps are queued but before any of them runs. It is what the first step
    // expects, the stored amount.
    typed = "1500.0";
    // By the time this step runs, typed holds the last refused text, "0x10", which must still be
    // in the field. Rejecting then ends the edit.
    driver.then("Editar Gasto", [&typed](QWidget* modal) {
        EXPECT_EQ(dynamic_cast<ExpenseEditDialog*>(modal)->amount_input->text(), typed);
        qobject_cast<QDialog*>(modal)->reject();
    });
    button(&dialog, kEdit)->click();
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    EXPECT_EQ(driver.texts, QStringList(refused.size(), "Monto inválido"));
    const auto row = stored(po, id);
    // None of the attempts stored anything: the amount and the description are unchanged.
    EXPECT_EQ(row->amount, 1500);
    EXPECT_EQ(row->description, "desc");
}

TEST_F(OCManagementTest, ClosingFromTheOrdersTabMarksTheOrderClosed) {
    const std::int64_t po = make_order("OC-1", 500);
    add_dated_expense(po, 800, "2024-01-01 10:00:00");
    VelmoraQt window(*database::verify_login("admin", "admin"));
    window.show();
    window.tabs->setCurrentWidget(window.tab_ocs);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Column 4 shows the budget minus spent: 500 - 800 = "$-300".
    ASSERT_EQ(cell(window.oc_table, 0, 4).toString(), "$-300");

    ModalDriver driver;
    OCManagementDialog* opened = nullptr;
    driver
        .then("Detalle Orden de Compra",
              [&](QWidget* modal) {
                  opened = dynamic_cast<OCManagementDialog*>(modal);
                  ASSERT_NE(opened, nullptr);
                  click_later(button(opened, kClose));
              })
        .then("Cerrar Orden", [&](QWidget* modal) { answer(opened, QMessageBox::Yes)(modal); })
        .then("Listo", [&](QWidget* modal) {
            // The tab reloads only once the dialog has returned.
            EXPECT_EQ(cell(window.oc_table, 0, 4).toString(), "$-300");
            ok_over(opened)(modal);
        });
    double_click(window.oc_table, 0, 0);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    EXPECT_EQ(driver.texts, (QStringList{kCloseQuestion, "Orden Cerrada."}));
    // After the dialog returns, the orders tab reloads and marks the closed order with "
    // (CERRADA)" in gray.
    EXPECT_EQ(cell(window.oc_table, 0, 4).toString(), "$-300 (CERRADA)");
    EXPECT_EQ(cell(window.oc_table, 0, 4, Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
    // Closing the order leaves its expenses' statuses as they were.
    EXPECT_EQ(database::get_expenses_by_oc(po).front().status, "Pendiente");
    window.close();
}

TEST_F(OCManagementTest, DoubleClickShowsTheExpenseForEveryRole) {
    const std::int64_t po = make_order("OC-5");
    add_dated_expense(po, 100, "2024-02-01 10:00:00");
    add_dated_expense(po, 2500, "2024-01-01 10:00:00.5", "Rechazado", 0, "Comida", "cena");
    database::close_purchase_order(po);
    for (const QString role : {"user", "admin"}) {
        SCOPED_TRACE(role.toStdString());
        OCManagementDialog dialog(order_row(po), role);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        bool seen = false;
        ModalDriver driver;
        driver.then("Detalle", [&](QWidget* modal) {
            auto* detail = dynamic_cast<ExpenseDetailDialog*>(modal);
            ASSERT_NE(detail, nullptr);
            seen = true;
            EXPECT_EQ(detail->parentWidget(), &dialog);
            EXPECT_EQ(detail->text_label->text(),
                      "OC: OC-5\nFecha: 2024-01-01 10:00:00.5\nCat: Comida\nMonto: $2,500\nDesc: cena");
            detail->reject();
        });
        // Row 1 is the older, rejected expense. Double-clicking column 3 opens it even on a closed
        // order and for a plain user.
        double_click(dialog.table, 1, 3);
        EXPECT_TRUE(seen);
        EXPECT_TRUE(driver.finished());
        EXPECT_TRUE(dialog.isVisible());
        // Closing the detail leaves the order dialog open with both rows.
        EXPECT_EQ(dialog.model->rowCount(), 2);
    }
}

}  // namespace

namespace {

TEST_F(OCManagementTest, EditingALongDescriptionKeepsAllOfIt) {
    const std::int64_t po = make_order("OC-1");
    // A description of 60000 characters must reach the edit field whole and be stored back
    // unchanged.
    const std::string long_text(60000, 'x');
    const std::int64_t id =
        add_dated_expense(po, 10, "2024-01-01 10:00:00", "Pendiente", 0, "Otros", long_text);
    const auto row = stored(po, id);
    ASSERT_TRUE(row);
    // The editor is built without a parent, and save() is called directly, with no modal loop.
    ExpenseEditDialog editor(*row, nullptr);
    EXPECT_EQ(editor.desc_input->text().size(), 60000);
    editor.save();
    EXPECT_EQ(stored(po, id)->description, std::optional<std::string>(long_text));
}

}  // namespace
