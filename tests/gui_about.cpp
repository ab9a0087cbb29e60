/*
 * Tests the About window, the documentation command and the help window through real widgets,
 * clicks and keys. The windows are made directly with fixed memory figures or opened from the main
 * window of a MainWindowFixture. UrlCatcher stands between the program and the desktop, so that
 * opened addresses can be compared. Modal windows are driven by timers started beforehand, because
 * exec() holds the test function until the window closes. The two screenshot outputs depend on an
 * environment variable.
 */
#include "about/widgets/aboutwindow.h"
#include "about/widgets/helpwindow.h"
#include "base/widgets/dateedit.h"
#include "base/regfilestore.h"
#include "base/settings.h"
#include "app/widgets/mainwindow.h"
#include "base/datetime.h"
#include "db/tables.h"
#include "guisupport.h"
#include "mainwindowsupport.h"
#include "testsupport.h"

#include <QAction>
#include <QBitmap>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace telvoro;
using namespace telvoro::about;
using namespace telvoro::app;
using telvoro::test::named;

// Lets DesktopHandler be a column type in documentation_data() and be fetched by QFETCH. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(telvoro::about::DesktopHandler)

namespace {

// Takes the addresses the program hands to the desktop instead of opening them.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    explicit UrlCatcher(const QStringList &schemes)
        : m_schemes(schemes)
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlCatcher() override
    {
        // Gives the schemes back, so that a catcher works no longer than the test that made it.
        for (const QString &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;

public slots:
    // Addresses are kept in order and with repeats, so a comparison also notices a link opened
    // twice.
    void open(const QUrl &url) { opened << url; }

private:
    QStringList m_schemes;
};

// The offscreen platform warns at each opacity step that it draws no
// opacity; those 86 lines a close would print say nothing.
QtMessageHandler g_previousHandler = nullptr;
// Installed by initTestCase(). Messages with other text go on to the handler that was there
// before, so real warnings stay in the test's output.
void dropOpacityWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("does not support setting window opacity")))
        return;
    g_previousHandler(type, context, message);
}

// The opacities a complete fade reports: 85 gives 255, 84 gives 252 and so on down to 0, which
// makes 86 values.
QList<int> fullFade()
{
    QList<int> steps;
    for (int n = 85; n >= 0; --n)
        steps << 3 * n;
    return steps;
}

using test::MainWindowFixture;

} // namespace

