// Storage faults as the person meets them: the program's start-up and logout on a broken file,
// and a handler whose storage call fails. The person sees a critical "Error" box naming what
// could not be done and SQLite's reason; the window keeps working once the cause is gone.
#include <signal.h>
#include <sys/resource.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>

#include "child_process.h"
#include "file_checks.h"
#include "main_qt.h"
#include "test_support.h"

using namespace velmora_test;
namespace fs = std::filesystem;

namespace {

QPushButton* button(QWidget* parent, const QString& text) {
    for (auto* b : parent->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

// The visible top-level window of type T (these windows declare no Q_OBJECT of their own, so
// qobject_cast cannot tell them apart).
template <class T>
T* shown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = dynamic_cast<T*>(w); t != nullptr && t->isVisible()) {
            return t;
        }
    }
    return nullptr;
}

class GuiFaultTest : public TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
    }

    QString open_failure(const QString& reason) const {
        return QStringLiteral("No se pudo abrir la base de datos %1.\n\n%2")
            .arg(QString::fromStdString(db_file().string()), reason);
    }

    // Signs in through a login window and returns the main window it opened.
    static VelmoraQt* sign_in(LoginWindow& login, const QString& user, const QString& pass) {
        login.user_input->setText(user);
        login.pass_input->setText(pass);
        QTest::mouseClick(button(&login, QStringLiteral("Ingresar")), Qt::LeftButton);
        return login.main_app.get();
    }

    // Moves the good file aside and puts `broken` in its place; restore() brings it back.
    void break_file(const std::function<void(const fs::path&)>& broken) {
        fs::rename(db_file(), dir() / "saved.db");
        broken(db_file());
    }
    void restore() {
        fs::remove_all(db_file());
        fs::rename(dir() / "saved.db", db_file());
    }
};

const auto make_directory = [](const fs::path& p) { fs::create_directory(p); };
const auto make_text_file = [](const fs::path& p) { std::ofstream(p) << "hola, esto es texto\n"; };
const auto leave_missing = [](const fs::path&) {};

TEST_F(GuiFaultTest, StartOnABrokenFileReportsItAndEndsWithOneBeforeAnyWindow) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> broken;
        QString reason;
    };
    const Case cases[] = {
        {"directory", make_directory, "unable to open database file"},
        {"text file", make_text_file, "file is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        break_file(c.broken);
        ModalDriver driver;
        driver.box("Error");
        EXPECT_EQ(run_velmora(), 1);
        EXPECT_TRUE(driver.finished());
        EXPECT_EQ(driver.texts, QStringList{open_failure(c.reason)});
        EXPECT_EQ(shown<LoginWindow>(), nullptr);
        restore();
    }
}

TEST_F(GuiFaultTest, LogoutOnABrokenFileReportsItAndEndsTheProgramWithOne) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> broken;  // nothing: the file stays good
        int exit_code;
        QStringList boxes;
    };
    const Case cases[] = {
        {"directory at logout", make_directory, 1, {open_failure("unable to open database file")}},
        {"not a database at logout", make_text_file, 1, {open_failure("file is not a database")}},
        // The control: a good file at logout gives a new login window, and closing it ends
        // the program normally.
        {"good file", nullptr, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModalDriver driver;
        if (!c.boxes.isEmpty()) {
            driver.box("Error");
        }
        bool logged_out = false;
        // Runs inside the program's own event loop, as a person would. A step that cannot be
        // taken ends the loop with 99, so the test fails instead of waiting forever.
        QTimer::singleShot(0, [&] {
            auto* login = shown<LoginWindow>();
            VelmoraQt* main = login != nullptr ? sign_in(*login, "admin", "admin") : nullptr;
            if (main == nullptr) {
                ADD_FAILURE() << "no main window after signing in";
                QCoreApplication::exit(99);
                return;
            }
            if (c.broken) {
                break_file(c.broken);
            }
            QTest::mouseClick(button(main, QStringLiteral("Cerrar Sesión")), Qt::LeftButton);
            logged_out = true;
            if (!c.broken) {
                auto* again = shown<LoginWindow>();
                if (again == nullptr) {
                    ADD_FAILURE() << "no login window after logout";
                    QCoreApplication::exit(99);
                    return;
                }
                again->close();
            }
        });
        EXPECT_EQ(run_velmora(), c.exit_code);
        EXPECT_TRUE(logged_out);
        EXPECT_TRUE(driver.finished());
        EXPECT_EQ(driver.texts, c.boxes);
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
        EXPECT_EQ(shown<LoginWindow>(), nullptr);
        EXPECT_EQ(shown<VelmoraQt>(), nullptr);
        if (c.broken) {
            restore();
        }
    }
}

