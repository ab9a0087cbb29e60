/*
 * Writes report lists and plain tables to .xlsx files, reads them back and checks cell types,
 * number formats, styles and what a failed write leaves behind. Most tests fill a ten-column list,
 * hand it to writeReportWorkbook() and compare the sheet with the list's texts; list row n,
 * counted from 0, is sheet row n + 2, below the headings. A last row with nothing but a caption
 * marks a stopped report, which changes both the result and the look of the sheet. One test sends
 * the same calls through the list and through the streaming writer and compares the sheets byte by
 * byte. The others cover tables with a given sheet name, file names, leftovers and the choice of
 * folder.
 */
#include "base/savefile.h"
#include "export/workbook.h"
#include "reports/liststream.h"
#include "reports/reportlistmodel.h"
#include "testsupport.h"
#include "xlsxsupport.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace telvoro;
using namespace telvoro::reports;
using namespace telvoro::spreadsheet;

// Lets Qt Test keep these types in data columns. The macro must stand outside any namespace, hence
// the full names.
Q_DECLARE_METATYPE(telvoro::reports::NumberLocale)
Q_DECLARE_METATYPE(telvoro::reports::ViewFormats)

namespace {

using Rows = QList<QStringList>;

// A list row: the caption, then the sub-items 0 to 8 (a stopped report's
// last row has its caption only).
void fillList(QStandardItemModel &list, const Rows &rows)
{
    // Set first so that an empty list has its ten columns too, and a row with a caption alone has
    // nine cells without an item rather than a narrower model.
    list.setColumnCount(10);
    for (const QStringList &texts : rows) {
        QList<QStandardItem *> row;
        for (const QString &text : texts)
            row.append(new QStandardItem(text));
        // The model takes over the items, so nothing here deletes them.
        list.appendRow(row);
    }
}

// The headings of columns A to J, in order. "Время" stands there twice: in C it is the time of
// day, in G the length of the calls.
const QStringList kHeaders{"Имя, номер", "Дата",  "Время",  "Тип звонка",   "Направление",
                           "№ телефона", "Время", "Деньги", "Кол. звонков", "Месяц"};

// In a summary the columns B to F are empty and the figures start at G.
Rows summaryRows()
{
    return {{"Иван Петров  (1234567)", "", "", "", "", "", "1.50", "12.50", "3", "10.2003"},
            {"501234567", "", "", "", "", "", "0.04", "0.35", "1", "10.2003"}};
}

Rows detailRows()
{
    // The second row carries texts a spreadsheet might read as something else: "=1+2" as the other
    // party and "1.17E3" as a duration. Both have to arrive as plain text.
    return {{"Иван Петров  (1234567)", "01.10.2003", "09:05:00", "Мобильный исход.", "", "Олег  (7654321)", "2.50",
             "1.50", "1", "10.2003"},
            {"Иван Петров  (1234567)", "01.10.2003", "23:59:59", "Международ. исход.", "Польша", "=1+2", "1.17E3",
             "120.00", "1", "10.2003"},
            {"501234567", "02.10.2003", "00:00:01", "SMS-ка", "", "+380501112233", "0.02", "0.25", "1", "10.2003"}};
}

// A list whose caption of one row cannot be had: it throws while the
// workbook is being written.
class FailingList : public QAbstractTableModel
{
public:
    // A failingRow of -1 matches no row, so the list then reads to its end.
    FailingList(int rows, int failingRow)
        : m_rows(rows)
        , m_failingRow(failingRow)
    {
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    // Ten columns, as in a real report list, and none below a cell, since the list is flat.
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 10; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        // Deliberately not a WorkbookError, so the test can tell a failure of the list from one of
        // the file.
        if (index.row() == m_failingRow && index.column() == 0)
            throw std::runtime_error("list gone");
        // Cells are told apart by place: row 4, column 2 gives "4.2".
        return QStringLiteral("%1.%2").arg(index.row()).arg(index.column());
    }

private:
    int m_rows;
    int m_failingRow;
};

// Gives no bytes for a missing file and for a folder as well, so the comparison before and after a
// write works for whatever is at the path.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void sheetHoldsTheList_data()
    {
        QTest::addColumn<Rows>("rows");
        // The used range includes the heading row: two list rows end at J3. An empty list still
        // has its headings, A1:J1.
        QTest::addColumn<QString>("dimension");
        QTest::addColumn<int>("stoppedAt"); // -1: complete
        QTest::newRow("empty list") << Rows{} << "A1:J1" << -1;
        QTest::newRow("summary") << summaryRows() << "A1:J3" << -1;
        QTest::newRow("detailed") << detailRows() << "A1:J4" << -1;
        // The row with a caption alone comes third, so its index is 2; it is in the sheet all the
        // same, which therefore reaches J4.
        Rows stopped = summaryRows();
        stopped.append({"Олег  (7654321)"});
        QTest::newRow("stopped") << stopped << "A1:J4" << 2;
    }

