// Display and input helpers shared by every window: money and amount texts, status colours,
// the read-only record table, and the guard that keeps storage failures out of Qt's event loop.
#pragma once

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QColor>
#include <QDialog>
#include <QMessageBox>
#include <QMetaType>
#include <QString>
#include <QTableView>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database.h"

Q_DECLARE_METATYPE(database::OrderSummaryRow)
Q_DECLARE_METATYPE(database::OrderExpenseRow)
Q_DECLARE_METATYPE(database::ExpenseView)

// "$1,234": whole units, ties to even, thousands separated by commas, minus after the dollar.
QString format_money(double value);

// Reads an amount typed by a person, or refuses it (nullopt). Accepts an optional sign, a
// decimal number with an optional exponent, single underscores between digits, decimal digits
// of any script and Unicode white space around it; the value must be finite. Independent of
// the process locale.
std::optional<double> read_amount(const QString& text);

// The shortest text that reads back as the same double: plain with at least one decimal for
// 1e-4 <= |x| < 1e16 and zero ("1500.0", "0.0"), exponent form otherwise ("1e+16", "5e-05").
QString amount_to_text(double value);

QColor status_background(const QString& status);
QColor remaining_color(double remaining);
// An expense has a receipt when its receipt path is present and not empty.
bool has_receipt(const std::optional<std::string>& receipt_path);
// "Sí" when the expense has a receipt, "No" otherwise.
QString receipt_indicator(const std::optional<std::string>& receipt_path);

inline QString qstr(const std::string& text) {
    return QString::fromStdString(text);
}
inline QString qstr(const std::optional<std::string>& text) {
    return text ? qstr(*text) : QString();
}
// A text as typed (a user name, a code), for a window title. Qt takes "[*]" in a title for the
// place of the unsaved-changes mark and removes it; doubled, it shows as typed.
QString title_literal(const QString& text);
// A text as typed, for a label shown as rich text: its markup characters escaped, and its runs
// of spaces and its line breaks kept, which rich text would otherwise fold into one space.
QString rich_literal(const QString& text);

// For a dialog whose buttons decide, delete or close something: none of its push buttons is
// the default button or becomes it by taking the focus, so Enter (on its table, say) presses
// nothing. A decision only ever comes from a deliberate click. Call it once the buttons exist.
void remove_default_buttons(QDialog* dialog);

// Item text of order combo boxes: "{code} - {description}".
QString order_label(const database::OrderSummaryRow& order);
database::ExpenseView expense_view(const database::ExpenseHistoryRow& row);
database::ExpenseView expense_view(const database::OrderExpenseRow& row, const std::string& code);

// One column of a read-only record table: its header and how a record becomes the cell.
template <class Row>
struct Column {
    using Text = std::function<QString(const Row&)>;
    using Colour = std::function<QColor(const Row&)>;
    Column(QString header, Text text, Colour foreground = {}, Colour background = {})
        : header(std::move(header)),
          text(std::move(text)),
          foreground(std::move(foreground)),
          background(std::move(background)) {}

    QString header;
    Text text;
    Colour foreground;
    Colour background;
};

// A read-only table model over a vector of records. Cells are computed when the view asks for
// them, so loading 200,000 rows costs the records, not 1.4 million cell objects. Column 0's
// Qt::UserRole carries what the row's double-click needs (see `record`), or nothing.
template <class Row>
class RecordModel final : public QAbstractTableModel {
public:
    RecordModel(std::vector<Column<Row>> columns, std::function<QVariant(const Row&)> record, QObject* parent)
        : QAbstractTableModel(parent), columns_(std::move(columns)), record_(std::move(record)) {}

    // Replaces the records; every one of them is shown, in the order given.
    void set_rows(std::vector<Row> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        shown_.reset();
        endResetModel();
    }
    // The records loaded, in load order, whether shown or not.
    const std::vector<Row>& rows() const { return rows_; }

    // Shows only these records, in this order (positions in rows()): a search, a filter, a sort.
    void set_shown(std::vector<int> shown) {
        beginResetModel();
        shown_ = std::move(shown);
        endResetModel();
    }
    // The position in rows() of the record a table row shows.
    int source_row(int row) const { return shown_ ? (*shown_)[static_cast<std::size_t>(row)] : row; }
    // The record a table row shows.
    const Row& row_at(int row) const { return rows_[static_cast<std::size_t>(source_row(row))]; }

