// Passwords, accounts that leave and who did what, driven through the real windows: the header's
// "Cambiar Contraseña", the user detail's reset and deactivation, and the expense detail's
// record of who recorded, decided and changed an expense.
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "database/password.h"
#include "dialogs/expense_detail_dialog.h"
#include "dialogs/oc_management_dialog.h"
#include "dialogs/password_dialog.h"
#include "dialogs/user_detail_dialog.h"
#include "gui_view_helpers.h"
#include "main_qt.h"
#include "storage_query.h"
#include "test_support.h"

using namespace velmora_test;

namespace {

// Button texts are matched in full, emoji and variation selectors included.
const QString kApprove = QStringLiteral("\u2705 Aprobar");
const QString kEdit = QStringLiteral("\u270F\uFE0F Editar");
const QString kDelete = QStringLiteral("\U0001F5D1\uFE0F Borrar");

// Fills a password dialog's fields and presses "Guardar" once the driver's step has returned.
ModalDriver::Action fill_password(const QString& current, const QString& fresh, const QString& repeat) {
    return [=](QWidget* modal) {
        auto* dialog = dynamic_cast<PasswordDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // current_input is null in the administrator's reset dialog, so the current password is
        // filled only when that field exists.
        if (dialog->current_input != nullptr) {
            dialog->current_input->setText(current);
        }
        dialog->new_input->setText(fresh);
        dialog->repeat_input->setText(repeat);
        click_later(button(dialog, "Guardar"));
    };
}

// Answers a Yes/No question after checking that No is the default.
ModalDriver::Action answer(QMessageBox::StandardButton choice) {
    // Fails the check if the box offers anything besides Yes and No, or if No is not the default.
    // It then presses the chosen button.
    return [choice](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        press(choice)(modal);
    };
}

class AccountabilityGuiTest : public TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        // The administrator record is fetched by signing in with "admin"/"admin", so each test
        // acts as a real account.
        init_with_admin();
        admin = *database::verify_login("admin", "admin");
    }

    static std::unique_ptr<VelmoraQt> open_window(const database::UserRecord& user) {
        auto window = std::make_unique<VelmoraQt>(user);
        window->show();
        return window;
    }

    static int row_of(VelmoraQt& window, const QString& username) {
        // Usernames sit in column 1; indexOf gives -1 when the name is missing.
        return static_cast<int>(column_texts(window.users_table, 1).indexOf(username));
    }

    static QStringList assignable(VelmoraQt& window) {
        QStringList names;
        for (int i = 0; i < window.combo_assign_user->count(); ++i) {
            names << window.combo_assign_user->itemText(i);
        }
        return names;
    }

    // Signs in through a real login window; the warning box, if any, is answered and returned.
    static QString sign_in(const QString& name, const QString& password) {
        // A successful sign-in sets main_app, and that window is closed at once. A refused one
        // leaves main_app null and returns the first box's text, which is empty if no box
        // appeared.
        LoginWindow login;
        login.show();
        login.user_input->setText(name);
        login.pass_input->setText(password);
        ModalDriver driver;
        driver.box("Error");
        click(login, "Ingresar");
        const bool signed_in = login.main_app != nullptr;
        if (signed_in) {
            login.main_app->close();
        }
        return signed_in ? QStringLiteral("signed in") : driver.texts.value(0);
    }

    database::UserRecord admin;
};