TEST_F(GuiFaultTest, FailingRefreshShowsTheReasonKeepsTheListAndWorksOnceTheCauseIsGone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> broken;
        QString reason;
    };
    const Case cases[] = {
        {"directory", make_directory, "unable to open database file"},
        {"text file", make_text_file, "file is not a database"},
        // A missing file is created empty by the next call, which then finds no tables.
        {"deleted", leave_missing, "no such table: purchase_orders"},
    };
    const std::int64_t ana = make_user("ana");
    std::int64_t orders = 0;
    database::assign_oc(ana, make_order("OC-" + std::to_string(++orders)));
    LoginWindow login;
    login.show();
    VelmoraQt* main = sign_in(login, "ana", "pw-ana");
    ASSERT_NE(main, nullptr);
    QPushButton* refresh = button(main->tab_ocs, QStringLiteral("Actualizar Lista"));
    ASSERT_NE(refresh, nullptr);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int shown = main->oc_model->rowCount();
        break_file(c.broken);
        ModalDriver driver;
        driver.box("Error");
        QTest::mouseClick(refresh, Qt::LeftButton);
        EXPECT_TRUE(driver.finished());
        EXPECT_EQ(driver.texts,
                  QStringList{QStringLiteral("No se pudo cargar las órdenes de compra.\n\n") + c.reason});
        EXPECT_EQ(main->oc_model->rowCount(), shown) << "the list must keep what it showed";
        EXPECT_TRUE(main->isVisible());

        restore();
        database::assign_oc(ana, make_order("OC-" + std::to_string(++orders)));
        ModalDriver quiet;
        QTest::mouseClick(refresh, Qt::LeftButton);
        EXPECT_TRUE(quiet.unexpected.isEmpty());
        EXPECT_EQ(main->oc_model->rowCount(), shown + 1);
        EXPECT_EQ(main->oc_model->index(shown, 0).data().toString().toStdString(),
                  "OC-" + std::to_string(orders));
    }
    main->close();
}

