/*
 * Implements the helpers every window shares: money and amount texts, status and balance colours,
 * literal texts for window titles and rich labels, table and button wiring, and failure boxes. A
 * typed amount is trimmed, reduced to an ASCII number by read_digits and ascii_digit, and parsed
 * in the C locale, so the process locale never changes the decimal point. Click, double-click and
 * Enter handlers connected here run under guard, which turns a std::exception into a plain-text
 * critical box whose text comes from failure_text. try_reload and show_failure split that same
 * path in two, so a reload's failure can be shown after a success message.
 */
#include "ui_common.h"

#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// White space in the Unicode sense: the separators and the control characters that act as blanks.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The ASCII digit for a decimal digit of any script, or 0 when `c` is not one.
char ascii_digit(char32_t c) {
    // Qt's category test accepts decimal digits of any script, so Arabic-Indic or fullwidth digits
    // also map to '0'..'9'. The range check below covers any other value digitValue might return.
    // The result 0 doubles as false, because no digit maps to the NUL character.
    if (QChar::category(c) != QChar::Number_DecimalDigit) {
        return 0;
    }
    const int value = QChar::digitValue(c);
    return value >= 0 && value <= 9 ? static_cast<char>('0' + value) : 0;
}

// Reads digits with single underscores between them from `in` at `pos` into `out`.
// Returns false when there is no digit or an underscore is misplaced.
bool read_digits(const std::u32string& in, std::size_t& pos, std::string& out) {
    // `any` is local to this call, so an underscore is taken only after a digit read here and only
    // when a digit follows it. "1_000" gives "1000". With "_1", "1__0", "1_" and "1._5" the loop
    // stops at the underscore and leaves pos on it, and read_amount then refuses the leftover
    // text.
    bool any = false;
    while (pos < in.size()) {
        if (const char d = ascii_digit(in[pos])) {
            out += d;
            any = true;
            ++pos;
        } else if (in[pos] == U'_' && any && pos + 1 < in.size() && ascii_digit(in[pos + 1])) {
            ++pos;
        } else {
            break;
        }
    }
    return any;
}