TEST_F(AccountabilityGuiTest, APersonChangesTheirOwnPassword) {
    const auto ana_id = make_user("ana");  // password "pw-ana"
    const database::UserRecord ana{ana_id, "ana", "user"};
    auto window = open_window(ana);
    QPushButton* change = button(window.get(), "Cambiar Contraseña");
    ASSERT_NE(change, nullptr);
    // Beside the logout button, in the header.
    QPushButton* logout = button(window.get(), "Cerrar Sesión");
    ASSERT_NE(logout, nullptr);
    // The same parent, and the change button's right edge left of the logout button's left edge:
    // the two share the header, change first.
    EXPECT_EQ(change->parentWidget(), logout->parentWidget());
    EXPECT_LT(change->geometry().right(), logout->geometry().left());

    // The steps are taken in order, one per modal. The dialog title is answered four times, and
    // each refused attempt must raise an Error box before the next fill.
    ModalDriver driver;
    driver.then("Cambiar Contraseña", [](QWidget* modal) {
        auto* dialog = dynamic_cast<PasswordDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        QStringList labels;
        for (auto* label : dialog->findChildren<QLabel*>()) {
            labels << label->text();
        }
        EXPECT_EQ(labels, (QStringList{"Contraseña actual", "Nueva contraseña", "Repetir contraseña"}));
        for (QLineEdit* field : {dialog->current_input, dialog->new_input, dialog->repeat_input}) {
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        }
        fill_password("pw-ana", "", "")(modal);
    });
    driver.box("Error");
    driver.then("Cambiar Contraseña", fill_password("pw-ana", "nueva", "nuevo"));
    driver.box("Error");
    driver.then("Cambiar Contraseña", fill_password("pw-an", "nueva", "nueva"));
    driver.box("Error");
    driver.then("Cambiar Contraseña", fill_password("pw-ana", "nueva clave", "nueva clave"));
    driver.box("Éxito");
    // Set just before the click, so the one successful change stores its hash with 1300
    // iterations, which is checked at the end.
    database::password::set_iterations_for_testing(1300);
    click(*window, "Cambiar Contraseña");
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    // The texts in order: empty new password, mismatch, wrong current password ("pw-an"), then
    // success.
    EXPECT_EQ(driver.texts,
              (QStringList{"La nueva contraseña no puede estar vacía.", "Las contraseñas no coinciden.",
                           "La contraseña actual no es correcta.", "Contraseña cambiada."}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the dialog closes after the change";

    window->close();
    // The old password must now be refused and the new one accepted.
    EXPECT_EQ(sign_in("ana", "pw-ana"), "Credenciales incorrectas");
    EXPECT_EQ(sign_in("ana", "nueva clave"), "signed in");
    // Stored at the work factor in force when it was changed.
    const auto stored = database::password::parse(
        query_value(db_file(), "SELECT password FROM users WHERE id = " + std::to_string(ana_id))
            .value_or(""));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->iterations, 1300u);
}

TEST_F(AccountabilityGuiTest, AnAdministratorResetsAPasswordFromTheUserDetail) {
    make_user("ana");
    auto window = open_window(admin);
    ModalDriver driver;
    driver.then("Detalle Usuario: ana",
                [](QWidget* modal) { click_later(button(modal, "Restablecer Contraseña")); });
    driver.then("Restablecer Contraseña: ana", [](QWidget* modal) {
        auto* dialog = dynamic_cast<PasswordDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->current_input, nullptr) << "the old password is not asked for";
        EXPECT_EQ(dialog->new_input->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog->repeat_input->echoMode(), QLineEdit::Password);
        // "temporal" against "temporla" is a deliberate mismatch that raises the first box.
        fill_password({}, "temporal", "temporla")(modal);
    });
    driver.box("Error");
    driver.then("Restablecer Contraseña: ana", fill_password({}, "temporal", "temporal"));
    driver.box("Éxito");
    driver.then("Detalle Usuario: ana", [](QWidget* modal) { dynamic_cast<QDialog*>(modal)->accept(); });
    // A double-click on the user's row opens the detail; every modal step above runs inside this
    // call.
    double_click(window->users_table, row_of(*window, "ana"), 0);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    EXPECT_EQ(driver.texts, (QStringList{"Las contraseñas no coinciden.", "Contraseña cambiada."}));
    window->close();
    EXPECT_EQ(sign_in("ana", "pw-ana"), "Credenciales incorrectas");
    EXPECT_EQ(sign_in("ana", "temporal"), "signed in");
}

