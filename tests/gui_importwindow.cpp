/*
 * Runs the import window and the main window's import command on log files in temporary folders,
 * then compares labels, lists and window state with what the run should have stored. WindowFixture
 * drives the import window alone; FormFixture adds a settings file and serves the tests that go
 * through MainWindow. Settings are put in place first, the run goes through the event loop, and
 * runFinished marks its end. A run with problems leaves the window open, and it has to be closed
 * before another can start. With TELVORO_SCREENSHOT_DIR set, some tests also save pictures, which
 * change no result.
 */
#include "base/regfilestore.h"
#include "base/widgets/elidedlabel.h"
#include "app/widgets/mainwindow.h"
#include "db/stores.h"
#include "db/tables.h"
#include "guisupport.h"
#include "import/logfiles.h"
#include "import/widgets/importwindow.h"
#include "import/widgets/rejectedlineswindow.h"
#include "importsupport.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QStatusBar>
#include <QTableView>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace telvoro;
using namespace telvoro::app;
using namespace telvoro::import;
using namespace telvoro::subscribers;
using telvoro::test::named;

namespace {

// Adjacent literals are joined at compile time, so the build has to define TELVORO_TEST_DATA as a
// string literal; the same goes for TELVORO_SOURCE_DIR.
const QString kFixture = QStringLiteral(TELVORO_TEST_DATA "/import/window");

// Copies the fixture logs into a folder of their own.
void copyFixture(const QString &to)
{
    for (const char *name : {"calls_a.txt", "2004/calls_b.txt"}) {
        const QString target = QDir(to).filePath(QString::fromLatin1(name));
        // QFile::copy() makes no folders, so the 2004 subfolder has to exist first. Working on a
        // copy lets a test add or remove logs without touching the fixture.
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(QDir(kFixture).filePath(QString::fromLatin1(name)), target);
    }
}

// Saves a grab of the window when TELVORO_SCREENSHOT_DIR names a folder.
void screenshot(QWidget &w, const QString &name)
{
    const QString dir = qEnvironmentVariable("TELVORO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // What the screen shows: the window within its shape.
    QImage shot(w.size(), QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    QPainter p(&shot);
    // grab() paints the whole rectangle and pays no heed to the mask, so the clip cuts the picture
    // to the window's shape and leaves the rest transparent. An empty mask means that none is set,
    // and then the full rectangle counts.
    p.setClipRegion(w.mask().isEmpty() ? QRegion(w.rect()) : w.mask());
    p.drawPixmap(0, 0, w.grab());
    // The painter has to let go of the image before it is saved.
    p.end();
    shot.save(QDir(dir).filePath(name));
}

// The columns of an area that hold text: pixels far darker than the green.
struct InkSpan
{
    // -1 stands for no text found, and width() then gives 0. Both ends count, so left 5 and right
    // 9 make a width of 5.
    int left = -1;
    int right = -1;
    int width() const { return left < 0 ? 0 : right - left + 1; }
};

// Goes through the columns from left to right and leaves each at its first dark pixel, so gaps
// between letters stay inside the span. The green (192, 220, 192) has a qGray of 206, far above
// the limit of 110. The area must lie within the image, and its coordinates are taken as image
// pixels, one to one.
InkSpan inkSpan(const QImage &image, const QRect &area)
{
    InkSpan span;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (qGray(image.pixel(x, y)) < 110) {
                if (span.left < 0)
                    span.left = x;
                span.right = x;
                break;
            }
        }
    }
    return span;
}

// How wide a label's text is when it has all the room it needs.
int wholeInkWidth(const QLabel &label, const QString &text)
{
    QImage free(2000, label.height(), QImage::Format_RGB32);
    // The same green as the panel lies behind the text, so that smoothed letter edges pass the
    // limit of inkSpan() in the same columns as in a grab of the window.
    free.fill(QColor(192, 220, 192));
    QPainter p(&free);
    p.setFont(label.font());
    p.setPen(Qt::black);
    // Starting 20 pixels in leaves room for a letter that reaches left of its origin; the width of
    // 2000 keeps the end of the text from being cut.
    p.drawText(free.rect().adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    p.end();
    return inkSpan(free, free.rect()).width();
}

// Members are built in this order and destroyed in reverse: logs needs tmp, and window works on
// context, so context must come before it. The constructor body fills the context only after the
// window exists, and tests change it later still; what counts is what it holds when run() is
// called.
struct WindowFixture
{
    QTemporaryDir tmp;
    QString logs = tmp.filePath(QStringLiteral("logs"));
    AppContext context;
    ImportWindow window{context};

    WindowFixture()
    {
        context.dataFolder = tmp.filePath(QStringLiteral("Data"));
        db::prepareDataFolder(context.dataFolder);
        copyFixture(logs);
        context.current = test::kyivstarSettings(logs);
        // The mask takes in both copied logs, the one in the 2004 subfolder too, as well as the
        // calls_*.txt files that tests add.
        context.current.fileMask = QStringLiteral("calls*.txt");
    }
    // Shows the window and waits for its run to end.
    bool run()
    {
        // The spy comes before show(), which sets the run going, so that the signal cannot be
        // missed. show() does nothing to a window already visible, so one left open must be closed
        // before run() is called again. After 20 seconds without the signal the result is false.
        QSignalSpy finished(&window, &ImportWindow::runFinished);
        window.show();
        return finished.wait(20000);
    }
};

} // namespace

class TestImportWindow final : public QObject
{
    Q_OBJECT

private slots:
    void looksAsDesigned();
    void callCountFitsItsLabel();
    void runEndsAsItWent_data();
    void runEndsAsItWent();
    void nextRunStartsAfresh();
    void windowStaysWhileTheRunGoesOn();
    void directionCheckBoxIsKeptAndObeyed();
    void importCommandAddsNewSubscribers();
    void importCommandNamesNumbersItCannotAdd();
    void importCommandOpensSettingsFirst();
    void rejectedLinesAreShownFilteredAndCopied();
    void unrecognisedFileKeepsTheWindowOpen();
    void statusBarTellsWhatTheImportDid_data();
    void statusBarTellsWhatTheImportDid();
};

void TestImportWindow::looksAsDesigned()
{
    AppContext context;
    ImportWindow w(context);
    QCOMPARE(w.size(), QSize(430, 115));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w.m_closeButton->text(), QStringLiteral("Закрыть"));
    QCOMPARE(w.m_directionCheck->text(), QStringLiteral("Определять направление"));
    QVERIFY(w.m_directionCheck->isChecked());
    QVERIFY(w.m_problems->isHidden());
    // Outside the rounded panel and its shadow nothing of the window shows.
    QVERIFY(w.mask().contains(QPoint(200, 50)));
    QVERIFY(!w.mask().contains(QPoint(0, 0)));
    QVERIFY(!w.mask().contains(QPoint(429, 114)));
    // Two columns short of the last one, 429, and still inside the mask: the shadow counts as part
    // of the window.
    QVERIFY(w.mask().contains(QPoint(427, 60)));
    for (const char *name : {"Label1", "Label2", "Label3", "Gauge1", "SpeedButton1", "ChDir"})
        QVERIFY2(w.findChild<QWidget *>(QString::fromLatin1(name)), name);

