// The demo database, built only through the storage functions the program itself uses, so it
// is exactly what the program would have written.
#include "demo_data.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "database.h"

namespace velmora_demo {
namespace {

// A photograph-like receipt: a slightly turned paper slip on a dark desk, as the camera would
// catch it.
QImage draw_receipt(const QString& shop, const QString& date, const QList<QPair<QString, QString>>& lines,
                    const QString& total) {
    QImage image(600, 800, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient desk(0, 0, 600, 800);
    desk.setColorAt(0, QColor(74, 58, 46));
    desk.setColorAt(1, QColor(42, 32, 26));
    p.fillRect(image.rect(), desk);

    // Moves the origin to the image centre and turns it 3.5 degrees counterclockwise, so every
    // rectangle below is in paper coordinates centred on zero and comes out tilted.
    p.translate(300, 400);
    p.rotate(-3.5);
    const QRectF paper(-190, -340, 380, 680);
    // The shadow is the paper rectangle shifted 8 right and 10 down in translucent black; it is
    // filled before the paper, so only the offset edge stays visible.
    p.fillRect(paper.translated(8, 10), QColor(0, 0, 0, 90));
    p.fillRect(paper, QColor(250, 248, 240));

    p.setPen(QColor(40, 40, 40));
    QFont title(QStringLiteral("DejaVu Sans Mono"), 17, QFont::Bold);
    QFont body(QStringLiteral("DejaVu Sans Mono"), 12);
    p.setFont(title);
    p.drawText(QRectF(-180, -320, 360, 30), Qt::AlignCenter, shop);
    p.setFont(body);
    p.drawText(QRectF(-180, -285, 360, 22), Qt::AlignCenter, QStringLiteral("BOLETA ELECTRÓNICA"));
    // The slip number grows with the item count: two lines give 2 × 731 = 1462, printed as N°
    // 00041462.
    p.drawText(QRectF(-180, -262, 360, 22), Qt::AlignCenter,
               QStringLiteral("N° 0004%1").arg(lines.size() * 731));
    p.drawText(QRectF(-180, -239, 360, 22), Qt::AlignCenter, date);
    p.drawLine(QPointF(-170, -205), QPointF(170, -205));

    // Item rows start just under the rule at -205 and step 28 down, and the total block follows
    // the last row: with three lines y ends at -106, the rule sits at -100 and TOTAL at -90.
    double y = -190;
    for (const auto& [item, price] : lines) {
        p.drawText(QRectF(-170, y, 240, 22), Qt::AlignLeft | Qt::AlignVCenter, item);
        p.drawText(QRectF(70, y, 100, 22), Qt::AlignRight | Qt::AlignVCenter, price);
        y += 28;
    }
    p.drawLine(QPointF(-170, y + 6), QPointF(170, y + 6));
    p.setFont(title);
    p.drawText(QRectF(-170, y + 16, 170, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("TOTAL"));
    p.drawText(QRectF(0, y + 16, 170, 30), Qt::AlignRight | Qt::AlignVCenter, total);
    p.setFont(body);
    p.drawText(QRectF(-180, y + 70, 360, 22), Qt::AlignCenter, QStringLiteral("Gracias por su compra"));

    // A bar code of uneven stripes closes the slip.
    double x = -150;
    // Stripe widths and gaps cycle through small remainders until x passes 150: i = 0 gives a
    // 1.5-wide stripe and a 3.5 step, and i = 1 gives a 3.5-wide stripe and an 8.5 step.
    for (int i = 0; x < 150; ++i) {
        const double w = 1.5 + (i * 7 % 5);
        p.fillRect(QRectF(x, 250, w, 60), QColor(30, 30, 30));
        x += w + 2 + (i * 3 % 4);
    }
    return image;
}

// Writes a receipt where the camera would have, under a name of the same form, and returns the
// relative path the expense records.
std::string save_receipt(const QImage& image, qint64 seconds) {
    // The folder and file are relative to the working directory, which the caller sets to the
    // database's folder. The name carries only the seconds, so two receipts saved with the same
    // value would overwrite each other.
    QDir().mkpath(QStringLiteral("receipts"));
    const QString path = QStringLiteral("receipts/receipt_%1.jpg").arg(seconds);
    if (!image.save(path, "JPG")) {
        throw std::runtime_error("no se pudo escribir " + path.toStdString());
    }
    return path.toStdString();
}

// Order ids are found afterwards by code in the summary as the administrator sees it with no user
// filter, rather than taken from creation; throws when the code is absent.
std::int64_t order_id(const std::string& code) {
    for (const auto& order : database::get_purchase_orders_summary(std::nullopt, database::kRoleAdmin)) {
        if (order.code == code) {
            return order.id;
        }
    }
    throw std::runtime_error("falta la orden " + code);
}

// create_user is only tested for success, so ids are found by username afterwards; throws when the
// name is absent.
std::int64_t user_id(const std::string& name) {
    for (const auto& user : database::get_users()) {
        if (user.username == name) {
            return user.id;
        }
    }
    throw std::runtime_error("falta la cuenta " + name);
}

// Amount, category, description and receipt go to add_expense. Status and approved amount go to
// the administrator's decision, and receipt is an optional relative image path.
struct Expense {
    double amount;
    const char* category;
    const char* description;
    const char* status;
    double approved;
    std::optional<std::string> receipt;
};

// Returns the first expense in the order with this description, so descriptions must differ inside
// an order for the right row to be decided or edited.
std::int64_t expense_id(std::int64_t po_id, const std::string& description) {
    for (const auto& row : database::get_expenses_by_oc(po_id)) {
        if (row.description == description) {
            return row.id;
        }
    }
    throw std::runtime_error("falta el gasto " + description);
}

// Records the expenses in order as `recorded_by`, then the administrator gives each its
// decision; ids come back in the order the expenses were recorded.
void add_expenses(std::int64_t po_id, std::int64_t recorded_by, std::int64_t admin,
                  const std::vector<Expense>& expenses) {
    // Every expense is recorded before any decision, so each decision finds its row already
    // present.
    for (const auto& e : expenses) {
        database::add_expense(po_id, e.amount, e.category, e.description, e.receipt, recorded_by);
    }
    for (const auto& e : expenses) {
        // Pending expenses stay exactly as recorded; any other status is applied with its approved
        // amount by the administrator.
        if (std::string(e.status) != database::kExpensePending) {
            database::update_expense_status(expense_id(po_id, e.description), e.status, e.approved, admin);
        }
    }
}

}  // namespace

// Built once as a function-local static, so the returned reference stays valid for the whole run.
// pedro is not listed because build_demo_database creates him separately and deactivates him.
const std::vector<Account>& accounts() {
    static const std::vector<Account> list = {
        {"admin", "admin", database::kRoleAdmin},
        {"maria", "maria", "user"},
        {"carlos", "carlos", "user"},
    };
    return list;
}

void build_demo_database() {
    database::init_db();
    // Any file that already has users is refused, so the demo is never mixed into existing data.
    if (database::count_users() != 0) {
        throw std::runtime_error("la base de datos ya tiene cuentas; la demostración necesita una nueva");
    }
    for (const auto& account : accounts()) {
        if (!database::create_user(account.username, account.password, account.role)) {
            throw std::runtime_error("no se pudo crear la cuenta " + account.username);
        }
    }

    // Orders start with no one assigned; OC-2025-016 is never assigned below.
    const struct {
        const char* code;
        const char* description;
        double budget;
    } orders[] = {
        {"OC-2025-009", "Visita técnica clientes zona sur", 600000},
        {"OC-2025-014", "Mantención planta norte", 1200000},
        {"OC-2025-015", "Instalación de faenas Rancagua", 350000},
        {"OC-2025-016", "Capacitación en seguridad", 250000},
    };
    for (const auto& order : orders) {
        database::create_purchase_order(order.code, order.description, order.budget);
    }
    const auto admin = user_id("admin");
    const auto maria = user_id("maria");
    const auto carlos = user_id("carlos");
    // pedro is created outside accounts(), so the tool never prints him as a demo sign-in.
    if (!database::create_user("pedro", "pedro", "user")) {
        throw std::runtime_error("no se pudo crear la cuenta pedro");
    }
    const auto pedro = user_id("pedro");
    database::assign_oc(maria, order_id("OC-2025-014"));
    database::assign_oc(maria, order_id("OC-2025-015"));
    database::assign_oc(carlos, order_id("OC-2025-015"));
    database::assign_oc(carlos, order_id("OC-2025-009"));
    database::assign_oc(pedro, order_id("OC-2025-009"));

    const QDateTime now = QDateTime::currentDateTime();
    const QString today = now.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    // The two receipts are stamped two hours and one hour before now, which gives them distinct
    // file names; both show the current date text.
    const auto fuel = save_receipt(draw_receipt(QStringLiteral("ESTACIÓN RUTA 5"), today,
                                                {{QStringLiteral("Diésel 38,2 L"), QStringLiteral("$41.300")},
                                                 {QStringLiteral("Lubricante"), QStringLiteral("$4.000")}},
                                                QStringLiteral("$45.300")),
                                   now.toSecsSinceEpoch() - 7200);
    const auto hotel =
        save_receipt(draw_receipt(QStringLiteral("HOTEL LOS CASTAÑOS"), today,
                                  {{QStringLiteral("Hab. doble, 2 noches"), QStringLiteral("$62.000")},
                                   {QStringLiteral("Desayuno"), QStringLiteral("$12.000")},
                                   {QStringLiteral("Estacionamiento"), QStringLiteral("$15.000")}},
                                  QStringLiteral("$89.000")),
                     now.toSecsSinceEpoch() - 3600);

    const auto plant = order_id("OC-2025-014");
    add_expenses(
        plant, maria, admin,
        {
            {45300, "Combustible", "Diésel camioneta ida a planta", database::kExpenseApproved, 45300, fuel},
            {19800, "Comida", "Almuerzo cuadrilla de mantención", database::kExpensePartial, 15000, {}},
            {3600, "Peaje", "Peajes autopista norte", database::kExpensePending, 0, {}},
            {89000, "Alojamiento", "Hotel dos noches", database::kExpensePending, 0, hotel},
            {25000, "Otros", "Lavado de vehículo", database::kExpenseRejected, 0, {}},
        });
    // The lunch was claimed with a wrong amount; the administrator corrected it after deciding.
    database::update_expense(expense_id(plant, "Almuerzo cuadrilla de mantención"), 18900, "Comida",
                             "Almuerzo cuadrilla de mantención", admin);
    // maria's 210,500 approved and carlos's 164,000 pending sum to 374,500 against a 350,000
    // budget, which makes this the overspent order.
    const auto site = order_id("OC-2025-015");
    add_expenses(site, maria, admin,
                 {{210500, "Materiales", "Cables y canalización", database::kExpenseApproved, 210500, {}}});
    add_expenses(site, carlos, admin,
                 {{164000, "Materiales", "Tableros eléctricos", database::kExpensePending, 0, {}}});
    // The southern order gets 120,000 + 32,400 = 152,400 of its 600,000. It is closed only after
    // both expenses are recorded and decided.
    const auto south = order_id("OC-2025-009");
    add_expenses(south, carlos, admin,
                 {{120000, "Alojamiento", "Cabañas Puerto Montt", database::kExpenseApproved, 120000, {}}});
    add_expenses(south, pedro, admin,
                 {{32400, "Comida", "Cena con cliente", database::kExpenseApproved, 32400, {}}});
    database::close_purchase_order(south);

    // Someone who left: the account stays, with what it recorded, but can no longer sign in.
    database::set_account_active(pedro, false);
}

}  // namespace velmora_demo