    // A header click asks for this; the owner decides what sorting means (see RecordQuery).
    void set_sort_handler(std::function<void(int, Qt::SortOrder)> handler) {
        sort_handler_ = std::move(handler);
    }
    void sort(int column, Qt::SortOrder order) override {
        if (sort_handler_) {
            sort_handler_(column, order);
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid()) {
            return 0;
        }
        return static_cast<int>(shown_ ? shown_->size() : rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) {
            return {};
        }
        const Row& row = row_at(index.row());
        const Column<Row>& column = columns_[static_cast<std::size_t>(index.column())];
        switch (role) {
            case Qt::DisplayRole:
                return column.text(row);
            case Qt::ForegroundRole:
                return column.foreground ? QVariant(column.foreground(row)) : QVariant();
            case Qt::BackgroundRole:
                return column.background ? QVariant(column.background(row)) : QVariant();
            case Qt::UserRole:
                return index.column() == 0 && record_ ? record_(row) : QVariant();
            default:
                return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < columnCount()) {
            return columns_[static_cast<std::size_t>(section)].header;
        }
        // A first click on a header sorts upwards; the second reverses it.
        if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole) {
            return Qt::AscendingOrder;
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    std::vector<Column<Row>> columns_;
    std::function<QVariant(const Row&)> record_;
    std::vector<Row> rows_;
    std::optional<std::vector<int>> shown_;
    std::function<void(int, Qt::SortOrder)> sort_handler_;
};

// The five columns of an order list. With `mark_closed`, a closed order's available amount
// reads "... (CERRADA)" in gray; without it, closed orders look like open ones.
std::vector<Column<database::OrderSummaryRow>> order_columns(bool mark_closed);

// Columns share the width, a click selects the whole row, nothing is editable.
void apply_read_only_table_settings(QTableView* view);

// Builds the model on `view` (which owns it) and applies the read-only settings.
template <class Row>
RecordModel<Row>* make_record_table(QTableView* view, std::vector<Column<Row>> columns,
                                    std::function<QVariant(const Row&)> record = {}) {
    auto* model = new RecordModel<Row>(std::move(columns), std::move(record), view);
    view->setModel(model);
    apply_read_only_table_settings(view);
    return model;
}

// Connects a button's click, or a view's double-click (handler(row, column)), to a handler run
// under guard() with `owner` as the parent of any failure box.
void on_clicked(QAbstractButton* button, QWidget* owner, const QString& action,
                std::function<void()> handler);
void on_row_double_clicked(QTableView* view, QWidget* owner, const QString& action,
                           std::function<void(int, int)> handler);

// Runs a handler so that no exception reaches Qt's event loop: a storage failure becomes a
// critical box "Error" naming what could not be done and SQLite's reason, and the program goes
// on. `action` completes "No se pudo ..." (for example "guardar el gasto").
void guard(QWidget* parent, const QString& action, const std::function<void()>& body);
QString failure_text(const QString& action, const std::exception& error);

// The reloads that follow a write which succeeded. The write's outcome stands whatever the
// reload meets: the row is stored, and a box saying the save failed would make the person
// store it again. So a reload runs under a guard of its own, and its failure is reported as
// what it is ("No se pudo cargar ..."), after the write's own success message.
//
// reload_after_write runs the reload and shows its failure at once: for handlers whose
// success message has already been shown. try_reload hands the failure text back instead, for
// a handler that reloads before its success message; show_failure then shows it after that.
void reload_after_write(QWidget* parent, const QString& action, const std::function<void()>& reload);
std::optional<QString> try_reload(const QString& action, const std::function<void()>& reload);
void show_failure(QWidget* parent, const std::optional<QString>& failure);
// A standard message box whose text is never read as markup: for messages that carry what a
// person typed (a code, a user name) or a file path.
void show_plain_message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);
// The critical box shown when the database cannot be opened or brought up to date, naming
// the file's full path; the caller then ends the program with a non-zero code.
void report_database_open_failure(const std::exception& error);
