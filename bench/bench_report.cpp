// Report benchmark: fills a call table of many subscribers' calls (as
// monthly logs would: each month every subscriber's calls one after another),
// then side by side
//   (a) telvoro-cli report, summary over all of it, written as the tree,
//       against the sqlite3 shell's GROUP BY over the same file, on one core,
//       two cores and all of them (taskset for both sides); the first run,
//       which makes the column copy beside Calls.db, on its own; and on all
//       cores against DuckDB's query through its Node.js package over a
//       table loaded beforehand from the same calls (skipped without node or
//       the package);
//   (b) a detailed report of one month's calls into the report list model,
//       in a process of its own: its time and peak memory;
//   (c) telvoro-cli report --detail --view list of that month to TSV,
//       against the sqlite3 shell's -tabs dump of the same rows, and to a
//       workbook against libxlsxwriter alone writing the same cells
//       (bench_xlsxfloor);
//   (d) the detailed list of every call to the standard output: time and
//       peak memory;
//   (e) an import of a log of --import-lines lines (0: none) into a copy of
//       the base, with its column copy beside it and without, alternating:
//       the import's time, and the first report after it (which reads the
//       extended copy, or makes it anew as every first report after an
//       import did before) against the ordinary report that follows.
//
//   bench_report --cli PATH [--work DIR] [--calls N] [--subscribers N]
//                [--months N] [--runs N] [--sqlite3 PATH] [--duckdb-modules DIR] [--keep]
//                [--import-lines N [--import-only]]
//   bench_report --list-model DATA_FOLDER FROM TO   (the process of (b))

#include "benchrun.h"
#include "callbase.h"
#include "loggen.h"
#include "db/callsstore.h"
#include "db/sqlite/tablefiles.h"
#include "db/tables.h"
#include "reports/reportlistmodel.h"
#include "reports/reportrun.h"
#include "subscribers/subscribermodels.h"
#include "subscribers/subscriberviews.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace telvoro;
using namespace telvoro::reports;
using namespace telvoro::subscribers;

