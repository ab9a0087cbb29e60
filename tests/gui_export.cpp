/*
 * Checks exportReportList() from the caller's side: the path it returns, the files it leaves, the
 * URL it hands to the opener and the texts of its message boxes. A model goes in, either the small
 * one from fillList() or the generated LongList, and the written workbook is read back and
 * compared with it. The tests share one temporary home folder, so init() makes its Documents
 * folder before each of them and cleanup() removes it afterwards; the file counts rely on that.
 */
#include "export/widgets/exportcommand.h"
#include "guisupport.h"
#include "xlsxsupport.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace telvoro;
using namespace telvoro::spreadsheet;

namespace {

// Adds two full rows of ten texts and, when stopped is set, a third row with a caption and no
// other items. The sheet has one row above these, so list row index 1, "501234567", is read back
// from A3 and the stopped caption from A4. The model takes ownership of the items.
void fillList(QStandardItemModel &list, bool stopped)
{
    list.setColumnCount(10);
    const QList<QStringList> rows{{"Иван Петров  (1234567)", "", "", "", "", "", "1.50", "12.50", "3", "10.2003"},
                                  {"501234567", "", "", "", "", "", "0.04", "0.35", "1", "10.2003"}};
    for (const QStringList &texts : rows) {
        QList<QStandardItem *> row;
        for (const QString &t : texts)
            row << new QStandardItem(t);
        list.appendRow(row);
    }
    if (stopped)
        list.appendRow(new QStandardItem("Олег  (7654321)"));
}

// A long detailed list made up on the fly; the caption of failingRow, when
// given, cannot be had and throws.
class LongList : public QAbstractTableModel
{
public:
    // The default failingRow of -1 matches no row, since valid indexes start at 0, so data() then
    // never throws.
    explicit LongList(int rows, int failingRow = -1)
        : m_rows(rows)
        , m_failingRow(failingRow)
    {
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 10; }
    // Builds each value from the index and two members that do not change after construction, so
    // 80000 rows take no memory and a call from the export's writing thread meets no shared
    // changes.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (index.row() == m_failingRow && index.column() == 0)
            throw std::runtime_error("list gone");
        return index.column() == 0 ? QStringLiteral("Иван Петров  (1234567)")
                                   : QStringLiteral("%1.%2").arg(index.row()).arg(index.column());
    }

private:
    int m_rows;
    int m_failingRow;
};

} // namespace