// A write that succeeded stands, whatever the reload after it meets. The file breaks while the
// write's success message is up, as when another program replaces it at that moment: the
// reloads then fail, and each says so as a reload ("No se pudo cargar ..."), never as a failed
// save, which would have the person store the row a second time.
TEST_F(GuiFaultTest, AReloadFailingAfterASuccessfulWriteNeverReportsTheWriteAsFailed) {
    const std::int64_t ana = make_user("ana");
    const std::int64_t order = make_order("OC-1", 5000);
    database::assign_oc(ana, order);
    const QString reason = QStringLiteral("file is not a database");
    const auto cannot_load = [&](const QString& what) {
        return QStringLiteral("No se pudo cargar %1.\n\n%2").arg(what, reason);
    };
    const QString orders = QStringLiteral("las órdenes de compra");
    const QString lists = QStringLiteral("los usuarios y las órdenes");

    struct Case {
        const char* name;
        const char* account;
        // Fills in the write and queues the steps up to its success box, which `break_then_ok`
        // answers.
        std::function<void(VelmoraQt&, ModalDriver&, const ModalDriver::Action&)> prepare;
        // The click that writes; it returns once every box it brought up was answered.
        std::function<void(VelmoraQt&)> write;
        QStringList boxes;
        // What the file holds afterwards, once restored: the write is there.
        std::function<void()> stored;
    };
    const Case cases[] = {
        {"save an expense",
         "ana",
         [](VelmoraQt& main, ModalDriver& driver, const ModalDriver::Action& break_then_ok) {
             main.input_amount->setText("1500");
             main.input_desc->setText("peaje");
             driver.then(QStringLiteral("Éxito"), break_then_ok);
         },
         [](VelmoraQt& main) {
             QTest::mouseClick(button(&main, QStringLiteral("Guardar Gasto")), Qt::LeftButton);
             EXPECT_TRUE(main.input_desc->text().isEmpty()) << "the form must not invite a second save";
         },
         {"Gasto guardado.", cannot_load(orders), cannot_load("el historial")},
         [&] {
             EXPECT_EQ(query_column(db_file(), "SELECT description FROM expenses"),
                       std::vector<std::string>{"peaje"});
         }},
        {"create an order",
         "admin",
         [](VelmoraQt& main, ModalDriver& driver, const ModalDriver::Action& break_then_ok) {
             main.oc_code_input->setText("OC-2");
             driver.then(QStringLiteral("Éxito"), break_then_ok);
         },
         [](VelmoraQt& main) {
             QTest::mouseClick(button(main.tab_ocs, QStringLiteral("Crear OC")), Qt::LeftButton);
         },
         {"OC OC-2 creada.", cannot_load(orders), cannot_load(lists)},
         [&] {
             EXPECT_EQ(query_int(db_file(), "SELECT count(*) FROM purchase_orders WHERE code = 'OC-2'"), 1);
         }},
        {"create an account",
         "admin",
         [](VelmoraQt& main, ModalDriver& driver, const ModalDriver::Action& break_then_ok) {
             main.new_user_name->setText("bea");
             main.new_user_pass->setText("pw-bea");
             driver.then(QStringLiteral("Éxito"), break_then_ok);
         },
         [](VelmoraQt& main) {
             QTest::mouseClick(button(main.tab_admin, QStringLiteral("Crear")), Qt::LeftButton);
         },
         {"Usuario bea creado.", cannot_load(lists)},
         [&] { EXPECT_EQ(query_int(db_file(), "SELECT count(*) FROM users WHERE username = 'bea'"), 1); }},
        {"decide on an expense",
         "admin",
         [&](VelmoraQt& main, ModalDriver& driver, const ModalDriver::Action& break_then_ok) {
             database::add_expense(order, 700, "Peaje", "decidir", std::nullopt);
             QTest::mouseClick(button(main.tab_ocs, QStringLiteral("Actualizar Lista")), Qt::LeftButton);
             driver.then(QStringLiteral("Detalle Orden de Compra"), [](QWidget* modal) {
                 auto* table = modal->findChild<QTableView*>(QStringLiteral("table"));
                 ASSERT_NE(table, nullptr);
                 table->setCurrentIndex(table->model()->index(0, 0));
                 QPushButton* approve = button(modal, QStringLiteral("\u2705 Aprobar"));
                 ASSERT_NE(approve, nullptr);
                 QTimer::singleShot(0, approve, [approve] { approve->click(); });
             });
             driver.then(QStringLiteral("Listo"), break_then_ok);
         },
         [](VelmoraQt& main) {
             const QPoint at = main.oc_table->visualRect(main.oc_model->index(0, 0)).center();
             QTest::mouseClick(main.oc_table->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(main.oc_table->viewport(), Qt::LeftButton, {}, at);
         },
         {"Gasto marcado como Aprobado", cannot_load(orders)},
         [&] {
             EXPECT_EQ(query_column(db_file(), "SELECT status FROM expenses WHERE description = 'decidir'"),
                       std::vector<std::string>{"Aprobado"});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoginWindow login;
        login.show();
        const QString account = QString::fromLatin1(c.account);
        VelmoraQt* main = sign_in(login, account, account == "admin" ? account : "pw-" + account);
        ASSERT_NE(main, nullptr);
        ModalDriver driver;
        const ModalDriver::Action break_then_ok = [&](QWidget* modal) {
            break_file(make_text_file);
            press(QMessageBox::Ok)(modal);
        };
        c.prepare(*main, driver, break_then_ok);
        for (int i = 1; i < c.boxes.size(); ++i) {
            driver.box(QStringLiteral("Error"));
        }
        c.write(*main);
        EXPECT_TRUE(driver.finished());
        EXPECT_EQ(driver.texts, c.boxes);
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
        EXPECT_TRUE(main->isVisible());
        restore();
        c.stored();
        main->close();
    }
}

class FormFaultTest : public GuiFaultTest {
protected:
    void SetUp() override {
        GuiFaultTest::SetUp();
        database::assign_oc(make_user("ana"), make_order("OC-1", 5000));
        login_ = std::make_unique<LoginWindow>();
        login_->show();
        main_ = sign_in(*login_, "ana", "pw-ana");
        ASSERT_NE(main_, nullptr);
        save_ = button(main_, QStringLiteral("Guardar Gasto"));
        ASSERT_NE(save_, nullptr);
    }
    void TearDown() override {
        if (main_ != nullptr) {
            main_->close();
        }
        GuiFaultTest::TearDown();
    }

    void fill(const QString& amount, const QString& description) {
        main_->input_amount->setText(amount);
        main_->input_desc->setText(description);
    }
    std::int64_t stored_expenses() const { return query_int(db_file(), "SELECT count(*) FROM expenses"); }

    // Saves and expects the failure box; the form must keep everything typed.
    void expect_save_fails(const QString& reason) {
        const QString amount = main_->input_amount->text();
        const QString description = main_->input_desc->text();
        ModalDriver driver;
        driver.box("Error");
        QTest::mouseClick(save_, Qt::LeftButton);
        EXPECT_TRUE(driver.finished());
        EXPECT_EQ(driver.texts, QStringList{QStringLiteral("No se pudo guardar el gasto.\n\n") + reason});
        EXPECT_EQ(main_->input_amount->text(), amount);
        EXPECT_EQ(main_->input_desc->text(), description);
    }
    void expect_save_succeeds() {
        ModalDriver driver;
        driver.box(QStringLiteral("Éxito"));
        QTest::mouseClick(save_, Qt::LeftButton);
        EXPECT_TRUE(driver.finished());
        EXPECT_EQ(driver.texts, QStringList{QStringLiteral("Gasto guardado.")});
        EXPECT_TRUE(main_->input_desc->text().isEmpty());
    }

    std::unique_ptr<LoginWindow> login_;
    VelmoraQt* main_ = nullptr;
    QPushButton* save_ = nullptr;
};

TEST_F(FormFaultTest, SaveWhileAnotherProgramHoldsTheFileFailsCleanlyAndSucceedsAfter) {
    const fs::path stop = dir() / "release";
    ChildProcess holder({worker_path().string(), db_file().string(), "hold-lock", stop.string()});
    ASSERT_EQ(holder.read_line(std::chrono::seconds(30)), "locked");
    fill("1500", "peaje de madrugada");
    expect_save_fails("database is locked");
    std::ofstream(stop).put('\n');
    EXPECT_EQ(holder.wait().exit_code, 0);
    EXPECT_EQ(stored_expenses(), 0);

    expect_save_succeeds();
    EXPECT_EQ(query_column(db_file(), "SELECT description FROM expenses"),
              std::vector<std::string>{"peaje de madrugada"});
}

TEST_F(FormFaultTest, SaveOnAFullDiskFailsCleanlyKeepsTheFileSoundAndSucceedsAfter) {
    // A description long enough to need new pages in the file. The limit on the file size
    // makes the write fail with EFBIG, which SQLite reports as an I/O error.
    const QString description = QString(30000, QLatin1Char('n'));
    fill("99", description);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    const rlimit full{static_cast<rlim_t>(fs::file_size(db_file()) + 100), saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    expect_save_fails("disk I/O error");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(integrity_check(db_file()), "ok");
    EXPECT_EQ(stored_expenses(), 0);
    expect_save_succeeds();
    EXPECT_EQ(query_column(db_file(), "SELECT length(description) FROM expenses"),
              std::vector<std::string>{"30000"});
}

}  // namespace
