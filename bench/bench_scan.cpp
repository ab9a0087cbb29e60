// Scan benchmark: fills a call table with generated calls, then reads it back
// in stored order three ways, timing each: a bare sqlite3_step loop over the
// ten columns (the floor), the raw-value cursor, and CallsStore::scan, which
// builds a CallRecord per row. Prints microseconds per row and the ratio of
// each against the bare loop.
//
//   bench_scan [--rows N] [--work DIR]

#include "db/callsstore.h"
#include "db/tables.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <algorithm>
#include <vector>

using namespace telvoro;

namespace {

QTextStream out(stdout);

// Writes all rows in a single transaction, reusing one record whose direction and month stay the
// same. The values follow from the row index alone, so equal row counts give equal tables.
void fill(const QString &dataFolder, qint64 rows)
{
    db::prepareDataFolder(dataFolder);
    const std::unique_ptr<db::CallsStore> calls = db::openCallsStore(dataFolder);
    db::WriteTransaction transaction = calls->beginWrite();
    const std::unique_ptr<db::CallsWriter> writer = calls->writer();
    CallRecord call;
    call.direction = QStringLiteral("Киевстар GSM");
    call.month = 3;
    for (qint64 i = 0; i < rows; ++i) {
        // Each day gets 20000 calls, so row 45000 falls on 3 March.
        call.callData = QDate(2004, 3, 1).addDays(i / 20000);
        // 7919 shares no factor with 86400, so the times scatter over the day and no second
        // repeats within 86400 rows. Row 11 gives 87109 % 86400 = 709, or 00:11:49.
        call.callTime = QTime::fromMSecsSinceStartOfDay(int((i * 7919) % 86400) * 1000);
        call.type = int(1 + i % 9);
        call.abonNumber = QString::number(5000000 + i / 500);
        // Row 0 and every 17th after it have no number, so the readers also meet empty values.
        // Otherwise the index is padded to seven digits: row 42 becomes 0670000042.
        call.numberTel =
            i % 17 ? std::optional<QString>(QStringLiteral("067%1").arg(i % 10000000, 7, 10, QLatin1Char('0')))
                   : std::nullopt;
        call.timeCall = i % 600;
        call.price = double(i % 1000) / 100;
        call.priceTarif = call.price / 2;
        writer->write(call);
    }
    // Flushing comes before the commit so that rows the writer may still hold go in with the
    // transaction.
    writer->flush();
    transaction.commit();
}

// The median of a few runs of one way of reading, in µs per row.
template <typename Read>
double microsPerRow(qint64 rows, int runs, Read read)
{
    // Each run covers everything read() does, including opening the table. read() returns the
    // number of rows it saw; a wrong count ends the program, since a time for fewer rows would not
    // be comparable.
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        const qint64 seen = read();
        times.push_back(double(clock.nsecsElapsed()) / 1000.0 / double(rows));
        if (seen != rows) {
            out << "read " << seen << " rows of " << rows << "\n";
            out.flush();
            std::exit(1);
        }
    }
    std::sort(times.begin(), times.end());
    // With five sorted times this is index 2, the middle one. At least one run is needed.
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 rows = 1000000;
    QString work;
    const QStringList args = app.arguments();
    // Arguments are taken in pairs, so an unknown option is skipped with its value and a last
    // option without a value is ignored.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QStringLiteral("--rows"))
            rows = args.at(i + 1).toLongLong();
        else if (args.at(i) == QStringLiteral("--work"))
            work = args.at(i + 1);
    }
    QTemporaryDir temp;
    const QString dataFolder = work.isEmpty() ? temp.path() : work;
    fill(dataFolder, rows);
    const QString path = db::tablePath(dataFolder, db::Table::Calls);
    const int runs = 5;

    // No column value is fetched, so this is the cost of stepping alone. Ordering by rowid follows
    // the table's own order and needs no sort.
    const double bare = microsPerRow(rows, runs, [&] {
        db::Database d(path, db::Database::Mode::ReadOnly);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(d.handle(),
                           "SELECT rowid, CallData, CallTime, Type, Direction, AbonNumber, NumberTel,"
                           " TimeCall, Price, PriceTarif, Month FROM Calls ORDER BY rowid",
                           -1, &s, nullptr);
        qint64 n = 0;
        while (sqlite3_step(s) == SQLITE_ROW)
            ++n;
        // The statement has to be finalized before d goes out of scope and closes the database.
        sqlite3_finalize(s);
        return n;
    });
    const double cursor = microsPerRow(rows, runs, [&] {
        const std::unique_ptr<db::CallsStore> calls = db::openCallsStore(dataFolder, db::CallsStore::Access::ReadOnly);
        const std::unique_ptr<db::CallsCursor> c = calls->cursor();
        qint64 n = 0;
        qint64 seconds = 0;
        while (c->next()) {
            ++n;
            seconds += c->row().timeCall;
        }
        // The sum makes the loop use a value from each row. Durations run from 0 to 599, so n is
        // returned; -1 would fail the row count check.
        return seconds >= 0 ? n : -1;
    });
    const double scan = microsPerRow(rows, runs, [&] {
        const std::unique_ptr<db::CallsStore> calls = db::openCallsStore(dataFolder);
        qint64 n = 0;
        qint64 seconds = 0;
        // Summing the same field as the cursor loop keeps the two comparable; what differs is the
        // record built for each row.
        calls->scan([&](const CallRecord &c) {
            ++n;
            seconds += c.timeCall;
            return true;
        });
        return seconds >= 0 ? n : -1;
    });

    // The ratios divide by the bare loop's median: 0.750 µs against 0.500 prints as 1.50×.
    out << "rows: " << rows << "\n";
    out << QStringLiteral("bare sqlite3_step loop: %1 µs/row\n").arg(bare, 0, 'f', 3);
    out << QStringLiteral("CallsCursor:            %1 µs/row (%2× the bare loop)\n")
               .arg(cursor, 0, 'f', 3)
               .arg(cursor / bare, 0, 'f', 2);
    out << QStringLiteral("CallsStore::scan:       %1 µs/row (%2× the bare loop)\n")
               .arg(scan, 0, 'f', 3)
               .arg(scan / bare, 0, 'f', 2);
    return 0;
}