class GuiExport : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row. With both variables on the temporary folder, a
    // QStandardPaths lookup on Linux finds no user-dirs.dirs and falls back to Documents under
    // HOME, away from the real user's files.
    void init()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(".config").toUtf8());
        QDir(m_home.path()).mkpath("Documents");
    }

    void exportCommand_data()
    {
        QTest::addColumn<bool>("treeShown");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("programFound");
        QTest::addColumn<QStringList>("messages"); // what the boxes must say
        QTest::newRow("tree shown: nothing") << true << false << true << QStringList{};
        QTest::newRow("opened") << false << false << true << QStringList{};
        QTest::newRow("no program") << false << false << false << QStringList{"Не найдена программа"};
        // Row 3 is counted within the list, from 1; in the sheet the same caption stands in row 4.
        // The space after the 3 keeps 30 from matching.
        QTest::newRow("stopped report") << false << true << true << QStringList{"Строка 3 ", "Олег  (7654321)"};
    }

    void exportCommand()
    {
        QFETCH(bool, treeShown);
        QFETCH(bool, stopped);
        QFETCH(bool, programFound);
        QFETCH(QStringList, messages);
        QStandardItemModel list;
        fillList(list, stopped);
        QList<QUrl> opened;
        test::MessageBoxAnswerer answerer;
        QWidget parent;
        // The opener only notes the URL and answers whether a program took the file, so nothing is
        // really started.
        const QString path = exportReportList(&parent, &list, treeShown, [&](const QUrl &url) {
            opened << url;
            return programFound;
        });

        const QStringList files = QDir(m_home.filePath("Documents")).entryList(QDir::Files);
        if (treeShown) {
            QVERIFY(path.isEmpty());
            QVERIFY(files.isEmpty());
            QVERIFY(opened.isEmpty());
            QVERIFY(answerer.texts.isEmpty());
            return;
        }
        QCOMPARE(files.size(), 1);
        QCOMPARE(path, m_home.filePath("Documents/" + files.first()));
        QVERIFY(files.first().startsWith("Отчет ") && files.first().endsWith(".xlsx"));
        // Saved first, then opened, whatever else happens.
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        const test::Workbook book = test::readWorkbook(path);
        QCOMPARE(book.text("A3"), "501234567");
        QCOMPARE(book.text("A4"), stopped ? QStringLiteral("Олег  (7654321)") : QString());

        // Both texts of a stopped report, and the path, are looked for in one and the same box.
        QCOMPARE(answerer.texts.size(), messages.isEmpty() ? 0 : 1);
        for (const QString &part : messages) {
            QVERIFY2(answerer.texts.at(0).contains(part), qPrintable(answerer.texts.at(0)));
            QVERIFY2(answerer.texts.at(0).contains(path), qPrintable(answerer.texts.at(0)));
        }
        // A second export never overwrites the first.
        if (!stopped && programFound) {
            exportReportList(&parent, &list, false, [](const QUrl &) { return true; });
            QCOMPARE(QDir(m_home.filePath("Documents")).entryList(QDir::Files).size(), 2);
        }
    }

    // Without a documents folder the workbook goes to the home folder, not
    // the shared temp folder, and when nothing opens it the user is told
    // where it is.
    void withoutDocumentsTheHomeFolderAndItsPathTold()
    {
        QVERIFY(QDir(m_home.filePath("Documents")).removeRecursively());
        QStandardItemModel list;
        fillList(list, false);
        test::MessageBoxAnswerer answerer;
        QWidget parent;
        const QString path = exportReportList(&parent, &list, false, [](const QUrl &) { return false; });
        const QStringList files = QDir(m_home.path()).entryList({"*.xlsx"}, QDir::Files);
        // Removed before the checks, as a failing check returns at once and cleanup() clears only
        // Documents.
        for (const QString &file : files)
            QFile::remove(m_home.filePath(file));
        QCOMPARE(files.size(), 1);
        QCOMPARE(path, m_home.filePath(files.first()));
        QCOMPARE(answerer.texts.size(), 1);
        QVERIFY2(answerer.texts.at(0).contains("Не найдена программа"), qPrintable(answerer.texts.at(0)));
        QVERIFY2(answerer.texts.at(0).contains(path), qPrintable(answerer.texts.at(0)));
    }

    // The window keeps painting and answering its timers while a long list
    // is written.
    void longExportKeepsTheWindowLive()
    {
        const LongList list(80000);
        QWidget parent;
        parent.show();
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(50);
        test::MessageBoxAnswerer answerer;
        QElapsedTimer clock;
        clock.start();
        const QString path = exportReportList(&parent, &list, false, [](const QUrl &) { return true; });
        const qint64 took = clock.elapsed();
        // Asks for a third of the ticks that fit into the time taken: 3000 ms hold 60 ticks of 50
        // ms, so 20 are enough. Below 150 ms the bound is 0.
        QVERIFY2(ticks >= took / 50 / 3, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(took)));
        const test::Workbook book = test::readWorkbook(path);
        // One row above the 80000 list rows gives 80001, and ten columns end at J. List row index
        // 79999 is thus sheet row 80001, and column index 8 is I.
        QCOMPARE(book.dimension, "A1:J80001");
        QCOMPARE(book.text("I80001"), "79999.8");
        QVERIFY(answerer.texts.isEmpty());
    }

    // What the writing thread throws, beyond the workbook's own failures,
    // reaches the caller (and so the program's error box) instead of ending
    // the program; the reserved file goes.
    void failureOnTheWritingThreadReachesTheCaller()
    {
        // Row 4000 of 5000 fails, so the error lies well inside the list and not at its start.
        const LongList list(5000, 4000);
        test::MessageBoxAnswerer answerer;
        QWidget parent;
        QString failure;
        try {
            exportReportList(&parent, &list, false, [](const QUrl &) { return true; });
            QFAIL("the export did not fail");
        } catch (const std::runtime_error &e) {
            failure = QString::fromUtf8(e.what());
        }
        QCOMPARE(failure, "list gone");
        QVERIFY(answerer.texts.isEmpty());
        // Hidden entries and folders are listed too, so a leftover of another kind than a finished
        // workbook shows up as well.
        QCOMPARE(QDir(m_home.filePath("Documents")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{});
    }

    void cleanup() { QDir(m_home.filePath("Documents")).removeRecursively(); }

private:
    QTemporaryDir m_home;
};

QTEST_MAIN(GuiExport)
#include "gui_export.moc"