TEST_F(AccountabilityGuiTest, ADeactivatedAccountIsMarkedLeftOutOfAssignmentsAndCannotSignIn) {
    const auto order = make_order("OC-1");
    const auto ana = make_user("ana");
    make_user("bea");
    database::assign_oc(ana, order);
    auto window = open_window(admin);
    // Before the deactivation every account can be assigned, the administrator included.
    ASSERT_EQ(assignable(*window), (QStringList{"admin", "ana", "bea"}));

    ModalDriver driver;
    // Asked first; No leaves the account as it is.
    driver.then("Detalle Usuario: ana",
                [](QWidget* modal) { click_later(button(modal, "Desactivar Cuenta")); });
    // The first confirmation is answered No, so the detail comes back and the same question is
    // asked again.
    driver.then("Desactivar Cuenta", answer(QMessageBox::No));
    driver.then("Detalle Usuario: ana",
                [](QWidget* modal) { click_later(button(modal, "Desactivar Cuenta")); });
    driver.then("Desactivar Cuenta", answer(QMessageBox::Yes));
    driver.box("Éxito");
    driver.then("Detalle Usuario: ana", [](QWidget* modal) {
        auto* dialog = dynamic_cast<UserDetailDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->active_button->text(), "Reactivar Cuenta");
        // What was assigned to it stays.
        EXPECT_EQ(dialog->table->model()->rowCount(), 1);
        click(*dialog, "Cerrar");
    });
    double_click(window->users_table, row_of(*window, "ana"), 0);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    // Box texts are collected in order: 0 is the first question, 1 the second question, 2 the
    // success message.
    EXPECT_EQ(driver.texts.value(0),
              "¿Desactivar la cuenta ana? No podrá iniciar sesión; todo lo que registró "
              "se conserva.");
    EXPECT_EQ(driver.texts.value(2), "Cuenta desactivada.");

    // The lists follow at once: the role column carries the mark, assignments skip the account.
    EXPECT_EQ(column_texts(window->users_table, 2), (QStringList{"admin", "user (inactiva)", "user"}));
    // The main window's lists refresh without reopening it: the combo now skips the inactive
    // account.
    EXPECT_EQ(assignable(*window), (QStringList{"admin", "bea"}));
    EXPECT_EQ(sign_in("ana", "pw-ana"), "Credenciales incorrectas");
    // The account keeps its assigned order while inactive.
    EXPECT_EQ(database::get_purchase_orders_summary(ana, "user").size(), 1u);

    // Reactivated the same way; the detail shows the stored role, without the mark.
    ModalDriver again;
    again.then("Detalle Usuario: ana", [](QWidget* modal) {
        QStringList labels;
        for (auto* label : modal->findChildren<QLabel*>()) {
            labels << shown_text(label);
        }
        // Labels are read through shown_text. The role reads plain "user", without the mark the
        // table showed.
        EXPECT_TRUE(labels.contains("Rol: user")) << labels.join(" | ").toStdString();
        click_later(button(modal, "Reactivar Cuenta"));
    });
    again.then("Reactivar Cuenta", answer(QMessageBox::Yes));
    again.box("Éxito");
    again.then("Detalle Usuario: ana", [](QWidget* modal) { dynamic_cast<QDialog*>(modal)->accept(); });
    double_click(window->users_table, row_of(*window, "ana"), 0);
    EXPECT_TRUE(again.finished());
    EXPECT_TRUE(again.unexpected.isEmpty()) << again.unexpected.join("; ").toStdString();
    // Only one question is asked this time, so the success text is at index 1.
    EXPECT_EQ(again.texts.value(1), "Cuenta reactivada.");
    EXPECT_EQ(column_texts(window->users_table, 2), (QStringList{"admin", "user", "user"}));
    EXPECT_EQ(assignable(*window), (QStringList{"admin", "ana", "bea"}));
    window->close();
    EXPECT_EQ(sign_in("ana", "pw-ana"), "signed in");
}