namespace {

QTextStream out(stdout);

[[noreturn]] void fail(const QString &what, const bench::Outcome &o = {})
{
    out << "bench_report: " << what << '\n' << o.output << '\n';
    out.flush();
    std::exit(1);
}

QString median(std::vector<double> values)
{
    return QString::number(bench::medianOf(std::move(values)), 'f', 2);
}

// (b): a detailed report into the list model, every subscriber of the
// check-list ticked.
int listModelRun(const QString &data, const QDate &from, const QDate &to)
{
    SubscriberListModel checkList;
    checkList.setLabels(readSubscriberViews(data).checkList);
    checkList.setAllChecked(true);

    ReportRequest request;
    request.criteria.from = from;
    request.criteria.to = to;
    request.criteria.detail = true;
    request.subscriberLines = checkList.lines();
    request.dataFolder = data;
    ReportListModel list;
    ReportControl control;
    QElapsedTimer clock;
    clock.start();
    const ReportOutcome outcome = runReport(request, list, control);
    list.flush();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    out << list.rowCount() << " rows in " << QString::number(seconds, 'f', 2) << " s; " << outcome.totalsTexts.count
        << " calls, " << outcome.totalsTexts.money << '\n';
    return list.rowCount() > 0 ? 0 : 1;
}

// (e): the import of one log into a copy of the base, with the base's column
// copy and without it, and the reports after it.
void importIntoTheBase(const QString &cli, const QDir &dir, const QString &data, const QStringList &report,
                       qint64 lines, int runs)
{
    const QString logs = dir.filePath(QStringLiteral("import-logs"));
    const QString scratch = dir.filePath(QStringLiteral("Data-import"));
    const QString importSettings = dir.filePath(QStringLiteral("import.reg"));
    const QString scratchOut = dir.filePath(QStringLiteral("import-out.txt"));
    QDir(logs).removeRecursively();
    QDir().mkpath(logs);
    const bench::GeneratedLog log = bench::writeLog(
        bench::Layout::Kyivstar, QDir(logs).filePath(bench::fileNameFor(bench::Layout::Kyivstar)), lines, 2007, 700000);
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    const bench::Outcome set =
        bench::runTimed({cli, QStringLiteral("--settings"), importSettings, QStringLiteral("--data"), scratch,
                         QStringLiteral("settings"), QStringLiteral("--operator"),
                         bench::operatorOf(bench::Layout::Kyivstar), QStringLiteral("--folder"), logs},
                        {}, scratchOut);
    if (set.status != 0)
        fail(QStringLiteral("telvoro-cli settings failed"), set);
    // The report of (a), over the scratch folder.
    QStringList scratchReport = report;
    scratchReport[scratchReport.indexOf(QStringLiteral("--data")) + 1] = scratch;

    std::vector<double> imports[2], firsts[2], ordinaries[2];
    long firstPeakKiB[2] = {0, 0};
    for (int r = 0; r < runs; ++r) {
        for (int withCopy = 1; withCopy >= 0; --withCopy) {
            QDir(scratch).removeRecursively();
            QDir().mkpath(scratch);
            for (const QFileInfo &f : QDir(data).entryInfoList({QStringLiteral("*.db")}, QDir::Files)) {
                if (!QFile::copy(f.filePath(), QDir(scratch).filePath(f.fileName())))
                    fail(QStringLiteral("cannot copy ") + f.filePath());
            }
            // The copy names the file it was made of: made here, by a report
            // as a user's would, then kept or not.
            if (bench::runTimed(scratchReport, {}, scratchOut).status != 0)
                fail(QStringLiteral("telvoro-cli report failed"));
            const QString scratchCopy = db::tablePath(scratch, db::Table::Calls) + QStringLiteral("-columns");
            if (!QFileInfo::exists(scratchCopy) || (!withCopy && !QFile::remove(scratchCopy)))
                fail(QStringLiteral("no column copy made in ") + scratch);
            const bench::Outcome imported =
                bench::runTimed({cli, QStringLiteral("--settings"), importSettings, QStringLiteral("--data"), scratch,
                                 QStringLiteral("import")},
                                {}, scratchOut);
            static const QByteArray storedLine = QStringLiteral("Сохранено звонков: ").toUtf8();
            const qsizetype at = imported.output.indexOf(storedLine);
            if (imported.status != 0 || at < 0 ||
                imported.output.mid(at + storedLine.size()).split('\n').first().toLongLong() != log.calls)
                fail(QStringLiteral("the import did not store every call"), imported);
            imports[withCopy].push_back(imported.seconds);
            const bench::Outcome first = bench::runTimed(scratchReport, {}, scratchOut);
            const bench::Outcome ordinary = bench::runTimed(scratchReport, {}, scratchOut);
            if (first.status != 0 || ordinary.status != 0)
                fail(QStringLiteral("telvoro-cli report failed"), first.status != 0 ? first : ordinary);
            firsts[withCopy].push_back(first.seconds);
            firstPeakKiB[withCopy] = std::max(firstPeakKiB[withCopy], first.peakKiB);
            ordinaries[withCopy].push_back(ordinary.seconds);
        }
    }
    QDir(scratch).removeRecursively();
    const auto ratio = [](const std::vector<double> &a, const std::vector<double> &b) {
        return QString::number(bench::medianOf(a) / bench::medianOf(b), 'f', 2);
    };
    out << "(e) import of " << log.calls << " calls into the base, median of " << runs << ", alternating\n";
    out << "  import: with the column copy " << median(imports[1]) << " s, without " << median(imports[0])
        << " s, ratio " << ratio(imports[1], imports[0]) << '\n';
    out << "  first report after it, the copy extended: " << median(firsts[1]) << " s (peak " << firstPeakKiB[1] / 1024
        << " MiB), ordinary report " << median(ordinaries[1]) << " s, ratio " << ratio(firsts[1], ordinaries[1])
        << '\n';
    out << "  first report after it, the copy made anew: " << median(firsts[0]) << " s (peak " << firstPeakKiB[0] / 1024
        << " MiB), ordinary report " << median(ordinaries[0]) << " s, ratio " << ratio(firsts[0], ordinaries[0])
        << '\n';
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 4 && args.at(0) == QLatin1String("--list-model"))
        return listModelRun(args.at(1), QDate::fromString(args.at(2), Qt::ISODate),
                            QDate::fromString(args.at(3), Qt::ISODate));

