// The login flow and the main window frame, driven through the real widgets.
#include <unistd.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "main_qt.h"
#include "test_support.h"

using velmora_test::ModalDriver;
using velmora_test::press;

namespace {

// Fixture for the login tests: every test starts from a fresh temporary database holding the
// default admin account.
class LoginTest : public velmora_test::TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
    }

    // Returns the first push button under parent whose text matches exactly, in findChildren
    // order, or nullptr. Callers pass the result straight to a click, so a renamed button breaks
    // the test at that click.
    static QPushButton* button(QWidget* parent, const QString& text) {
        for (auto* b : parent->findChildren<QPushButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }

    // Finds the fields by object name, so LoginWindow must keep the names "user_input" and
    // "pass_input".
    static void type_credentials(LoginWindow& login, const QString& user, const QString& pass) {
        login.findChild<QLineEdit*>("user_input")->setText(user);
        login.findChild<QLineEdit*>("pass_input")->setText(pass);
    }
};

TEST_F(LoginTest, WrongCredentialsWarnAndKeepBothFields) {
    // The cases are a wrong password, a capitalised user name, a user name with a trailing space,
    // and two empty fields. All are refused, so names are neither lower-cased nor trimmed.
    const QStringList cases[] = {{"admin", "wrong"}, {"Admin", "admin"}, {"admin ", "admin"}, {"", ""}};
    LoginWindow login;
    login.show();
    for (const auto& c : cases) {
        type_credentials(login, c[0], c[1]);
        // Each attempt gets its own driver, which expects exactly one "Error" box.
        ModalDriver driver;
        driver.box("Error");
        QTest::mouseClick(button(&login, "Ingresar"), Qt::LeftButton);
        EXPECT_TRUE(driver.finished()) << c[0].toStdString();
        EXPECT_EQ(driver.texts, QStringList{"Credenciales incorrectas"});
        // A failed attempt leaves both fields as typed, including the password, and creates no
        // main window.
        EXPECT_EQ(login.user_input->text(), c[0]);
        EXPECT_EQ(login.pass_input->text(), c[1]);
        EXPECT_TRUE(login.isVisible());
        EXPECT_EQ(login.main_app, nullptr);
    }
}

TEST_F(LoginTest, ReturnOrEnterInEitherFieldDoesWhatIngresarDoes) {
    struct Case {
        const char* field;
        Qt::Key key;
        QString pass;
        bool signs_in;
    };
    const Case cases[] = {
        {"user_input", Qt::Key_Return, "admin", true},
        {"pass_input", Qt::Key_Enter, "admin", true},
        {"pass_input", Qt::Key_Return, "wrong", false},
        {"user_input", Qt::Key_Enter, "wrong", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.pass.toStdString());
        LoginWindow login;
        login.show();
        type_credentials(login, "admin", c.pass);
        ModalDriver driver;
        // Only failing cases script an error box. A successful sign-in must show no modal at all,
        // which the unexpected check below confirms.
        if (!c.signs_in) {
            driver.box("Error");
        }
        // The key goes to the field itself, so both fields must react to Return and Enter alike.
        QTest::keyClick(login.findChild<QLineEdit*>(c.field), c.key);
        EXPECT_TRUE(driver.finished());
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
        EXPECT_EQ(login.main_app != nullptr, c.signs_in);
        // A successful sign-in hides the login window instead of leaving it open behind the main
        // window.
        EXPECT_EQ(login.isVisible(), !c.signs_in);
        if (login.main_app != nullptr) {
            EXPECT_TRUE(login.main_app->isVisible());
            login.main_app->close();
        }
        if (!c.signs_in) {
            EXPECT_EQ(driver.texts, QStringList{"Credenciales incorrectas"});
            EXPECT_EQ(login.pass_input->text(), c.pass);
        }
    }
}

TEST_F(LoginTest, TabsFollowTheRole) {
    // Ana gets the plain "user" role, so her window must lack the administration tab.
    make_user("ana", "user");
    struct Case {
        QString user, pass, title;
        QStringList tabs;
    };
    const Case cases[] = {
        {"admin",
         "admin",
         "Velmora - admin (admin)",
         {"Administración 🛠️", "Ordenes de Compra 📋", "Rendir Gasto 📝", "Historial Global 📊"}},
        {"ana",
         "pw-ana",
         "Velmora - ana (user)",
         {"Ordenes de Compra 📋", "Rendir Gasto 📝", "Historial Global 📊"}},
    };
    for (const auto& c : cases) {
        LoginWindow login;
        login.show();
        type_credentials(login, c.user, c.pass);
        QTest::mouseClick(button(&login, "Ingresar"), Qt::LeftButton);
        ASSERT_NE(login.main_app, nullptr);
        VelmoraQt& main = *login.main_app;
        EXPECT_FALSE(login.isVisible());
        EXPECT_TRUE(main.isVisible());
        // The title takes the form "Velmora - <username> (<role>)".
        EXPECT_EQ(main.windowTitle(), c.title);
        QStringList titles;
        for (int i = 0; i < main.tabs->count(); ++i) {
            titles << main.tabs->tabText(i);
        }
        EXPECT_EQ(titles, c.tabs);
        // The first tab is selected, which for admin is the administration tab.
        EXPECT_EQ(main.tabs->currentIndex(), 0);
        EXPECT_EQ(main.tab_admin != nullptr, c.user == "admin");
        EXPECT_EQ(main.findChild<QWidget*>("users_table") != nullptr, c.user == "admin");
        // Right after sign-in no timer is running and cap is null.
        EXPECT_FALSE(main.timer->isActive());
        EXPECT_EQ(main.cap, nullptr);
        main.close();
    }
}