    void sheetHoldsTheList()
    {
        QFETCH(Rows, rows);
        QFETCH(QString, dimension);
        QFETCH(int, stoppedAt);
        QTemporaryDir dir;
        QStandardItemModel list;
        fillList(list, rows);
        const QString path = dir.filePath("report.xlsx");

        const WorkbookResult result = writeReportWorkbook(list, path);
        QCOMPARE(result.path, path);
        QCOMPARE(result.stoppedAtRow.value_or(-1), stoppedAt);
        // For a stopped report the count covers the rows before the stop, here 2, and leaves out
        // the caption that was written last.
        QCOMPARE(result.rowsWritten, stoppedAt < 0 ? int(rows.size()) : stoppedAt);

        const test::Workbook book = test::readWorkbook(path);
        QVERIFY(book.read);
        QCOMPARE(book.dimension, dimension);
        QCOMPARE(book.row(1), kHeaders);
        for (int i = 0; i < rows.size(); ++i) {
            // The caption and list columns 1 to 9, the month in J, shown as
            // the list shows them.
            const QStringList expected = (rows.at(i) + QStringList(10, QString())).mid(0, 10);
            // Reads one column further than the list has, to K, to show that nothing is written
            // beside the table.
            QCOMPARE(book.row(i + 2, u'K'), expected + QStringList{QString()});
        }
        QVERIFY(book.row(int(rows.size()) + 2).join(QString()).isEmpty());
        // The detailed rows contain "=1+2"; a cell holding it as a formula would be calculated
        // when the sheet is opened.
        for (auto it = book.cells.cbegin(); it != book.cells.cend(); ++it)
            QVERIFY2(!it->formula, qPrintable(it.key()));
    }

