#include "ui/record_query.h"

#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>

#include <QRegularExpression>
#include <array>
#include <cstring>
#include <memory>

namespace {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one code point at `i`, moving past it; an invalid byte reads as U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
    if (b0 >= 0x80 && extra == 0) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = extra == 3 ? (b0 & 0x07) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x1F);
    std::size_t k = i + 1;
    for (; extra > 0; --extra, ++k) {
        if (k >= s.size() || (byte(k) & 0xC0) != 0x80) {
            i = k;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(k) & 0x3F);
    }
    i = k;
    return c;
}

// The folded form of one code point outside ASCII: its base letter without marks, in lower
// case; 0 for a combining mark, which is dropped.
char32_t fold_code_point(char32_t c) {
    if (QChar::category(c) == QChar::Mark_NonSpacing || QChar::category(c) == QChar::Mark_Enclosing ||
        QChar::category(c) == QChar::Mark_SpacingCombining) {
        return 0;
    }
    // Canonical forms are a base letter and its marks (é = e + ´); compatibility forms of one
    // letter (fullwidth, superscript) fold to it too. Ligatures keep their own form.
    const QString parts = QChar::decomposition(c);
    const bool single = parts.size() == 1 || (parts.size() == 2 && parts.at(0).isHighSurrogate());
    if (QChar::decompositionTag(c) == QChar::Canonical ||
        (QChar::decompositionTag(c) == QChar::Compat && single)) {
        if (!parts.isEmpty()) {
            const char32_t base = parts.at(0).isHighSurrogate() && parts.size() > 1
                                      ? QChar::surrogateToUcs4(parts.at(0), parts.at(1))
                                      : parts.at(0).unicode();
            return fold_code_point(base);
        }
    }
    return QChar::toCaseFolded(c);
}

// Folded forms of the Basic Multilingual Plane, worked out once: Spanish text folds with a
// table lookup per accented letter.
const std::array<char32_t, 0x10000>& bmp_table() {
    static const auto table = [] {
        auto t = std::make_unique<std::array<char32_t, 0x10000>>();
        for (char32_t c = 0; c < 0x10000; ++c) {
            (*t)[c] = c < 0x80 ? c : (c >= 0xD800 && c < 0xE000) ? 0xFFFD : fold_code_point(c);
        }
        return t;
    }();
    return *table;
}

}  // namespace

std::string fold_for_search(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += b < 0x20 || b == 0x7F    ? ' '
                   : (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32)
                                            : static_cast<char>(b);
            ++i;
            continue;
        }
        const char32_t c = next_code_point(utf8, i);
        const char32_t folded = c < 0x10000 ? bmp_table()[c] : fold_code_point(c);
        if (folded != 0) {
            append_utf8(out, folded);
        }
    }
    return out;
}

std::vector<std::string> search_words(const QString& text) {
    std::vector<std::string> words;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        std::string folded = fold_for_search(word.toStdString());
        if (!folded.empty()) {
            words.push_back(std::move(folded));
        }
    }
    return words;
}

void SearchIndex::clear() {
    text_.clear();
    starts_.assign(1, 0);
}

void SearchIndex::add(std::string_view utf8) {
    text_ += fold_for_search(utf8);
    // A blank between fields, so a word never spans two of them.
    text_ += ' ';
}

void SearchIndex::end_row() {
    // Folded text has no control characters, so this byte never belongs to a word.
    text_ += '\n';
    starts_.push_back(text_.size());
}

std::vector<char> SearchIndex::matches(const std::vector<std::string>& words) const {
    const std::size_t rows = size();
    std::vector<char> hits(rows, 1);
    std::vector<char> found(rows);
    for (const std::string& word : words) {
        std::fill(found.begin(), found.end(), 0);
        // One pass over the whole buffer per word; after a hit the search resumes at the next
        // record, so a record costs at most one successful match.
        const char* base = text_.data();
        std::size_t pos = 0;
        std::size_t row = 0;
        while (pos < text_.size()) {
            const void* hit = memmem(base + pos, text_.size() - pos, word.data(), word.size());
            if (hit == nullptr) {
                break;
            }
            const auto offset = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
            row = static_cast<std::size_t>(
                      std::upper_bound(starts_.begin() + static_cast<long>(row), starts_.end(), offset) -
                      starts_.begin()) -
                  1;
            found[row] = 1;
            pos = starts_[row + 1];
        }
        for (std::size_t r = 0; r < rows; ++r) {
            hits[r] = static_cast<char>(hits[r] & found[r]);
        }
    }
    return hits;
}

void enable_header_sorting(QTableView* view) {
    // Without this, enabling sorting would sort at once by the header's default column.
    view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view->setSortingEnabled(true);
}

QLineEdit* make_search_field(QWidget* scope) {
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("search"));
    field->setPlaceholderText(QStringLiteral("Buscar…"));
    field->setClearButtonEnabled(true);
    auto* shortcut = new QShortcut(QKeySequence::Find, scope);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, field, [field] {
        field->setFocus(Qt::ShortcutFocusReason);
        field->selectAll();
    });
    return field;
}

RecordQuery<database::OrderExpenseRow>* make_order_expense_query(
    RecordModel<database::OrderExpenseRow>* model, const std::string& code) {
    using Row = database::OrderExpenseRow;
    using Query = RecordQuery<Row>;
    std::vector<Query::Sort> sorts = {
        Query::by_value([](const Row& r) -> const std::string& { return r.date; }),
        Query::by_text([](const Row& r) -> const std::string& { return r.category; }),
        Query::by_value([](const Row& r) { return r.amount; }),
        Query::by_text([](const Row& r) { return r.description.value_or(std::string()); }),
        Query::by_value([](const Row& r) -> const std::string& { return r.status; }),
        Query::by_value([](const Row& r) { return has_receipt(r.receipt_path); }),
    };
    return new Query(model, std::move(sorts), [code](const Row& r, SearchIndex& index) {
        index.add(code);
        index.add(r.category);
        if (r.description) {
            index.add(*r.description);
        }
    });
}
