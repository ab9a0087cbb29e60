/*
 * Checks where the program finds its data folder and its documentation, and how it decides to show
 * the latter. Each test builds a small folder tree in a temporary directory or passes in made-up
 * paths, then compares the answer with the row's expectation. The desktop is replaced at two
 * levels: a fake xdg-mime script on a private PATH for the real query, and callbacks that record
 * what they are asked for the decisions built on it. Environment variables are shared by the whole
 * process, so each test that changes them has to put them back before the next one runs.
 */
#include "about/documentation.h"
#include "db/tables.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;
using Way = about::DocumentationOutcome::Way;
using about::DesktopHandler;

// QFETCH and addColumn need these types known to Qt's meta-type system. The macro has to stand
// outside any namespace and before the first use.
Q_DECLARE_METATYPE(telvoro::about::DesktopHandler)
Q_DECLARE_METATYPE(telvoro::about::DocumentationOutcome::Way)

namespace {

// The environment a test changes, put back when it ends.
class EnvironmentGuard
{
public:
    // Reads the values at construction, so the guard must be created before the first change. The
    // names are kept as pointers and not copied; pass string literals or other text that outlives
    // the guard.
    explicit EnvironmentGuard(const QList<const char *> &names)
    {
        for (const char *name : names)
            m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }
    // Runs on every way out of a test, including the early return of a failed QVERIFY or QCOMPARE.
    // A variable that was not set is removed again, since an empty value is not the same as none.
    ~EnvironmentGuard()
    {
        for (const Saved &saved : m_saved) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }

private:
    struct Saved
    {
        const char *name;
        // Kept apart from the value because qgetenv returns an empty array both for an unset
        // variable and for an empty one.
        bool set;
        QByteArray value;
    };
    QList<Saved> m_saved;
};

} // namespace

// Where the program looks for its tables and its documentation.
class TestProgramFiles : public QObject
{
    Q_OBJECT

private slots:
    void dataFolder_data()
    {
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("xdgSet");
        QTest::addColumn<QString>("expected"); // under the temporary folder
        // XDG_DATA_HOME is set in this row as well, so it shows that the marker beside the program
        // takes precedence.
        QTest::newRow("build folder") << true << true << QStringLiteral("program/bin/Data");
        QTest::newRow("installed") << false << true << QStringLiteral("xdg/Telvoro/Data");
        // Without XDG_DATA_HOME the XDG rules fall back to .local/share under HOME, which is why
        // the test redirects HOME too.
        QTest::newRow("installed, no XDG_DATA_HOME")
            << false << false << QStringLiteral("home/.local/share/Telvoro/Data");
    }
    void dataFolder()
    {
        QFETCH(bool, marker);
        QFETCH(bool, xdgSet);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("program/bin"));
        QVERIFY(QDir().mkpath(program));
        if (marker)
            test::writeFile(QDir(program).filePath(db::dataBesideProgramMarker()), "here\n");

