// Search, filter and sort over a read-only record table, fast enough to run at every keystroke
// over 200,000 records: each record's searchable text is folded (lower case, accents removed)
// once per load into one buffer, and a search is a byte search over that buffer.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui_common.h"

// Lower case without accents, as UTF-8: "Alimentación" becomes "alimentacion". Line breaks and
// other control characters become blanks.
std::string fold_for_search(std::string_view utf8);
// The words of a search as typed, each folded; blanks separate words.
std::vector<std::string> search_words(const QString& text);

// The folded searchable text of every record, one after another.
class SearchIndex {
public:
    void clear();
    // Adds the next record's text; several fields may be added to one record before `end_row`.
    void add(std::string_view utf8);
    void end_row();
    std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    // For each record, whether its text contains every word (no words: every record).
    std::vector<char> matches(const std::vector<std::string>& words) const;

private:
    std::string text_;
    std::vector<std::size_t> starts_;  // where each record's text begins, and one past the last
};

// Drives what a RecordModel shows: the rows whose folded text contains every word searched and
// that pass the owner's filter, in the order of the column last sorted (load order before any
// sort). A new load keeps the search, the filter and the sort.
template <class Row>
class RecordQuery : public QObject {
public:
    using Less = std::function<bool(const Row&, const Row&)>;
    using Key = std::function<std::string(const Row&)>;
    // How a column sorts: by a number or other value (`less`), or by a text key worked out once
    // per sort for every record (`key`). Neither: the column does not sort.
    struct Sort {
        Less less;
        Key key;
    };
    // A column that sorts by the value `field` gives: a number, or a text whose byte order is the
    // order wanted (stored dates, statuses).
    template <class Field>
    static Sort by_value(Field field) {
        return {Less([field](const Row& a, const Row& b) { return field(a) < field(b); }), {}};
    }
    // A column that sorts by its text as a person reads it: ignoring case and accents.
    template <class Field>
    static Sort by_text(Field field) {
        return {{}, Key([field](const Row& r) { return fold_for_search(field(r)); })};
    }
    using Text = std::function<void(const Row&, SearchIndex&)>;
    using Filter = std::function<bool(const Row&)>;

    // `sorts` has one entry per column; `text` adds a record's searchable fields to the index.
    RecordQuery(RecordModel<Row>* model, std::vector<Sort> sorts, Text text)
        : QObject(model), model_(model), sorts_(std::move(sorts)), text_(std::move(text)) {
        model_->set_sort_handler([this](int column, Qt::SortOrder order) { sort(column, order); });
    }

    // Loads new records and shows them through the current search, filter and sort.
    void reload(std::vector<Row> rows) {
        index_.clear();
        for (const Row& row : rows) {
            text_(row, index_);
            index_.end_row();
        }
        model_->set_rows(std::move(rows));
        order_records();
        apply();
    }
    void set_search(const QString& text) {
        words_ = search_words(text);
        apply();
    }
    void set_filter(Filter filter) {
        filter_ = std::move(filter);
        apply();
    }
    // Column -1 is load order.
    void sort(int column, Qt::SortOrder order) {
        column_ = column;
        order_ = order;
        order_records();
        apply();
    }

    // The records shown, in table order.
    std::vector<const Row*> shown_rows() const {
        std::vector<const Row*> out;
        out.reserve(static_cast<std::size_t>(model_->rowCount()));
        for (int r = 0; r < model_->rowCount(); ++r) {
            out.push_back(&model_->row_at(r));
        }
        return out;
    }
    // Runs after every change of what is shown.
    std::function<void()> on_shown;

private:
    void order_records() {
        const auto& rows = model_->rows();
        sorted_.resize(rows.size());
        std::iota(sorted_.begin(), sorted_.end(), 0);
        if (column_ < 0 || static_cast<std::size_t>(column_) >= sorts_.size()) {
            return;
        }
        const Sort& column_sort = sorts_[static_cast<std::size_t>(column_)];
        if (column_sort.key) {
            std::vector<std::string> keys;
            keys.reserve(rows.size());
            for (const Row& row : rows) {
                keys.push_back(column_sort.key(row));
            }
            sort_by([&](int a, int b) {
                return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
            });
        } else if (column_sort.less) {
            sort_by([&](int a, int b) {
                return column_sort.less(rows[static_cast<std::size_t>(a)], rows[static_cast<std::size_t>(b)]);
            });
        }
    }

    // Stable both ways, so equal values keep load order (newest first) in either direction.
    template <class Less2>
    void sort_by(Less2 less) {
        if (order_ == Qt::AscendingOrder) {
            std::stable_sort(sorted_.begin(), sorted_.end(), less);
        } else {
            std::stable_sort(sorted_.begin(), sorted_.end(), [&](int a, int b) { return less(b, a); });
        }
    }

    void apply() {
        const auto& rows = model_->rows();
        const std::vector<char> hits = index_.matches(words_);
        std::vector<int> shown;
        shown.reserve(rows.size());
        for (int r : sorted_) {
            if (hits[static_cast<std::size_t>(r)] &&
                (!filter_ || filter_(rows[static_cast<std::size_t>(r)]))) {
                shown.push_back(r);
            }
        }
        model_->set_shown(std::move(shown));
        if (on_shown) {
            on_shown();
        }
    }

    RecordModel<Row>* model_;
    std::vector<Sort> sorts_;
    Text text_;
    Filter filter_;
    SearchIndex index_;
    std::vector<std::string> words_;
    std::vector<int> sorted_;
    int column_ = -1;
    Qt::SortOrder order_ = Qt::AscendingOrder;
};

// Makes a table's header clicks sort through its model: the first click on a column sorts
// upwards, a second one reverses it. Load order until the first click.
void enable_header_sorting(QTableView* view);

// A search field: placeholder "Buscar…", a clear button, and Ctrl+F anywhere in `scope` brings
// the cursor to it with its text selected.
QLineEdit* make_search_field(QWidget* scope);

// The query of an order's expense table: searched by the order's code, category and
// description; sorted by date, category, amount, description, status, receipt.
RecordQuery<database::OrderExpenseRow>* make_order_expense_query(
    RecordModel<database::OrderExpenseRow>* model, const std::string& code);
