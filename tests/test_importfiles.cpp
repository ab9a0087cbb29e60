#include "app/textcodec.h"
#include "import/logfiles.h"
#include "import/logreader.h"
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace telvoro;
using namespace telvoro::import;

namespace {


// Every line of a file as the reader hands it out; "<overlong>" for a line
// passed over as too long.
QStringList readAll(const QString &path, bool *utf8 = nullptr)
{
    LogReader reader(path);
    if (!reader.open())
        return {QStringLiteral("<cannot open>")};
    if (utf8)
        *utf8 = reader.isUtf8();
    QStringList lines;
    QByteArrayView raw;
    QString line;
    for (;;) {
        switch (reader.next(raw)) {
        case LogReader::Next::Line:
            reader.decode(raw, line);
            lines << line;
            break;
        case LogReader::Next::Overlong:
            lines << QStringLiteral("<overlong>");
            break;
        case LogReader::Next::End:
            return lines;
        case LogReader::Next::Failed:
            lines << QStringLiteral("<failed>");
            return lines;
        }
    }
}

} // namespace

class TestImportFiles final : public QObject
{
    Q_OBJECT

private slots:
    void maskMatching_data();
    void maskMatching();
    void filesComeInFolderAndNameOrder();
    void missingLogFolderIsAProblem();
    void lineEnds_data();
    void lineEnds();
    void decodesWindows1251AndUtf8WithBom();
    void crLfAcrossReadChunks();
    void longLines();
};

void TestImportFiles::maskMatching_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");

    QTest::newRow("*.* any name") << "*.*" << "readme" << true;
    QTest::newRow("*.* several dots") << "*.*" << "a.b.c" << true;
    QTest::newRow("* any name") << "*" << "calls.txt" << true;
    QTest::newRow("calls*.txt") << "calls*.txt" << "calls_2004_03.txt" << true;
    QTest::newRow("case-insensitive") << "calls*.txt" << "CALLS01.TXT" << true;
    QTest::newRow("star matches none") << "calls*.txt" << "calls.txt" << true;
    QTest::newRow("other extension") << "calls*.txt" << "calls.txt.bak" << false;
    QTest::newRow("other start") << "calls*.txt" << "mycalls.txt" << false;
    QTest::newRow("UMC*.* without extension") << "UMC*.*" << "UMC" << true;
    QTest::newRow("UMC*.* lower case") << "UMC*.*" << "umc_03.log" << true;
    QTest::newRow("UMC*.* other start") << "UMC*.*" << "xUMC.txt" << false;
    QTest::newRow("*.txt inner dots") << "*.txt" << "a.b.txt" << true;
    QTest::newRow("*.txt after last dot only") << "*.txt" << "a.txt.old" << false;
    QTest::newRow("? one character") << "a?.txt" << "ab.txt" << true;
    QTest::newRow("? none before a dot") << "a?.txt" << "a.txt" << true;
    QTest::newRow("? not two") << "a?.txt" << "abc.txt" << false;
    QTest::newRow("??? shorter name") << "???" << "ab" << true;
    QTest::newRow("??? longer name") << "???" << "abcd" << false;
    QTest::newRow("*. no extension") << "*." << "noext" << true;
    QTest::newRow("*. with extension") << "*." << "a.txt" << false;
    QTest::newRow("Cyrillic case") << "Звонки*.txt" << "звонки1.TXT" << true;
    QTest::newRow("inner stars") << "a*b*c" << "aXXbYYc" << true;
    QTest::newRow("inner stars, wrong end") << "a*b*c" << "abcb" << false;
    QTest::newRow("empty mask") << "" << "a.txt" << false;
}

void TestImportFiles::maskMatching()
{
    QFETCH(QString, mask);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(matchesMask(mask, name), matches);
}

void TestImportFiles::filesComeInFolderAndNameOrder()
{
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    for (const char *dir : {"2004/deep", "alpha", "Zeta", "dir.txt"})
        QVERIFY(root.mkpath(QString::fromLatin1(dir)));
    for (const char *file : {"b.txt", "a.txt", "C.TXT", ".hidden.txt", "notes.doc", "2004/c.txt", "2004/deep/d.txt",
                             "Zeta/z.txt", "alpha/A2.txt", "alpha/a1.txt"})
        test::writeFile(root.filePath(QString::fromLatin1(file)), "x\r\n");
    QCOMPARE(mkfifo(root.filePath(QStringLiteral("fifo.txt")).toLocal8Bit().constData(), 0600), 0);

    const LogFileList list = listLogFiles(tmp.path(), QStringLiteral("*.txt"));
    QVERIFY(list.problems.isEmpty());
    QStringList relative;
    for (const QString &path : list.files)
        relative << root.relativeFilePath(path);
    // The folder itself, then its subfolders by name; no deeper folder, no
    // folder or FIFO that happens to match the mask.
    QCOMPARE(relative, QStringList({".hidden.txt", "a.txt", "b.txt", "C.TXT", "2004/c.txt", "alpha/a1.txt",
                                    "alpha/A2.txt", "Zeta/z.txt"}));
}

