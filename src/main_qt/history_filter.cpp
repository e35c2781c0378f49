// Finding expenses in the history: a search over code, category and description, a status
// filter, a date range and header sorting, with a summary of what is shown under the table.
#include <QCheckBox>
#include <QDateEdit>

#include "main_qt.h"
#include "ui/record_query.h"
#include "ui/table_export.h"

namespace {

using Row = database::ExpenseHistoryRow;

// One sort per history column, kept in the column order of the table built in setup_dashboard:
// code, date, category, description, amount, status, receipt. Adding, removing or moving a column
// there means changing this list the same way.
std::vector<RecordQuery<Row>::Sort> history_sorts() {
    using Query = RecordQuery<Row>;
    return {
        Query::by_text([](const Row& r) -> const std::string& { return r.code; }),
        // Stored dates are "YYYY-MM-DD HH:MM:SS[.ffffff]": text order is time order.
        Query::by_value([](const Row& r) -> const std::string& { return r.date; }),
        Query::by_text([](const Row& r) -> const std::string& { return r.category; }),
        Query::by_text([](const Row& r) { return r.description.value_or(std::string()); }),
        Query::by_value([](const Row& r) { return r.amount; }),
        Query::by_value([](const Row& r) -> const std::string& { return r.status; }),
        Query::by_value([](const Row& r) { return has_receipt(r.receipt_path); }),
    };
}

// The day of a stored date text, "YYYY-MM-DD"; an invalid date when it does not start so.
QDate day_of(const std::string& date) {
    // Only the first ten characters are read, so any time part is ignored. A shorter text is
    // parsed as it stands: an empty or seven-character date fails ISO parsing and gives an invalid
    // QDate.
    return QDate::fromString(QString::fromLatin1(date.data(), std::min<qsizetype>(10, date.size())),
                             Qt::ISODate);
}

// Every date edit starts disabled; its checkbox enables it through the toggled connection in
// setup_history_query. The display format matches the day part of stored dates.
QDateEdit* make_date_edit(const QString& name, QDate date) {
    auto* edit = new QDateEdit(date);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setEnabled(false);
    return edit;
}

}  // namespace

// Creates the filter widgets and returns their row for the caller to place. history_summary is
// created here but not put in this row; setup_dashboard adds it under the table. Must run before
// setup_history_query, which connects these widgets.
QHBoxLayout* VelmoraQt::setup_history_filters() {
    history_search = make_search_field(tab_dashboard);
    history_search->setObjectName(QStringLiteral("history_search"));
    history_status = new QComboBox;
    history_status->setObjectName(QStringLiteral("history_status"));
    // This item carries no data, so currentData() gives an empty text and apply_history_filter
    // treats it as no status filter.
    history_status->addItem(QStringLiteral("Todos los estados"));
    for (const char* status : {database::kExpensePending, database::kExpenseApproved,
                               database::kExpensePartial, database::kExpenseRejected}) {
        // The shown text and the item data are the same stored status text, which the filter
        // compares exactly with the row's status.
        history_status->addItem(QString::fromUtf8(status), QString::fromUtf8(status));
    }
    const QDate today = QDate::currentDate();
    history_from_check = new QCheckBox(QStringLiteral("Desde"));
    history_from_check->setObjectName(QStringLiteral("history_from_check"));
    // Defaults are the first of the current month and today, taken once at setup; they only filter
    // after their checkbox is ticked.
    history_from = make_date_edit(QStringLiteral("history_from"), QDate(today.year(), today.month(), 1));
    history_to_check = new QCheckBox(QStringLiteral("Hasta"));
    history_to_check->setObjectName(QStringLiteral("history_to_check"));
    history_to = make_date_edit(QStringLiteral("history_to"), today);

    auto* row = new QHBoxLayout;
    row->addWidget(history_search, 1);
    row->addWidget(history_status);
    row->addWidget(history_from_check);
    row->addWidget(history_from);
    row->addWidget(history_to_check);
    row->addWidget(history_to);

    history_summary = new QLabel;
    history_summary->setObjectName(QStringLiteral("history_summary"));

    return row;
}