// The slots with a _data twin run once for each of its rows; the other tests run once.
class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_previousHandler = qInstallMessageHandler(dropOpacityWarnings); }

    void controls()
    {
        // 2147483648 bytes are 2048 units of 1024 * 1024, the number expected below with the
        // locale's separator after the 2; 37 is the load in percent.
        AboutWindow box(about::MemoryStatus{2147483648, 37}, nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.windowTitle(), QStringLiteral("Про прогу"));
        QCOMPARE(box.size(), QSize(230, 158));
        QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(box.isModal());
        QCOMPARE(box.opacity(), 255);
        QCOMPARE(box.windowOpacity(), 1.0);

        // One row for a control, its place and its text. An empty pair of braces makes a null
        // text, which excuses the row from the label checks in the loop.
        const struct
        {
            QWidget *control;
            QPoint place;
            QString text;
        } table[] = {
            {box.m_programIcon, {8, 12}, {}},
            {box.m_nameLabel, {57, 6}, QStringLiteral("Telvoro v2.6")},
            {box.m_contactName, {16, 48}, QStringLiteral("Команда Telvoro")},
            {box.m_contactEmail, {128, 48}, QStringLiteral("team@telvoro.test")},
            {box.m_siteCaption, {16, 64}, QStringLiteral("Сайт программы:")},
            {box.m_site, {112, 64}, QStringLiteral("telvoro.test")},
            {box.m_separator, {9, 83}, {}},
            {box.m_memoryCaption, {9, 89}, QStringLiteral("Мозгов под Окнами:")},
            {box.m_memory,
             {123, 89},
             QStringLiteral("2") + QLocale::system().groupSeparator() + QStringLiteral("048 метров")},
            {box.m_memoryLoadCaption, {9, 103}, QStringLiteral("Мозгов in Use:")},
            {box.m_memoryLoad, {123, 103}, QStringLiteral("37 %")},
            {box.m_okButton, {80, 120}, QStringLiteral("OK")},
        };
        const QColor face(192, 220, 192);
        for (const auto &row : table) {
            QVERIFY(row.control);
            const QString name = row.control->objectName();
            // The place is compared for rows without text too.
            QCOMPARE(row.control->pos(), row.place);
            // The button is no QLabel, so the cast skips it and its text is compared after the
            // loop.
            if (auto *label = qobject_cast<QLabel *>(row.control); label && !row.text.isNull()) {
                QCOMPARE(label->text(), row.text);
                // Shown whole, on the face colour, inside the face.
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(name));
                // right() is x + width - 1 and has to stay below 222, so a label ends clear of the
                // face's right edge at 224.
                QVERIFY2(label->geometry().right() < 225 - 3, qPrintable(name));
                QCOMPARE(label->palette().color(QPalette::Window), face);
                QVERIFY2(label->autoFillBackground(), qPrintable(name));
            }
        }
        QCOMPARE(box.m_okButton->text(), QStringLiteral("OK"));
        QCOMPARE(box.m_okButton->size(), QSize(73, 22));
        QVERIFY(box.m_okButton->autoRaise());
        QCOMPARE(box.m_separator->width(), 208);
        QCOMPARE(box.m_programIcon->pixmap().size(), QSize(32, 32));
        QVERIFY(!box.m_programIcon->pixmap().toImage().isNull());

        const QFont title = box.m_nameLabel->font();
        QVERIFY(title.bold());
        QCOMPARE(title.pixelSize(), 21);
        QCOMPARE(box.m_nameLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
        for (QLabel *link : {box.m_contactEmail, box.m_site}) {
            QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
            QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        }
    }

    // Only the two rounded rectangles show: the window's shape leaves out the
    // corners and the strips beside the shadow, and nothing of the background
    // colour is inside it.
    void shape()
    {
        AboutWindow box(about::MemoryStatus{536870912, 5}, nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // The region the window system shows of the window; the sample points below are tested
        // against it.
        const QRegion shape = box.mask();
        // The face covers 0 to 224 across and 0 to 152 down, and the shadow reaches beyond it on
        // the right and below. The points marked false lie near the window's edges, where the
        // shape must leave them out.
        const struct
        {
            QPoint point;
            bool shown;
        } points[] = {
            {{112, 70}, true},   // face
            {{0, 76}, true},     // face outline, left
            {{112, 0}, true},    // face outline, top
            {{227, 100}, true},  // shadow right of the face
            {{112, 156}, true},  // shadow under the face
            {{0, 0}, false},     // face corner
            {{229, 0}, false},   // above the shadow
            {{3, 156}, false},   // left of the shadow
            {{229, 157}, false}, // shadow corner
            {{226, 3}, false},   // right of the face, above the shadow
        };
        for (const auto &p : points)
            QVERIFY2(shape.contains(p.point) == p.shown,
                     qPrintable(QStringLiteral("%1,%2").arg(p.point.x()).arg(p.point.y())));

        // grab() gives the whole rectangle of the window, so the loop has to leave out the pixels
        // outside the mask itself.
        const QImage image = box.grab().toImage();
        int shown = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!shape.contains(QPoint(x, y)))
                    continue;
                ++shown;
                // Yellow is the background colour that must not show through inside the shape.
                QVERIFY2(image.pixelColor(x, y) != QColor(255, 255, 0),
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
        // Guards the loop above: with an empty mask it would compare nothing and pass. The window
        // has 230 * 158 = 36340 pixels, of which more than 33750 must be shown.
        QVERIFY(shown > 225 * 150);
        // Single pixels in turn: the shadow, the outline on the left, right and bottom, and the
        // face.
        QCOMPARE(image.pixelColor(112, 156).rgb(), box.palette().color(QPalette::Dark).rgb());
        QCOMPARE(image.pixelColor(0, 76).rgb(), QColor(Qt::black).rgb());
        QCOMPARE(image.pixelColor(224, 76).rgb(), QColor(Qt::black).rgb());
        QCOMPARE(image.pixelColor(112, 152).rgb(), QColor(Qt::black).rgb());
        QCOMPARE(image.pixelColor(30, 140).rgb(), QColor(192, 220, 192).rgb());
    }

    void memoryFromTheSystem()
    {
        // Made without figures, so the window gets them itself. They differ between machines, and
        // just the form of the texts is checked.
        AboutWindow box;
        // Escaped because some locales separate groups with a dot, which would match any
        // character.
        const QString separator = QRegularExpression::escape(QLocale::system().groupSeparator());
        // One to three digits without a leading zero, then groups of exactly three: 512 and 16 384
        // match with the locale's separator, 0 and 0512 do not.
        QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]{0,2}(%1[0-9]{3})* метров$").arg(separator))
                     .match(box.m_memory->text())
                     .hasMatch(),
                 qPrintable(box.m_memory->text()));
        // Accepts 0 to 100 without leading zeros, so 7 matches while 07 and 101 do not.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^([0-9]|[1-9][0-9]|100) %$")).match(box.m_memoryLoad->text()).hasMatch(),
            qPrintable(box.m_memoryLoad->text()));
    }

    void links()
    {
        // Set up before the clicks, or they would start a real mail program or browser.
        UrlCatcher catcher({QStringLiteral("mailto"), QStringLiteral("https")});
        AboutWindow box(about::MemoryStatus{536870912, 5}, nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::mouseClick(box.m_contactEmail, Qt::LeftButton);
        QTest::mouseClick(box.m_site, Qt::LeftButton);
        QTest::mouseClick(box.m_siteCaption, Qt::LeftButton); // not a link
        // Exactly two addresses in the order of the clicks; one from the caption would make the
        // list longer.
        QCOMPARE(catcher.opened, (QList<QUrl>{QUrl(QStringLiteral("mailto:team@telvoro.test")),
                                              QUrl(QStringLiteral("https://telvoro.test/"))}));
    }

    // Every way of closing runs the fade from 255 to 0 in steps of 3 before
    // exec() returns; a second close while it fades changes nothing.
    void fade_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK") << QStringLiteral("ok");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("window closed") << QStringLiteral("close");
        // This row closes the window like the one before it, then calls reject() in the middle of
        // the fade.
        QTest::newRow("closed again while fading") << QStringLiteral("twice");
    }
    void fade()
    {
        QFETCH(QString, how);
        AboutWindow box(about::MemoryStatus{536870912, 5}, nullptr);
        QList<int> steps;
        bool visibleDuringFade = true;
        // Records the steps as they are reported. The flag stays false once the window was hidden
        // at one of them.
        connect(&box, &AboutWindow::opacityChanged, &box, [&](int opacity) {
            steps << opacity;
            visibleDuringFade = visibleDuringFade && box.isVisible();
            // 150 is 3 * 50 and so one of the reported steps; a value not divisible by 3 would not
            // come up and the second close would be skipped.
            if (how == QLatin1String("twice") && opacity == 150)
                box.reject();
        });
        // Queued before exec(), which does not return until the window is closed; the timer fires
        // once its event loop runs.
        QTimer::singleShot(0, &box, [&] {
            if (!QTest::qWaitForWindowExposed(&box))
                qWarning("the About window was not shown");
            if (how == QLatin1String("ok"))
                QTest::mouseClick(box.m_okButton, Qt::LeftButton);
            else if (how == QLatin1String("escape"))
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                box.close();
        });
        // If the fade does not end, hiding the window after five seconds makes exec() return, and
        // the comparisons below fail instead of the test hanging.
        QTimer failsafe;
        failsafe.setSingleShot(true);
        connect(&failsafe, &QTimer::timeout, &box, [&] { box.hide(); });
        failsafe.start(5000);
        box.exec();
        // The whole list is compared, so a step left out, repeated or started over by the second
        // close is noticed.
        QCOMPARE(steps, fullFade());
        QVERIFY(visibleDuringFade);
        QCOMPARE(box.opacity(), 0);
        QCOMPARE(box.windowOpacity(), 0.0);
        QVERIFY(!box.isVisible());
    }

    // "О программе" makes a new window at each opening, at full opacity; its
    // close hands the main window back, which takes the stored options again.
    void aboutCommand()
    {
        MainWindowFixture f;
        MainWindow &w = f.open();
        QVERIFY(named<QAction>(w, "actAbout")->isEnabled());
        // The date the main window shows at the start, to which it has to return after each
        // closing.
        const QDate stored = named<DateEdit>(w, "DateBn")->date();
        // QPointer turns null when its window is destroyed, which the last check relies on.
        QList<QPointer<AboutWindow>> opened;
        QList<int> opacities;
        for (int i = 0; i < 2; ++i) {
            // Moves the field away from the stored date; without this the comparison at the end of
            // the round would prove nothing.
            named<DateEdit>(w, "DateBn")->setDate(stored.addDays(-10));
            // Taken before the command, so that the wait below sees the activation this closing
            // causes.
            const int activations = w.activationCount();
            // Started before the command is triggered, so that it can still fire while the modal
            // window holds the call. If no About window is found, nothing is recorded and the
            // count of two fails.
            QTimer::singleShot(50, &w, [&] {
                auto *box = qobject_cast<AboutWindow *>(QApplication::activeModalWidget());
                if (!box)
                    return;
                opened << box;
                opacities << box->opacity();
                box->m_okButton->click();
            });
            named<QAction>(w, "actAbout")->trigger();
            // The activation may come after trigger() has returned, so it is waited for before the
            // date is compared.
            QVERIFY(QTest::qWaitFor([&] { return w.activationCount() > activations; }, 2000));
            QCOMPARE(named<DateEdit>(w, "DateBn")->date(), stored);
        }
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opacities, (QList<int>{255, 255}));
        QVERIFY(opened[0].isNull() && opened[1].isNull()); // each destroyed on close
    }

    // "Документация" (F1) hands readme.rtf to the desktop from beside the
    // program or from the installed documentation folder, or says where it
    // looked; a desktop without an RTF program gets the HTML page, and one
    // without a browser too has it shown in the help window.
    void documentation_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<DesktopHandler>("rtfHandler");
        QTest::addColumn<DesktopHandler>("htmlHandler");
        QTest::addColumn<QString>("opened"); // "": the help window shows the page
        const QString rtf = QStringLiteral("bin/readme.rtf");
        const QString installed = QStringLiteral("share/doc/telvoro/readme.rtf");
        const QString html = QStringLiteral("share/doc/telvoro/readme.html");
        const auto present = DesktopHandler::Present;
        const auto absent = DesktopHandler::Absent;
        const auto unknown = DesktopHandler::Unknown;
        // The HTML page is present too, so this row also shows that the RTF file is preferred to
        // it.
        QTest::newRow("beside the program") << QStringList{rtf, html} << present << unknown << rtf;
        QTest::newRow("installed") << QStringList{installed} << unknown << unknown << installed;
        QTest::newRow("no RTF program") << QStringList{rtf, html} << absent << present << html;
        // The empty name stands for the help window. The row for missing files has one as well;
        // documentation() tells them apart by the empty file list.
        QTest::newRow("no RTF program, no browser") << QStringList{rtf, html} << absent << absent << QString();
        QTest::newRow("missing") << QStringList{} << unknown << unknown << QString();
    }
    void documentation()
    {
        QFETCH(QStringList, files);
        QFETCH(DesktopHandler, rtfHandler);
        QFETCH(DesktopHandler, htmlHandler);
        QFETCH(QString, opened);
        MainWindowFixture f;
        const QDir prefix(f.dir.filePath(QStringLiteral("prefix")));
        QVERIFY(QDir().mkpath(prefix.filePath(QStringLiteral("bin"))));
        // Points the program at the temporary prefix, so that documentation installed on the
        // machine does not decide the result.
        f.context.programFolder = prefix.filePath(QStringLiteral("bin"));
        for (const QString &file : files) {
            QVERIFY(QDir().mkpath(QFileInfo(prefix.filePath(file)).path()));
            // The HTML page carries a heading that is looked for later in the help window's text.
            test::writeFile(prefix.filePath(file),
                            file.endsWith(".html") ? "<html><body><h1>Первый запуск</h1></body></html>" : "{\\rtf1 }");
        }
        MainWindow &w = f.open();
        // Answers from the data row in place of the real desktop, so the outcome does not depend
        // on the programs installed. Types other than the RTF list get the answer for HTML.
        w.setDesktopHandlerQuery(
            [&](const QStringList &types) { return types == about::rtfMimeTypes() ? rtfHandler : htmlHandler; });
        QVERIFY(named<QAction>(w, "actDocs")->isEnabled());
        QCOMPARE(named<QAction>(w, "actDocs")->shortcut(), QKeySequence(Qt::Key_F1));

        // Local files are opened as file addresses, so this one scheme is enough.
        UrlCatcher catcher({QStringLiteral("file")});
        test::MessageBoxAnswerer answerer;
        named<QAction>(w, "actDocs")->trigger();
        // Three outcomes are told apart: no files gives a message naming both places searched, a
        // name in opened gives that file to the desktop, and otherwise the help window shows the
        // page. Each branch also checks that the desktop was or was not called.
        if (files.isEmpty()) {
            // Polled, because the message may come up after trigger() has returned.
            QTRY_COMPARE(answerer.texts.size(), 1);
            QVERIFY(catcher.opened.isEmpty());
            QVERIFY2(answerer.texts[0].contains(prefix.filePath(QStringLiteral("bin/readme.rtf"))),
                     qPrintable(answerer.texts[0]));
            QVERIFY2(answerer.texts[0].contains(prefix.filePath(QStringLiteral("share/doc/telvoro/readme.rtf"))),
                     qPrintable(answerer.texts[0]));
        } else if (!opened.isEmpty()) {
            QTRY_COMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(prefix.filePath(opened))});
            QVERIFY(answerer.texts.isEmpty());
            QVERIFY(!w.helpWindow());
        } else {
            QTRY_VERIFY(w.helpWindow() && w.helpWindow()->isVisible());
            QVERIFY(catcher.opened.isEmpty());
            QCOMPARE(w.helpWindow()->windowTitle(), QStringLiteral("Справка"));
            auto *browser = named<QTextBrowser>(*w.helpWindow(), "HelpBrowser");
            // The HTML page stands last in the file list of the row that gets here.
            QCOMPARE(browser->source(), QUrl::fromLocalFile(prefix.filePath(files.last())));
            QVERIFY2(browser->toPlainText().contains("Первый запуск"), qPrintable(browser->toPlainText()));
            // F1 again brings the same window back, not a second one.
            about::HelpWindow *first = w.helpWindow();
            // Hidden and not closed, so that the second command has an existing window to bring
            // back.
            first->hide();
            named<QAction>(w, "actDocs")->trigger();
            QTRY_VERIFY(first->isVisible());
            QCOMPARE(w.helpWindow(), first);
            QCOMPARE(w.findChildren<about::HelpWindow *>().size(), 1);
        }
    }

    // The help window over the documentation page the build made, drawn
    // offscreen into /work/briefs/shots/help.png when TELVORO_SCREENSHOTS
    // names a folder.
    void helpWindowShowsTheBuiltPage()
    {
        // The page is expected beside the test program; a build that did not put it there fails on
        // the next line with the path.
        const QString page = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("readme.html"));
        QVERIFY2(QFileInfo(page).isFile(), qPrintable(page));
        HelpWindow help;
        help.showPage(page);
        help.show();
        QVERIFY(QTest::qWaitForWindowExposed(&help));
        const QString text = help.m_browser->toPlainText();
        // The headings are UTF-8 literals and are converted with fromUtf8 for the search.
        for (const char *heading : {"Для чего нужна программа", "Первый запуск", "Если что-то пошло не так"})
            QVERIFY2(text.contains(QString::fromUtf8(heading)), heading);
        const QString shots = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        if (!shots.isEmpty())
            QVERIFY(help.grab().save(QDir(shots).filePath(QStringLiteral("help.png"))));
        // The contents' links lead to the sections: one far down scrolls there.
        QCOMPARE(help.m_browser->verticalScrollBar()->value(), 0);
        QVERIFY(help.m_browser->document()->toHtml().contains("href=\"#программа-командной-строки\""));
        QUrl section = QUrl::fromLocalFile(page);
        // The same file with a fragment makes the browser scroll to that anchor. The fragment must
        // equal the link target checked just above.
        section.setFragment(QStringLiteral("программа-командной-строки"));
        help.m_browser->setSource(section);
        // Polled, as the scroll bar may move after setSource() has returned.
        QTRY_VERIFY(help.m_browser->verticalScrollBar()->value() > 0);
        if (!shots.isEmpty())
            QVERIFY(help.grab().save(QDir(shots).filePath(QStringLiteral("help-section.png"))));
    }

    // Under a real display (xvfb-run with QT_QPA_PLATFORM=xcb) takes a picture
    // of the screen with the About window over the main window into
    // TELVORO_SCREENSHOTS/about.png, with ImageMagick's import.
    void screenshot()
    {
        const QString shots = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        // Both conditions are needed: a folder to write to, and an X server whose root window can
        // be captured. Otherwise the test is skipped and not failed.
        if (shots.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("set TELVORO_SCREENSHOTS and run on an X display to take the screenshot");
        MainWindowFixture f;
        MainWindow &w = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        AboutWindow box(&w);
        // Shown with show() and not exec(), so that the test goes on while the window stands over
        // its parent.
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Both drawn now, and the X server has what was drawn.
        w.repaint();
        box.repaint();
        QGuiApplication::sync();
        const QString path = QDir(shots).filePath(QStringLiteral("about.png"));
        // execute() waits for the tool and returns its exit code, or a negative number if it could
        // not start or crashed, so 0 means that the command ended well.
        QCOMPARE(QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}),
                 0);
        box.accept();
    }
};

// Makes a main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT classes are declared in this source and not in a header.
QTEST_MAIN(TestAbout)
#include "gui_about.moc"