    // The empty "Определять направление" box stands out from the green panel.
    w.show();
    // Unchecked, since a check mark would bring dark pixels of its own and could hide a box that
    // is too pale.
    w.m_directionCheck->setChecked(false);
    QStyleOptionButton option;
    // initFrom() gives the style the widget's rectangle and state; the indicator's rectangle comes
    // back in the check box's own coordinates, which is what grab() takes.
    option.initFrom(w.m_directionCheck);
    const QRect indicator =
        w.m_directionCheck->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, w.m_directionCheck);
    const QImage box = w.m_directionCheck->grab(indicator).toImage();
    int darkest = 255;
    int lightest = 0;
    for (int y = 0; y < box.height(); ++y) {
        for (int x = 0; x < box.width(); ++x) {
            darkest = std::min(darkest, qGray(box.pixel(x, y)));
            lightest = std::max(lightest, qGray(box.pixel(x, y)));
        }
    }
    const int green = qGray(QColor(192, 220, 192).rgb());
    // With the green at 206, the box needs at least one pixel darker than 146 and one lighter than
    // 231.
    QVERIFY2(green - darkest > 60 && lightest - green > 25,
             qPrintable(QStringLiteral("%1..%2").arg(darkest).arg(lightest)));
}

void TestImportWindow::callCountFitsItsLabel()
{
    AppContext context;
    ImportWindow w(context);
    w.show();
    // A count of eight digits is held against each status text in turn, as the longest status
    // comes nearest to it.
    const QString count = QStringLiteral("Добавлено: 10000000 звонков");
    w.m_callsLabel->setText(count);
    // geometry() is relative to the label's parent. It can be used on a grab of the window as long
    // as that parent's origin is the window's own.
    const QRect countArea = w.m_callsLabel->geometry();
    for (const QString &status : {QStringLiteral("Идет загрузка логов...."), QStringLiteral("Логи успешно загружены."),
                                  QStringLiteral("Логи загружены с ошибками."), QStringLiteral("Логи не найдены."),
                                  QStringLiteral("Логи не загружены.")}) {
        w.m_statusLabel->setText(status);
        const QImage shot = w.grab().toImage();
        if (status.startsWith(QStringLiteral("Идет")))
            screenshot(w, QStringLiteral("tloadlogs-count.png"));
        // The count whole, clear of the label's edges and of the status.
        const InkSpan shown = inkSpan(shot, countArea);
        // Ink in the first or last column of the label would be a sign of cut-off text.
        QVERIFY(shown.left > countArea.left());
        QVERIFY(shown.right < countArea.right());
        // A cut or shortened text would come out narrower than the same text drawn with room to
        // spare. One pixel of difference is allowed.
        QVERIFY(qAbs(shown.width() - wholeInkWidth(*w.m_callsLabel, count)) <= 1);
        const InkSpan left = inkSpan(shot, w.m_statusLabel->geometry());
        QVERIFY2(qAbs(left.width() - wholeInkWidth(*w.m_statusLabel, status)) <= 1, qPrintable(status));
        // Asks for at least four blank columns between the two: a status ending at column 100
        // needs the count to start at 105 or later.
        QVERIFY(left.right + 4 < shown.left);
    }
}