    const bench::BenchOptions options(args, {QStringLiteral("--keep"), QStringLiteral("--import-only")});
    const QString cli = options.text(QStringLiteral("--cli"));
    QString work = options.text(QStringLiteral("--work"));
    const QString duckModules = options.text(QStringLiteral("--duckdb-modules"));
    const QString sqlite3 = options.text(QStringLiteral("--sqlite3"), QStringLiteral("/usr/bin/sqlite3"));
    const qint64 calls = options.number(QStringLiteral("--calls"), 10000000);
    const int subscribers = int(options.number(QStringLiteral("--subscribers"), 2000));
    const int months = int(options.number(QStringLiteral("--months"), 10));
    const int runs = int(options.number(QStringLiteral("--runs"), 3));
    const qint64 importLines = options.number(QStringLiteral("--import-lines"), 0);
    const bool keep = options.has(QStringLiteral("--keep"));
    if (cli.isEmpty() || calls <= 0 || subscribers <= 0 || months <= 0 || runs <= 0) {
        out << "usage: bench_report --cli PATH [--work DIR] [--calls N] [--subscribers N] [--months N] [--runs N]"
               " [--sqlite3 PATH] [--duckdb-modules DIR] [--keep] [--import-lines N [--import-only]]\n";
        return 2;
    }
    QTemporaryDir scratch;
    if (work.isEmpty())
        work = scratch.path();
    const QDir dir(work);
    const QString data = dir.filePath(QStringLiteral("Data"));
    const QString settings = dir.filePath(QStringLiteral("settings.reg"));
    const QString tree = dir.filePath(QStringLiteral("tree.txt"));
    const QString grouped = dir.filePath(QStringLiteral("grouped.txt"));
    const QString scratchOut = dir.filePath(QStringLiteral("out.txt"));
    const QString callsFile = db::tablePath(data, db::Table::Calls);

    bool have = false;
    if (keep && QFile::exists(callsFile)) {
        have = db::openCallsStore(data, db::CallsStore::Access::ReadOnly)->count() == calls;
    }
    if (!have) {
        out << "Writing " << calls << " calls of " << subscribers << " subscribers over " << months << " months ...\n";
        out.flush();
        QElapsedTimer clock;
        clock.start();
        bench::generateCallBase(data, calls, subscribers, months);
        out << "  " << QString::number(double(clock.elapsed()) / 1000, 'f', 1) << " s, "
            << QString::number(double(QFileInfo(callsFile).size()) / 1048576.0, 'f', 0) << " MiB\n";
    }
    const QString from = bench::monthStart(0).toString(Qt::ISODate);
    const QString to = bench::monthStart(months).addDays(-1).toString(Qt::ISODate);

