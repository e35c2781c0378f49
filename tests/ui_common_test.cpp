// The display and input helpers shared by every window, each checked against a table of cases,
// and the read-only record model behind every list.
#include <gtest/gtest.h>

#include <QColor>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui_common.h"

// Readable failure messages for Qt texts.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The literals in this file are UTF-8, so non-ASCII cases such as "Sí" or other-script digits need
// fromUtf8 to become the right QString.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Compares bit patterns: unlike ==, this tells -0.0 from 0.0 and checks a read value exactly.
bool same_double(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The largest finite double.
constexpr double kMax = std::numeric_limits<double>::max();
// The smallest positive double, a subnormal.
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// Rounding goes to whole units with ties to even (1234.5 gives "$1,234", 1235.5 gives "$1,236").
// The sign comes after the dollar sign, and a value that rounds to zero from below keeps its minus
// sign: -0.4 gives "$-0".
TEST(FormatMoney, WholeUnitsTiesToEvenCommasAndTheSignAfterTheDollar) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1234.5, "$1,234"},
        {1235.5, "$1,236"},
        {1000000, "$1,000,000"},
        {-1500, "$-1,500"},
        {-0.4, "$-0"},
        {-0.0, "$-0"},
        {0, "$0"},
        {0.5, "$0"},
        {1.5, "$2"},
        {2.5, "$2"},
        {-2.5, "$-2"},
        {0.49999999999999994, "$0"},
        {999.5, "$1,000"},
        {999.4, "$999"},
        {12, "$12"},
        {123, "$123"},
        {1234, "$1,234"},
        {123456, "$123,456"},
        {1234567.89, "$1,234,568"},
        {-1234567.5, "$-1,234,568"},
        {-999999.5, "$-1,000,000"},
        {4503599627370497.0, "$4,503,599,627,370,497"},
        {1e16, "$10,000,000,000,000,000"},
        {1e21, "$1,000,000,000,000,000,000,000"},
    };
    // The value is printed with each failure, so the case that failed can be identified.
    for (const auto& c : cases) {
        EXPECT_EQ(format_money(c.value), u(c.text)) << c.value;
    }
    // The largest double, digit for digit, grouped by three.
    const QString max = format_money(kMax);
    EXPECT_TRUE(max.startsWith(
        u("$179,769,313,486,231,570,814,527,423,731,704,356,798,070,567,525,844,996,598,917,")))
        << max.toStdString();
    // The largest double has 309 integer digits, which need (309 - 1) / 3 = 102 commas, plus 1 for
    // the dollar sign.
    EXPECT_EQ(max.size(), 1 + 309 + 102);
}

