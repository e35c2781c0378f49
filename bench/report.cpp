// Turns the benchmark programs' JSON output into one Markdown table (figure, median, the
// reference measured in the same run, ratio, target, result), prints it and writes the
// benchmarks page from its template. Exits non-zero when any row misses its target.
//
//   velmora_bench_report <storage.json> <ui.json> <rss.json> <cycles.json> <template.md> <out.md>
//                        [server.json]
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

// The median aggregate of one benchmark, with its real and CPU times converted to milliseconds.
// The raw JSON entry is kept so that user counters such as "rows" can be read later.
struct Median {
    double real_ms = 0;
    double cpu_ms = 0;
    QJsonObject entry;
};

// Medians keyed by benchmark name with Google Benchmark's suffixes stripped, plus the run's
// context object, from which main reads num_cpus.
struct Run {
    QMap<QString, Median> medians;
    QJsonObject context;
};

// Returns nullopt for a file that cannot be opened or whose JSON is not an object; main turns that
// into exit code 65.
std::optional<QJsonObject> read_json(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

// Converts from Google Benchmark's time_unit; "ms" and any unknown unit pass through unchanged.
// For example, 2,500,000 ns becomes 2.5 ms.
double to_ms(double value, const QString& unit) {
    if (unit == QLatin1String("ns")) {
        return value / 1e6;
    }
    if (unit == QLatin1String("us")) {
        return value / 1e3;
    }
    if (unit == QLatin1String("s")) {
        return value * 1e3;
    }
    return value;
}

Run read_run(const QJsonObject& root) {
    Run run;
    run.context = root.value(QStringLiteral("context")).toObject();
    for (const QJsonValue& value : root.value(QStringLiteral("benchmarks")).toArray()) {
        const QJsonObject entry = value.toObject();
        // Only median aggregates are kept; individual repetitions and other aggregates such as the
        // mean are skipped.
        if (entry.value(QStringLiteral("run_type")).toString() != QLatin1String("aggregate") ||
            entry.value(QStringLiteral("aggregate_name")).toString() != QLatin1String("median")) {
            continue;
        }
        // Names carry Google Benchmark's own suffixes ("/iterations:2/repeats:9/real_time").
        QString name = entry.value(QStringLiteral("run_name")).toString();
        // For example, "summary/admin/iterations:2/repeats:9/real_time" becomes "summary/admin",
        // which is the key Row::bench and Row::reference use.
        name.remove(QRegularExpression(QStringLiteral("/(iterations|repeats|min_time):[^/]*|/real_time")));
        const QString unit = entry.value(QStringLiteral("time_unit")).toString();
        // A later entry with the same stripped name overwrites an earlier one.
        run.medians[name] = {to_ms(entry.value(QStringLiteral("real_time")).toDouble(), unit),
                             to_ms(entry.value(QStringLiteral("cpu_time")).toDouble(), unit), entry};
    }
    return run;
}

// Chooses the unit and decimals to show about three significant digits: 0.005 → "5.00 µs", 0.05 →
// "50.0 µs", 0.5 → "500 µs", 5 → "5.00 ms", 500 → "500 ms", 2500 → "2.500 s".
QString format_ms(double ms) {
    if (ms < 1) {
        return QStringLiteral("%1 µs").arg(ms * 1000, 0, 'f', ms < 0.01 ? 2 : ms < 0.1 ? 1 : 0);
    }
    if (ms < 1000) {
        return QStringLiteral("%1 ms").arg(ms, 0, 'f', ms < 10 ? 2 : ms < 100 ? 1 : 0);
    }
    return QStringLiteral("%1 s").arg(ms / 1000, 0, 'f', 3);
}

QString thousands(double n) {
    // Truncates toward zero, then inserts a comma every three digits from the right; 200000
    // becomes "200,000".
    QString digits = QString::number(static_cast<long long>(n));
    for (int i = digits.size() - 3; i > 0; i -= 3) {
        digits.insert(i, QLatin1Char(','));
    }
    return digits;
}

// One table row: the label shown, the benchmark key, and the reference's label and key. When both
// targets are set, max_ratio wins and max_ms is ignored; with neither, the row is informational.
struct Row {
    QString figure;
    QString bench;
    QString reference_label;
    QString reference;
    double max_ratio = 0;  // 0: no ratio target
    double max_ms = 0;     // 0: no absolute target
    // Wall-clock time instead of the benchmark thread's CPU time: for work spread over threads.
    bool wall = false;
};

}  // namespace