TEST_F(LoginTest, LogoutFreesTheMainWindowAndOpensAFreshLoginWindow) {
    make_user("ana", "user");
    LoginWindow first;
    first.show();
    type_credentials(first, "admin", "admin");
    QTest::mouseClick(button(&first, "Ingresar"), Qt::LeftButton);
    QPointer<VelmoraQt> main = first.main_app;
    ASSERT_NE(main, nullptr);

    // The database vanishing meanwhile is repaired by the new login window's start-up.
    std::filesystem::remove(db_file());
    QTest::mouseClick(button(main, "Cerrar Sesión"), Qt::LeftButton);
    // Right after the click the main window still exists: its deletion is deferred to the event
    // loop, not done inside its own click handler.
    ASSERT_NE(main, nullptr) << "freed from the event loop, not inside its own click";
    QPointer<LoginWindow> second = main->login_window;
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(main->isVisible());
    // Processes the deferred deletions, after which the QPointer must read null.
    velmora_test::flush_closed_windows();
    EXPECT_EQ(main, nullptr) << "the closed main window is still alive";
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(second->user_input->text().isEmpty());
    EXPECT_TRUE(std::filesystem::exists(db_file()));
    // The recreated database is empty, so init_with_admin has to run again before admin can sign
    // in on the second window.
    EXPECT_TRUE(database::get_users().empty());

    // The second login window belongs to no one either: signing in there frees it.
    init_with_admin();
    type_credentials(*second, "admin", "admin");
    QTest::mouseClick(button(second, "Ingresar"), Qt::LeftButton);
    ASSERT_NE(second->main_app, nullptr);
    QPointer<VelmoraQt> again = second->main_app;
    EXPECT_TRUE(again->isVisible());
    EXPECT_FALSE(first.isVisible());
    velmora_test::flush_closed_windows();
    // The second login window has no owner, so signing in there must also free it once the loop
    // processes deletions.
    EXPECT_EQ(second, nullptr) << "the login window that signed in is still alive";
    ASSERT_NE(again, nullptr);
    again->close();
    velmora_test::flush_closed_windows();
    EXPECT_EQ(again, nullptr);
}

