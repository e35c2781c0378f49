// Exporting what a table shows: the history's and the order dialog's "Exportar…" through the
// real save dialog, the files read back (CSV parsed by RFC 4180; the .xlsx sheet unzipped and
// its XML read) and compared with the rows on screen, and no text turned into a formula.
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QTest>
#include <QXmlStreamReader>

#include "dialogs/oc_management_dialog.h"
#include "gui_view_helpers.h"
#include "main_qt.h"
#include "test_support.h"
#include "ui/record_query.h"
#include "ui/table_export.h"

using namespace velmora_test;

namespace {

// Answers the save dialog with `path`, typed into its name field.
ModalDriver::Action save_as(const QString& path) {
    // Checks that the modal is a QFileDialog in save mode, types the path into its child line edit
    // named "fileNameEdit" and accepts. A failed ASSERT_NE returns only from this lambda.
    return [path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    };
}

// RFC 4180: fields separated by commas, records by CRLF, quoted fields with doubled quotes.
QList<QStringList> parse_csv(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record << field;
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            record << field;
            records << record;
            record.clear();
            field.clear();
            ++i;
        } else {
            // A bare LF fails the test but is still kept, so the records can still be compared.
            EXPECT_NE(c, '\n') << "bare line feed outside quotes";
            field += c;
        }
    }
    // Leftover text means the last record had no CRLF. That text is not returned.
    EXPECT_TRUE(field.isEmpty() && record.isEmpty()) << "last record without CRLF";
    return records;
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// `unzip -p` writes the member to standard output. This needs an unzip program on PATH, waits up
// to 30 s and shows stderr on a nonzero exit.
QByteArray unzip_member(const QString& zip, const QString& member) {
    QProcess unzip;
    unzip.start("unzip", {"-p", zip, member});
    EXPECT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
    return unzip.readAllStandardOutput();
}

// Every map is keyed by cell reference, such as "B2".
struct Sheet {
    QMap<QString, QString> values;  // "B2" -> value as written (number text or string)
    QMap<QString, QString> types;   // "B2" -> "n", "inlineStr", "s", "str"...
    // The cell's `s` style index. toInt gives 0 when the attribute is absent.
    QMap<QString, int> styles;
    // The number of `f` elements anywhere in the sheet.
    int formulas = 0;
    QString frozen_at;  // the pane's top-left cell when frozen
    QString filter;     // the autofilter's range
};

// `cell` keeps the reference of the last `c` start tag, so a later `v`, or the `t` of an inline
// string, is stored under it. A cell without a `t` attribute is recorded as "n", the default type.
Sheet read_sheet(const QByteArray& xml) {
    Sheet sheet;
    QXmlStreamReader reader(xml);
    QString cell;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) {
            continue;
        }
        const auto name = reader.name();
        const auto attrs = reader.attributes();
        if (name == u"c") {
            cell = attrs.value("r").toString();
            sheet.types[cell] = attrs.hasAttribute("t") ? attrs.value("t").toString() : QStringLiteral("n");
            sheet.styles[cell] = attrs.value("s").toInt();
        } else if (name == u"v" || name == u"t") {
            sheet.values[cell] = reader.readElementText();
        } else if (name == u"f") {
            ++sheet.formulas;
        } else if (name == u"pane" && attrs.value("state") == u"frozen") {
            sheet.frozen_at = attrs.value("topLeftCell").toString();
        } else if (name == u"autoFilter") {
            sheet.filter = attrs.value("ref").toString();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return sheet;
}

// Two orders and six expenses chosen for export edge cases. Descriptions start with =, -, +, @ or
// a tab, or hold a comma, quotes and a newline. One date has fractional seconds, one date ("raro")
// cannot be read, and one expense has a receipt. The window opens on the dashboard, where the
// history lives.
class ExportTest : public TempDbTest {
protected:
    void SetUp() override {
        TempDbTest::SetUp();
        init_with_admin();
        po = make_order("OC-EXP", 100000);
        other = make_order("OC-OTRA", 100000);
        formula = add_dated_expense(po, 1500, "2024-01-10 13:00:00", "Aprobado Parcial", 500, "Comida",
                                    "=HYPERLINK(\"http://x\",\"y\")");
        quoted = add_dated_expense(po, 450.5, "2024-02-03 08:15:00.25", "Pendiente", 0, "Peaje",
                                   "Ruta 5, \"Sur\"\nkm 20", "receipts/receipt_1.jpg");
        signs = add_dated_expense(po, -40, "2024-02-04 09:00:00", "Aprobado", -40, "Otros", "-40+1 @cmd");
        plus =
            add_dated_expense(po, 20000, "2024-03-01 10:00:00", "Rechazado", 0, "Alojamiento", "+56 9 1234");
        at = add_dated_expense(other, 0.015, "2024-03-02 11:00:00", "Pendiente", 0, "Otros", "@SUM(A1)");
        tab = add_dated_expense(other, 75, "raro", "Pendiente", 0, "Otros", "\tinicio con tab");
        window = std::make_unique<VelmoraQt>(*database::verify_login("admin", "admin"));
        window->show();
        window->tabs->setCurrentWidget(window->tab_dashboard);
    }
    QString file(const char* name) const { return QString::fromStdString((dir() / name).string()); }