void TestImportFiles::missingLogFolderIsAProblem()
{
    QTemporaryDir tmp;
    const QString missing = tmp.filePath(QStringLiteral("nowhere"));
    const LogFileList list = listLogFiles(missing, QStringLiteral("*.*"));
    QVERIFY(list.files.isEmpty());
    QCOMPARE(list.problems.size(), 1);
    QCOMPARE(list.problems.first().folder, missing);
}

void TestImportFiles::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("no last line end") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("LF only") << QByteArray("a\nb\n") << QStringList{"a", "b"};
    QTest::newRow("CR only") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    QTest::newRow("empty lines") << QByteArray("a\r\n\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("LF then CR is two ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    QTest::newRow("one empty line") << QByteArray("\r\n") << QStringList{""};
    QTest::newRow("NUL is a character") << QByteArray("a\0b\r\nc", 6) << QStringList{QString::fromUtf16(u"a\0b", 3), "c"};
}

void TestImportFiles::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("log.txt"));
    test::writeFile(path, bytes);
    QCOMPARE(readAll(path), lines);
}

void TestImportFiles::decodesWindows1251AndUtf8WithBom()
{
    QTemporaryDir tmp;
    // "Тел./ №5 Ёж ї" in Windows-1251, then the one undefined byte.
    const QString cp1251 = tmp.filePath(QStringLiteral("cp1251.txt"));
    test::writeFile(cp1251, "\xD2\xE5\xEB./ \xB9" "5 \xA8\xE6 \xBF\r\n\x98\r\n");
    bool utf8 = true;
    QCOMPARE(readAll(cp1251, &utf8), QStringList({QStringLiteral("Тел./ №5 Ёж ї"), QStringLiteral("\uFFFD")}));
    QVERIFY(!utf8);

    const QString withBom = tmp.filePath(QStringLiteral("utf8.txt"));
    test::writeFile(withBom, "\xEF\xBB\xBF" + QStringLiteral("Тел./ 1234567").toUtf8() + "\r\nbad \xFF\r\n");
    QCOMPARE(readAll(withBom, &utf8), QStringList({QStringLiteral("Тел./ 1234567"), QStringLiteral("bad \uFFFD")}));
    QVERIFY(utf8);

    // Every defined byte comes back from its character.
    QByteArray all;
    for (int b = 1; b < 256; ++b) {
        if (b != 0x98)
            all += char(b);
    }
    QCOMPARE(encodeWindows1251(decodeWindows1251(all)), std::optional<QByteArray>(all));
    QCOMPARE(encodeWindows1251(QStringLiteral("中")), std::nullopt);
}

void TestImportFiles::crLfAcrossReadChunks()
{
    // Line ends placed around the 1 MiB reads the reader makes.
    QTemporaryDir tmp;
    const qsizetype chunk = 1024 * 1024;
    for (qsizetype before : {chunk - 1, chunk - 2, chunk}) {
        const QString path = tmp.filePath(QStringLiteral("log%1.txt").arg(before));
        test::writeFile(path, QByteArray(before, 'x') + "\r\ny\r\nz");
        const QStringList lines = readAll(path);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0).size(), before);
        QCOMPARE(lines.mid(1), QStringList({"y", "z"}));
    }
}

void TestImportFiles::longLines()
{
    QTemporaryDir tmp;
    // A line of a megabyte is handed out whole; one beyond the limit is
    // passed over and the reading goes on behind it.
    const QString path = tmp.filePath(QStringLiteral("long.txt"));
    test::writeFile(path, QByteArray(1024 * 1024, ';') + "\r\n" + QByteArray(LogReader::kMaxLineBytes + 5, 'x')
                              + "\rnext\r\n" + QByteArray(LogReader::kMaxLineBytes + 1, 'y'));
    const QStringList lines = readAll(path);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0).size(), 1024 * 1024);
    QCOMPARE(lines.mid(1), QStringList({"<overlong>", "next", "<overlong>"}));
}

QTEST_GUILESS_MAIN(TestImportFiles)
#include "test_importfiles.moc"