void TestImportWindow::runEndsAsItWent_data()
{
    // setup is a keyword that runEndsAsItWent() compares with fixed strings, so a new value here
    // needs a branch there. "fixture" has no branch and leaves the copied logs as they are.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("staysOpen");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("problems"); // texts the problem box holds

    const QString ok = QStringLiteral("Логи успешно загружены.");
    QTest::newRow("every file read") << "samples" << false << ok << "Добавлено: 14 звонков"
                                     << "Загружено файлов: 2 из 2." << QStringList();
    // The second run meets the files of the first and counts them as loaded before. That is still
    // a success, so the window closes.
    QTest::newRow("every file read before") << "samples twice" << false << ok << "Добавлено: 0 звонков"
                                            << "Загружено файлов: 0 из 2, уже были загружены: 2." << QStringList();
    QTest::newRow("a line refused") << "fixture" << true << "Логи загружены с ошибками."
                                    << "Добавлено: 4 звонков"
                                    << "Загружено файлов: 2 из 2, строк не принято: 1."
                                    << QStringList{"Строк звонков не принято: 1.",
                                                   "не читается дата, время, цена или месяц"};
    QTest::newRow("a file unreadable") << "fixture and unreadable" << true << "Логи загружены с ошибками."
                                       << "Добавлено: 4 звонков"
                                       << "Загружено файлов: 2 из 3, с ошибкой: 1, строк не принято: 1."
                                       << QStringList{"calls_bad.txt не прочитан, из него ничего не загружено",
                                                      "Файлов не загружено из-за ошибок: 1."};
    QTest::newRow("no file matches") << "no match" << true << "Логи не найдены."
                                     << "Добавлено: 0 звонков"
                                     << "Файлы по маске «none*.txt» не найдены."
                                     << QStringList{"нет файлов по маске «none*.txt»", "Проверьте путь к логам"};
    // Puts a long text into the summary, which is the hard case for the layout checks on wrapping.
    // runEndsAsItWent() repeats this mask word for word, so the two must be changed together.
    const QString longMask =
        QStringLiteral("звонки абонентов киевстар за каждый месяц две тысячи четвертого года *.txt");
    QTest::newRow("no file matches a long mask")
        << "long mask" << true << "Логи не найдены."
        << "Добавлено: 0 звонков" << QStringLiteral("Файлы по маске «%1» не найдены.").arg(longMask)
        << QStringList{QStringLiteral("нет файлов по маске «%1»").arg(longMask)};
    QTest::newRow("tables missing") << "no tables" << true << "Логи не загружены."
                                    << "Добавлено: 0 звонков"
                                    << "Загружено файлов: 0 из 2."
                                    << QStringList{"Таблицы не открываются, логи не загружены"};
}