TEST_F(AccountabilityGuiTest, TheLastActiveAdministratorCannotBeDeactivated) {
    // A second administrator exists but is already inactive, so the default admin is the last
    // active one.
    const auto second = make_user("segundo", "admin");
    ASSERT_EQ(database::set_account_active(second, false), database::AccountChange::changed);
    auto window = open_window(admin);
    ModalDriver driver;
    driver.then("Detalle Usuario: admin",
                [](QWidget* modal) { click_later(button(modal, "Desactivar Cuenta")); });
    driver.then("Desactivar Cuenta", answer(QMessageBox::Yes));
    driver.box("Error");
    driver.then("Detalle Usuario: admin", [](QWidget* modal) {
        auto* dialog = dynamic_cast<UserDetailDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->active_button->text(), "Desactivar Cuenta");
        dialog->accept();
    });
    double_click(window->users_table, row_of(*window, "admin"), 0);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    // texts[0] is the confirmation and texts[1] the refusal. The role column still shows the
    // second administrator as inactive.
    EXPECT_EQ(driver.texts.value(1), "Debe quedar al menos un administrador activo.");
    EXPECT_EQ(column_texts(window->users_table, 2), (QStringList{"admin", "admin (inactiva)"}));
    window->close();
    // The refused deactivation leaves the account able to sign in.
    EXPECT_EQ(sign_in("admin", "admin"), "signed in");
}

