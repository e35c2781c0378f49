/*
 * Writes expense rows to a spreadsheet file, either an Excel workbook through libxlsxwriter or a
 * UTF-8 CSV, with the same eight columns in the same order in both. export_with_dialog asks for a
 * path and works out the format, and write_export hands off to write_csv or write_xlsx. The CSV is
 * built whole in memory and saved through QSaveFile. The workbook is written to a ".part" file
 * beside the target and renamed over it only on success. export_row turns history rows and order
 * rows into the ExportExpense both writers read.
 */
#include "ui/table_export.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>

#include <xlsxwriter.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui_common.h"

namespace {

// Written first in every CSV, ahead of the header row, as the UTF-8 byte order mark.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Excel keeps at most this many characters in a cell.
constexpr std::size_t kMaxCellChars = 32767;

// The receipt column reads as it does in the tables.
constexpr std::string_view receipt_text(bool receipt) {
    return receipt ? "Sí" : "No";
}

// Stored dates read "YYYY-MM-DD HH:MM:SS" with an optional fraction of a second.
std::optional<lxw_datetime> parse_date(std::string_view text) {
    // Every field is checked after parsing, so any text that does not fit the format yields
    // nothing and is exported as plain text instead.
    lxw_datetime out{};
    int consumed = 0;
    double seconds = 0;
    // sscanf needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    // sscanf's count of 6 leaves out %n. The check that consumed equals the size rejects trailing
    // text, so a value with anything after the seconds fails.
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%lf%n", &out.year, &out.month, &out.day, &out.hour,
                    &out.min, &seconds, &consumed) != 6 ||
        static_cast<std::size_t>(consumed) != copy.size()) {
        return std::nullopt;
    }
    if (out.year < 1900 || out.year > 9999 || out.month < 1 || out.month > 12 || out.day < 1 ||
        out.day > 31 || out.hour > 23 || out.min > 59 || seconds < 0 || seconds >= 60) {
        return std::nullopt;
    }
    out.sec = seconds;
    return out;
}

// Cuts a text to what a cell keeps, at a character boundary.
std::string cell_text(std::string_view text) {
    // Characters are counted by their lead bytes: any byte that is not a 10xxxxxx continuation
    // byte starts a new code point.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cut falls just before the lead byte of character 32768, so a multibyte character is
        // never split. For example, 40000 two-byte characters keep 65534 bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++chars > kMaxCellChars) {
            return std::string(text.substr(0, i));
        }
    }
    return std::string(text);
}