// A run that went well closes the window at once; any other keeps it open
// with the outcome in words, and never calls itself a success.
void TestImportWindow::runEndsAsItWent()
{
    QFETCH(QString, setup);
    QFETCH(bool, staysOpen);
    QFETCH(QString, status);
    QFETCH(QString, count);
    QFETCH(QString, summary);
    QFETCH(QStringList, problems);

    WindowFixture f;
    ImportWindow &w = f.window;
    if (setup.startsWith(QStringLiteral("samples")))
        f.context.current.logFolder = QStringLiteral(TELVORO_SOURCE_DIR "/samples/kyivstar");
    // Reading /proc/self/mem from its start fails on Linux even for root, which file permissions
    // would not achieve. The link's name fits calls*.txt, so the run counts three files.
    if (setup == QStringLiteral("fixture and unreadable"))
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), QDir(f.logs).filePath(QStringLiteral("calls_bad.txt"))));
    if (setup == QStringLiteral("no match"))
        f.context.current.fileMask = QStringLiteral("none*.txt");
    if (setup == QStringLiteral("long mask"))
        f.context.current.fileMask =
            QStringLiteral("звонки абонентов киевстар за каждый месяц две тысячи четвертого года *.txt");
    // Nothing has prepared this folder, so there are no tables to open.
    if (setup == QStringLiteral("no tables"))
        f.context.dataFolder = f.tmp.filePath(QStringLiteral("nowhere"));
    // The first run fills the tables. Its window must have closed by itself, or the show() of the
    // second run would start nothing.
    if (setup == QStringLiteral("samples twice")) {
        QVERIFY(f.run());
        QVERIFY(!w.isVisible());
    }

    QVERIFY(f.run());
    // The row's name becomes part of the file name, with dashes for spaces: "a line refused" is
    // saved as tloadlogs-a-line-refused.png.
    screenshot(
        w, QStringLiteral("tloadlogs-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
    QCOMPARE(w.isVisible(), staysOpen);
    QCOMPARE(w.m_statusLabel->text(), status);
    QCOMPARE(w.m_callsLabel->text(), count);
    QCOMPARE(w.m_fileLabel->text(), summary);
    // The summary shows whole, on more lines where it needs them, above
    // what stands under it.
    const QRect summaryRect = w.m_fileLabel->contentsRect();
    // Measures the room the text needs at the label's width. Without wrapping the flag is 0 and
    // the text is measured as one line, so a summary that is too long fails on its width.
    const QRect needed = w.m_fileLabel->fontMetrics().boundingRect(
        QRect(0, 0, summaryRect.width(), 1000), w.m_fileLabel->isWrapped() ? Qt::TextWordWrap : 0, summary);
    QVERIFY2(needed.width() <= summaryRect.width() && needed.height() <= summaryRect.height(), qPrintable(summary));
    // A shortened text would differ from the summary here, even where the measurements fit.
    QCOMPARE(w.m_fileLabel->shownText(), summary);
    QVERIFY(w.m_fileLabel->geometry().bottom() < w.m_directionCheck->y());
    QVERIFY(w.m_fileLabel->geometry().bottom() < w.m_closeButton->y());
    if (!problems.isEmpty()) {
        QVERIFY(w.m_directionCheck->geometry().bottom() < w.m_problems->y());
        QVERIFY(w.m_problems->geometry().bottom() < w.height());
    }
    QVERIFY(w.m_closeButton->isEnabled());
    // isHidden() tells of the box itself; isVisible() would be false in a closed window whatever
    // the state of the box.
    QCOMPARE(w.m_problems->isHidden(), problems.isEmpty());
    // The window is higher than its plain 115 pixels exactly when there are problems to list.
    QCOMPARE(w.height() > 115, !problems.isEmpty());
    for (const QString &problem : problems)
        QVERIFY2(w.m_problems->toPlainText().contains(problem), qPrintable(w.m_problems->toPlainText()));
    if (staysOpen) {
        w.m_closeButton->click();
        QVERIFY(!w.isVisible());
    }
}

// The next run starts afresh: no problem of the last one is left on show.
void TestImportWindow::nextRunStartsAfresh()
{
    WindowFixture f;
    ImportWindow &w = f.window;
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), QDir(f.logs).filePath(QStringLiteral("calls_bad.txt"))));
    QVERIFY(f.run());
    QVERIFY(w.isVisible());
    // The gauge is full at the end even though one file could not be read.
    QCOMPARE(w.m_gauge->value(), w.m_gauge->maximum());
    // Runs add to this list and do not clear it: the second one below appends its own numbers,
    // 1234567 among them once more, to the two found here.
    QCOMPARE(f.context.importedNumberList, QStringList({"1234567", "7654321"}));
    w.m_closeButton->click();

    f.context.current.logFolder = QStringLiteral(TELVORO_SOURCE_DIR "/samples/kyivstar");
    QVERIFY(f.run());
    QVERIFY(!w.isVisible());
    QVERIFY(w.m_problems->isHidden());
    QCOMPARE(w.size(), QSize(430, 115));
    QCOMPARE(f.context.importedNumberList, QStringList({"1234567", "7654321", "1234567", "2345678"}));
}