TEST_F(AccountabilityGuiTest, TheExpenseDetailShowsWhoRecordedDecidedAndChangedIt) {
    const auto order = make_order("OC-1", 5000);
    const auto ana_id = make_user("ana");
    database::assign_oc(ana_id, order);
    // An expense as an earlier version wrote and decided it.
    raw_sql(
        "INSERT INTO expenses (purchase_order_id, amount, category, description, status, date, "
        "approved_amount) VALUES (" +
        std::to_string(order) + ", 10, 'Peaje', 'antiguo', 'Aprobado', '2024-01-01 09:00:00', 10)");

    // ana records an expense through the form.
    {
        // Scoped so that the user's window closes before the administrator's window opens.
        auto window = open_window({ana_id, "ana", "user"});
        window->tabs->setCurrentWidget(window->tab_expense);
        window->input_amount->setText("250");
        window->input_desc->setText("almuerzo");
        ModalDriver driver;
        driver.box("Éxito");
        click(*window, "Guardar Gasto");
        ASSERT_TRUE(driver.finished());
        window->close();
    }
    // The description check confirms that front() is the expense recorded through the form, not
    // the inserted one.
    const auto recorded = database::get_expenses_by_oc(order).front();
    ASSERT_EQ(recorded.description, "almuerzo");

    // The administrator approves it, edits it, then looks at it from the history.
    auto window = open_window(admin);
    // Opens the order's detail, selects its first expense and clicks the action. The edit path
    // sets the amount to 275.5, saves and closes the detail; the approve path expects only the
    // Listo box.
    const auto decide_and_edit = [&](const QString& action) {
        ModalDriver driver;
        driver.then("Detalle Orden de Compra", [&](QWidget* modal) {
            auto* dialog = dynamic_cast<OCManagementDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->table->setCurrentIndex(dialog->model->index(0, 0));
            click_later(button(dialog, action));
        });
        if (action == kEdit) {
            driver.then("Editar Gasto", [](QWidget* modal) {
                auto* editor = dynamic_cast<ExpenseEditDialog*>(modal);
                ASSERT_NE(editor, nullptr);
                editor->amount_input->setText("275.5");
                click_later(button(editor, "Guardar"));
            });
            driver.box("Listo");
            driver.then("Detalle Orden de Compra",
                        [](QWidget* modal) { dynamic_cast<QDialog*>(modal)->accept(); });
        } else {
            driver.box("Listo");
        }
        double_click(window->oc_table, 0, 0);
        EXPECT_TRUE(driver.finished()) << action.toStdString();
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    };
    window->tabs->setCurrentWidget(window->tab_ocs);
    // The approval comes before the edit, so the edit ends up as the newest change in the log.
    decide_and_edit(kApprove);
    decide_and_edit(kEdit);

    window->tabs->setCurrentWidget(window->tab_dashboard);
    click(*window, "Actualizar");
    // For a history row, collects the recorded and decided labels and then every listed change,
    // newest first.
    const auto detail_of = [&](int row) {
        std::vector<std::string> seen;
        ModalDriver driver;
        driver.then("Detalle", [&](QWidget* modal) {
            auto* detail = dynamic_cast<ExpenseDetailDialog*>(modal);
            ASSERT_NE(detail, nullptr);
            seen.push_back(detail->recorded_label->text().toStdString());
            seen.push_back(detail->decided_label->text().toStdString());
            for (int i = 0; i < detail->changes_list->count(); ++i) {
                seen.push_back(detail->changes_list->item(i)->text().toStdString());
            }
            detail->reject();
        });
        double_click(window->history_table, row, 0);
        EXPECT_TRUE(driver.finished());
        return seen;
    };
    const auto newest = detail_of(0);
    // Two labels plus two changes.
    ASSERT_EQ(newest.size(), 4u);
    EXPECT_EQ(newest[0], "Registrado por: ana");
    const auto audit = database::get_expense_audit(recorded.id);
    ASSERT_TRUE(audit.decided_at.has_value());
    EXPECT_EQ(newest[1], "Decidido por: admin, " + *audit.decided_at);
    // Newest first: the edit, then the decision.
    ASSERT_EQ(audit.changes.size(), 2u);
    // The edit dialog's own category list lacks the form's "Combustible": saving changed it too.
    EXPECT_EQ(newest[2], audit.changes[0].changed_at +
                             " — admin: Monto $250 → $276; Categoría Combustible → Alimentación");
    // The decision moves the approved amount from $0 to the full $250. In the edit line above,
    // 275.5 reads "$276" because format_money rounds the tie to the even whole number.
    EXPECT_EQ(newest[3],
              audit.changes[1].changed_at + " — admin: Estado Pendiente → Aprobado; aprobado $0 → $250");
    // Row 1 is the inserted expense, which has no users and no changes.
    EXPECT_EQ(detail_of(1), (std::vector<std::string>{"Registrado por: —", "Decidido por: —"}));

    // Deleted through the order dialog, the expense leaves the lists but its log stays.
    {
        ModalDriver driver;
        driver.then("Detalle Orden de Compra", [&](QWidget* modal) {
            auto* dialog = dynamic_cast<OCManagementDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->table->setCurrentIndex(dialog->model->index(0, 0));
            click_later(button(dialog, kDelete));
        });
        // Deleting asks first, and Yes confirms.
        driver.then("Confirmar Borrado", answer(QMessageBox::Yes));
        driver.box("Listo");
        driver.then("Detalle Orden de Compra",
                    [](QWidget* modal) { dynamic_cast<QDialog*>(modal)->accept(); });
        window->tabs->setCurrentWidget(window->tab_ocs);
        double_click(window->oc_table, 0, 0);
        EXPECT_TRUE(driver.finished());
    }
    // Only the inserted expense remains in the order.
    EXPECT_EQ(database::get_expenses_by_oc(order).size(), 1u);
    const auto after = database::get_expense_audit(recorded.id);
    // The log keeps growing after the deletion: three entries, the newest being the
    // administrator's delete.
    ASSERT_EQ(after.changes.size(), 3u);
    EXPECT_EQ(after.changes[0].action, database::kChangeDelete);
    EXPECT_EQ(after.changes[0].changed_by, "admin");
    window->close();
}

}  // namespace