QString write_xlsx(const QString& path, const std::vector<ExportExpense>& rows) {
    // Kept in a local so that options.tmpdir points into it for the whole life of the workbook.
    const QByteArray temp_dir = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    // Rows go to disk as they are written: 200,000 rows take little memory.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(temp_dir.constData());
    options.use_zip64 = LXW_TRUE;
    const QByteArray file_name = QFile::encodeName(path);
    lxw_workbook* book = workbook_new_opt(file_name.constData(), &options);
    if (book == nullptr) {
        return QStringLiteral("no se pudo crear el libro");
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Gastos");
    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);
    lxw_format* money = workbook_add_format(book);
    format_set_num_format(money, "$#,##0.00");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd hh:mm:ss");

    const auto& headers = export_headers();
    const auto columns = static_cast<lxw_col_t>(headers.size());
    // One width per header, indexed by column, so it must grow with export_headers.
    const double widths[] = {14, 20, 16, 40, 14, 14, 16, 8};
    for (lxw_col_t c = 0; c < columns; ++c) {
        worksheet_set_column(sheet, c, c, widths[c], nullptr);
    }
    for (lxw_col_t c = 0; c < columns; ++c) {
        worksheet_write_string(sheet, 0, c, headers[c].toUtf8().constData(), header);
    }
    worksheet_freeze_panes(sheet, 1, 0);
    // Spans the header row and every data row, so row 0 plus rows.size() data rows.
    worksheet_autofilter(sheet, 0, 0, static_cast<lxw_row_t>(rows.size()), columns - 1);

    // Holds the first write error. Every later write is skipped, and the loop stops at the next
    // row.
    lxw_error failure = LXW_NO_ERROR;
    // Texts go through worksheet_write_string, which never makes a formula of them.
    const auto text = [&](lxw_row_t r, lxw_col_t c, std::string_view value) {
        // Empty texts leave the cell blank rather than writing an empty string.
        if (!value.empty() && failure == LXW_NO_ERROR) {
            failure = worksheet_write_string(sheet, r, c, cell_text(value).c_str(), nullptr);
        }
    };
    const auto number = [&](lxw_row_t r, lxw_col_t c, double value) {
        if (failure == LXW_NO_ERROR) {
            failure = worksheet_write_number(sheet, r, c, value, money);
        }
    };
    for (std::size_t i = 0; i < rows.size() && failure == LXW_NO_ERROR; ++i) {
        const ExportExpense& e = rows[i];
        // Data starts at row 1 because row 0 holds the headers.
        const auto r = static_cast<lxw_row_t>(i + 1);
        text(r, 0, e.code);
        if (auto when = parse_date(e.date)) {
            failure = worksheet_write_datetime(sheet, r, 1, &*when, date);
        } else {
            text(r, 1, e.date);
        }
        text(r, 2, e.category);
        text(r, 3, e.description);
        number(r, 4, e.amount);
        // With no approved amount the cell stays empty rather than showing 0.
        if (e.approved_amount) {
            number(r, 5, *e.approved_amount);
        }
        text(r, 6, e.status);
        text(r, 7, receipt_text(e.receipt));
    }
    // Closed even after a failed write, so the workbook is always released. A write error is
    // reported ahead of a close error.
    const lxw_error closed = workbook_close(book);
    if (failure != LXW_NO_ERROR) {
        return QString::fromUtf8(lxw_strerror(failure));
    }
    if (closed != LXW_NO_ERROR) {
        return QString::fromUtf8(lxw_strerror(closed));
    }
    return {};
}

QString write_csv(const QString& path, const std::vector<ExportExpense>& rows) {
    std::string out(kUtf8Bom);
    // A rough guess of 120 bytes per row, plus room for the header, so appending seldom
    // reallocates.
    out.reserve(rows.size() * 120 + 200);
    const auto& headers = export_headers();
    for (std::size_t c = 0; c < headers.size(); ++c) {
        out += c > 0 ? "," : "";
        out += csv_text_field(headers[c].toStdString());
    }
    out += "\r\n";
    for (const ExportExpense& e : rows) {
        out += csv_text_field(e.code);
        out += ',';
        out += csv_text_field(e.date);
        out += ',';
        out += csv_text_field(e.category);
        out += ',';
        out += csv_text_field(e.description);
        out += ',';
        out += csv_number(e.amount);
        out += ',';
        // With no approved amount the field is empty, keeping the comma count the same on every
        // line.
        out += e.approved_amount ? csv_number(*e.approved_amount) : std::string();
        out += ',';
        out += csv_text_field(e.status);
        out += ',';
        out += receipt_text(e.receipt);
        out += "\r\n";
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves any old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size()) ||
        !file.commit()) {
        return file.errorString();
    }
    return {};
}

}  // namespace

namespace {

// The history's rows and an order's rows carry the same fields; the order's code comes apart.
template <class Row>
ExportExpense export_fields(const Row& row, std::string_view code) {
    // A missing description exports as an empty text.
    return {code,
            row.date,
            row.category,
            row.description ? std::string_view(*row.description) : std::string_view(),
            row.status,
            row.amount,
            row.approved_amount,
            has_receipt(row.receipt_path)};
}

}  // namespace

ExportExpense export_row(const database::ExpenseHistoryRow& row) {
    return export_fields(row, row.code);
}

ExportExpense export_row(const database::OrderExpenseRow& row, std::string_view code) {
    return export_fields(row, code);
}