TEST(ReadAmount, AcceptsTheNumberGrammarInAnyScriptAndNothingElse) {
    // The accepted grammar, as the cases show, is: an optional sign, digits with single
    // underscores only between digits, an optional point with digits on at least one side, and an
    // optional exponent of the same digit form. Surrounding Unicode white space is trimmed, and
    // decimal digits of any script count. Infinity, NaN, other bases and overflow are refused;
    // underflow reads as zero.
    const struct {
        const char* text;
        // nullopt means the text must be refused.
        std::optional<double> value;
    } cases[] = {
        // The expense form's table.
        {"250", 250},
        {"  250.75  ", 250.75},
        {"+3", 3},
        {"-40", -40},
        {"0", 0},
        {".5", 0.5},
        {"12.", 12},
        {"1_000", 1000},
        {"1e3", 1000},
        {"1.5E-2", 0.015},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"12,5", std::nullopt},
        {"1,000", std::nullopt},
        {"$100", std::nullopt},
        {"1 000", std::nullopt},
        {"0x10", std::nullopt},
        {".", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"1__000", std::nullopt},
        {"inf", std::nullopt},
        {"INF", std::nullopt},
        {"-inf", std::nullopt},
        {"+Infinity", std::nullopt},
        {"infinity", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"-nan", std::nullopt},
        {"+NAN", std::nullopt},
        {"1e309", std::nullopt},
        // More of the grammar.
        {"\t250.75\n", 250.75},
        {"-.5", -0.5},
        {"+12.", 12},
        {"007", 7},
        {"1_000.000_1", 1000.0001},
        {"1E+2", 100},
        {"1e1_0", 1e10},
        {"1_0e1_0", 1e11},
        {"1e0000000000000000000003", 1000},
        {"0.1", 0.1},
        {"0.30000000000000004", 0.30000000000000004},
        {"9007199254740993", 9007199254740992.0},  // nearest double, ties to even
        {"123456789012345.6", 123456789012345.6},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"+.", std::nullopt},
        {"-.e1", std::nullopt},
        {"e3", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1e-", std::nullopt},
        {"1E+_3", std::nullopt},
        {"1_.5", std::nullopt},
        {"1._5", std::nullopt},
        {"._5", std::nullopt},
        {"1e_1", std::nullopt},
        {"1_e1", std::nullopt},
        {"1e1_", std::nullopt},
        {"1e1__0", std::nullopt},
        {"0X1p3", std::nullopt},
        {"0b101", std::nullopt},
        {"nan(123)", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e1.5", std::nullopt},
        {"1e1e1", std::nullopt},
        {"100$", std::nullopt},
        {"12abc", std::nullopt},
        {"abc", std::nullopt},
        {"1d3", std::nullopt},
        // Decimal digits of other scripts, alone or mixed, in the number and the exponent.
        {"٣٤", 34},
        {"١٢.٥", 12.5},
        {"１２", 12},
        {"１_０００", 1000},
        {"१२३", 123},
        {"۱۲", 12},
        {"𝟏𝟐", 12},
        {"1٢3", 123},
        {"١e٣", 1000},
        // Characters that look like parts of a number but are not digits, signs or points.
        {"１．５", std::nullopt},
        {"1ｅ3", std::nullopt},
        {"＋5", std::nullopt},
        {"−5", std::nullopt},
        {"١٢٫٥", std::nullopt},
        {"²", std::nullopt},
        {"½", std::nullopt},
        {"Ⅻ", std::nullopt},
        {"1\u0301", std::nullopt},
        // Unicode white space around the number is removed; inside it, or other invisibles, refuse.
        {"\u3000１２\u00A0", 12},
        {"\u2003-7.25\u2029", -7.25},
        {"\u0085 5\u202F", 5},
        {"\x1f"
         "12\x1c",
         12},
        {"1\u00A0000", std::nullopt},
        {"12\u200B", std::nullopt},
        {"12\uFEFF", std::nullopt},
        {"\u3000", std::nullopt},
        // Too small to represent reads as 0; too large is refused.
        {"1e-400", 0},
        {"1e-99999999999999999999", 0},
        {"2e-324", 0},
        {"3e-324", kTiny},
        {"4.9e-324", kTiny},
        {"0e999999999", 0},
        {"1.7976931348623157e308", kMax},
        {"1.7976931348623158e308", kMax},
        {"1.7976931348623159e308", std::nullopt},
        {"-1e309", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = read_amount(u(c.text));
        // Acceptance is checked for every case, and the value only when both sides have one.
        EXPECT_EQ(got.has_value(), c.value.has_value()) << "'" << c.text << "'";
        if (got && c.value) {
            // The value is compared bit for bit, so "-0" against 0 or a neighbouring double would
            // fail.
            EXPECT_TRUE(same_double(*got, *c.value)) << "'" << c.text << "' read as " << *got;
        }
    }

    // Long texts: the digits count, however many there are.
    EXPECT_EQ(read_amount(QString("0.") + QString(330, '0') + "1"), 0.0);
    // Four hundred nines are about 1e400, past the largest double, so the text is refused.
    EXPECT_EQ(read_amount(QString(400, '9')), std::nullopt);
    // Leading zeros do not count against any length limit: 300 zeros followed by 42 read as 42.
    EXPECT_EQ(read_amount(QString(300, '0') + "42"), 42.0);
    // Negative zero and negative underflow keep their sign, as the nearest double does.
    EXPECT_TRUE(same_double(read_amount(u("-0")).value_or(1), -0.0));
    // -1e-400 is too small to represent and rounds to zero with its sign kept.
    EXPECT_TRUE(same_double(read_amount(u("-1e-400")).value_or(1), -0.0));
    // A byte-order mark is not white space (built directly: UTF-8 decoding would drop it).
    EXPECT_EQ(read_amount(QChar(0xFEFF) + u("12")), std::nullopt);
}

// The text put into the amount field when an expense is edited.
TEST(AmountToText, ShortestTextPlainInTheMiddleRangeExponentOutside) {
    // Within magnitudes from 1e-4 up to, but not including, 1e16, the text is plain, and whole
    // values get ".0". Outside that range, exponent form is used with at least two exponent
    // digits. The digits are always the shortest that read back as the same double: 1e15 gives
    // "1000000000000000.0", 1e16 gives "1e+16", and 9.999999999999999e-05, just below 1e-4, uses
    // the exponent.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1500.0, "1500.0"},
        {1234.5, "1234.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-1500.0, "-1500.0"},
        {1e16, "1e+16"},
        {5e-05, "5e-05"},
        {-5e-05, "-5e-05"},
        {0.0001, "0.0001"},
        {-0.0001, "-0.0001"},
        {9.999999999999999e-05, "9.999999999999999e-05"},
        {123456789012345.6, "123456789012345.6"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e15, "1000000000000000.0"},
        {1e-05, "1e-05"},
        {0.1, "0.1"},
        {0.5, "0.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"},
        {2.0 / 3, "0.6666666666666666"},
        {100.0, "100.0"},
        {0.00012345, "0.00012345"},
        {1.23456e-8, "1.23456e-08"},
        {1e22, "1e+22"},
        {12345678901234567890.0, "1.2345678901234567e+19"},
        {1.5e300, "1.5e+300"},
        {1e100, "1e+100"},
        {kMax, "1.7976931348623157e+308"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {kTiny, "5e-324"},
    };
    for (const auto& c : cases) {
        // Each case is printed with its failure.
        EXPECT_EQ(amount_to_text(c.value), u(c.text)) << c.text;
    }
}

TEST(AmountToText, EveryFiniteValueReadsBackAsTheSameDouble) {
    // Edge values come first: both zeros, the smallest subnormal and the largest double with both
    // signs, and values on either side of the 1e-4 and 1e16 limits.
    std::vector<double> values = {0.0, -0.0, kTiny, -kTiny, kMax, -kMax, 0.1, 1e-4, 1e16, 9.5e15, 1e-5};
    // Every power of ten from the subnormal 1e-323 up to 1e308 is added, each with a non-round
    // negative value one decade lower.
    for (int e = -323; e <= 308; ++e) {
        values.push_back(std::pow(10.0, e));
        values.push_back(-3.7 * std::pow(10.0, e - 1));
    }
    // A fixed seed makes the random values the same on every run.
    std::mt19937_64 random(20240305);
    while (values.size() < 20000) {
        // Random 64-bit patterns read as doubles cover every exponent and sign. NaN and infinity
        // are skipped because only finite values are claimed to round-trip.
        const double v = std::bit_cast<double>(random());
        if (std::isfinite(v)) {
            values.push_back(v);
        }
    }
    // The plain form needs digits on both sides of the point, so a whole number must end in ".0".
    static const std::regex plain(R"(-?\d+\.\d+)");
    // The exponent form has one leading digit, an optional fraction, and a signed exponent of two
    // or three digits, as in "5e-324" or "1.7976931348623157e+308".
    static const std::regex exponent(R"(-?\d(\.\d+)?e[+-]\d{2,3})");
    for (const double v : values) {
        const QString text = amount_to_text(v);
        const auto back = read_amount(text);
        ASSERT_TRUE(back.has_value()) << text.toStdString();
        ASSERT_TRUE(same_double(*back, v)) << text.toStdString();
        const double magnitude = std::fabs(v);
        // Zero of either sign counts as middle range, matching the "0.0" and "-0.0" cases above.
        const bool middle = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
        ASSERT_TRUE(std::regex_match(text.toStdString(), middle ? plain : exponent)) << text.toStdString();
    }
}

// Texts a person reads and types do not follow the process locale: a German locale writes
// 1,5 for one and a half, yet the program reads "1.5" and shows "$1,234".
void expect_locale_independent() {
    // The point is read as a decimal point even under a comma locale, and "1_000.25e1" reads as
    // 1000.25 × 10 = 10002.5.
    EXPECT_EQ(read_amount(u("1.5")), 1.5);
    EXPECT_EQ(read_amount(u("1_000.25e1")), 10002.5);
    // A comma is still refused, even when the locale would write one.
    EXPECT_EQ(read_amount(u("1,5")), std::nullopt);
    EXPECT_EQ(format_money(1234.5), u("$1,234"));
    EXPECT_EQ(format_money(-1234567.5), u("$-1,234,568"));
    EXPECT_EQ(amount_to_text(1234.5), u("1234.5"));
    EXPECT_EQ(amount_to_text(5e-05), u("5e-05"));
}

TEST(LocaleIndependence, QtDefaultLocaleIsIgnored) {
    // The current default is kept so it can be put back at the end.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // This confirms the German default really uses a comma, so the checks run against a comma
    // locale.
    ASSERT_EQ(QLocale().decimalPoint(), u(","));
    expect_locale_independent();
    QLocale::setDefault(saved);
}

TEST(LocaleIndependence, ProcessLocaleIsIgnored) {
    // Declared before restore, so it is destroyed after it: the locale and LOCPATH are reset
    // before the directory holding the compiled locale is removed.
    QTemporaryDir locales;
    // Puts back the process locale and LOCPATH however the test ends, so a failure here cannot
    // leak a German locale into the tests that run after it.
    struct Restore {
        // Captured when restore is constructed, before anything here changes the locale.
        std::string locale = std::setlocale(LC_ALL, nullptr);
        QByteArray locpath = qgetenv("LOCPATH");
        // Tracked apart from the value, so an unset LOCPATH is unset again rather than set to an
        // empty string.
        bool had_locpath = qEnvironmentVariableIsSet("LOCPATH");
        ~Restore() {
            std::setlocale(LC_ALL, locale.c_str());
            if (had_locpath) {
                qputenv("LOCPATH", locpath);
            } else {
                qunsetenv("LOCPATH");
            }
        }
    } restore;
    // setlocale returns null when the locale is not available.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        // Not installed: compile it into a temporary directory from the system's locale sources
        // (Debian's `locales` package, which scripts/bootstrap installs).
        ASSERT_TRUE(locales.isValid());
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + locales.path().toStdString() + "/de_DE.UTF-8' >/dev/null 2>&1";
        // LOCPATH, which glibc searches for locales, is pointed at the directory only when
        // localedef succeeded.
        if (std::system(command.c_str()) == 0) {
            qputenv("LOCPATH", locales.path().toUtf8());
        }
        // A skip here would let the one check against a comma-decimal process locale pass unseen.
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
            << "no German locale installed and localedef could not build one (is the `locales` "
               "package installed?)";
    }
    // Confirms that the C library now writes a comma as its decimal point.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    expect_locale_independent();
}

TEST(StatusBackground, ApprovedGreenRejectedRedEverythingElseYellow) {
    const QColor green(200, 255, 200), red(255, 200, 200), yellow(255, 255, 200);
    const struct {
        const char* status;
        QColor colour;
    } cases[] = {
        {"Aprobado", green},          {"Rechazado", red},   {"Pendiente", yellow},
        {"Aprobado Parcial", yellow}, {"aprobado", yellow}, {"Aprobado ", yellow},
        {"RECHAZADO", yellow},        {"", yellow},         {"Cerrada", yellow},
    };
    // Only the exact texts match: a different case or a trailing space falls back to yellow, as
    // does the empty text.
    for (const auto& c : cases) {
        EXPECT_EQ(status_background(u(c.status)), c.colour) << c.status;
    }
}

// Zero of either sign and every positive value are green; any value below zero, down to -kTiny, is
// red.
TEST(RemainingColor, GreenFromZeroUpRedBelow) {
    const struct {
        double remaining;
        QColor colour;
    } cases[] = {
        {0, QColor(Qt::green)},     {-0.0, QColor(Qt::green)}, {100, QColor(Qt::green)},
        {kTiny, QColor(Qt::green)}, {kMax, QColor(Qt::green)}, {-0.01, QColor(Qt::red)},
        {-kTiny, QColor(Qt::red)},  {-1500, QColor(Qt::red)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remaining_color(c.remaining), c.colour) << c.remaining;
    }
}

// An absent or empty path shows "No"; any non-empty path, even a single blank, shows "Sí".
TEST(ReceiptIndicator, YesOnlyForAPresentNonEmptyPath) {
    const struct {
        std::optional<std::string> path;
        const char* text;
    } cases[] = {
        {std::nullopt, "No"}, {"", "No"}, {"x", "Sí"}, {" ", "Sí"}, {"receipts/receipt_1700000000.jpg", "Sí"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(receipt_indicator(c.path), u(c.text)) << c.path.value_or("<none>");
    }
}

// The label is the code, then " - ", then the description. A missing or empty description leaves
// the separator at the end, and a description is never trimmed.
TEST(OrderLabel, CodeBlankHyphenBlankDescription) {
    const struct {
        const char* code;
        std::optional<std::string> description;
        const char* text;
    } cases[] = {
        {"OC-1", "Obra norte", "OC-1 - Obra norte"},
        {"OC-2", "", "OC-2 - "},
        {"OC-3", std::nullopt, "OC-3 - "},
        {"ñ 🧾", " - ", "ñ 🧾 -  - "},
    };
    for (const auto& c : cases) {
        // The row's fields follow the order helper below: id, code, description, budget, spent and
        // status.
        EXPECT_EQ(order_label({1, c.code, c.description, 0, 0, "Abierta"}), u(c.text)) << c.text;
    }
}

TEST(ExpenseView, BuiltFromEitherRowWithTheOrderCode) {
    // A history row carries its order's code itself, so expense_view takes it from the row.
    const database::ExpenseHistoryRow history{
        7, 12.5, "Peaje", "ruta", "receipts/r.jpg", "2024-03-05 14:07:09", "OC-9", "Aprobado", 12.5};
    const database::OrderExpenseRow order_row{
        8, -3, "Otros", std::nullopt, std::nullopt, "2024-03-05 14:07:10", "Pendiente", 0};
    const auto a = expense_view(history);
    EXPECT_EQ(a.id, 7);
    EXPECT_EQ(a.amount, 12.5);
    EXPECT_EQ(a.category, "Peaje");
    EXPECT_EQ(a.description, "ruta");
    EXPECT_EQ(a.receipt_path, "receipts/r.jpg");
    EXPECT_EQ(a.date, "2024-03-05 14:07:09");
    EXPECT_EQ(a.code, "OC-9");
    // An order row has no code of its own, so the code comes from the second argument.
    const auto b = expense_view(order_row, "OC-4");
    EXPECT_EQ(b.id, 8);
    EXPECT_EQ(b.amount, -3);
    EXPECT_EQ(b.category, "Otros");
    EXPECT_EQ(b.description, std::nullopt);
    EXPECT_EQ(b.receipt_path, std::nullopt);
    EXPECT_EQ(b.date, "2024-03-05 14:07:10");
    EXPECT_EQ(b.code, "OC-4");
}

// Placeholders inside the texts are not expanded a second time.
TEST(FailureText, NamesTheActionAndTheReasonVerbatim) {
    // The result is "No se pudo ", then the action, then a period, a blank line and the reason.
    // Placeholders such as %1 and markup are kept as typed, and an empty reason leaves the text
    // ending in the blank line.
    const struct {
        const char* action;
        const char* reason;
        const char* text;
    } cases[] = {
        {"guardar el gasto", "database is locked", "No se pudo guardar el gasto.\n\ndatabase is locked"},
        {"abrir /tmp/%1/%2", "disk %1 full", "No se pudo abrir /tmp/%1/%2.\n\ndisk %1 full"},
        {"crear la OC", "", "No se pudo crear la OC.\n\n"},
        {"guardar <b>ñ</b>", "fallo ñ", "No se pudo guardar <b>ñ</b>.\n\nfallo ñ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_text(u(c.action), std::runtime_error(c.reason)), u(c.text)) << c.text;
    }
}

database::OrderSummaryRow order(std::int64_t id, double budget, double spent, const char* status) {
    // Gives code "OC-" followed by the id and no description; order(2, 100, 150.5, ...) has code
    // "OC-2".
    return {id, "OC-" + std::to_string(id), std::nullopt, budget, spent, status};
}

TEST(RecordModel, ShowsTheRowsItWasLastGivenAndKeepsTheRecordOnTheFirstCellOnly) {
    RecordModel<database::OrderSummaryRow> model(
        order_columns(true), [](const database::OrderSummaryRow& r) { return QVariant::fromValue(r); },
        nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    // With mark_closed on, the order columns are the five headers checked below.
    ASSERT_EQ(model.columnCount(), 5);
    const char* headers[] = {"Código", "Descripción", "Presupuesto", "Gastado", "Disponible"};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), u(headers[c]));
    }

    model.set_rows(
        {order(1, 1000, 250, "Abierta"), order(2, 100, 150.5, "Abierta"), order(3, 500, 0, "Cerrada")});
    ASSERT_EQ(model.rowCount(), 3);
    const auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
        return model.data(model.index(row, column), role);
    };
    EXPECT_EQ(cell(0, 0).toString(), u("OC-1"));
    EXPECT_EQ(cell(0, 1).toString(), u(""));
    EXPECT_EQ(cell(0, 2).toString(), u("$1,000"));
    EXPECT_EQ(cell(0, 3).toString(), u("$250"));
    EXPECT_EQ(cell(0, 4).toString(), u("$750"));
    EXPECT_EQ(cell(0, 4, Qt::ForegroundRole).value<QColor>(), QColor(Qt::green));
    EXPECT_EQ(cell(1, 4).toString(), u("$-50"));
    EXPECT_EQ(cell(1, 4, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(cell(2, 4).toString(), u("$500 (CERRADA)"));
    EXPECT_EQ(cell(2, 4, Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
    // Only the remaining column sets a foreground colour.
    EXPECT_FALSE(cell(0, 0, Qt::ForegroundRole).isValid());

    for (int row = 0; row < 3; ++row) {
        // The whole row travels in UserRole on column 0 only, so code that handles a selection
        // reads the record from the first cell.
        const auto record = cell(row, 0, Qt::UserRole);
        ASSERT_TRUE(record.canConvert<database::OrderSummaryRow>());
        EXPECT_EQ(record.value<database::OrderSummaryRow>().id, row + 1);
        for (int column = 1; column < 5; ++column) {
            EXPECT_FALSE(cell(row, column, Qt::UserRole).isValid()) << row << "," << column;
        }
    }

    // A reload with fewer rows leaves exactly those.
    model.set_rows({order(7, 10, 0, "Abierta")});
    // set_rows replaces the old rows instead of appending to them.
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(cell(0, 0).toString(), u("OC-7"));
    EXPECT_EQ(cell(0, 0, Qt::UserRole).value<database::OrderSummaryRow>().id, 7);
    // An empty list leaves the model with no rows.
    model.set_rows({});
    EXPECT_EQ(model.rowCount(), 0);

    // Without mark_closed a closed order looks like an open one; without a record function the
    // first cell carries nothing.
    RecordModel<database::OrderSummaryRow> plain(order_columns(false), {}, nullptr);
    // With mark_closed off, 500 - 600 gives "$-100" in red, with no closed tag and no gray.
    plain.set_rows({order(3, 500, 600, "Cerrada")});
    EXPECT_EQ(plain.data(plain.index(0, 4), Qt::DisplayRole).toString(), u("$-100"));
    EXPECT_EQ(plain.data(plain.index(0, 4), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // An empty record function leaves UserRole invalid on the first cell.
    EXPECT_FALSE(plain.data(plain.index(0, 0), Qt::UserRole).isValid());
}

}  // namespace