void TestImportWindow::windowStaysWhileTheRunGoesOn()
{
    WindowFixture f;
    ImportWindow &w = f.window;
    // Both flags start with the value that fails the test, so a timer that never fires is noticed.
    bool sawRun = false;
    bool buttonEnabled = true;
    QString status;
    QString file;
    QSignalSpy finished(&w, &ImportWindow::runFinished);
    w.show();
    // Queued behind the start of the run: fires from the events it lets through.
    QTimer::singleShot(0, &w, [&] {
        sawRun = w.isRunning();
        buttonEnabled = w.m_closeButton->isEnabled();
        status = w.m_statusLabel->text();
        file = w.m_fileLabel->text();
        screenshot(w, QStringLiteral("tloadlogs-running.png"));
        w.reject();
        w.close();
    });
    QVERIFY(finished.wait(20000));
    QVERIFY(sawRun);
    QVERIFY(!buttonEnabled);
    QCOMPARE(status, QStringLiteral("Идет загрузка логов...."));
    QVERIFY2(file.startsWith(QStringLiteral("Обрабатывается: ") + f.logs), qPrintable(file));
    // The refused line of the fixture keeps the window open after the run, so being visible here
    // shows that neither reject() nor close() took effect. The four stored calls show that the run
    // was not cut short.
    QVERIFY(w.isVisible());
    QCOMPARE(w.lastResult().summary.callsStored, 4);
}

void TestImportWindow::directionCheckBoxIsKeptAndObeyed()
{
    WindowFixture f;
    // Set before the run. The run has to leave the box off, and the call read back from the tables
    // has to carry the direction and number expected with the box off.
    f.window.m_directionCheck->setChecked(false);
    QVERIFY(f.run());
    QVERIFY(!f.window.m_directionCheck->isChecked());
    const QList<CallRecord> calls = test::storedCalls(f.context.dataFolder);
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls.at(1).direction, QStringLiteral("Междугородная связь"));
    QCOMPARE(calls.at(1).numberTel, std::optional<QString>(QStringLiteral("8 044 212 34 56")));
}

