// Team mode through the screens: a server that cannot be reached at start, a server that goes
// away and comes back mid-session, a receipt captured at one desk and shown at another, and an
// expense deleted at another desk while this one acts on it.
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <opencv2/videoio.hpp>

#include "dialogs/expense_detail_dialog.h"
#include "dialogs/oc_management_dialog.h"
#include "gui_view_helpers.h"
#include "main_qt.h"
#include "test_support.h"

using namespace velmora_test;
namespace fs = std::filesystem;

namespace {

// These captions carry emoji written as escapes, and button() compares text exactly, so each must
// match the dialog's caption code point for code point, variation selectors included.
const QString kApprove = QStringLiteral("\u2705 Aprobar");
const QString kEdit = QStringLiteral("\u270F\uFE0F Editar");
const QString kDelete = QStringLiteral("\U0001F5D1\uFE0F Borrar");

// Looks up one order's summary row among all the orders an admin can see. If there is no match, it
// records a failure and returns a default row so the test can still go on to report.
database::OrderSummaryRow order_row(std::int64_t po) {
    for (const auto& row : database::get_purchase_orders_summary(std::nullopt, database::kRoleAdmin)) {
        if (row.id == po) {
            return row;
        }
    }
    ADD_FAILURE() << "no order " << po;
    return {};
}

// Has no members of its own; it only gives the parameterised suite a name to instantiate below.
class TeamTest : public EngineWithAdminTest {};

// Deciding, deleting or editing an expense that another desk deleted a moment ago: the person is
// told, the list shows what is left, and nothing reports success.
TEST_P(TeamTest, ActingOnAnExpenseDeletedAtAnotherDeskSaysSoAndReloads) {
    // The test relies on the dialog placing keep at row 0, so row 1, selected below, is the
    // January expense added in each round.
    const std::int64_t po = make_order("OC-1", 5000);
    const std::int64_t keep = add_dated_expense(po, 100, "2024-02-01 10:00:00");
    // Each case names the action button and how the driver answers the modals that action raises
    // before the error: approve raises none, delete needs Yes on its confirmation, and edit saves
    // its editor unchanged.
    struct Case {
        const char* name;
        QString button;
        std::function<void(ModalDriver&)> expect;
    };
    const Case cases[] = {
        {"approve", kApprove, [](ModalDriver&) {}},
        {"delete", kDelete, [](ModalDriver& d) { d.box("Confirmar Borrado", QMessageBox::Yes); }},
        {"edit", kEdit,
         [](ModalDriver& d) {
             d.then("Editar Gasto",
                    [](QWidget* editor) { button(editor, QStringLiteral("Guardar"))->click(); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh expense is made each round because the previous round deleted its own; keep is
        // never touched, so every round starts with two rows.
        const std::int64_t gone = add_dated_expense(po, 700, "2024-01-01 10:00:00");
        // The dialog is built after the expense exists, so its model loads both rows, and
        // order_row is read anew each round.
        OCManagementDialog dialog(order_row(po), QString::fromUtf8(database::kRoleAdmin));
        dialog.show();
        ASSERT_EQ(dialog.model->rowCount(), 2);
        dialog.table->setCurrentIndex(dialog.model->index(1, 0));
        // The expense is deleted through the database directly, behind the open dialog, so the
        // dialog's model still holds the stale row when the button is pressed.
        ASSERT_TRUE(database::delete_expense(gone));  // at the other desk

        ModalDriver driver;
        // The case's own modals are queued first and the Error box last, matching the order in
        // which the action raises them.
        c.expect(driver);
        driver.box("Error");
        button(&dialog, c.button)->click();
        EXPECT_TRUE(driver.finished());
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
        // Only the last text is checked, because delete and edit record their earlier modal texts
        // before the error.
        ASSERT_FALSE(driver.texts.isEmpty());
        EXPECT_EQ(driver.texts.back(), QStringLiteral("El gasto ya no existe."));
        EXPECT_TRUE(dialog.isVisible());
        // One row, and it is keep: the stale row has left the view and the surviving expense is
        // untouched.
        ASSERT_EQ(dialog.model->rowCount(), 1);
        EXPECT_EQ(cell(dialog.table, 0, 0, Qt::UserRole).value<database::OrderExpenseRow>().id, keep);
        EXPECT_EQ(database::get_expenses_by_oc(po).size(), 1u);
    }
}

// Runs each TeamTest case once per engine in kBothEngines, with names from engine_label.
INSTANTIATE_TEST_SUITE_P(Engines, TeamTest, kBothEngines, engine_label);

TEST(TeamStartup, AServerThatCannotBeReachedEndsTheProgramNamingItButNotThePassword) {
    // The socket path does not exist, so connecting at start fails; the conninfo also holds a
    // password, which the error text must not repeat.
    database::set_database_setting(
        "host=/nonexistent/velmora-socket user=velmora dbname=contabilidad password=no-mostrar-nunca");
    ModalDriver driver;
    driver.box("Error");
    EXPECT_EQ(run_velmora(), 1);
    // The setting is cleared before the checks, so an assertion that returns early does not leave
    // the bad setting for later tests.
    database::set_database_setting("");
    EXPECT_TRUE(driver.finished());
    ASSERT_EQ(driver.texts.size(), 1);
    const QString text = driver.texts[0];
    EXPECT_TRUE(text.contains("/nonexistent/velmora-socket")) << text.toStdString();
    EXPECT_TRUE(text.contains("contabilidad")) << text.toStdString();
    EXPECT_FALSE(text.contains("no-mostrar-nunca")) << text.toStdString();
    // No LoginWindow may be left showing: startup must stop at the error instead of asking for
    // credentials.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(dynamic_cast<LoginWindow*>(w) != nullptr && w->isVisible())
            << "a login window over no database";
    }
}

// A cluster of this test's own, so stopping it disturbs no other test.
class PrivateCluster {
public:
    // Runs the script's start command, then reads the first line of the state file as the socket
    // directory that becomes host in the conninfo. If start fails, started stays false.
    explicit PrivateCluster(const fs::path& state) : state_(state) {
        started = script("start") == 0;
        std::ifstream in(state_);
        std::getline(in, dir);
        conninfo = "host=" + dir + " user=velmora dbname=velmora_test";
    }
    // Stops the cluster on scope exit, whatever the test's outcome, so the cluster does not
    // outlive the test.
    ~PrivateCluster() { script("stop"); }
    // Copying is deleted because each copy would run stop from its own destructor.
    PrivateCluster(const PrivateCluster&) = delete;
    PrivateCluster& operator=(const PrivateCluster&) = delete;

    // halt and resume report success as a zero result from the script.
    bool halt() { return script("halt") == 0; }
    bool resume() { return script("resume") == 0; }

    bool started = false;
    std::string dir;
    std::string conninfo;

private:
    // The state path is single-quoted so a path with spaces passes as one argument, and the
    // script's output is discarded. std::system returns the shell's wait status, which is zero
    // only when the script exits with 0.
    int script(const char* command) {
        const std::string line =
            std::string(VELMORA_CLUSTER_SCRIPT) + " " + command + " '" + state_.string() + "' >/dev/null";
        return std::system(line.c_str());
    }
    fs::path state_;
};

class ServerGoneTest : public TempDbTest {};

TEST_F(ServerGoneTest, NextActionReportsTheServerAndWorksAgainOnceItIsBack) {
    if (!test_server()) {
        GTEST_SKIP() << "no test cluster in this run (ctest starts one)";
    }
    PrivateCluster cluster(dir() / "cluster_state");
    ASSERT_TRUE(cluster.started);
    // The setting points at the private cluster before init, so the schema, admin, order and
    // expense are created there.
    database::set_database_setting(cluster.conninfo);
    init_with_admin();
    const std::int64_t po = make_order("OC-1", 1000);
    database::add_expense(po, 10, "Peaje", "antes", std::nullopt);
    auto window = std::make_unique<VelmoraQt>(database::UserRecord{1, "admin", "admin"});
    window->show();
    ASSERT_EQ(window->history_model->rowCount(), 1);

    // Restarted between two actions: the next one connects again without a word.
    ASSERT_TRUE(cluster.halt());
    ASSERT_TRUE(cluster.resume());
    // This expense is added after the restart, so the refresh below must both reconnect and fetch
    // it to show two rows.
    database::add_expense(po, 20, "Peaje", "tras reinicio", std::nullopt);
    {
        // Nothing is queued on this driver, so any modal shown during the click is recorded in
        // unexpected.
        ModalDriver quiet;
        click(*window, "Actualizar");
        EXPECT_TRUE(quiet.unexpected.isEmpty()) << quiet.unexpected.join("; ").toStdString();
        EXPECT_EQ(window->history_model->rowCount(), 2);
    }

    // Gone: the action says why, naming the server; the window and what it shows stay.
    ASSERT_TRUE(cluster.halt());
    {
        ModalDriver driver;
        driver.box("Error");
        click(*window, "Actualizar");
        EXPECT_TRUE(driver.finished());
        ASSERT_EQ(driver.texts.size(), 1);
        // The message starts with the failed action and contains the socket directory, so the
        // person can tell which server is unreachable.
        EXPECT_TRUE(driver.texts[0].startsWith("No se pudo")) << driver.texts[0].toStdString();
        EXPECT_TRUE(driver.texts[0].contains(QString::fromStdString(cluster.dir)))
            << driver.texts[0].toStdString();
        EXPECT_TRUE(window->isVisible());
        // Still two rows: the failed refresh keeps the model's earlier contents instead of
        // clearing them.
        EXPECT_EQ(window->history_model->rowCount(), 2);
    }

    // Back: the next action works, without restarting anything.
    ASSERT_TRUE(cluster.resume());
    {
        ModalDriver quiet;
        click(*window, "Actualizar");
        EXPECT_TRUE(quiet.unexpected.isEmpty()) << quiet.unexpected.join("; ").toStdString();
        EXPECT_EQ(window->history_model->rowCount(), 2);
        // get_users uses the same setting, so this checks that the database layer itself is back,
        // not only the window's refresh.
        EXPECT_EQ(database::get_users().size(), 1u);
    }
    // The window goes first, then the setting is cleared, and the cluster's destructor stops the
    // server last.
    window.reset();
    database::set_database_setting("");
}

// One desk captures a receipt and saves the expense (a process of its own, in a working
// directory of its own); another desk opens the expense and sees the photograph.
constexpr const char* kDeskChild = "VELMORA_TEST_DESK_CHILD";
// Together with kDeskChild, this carries the child's role and the clip path across execve.
constexpr const char* kDeskClip = "VELMORA_TEST_DESK_CLIP";

// Does its work only in the process started by the test below; in an ordinary run it skips.
TEST(TeamDesk, ChildHalfCapturesAReceiptAndSavesTheExpense) {
    if (!qEnvironmentVariableIsSet(kDeskChild)) {
        GTEST_SKIP() << "runs only inside the process started by ReceiptCapturedAtOneDeskShowsAtAnother";
    }
    const std::string clip = qEnvironmentVariable(kDeskClip).toStdString();
    // The camera opener reads the clip file instead of a device.
    set_camera_opener([clip] { return std::make_unique<cv::VideoCapture>(clip, cv::CAP_ANY); });
    VelmoraQt window(database::UserRecord{1, "admin", "admin"});
    window.show();
    window.tabs->setCurrentWidget(window.tab_expense);
    window.input_amount->setText("321");
    ModalDriver driver;
    driver.box("Éxito");
    click(window, "Iniciar Cámara");
    // Gives the event loop 100 ms after starting the camera, before Capturar is clicked.
    QTest::qWait(100);
    click(window, "Capturar");
    ASSERT_TRUE(window.captured_path.has_value());
    click(window, "Guardar Gasto");
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    // The child runs with other_desk as its working directory, so an absent or empty receipts
    // folder there shows the photograph was not written to disk.
    EXPECT_TRUE(!fs::exists("receipts") || fs::is_empty("receipts"))
        << "on a server the photograph is no file";
}

class ReceiptAcrossDesksTest : public TempDbTest {
protected:
    // Server engine only, because both processes must reach one shared database.
    Engine engine() const override { return Engine::server; }
};

TEST_F(ReceiptAcrossDesksTest, ReceiptCapturedAtOneDeskShowsAtAnother) {
    init_with_admin();
    make_order("OC-1", 1000);
    const std::string clip = write_clip(dir() / "clip.avi", 1280, 720, 40);
    const fs::path other_desk = dir() / "other_desk";
    fs::create_directories(other_desk);

    // Everything the child needs is made before the fork; the child only changes folder and execs.
    std::vector<std::string> env = {std::string(kDeskChild) + "=1", std::string(kDeskClip) + "=" + clip,
                                    std::string(database::kDatabaseVariable) + "=" + server_conninfo(),
                                    "QT_QPA_PLATFORM=offscreen"};
    // The parent's environment is copied, except the platform and database variables, which are
    // set above so the child uses offscreen Qt and the same server.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with(database::kDatabaseVariable)) {
            env.push_back(entry);
        }
    }
    // envp points into the strings of env, so env must stay alive and unchanged until execve.
    std::vector<char*> envp;
    for (auto& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // Re-executes this same test binary, filtered to the child half.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=TeamDesk.ChildHalf*";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    // Exit codes 90 and 91 tell a failed chdir from a failed execve in the status reported below.
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(other_desk.c_str()) != 0) {
            _exit(90);
        }
        execve(self.c_str(), argv, envp.data());
        _exit(91);
    }
    int status = 0;
    // Blocks until the capturing desk has finished, so its expense is saved before the history is
    // read.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the capturing desk failed: " << status;

    const auto history = database::get_all_expenses(std::nullopt, database::kRoleAdmin);
    ASSERT_EQ(history.size(), 1u);
    ASSERT_TRUE(history[0].receipt_path.has_value());
    // The stored receipt path names no file under this test's directory; the image lives only in
    // the database.
    EXPECT_FALSE(fs::exists(dir() / *history[0].receipt_path));

    VelmoraQt window(database::UserRecord{1, "admin", "admin"});
    window.show();
    ASSERT_EQ(window.history_model->rowCount(), 1);
    QSize shown;
    ModalDriver driver;
    driver.then("Detalle", [&](QWidget* modal) {
        auto* detail = dynamic_cast<ExpenseDetailDialog*>(modal);
        ASSERT_NE(detail, nullptr);
        ASSERT_NE(detail->image_label, nullptr);
        shown = detail->image_label->pixmap().size();
        detail->reject();
    });
    window.open_expense_detail(0, 0);
    EXPECT_TRUE(driver.finished());
    // The 1280 x 720 clip frame appears as 400 x 225, the same 16:9 shape scaled to a width of
    // 400.
    EXPECT_EQ(shown, QSize(400, 225));
}

}  // namespace
