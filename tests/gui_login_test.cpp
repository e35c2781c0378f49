// The login flow and the main window frame, driven through the real widgets.
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "main_qt.h"
#include "test_support.h"

using velmora_test::ModalDriver;

namespace {

class LoginTest : public velmora_test::TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
    }

    static QPushButton* button(QWidget* parent, const QString& text) {
        for (auto* b : parent->findChildren<QPushButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }

    static void type_credentials(LoginWindow& login, const QString& user, const QString& pass) {
        login.findChild<QLineEdit*>("user_input")->setText(user);
        login.findChild<QLineEdit*>("pass_input")->setText(pass);
    }
};

TEST_F(LoginTest, WrongCredentialsWarnAndKeepBothFields) {
    const QStringList cases[] = {{"admin", "wrong"}, {"Admin", "admin"}, {"admin ", "admin"}, {"", ""}};
    LoginWindow login;
    login.show();
    for (const auto& c : cases) {
        type_credentials(login, c[0], c[1]);
        ModalDriver driver;
        driver.box("Error");
        QTest::mouseClick(button(&login, "Ingresar"), Qt::LeftButton);
        EXPECT_TRUE(driver.finished()) << c[0].toStdString();
        EXPECT_EQ(driver.texts, QStringList{"Credenciales incorrectas"});
        EXPECT_EQ(login.user_input->text(), c[0]);
        EXPECT_EQ(login.pass_input->text(), c[1]);
        EXPECT_TRUE(login.isVisible());
        EXPECT_EQ(login.main_app, nullptr);
    }
}

TEST_F(LoginTest, ReturnKeyDoesNotSignIn) {
    LoginWindow login;
    login.show();
    type_credentials(login, "admin", "admin");
    QTest::keyClick(login.pass_input, Qt::Key_Return);
    EXPECT_EQ(login.main_app, nullptr);
    EXPECT_EQ(login.pass_input->echoMode(), QLineEdit::Password);
}

TEST_F(LoginTest, TabsFollowTheRole) {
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
        EXPECT_EQ(main.windowTitle(), c.title);
        QStringList titles;
        for (int i = 0; i < main.tabs->count(); ++i) {
            titles << main.tabs->tabText(i);
        }
        EXPECT_EQ(titles, c.tabs);
        EXPECT_EQ(main.tabs->currentIndex(), 0);
        EXPECT_EQ(main.tab_admin != nullptr, c.user == "admin");
        EXPECT_EQ(main.findChild<QWidget*>("users_table") != nullptr, c.user == "admin");
        EXPECT_FALSE(main.timer->isActive());
        EXPECT_EQ(main.cap, nullptr);
        main.close();
    }
}

TEST_F(LoginTest, LogoutShowsANewLoginWindowAndKeepsTheOldOnesHidden) {
    make_user("ana", "user");
    LoginWindow first;
    first.show();
    type_credentials(first, "admin", "admin");
    QTest::mouseClick(button(&first, "Ingresar"), Qt::LeftButton);
    ASSERT_NE(first.main_app, nullptr);
    VelmoraQt* main = first.main_app.get();

    // The database vanishing meanwhile is repaired by the new login window's start-up.
    std::filesystem::remove(db_file());
    QTest::mouseClick(button(main, "Cerrar Sesión"), Qt::LeftButton);
    ASSERT_NE(main->login_window, nullptr);
    LoginWindow* second = main->login_window.get();
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(second->user_input->text().isEmpty());
    EXPECT_TRUE(std::filesystem::exists(db_file()));
    EXPECT_TRUE(database::get_users().empty());

    init_with_admin();
    type_credentials(*second, "admin", "admin");
    QTest::mouseClick(button(second, "Ingresar"), Qt::LeftButton);
    ASSERT_NE(second->main_app, nullptr);
    EXPECT_TRUE(second->main_app->isVisible());
    EXPECT_FALSE(first.isVisible());
    second->main_app->close();
}

}  // namespace