namespace {

// Gives a MainWindow a data folder and a settings file of its own. store uses the path of tmp and
// so comes after it. The context holds only a pointer to store, so the form has to be declared
// after the fixture and go before it. The logs folder is just a name here; a test that needs it
// has to fill it.
struct FormFixture
{
    QTemporaryDir tmp;
    RegFileStore store{tmp.filePath(QStringLiteral("settings.reg"))};
    AppContext context;
    QString logs = tmp.filePath(QStringLiteral("logs"));

    FormFixture()
    {
        context.store = &store;
        context.dataFolder = tmp.filePath(QStringLiteral("Data"));
        db::prepareDataFolder(context.dataFolder);
    }
    bool storeSettings(const QString &operatorName, const QString &folder) const
    {
        // Writes into the same file that store was opened on, so the tests call this before they
        // build the MainWindow. Any exit code but 0 counts as not stored.
        return test::runCli({QStringLiteral("--settings"), store.path(), QStringLiteral("settings"),
                             QStringLiteral("--operator"), operatorName, QStringLiteral("--folder"), folder})
                   .exitCode == 0;
    }
    // Opens the users store anew on each call, so the tests see what was saved and not what the
    // form holds.
    QList<Subscriber> users() const { return db::openUsersStore(context.dataFolder)->all(); }
};

// Counts the runs, and closes the import window where a run left it open.
void closeWhenDone(MainWindow &form, int *runs, int *leftOpen = nullptr)
{
    // The counters belong to the caller and are written through plain pointers, so they must live
    // as long as a run can end. leftOpen may be null when only the number of runs matters.
    QObject::connect(form.importWindow(), &ImportWindow::runFinished, form.importWindow(), [&form, runs, leftOpen] {
        ++*runs;
        if (!form.importWindow()->isVisible())
            return;
        if (leftOpen)
            ++*leftOpen;
        // Queued, so that the code emitting runFinished gets to return before the window is
        // closed.
        QTimer::singleShot(0, form.importWindow(), [&form] { form.importWindow()->m_closeButton->click(); });
    });
}

} // namespace

void TestImportWindow::importCommandAddsNewSubscribers()
{
    FormFixture f;
    QVERIFY(f.storeSettings(QStringLiteral("Киевстар"), QStringLiteral(TELVORO_SOURCE_DIR "/samples/kyivstar")));
    MainWindow form(f.context);
    form.onActivated();
    int runs = 0;
    int leftOpen = 0;
    closeWhenDone(form, &runs, &leftOpen);

    form.importCommand();
    // importCommand() comes back only when the run is over, so the counter can be read right away.
    QCOMPARE(runs, 1);
    QCOMPARE(leftOpen, 0); // the run went well: the window closed by itself
    const QList<Subscriber> users = f.users();
    QCOMPARE(users.size(), 3);
    QCOMPARE(users.at(0).name, QStringLiteral("Абонент 1"));
    QCOMPARE(users.at(0).numberTel, std::optional<qint64>(1234567));
    QCOMPARE(test::storedCalls(f.context.dataFolder).size(), 14);
    // The subscriber views were filled anew with them.
    QCOMPARE(named<SubscriberCheckList>(form, "UsersBox")->model()->rowCount(), 3);

    // The second import meets the same files: another run takes place, but no subscriber and no
    // call is added twice, and the window still closes by itself.
    form.importCommand();
    QCOMPARE(runs, 2);
    QCOMPARE(leftOpen, 0);
    QCOMPARE(f.users().size(), 3);
    QCOMPARE(test::storedCalls(f.context.dataFolder).size(), 14);
}