    // Presses the "Exportar…" button of `owner` (a push button in the history, a tool button
    // in the order dialog).
    static void press_export(QWidget& owner) {
        // Takes the first descendant button with that text. QAbstractButton covers both the push
        // button and the tool button.
        for (auto* b : owner.findChildren<QAbstractButton*>()) {
            if (b->text() == "Exportar…") {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no Exportar… button";
    }

    // Expects the save dialog titled "Exportar", then a box titled "Listo". Any other modal fails
    // the test.
    void export_to(QWidget& owner, const QString& path) {
        ModalDriver driver;
        driver.then("Exportar", save_as(path)).box("Listo");
        press_export(owner);
        EXPECT_TRUE(driver.finished());
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join("; ").toStdString();
    }

    std::int64_t po = 0, other = 0, formula = 0, quoted = 0, signs = 0, plus = 0, at = 0, tab = 0;
    std::unique_ptr<VelmoraQt> window;
};

TEST_F(ExportTest, CsvHoldsExactlyTheRowsShownWithTextsThatNeverRunAsFormulas) {
    // Only the order's rows, sorted by amount from high to low.
    window->history_search->setText("oc-exp");
    window->history_query->sort(4, Qt::DescendingOrder);
    const QString path = file("gastos.csv");
    export_to(*window->tab_dashboard, path);

    const QByteArray bytes = read_all(path);
    // The three leading bytes are checked here and then dropped before parsing.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "UTF-8 byte-order mark";
    const QList<QStringList> records = parse_csv(bytes.mid(3));
    // Descriptions starting with +, = or - get a leading apostrophe. The comma, quotes and newline
    // come back intact through the parser. Amounts carry no separators or currency sign, and "Sí"
    // marks the one row with a receipt.
    const QList<QStringList> expected = {
        {"OC", "Fecha", "Categoría", "Desc", "Monto", "Monto Aprobado", "Estado", "Boleta"},
        {"OC-EXP", "2024-03-01 10:00:00", "Alojamiento", "'+56 9 1234", "20000", "0", "Rechazado", "No"},
        {"OC-EXP", "2024-01-10 13:00:00", "Comida", "'=HYPERLINK(\"http://x\",\"y\")", "1500", "500",
         "Aprobado Parcial", "No"},
        {"OC-EXP", "2024-02-03 08:15:00.25", "Peaje", "Ruta 5, \"Sur\"\nkm 20", "450.5", "0", "Pendiente",
         "Sí"},
        {"OC-EXP", "2024-02-04 09:00:00", "Otros", "'-40+1 @cmd", "-40", "-40", "Aprobado", "No"},
    };
    EXPECT_EQ(records, expected);
    // The table showed the same rows in the same order.
    ASSERT_EQ(window->history_model->rowCount(), 4);
    // The table shows the same text minus the apostrophe, so the prefix is added only in the file.
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(cell(window->history_table, r, 3).toString(),
                  QString(expected[r + 1][3]).remove(0, expected[r + 1][3].startsWith('\'') ? 1 : 0));
    }
}

// An apostrophe is added when the first character is =, +, -, @, tab or CR; "x=1" is left alone.
// Quotes are added for a comma, quote, LF or CR, so "\rx" gets both. Numbers are shortest
// round-trip text: -0 becomes "0" and 1e16 is written without an exponent.
TEST_F(ExportTest, FieldAndNumberFormsOfTheCsv) {
    const struct {
        std::string text, field;
    } texts[] = {
        {"plain", "plain"},   {"", ""},
        {"=1+1", "'=1+1"},    {"+1", "'+1"},
        {"-1", "'-1"},        {"@x", "'@x"},
        {"\tx", "'\tx"},      {"\rx", "\"'\rx\""},
        {"a,b", "\"a,b\""},   {"di \"hola\"", "\"di \"\"hola\"\"\""},
        {"a\nb", "\"a\nb\""}, {"=a,b", "\"'=a,b\""},
        {"x=1", "x=1"},       {"Alimentación", "Alimentación"},
    };
    for (const auto& c : texts) {
        EXPECT_EQ(csv_text_field(c.text), c.field) << c.text;
    }
    const struct {
        double value;
        std::string text;
    } numbers[] = {{1500, "1500"},
                   {450.5, "450.5"},
                   {-40, "-40"},
                   {0.015, "0.015"},
                   {-0.0, "0"},
                   {1e16, "10000000000000000"},
                   {0.1 + 0.2, "0.30000000000000004"}};
    for (const auto& c : numbers) {
        EXPECT_EQ(csv_number(c.value), c.text) << c.value;
    }
}

TEST_F(ExportTest, XlsxHasNumbersDatesAFrozenFilteredHeaderAndNoFormulas) {
    // Row 2 is the oldest expense (2024-01-10). Six data rows plus the header give the filter
    // A1:H7.
    window->history_query->sort(1, Qt::AscendingOrder);  // "Fecha": "raro" sorts last
    const QString path = file("gastos.xlsx");
    export_to(*window->tab_dashboard, path);
    ASSERT_TRUE(read_all(path).startsWith("PK"));
    const Sheet sheet = read_sheet(unzip_member(path, "xl/worksheets/sheet1.xml"));
    const QByteArray styles = unzip_member(path, "xl/styles.xml");

    EXPECT_EQ(sheet.formulas, 0);
    EXPECT_EQ(sheet.frozen_at, "A2");
    EXPECT_EQ(sheet.filter, "A1:H7");
    const QStringList header = {"OC",    "Fecha",          "Categoría", "Desc",
                                "Monto", "Monto Aprobado", "Estado",    "Boleta"};
    for (int c = 0; c < header.size(); ++c) {
        EXPECT_EQ(sheet.values.value(QString(QChar('A' + c)) + "1"), header[c]);
    }
    // Row 2: the oldest expense. Its date is a number (days since 1899-12-30) with a date style.
    const double serial = QDate(1899, 12, 30).daysTo(QDate(2024, 1, 10)) + 13.0 / 24;
    EXPECT_EQ(sheet.types.value("B2"), "n");
    EXPECT_NEAR(sheet.values.value("B2").toDouble(), serial, 1e-9);
    EXPECT_EQ(sheet.types.value("E2"), "n");
    EXPECT_EQ(sheet.values.value("E2").toDouble(), 1500);
    EXPECT_EQ(sheet.values.value("F2").toDouble(), 500);
    // Amounts have a style, and it differs from the date cell's; styles.xml must hold both
    // formats.
    EXPECT_NE(sheet.styles.value("E2"), 0);
    EXPECT_NE(sheet.styles.value("B2"), sheet.styles.value("E2"));
    EXPECT_TRUE(styles.contains("$#,##0.00"));
    EXPECT_TRUE(styles.contains("yyyy-mm-dd hh:mm:ss"));
    // Texts that look like formulas are strings, kept as typed.
    EXPECT_NE(sheet.types.value("D2"), "n");
    EXPECT_EQ(sheet.values.value("D2"), "=HYPERLINK(\"http://x\",\"y\")");
    EXPECT_EQ(sheet.values.value("D3"), "Ruta 5, \"Sur\"\nkm 20");
    EXPECT_EQ(sheet.values.value("D4"), "-40+1 @cmd");
    EXPECT_EQ(sheet.values.value("E4").toDouble(), -40);
    EXPECT_EQ(sheet.values.value("D6"), "@SUM(A1)");
    EXPECT_EQ(sheet.values.value("E6").toDouble(), 0.015);
    // A date that does not read as one stays text.
    EXPECT_EQ(sheet.values.value("B7"), "raro");
    EXPECT_NE(sheet.types.value("B7"), "n");
    EXPECT_EQ(sheet.values.value("H3"), "Sí");
    // Nothing follows the seventh row.
    EXPECT_FALSE(sheet.values.contains("A8"));
}

TEST_F(ExportTest, OrderDialogExportsItsExpensesAndAFailedWriteSaysSo) {
    // The second order loaded; the assert confirms it is OC-OTRA, which has the tab and @
    // expenses.
    OCManagementDialog dialog(window->ocs_data->at(1), "admin", window.get());
    ASSERT_EQ(dialog.oc_data.code, "OC-OTRA");
    dialog.show();
    const QString path = file("orden.csv");
    export_to(dialog, path);
    const QList<QStringList> records = parse_csv(read_all(path).mid(3));
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[1],
              (QStringList{"OC-OTRA", "raro", "Otros", "'\tinicio con tab", "75", "0", "Pendiente", "No"}));
    EXPECT_EQ(records[2][3], "'@SUM(A1)");

    // A folder that does not exist: the error is told and no file appears.
    const QString nowhere = file("no-existe/gastos.xlsx");
    ModalDriver driver;
    driver.then("Exportar", save_as(nowhere)).box("Error");
    press_export(dialog);
    EXPECT_TRUE(driver.finished());
    // Both lists are printed on failure to show which box came instead.
    EXPECT_TRUE(!driver.texts.isEmpty() && driver.texts[0].startsWith("No se pudo exportar"))
        << driver.texts.join("|").toStdString() << driver.unexpected.join("|").toStdString();
    EXPECT_FALSE(QFile::exists(nowhere));
    EXPECT_FALSE(QFile::exists(nowhere + ".part"));
}

}  // namespace