int main(int argc, char** argv) {
    // The exit codes follow sysexits: 64 for usage, 65 for bad input data and 73 for an output
    // file that cannot be created.
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr,
                     "usage: %s storage.json ui.json rss.json cycles.json template.md out.md [server.json]\n",
                     argv[0]);
        return 64;
    }
    const auto storage_json = read_json(QString::fromLocal8Bit(argv[1]));
    const auto ui_json = read_json(QString::fromLocal8Bit(argv[2]));
    const auto rss_json = read_json(QString::fromLocal8Bit(argv[3]));
    const auto cycles_json = read_json(QString::fromLocal8Bit(argv[4]));
    // All four inputs must be readable. The rss and cycles files are used as plain objects, not
    // through read_run.
    if (!storage_json || !ui_json || !rss_json || !cycles_json) {
        std::fprintf(stderr, "missing or unreadable benchmark output\n");
        return 65;
    }
    const Run storage = read_run(*storage_json);
    const Run ui = read_run(*ui_json);
    // A single lookup table: ui entries overwrite storage entries with the same name, and server
    // entries, merged below, overwrite both.
    QMap<QString, Median> medians = storage.medians;
    for (auto it = ui.medians.begin(); it != ui.medians.end(); ++it) {
        medians.insert(it.key(), it.value());
    }
    // The team server's figures, when a server was at hand for the run.
    const auto server_json = argc == 8 ? read_json(QString::fromLocal8Bit(argv[7])) : std::nullopt;
    if (argc == 8 && !server_json) {
        std::fprintf(stderr, "missing or unreadable server benchmark output\n");
        return 65;
    }
    if (server_json) {
        const Run server = read_run(*server_json);
        for (auto it = server.medians.begin(); it != server.medians.end(); ++it) {
            medians.insert(it.key(), it.value());
        }
    }
    // A missing benchmark or counter reads as 0 through QMap's default value, so a label can show
    // "0 rows" instead of failing.
    auto counter = [&](const QString& bench, const char* name) {
        return medians.value(bench).entry.value(QLatin1String(name)).toDouble();
    };

    const QString bare_loop = QStringLiteral("bare sqlite3 loop, same statement and columns");
    const QString window_reads = QStringLiteral("bare reads of the orders and history lists");
    // Braced fields run in order: figure, bench, reference label, reference key, max_ratio,
    // max_ms, wall. For example, "0, 100" means no ratio target and at most 100 ms, while "0, 0,
    // true" is a wall-time row with no target.
    QList<Row> rows = {
        {QStringLiteral("`get_purchase_orders_summary`, admin (%1 orders)")
             .arg(thousands(counter("summary/admin", "rows"))),
         QStringLiteral("summary/admin"), QStringLiteral("bare `SELECT count(*), sum(amount) FROM expenses`"),
         QStringLiteral("ref/count_sum"), 3},
        {QStringLiteral("`get_purchase_orders_summary`, user (%1 orders)")
             .arg(thousands(counter("summary/user", "rows"))),
         QStringLiteral("summary/user"), QStringLiteral("bare `SELECT count(*), sum(amount) FROM expenses`"),
         QStringLiteral("ref/count_sum"), 3},
        {QStringLiteral("`get_all_expenses`, admin (%1 rows)")
             .arg(thousands(counter("all_expenses/admin", "rows"))),
         QStringLiteral("all_expenses/admin"), bare_loop, QStringLiteral("ref/all_expenses_admin"), 2},
        {QStringLiteral("`get_all_expenses`, user (%1 rows)")
             .arg(thousands(counter("all_expenses/user", "rows"))),
         QStringLiteral("all_expenses/user"), bare_loop, QStringLiteral("ref/all_expenses_user"), 2},
        {QStringLiteral("`get_expenses_by_oc`, busiest order (%1 rows)")
             .arg(thousands(counter("expenses_by_oc", "rows"))),
         QStringLiteral("expenses_by_oc"), bare_loop, QStringLiteral("ref/expenses_by_oc"), 2},
        {QStringLiteral("`init_db` on a current file"), QStringLiteral("init_db/current"),
         QStringLiteral("open and close a connection"), QStringLiteral("ref/open_close"), 5},
        {QStringLiteral("`verify_login` (1,000,000 PBKDF2 iterations)"), QStringLiteral("verify_login"),
         QStringLiteral("one PBKDF2-HMAC-SHA256 derivation at the same count"), QStringLiteral("ref/pbkdf2"),
         1.1},
        {QStringLiteral("`verify_login`, unknown user name"), QStringLiteral("verify_login/unknown_name"),
         QStringLiteral("one PBKDF2-HMAC-SHA256 derivation at the same count"), QStringLiteral("ref/pbkdf2"),
         1.1},
        {QStringLiteral("`verify_login`, deactivated account"), QStringLiteral("verify_login/deactivated"),
         QStringLiteral("one PBKDF2-HMAC-SHA256 derivation at the same count"), QStringLiteral("ref/pbkdf2"),
         1.1},
        {QStringLiteral("`verify_login`, wrong password"), QStringLiteral("verify_login/wrong_password"),
         QStringLiteral("one PBKDF2-HMAC-SHA256 derivation at the same count"), QStringLiteral("ref/pbkdf2"),
         1.1},
        {QStringLiteral("admin main window built, loaded and shown (%1 history rows)")
             .arg(thousands(counter("window/admin", "history_rows"))),
         QStringLiteral("window/admin"), window_reads, QStringLiteral("ref/window_reads"), 3},
        {QStringLiteral("save of an expense, reloads included"), QStringLiteral("save_expense"), window_reads,
         QStringLiteral("ref/window_reads"), 3},
        {QStringLiteral("history search, one keystroke (%1 expenses, %2 shown)")
             .arg(thousands(counter("window/admin", "history_rows")),
                  thousands(counter("history/search_keystroke", "shown_rows"))),
         QStringLiteral("history/search_keystroke"),
         QStringLiteral("bare case-sensitive `std::string::find` over the raw texts"),
         QStringLiteral("ref/search_scan"), 0, 100},
        {QStringLiteral("history sorted by amount, table repainted"), QStringLiteral("history/sort_amount"),
         QStringLiteral("bare `std::stable_sort` of the positions by amount"),
         QStringLiteral("ref/stable_sort_amount"), 0, 300},
        {QStringLiteral("export of every expense to CSV (%1 rows)")
             .arg(thousands(counter("export/csv", "rows"))),
         QStringLiteral("export/csv"), QStringLiteral("bare CSV loop: the same values, no quoting or guard"),
         QStringLiteral("ref/export_csv"), 3},
        {QStringLiteral("export of every expense to .xlsx (%1 rows)")
             .arg(thousands(counter("export/xlsx", "rows"))),
         QStringLiteral("export/xlsx"),
         QStringLiteral("bare libxlsxwriter loop: the same cells, no formats or dates"),
         QStringLiteral("ref/export_xlsx"), 2},
        {QStringLiteral("preview tick (`update_frame`), 640×480"), QStringLiteral("tick/640x480"),
         QStringLiteral("one `cv::cvtColor` of the same frame"), QStringLiteral("ref/cvtcolor/640x480"), 0, 0,
         true},
        {QStringLiteral("preview tick (`update_frame`), 1280×720"), QStringLiteral("tick/1280x720"),
         QStringLiteral("one `cv::cvtColor` of the same frame"), QStringLiteral("ref/cvtcolor/1280x720"), 0,
         5, true},
        {QStringLiteral("preview tick (`update_frame`), 1920×1080"), QStringLiteral("tick/1920x1080"),
         QStringLiteral("one `cv::cvtColor` of the same frame"), QStringLiteral("ref/cvtcolor/1920x1080"), 0,
         0, true},
    };

    // Server rows are added only when the server JSON was given, so a run without a server neither
    // shows nor fails them.
    if (server_json) {
        // The server does its part in its own processes, so these compare wall-clock times.
        const QString bare_query = QStringLiteral("bare libpq query, same statement, same socket");
        const QString server_reads = QStringLiteral("bare libpq reads of the orders and history lists");
        rows += QList<Row>{
            {QStringLiteral("team server: `get_purchase_orders_summary`, admin (%1 orders)")
                 .arg(thousands(counter("server/summary/admin", "rows"))),
             QStringLiteral("server/summary/admin"), bare_query, QStringLiteral("server/ref/summary"), 3, 0,
             true},
            {QStringLiteral("team server: `get_all_expenses`, admin (%1 rows)")
                 .arg(thousands(counter("server/all_expenses/admin", "rows"))),
             QStringLiteral("server/all_expenses/admin"), bare_query, QStringLiteral("server/ref/history"), 2,
             0, true},
            {QStringLiteral("team server: admin main window built, loaded and shown"),
             QStringLiteral("server/window/admin"), server_reads, QStringLiteral("server/ref/window_reads"),
             3, 0, true},
            {QStringLiteral("team server: save of an expense, reloads included"),
             QStringLiteral("server/save_expense"), server_reads, QStringLiteral("server/ref/window_reads"),
             3, 0, true},
            {QStringLiteral("team server: first operation of a process (connect, settings, one query)"),
             QStringLiteral("server/first_connection"),
             QStringLiteral("bare libpq connect, the same query, disconnect"),
             QStringLiteral("server/ref/connect"), 0, 0, true},
        };
    }

    QStringList table;
    table << QStringLiteral("| figure | median | reference (median) | ratio | target | result |")
          << QStringLiteral("|---|---:|---|---:|---|---|");
    bool all_pass = true;
    for (const Row& row : rows) {
        // A missing figure or reference counts as a failure, not as a skipped row.
        if (!medians.contains(row.bench) || !medians.contains(row.reference)) {
            table << QStringLiteral("| %1 | missing | %2 | | | FAIL |").arg(row.figure, row.reference_label);
            all_pass = false;
            continue;
        }
        const Median& f = medians[row.bench];
        const Median& r = medians[row.reference];
        // Figure and reference are compared on the same clock: CPU time by default, and wall time
        // for rows whose work runs on other threads or processes.
        const double figure = row.wall ? f.real_ms : f.cpu_ms;
        const double reference = row.wall ? r.real_ms : r.cpu_ms;
        // For example, a 30 ms figure against a 12 ms reference gives a ratio of 2.50, which
        // passes a ≤ 3× target.
        const double ratio = figure / reference;
        QString target;
        bool pass = true;
        // With neither target, pass stays true, the target shows "—" and the result shows "(shown
        // for scale)", so the row never affects the exit code.
        if (row.max_ratio > 0) {
            target = QStringLiteral("≤ %1×").arg(row.max_ratio);
            pass = ratio <= row.max_ratio;
        } else if (row.max_ms > 0) {
            target = QStringLiteral("≤ %1").arg(format_ms(row.max_ms));
            pass = figure <= row.max_ms;
        }
        all_pass = all_pass && pass;
        table << QStringLiteral("| %1 | %2 | %3: %4 | %5× | %6 | %7 |")
                     .arg(row.figure, format_ms(figure), row.reference_label, format_ms(reference),
                          QString::number(ratio, 'f', 2), target.isEmpty() ? QStringLiteral("—") : target,
                          target.isEmpty() ? QStringLiteral("(shown for scale)")
                          : pass           ? QStringLiteral("pass")
                                           : QStringLiteral("FAIL"));
    }
    // Peak resident size in megabytes of 10^6 bytes; VmHWM is in KiB.
    const double peak_mb = rss_json->value(QStringLiteral("peak_rss_mib")).toDouble() * 1024 * 1024 / 1e6;
    // A missing key reads as 0 and fails. For example, 150 MiB × 1,048,576 / 10^6 gives 157.3 MB,
    // which passes the 200 MB limit.
    const bool rss_pass = peak_mb > 0 && peak_mb <= 200;
    all_pass = all_pass && rss_pass;
    table << QStringLiteral(
                 "| admin main window, peak resident size (own process) | %1 MB | before the window: %2 MB | "
                 "— | ≤ 200 MB | %3 |")
                 .arg(peak_mb, 0, 'f', 1)
                 .arg(rss_json->value(QStringLiteral("before_window_mib")).toDouble() * 1024 * 1024 / 1e6, 0,
                      'f', 1)
                 .arg(rss_pass ? QStringLiteral("pass") : QStringLiteral("FAIL"));

    // Closed windows must be freed: after ten sign-ins and logouts the peak stays where one put it.
    const double one_mb =
        cycles_json->value(QStringLiteral("after_one_cycle_mib")).toDouble() * 1024 * 1024 / 1e6;
    const double all_mb =
        cycles_json->value(QStringLiteral("after_all_cycles_mib")).toDouble() * 1024 * 1024 / 1e6;
    const int cycles = cycles_json->value(QStringLiteral("cycles")).toInt();
    // For example, 120 MB after one cycle and 126 MB after all cycles gives 1.05×, a pass. A
    // missing one-cycle value forces growth to 0 and a failure.
    const double growth = one_mb > 0 ? all_mb / one_mb : 0;
    const bool cycles_pass = one_mb > 0 && growth <= 1.1;
    all_pass = all_pass && cycles_pass;
    table << QStringLiteral(
                 "| admin sign-in and logout, peak resident size after %1 cycles (own process) | %2 MB | "
                 "after 1 cycle: %3 MB | %4× | ≤ 1.1× | %5 |")
                 .arg(cycles)
                 .arg(all_mb, 0, 'f', 1)
                 .arg(one_mb, 0, 'f', 1)
                 .arg(growth, 0, 'f', 2)
                 .arg(cycles_pass ? QStringLiteral("pass") : QStringLiteral("FAIL"));

    // The same Markdown is printed and inserted into the page, so the console and the page agree.
    const QString markdown = table.join(QLatin1Char('\n')) + QLatin1Char('\n');
    QTextStream(stdout) << markdown;

    // The machine line uses the first "model name" in /proc/cpuinfo and falls back to "unknown
    // CPU"; the CPU count comes from the storage run's context.
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    QString cpu;
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(cpuinfo.readAll()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("model name"))) {
                // Everything after the first colon, with spaces trimmed.
                cpu = line.section(QLatin1Char(':'), 1).trimmed();
                break;
            }
        }
    }
    const QString machine = QStringLiteral("%1 × %2")
                                .arg(storage.context.value(QStringLiteral("num_cpus")).toInt())
                                .arg(cpu.isEmpty() ? QStringLiteral("unknown CPU") : cpu);

    QFile templ(QString::fromLocal8Bit(argv[5]));
    if (!templ.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the page template\n");
        return 65;
    }
    QString page = QString::fromUtf8(templ.readAll());
    // Every occurrence of each placeholder is replaced; trimming drops the table's final newline.
    page.replace(QStringLiteral("@TABLE@"), markdown.trimmed());
    // Uses local time, not UTC.
    page.replace(QStringLiteral("@DATE@"),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    page.replace(QStringLiteral("@MACHINE@"), machine);
    QFile out(QString::fromLocal8Bit(argv[6]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write the benchmarks page\n");
        return 73;
    }
    out.write(page.toUtf8());
    // The page is written even when rows fail, so a failing report can still be read; only the
    // exit status signals the failure.
    return all_pass ? 0 : 1;
}