void TestImportWindow::importCommandNamesNumbersItCannotAdd()
{
    FormFixture f;
    // The letter in 12a4567 keeps it from becoming the qint64 that a subscriber's number is. The
    // message box must name it, while 7654321 from the same file is still added.
    test::writeLog(QDir(f.logs).filePath(QStringLiteral("calls_x.txt")),
                   {test::kyivstarSubscriber(QStringLiteral("12a4567")),
                    test::kyivstarCall(QStringLiteral("01.03.2004 10:00:00")),
                    test::kyivstarSubscriber(QStringLiteral("7654321")),
                    test::kyivstarCall(QStringLiteral("01.03.2004 11:00:00"))});
    QVERIFY(f.storeSettings(QStringLiteral("Киевстар"), f.logs));
    MainWindow form(f.context);
    form.onActivated();
    int runs = 0;
    closeWhenDone(form, &runs);
    test::MessageBoxAnswerer answerer;

    form.importCommand();
    QCOMPARE(runs, 1);
    QCOMPARE(answerer.texts.size(), 1);
    QVERIFY2(answerer.texts.first().contains(QStringLiteral("«12a4567»")), qPrintable(answerer.texts.first()));
    const QList<Subscriber> users = f.users();
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.first().numberTel, std::optional<qint64>(7654321));
}

void TestImportWindow::importCommandOpensSettingsFirst()
{
    FormFixture f;
    MainWindow form(f.context);
    form.onActivated(); // a first start: no folder, no layout
    int runs = 0;
    closeWhenDone(form, &runs);
    bool settingsShown = false;
    // Cancel the settings dialog as soon as it is up.
    QTimer watcher;
    // Fires from the event loop while importCommand() is waiting for the dialog. It looks again
    // every 20 ms, as the moment the dialog appears is not known beforehand. The import window is
    // passed over, so that only another dialog counts as the settings.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(top);
            if (dialog && dialog != form.importWindow() && dialog->isVisible()) {
                settingsShown = true;
                dialog->reject();
            }
        }
    });
    watcher.start(20);

    form.importCommand();
    QVERIFY(settingsShown);
    // Cancelling the settings ends the command: no run starts and no subscriber is added.
    QCOMPARE(runs, 0);
    QVERIFY(f.users().isEmpty());
}

void TestImportWindow::rejectedLinesAreShownFilteredAndCopied()
{
    WindowFixture f;
    ImportWindow &w = f.window;
    const QString wrongDate = test::kyivstarCall(QStringLiteral("2004-03-09 10:00:00"));
    test::writeLog(QDir(f.logs).filePath(QStringLiteral("calls_c.txt")),
                   {test::kyivstarSubscriber(QStringLiteral("1234567")),
                    test::kyivstarCall(QStringLiteral("08.03.2004 10:00:00")), wrongDate});
    QVERIFY(f.run());
    QVERIFY(w.isVisible());
    auto *button = named<QToolButton>(w, "ShowRejected");
    QVERIFY(button->isVisible());
    QCOMPARE(button->text(), QStringLiteral("Показать строки..."));
    screenshot(w, QStringLiteral("tloadlogs-rejects.png"));
    button->click();

    RejectedLinesWindow *list = w.rejectedLinesWindow();
    QVERIFY(list);
    QVERIFY(list->isVisible());
    QAbstractItemModel *rows = list->m_table->model();
    // One line comes from the fixture's own logs and one from calls_c.txt.
    QCOMPARE(rows->rowCount(), 2);
    // In the order read: the month of calls_a.txt, then the date of calls_c.txt.
    QCOMPARE(rows->index(0, 2).data().toString(), lineFaultText(LineFault::MonthUnreadable));
    QCOMPARE(rows->index(1, 0).data().toString(),
             displayFileName(QDir(f.logs).filePath(QStringLiteral("calls_c.txt"))));
    QCOMPARE(rows->index(1, 1).data().toLongLong(), 3);
    QCOMPARE(rows->index(1, 3).data().toString(), wrongDate);
    list->resize(900, 300);
    screenshot(*list, QStringLiteral("trejected-lines.png"));

    // One reason at a time.
    QComboBox *reasons = list->m_reasonFilter;
    // Two reasons and, at index 0, the entry that shows all lines.
    QCOMPARE(reasons->count(), 3);
    reasons->setCurrentIndex(reasons->findText(lineFaultText(LineFault::DateUnreadable)));
    QCOMPARE(rows->rowCount(), 1);
    QCOMPARE(rows->index(0, 3).data().toString(), wrongDate);
    QVERIFY(list->m_countLabel->text().contains(QStringLiteral("Показано строк: 1")));

    // What is shown goes to the clipboard as tab-separated text.
    QGuiApplication::clipboard()->clear();
    // No row has been selected, so the button copies all that is shown, here the one line the
    // filter lets through, under a heading line.
    list->m_copyButton->click();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("Файл\tСтрока\tПричина\tТекст\n") +
                 displayFileName(QDir(f.logs).filePath(QStringLiteral("calls_c.txt"))) + QStringLiteral("\t3\t") +
                 lineFaultText(LineFault::DateUnreadable) + u'\t' + wrongDate + u'\n');
    reasons->setCurrentIndex(0);
    QCOMPARE(rows->rowCount(), 2);
    // With a row selected, only that row is to be copied. The filter is off again, so row 0 is the
    // line with the unreadable month.
    list->m_table->selectRow(0);
    QCOMPARE(list->rowsToCopy().size(), 1);
    QCOMPARE(list->rowsToCopy().first().fault, LineFault::MonthUnreadable);

    // A run without rejected lines offers none.
    list->close();
    // The window was left open by the rejected lines, and run() needs it closed to start again.
    w.m_closeButton->click();
    f.context.current.logFolder = QStringLiteral(TELVORO_SOURCE_DIR "/samples/kyivstar");
    QVERIFY(f.run());
    // The good run has closed the window, so isVisible() would be false in any case; isHidden()
    // tells that the button itself was put away.
    QVERIFY(button->isHidden());
}