        // These values are put back by hand before the comparison at the end: a failing QCOMPARE
        // returns at once and would otherwise leave later tests with a HOME inside a deleted
        // folder.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
        const bool hadXdg = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
        if (xdgSet)
            qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("xdg")).toLocal8Bit());
        else
            qunsetenv("XDG_DATA_HOME");
        // The program's folder is passed in, so the test can use a made-up one instead of the
        // folder it runs from.
        const QString found = db::dataFolderFor(program);
        qputenv("HOME", oldHome);
        if (hadXdg)
            qputenv("XDG_DATA_HOME", oldXdg);
        else
            qunsetenv("XDG_DATA_HOME");

        QCOMPARE(found, dir.filePath(expected));
    }

    // The file beside the program comes first, then the installed
    // documentation folder; a folder of that name is not the file.
    void documentation_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("found");
        const QString beside = QStringLiteral("prefix/bin/readme.rtf");
        const QString installed = QStringLiteral("prefix/share/doc/telvoro/readme.rtf");
        QTest::newRow("beside the program") << QStringList{beside} << beside;
        QTest::newRow("installed") << QStringList{installed} << installed;
        // The installed file is listed, and so created, first; the result must not depend on that
        // order.
        QTest::newRow("both: beside wins") << QStringList{installed, beside} << beside;
        QTest::newRow("none") << QStringList{} << QString();
        // Creating "readme.rtf/x" turns readme.rtf into a folder, so a check for mere existence
        // would wrongly accept it.
        QTest::newRow("a folder named like it") << QStringList{beside + QStringLiteral("/x")} << QString();
        // This row needs a file system that tells upper and lower case apart; on another one
        // README.RTF would be found.
        QTest::newRow("another case") << QStringList{QStringLiteral("prefix/bin/README.RTF")} << QString();
    }
    void documentation()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, found);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("prefix/bin"));
        QVERIFY(QDir().mkpath(program));
        for (const QString &file : files) {
            // Makes the parent folders first, since a row may name a file in a folder that does
            // not exist yet.
            QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(file)).path()));
            test::writeFile(dir.filePath(file), "{\\rtf1 }");
        }
        const std::optional<QString> result = about::findDocumentation(program);
        // An absent result and an empty path both count as "not found" here. Otherwise the full
        // path is compared, which also shows which of the two places was chosen.
        QCOMPARE(result.value_or(QString()), found.isEmpty() ? QString() : dir.filePath(found));
    }

    // The page built beside the programs holds every heading of the text
    // it is made from, and the title.
    void htmlPageHoldsTheHeadings()
    {
        // The page is looked for beside the test's own executable, so the build has to produce it
        // there before this test runs.
        const QString page = QDir(QCoreApplication::applicationDirPath()).filePath(about::htmlDocumentationFileName());
        QFile html(page);
        QVERIFY2(html.open(QIODevice::ReadOnly), qPrintable(page));
        const QString text = QString::fromUtf8(html.readAll());
        QStringList shown;
        // The lazy group stops at the first closing tag, so two headings are not taken as one. The
        // dot also matches line breaks, because a long heading may be wrapped in the HTML.
        const QRegularExpression heading(QStringLiteral("<h[1-6][^>]*>(.*?)</h[1-6]>"),
                                         QRegularExpression::DotMatchesEverythingOption);
        for (auto it = heading.globalMatch(text); it.hasNext();) {
            QString title = it.next().captured(1);
            title.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
            // The ampersand has to be decoded last. "&amp;lt;" then becomes "&lt;", the text that
            // was meant; decoded first, it would go on to become "<".
            title.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
            // Collapses line breaks and runs of spaces, so a wrapped heading still equals its
            // single line in the source text.
            shown << title.simplified();
        }

        // TELVORO_SOURCE_DIR must be defined by the build as a string literal, because it is
        // joined to the path at compile time.
        QFile markdown(QStringLiteral(TELVORO_SOURCE_DIR "/docs/readme.md"));
        QVERIFY(markdown.open(QIODevice::ReadOnly));
        QStringList expected;
        for (const QString &line : QString::fromUtf8(markdown.readAll()).split(u'\n')) {
            // The title comes from a "title: " line and not from a heading; 7 is the length of
            // that prefix.
            if (line.startsWith(QLatin1String("title: ")))
                expected << line.mid(7).trimmed();
            else if (const auto m = QRegularExpression(QStringLiteral("^#{1,6} +(.+)$")).match(line); m.hasMatch())
                expected << m.captured(1).trimmed();
        }
        // Without a lower bound the loop below would pass on an empty list, for example if the
        // headings were no longer recognised.
        QVERIFY(expected.size() > 10);
        for (const QString &title : std::as_const(expected))
            QVERIFY2(shown.contains(title), qPrintable(title));
    }

    // The desktop entry that the desktop names must take the type itself,
    // not only the plain text RTF is made of.
    void desktopEntryHandles_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("handles");
        QTest::newRow("writer") << "[Desktop Entry]\nName=Writer\nMimeType=application/msword;application/rtf;\n"
                                << true;
        // Spaces around the equals sign and capitals in the type must not matter, and text/rtf
        // counts as well as application/rtf.
        QTest::newRow("other spelling") << "[Desktop Entry]\nMimeType = text/RTF\n" << true;
        QTest::newRow("text editor") << "[Desktop Entry]\nName=Editor\nMimeType=text/plain;\n" << false;
        QTest::newRow("no types") << "[Desktop Entry]\nName=Viewer\n" << false;
        // Just the main group speaks for the program: the RTF type stands under an action here and
        // must not count.
        QTest::newRow("in another group")
            << "[Desktop Entry]\nMimeType=text/plain;\n[Desktop Action rtf]\nMimeType=application/rtf;\n"
            << false;
        // Types are compared whole, so application/rtf-x is not application/rtf; the next row asks
        // the same of the key.
        QTest::newRow("a type that starts the same") << "[Desktop Entry]\nMimeType=application/rtf-x;\n" << false;
        QTest::newRow("key that starts the same") << "[Desktop Entry]\nMimeTypeX=application/rtf\n" << false;
    }
    void desktopEntryHandles()
    {
        QFETCH(QString, entry);
        QFETCH(bool, handles);
        QCOMPARE(about::desktopEntryHandles(entry, about::rtfMimeTypes()), handles);
    }

    // What xdg-mime names, read through the entry it names; no xdg-mime:
    // the desktop cannot be asked.
    void desktopHandlerAsksXdgMime_data()
    {
        QTest::addColumn<bool>("xdgMime");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("entryTypes"); // "": no such entry file
        QTest::addColumn<DesktopHandler>("expected");
        QTest::newRow("an RTF program") << true << "writer.desktop"
                                        << "application/rtf;" << DesktopHandler::Present;
        // A dash in an entry's name can stand for a folder: "office-writer.desktop" is stored as
        // office/writer.desktop under applications, and the lookup has to try that.
        QTest::newRow("entry in a folder") << true << "office-writer.desktop"
                                           << "text/rtf;" << DesktopHandler::Present;
        // xdg-mime can name a text editor for RTF because RTF is a kind of plain text. The entry
        // lists text/plain alone, so the answer is Absent although a program was named.
        QTest::newRow("a text editor for its plain text") << true << "editor.desktop"
                                                          << "text/plain;" << DesktopHandler::Absent;
        QTest::newRow("nothing") << true << ""
                                 << "" << DesktopHandler::Absent;
        // A program was named but its types cannot be read, so the answer of xdg-mime stands and
        // the result is Present.
        QTest::newRow("an entry we cannot find") << true << "gone.desktop"
                                                 << "" << DesktopHandler::Present;
        QTest::newRow("no xdg-mime") << false << ""
                                     << "" << DesktopHandler::Unknown;
    }
    void desktopHandlerAsksXdgMime()
    {
        QFETCH(bool, xdgMime);
        QFETCH(QString, answer);
        QFETCH(QString, entryTypes);
        QFETCH(DesktopHandler, expected);
        QTemporaryDir dir;
        // Declared after the temporary folder and so destroyed before it: the variables stop
        // pointing into the folder before it is removed.
        const EnvironmentGuard guard({"PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS"});
        const QString bin = dir.filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        // Without the script the private PATH leads to an empty folder, so an xdg-mime installed
        // on the machine is not picked up by the "no xdg-mime" row.
        if (xdgMime) {
            const QString script = bin + "/xdg-mime";
            // Answers only the query of a default for the RTF type.
            test::writeFile(script, QStringLiteral("#!/bin/sh\n[ \"$1 $2 $3\" = \"query default application/rtf\" ] "
                                                   "&& [ -n \"%1\" ] && echo %1\nexit 0\n")
                                        .arg(answer)
                                        .toUtf8());
            // The shell has to read the script as well as be allowed to start it, so both
            // permissions are needed.
            QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner));
        }
        // PATH now holds this one folder. The script still works because it names /bin/sh in full
        // and uses just commands built into the shell.
        qputenv("PATH", bin.toLocal8Bit());
        qputenv("XDG_DATA_HOME", dir.filePath("home").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", dir.filePath("share").toLocal8Bit());
        if (!entryTypes.isEmpty()) {
            // Replaces the dashes in a copy of the answer to get the entry's place on disk. An
            // answer without a dash lies directly in the applications folder.
            const QString entry = dir.filePath("share/applications/" + QString(answer).replace(u'-', u'/'));
            QVERIFY(QDir().mkpath(QFileInfo(entry).path()));
            test::writeFile(entry, ("[Desktop Entry]\nType=Application\nMimeType=" + entryTypes + "\n").toUtf8());
        }
        QCOMPARE(about::desktopHandler(about::rtfMimeTypes()), expected);
    }

    // The RTF file with its program, else the page in the browser, else
    // the page in the program's own window; a desktop known to have no
    // program for a file is not handed it, a refused open goes on.
    void documentationWay_data()
    {
        QTest::addColumn<bool>("rtf");
        QTest::addColumn<bool>("html");
        QTest::addColumn<DesktopHandler>("rtfHandler");
        QTest::addColumn<DesktopHandler>("htmlHandler");
        QTest::addColumn<QStringList>("opens"); // the files the desktop opens when asked
        QTest::addColumn<QStringList>("asked"); // the files handed to it, in order
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("path");
        const QString r = QStringLiteral("readme.rtf");
        const QString h = QStringLiteral("readme.html");
        const auto present = DesktopHandler::Present;
        const auto absent = DesktopHandler::Absent;
        const auto unknown = DesktopHandler::Unknown;
        QTest::newRow("RTF program") << true << true << present << unknown << QStringList{r, h} << QStringList{r}
                                     << Way::Opened << r;
        // The desktop would open the RTF file if it were handed over, yet "asked" lists the page
        // alone: Absent has to skip the attempt altogether.
        QTest::newRow("no RTF program: browser")
            << true << true << absent << present << QStringList{r, h} << QStringList{h} << Way::Opened << h;
        QTest::newRow("no RTF program, no browser")
            << true << true << absent << absent << QStringList{r, h} << QStringList{} << Way::HelpWindow << h;
        // Both are tried in order and refused, so the last resort is the program's own window,
        // which gets the page and not the RTF file.
        QTest::newRow("RTF refused, browser refused")
            << true << true << present << unknown << QStringList{} << QStringList{r, h} << Way::HelpWindow << h;
        QTest::newRow("unknown desktop opens RTF")
            << true << true << unknown << unknown << QStringList{r} << QStringList{r} << Way::Opened << r;
        // Unknown is not Absent: the file is still tried, and after the refusal the page comes
        // next.
        QTest::newRow("unknown desktop refuses RTF")
            << true << true << unknown << unknown << QStringList{h} << QStringList{r, h} << Way::Opened << h;
        QTest::newRow("only the page") << false << true << unknown << absent << QStringList{r, h} << QStringList{}
                                       << Way::HelpWindow << h;
        // With no page there is nothing for the help window. The outcome still carries the RTF
        // path, so the file can be named to the user.
        QTest::newRow("only RTF, no program")
            << true << false << absent << unknown << QStringList{r} << QStringList{} << Way::NoProgram << r;
        QTest::newRow("only RTF, refused")
            << true << false << unknown << unknown << QStringList{} << QStringList{r} << Way::NoProgram << r;
        QTest::newRow("neither") << false << false << unknown << unknown << QStringList{r, h} << QStringList{}
                                 << Way::Missing << QString();
    }
    void documentationWay()
    {
        QFETCH(bool, rtf);
        QFETCH(bool, html);
        QFETCH(DesktopHandler, rtfHandler);
        QFETCH(DesktopHandler, htmlHandler);
        QFETCH(QStringList, opens);
        QFETCH(QStringList, asked);
        QFETCH(Way, way);
        QFETCH(QString, path);
        // No files are created under this path; the choice alone says which documents exist.
        const QString folder = QStringLiteral("/opt/telvoro/bin/");
        about::DocumentationChoice choice;
        if (rtf)
            choice.rtf = folder + "readme.rtf";
        if (html)
            choice.html = folder + "readme.html";
        choice.rtfHandler = rtfHandler;
        choice.htmlHandler = htmlHandler;
        QStringList handed;
        // Stands in for the desktop: it notes each file handed over and reports success just for
        // those in "opens". A false return is what sends showDocumentation on to the next way.
        const about::DocumentationOutcome outcome = about::showDocumentation(choice, [&](const QUrl &url) {
            const QString name = QFileInfo(url.toLocalFile()).fileName();
            handed << name;
            return opens.contains(name);
        });
        // Compares count and order as well as names, so a second attempt or a needless one fails
        // too.
        QCOMPARE(handed, asked);
        QCOMPARE(outcome.way, way);
        QCOMPARE(outcome.path, path.isEmpty() ? QString() : folder + path);
    }

    // The files found beside the program, and the desktop asked only about
    // what it may have to open.
    void documentationChoiceAsksWhatIsNeeded_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<DesktopHandler>("rtfAnswer");
        QTest::addColumn<QStringList>("asked");
        const QStringList rtf = about::rtfMimeTypes();
        const QStringList html = about::htmlMimeTypes();
        // With a program for RTF the browser is not needed, so one question is enough; the next
        // row shows the second question following an Absent.
        QTest::newRow("both, RTF program")
            << QStringList{"readme.rtf", "readme.html"} << DesktopHandler::Present << QStringList{rtf.first()};
        QTest::newRow("both, no RTF program") << QStringList{"readme.rtf", "readme.html"} << DesktopHandler::Absent
                                              << QStringList{rtf.first(), html.first()};
        QTest::newRow("only the page") << QStringList{"readme.html"} << DesktopHandler::Present
                                       << QStringList{html.first()};
        QTest::newRow("none") << QStringList{} << DesktopHandler::Present << QStringList{};
    }
    void documentationChoiceAsksWhatIsNeeded()
    {
        QFETCH(QStringList, files);
        QFETCH(DesktopHandler, rtfAnswer);
        QFETCH(QStringList, asked);
        QTemporaryDir dir;
        const QString program = dir.filePath("prefix/bin");
        const QString docs = dir.filePath("prefix/share/doc/telvoro");
        QVERIFY(QDir().mkpath(program) && QDir().mkpath(docs));
        // The page installed, the RTF file beside the program: each is found where it is.
        for (const QString &file : files)
            test::writeFile((file.endsWith(".html") ? docs : program) + u'/' + file, "x");
        // Each question is noted by the first type of its list, which is enough to tell the RTF
        // question from the HTML one.
        QStringList questions;
        const about::DocumentationChoice choice = about::documentationChoice(program, [&](const QStringList &types) {
            questions << types.first();
            // The row's answer applies to RTF alone; the question about the page always gets
            // Absent.
            return types == about::rtfMimeTypes() ? rtfAnswer : DesktopHandler::Absent;
        });
        QCOMPARE(questions, asked);
        // The presence of each path is compared before it is read, since reading an empty optional
        // is undefined.
        QCOMPARE(choice.rtf.has_value(), files.contains("readme.rtf"));
        if (choice.rtf)
            QCOMPARE(*choice.rtf, program + "/readme.rtf");
        QCOMPARE(choice.html.has_value(), files.contains("readme.html"));
        if (choice.html)
            QCOMPARE(*choice.html, docs + "/readme.html");
    }

    // The installed place is worked out from the program's folder: /opt/telvoro/bin gives
    // share/doc/telvoro under /opt/telvoro. The message has to show both full paths, so the user
    // knows where a file would be found.
    void missingDocumentationNamesBothPlaces()
    {
        const QString text = about::documentationMissingText(QStringLiteral("/opt/telvoro/bin"));
        QVERIFY2(text.contains(QStringLiteral("/opt/telvoro/bin/readme.rtf")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("/opt/telvoro/share/doc/telvoro/readme.rtf")), qPrintable(text));
    }
};

// The QCoreApplication created here is also what makes applicationDirPath() usable in the heading
// test.
QTEST_GUILESS_MAIN(TestProgramFiles)
#include "test_programfiles.moc"
