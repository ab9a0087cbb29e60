// The report views with a large detailed report: a million calls handed to
// the list and the tree as a run hands them over, with the views shown, then
// scrolling, sorting, expanding and saving. For comparison, the same rows
// put into a QStandardItemModel, one item per cell, the way a view with
// widget items per row would hold them.
//
//   bench_reportviews [--calls N] [--compare N] [--work DIR]

#include "reports/reportlistmodel.h"
#include "reports/reporttreemodel.h"
#include "reports/treefile.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

using namespace telvoro;
using namespace telvoro::reports;

namespace {

// Reads the resident-set high-water mark that Linux keeps for the process. Freeing memory does not
// lower this mark, so a later reading still contains the highest earlier one. The result is -1
// where the file can't be opened or has no such field.
qint64 peakRssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For a line such as "VmHWM:   2048000 kB" the six characters of the key and the padding
        // are dropped, the first word is taken as the number, and 2048000 / 1024 gives 2000 MiB.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return -1;
}

// The calls of a detailed run over 2,000 subscribers, in runs of consecutive
// calls per subscriber as the table holds them.
std::vector<CountedCall> makeCalls(int n)
{
    // The fixed seed, with draws that don't depend on n, makes the data repeatable: a smaller n
    // yields the first calls of a larger one. Adding or reordering a draw below changes the calls
    // that follow it.
    QRandomGenerator random(20031001);
    std::vector<CountedCall> calls;
    calls.reserve(std::size_t(n));
    const QStringList directions = {QString(), QStringLiteral("Киев"), QStringLiteral("Днепропетровск"),
                                    QStringLiteral("Москва")};
    int subscriber = 0;
    int left = 0;
    for (int i = 0; i < n; ++i) {
        // A run lasts 1 to 1000 calls, then the next subscriber begins, with 0 following 1999.
        // Neighbouring runs therefore differ in label, which is what feed() relies on to tell
        // groups apart.
        if (left == 0) {
            subscriber = (subscriber + 1) % 2000;
            left = 1 + int(random.bounded(1000));
        }
        --left;
        CountedCall c;
        c.callData = QDate(2003, 10, 1).addDays(random.bounded(31));
        c.callTime = QTime::fromMSecsSinceStartOfDay(int(random.bounded(86400)) * 1000);
        c.type = 1 + int(random.bounded(9));
        // The first entry is a null string, so about one call in four has no direction.
        c.direction = directions[int(random.bounded(directions.size()))];
        c.numberTel = QString::number(1000000 + random.bounded(50000));
        c.otherParty = c.numberTel;
        c.timeCall = random.bounded(3600);
        c.label = QStringLiteral("Абонент %1  (%2)").arg(subscriber).arg(5000000 + subscriber);
        c.money = Money::fromUnits(random.bounded(200000));
        c.month = 10;
        c.monthText = QStringLiteral("10.2003");
        calls.push_back(std::move(c));
    }
    return calls;
}

// Hands the calls over as a run does, letting the window live every 50 ms.
template <typename Model>
double feed(Model &model, const std::vector<CountedCall> &calls)
{
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer live;
    live.start();
    model.begin(true);
    QString open;
    GroupSummary summary;
    for (const CountedCall &c : calls) {
        // A new label closes the open group before the next one opens. On the first call open is
        // still empty, so nothing is closed. The summary is reset only after the model has been
        // handed the finished one.
        if (c.label != open) {
            if (!open.isEmpty())
                model.groupClosed(summary);
            model.groupOpened(c.label, c.month);
            open = c.label;
            summary = {};
        }
        model.callCounted(c);
        summary.seconds += c.timeCall;
        summary.money += c.money;
        ++summary.count;
        summary.monthText = c.monthText;
        // The clock restarts after the events are handled, so slow painting doesn't eat into the
        // next 50 ms of feeding.
        if (live.elapsed() >= 50) {
            QApplication::processEvents();
            live.restart();
        }
    }
    // Inside the loop a group is closed by the first call of the next one, so the last group has
    // to be closed here.
    model.groupClosed(summary);
    model.totals({}, {});
    // Painting still queued by the last rows counts as part of the load.
    QApplication::processEvents();
    return double(clock.elapsed()) / 1000.0;
}