    // (a) side by side, after one run of each to warm the file cache.
    const QStringList report{cli,
                             QStringLiteral("--data"),
                             data,
                             QStringLiteral("--settings"),
                             settings,
                             QStringLiteral("report"),
                             QStringLiteral("--from"),
                             from,
                             QStringLiteral("--to"),
                             to,
                             QStringLiteral("--view"),
                             QStringLiteral("tree"),
                             QStringLiteral("--output"),
                             tree};
    // What the summary counts with the default criteria: the dates, the
    // time window and the price bounds.
    const QString peerWhere = QStringLiteral("CallData BETWEEN '%1' AND '%2' AND CallTime BETWEEN '00:00:01' AND"
                                             " '23:59:59' AND Price >= -9999 AND Price < 9999")
                                  .arg(from, to);
    const QStringList shell{sqlite3, callsFile,
                            QStringLiteral("SELECT AbonNumber, sum(TimeCall), sum(Price), count(*) FROM Calls"
                                           " WHERE %1 GROUP BY AbonNumber")
                                .arg(peerWhere)};
    const QString taskset = QStandardPaths::findExecutable(QStringLiteral("taskset"));
    const auto pinned = [&](const QStringList &program, const QString &cores) {
        return cores.isEmpty() || taskset.isEmpty() ? program
                                                    : QStringList{taskset, QStringLiteral("-c"), cores} + program;
    };
    const auto run = [&](const QStringList &program, const QString &output, const char *what) {
        const bench::Outcome o = bench::runTimed(program, {}, output);
        if (o.status != 0)
            fail(QString::fromLatin1(what) + QStringLiteral(" failed"), o);
        return o;
    };
    // Calls counted: the sum of the tree's group counts (each group's fourth
    // line) against the sum of the peer's counts.
    const auto reportCalls = [&] {
        QFile f(tree);
        f.open(QIODevice::ReadOnly);
        const QList<QByteArray> lines = f.readAll().split('\n');
        qint64 sum = 0;
        for (qsizetype i = 3; i < lines.size(); i += 4)
            sum += lines.at(i).mid(lines.at(i).lastIndexOf(':') + 1).trimmed().toLongLong();
        return sum;
    };
    const auto peerCalls = [&](const QString &file) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        qint64 sum = 0;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty())
                sum += line.mid(line.lastIndexOf('|') + 1).toLongLong();
        return sum;
    };

    if (importLines > 0 && options.has(QStringLiteral("--import-only"))) {
        importIntoTheBase(cli, dir, data, report, importLines, runs);
        return 0;
    }

    // The first report after the table changed makes the column copy.
    run(shell, grouped, "the sqlite3 shell");
    QFile::remove(callsFile + QStringLiteral("-columns"));
    const bench::Outcome making = run(report, scratchOut, "telvoro-cli report");
    const bench::Outcome makingPeer = run(shell, grouped, "the sqlite3 shell");
    out << "(a) summary over " << calls << " calls, median of " << runs << ", side by side with the peer\n";
    out << "  making the column copy: report " << QString::number(making.seconds, 'f', 2) << " s, shell "
        << QString::number(makingPeer.seconds, 'f', 2) << " s, ratio "
        << QString::number(making.seconds / makingPeer.seconds, 'f', 2) << ", copy "
        << QFileInfo(callsFile + QStringLiteral("-columns")).size() / 1048576 << " MiB\n";
    if (reportCalls() != peerCalls(grouped))
        fail(QStringLiteral("the report counts %1 calls, the shell %2").arg(reportCalls()).arg(peerCalls(grouped)));

    struct CoreSet
    {
        QString cores;
        const char *name;
        double target;
    };
    const QList<CoreSet> coreSets{{QStringLiteral("0"), "1 core  ", 0.5},
                                  {QStringLiteral("0,1"), "2 cores ", 0.3},
                                  {QString(), "all cores", 0.0}};
    for (const CoreSet &set : coreSets) {
        if (!set.cores.isEmpty() && taskset.isEmpty()) {
            out << "  " << set.name << ": skipped, no taskset\n";
            continue;
        }
        const QStringList r = pinned(report, set.cores);
        const QStringList p = pinned(shell, set.cores);
        run(r, scratchOut, "telvoro-cli report");
        std::vector<double> reportTimes, shellTimes;
        long reportPeak = 0;
        for (int i = 0; i < runs; ++i) {
            const bench::Outcome o = run(r, scratchOut, "telvoro-cli report");
            reportTimes.push_back(o.seconds);
            reportPeak = std::max(reportPeak, o.peakKiB);
            shellTimes.push_back(run(p, grouped, "the sqlite3 shell").seconds);
        }
        out << "  " << set.name << ": report " << median(reportTimes) << " s (peak " << reportPeak / 1024
            << " MiB), sqlite3 GROUP BY " << median(shellTimes) << " s, ratio "
            << QString::number(bench::medianOf(reportTimes) / bench::medianOf(shellTimes), 'f', 2);
        if (set.target > 0)
            out << " (target at most " << set.target << ')';
        out << '\n';
    }
    const qint64 groups = QFile(tree).size() > 0 ? [&] {
        QFile f(tree);
        f.open(QIODevice::ReadOnly);
        return qint64(f.readAll().count("\r\n") / 4);
    }() : 0;
    out << "  " << groups << " groups, " << reportCalls() << " calls; the shell " << peerCalls(grouped) << " calls\n";

    // DuckDB over the same calls, loaded beforehand into a file of its own.
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString duckScript = QFileInfo(QString::fromUtf8(__FILE__)).dir().filePath(QStringLiteral("duckdb.cjs"));
    if (duckModules.isEmpty() || node.isEmpty() ||
        !QFileInfo::exists(duckModules + QStringLiteral("/node_modules/@duckdb/node-api"))) {
        out << "  DuckDB: skipped, no node or no @duckdb/node-api under " << duckModules << '\n';
    } else {
        const QString duckFile = dir.filePath(QStringLiteral("calls.duckdb"));
        const QStringList duck{node, duckScript, duckModules};
        const QString counted = dir.filePath(QStringLiteral("duckcount.txt"));
        const bool loaded = QFileInfo::exists(duckFile) &&
                            bench::runTimed(duck + QStringList{QStringLiteral("count"), duckFile}, {}, counted)
                                    .output.trimmed()
                                    .toLongLong() == calls;
        if (!loaded) {
            QFile::remove(duckFile);
            const QString csv = dir.filePath(QStringLiteral("calls.csv"));
            // Written by the shell itself: runTimed reads what comes to its
            // stdout into this process, whose peak a child spawned later
            // would report as its own.
            run({sqlite3, QStringLiteral("-csv"), QStringLiteral("-cmd"), QStringLiteral(".output ") + csv, callsFile,
                 QStringLiteral("SELECT CallData, CallTime, Type, Direction, AbonNumber, NumberTel, TimeCall, Price,"
                                " PriceTarif, Month FROM Calls")},
                scratchOut, "the sqlite3 shell's CSV");
            run(duck + QStringList{QStringLiteral("load"), duckFile, csv}, scratchOut, "DuckDB's load");
            QFile::remove(csv);
        }
        const QStringList query = duck + QStringList{QStringLiteral("summary"), duckFile, from, to};
        const QString duckOut = dir.filePath(QStringLiteral("duck.txt"));
        run(query, duckOut, "DuckDB's query");
        std::vector<double> reportTimes, duckTimes;
        for (int i = 0; i < runs; ++i) {
            reportTimes.push_back(run(report, scratchOut, "telvoro-cli report").seconds);
            duckTimes.push_back(run(query, duckOut, "DuckDB's query").seconds);
        }
        out << "  all cores: report " << median(reportTimes) << " s, DuckDB (node) " << median(duckTimes)
            << " s, ratio " << QString::number(bench::medianOf(reportTimes) / bench::medianOf(duckTimes), 'f', 2)
            << " (target at most 1.0); DuckDB " << peerCalls(duckOut) << " calls\n";
    }

    // (b) one month's calls in detail into the list model.
    const QString monthFrom = bench::monthStart(months / 2).toString(Qt::ISODate);
    const QString monthTo = bench::monthStart(months / 2 + 1).addDays(-1).toString(Qt::ISODate);
    const bench::Outcome detail = bench::runTimed(
        {QCoreApplication::applicationFilePath(), QStringLiteral("--list-model"), data, monthFrom, monthTo}, {},
        scratchOut);
    if (detail.status != 0)
        fail(QStringLiteral("the detailed report failed"), detail);
    out << "(b) detailed report " << monthFrom << " .. " << monthTo << " into the list model\n";
    out << "  " << detail.output.trimmed() << "\n  process " << QString::number(detail.seconds, 'f', 2) << " s, peak "
        << detail.peakKiB / 1024 << " MiB (targets at most 1.0 s and 200 MB)\n";

    // (c) the same month's detailed list written by the command line.
    const auto detailList = [&](const QString &first, const QString &last, const QStringList &output) {
        return QStringList{cli,
                           QStringLiteral("--data"),
                           data,
                           QStringLiteral("--settings"),
                           settings,
                           QStringLiteral("report"),
                           QStringLiteral("--detail"),
                           QStringLiteral("--view"),
                           QStringLiteral("list"),
                           QStringLiteral("--from"),
                           first,
                           QStringLiteral("--to"),
                           last} +
               output;
    };
    const QString listFile = dir.filePath(QStringLiteral("list.tsv"));
    const QString dumpFile = dir.filePath(QStringLiteral("dump.tsv"));
    const QStringList listTsv = detailList(monthFrom, monthTo, {QStringLiteral("--output"), listFile});
    const QStringList dump{sqlite3, QStringLiteral("-tabs"), callsFile,
                           QStringLiteral("SELECT AbonNumber, CallData, CallTime, Type, Direction, NumberTel, TimeCall,"
                                          " Price, Month FROM Calls WHERE CallData BETWEEN '%1' AND '%2'")
                               .arg(monthFrom, monthTo)};
    bench::runTimed(listTsv, {}, scratchOut);
    bench::runTimed(dump, {}, dumpFile);
    std::vector<double> listTimes, dumpTimes;
    long listPeak = 0;
    for (int i = 0; i < runs; ++i) {
        const bench::Outcome l = bench::runTimed(listTsv, {}, scratchOut);
        if (l.status != 0)
            fail(QStringLiteral("telvoro-cli report --detail failed"), l);
        const bench::Outcome d = bench::runTimed(dump, {}, dumpFile);
        if (d.status != 0)
            fail(QStringLiteral("the sqlite3 shell failed"), d);
        listTimes.push_back(l.seconds);
        dumpTimes.push_back(d.seconds);
        listPeak = std::max(listPeak, l.peakKiB);
    }
    const auto lines = [](const QString &path) {
        QFile f(path);
        qint64 n = 0;
        if (f.open(QIODevice::ReadOnly)) {
            while (!f.atEnd())
                n += f.read(1 << 20).count('\n');
        }
        return n;
    };
    out << "(c) detailed list " << monthFrom << " .. " << monthTo << " (median of " << runs << ")\n";
    out << "  telvoro-cli report --detail --view list, TSV: " << median(listTimes) << " s, " << lines(listFile) - 1
        << " rows, peak " << listPeak / 1024 << " MiB\n";
    out << "  sqlite3 -tabs of the same rows:               " << median(dumpTimes) << " s, " << lines(dumpFile)
        << " rows\n";
    out << "  ratio list/dump: " << QString::number(bench::medianOf(listTimes) / bench::medianOf(dumpTimes), 'f', 2)
        << " (target at most 1.0)\n";
    QFile::remove(dumpFile);

    // The workbook, side by side with its floor: libxlsxwriter alone writing
    // the same cells (bench_xlsxfloor, its rows parsed from the list's TSV
    // before its clock starts; its figure is its cells and packing only).
    const QString workbookFile = dir.filePath(QStringLiteral("list.xlsx"));
    const QString floorFile = dir.filePath(QStringLiteral("floor.xlsx"));
    const QString floorProgram =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_xlsxfloor"));
    const QStringList workbookRun = detailList(monthFrom, monthTo, {QStringLiteral("--output"), workbookFile});
    std::vector<double> workbookTimes, floorTimes, floorCells, floorPacking;
    long workbookPeak = 0;
    for (int i = 0; i < runs; ++i) {
        const bench::Outcome w = bench::runTimed(workbookRun, {}, scratchOut);
        if (w.status != 0)
            fail(QStringLiteral("telvoro-cli report --detail to a workbook failed"), w);
        const bench::Outcome f = bench::runTimed({floorProgram, listFile, floorFile}, {}, scratchOut);
        // "N rows: cells A s, packing B s, total C s"
        const QList<QByteArray> words = f.output.simplified().split(' ');
        if (f.status != 0 || words.size() < 10)
            fail(QStringLiteral("bench_xlsxfloor failed"), f);
        workbookTimes.push_back(w.seconds);
        workbookPeak = std::max(workbookPeak, w.peakKiB);
        floorCells.push_back(words.at(3).toDouble());
        floorPacking.push_back(words.at(6).toDouble());
        floorTimes.push_back(words.at(9).toDouble());
    }
    // The floor is a floor of these cells only when its sheet is the
    // command line's, byte for byte.
    const QString floorSheet = dir.filePath(QStringLiteral("floor-sheet.xml"));
    const bench::Outcome same = bench::runTimed(
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
         QStringLiteral("unzip -p \"$2\" xl/worksheets/sheet1.xml > \"$3\" && "
                        "unzip -p \"$1\" xl/worksheets/sheet1.xml | cmp -s - \"$3\" && echo same; rm -f \"$3\""),
         QStringLiteral("sh"), workbookFile, floorFile, floorSheet},
        {}, scratchOut);
    if (same.output.trimmed() != "same")
        fail(QStringLiteral("bench_xlsxfloor's sheet is not the command line's"), same);
    out << "  telvoro-cli report --detail --view list, xlsx: " << median(workbookTimes) << " s, "
        << QString::number(double(QFileInfo(workbookFile).size()) / 1048576.0, 'f', 0) << " MiB, peak "
        << workbookPeak / 1024 << " MiB (target at most 6 s)\n";
    out << "  libxlsxwriter alone, the same cells:           " << median(floorTimes) << " s (cells "
        << median(floorCells) << " s, packing " << median(floorPacking) << " s)\n";
    out << "  ratio xlsx/libxlsxwriter alone: "
        << QString::number(bench::medianOf(workbookTimes) / bench::medianOf(floorTimes), 'f', 2) << '\n';
    QFile::remove(listFile);
    QFile::remove(workbookFile);
    QFile::remove(floorFile);

    // (d) every call in detail, to the standard output.
    const bench::Outcome all = bench::runTimed(detailList(from, to, {}), {}, QStringLiteral("/dev/null"));
    if (all.status != 0)
        fail(QStringLiteral("telvoro-cli report --detail of every call failed"), all);
    out << "(d) detailed list of all " << calls
        << " calls to the standard output: " << QString::number(all.seconds, 'f', 2) << " s, peak "
        << all.peakKiB / 1024 << " MiB (target at most 300 MB)\n";

    if (importLines > 0)
        importIntoTheBase(cli, dir, data, report, importLines, runs);
    return 0;
}