// Item views take Enter for themselves (a shortcut never sees it), so the key is caught on its
// way to the view.
class RowEnterFilter : public QObject {
public:
    // The filter is a child of the view, so Qt deletes it together with the view.
    RowEnterFilter(QTableView* view, std::function<void()> on_enter)
        : QObject(view), on_enter_(std::move(on_enter)) {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Return and the keypad's Enter are taken only with no modifier. The keypad flag is
            // masked out so that keypad Enter counts. Shift+Enter and every other key go on to the
            // view. Returning true keeps the view from also acting on the key.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                on_enter_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> on_enter_;
};

// The C locale is created once and kept for the life of the process. strtod_l then reads '.' as
// the decimal point whatever setlocale has set. Its input is only a sign, ASCII digits, '.' and
// 'e', so hex, inf and nan forms never reach it.
double parse_c_locale(const std::string& text) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

// Example: -1234567.5 prints as "-1234568", the tie going to the even digit. The sign is split
// off, and a comma goes before each digit whose count of following digits, itself included, is a
// multiple of three, giving "$-1,234,568". The 400-byte buffer holds the largest finite double,
// which has 309 integer digits. Infinity and NaN skip the grouping and print through QString::arg.
QString format_money(double value) {
    if (!std::isfinite(value)) {
        return QStringLiteral("$%1").arg(value);
    }
    // printf's %.0f rounds correctly, ties to even, whatever the magnitude.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    std::string digits(buffer);
    std::string sign;
    if (!digits.empty() && digits.front() == '-') {
        sign = "-";
        digits.erase(0, 1);
    }
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return QString::fromStdString("$" + sign + grouped);
}

// Trace: "  -2_500.5 " is trimmed, becomes "-2500.5" and returns -2500.5. ".5" and "5." are
// accepted, while "", "." and "1,000" are refused.
std::optional<double> read_amount(const QString& text) {
    std::u32string in = text.toStdU32String();
    std::size_t begin = 0, end = in.size();
    // Trimming happens before the sign is read, so a blank between the sign and the digits is not
    // allowed. With "- 5", read_digits finds no digit after the sign and the text is refused.
    while (begin < end && is_unicode_space(in[begin])) {
        ++begin;
    }
    while (end > begin && is_unicode_space(in[end - 1])) {
        --end;
    }
    in = in.substr(begin, end - begin);

    std::string ascii;
    std::size_t pos = 0;
    if (pos < in.size() && (in[pos] == U'+' || in[pos] == U'-')) {
        ascii += static_cast<char>(in[pos++]);
    }
    // Either part may be empty on its own. "5." builds "5." and ".5" builds ".5", and strtod reads
    // both. Only when both parts are empty, as in "+" or ".", is the text refused at the check
    // below.
    const bool integer_part = read_digits(in, pos, ascii);
    bool fraction_part = false;
    if (pos < in.size() && in[pos] == U'.') {
        ascii += '.';
        ++pos;
        fraction_part = read_digits(in, pos, ascii);
    }
    if (!integer_part && !fraction_part) {
        return std::nullopt;
    }
    // An exponent needs at least one digit after its optional sign, so "1e" and "1e+" are refused.
    // The letter is written as 'e' whichever case was typed.
    if (pos < in.size() && (in[pos] == U'e' || in[pos] == U'E')) {
        ascii += 'e';
        ++pos;
        if (pos < in.size() && (in[pos] == U'+' || in[pos] == U'-')) {
            ascii += static_cast<char>(in[pos++]);
        }
        if (!read_digits(in, pos, ascii)) {
            return std::nullopt;
        }
    }
    // Anything left over, such as a second point, a currency sign or a thousands comma, refuses
    // the whole text; it is never read in part.
    if (pos != in.size()) {
        return std::nullopt;
    }
    // Overflow gives infinity and is refused; underflow gives the nearest subnormal or zero,
    // which is the nearest double and so accepted.
    const double value = parse_c_locale(ascii);
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

QString amount_to_text(double value) {
    if (!std::isfinite(value)) {
        return QString::number(value);
    }
    // Zero is handled apart so that its sign survives: -0.0 gives "-0.0".
    if (value == 0) {
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    }
    // Shortest round-trip digits, in the form d.ddde±x, then laid out by magnitude.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string sci(buffer, result.ptr);
    const auto e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    const int exponent = std::stoi(sci.substr(e + 1));
    std::string sign;
    if (mantissa.front() == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    std::string out;
    // Exponents from -4 through 15 are written out in full. 1e16 takes the other branch and gives
    // "1e+16", and 5e-05 gives "5e-05"; %02d pads the exponent to at least two digits.
    if (exponent >= -4 && exponent < 16) {
        const int point = exponent + 1;  // digits before the decimal point
        if (point <= 0) {
            out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
                  digits.substr(static_cast<std::size_t>(point));
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1) {
            out += "." + digits.substr(1);
        }
        char exp_text[16];
        std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp_text;
    }
    return QString::fromStdString(sign + out);
}

// Only the approved and rejected statuses get colours of their own. Pending, partial and any other
// text share the third.
QColor status_background(const QString& status) {
    if (status == QLatin1String(database::kExpenseApproved)) {
        return QColor(200, 255, 200);
    }
    if (status == QLatin1String(database::kExpenseRejected)) {
        return QColor(255, 200, 200);
    }
    return QColor(255, 255, 200);
}

// Zero counts as within budget and gets green.
QColor remaining_color(double remaining) {
    return remaining >= 0 ? QColor(Qt::green) : QColor(Qt::red);
}

bool has_receipt(const std::optional<std::string>& receipt_path) {
    return receipt_path && !receipt_path->empty();
}

QString receipt_indicator(const std::optional<std::string>& receipt_path) {
    return has_receipt(receipt_path) ? QStringLiteral("Sí") : QStringLiteral("No");
}

QString title_literal(const QString& text) {
    QString literal = text;
    return literal.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
}

// Escaping must come before the line breaks are replaced. Done the other way round, each inserted
// <br> would itself be escaped and shown as text.
QString rich_literal(const QString& text) {
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<span style=\"white-space: pre-wrap\">%1</span>").arg(escaped);
}

// findChildren searches the whole widget tree, so nested buttons are covered too, but only the
// buttons that exist at the time of the call. setAutoDefault(false) keeps a button from becoming
// the default when it takes the focus.
void remove_default_buttons(QDialog* dialog) {
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

QString order_label(const database::OrderSummaryRow& order) {
    return qstr(order.code) + QStringLiteral(" - ") + qstr(order.description);
}

// The history row carries its own order code. An order's expense row does not, so the second
// overload takes the code from its caller.
database::ExpenseView expense_view(const database::ExpenseHistoryRow& row) {
    return {row.id, row.amount, row.category, row.description, row.receipt_path, row.date, row.code};
}

database::ExpenseView expense_view(const database::OrderExpenseRow& row, const std::string& code) {
    return {row.id, row.amount, row.category, row.description, row.receipt_path, row.date, code};
}

// The closed test is built once and copied into both the text and the colour of the available
// column, so the two always agree. Example: budget 1000 and spent 1200 on an open order give
// "$-200" in red. With mark_closed, the same closed order gives "$-200 (CERRADA)" in gray.
std::vector<Column<database::OrderSummaryRow>> order_columns(bool mark_closed) {
    using Row = database::OrderSummaryRow;
    const auto closed = [mark_closed](const Row& r) {
        return mark_closed && r.status == database::kOrderClosed;
    };
    return {
        {QStringLiteral("Código"), [](const Row& r) { return qstr(r.code); }},
        {QStringLiteral("Descripción"), [](const Row& r) { return qstr(r.description); }},
        {QStringLiteral("Presupuesto"), [](const Row& r) { return format_money(r.budget); }},
        {QStringLiteral("Gastado"), [](const Row& r) { return format_money(r.spent); }},
        {QStringLiteral("Disponible"),
         [closed](const Row& r) {
             const QString money = format_money(r.budget - r.spent);
             return closed(r) ? money + QStringLiteral(" (CERRADA)") : money;
         },
         [closed](const Row& r) {
             return closed(r) ? QColor(Qt::gray) : remaining_color(r.budget - r.spent);
         }},
    };
}

void apply_read_only_table_settings(QTableView* view) {
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control instead of walking its cells: rows are chosen
    // with the arrow keys (and, in the main window's lists, opened with Enter).
    view->setTabKeyNavigation(false);
}

// The owner is the connection's context object, so Qt drops the connection once the owner is
// destroyed. The handler is moved into the lambda, and each click runs it under guard.
void on_clicked(QAbstractButton* button, QWidget* owner, const QString& action,
                std::function<void()> handler) {
    QObject::connect(button, &QAbstractButton::clicked, owner,
                     [owner, action, handler = std::move(handler)] { guard(owner, action, handler); });
}

void on_row_double_clicked(QTableView* view, QWidget* owner, const QString& action,
                           std::function<void(int, int)> handler) {
    // In the main window's lists Enter opens the current row, as a double-click does. Inside a
    // dialog whose buttons decide, delete or close something, Enter stays inert: a decision only
    // ever comes from a deliberate click, and the row is opened there with the mouse or a button.
    if (qobject_cast<QDialog*>(owner) == nullptr) {
        // The filter's lambda takes its own copy of the handler here, before the connect below
        // moves it away; swapping the two steps would leave this copy empty. Enter with no valid
        // current index does nothing.
        new RowEnterFilter(view, [view, owner, action, handler] {
            const QModelIndex current = view->currentIndex();
            if (current.isValid()) {
                guard(owner, action, [&] { handler(current.row(), current.column()); });
            }
        });
    }
    QObject::connect(view, &QTableView::doubleClicked, owner,
                     [owner, action, handler = std::move(handler)](const QModelIndex& index) {
                         guard(owner, action, [&] { handler(index.row(), index.column()); });
                     });
}

// Plain-text format keeps a typed code or path that contains markup from being rendered. exec
// blocks until OK is pressed.
void show_plain_message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Example: the action "guardar el gasto" gives "No se pudo guardar el gasto.", then a blank line,
// then the exception's message read as UTF-8.
QString failure_text(const QString& action, const std::exception& error) {
    return QStringLiteral("No se pudo %1.\n\n%2").arg(action, QString::fromUtf8(error.what()));
}

// Only std::exception and its subclasses are caught; any other exception still reaches the caller.
void guard(QWidget* parent, const QString& action, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        show_plain_message(parent, QMessageBox::Critical, QStringLiteral("Error"),
                           failure_text(action, error));
    }
}

// nullopt means the reload succeeded. A failure comes back as text, so the caller decides when to
// show it.
std::optional<QString> try_reload(const QString& action, const std::function<void()>& reload) {
    try {
        reload();
        return std::nullopt;
    } catch (const std::exception& error) {
        return failure_text(action, error);
    }
}

void show_failure(QWidget* parent, const std::optional<QString>& failure) {
    if (failure) {
        show_plain_message(parent, QMessageBox::Critical, QStringLiteral("Error"), *failure);
    }
}

void reload_after_write(QWidget* parent, const QString& action, const std::function<void()>& reload) {
    show_failure(parent, try_reload(action, reload));
}

void report_database_open_failure(const std::exception& error) {
    // A server's failure names the server and the database itself.
    const QString what = database::uses_server()
                             ? QStringLiteral("abrir la base de datos del equipo")
                             : QStringLiteral("abrir la base de datos %1")
                                   .arg(QString::fromStdString(database::db_path().string()));
    // The box has no parent window and stands on its own.
    show_plain_message(nullptr, QMessageBox::Critical, QStringLiteral("Error"), failure_text(what, error));
}