    // Figures become numbers with the decimals they show, dates and times
    // of day dates and times; everything else, and what does not read in
    // the list's formats, stays the list's text.
    void cellsAreNumbersDatesAndTimes_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("format");
        // A sheet stores a date as a count of days. Counted from 30.12.1899, the first of March
        // 2004 is 38047.
        const double march2004 = double(QDate(1899, 12, 30).daysTo(QDate(2004, 3, 1)));
        QTest::newRow("money") << ListColumn::Money << "1010.96" << true << 1010.96 << "0.00";
        QTest::newRow("negative balance") << ListColumn::Money << "-151236.11" << true << -151236.11 << "0.00";
        QTest::newRow("all digits of a big sum") << ListColumn::Money << "4434337.87" << true << 4434337.87 << "0.00";
        // The group separator in the text selects the format: "1,200.00" gets "#,##0.00", while
        // "0.30" in the same column gets "0.00".
        QTest::newRow("hours in groups") << ListColumn::Duration << "1,200.00" << true << 1200.0 << "#,##0.00";
        QTest::newRow("minutes") << ListColumn::Duration << "0.30" << true << 0.3 << "0.00";
        QTest::newRow("count") << ListColumn::Count << "6" << true << 6.0 << "0";
        QTest::newRow("date") << ListColumn::Date << "01.03.2004" << true << march2004 << "dd.mm.yyyy";
        // A time is a fraction of a day: 23:59:59 is second 86399 of 86400.
        QTest::newRow("time of day") << ListColumn::Time << "23:59:59" << true << 86399 / 86400.0 << "hh:mm:ss";
        QTest::newRow("midnight") << ListColumn::Time << "00:00:00" << true << 0.0 << "hh:mm:ss";
        QTest::newRow("exponent form stays text") << ListColumn::Duration << "1.17E3" << false << 0.0 << "";
        QTest::newRow("a formula stays text") << ListColumn::Money << "=1+2" << false << 0.0 << "";
        QTest::newRow("a number with a unit") << ListColumn::Money << "12.5 грн" << false << 0.0 << "";
        // No format would show the value 12 with a bare separator behind it, so the text is kept.
        QTest::newRow("separator without decimals") << ListColumn::Money << "12." << false << 0.0 << "";
        QTest::newRow("no such day") << ListColumn::Date << "31.02.2004" << false << 0.0 << "";
        // Spreadsheets count a 29.02.1900 that never was, so day numbers before March 1900 do not
        // agree with the real calendar.
        QTest::newRow("before March 1900") << ListColumn::Date << "28.02.1900" << false << 0.0 << "";
        QTest::newRow("no such time") << ListColumn::Time << "24:00:01" << false << 0.0 << "";
        // As a number the cell would lose its leading 0. The column decides here, not the text,
        // and the same goes for the caption and the month below.
        QTest::newRow("phone number keeps its 0") << ListColumn::Number << "0445550001" << false << 0.0 << "";
        QTest::newRow("caption of a bare number") << ListColumn::Subscriber << "501234567" << false << 0.0 << "";
        QTest::newRow("month") << ListColumn::Month << "03.2004" << false << 0.0 << "";
    }

    void cellsAreNumbersDatesAndTimes()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, number);
        QFETCH(QString, format);
        // A row of ten empty texts with a caption. For the caption's own case, the next assignment
        // but one replaces that caption.
        QStringList row(10, QString());
        row[0] = "Иван Петров  (1234567)";
        row[column] = text;
        // Each case is written twice, as a complete list and as a stopped one, because the two
        // sheets are styled differently while the values and number formats must be the same.
        for (const bool complete : {true, false}) {
            Rows rows{row};
            if (!complete)
                rows.append({"Олег  (7654321)"}); // no table look
            QTemporaryDir dir;
            QStandardItemModel list;
            fillList(list, rows);
            writeReportWorkbook(list, dir.filePath("r.xlsx"));
            const test::Workbook book = test::readWorkbook(dir.filePath("r.xlsx"));
            // The list's column 7 is H, so the money cell is H2, right below the headings.
            const QString ref = QChar(u'A' + column) + QStringLiteral("2");
            const test::SheetCell cell = book.cells.value(ref);
            QVERIFY(!cell.formula);
            QCOMPARE(cell.number.has_value(), isNumber);
            if (isNumber) {
                QCOMPARE(*cell.number, number);
                QCOMPARE(book.styleOf(ref).numberFormat, format);
            } else {
                // A sheet can hold a text in the cell itself or in a shared table; either will do.
                QVERIFY2(cell.type == "inlineStr" || cell.type == "s", qPrintable(cell.type));
            }
            // The sheet shows what the list shows.
            QCOMPARE(book.text(ref), text);
        }
    }

    // Rows of any table: a numeric column's cell that reads in the rows'
    // separators is a number shown as its text; every other cell is text.
    void rowsSheetCells_data()
    {
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<NumberLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("format");
        // The first character separates the decimals, the second the groups of digits.
        const NumberLocale c{u'.', u','};
        const NumberLocale comma{u',', u' '};
        QTest::newRow("fee") << true << c << "12.25" << true << 12.25 << "0.00";
        QTest::newRow("subscriber number") << true << c << "503456789" << true << 503456789.0 << "0";
        QTest::newRow("zero") << true << c << "0" << true << 0.0 << "0";
        // The text is read with the given separators, but the format is written with the point and
        // comma that format codes use.
        QTest::newRow("separators of the locale") << true << comma << "1 234,5" << true << 1234.5 << "#,##0.0";
        // Unlike in a report list, a figure with an exponent is a number here, and it gets no
        // format of its own.
        QTest::newRow("exponent form") << true << c << "1.5E3" << true << 1500.0 << "";
        QTest::newRow("not a number") << true << c << "двенадцать" << false << 0.0 << "";
        // With a comma for the decimals the point is no separator at all, so "12.25" does not read
        // and stays text.
        QTest::newRow("other locale's decimals") << true << comma << "12.25" << false << 0.0 << "";
        QTest::newRow("empty") << true << c << "" << false << 0.0 << "";
        // The column is not numeric, so the digits stay text and keep their zeros.
        QTest::newRow("name of digits") << false << c << "007" << false << 0.0 << "";
    }

    void rowsSheetCells()
    {
        QFETCH(bool, numeric);
        QFETCH(NumberLocale, locale);
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, number);
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString path = dir.filePath("rows.xlsx");
        // The second row has one cell for two columns; the missing one must read back as empty and
        // must not fail the write. The first column is never numeric.
        WorkbookRows rows{"Абоненты", {"Имя", "Сумма"}, {false, numeric}, {{"Петров", text}, {"Иванов"}}, locale};
        const WorkbookResult result = writeRowsWorkbook(rows, path);
        QCOMPARE(result.rowsWritten, 2);
        QVERIFY(!result.sheetFull);

        const test::Workbook book = test::readWorkbook(path);
        QVERIFY(book.read);
        QCOMPARE(book.sheetNames, QStringList{"Абоненты"});
        QCOMPARE(book.row(1, u'B'), (QStringList{"Имя", "Сумма"}));
        QVERIFY(book.styleOf("A1").bold);
        QCOMPARE(book.row(3, u'B'), (QStringList{"Иванов", ""}));
        const test::SheetCell cell = book.cells.value("B2");
        QCOMPARE(cell.number.has_value(), isNumber);
        if (isNumber) {
            QCOMPARE(*cell.number, number);
            QCOMPARE(book.styleOf("B2").numberFormat, format);
        } else {
            // An empty text may be written as no cell, so its type is not checked.
            if (!text.isEmpty())
                QVERIFY2(cell.type == "inlineStr" || cell.type == "s", qPrintable(cell.type));
            QCOMPARE(book.text("B2"), text);
        }
    }

    // A sheet name the workbook cannot take fails the write, which leaves
    // the target and its folder as they were; an empty one is the default.
    void rowsSheetName()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("rows.xlsx");
        // The old content is no workbook, so finding exactly these bytes afterwards shows that the
        // target was not touched.
        test::writeFile(path, "old");
        // A sheet name may not contain a slash, nor be longer than 31 characters; the second one
        // has 32.
        for (const QString &bad : {QStringLiteral("а/б"), QString(32, u'л')}) {
            try {
                writeRowsWorkbook({bad, {"Имя"}, {false}, {{"Петров"}}}, path);
                QFAIL(qPrintable("a sheet named " + bad + " was written"));
            } catch (const WorkbookError &e) {
                QVERIFY2(e.message().contains(path), qPrintable(e.message()));
            }
            QCOMPARE(test::readFile(path), QByteArray("old"));
            // Hidden files are listed too, because an unfinished file with a leading dot would be
            // missed otherwise.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"rows.xlsx"});
        }
        // Writes to the same path as the refused attempts, so it also shows that a good write
        // replaces the file there.
        writeRowsWorkbook({QString(), {"Имя"}, {false}, {{"Петров"}}}, path);
        const test::Workbook book = test::readWorkbook(path);
        QCOMPARE(book.sheetNames, QStringList{"Sheet1"});
        QCOMPARE(book.text("A2"), "Петров");
    }

    void completeSheetHasTheTableLook_data()
    {
        QTest::addColumn<Rows>("rows");
        QTest::newRow("empty list") << Rows{};
        QTest::newRow("summary") << summaryRows();
        QTest::newRow("detailed") << detailRows();
    }

    void completeSheetHasTheTableLook()
    {
        QFETCH(Rows, rows);
        QTemporaryDir dir;
        QStandardItemModel list;
        fillList(list, rows);
        writeReportWorkbook(list, dir.filePath("r.xlsx"));
        const test::Workbook book = test::readWorkbook(dir.filePath("r.xlsx"));

        // The heading row makes one more than the list has.
        const int lastRow = int(rows.size()) + 1;
        QSet<QString> dataFills;
        for (int r = 1; r <= lastRow; ++r) {
            for (QChar c = u'A'; c <= u'J'; c = QChar(c.unicode() + 1)) {
                const QString ref = c + QString::number(r);
                // A blank cell has to be written too, since a cell that is not in the sheet could
                // have no border.
                QVERIFY2(book.cells.contains(ref), qPrintable(ref));
                const test::SheetStyle style = book.styles.value(book.cells.value(ref).style);
                QVERIFY2(style.thinBorders, qPrintable(ref));
                // The headings are bold and the data rows are not.
                QCOMPARE(style.bold, r == 1);
                if (r == 1) {
                    QVERIFY(!style.fill.isEmpty());
                    // White with full opacity: the first pair of digits is the alpha.
                    QCOMPARE(style.fontColour, "FFFFFFFF");
                } else {
                    dataFills.insert(style.fill);
                }
            }
        }
        // Rows alternate between two shades.
        QCOMPARE(dataFills.size(), qMin(2, lastRow - 1));
        // The columns are made wide enough for their texts.
        QCOMPARE(book.columnWidths.size(), 10);
        // The longest caption has 22 characters, so column A must be at least that wide. The empty
        // list does not contain it and is let off.
        QVERIFY(book.columnWidths.value(0) >= double(QString("Иван Петров  (1234567)").size()) || rows.isEmpty());
    }

    void stoppedSheetHasNoTableLook()
    {
        QTemporaryDir dir;
        QStandardItemModel list;
        Rows rows = summaryRows();
        rows.append({"Олег  (7654321)"});
        fillList(list, rows);
        const WorkbookResult result = writeReportWorkbook(list, dir.filePath("r.xlsx"));
        const test::Workbook book = test::readWorkbook(dir.filePath("r.xlsx"));
        // The heading row is included: in a stopped report even that is plain.
        for (const test::SheetCell &cell : book.cells) {
            const test::SheetStyle style = book.styles.value(cell.style);
            QVERIFY(!style.thinBorders && !style.bold && style.fill.isEmpty());
        }
        const QString message = stoppedRowMessage(result);
        // The message counts rows from 1, so index 2 is called row 3. The space after the 3 keeps
        // a number such as 30 from passing.
        QVERIFY2(message.contains("Строка 3 ") && message.contains("Олег  (7654321)"), qPrintable(message));
        QVERIFY2(message.contains(dir.filePath("r.xlsx")), qPrintable(message));
    }

    // The report's own list is read in its own formats, whatever the
    // process's are.
    void theReportsOwnList_data()
    {
        QTest::addColumn<NumberLocale>("locale");
        QTest::newRow("'.'") << NumberLocale{};
        // Decimals after a comma, with a no-break space between the groups of digits.
        QTest::newRow("','") << NumberLocale{u',', QChar(0x00A0)};
    }

    void theReportsOwnList()
    {
        QFETCH(NumberLocale, locale);
        ReportListModel list;
        ViewFormats formats;
        formats.locale = locale;
        // Set before the first row arrives. The writer is given no formats of its own, so it has
        // to take them from this list.
        list.setFormats(formats);
        auto money = [](double v) { return *Money::fromDouble(v); };
        list.begin(false);
        list.groupOpened("Иван Петров  (1234567)", 10);
        // 5400 seconds are an hour and a half, which the list shows as 1.50.
        list.groupClosed({5400, money(12.5), 3, "10.2003"});
        // This group is opened but never closed, so its row keeps its caption alone and the writer
        // takes the report as stopped at index 1.
        list.groupOpened("Олег  (7654321)", 10);
        list.totals({}, {});

        QTemporaryDir dir;
        const WorkbookResult result = writeReportWorkbook(list, dir.filePath("r.xlsx"));
        QCOMPARE(result.stoppedAtRow.value_or(-1), 1);
        const test::Workbook book = test::readWorkbook(dir.filePath("r.xlsx"));
        // The texts have a point under both locales, because the cells hold numbers and are shown
        // by their format; had "1,50" not been read with the list's comma, it would have stayed
        // text.
        QCOMPARE(book.row(2),
                 (QStringList{"Иван Петров  (1234567)", "", "", "", "", "", "1.50", "12.50", "3", "10.2003"}));
        QCOMPARE(book.cells.value("G2").number, 1.5);
        QCOMPARE(book.cells.value("H2").number, 12.5);
        QCOMPARE(book.cells.value("I2").number, 3.0);
        QCOMPARE(book.row(3), (QStringList{"Олег  (7654321)", "", "", "", "", "", "", "", "", ""}));
    }

    // The command line's workbook of a detailed report, made call by call
    // from the calls' values, is byte for byte the sheet the window writes
    // from the report list of the same calls: the same cells, number
    // formats, styles and widths, over more rows than go to the sheet's
    // writing thread at once, and whatever the formats make of the texts (a
    // time shown without its seconds is read without them, a date before
    // March 1900 stays text, a sum may be negative).
    void streamedCallsAreTheListsSheet_data()
    {
        QTest::addColumn<ViewFormats>("formats");
        QTest::addColumn<QString>("oldDateType"); // of 31.12.1899's cell
        // The expected type is that of a text here; a number has an empty type.
        QTest::newRow("the list's defaults") << ViewFormats{} << "inlineStr";
        ViewFormats other;
        other.locale = {u',', QChar(0x00A0)};
        other.dateFormat = "dd.MM.yy";
        other.timeFormat = "HH:mm";
        // "99" reads as 1999, a number.
        QTest::newRow("',', short year, no seconds") << other << "";
    }

    void streamedCallsAreTheListsSheet()
    {
        QFETCH(ViewFormats, formats);
        QFETCH(QString, oldDateType);
        const QStringList labels{"Иван Петров  (1234567)", "Олег  (7654321)", "7777777"};
        QList<CountedCall> calls;
        for (int i = 0; i < 3000; ++i) {
            CountedCall c;
            // 1100 calls to a label make groups of 1100, 1100 and 800.
            c.label = labels.at(i / 1100);
            // Call 7 gets a day before March 1900. The others move on by a day after 400 calls and
            // span eight days from 01.10.2003.
            c.callData = i == 7 ? QDate(1899, 12, 31) : QDate(2003, 10, 1).addDays(i / 400);
            // Spreads the calls over the day by whole seconds. Call 11 has 456 milliseconds more,
            // which no format shows and which therefore must not reach the sheet through the
            // streaming writer.
            c.callTime = QTime::fromMSecsSinceStartOfDay((i * 7919) % 86400 * 1000 + (i == 11 ? 456 : 0));
            c.type = i % 11;
            c.direction = i % 3 ? QString("Киев") : QString();
            c.otherParty = i % 5 ? QString::number(380440000000 + i * 37) : QString("Борисов  (4567890)");
            c.timeCall = (i * 37) % 90000;
            // Sums of all sizes, with each thirteenth negative. The product passes the 32-bit
            // range (2999 times 1234567 is about 3.7 billion), so it is worked out in 64 bits.
            c.money = Money::fromUnits((i % 13 == 0 ? -1 : 1) * (qint64(i) * 1234567 % 1000000000));
            // Cuts the month out of the date: "01.10.2003" from position 3 is "10.2003".
            c.monthText = c.callData.toString("dd.MM.yyyy").mid(3, 7);
            calls << c;
        }
        // Plays the calls to a sink in the order a report does: begin, then for each label the
        // opening, its calls and the closing, and the totals last. Both sinks thus get the same
        // sequence.
        const auto run = [&](ReportSink &sink) {
            sink.begin(true);
            for (int i = 0; i < calls.size(); ++i) {
                // A group starts where the label differs from the call before and ends, below,
                // where it differs from the next one. The ends of the list are tested first, so no
                // index falls outside it.
                if (i == 0 || calls.at(i).label != calls.at(i - 1).label)
                    sink.groupOpened(calls.at(i).label, 10);
                sink.callCounted(calls.at(i));
                if (i + 1 == calls.size() || calls.at(i + 1).label != calls.at(i).label)
                    sink.groupClosed({});
            }
            sink.totals({}, {});
        };

        QTemporaryDir dir;
        ReportListModel list;
        list.setFormats(formats);
        run(list);
        list.flush();
        // A detailed list has one row for each call and none for the groups themselves.
        QCOMPARE(list.rowCount(), calls.size());
        writeReportWorkbook(list, dir.filePath("window.xlsx"));
        ReportSheetWriter sheet(dir.filePath("cli.xlsx"), formats, true);
        // The stream turns each call into cells and passes them straight to the sheet, which must
        // outlive it because the lambda holds a reference.
        ListRowStream stream(formats, [&](const CallCells &call) { sheet.addCall(call); });
        run(stream);
        // finish() has to come before the file is read: it ends the sheet and returns the result.
        QCOMPARE(sheet.finish().rowsWritten, calls.size());

        // The sheet and its styles are compared as members, not the two archives as a whole.
        for (const char *member : {"xl/worksheets/sheet1.xml", "xl/styles.xml"}) {
            const QByteArray streamed = test::workbookMember(dir.filePath("cli.xlsx"), QString::fromLatin1(member));
            // Two members that could not be read would be equal as well, so an empty one fails
            // first.
            QVERIFY(!streamed.isEmpty());
            QVERIFY2(streamed == test::workbookMember(dir.filePath("window.xlsx"), QString::fromLatin1(member)),
                     member);
        }
        const test::Workbook book = test::readWorkbook(dir.filePath("cli.xlsx"));
        QCOMPARE(book.dimension, QString("A1:J3001"));
        // B9 is the date of call 7: the heading is row 1 and call 0 is row 2.
        QCOMPARE(book.cells.value("B9").type, oldDateType);
        // A two-digit year keeps its call's century.
        QCOMPARE(book.cells.value("B2").number, double(QDate(1899, 12, 30).daysTo(calls.first().callData)));
        // Row 15 is call 13, the first with a negative sum that is not zero.
        QVERIFY(book.cells.value("H15").number < 0);
    }

    void exportsNeverOverwrite()
    {
        QTemporaryDir dir;
        // A fixed moment, so both reservations ask for the same name.
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
        // The name comes from the given time, with dashes in the time of day because a colon is
        // not allowed in file names on every system.
        const QString first = reserveExportFile(dir.path(), when);
        QCOMPARE(QFileInfo(first).fileName(), "Отчет 2024-03-05 14-07-09.xlsx");
        QStandardItemModel list;
        fillList(list, summaryRows());
        // The reserved file is there already, and the export is meant to replace it.
        writeReportWorkbook(list, first);

        const QString second = reserveExportFile(dir.path(), when);
        QCOMPARE(QFileInfo(second).fileName(), "Отчет 2024-03-05 14-07-09 (2).xlsx");
        // Reserving creates the file. That is what makes the name taken for the next caller, even
        // before a workbook is written to it.
        QVERIFY(QFile::exists(second));
        QCOMPARE(test::readWorkbook(first).text("A2"), "Иван Петров  (1234567)");
    }

    void failuresNameTheFile()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath("no such folder");
        QStandardItemModel list;
        fillList(list, summaryRows());
        try {
            // The folder is not created on the way; the write fails and the error names the full
            // path.
            writeReportWorkbook(list, missing + "/r.xlsx");
            QFAIL("a workbook in a missing folder was written");
        } catch (const WorkbookError &e) {
            QVERIFY2(e.message().contains(missing + "/r.xlsx"), qPrintable(e.message()));
        }
        try {
            reserveExportFile(missing, QDateTime::currentDateTime());
            QFAIL("a file in a missing folder was reserved");
        } catch (const WorkbookError &e) {
            // No file name has been settled at this point, so the error names the folder.
            QVERIFY2(e.message().contains(missing), qPrintable(e.message()));
        }
    }

    // A write that fails leaves nothing of itself behind: no new file, no
    // temporary one, and a workbook already at the target as it was.
    void failedWriteLeavesTheTargetAsItWas_data()
    {
        QTest::addColumn<QString>("target"); // what is at the target before
        QTest::addColumn<int>("failingRow"); // -1: the list reads to the end
        // The list fails at row 2500 of 3000, when a good part of the sheet has already been read
        // from it.
        QTest::newRow("list fails, no file yet") << "nothing" << 2500;
        QTest::newRow("list fails, a workbook there") << "workbook" << 2500;
        // The list is read without trouble, and the failure comes from the target: a file cannot
        // take the place of a folder.
        QTest::newRow("target is a folder") << "folder" << -1;
    }

    void failedWriteLeavesTheTargetAsItWas()
    {
        QFETCH(QString, target);
        QFETCH(int, failingRow);
        QTemporaryDir dir;
        const QString path = dir.filePath("r.xlsx");
        if (target == "workbook") {
            QStandardItemModel old;
            fillList(old, summaryRows());
            writeReportWorkbook(old, path);
        } else if (target == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("r.xlsx"));
        }
        // Empty for the cases without a file.
        const QByteArray before = fileBytes(path);

        const FailingList list(3000, failingRow);
        QString failure;
        try {
            writeReportWorkbook(list, path);
            QFAIL("the write did not fail");
        } catch (const WorkbookError &e) {
            // The file's own error belongs to the folder case alone. When the list fails, its
            // exception must come through unchanged and is caught by the next handler; this one
            // stands first so that it gets its errors whatever their base class.
            QVERIFY(failingRow < 0);
            failure = e.message();
            QVERIFY2(failure.contains(path), qPrintable(failure));
        } catch (const std::runtime_error &e) {
            failure = QString::fromUtf8(e.what());
            QCOMPARE(failure, "list gone");
        }

        // Hidden entries count too, so a temporary file left behind would show up in the list.
        const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(left, target == "nothing" ? QStringList{} : QStringList{"r.xlsx"});
        // The folder must still be a folder, and not have been replaced by the workbook.
        QCOMPARE(QFileInfo(path).isDir(), target == "folder");
        QCOMPARE(fileBytes(path), before);
        if (target == "workbook")
            QCOMPARE(test::readWorkbook(path).text("A2"), "Иван Петров  (1234567)");
    }

    // What killed exports left beside the workbooks goes with the next
    // export into that folder: the part file of a writer that is gone, and
    // one of an earlier version older than a day. A fresh one of an
    // earlier version may still be written and stays.
    void exportRemovesWhatKilledExportsLeft()
    {
        QTemporaryDir dir;
        QProcess gone;
        // Runs a command that ends at once, to get the number of a process that existed and is
        // gone.
        gone.start("true", {});
        QVERIFY(gone.waitForStarted());
        // Has to be read before the wait below, as QProcess gives 0 once the process has ended.
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        QString killed;
        {
            // A part file as a writer of this host names it, left by `pid`.
            const SaveFile probe(dir.filePath("Отчет 1.xlsx"));
            // The real name is taken as the pattern, so the test needs no knowledge of how its
            // first part is built. Just the two numbers at its end are exchanged, the process
            // number for that of the ended one.
            killed = probe.partPath();
            killed.replace(QRegularExpression("-\\d+-\\d+\\.part$"), QStringLiteral("-%1-1.part").arg(pid));
        }
        const QString earlier = dir.filePath(".telvoro-0a1b2c3d.xlsx.part");
        const QString fresh = dir.filePath(".telvoro-4e5f6a7b.xlsx.part");
        for (const QString &part : {killed, earlier, fresh})
            test::writeFile(part, QByteArray(4096, 'p'));
        QFile old(earlier);
        // The time of a file can be set only while it is open.
        QVERIFY(old.open(QIODevice::ReadWrite));
        // Two days back is beyond the limit of one day. The other file of this naming keeps the
        // present time and falls within it.
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
        old.close();

        QStandardItemModel list;
        fillList(list, summaryRows());
        // The export has another name than the killed one, so the clearing goes by folder and not
        // by target.
        writeReportWorkbook(list, dir.filePath("Отчет 2.xlsx"));
        const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The list is sorted by name, which puts the file with the leading dot first.
        QCOMPARE(left, QStringList({".telvoro-4e5f6a7b.xlsx.part", "Отчет 2.xlsx"}));
    }

    // The documents folder when there is one of the user's own, else the
    // home folder; never a folder others may write to, the temp folder least
    // of all.
    void exportFolderIsDocumentsOrHome_data()
    {
        QTest::addColumn<QString>("documentsDir"); // XDG_DOCUMENTS_DIR in user-dirs.dirs, none when empty
        QTest::addColumn<QString>("made");         // what is made under the home folder, "name/" a folder
        QTest::addColumn<int>("madeMode");         // permissions of it, 0 for the default
        QTest::addColumn<int>("homeMode");         // permissions of the home folder, 0 for the default
        QTest::addColumn<QString>("expected");     // under the home folder, "." itself, empty: an error
        QTest::newRow("Documents") << ""
                                   << "Documents/" << 0 << 0 << "Documents";
        QTest::newRow("no Documents: home") << ""
                                            << "" << 0 << 0 << ".";
        QTest::newRow("Documents a file: home") << ""
                                                << "Documents" << 0 << 0 << ".";
        QTest::newRow("renamed documents") << "$HOME/Документы"
                                           << "Документы/" << 0 << 0 << "Документы";
        // The folder named in the settings counts. A "Documents" beside it is not taken in its
        // place, and the missing one is not created.
        QTest::newRow("renamed, missing: home") << "$HOME/Документы"
                                                << "Documents/" << 0 << 0 << ".";
        QTest::newRow("documents in temp: home") << "<temp>"
                                                 << "" << 0 << 0 << ".";
        // The modes are octal, as for chmod: 0777 lets everyone write.
        QTest::newRow("documents open to all: home") << ""
                                                     << "Documents/" << 0777 << 0 << ".";
        // A folder with permissions of its own is accepted although the home folder above it is
        // open to all.
        QTest::newRow("home open to all, Documents own") << ""
                                                         << "Documents/" << 0700 << 0777 << "Documents";
        // With nowhere left to go, an error is expected, not some other folder.
        QTest::newRow("home open to all, no Documents") << ""
                                                        << "" << 0 << 0777 << "";
        QTest::newRow("both open to all") << ""
                                          << "Documents/" << 0777 << 0777 << "";
    }

    void exportFolderIsDocumentsOrHome()
    {
        QFETCH(QString, documentsDir);
        QFETCH(QString, made);
        QFETCH(int, madeMode);
        QFETCH(int, homeMode);
        QFETCH(QString, expected);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // Both variables point into the temporary home; with HOME alone, a configuration folder
        // set in the real environment would still be read.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
        if (!documentsDir.isEmpty()) {
            // The temporary folder differs between machines, so the data row has a mark for it
            // that is filled in here.
            documentsDir.replace("<temp>", QDir::tempPath());
            QVERIFY(QDir(home.path()).mkpath(".config"));
            test::writeFile(home.filePath(".config/user-dirs.dirs"),
                            "XDG_DOCUMENTS_DIR=\"" + documentsDir.toUtf8() + "\"\n");
        }
        if (made.endsWith('/'))
            QVERIFY(QDir(home.path()).mkpath(made));
        else if (!made.isEmpty())
            test::writeFile(home.filePath(made), "not a folder");
        const auto permissions = [](int mode) {
            // Qt keeps a hex digit for each of owner, user, group and others, where a mode has
            // three bits. 0700 thus becomes 0x7700 and 0777 becomes 0x7777.
            return QFileDevice::Permissions::fromInt(uint(((mode & 0700) << 6) | ((mode & 0700) << 2) | // owner, twice
                                                          ((mode & 070) << 1) | (mode & 07)));
        };
        if (madeMode != 0)
            QVERIFY(QFile::setPermissions(home.filePath(made), permissions(madeMode)));
        // Comes after everything has been made inside, so the permissions under test cannot get in
        // the way of the setup.
        if (homeMode != 0)
            QVERIFY(QFile::setPermissions(home.path(), permissions(homeMode)));

        QString folder;
        QString error;
        try {
            folder = exportFolder();
        } catch (const WorkbookError &e) {
            error = e.message();
        }
        // Restored before the checks, since a failing check returns from the function, and before
        // the temporary folder is removed.
        QFile::setPermissions(home.path(), permissions(0700));
        if (expected.isEmpty()) {
            QVERIFY2(folder.isEmpty(), qPrintable(folder));
            // The error has to name the home folder, the last place that was tried.
            QVERIFY2(error.contains(home.path()), qPrintable(error));
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The cleaning turns the expected "home/." into the home folder itself.
        QCOMPARE(QDir::cleanPath(folder), QDir::cleanPath(home.filePath(expected)));
        // Compared with links resolved, so another path to the temporary folder would be noticed
        // too.
        QVERIFY(QFileInfo(folder).canonicalFilePath() != QFileInfo(QDir::tempPath()).canonicalFilePath());
    }
};

// Runs without an application object; the process used above is waited for directly and needs no
// event loop.
QTEST_APPLESS_MAIN(TestExport)
#include "test_export.moc"