// A file this process may only read. Permissions do not stop root, so a test run as root also
// takes another effective user for as long as this lasts; the folder stays readable to it.
class ReadOnlyDatabase {
public:
    // Sets the file to read-only for everyone. A process running as root ignores file permissions,
    // so in that case the parent folder is opened for reading and traversal and the effective user
    // switches to kNobody.
    explicit ReadOnlyDatabase(const std::filesystem::path& file) : file_(file) {
        namespace fs = std::filesystem;
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        if (geteuid() == 0) {
            fs::permissions(file.parent_path(), fs::perms::owner_all | fs::perms::group_read |
                                                    fs::perms::group_exec | fs::perms::others_read |
                                                    fs::perms::others_exec);
            // switched_ becomes true only when seteuid succeeds, so the destructor restores root
            // only if it actually left it.
            switched_ = seteuid(kNobody) == 0;
            EXPECT_TRUE(switched_) << "cannot take another effective user";
        }
    }
    // Root is taken back first, because after switching, this process may not change the file's
    // permissions.
    ~ReadOnlyDatabase() {
        if (switched_) {
            EXPECT_EQ(seteuid(0), 0);
        }
        // Leaves the file readable and writable by its owner only, so later code can write to it
        // again.
        std::filesystem::permissions(
            file_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // Not copyable: a copy would restore the user and the permissions a second time.
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    std::filesystem::path file_;
    bool switched_ = false;
};

// A current file that can only be read: one warning at sign-in naming it, then the program
// goes on, and everything can still be looked at.
TEST_F(LoginTest, AReadOnlyDatabaseIsAnnouncedOnceAtSignInAndCanStillBeViewed) {
    // The data is written before the file becomes read-only, so the windows have something to
    // show.
    const std::int64_t order = make_order("OC-1", 1000, "Obra");
    add_dated_expense(order, 250, "2024-01-01 10:00:00");
    // The warning names the exact database path.
    const QString warning = QStringLiteral(
                                "No se puede escribir en la base de datos %1.\n\nPuede consultar la "
                                "información, pero no se podrá guardar ningún cambio.")
                                .arg(QString::fromStdString(db_file().string()));
    // The file has to be read-only before the login window exists and the sign-in runs, since the
    // check happens at sign-in.
    ReadOnlyDatabase read_only(db_file());
    LoginWindow login;
    login.show();
    type_credentials(login, "admin", "admin");
    ModalDriver driver;
    driver.then("Alerta", [&](QWidget* modal) {
        // The warning is parented to the main window, which is already visible when it appears.
        EXPECT_EQ(modal->parentWidget(), login.main_app.get());
        EXPECT_TRUE(login.main_app != nullptr && login.main_app->isVisible());
        EXPECT_EQ(qobject_cast<QMessageBox*>(modal)->icon(), QMessageBox::Warning);
        // OK is pressed; the main window stays open afterwards.
        press(QMessageBox::Ok)(modal);
    });
    QTest::mouseClick(button(&login, "Ingresar"), Qt::LeftButton);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(driver.texts, QStringList{warning});
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    ASSERT_NE(login.main_app, nullptr);
    VelmoraQt& main = *login.main_app;
    // Reading still works: one order and its one expense are listed.
    EXPECT_EQ(main.oc_model->rowCount(), 1);
    EXPECT_EQ(main.history_model->rowCount(), 1);

    // A save still fails with the reason, and nothing more is said.
    main.tabs->setCurrentWidget(main.tab_expense);
    main.input_amount->setText("10");
    ModalDriver save;
    save.box("Error");
    // A save attempt produces exactly one error box, starting with the save-failure text. No
    // repeat of the read-only warning follows.
    QTest::mouseClick(button(main.tab_expense, "Guardar Gasto"), Qt::LeftButton);
    EXPECT_TRUE(save.finished());
    ASSERT_EQ(save.texts.size(), 1);
    EXPECT_TRUE(save.texts[0].startsWith("No se pudo guardar el gasto.")) << save.texts[0].toStdString();
    EXPECT_TRUE(save.unexpected.isEmpty()) << save.unexpected.join("; ").toStdString();
    main.close();
}

// The program's own loop, as a person uses it: sign in and log out again and again. Each
// closed window is freed by the loop itself, so the number of windows stays where it was
// after the first round.
TEST_F(LoginTest, SignInAndLogoutCyclesKeepNoClosedWindowAlive) {
    using velmora_test::shown_window;
    // Five rounds of sign-in and logout, each driven from inside the program's own event loop.
    constexpr int kCycles = 5;
    std::vector<qsizetype> windows_after_cycle;
    QPointer<LoginWindow> old_login;
    QPointer<VelmoraQt> old_main;
    int cycle = 0;
    std::function<void()> sign_in;
    std::function<void()> log_out;
    // Records a failure and ends the loop with 99, so the check on run_velmora's result also
    // fails.
    const auto fail = [](const char* why) {
        ADD_FAILURE() << why;
        QCoreApplication::exit(99);
    };
    // Runs at the start of each round. From the second call on, it checks that the previous main
    // window is gone and records how many top-level widgets remain.
    sign_in = [&] {
        // The main window of the previous round went with its logout.
        if (cycle > 0) {
            EXPECT_EQ(old_main, nullptr) << "main window of round " << cycle << " is still alive";
            windows_after_cycle.push_back(QApplication::topLevelWidgets().size());
        }
        LoginWindow* login = shown_window<LoginWindow>();
        if (login == nullptr) {
            return fail("no login window");
        }
        // After the last round, closing the login window lets the loop end, and run_velmora is
        // expected to return 0.
        if (cycle == kCycles) {
            login->close();
            return;
        }
        old_login = login;
        type_credentials(*login, "admin", "admin");
        // Return in the password field signs in, as tested above.
        QTest::keyClick(login->pass_input, Qt::Key_Return);
        // The logout step is queued rather than called, so it runs on a later pass of the loop,
        // after this handler returns.
        QTimer::singleShot(0, log_out);
    };
    log_out = [&] {
        // By the time logout runs, the login window that signed in must already have been freed.
        EXPECT_EQ(old_login, nullptr) << "login window of round " << cycle + 1 << " is still alive";
        VelmoraQt* main = shown_window<VelmoraQt>();
        if (main == nullptr) {
            return fail("no main window");
        }
        old_main = main;
        // cycle counts completed sign-ins, so it is incremented before the logout click.
        ++cycle;
        QTest::mouseClick(button(main, "Cerrar Sesión"), Qt::LeftButton);
        QTimer::singleShot(0, sign_in);
    };
    QTimer::singleShot(0, sign_in);
    // run_velmora runs the program's own loop, which drives all the queued steps until the last
    // window closes.
    EXPECT_EQ(run_velmora(), 0);
    EXPECT_EQ(cycle, kCycles);
    // One count is recorded per round, at the start of rounds 2 to 5 and at the final call, which
    // makes exactly kCycles entries.
    ASSERT_EQ(windows_after_cycle.size(), static_cast<std::size_t>(kCycles));
    for (int i = 1; i < kCycles; ++i) {
        // Every later round must leave as many top-level widgets as the first, or closed windows
        // are piling up.
        EXPECT_EQ(windows_after_cycle[i], windows_after_cycle[0]) << "after round " << i + 1;
    }
    EXPECT_EQ(shown_window<LoginWindow>(), nullptr);
    EXPECT_EQ(old_main, nullptr);
}

}  // namespace