const std::vector<QString>& export_headers() {
    static const std::vector<QString> headers = {
        QStringLiteral("OC"),     QStringLiteral("Fecha"),  QStringLiteral("Categoría"),
        QStringLiteral("Desc"),   QStringLiteral("Monto"),  QStringLiteral("Monto Aprobado"),
        QStringLiteral("Estado"), QStringLiteral("Boleta"),
    };
    return headers;
}

std::string csv_text_field(std::string_view text) {
    std::string field;
    // A leading =, +, -, @, tab or CR makes spreadsheets treat the field as a formula, so an
    // apostrophe goes in front: "-5" becomes "'-5". Amounts go through csv_number instead and stay
    // numbers.
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                          text[0] == '\t' || text[0] == '\r')) {
        field += '\'';
    }
    field += text;
    // Quoting is needed only for a comma, a quote or a line break. Each quote is doubled, so a"b
    // is written as "a""b".
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        return field;
    }
    std::string quoted = "\"";
    for (char c : field) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

std::string csv_number(double value) {
    // NaN and infinity become an empty field.
    if (!std::isfinite(value)) {
        return {};
    }
    if (value == 0) {
        return "0";  // also for -0, which a spreadsheet would show as "-0"
    }
    // The largest double written in fixed notation takes a little over 300 digits, which fits in
    // this buffer.
    char buffer[400];
    // Without a precision, to_chars gives the shortest text that reads back to the same value, so
    // 12.5 is written as "12.5", not "12.500000".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

QString write_export(const QString& path, ExportFormat format, const std::vector<ExportExpense>& rows) {
    if (format == ExportFormat::Csv) {
        return write_csv(path, rows);
    }
    // libxlsxwriter writes the file in place; it replaces the old one only when complete.
    const QString partial = path + QStringLiteral(".part");
    const QString error = write_xlsx(partial, rows);
    if (!error.isEmpty()) {
        QFile::remove(partial);
        return error;
    }
    // Replaces any existing file at path with the finished workbook. On failure the system's
    // reason is returned and the partial file is deleted.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(partial);
        return reason;
    }
    return {};
}

void export_with_dialog(QWidget* parent, const QString& name, const std::vector<ExportExpense>& rows) {
    const QString xlsx = QStringLiteral("Excel (*.xlsx)");
    const QString csv = QStringLiteral("CSV (*.csv)");
    QFileDialog chooser(parent, QStringLiteral("Exportar"));
    chooser.setObjectName(QStringLiteral("export_file_dialog"));
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setNameFilters({xlsx, csv});
    chooser.setDefaultSuffix(QStringLiteral("xlsx"));
    chooser.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    chooser.selectFile(name + QStringLiteral(".xlsx"));
    // Switching the filter changes the suffix the dialog adds to a name typed without one.
    QObject::connect(&chooser, &QFileDialog::filterSelected, &chooser, [&](const QString& filter) {
        chooser.setDefaultSuffix(filter == csv ? QStringLiteral("csv") : QStringLiteral("xlsx"));
    });
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = chooser.selectedFiles().constFirst();
    // The name decides the format; a name without either extension takes the chosen filter's.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // "gastos.CSV" gives CSV whatever filter is chosen. "gastos.txt" with the Excel filter gives
    // Xlsx and keeps its own name.
    const ExportFormat format = suffix == QLatin1String("csv")        ? ExportFormat::Csv
                                : suffix == QLatin1String("xlsx")     ? ExportFormat::Xlsx
                                : chooser.selectedNameFilter() == csv ? ExportFormat::Csv
                                                                      : ExportFormat::Xlsx;
    const QString error = write_export(path, format, rows);
    if (!error.isEmpty()) {
        show_plain_message(
            parent, QMessageBox::Critical, QStringLiteral("Error"),
            QStringLiteral("No se pudo exportar a %1.\n\n%2").arg(QDir::toNativeSeparators(path), error));
        return;
    }
    // The count is the number of rows passed in, since every row is written or the export fails.
    show_plain_message(
        parent, QMessageBox::Information, QStringLiteral("Listo"),
        QStringLiteral("%1 gastos exportados a %2.").arg(rows.size()).arg(QDir::toNativeSeparators(path)));
}
