// Exporting the expenses a table shows to a spreadsheet: Excel (.xlsx, through libxlsxwriter,
// with numbers, dates, a frozen and filtered header row) or CSV (RFC 4180, UTF-8 with a BOM).
// No text ever becomes a formula in the program that opens the file.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"

enum class ExportFormat { Xlsx, Csv };

// One expense as exported; the views point into records that outlive the export.
struct ExportExpense {
    std::string_view code, date, category, description, status;
    double amount = 0;
    std::optional<double> approved_amount;
    bool receipt = false;
};

ExportExpense export_row(const database::ExpenseHistoryRow& row);
ExportExpense export_row(const database::OrderExpenseRow& row, std::string_view code);

// The header row, in column order.
const std::vector<QString>& export_headers();

// Writes the rows to `path`, replacing a file there only once the new one is complete.
// Returns an empty text, or why it could not be written.
QString write_export(const QString& path, ExportFormat format, const std::vector<ExportExpense>& rows);

// One CSV field: texts that a spreadsheet would run as a formula (starting with =, +, -, @, a
// tab or a carriage return) get a leading apostrophe; the field is quoted when it holds a
// comma, a quote or a line break, with quotes doubled.
std::string csv_text_field(std::string_view text);
// A number as plain digits with a point, as short as reads back the same: 1500, 450.5, -40.
std::string csv_number(double value);

// "Exportar…": asks where and in which format, writes, and tells the person how it went.
// `name` is the suggested file name without extension.
void export_with_dialog(QWidget* parent, const QString& name, const std::vector<ExportExpense>& rows);