// Times one call of f together with the events it leaves queued, so repaints and layouts that a
// view has postponed are included. The result of f is dropped, and the clock has millisecond
// resolution.
template <typename F>
double seconds(F &&f)
{
    QElapsedTimer clock;
    clock.start();
    f();
    QApplication::processEvents();
    return double(clock.elapsed()) / 1000.0;
}

// Ten scroll positions across the view, each painted.
double scrollAndPaint(QAbstractItemView *view)
{
    return seconds([&] {
        QScrollBar *bar = view->verticalScrollBar();
        // Steps 0 to 10 make eleven positions, from the top to the very end; with a maximum of
        // 500, step 3 lands on 150. repaint() paints at once, where update() could merge several
        // positions into one paint. The time returned is for all positions together.
        for (int step = 0; step <= 10; ++step) {
            bar->setValue(bar->maximum() * step / 10);
            view->viewport()->repaint();
        }
    });
}

double feedStandardModel(QStandardItemModel &model, const std::vector<CountedCall> &calls, const ViewFormats &f)
{
    // Formats the text of every cell up front, ten items a row in the order of the list's columns;
    // a call of 90 seconds goes in as 1.5 minutes. The whole fill is one timed step, so unlike in
    // feed() events are handled only at its end. appendRow() gives the items to the model, which
    // deletes them.
    return seconds([&] {
        model.setColumnCount(ListColumn::ColumnCount);
        for (const CountedCall &c : calls) {
            QList<QStandardItem *> row;
            row << new QStandardItem(c.label) << new QStandardItem(f.dateText(c.callData))
                << new QStandardItem(f.timeText(c.callTime)) << new QStandardItem(callTypeName(c.type))
                << new QStandardItem(c.direction) << new QStandardItem(c.otherParty)
                << new QStandardItem(FormatFixed(double(c.timeCall) / 60.0, exactPrecision(2), 2, f.locale))
                << new QStandardItem(FormatFixed(c.money, exactPrecision(2), 2, f.locale))
                << new QStandardItem(QStringLiteral("1")) << new QStandardItem(c.monthText);
            model.appendRow(row);
        }
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("calls"), QStringLiteral("Calls of the large report."), QStringLiteral("N"),
                      QStringLiteral("1000000")});
    parser.addOption({QStringLiteral("compare"), QStringLiteral("Calls of the side-by-side comparison (0: none)."),
                      QStringLiteral("N"), QStringLiteral("200000")});
    parser.addOption({QStringLiteral("standard-only"), QStringLiteral("Only the item model, for its memory.")});
    parser.addOption({QStringLiteral("work"), QStringLiteral("Folder for the saved tree."), QStringLiteral("DIR")});
    parser.process(app);
    const int n = parser.value(QStringLiteral("calls")).toInt();
    const int compare = parser.value(QStringLiteral("compare")).toInt();
    ViewFormats formats;
    formats.locale = NumberLocale{u'.', u' '};

    // This mode returns before any other model is built, because the peak reached by the list or
    // the tree would otherwise hide that of the item model. No view is attached here.
    if (parser.isSet(QStringLiteral("standard-only"))) {
        const std::vector<CountedCall> calls = makeCalls(n);
        // Taken once the calls exist, so their memory is already in this figure and growth beyond
        // it comes from filling the model.
        const qint64 before = peakRssMiB();
        QStandardItemModel model;
        const double load = feedStandardModel(model, calls, formats);
        std::printf("item model, %d rows: load %.2f s, peak memory %lld MiB (%lld MiB before)\n", n, load, peakRssMiB(),
                    before);
        return 0;
    }

    if (compare > 0) {
        const std::vector<CountedCall> calls = makeCalls(compare);
        double ours = 0;
        {
            // The block frees the list and its view before the item model is timed. The model is
            // declared first so that it outlives the view that uses it; the other blocks keep the
            // same order.
            ReportListModel list;
            list.setFormats(formats);
            QTableView view;
            view.setModel(&list);
            view.resize(1000, 600);
            view.show();
            ours = feed(list, calls);
        }
        QStandardItemModel model;
        QTableView view;
        view.setModel(&model);
        view.resize(1000, 600);
        view.show();
        // The view is already attached and shown, so it has to follow the inserted rows, as the
        // list's view did. A ratio below 1 means the list model was faster: 0.5 s against 2 s
        // prints 0.25.
        const double standard = feedStandardModel(model, calls, formats);
        std::printf("side by side, %d calls into a shown list: list model %.2f s, item model %.2f s, ratio %.2f\n",
                    compare, ours, standard, ours / standard);
    }

    const std::vector<CountedCall> calls = makeCalls(n);
    // After a comparison this peak also contains what the comparison used; --compare 0 keeps it
    // out.
    const qint64 beforeViews = peakRssMiB();
    {
        ReportListModel list;
        list.setFormats(formats);
        QTableView view;
        view.setModel(&list);
        // Row heights stay fixed instead of being fitted to their contents.
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.resize(1000, 600);
        view.show();
        const double load = feed(list, calls);
        std::printf("list, %d calls: load %.2f s, peak memory %lld MiB (%lld MiB before the views)\n", n, load,
                    peakRssMiB(), beforeViews);
        std::printf("list: scroll and paint 11 places %.3f s\n", scrollAndPaint(&view));
        // Sorting goes straight to the model, and the time includes the shown view's response.
        // Each descending sort follows an ascending one on the same column, and the last leaves
        // the list by number, descending, which is the order the next scroll paints.
        for (int column : {ListColumn::Subscriber, ListColumn::Date, ListColumn::Money, ListColumn::Number}) {
            const double up = seconds([&] { list.sort(column, Qt::AscendingOrder); });
            const double down = seconds([&] { list.sort(column, Qt::DescendingOrder); });
            std::printf("list: sort by column %d %.2f s, reversed %.2f s\n", column, up, down);
        }
        std::printf("list: scroll and paint after sorting %.3f s\n", scrollAndPaint(&view));
    }
    {
        ReportTreeModel tree;
        tree.setFormats(formats);
        QTreeView view;
        view.setModel(&tree);
        // Lets the view take one row's height for all of them instead of measuring each, which
        // matters once every group is expanded.
        view.setUniformRowHeights(true);
        view.setHeaderHidden(true);
        view.resize(1000, 600);
        view.show();
        const double load = feed(tree, calls);
        std::printf("tree, %d calls: load %.2f s, peak memory %lld MiB\n", n, load, peakRssMiB());
        // Expanding comes before the scroll so that the positions span the call rows too, and
        // collapsing has to wait until after it.
        std::printf("tree: expand all %.2f s\n", seconds([&] { view.expandAll(); }));
        std::printf("tree: scroll and paint 11 places %.3f s\n", scrollAndPaint(&view));
        std::printf("tree: collapse all %.2f s\n", seconds([&] { view.collapseAll(); }));
        QTemporaryDir temp;
        const QString folder =
            parser.isSet(QStringLiteral("work")) ? parser.value(QStringLiteral("work")) : temp.path();
        const QString path = folder + QStringLiteral("/tree.txt");
        const double save = seconds([&] { saveTreeFile(tree, path); });
        // The size is read before the file is removed. The shift turns bytes into whole MiB,
        // rounding down: 5000000 bytes print as 4.
        std::printf("tree: save to file %.2f s, %lld MiB\n", save, QFileInfo(path).size() >> 20);
        QFile::remove(path);
    }
    return 0;
}