void TestImportWindow::unrecognisedFileKeepsTheWindowOpen()
{
    WindowFixture f;
    ImportWindow &w = f.window;
    // Takes away the fixture's logs, which load with one line refused, and leaves a single file
    // whose only call has an unreadable date. Such a file is turned away as a whole.
    QDir(f.logs).removeRecursively();
    test::writeLog(QDir(f.logs).filePath(QStringLiteral("calls_iso.txt")),
                   {test::kyivstarSubscriber(QStringLiteral("1234567")),
                    test::kyivstarCall(QStringLiteral("2004-03-09 10:00:00"))});
    QVERIFY(f.run());
    QVERIFY(w.isVisible());
    QCOMPARE(w.m_statusLabel->text(), QStringLiteral("Логи не загружены."));
    QVERIFY2(w.m_problems->toPlainText().contains(QStringLiteral("calls_iso.txt не распознан")),
             qPrintable(w.m_problems->toPlainText()));
    // The refused lines can still be looked at, although nothing of the file was loaded.
    QVERIFY(named<QToolButton>(w, "ShowRejected")->isVisible());
    screenshot(w, QStringLiteral("tloadlogs-not-recognised.png"));
    w.m_closeButton->click();
}

void TestImportWindow::statusBarTellsWhatTheImportDid_data()
{
    // Both folders are read in place. Each row gets a new FormFixture with an empty data folder,
    // so the counts do not depend on the row before.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("status");
    QTest::newRow("clean run") << QStringLiteral(TELVORO_SOURCE_DIR "/samples/kyivstar")
                               << QStringLiteral("Загружено файлов: 2, звонков: 14, строк отклонено: 0");
    QTest::newRow("a line refused") << QStringLiteral(TELVORO_TEST_DATA "/import/window")
                                    << QStringLiteral("Загружено файлов: 2, звонков: 4, строк отклонено: 1");
}

void TestImportWindow::statusBarTellsWhatTheImportDid()
{
    QFETCH(QString, folder);
    QFETCH(QString, status);
    FormFixture f;
    QVERIFY(f.storeSettings(QStringLiteral("Киевстар"), folder));
    MainWindow form(f.context);
    form.onActivated();
    int runs = 0;
    // Needed for the row with a refused line, where the window stays open until it is clicked
    // away.
    closeWhenDone(form, &runs);
    form.importCommand();
    QCOMPARE(runs, 1);
    QCOMPARE(named<QLabel>(form, "StatusPanel2")->text(), status);
}

// The class has Q_OBJECT in a .cpp file, so its moc file is included at the end; without it the
// class would not link.
QTEST_MAIN(TestImportWindow)
#include "gui_importwindow.moc"