// Needs history_model, history_table and the filter widgets to exist already. Only code, category
// and a present description go into the search index, so searching never matches dates, amounts or
// status.
void VelmoraQt::setup_history_query() {
    history_query =
        new RecordQuery<Row>(history_model, history_sorts(), [](const Row& r, SearchIndex& index) {
            index.add(r.code);
            index.add(r.category);
            if (r.description) {
                index.add(*r.description);
            }
        });
    // Whenever the query reports a new set of shown rows, the count and total under the table are
    // rewritten.
    history_query->on_shown = [this] { update_history_summary(); };
    enable_header_sorting(history_table);

    // The search text goes straight to the query. Status and dates go through
    // apply_history_filter, which rebuilds the filter from every control each time.
    connect(history_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { history_query->set_search(text); });
    const auto refilter = [this] { apply_history_filter(); };
    connect(history_status, &QComboBox::currentIndexChanged, this, refilter);
    // Ticking a box both enables its date edit and refilters. The filter reads isChecked(), so a
    // date changed while its box is unticked refilters without changing the result.
    connect(history_from_check, &QCheckBox::toggled, history_from, &QWidget::setEnabled);
    connect(history_to_check, &QCheckBox::toggled, history_to, &QWidget::setEnabled);
    connect(history_from_check, &QCheckBox::toggled, this, refilter);
    connect(history_to_check, &QCheckBox::toggled, this, refilter);
    connect(history_from, &QDateEdit::dateChanged, this, refilter);
    connect(history_to, &QDateEdit::dateChanged, this, refilter);
}

void VelmoraQt::apply_history_filter() {
    const QString status = history_status->currentData().toString();
    const std::optional<QDate> from =
        history_from_check->isChecked() ? std::optional(history_from->date()) : std::nullopt;
    const std::optional<QDate> to =
        history_to_check->isChecked() ? std::optional(history_to->date()) : std::nullopt;
    // With no status and neither date ticked, the filter is cleared rather than set to a predicate
    // that accepts every row.
    if (status.isEmpty() && !from && !to) {
        history_query->set_filter({});
        return;
    }
    // Status is converted to std::string once here, not for each row. The dates are captured as
    // they are now, so a later change only counts after the next call.
    history_query->set_filter([status = status.toStdString(), from, to](const Row& r) {
        if (!status.empty() && r.status != status) {
            return false;
        }
        if (from || to) {
            // A date that cannot be read is outside every range asked for.
            const QDate day = day_of(r.date);
            // Both bounds are inclusive: a day equal to from or to passes. If from is after to, no
            // row passes.
            if (!day.isValid() || (from && day < *from) || (to && day > *to)) {
                return false;
            }
        }
        return true;
    });
}

void VelmoraQt::update_history_summary() {
    // The total is of the amounts claimed, the figure the "Monto" column shows.
    double total = 0;
    // rowCount() counts only the rows now shown, while rows().size() counts every loaded row. For
    // example, 3 shown rows of 10 with amounts 100, 250.5 and -50 give "3 de 10 gastos" and a
    // total of 300.5.
    const int shown = history_model->rowCount();
    for (int r = 0; r < shown; ++r) {
        total += history_model->row_at(r).amount;
    }
    history_summary->setText(QStringLiteral("%1 de %2 gastos · Total: %3")
                                 .arg(shown)
                                 .arg(history_model->rows().size())
                                 .arg(format_money(total)));
}

void VelmoraQt::export_history() {
    std::vector<ExportExpense> rows;
    // Only the rows now shown are exported, in the order the query gives them. An empty list is
    // still handed to the export dialog.
    for (const Row* row : history_query->shown_rows()) {
        rows.push_back(export_row(*row));
    }
    export_with_dialog(this, QStringLiteral("gastos"), rows);
}
