/*
 * Feeds files with known bytes to the log listing, the line reader and the text conversions, and
 * checks what comes back. Files are made in temporary folders; listLogFiles() picks them by mask,
 * and a LogReader must be opened and then asked with next() until it stops giving lines. Where the
 * text matters, readAll() runs that loop and turns marked outcomes into strings, so a test
 * compares one list. Tests that need the reader's counters or its change check drive a reader of
 * their own. The file name tests work with raw bytes, because a name on disk need not be valid
 * UTF-8.
 */
#include "base/textcodec.h"
#include "import/logfiles.h"
#include "import/logreader.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace telvoro;
using namespace telvoro::import;

namespace {


// Every line of a file as the reader hands it out; "<overlong>" for a line
// passed over as too long.
QStringList readAll(const QString &path, bool *utf8 = nullptr)
{
    // A reader that does not open gives a one-entry list instead of a test failure here, so the
    // caller's comparison shows the marker next to the lines it wanted.
    LogReader reader(path);
    if (!reader.open())
        return {QStringLiteral("<cannot open>")};
    // The encoding is asked for before the first next(), so it must already be settled by open().
    if (utf8)
        *utf8 = reader.isUtf8();
    QStringList lines;
    QByteArrayView raw;
    QString line;
    // Only End and Failed leave the loop. An overlong line adds its marker and reading goes on, so
    // the markers keep their place among the lines. Each raw line is decoded before next() is
    // called again, so nothing here depends on how long the view stays good.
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
            // The lines read before the failure stay in the list, in front of the marker.
            lines << QStringLiteral("<failed>");
            return lines;
        }
    }
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with "_data" adds, and once
// if there is no such slot. The two must therefore be kept as a pair, with the same column names
// and types on both sides.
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
    void changeSinceOpenIsSeen_data();
    void changeSinceOpenIsSeen();
    void decodesWindows1251AndUtf8WithBom();
    void crLfAcrossReadChunks();
    void longLines();
    void fileNamesAsBytes_data();
    void fileNamesAsBytes();
    void namesThatAreNotUtf8AreListedAndOpened();
    void textPlainlyNotWindows1251_data();
    void textPlainlyNotWindows1251();
    void utf16AcrossReadChunks();
};

void TestImportFiles::maskMatching_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");

    // "*.*" takes every name, even one without a dot, so its dot cannot be matched as a plain
    // character.
    QTest::newRow("*.* any name") << "*.*"
                                  << "readme" << true;
    QTest::newRow("*.* several dots") << "*.*"
                                      << "a.b.c" << true;
    QTest::newRow("* any name") << "*"
                                << "calls.txt" << true;
    QTest::newRow("calls*.txt") << "calls*.txt"
                                << "calls_2004_03.txt" << true;
    QTest::newRow("case-insensitive") << "calls*.txt"
                                      << "CALLS01.TXT" << true;
    QTest::newRow("star matches none") << "calls*.txt"
                                       << "calls.txt" << true;
    QTest::newRow("other extension") << "calls*.txt"
                                     << "calls.txt.bak" << false;
    QTest::newRow("other start") << "calls*.txt"
                                 << "mycalls.txt" << false;
    // The star stands for nothing and the ".*" may be missing altogether, so the bare "UMC"
    // matches.
    QTest::newRow("UMC*.* without extension") << "UMC*.*"
                                              << "UMC" << true;
    QTest::newRow("UMC*.* lower case") << "UMC*.*"
                                       << "umc_03.log" << true;
    QTest::newRow("UMC*.* other start") << "UMC*.*"
                                        << "xUMC.txt" << false;
    // A star can run over a dot: here it covers "a.b". The row after it shows that ".txt" must
    // still be the end of the name.
    QTest::newRow("*.txt inner dots") << "*.txt"
                                      << "a.b.txt" << true;
    QTest::newRow("*.txt after last dot only") << "*.txt"
                                               << "a.txt.old" << false;
    QTest::newRow("? one character") << "a?.txt"
                                     << "ab.txt" << true;
    // A "?" in front of a dot may stand for no character, but never for two, as "abc.txt" shows
    // below.
    QTest::newRow("? none before a dot") << "a?.txt"
                                         << "a.txt" << true;
    QTest::newRow("? not two") << "a?.txt"
                               << "abc.txt" << false;
    QTest::newRow("??? shorter name") << "???"
                                      << "ab" << true;
    QTest::newRow("??? longer name") << "???"
                                     << "abcd" << false;
    // A mask that ends in a dot asks for names without an extension, although "noext" itself has
    // no dot.
    QTest::newRow("*. no extension") << "*."
                                     << "noext" << true;
    QTest::newRow("*. with extension") << "*."
                                       << "a.txt" << false;
    // Both ends differ in case here, so the folding has to cover Cyrillic letters as well as Latin
    // ones.
    QTest::newRow("Cyrillic case") << "Звонки*.txt"
                                   << "звонки1.TXT" << true;
    QTest::newRow("inner stars") << "a*b*c"
                                 << "aXXbYYc" << true;
    // The "c" is found, but a "b" is left over behind it. A match has to use up the whole name.
    QTest::newRow("inner stars, wrong end") << "a*b*c"
                                            << "abcb" << false;
    // An empty mask takes nothing. It does not mean "every file".
    QTest::newRow("empty mask") << ""
                                << "a.txt" << false;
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
    // The files are made out of order and with mixed case, so the expected order can only come
    // from sorting. Ignoring case puts "b.txt" before "C.TXT"; a plain byte order would put
    // "C.TXT" before "a.txt".
    for (const char *file : {"b.txt", "a.txt", "C.TXT", ".hidden.txt", "notes.doc", "2004/c.txt", "2004/deep/d.txt",
                             "Zeta/z.txt", "alpha/A2.txt", "alpha/a1.txt"})
        test::writeFile(root.filePath(QString::fromLatin1(file)), "x\r\n");
    // Opening a FIFO for reading waits until someone writes to it, so one that got into the list
    // could hang an import.
    QCOMPARE(mkfifo(root.filePath(QStringLiteral("fifo.txt")).toLocal8Bit().constData(), 0600), 0);

    const LogFileList list = listLogFiles(tmp.path(), QStringLiteral("*.txt"));
    QVERIFY(list.problems.isEmpty());
    // The temporary folder has another name on each run, so the paths are compared relative to it.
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
    // The missing folder is reported in the result next to an empty file list, so a caller has to
    // look at problems to tell it from a folder without matching files.
    const LogFileList list = listLogFiles(missing, QStringLiteral("*.*"));
    QVERIFY(list.files.isEmpty());
    QCOMPARE(list.problems.size(), 1);
    QCOMPARE(list.problems.first().folder, missing);
}

void TestImportFiles::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    QTest::addColumn<bool>("endsWhole"); // the last line has its line end

    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"} << true;
    // Text behind the last line end still counts as a line; only endsWhole tells this file from
    // the one above.
    QTest::newRow("no last line end") << QByteArray("a\r\nb") << QStringList{"a", "b"} << false;
    QTest::newRow("LF only") << QByteArray("a\nb\n") << QStringList{"a", "b"} << true;
    QTest::newRow("CR only") << QByteArray("a\rb\r") << QStringList{"a", "b"} << true;
    QTest::newRow("empty lines") << QByteArray("a\r\n\r\nb") << QStringList{"a", "", "b"} << false;
    // Only CR followed by LF is one line end. In "a\n\rb" the LF ends "a" and the CR ends an empty
    // line, which gives three lines.
    QTest::newRow("LF then CR is two ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"} << false;
    // With no line at all, there is none left unfinished, so endsWhole is true.
    QTest::newRow("empty file") << QByteArray() << QStringList{} << true;
    QTest::newRow("one empty line") << QByteArray("\r\n") << QStringList{""} << true;
    // The length 6 is given because a QByteArray made from a plain C string would stop at the NUL.
    // The expected text gets its length 3 for the same reason.
    QTest::newRow("NUL is a character") << QByteArray("a\0b\r\nc", 6)
                                        << QStringList{QString::fromUtf16(u"a\0b", 3), "c"} << false;
}

void TestImportFiles::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("log.txt"));
    test::writeFile(path, bytes);
    QCOMPARE(readAll(path), lines);

    QFETCH(bool, endsWhole);
    // A second reader is needed because readAll() keeps its own to itself, and the counters belong
    // to a reader.
    LogReader reader(path);
    QVERIFY(reader.open());
    QByteArrayView raw;
    // The loop ends on anything but a line, a failure included; the line count checked next would
    // show that it stopped too early.
    while (reader.next(raw) == LogReader::Next::Line) { }
    QCOMPARE(reader.linesRead(), lines.size());
    QCOMPARE(reader.lastLineEnded(), endsWhole);
    QVERIFY(!reader.changeSinceOpen());
}

void TestImportFiles::changeSinceOpenIsSeen_data()
{
    QTest::addColumn<QString>("change");
    // The text is what the reported reason must begin with.
    QTest::addColumn<QString>("reason"); // empty: none
    QTest::newRow("none") << "none"
                          << "";
    // The sizes follow from the test: "a\r\nb\r\n" is 6 bytes, and the appended "c\r\n" makes it
    // 9.
    QTest::newRow("appended") << "append"
                              << "размер файла изменился во время чтения (был 6 байт, стал 9)";
    // One byte is written over another, so the size stays at 6 and only the modification time can
    // give the change away.
    QTest::newRow("rewritten in place") << "touch"
                                        << "файл изменен во время чтения";
    QTest::newRow("replaced") << "replace"
                              << "файл заменен другим во время чтения";
    QTest::newRow("removed") << "remove"
                             << "файл удален или недоступен во время чтения";
}

void TestImportFiles::changeSinceOpenIsSeen()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("log.txt"));
    test::writeFile(path, "a\r\nb\r\n");
    // Written a while ago, so that a rewrite shows in the modification time.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The new time must be in place before the reader opens the file. The block closes the
        // file first, so nothing of this preparation falls after open().
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    LogReader reader(path);
    QVERIFY(reader.open());
    QByteArrayView raw;
    // The whole file is read before it is changed, so the change has to be noticed afterwards and
    // not by a failing read.
    while (reader.next(raw) == LogReader::Next::Line) { }
    if (change == QStringLiteral("append")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        // QFile may hold the bytes back in its buffer. It is closed at the end of the branch, so
        // they are on disk before changeSinceOpen() looks.
        file.write("c\r\n");
    } else if (change == QStringLiteral("touch")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // ReadWrite does not cut the file, so the "x" just takes the place of the first "a".
        file.write("x");
    } else if (change == QStringLiteral("replace")) {
        test::writeFile(path + QStringLiteral(".new"), "a\r\nb\r\n");
        // The new file has the same bytes and size and takes over the path in one step, so it has
        // to be told from the old one by something other than its length.
        QVERIFY(std::rename(qPrintable(path + QStringLiteral(".new")), qPrintable(path)) == 0);
    } else if (change == QStringLiteral("remove")) {
        QVERIFY(QFile::remove(path));
    }
    const std::optional<QString> seen = reader.changeSinceOpen();
    // Whether a change is seen is compared first; the text is looked at only if there is one, and
    // only its beginning, as more may follow the reason.
    QCOMPARE(seen.has_value(), !reason.isEmpty());
    if (seen)
        QVERIFY2(seen->startsWith(reason), qPrintable(*seen));
}

void TestImportFiles::decodesWindows1251AndUtf8WithBom()
{
    QTemporaryDir tmp;
    // "Тел./ №5 Ёж ї" in Windows-1251, then the one undefined byte.
    const QString cp1251 = tmp.filePath(QStringLiteral("cp1251.txt"));
    // The literal is split before the "5" because a hex escape takes in every hex digit behind it:
    // "\xB95" would be read as one escape.
    test::writeFile(cp1251, "\xD2\xE5\xEB./ \xB9"
                            "5 \xA8\xE6 \xBF\r\n\x98\r\n");
    // Starts as the opposite of the expected answer, so the check below fails if readAll() leaves
    // it alone. The second file relies on the false left by the first in the same way.
    bool utf8 = true;
    QCOMPARE(readAll(cp1251, &utf8), QStringList({QStringLiteral("Тел./ №5 Ёж ї"), QStringLiteral("\uFFFD")}));
    QVERIFY(!utf8);

    const QString withBom = tmp.filePath(QStringLiteral("utf8.txt"));
    // The byte order mark must not show up in the first line. 0xFF never occurs in UTF-8 and
    // becomes one U+FFFD, while the file as a whole still counts as UTF-8.
    test::writeFile(withBom, "\xEF\xBB\xBF" + QStringLiteral("Тел./ 1234567").toUtf8() + "\r\nbad \xFF\r\n");
    QCOMPARE(readAll(withBom, &utf8), QStringList({QStringLiteral("Тел./ 1234567"), QStringLiteral("bad \uFFFD")}));
    QVERIFY(utf8);

    // Every defined byte comes back from its character.
    QByteArray all;
    // 0x98 is left out because it decodes to U+FFFD and could not come back as itself.
    for (int b = 1; b < 256; ++b) {
        if (b != 0x98)
            all += char(b);
    }
    QCOMPARE(encodeWindows1251(decodeWindows1251(all)), std::optional<QByteArray>(all));
    // A character without a Windows-1251 code gives no result at all, not a substitute.
    QCOMPARE(encodeWindows1251(QStringLiteral("中")), std::nullopt);
}

void TestImportFiles::crLfAcrossReadChunks()
{
    // Line ends placed around the 1 MiB reads the reader makes.
    QTemporaryDir tmp;
    const qsizetype chunk = 1024 * 1024;
    // With chunk - 1 the CR is the last byte of the first read and the LF the first of the second.
    // With chunk - 2 the pair just fits into the first read, and with chunk it starts the second.
    for (qsizetype before : {chunk - 1, chunk - 2, chunk}) {
        const QString path = tmp.filePath(QStringLiteral("log%1.txt").arg(before));
        test::writeFile(path, QByteArray(before, 'x') + "\r\ny\r\nz");
        const QStringList lines = readAll(path);
        // A CR LF torn into two line ends would add an empty line and make this 4.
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
    // The first overlong line ends in a lone CR and the second in the end of the file, so passing
    // over has to stop at both. Going just 1 byte beyond the limit is enough to be passed over.
    test::writeFile(path, QByteArray(1024 * 1024, ';') + "\r\n" + QByteArray(LogReader::kMaxLineBytes + 5, 'x') +
                              "\rnext\r\n" + QByteArray(LogReader::kMaxLineBytes + 1, 'y'));
    const QStringList lines = readAll(path);
    // A wrong count leaves the test here, before at(0) could reach into an empty list.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0).size(), 1024 * 1024);
    QCOMPARE(lines.mid(1), QStringList({"<overlong>", "next", "<overlong>"}));
}

namespace {

// "звонки" in Windows-1251, as a Windows share hands the name over.
const QByteArray kCallsCp1251 = "\xE7\xE2\xEE\xED\xEA\xE8";

// Builds the bytes by shifting, so the result does not depend on the byte order of the machine.
// "К", U+041A, becomes 1A 04 in little-endian order and 04 1A in big-endian. A character outside
// the basic plane is two QChars, each written in turn.
QByteArray utf16(const QString &text, bool littleEndian, bool bom)
{
    QByteArray out;
    if (bom)
        out += littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (QChar c : text) {
        const char lo = char(c.unicode() & 0xff), hi = char(c.unicode() >> 8);
        out.append(littleEndian ? lo : hi).append(littleEndian ? hi : lo);
    }
    return out;
}

// Takes the path as bytes, because a QString path would first be converted and might not give the
// wanted name. A failed check leaves only this function: the calling test goes on, with the
// failure recorded.
void writeBytesNamed(const QByteArray &path, const QByteArray &bytes)
{
    FILE *f = std::fopen(path.constData(), "wb");
    QVERIFY(f);
    QCOMPARE(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f), size_t(bytes.size()));
    // Buffered bytes may reach the disk only on closing, so a write error can first show here.
    QCOMPARE(std::fclose(f), 0);
}

} // namespace

void TestImportFiles::fileNamesAsBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");    // as the mask sees it
    QTest::addColumn<QString>("display"); // as messages show it

    QTest::newRow("ASCII") << QByteArray("calls.txt") << "calls.txt"
                           << "calls.txt";
    QTest::newRow("UTF-8 Cyrillic") << QStringLiteral("звонки.txt").toUtf8() << "звонки.txt"
                                    << "звонки.txt";
    // These bytes are not valid UTF-8. The mask sees them read as Windows-1251, while messages
    // show each such byte as an escape and leave the ASCII part alone.
    QTest::newRow("Windows-1251") << kCallsCp1251 + ".txt"
                                  << "звонки.txt"
                                  << "\\xe7\\xe2\\xee\\xed\\xea\\xe8.txt";
    QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << "a\u0402z"
                                            << "a\\x80z";
    // 0xD0 starts a sequence of two bytes, but the name ends before the second, so the name falls
    // back to Windows-1251.
    QTest::newRow("sequence cut by the end") << QByteArray("ab\xD0") << "ab\u0420"
                                             << "ab\\xd0";
    // C0 AF would be "/" spelled in two bytes, which UTF-8 forbids, so each byte is taken as a
    // Windows-1251 letter.
    QTest::newRow("over-long form") << QByteArray("\xC0\xAF") << "\u0410\u0407"
                                    << "\\xc0\\xaf";
    // ED A0 80 would be U+D800, half of a surrogate pair and no character of its own, so it is not
    // accepted as UTF-8 either.
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << "\u043D\u00A0\u0402"
                                       << "\\xed\\xa0\\x80";
}

void TestImportFiles::fileNamesAsBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, display);
    const QString name = fileNameFromBytes(bytes);
    // The way back has to give the very same bytes, or the file could be listed but not opened.
    QCOMPARE(fileNameBytes(name), bytes);
    QCOMPARE(fileNameText(name), text);
    QCOMPARE(displayFileName(name), display);
}

void TestImportFiles::namesThatAreNotUtf8AreListedAndOpened()
{
    QTemporaryDir tmp;
    const QByteArray root = QFile::encodeName(tmp.path());
    // A file and a subfolder named in Windows-1251, and one in UTF-8 inside it.
    writeBytesNamed(root + "/" + kCallsCp1251 + ".txt", "first\r\n");
    // The subfolder has to exist before the next line can write into it.
    QCOMPARE(::mkdir(root + "/" + "\xE0\xF0\xF5\xE8\xE2", 0700), 0); // "архив"
    writeBytesNamed(root + "/" + "\xE0\xF0\xF5\xE8\xE2/" + QStringLiteral("звонки2.txt").toUtf8(), "second\r\n");
    writeBytesNamed(root + "/other.txt", "other\r\n");

    // The mask is in capitals and the names are not, so both the Windows-1251 and the UTF-8 name
    // must be turned into text before matching. "other.txt" shows that not everything is taken.
    const LogFileList list = listLogFiles(tmp.path(), QStringLiteral("ЗВОНКИ*.txt"));
    QVERIFY(list.problems.isEmpty());
    QCOMPARE(list.files.size(), 2);
    QCOMPARE(fileNameBytes(list.files.at(0)), root + "/" + kCallsCp1251 + ".txt");
    // One path mixes both kinds of name: the folder's bytes are escaped, while the UTF-8 file name
    // behind them stays readable.
    QCOMPARE(displayFileName(list.files.at(1)), tmp.path() + QStringLiteral("/\\xe0\\xf0\\xf5\\xe8\\xe2/звонки2.txt"));
    // The listed paths go to the reader as they are, which shows that their form survives until
    // the file is opened.
    QCOMPARE(readAll(list.files.at(0)), QStringList({"first"}));
    QCOMPARE(readAll(list.files.at(1)), QStringList({"second"}));

    // QTemporaryDir removes by QString names, which cannot name these.
    for (const QString &path : list.files)
        QCOMPARE(::unlink(fileNameBytes(path).constData()), 0);
    // rmdir() removes only an empty folder, so it comes after the unlinks.
    QCOMPARE(::rmdir(root + "/" + "\xE0\xF0\xF5\xE8\xE2"), 0);
}

void TestImportFiles::textPlainlyNotWindows1251_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The encoding is kept as an int: e() converts it for the rows, and the test converts the
    // reader's answer the same way.
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QStringList>("lines");

    const QString line1 = QStringLiteral("Тел./  0501234567 (Киев)");
    const QString line2 = QStringLiteral("01.03.2004 10:00:00;Исходящий;\"Львов\";60;0,50");
    const QString text = line1 + QStringLiteral("\r\n") + line2 + QStringLiteral("\r\n");
    const QStringList lines{line1, line2};
    const auto e = [](LogReader::Encoding enc) { return int(enc); };

    // The result can be dereferenced because every character of the sample has a Windows-1251
    // code.
    QTest::newRow("Windows-1251") << *encodeWindows1251(text) << e(LogReader::Encoding::Windows1251) << lines;
    QTest::newRow("UTF-8 with BOM") << "\xEF\xBB\xBF" + text.toUtf8() << e(LogReader::Encoding::Utf8) << lines;
    QTest::newRow("UTF-8 without BOM") << text.toUtf8() << e(LogReader::Encoding::Utf8) << lines;
    QTest::newRow("UTF-16LE with BOM") << utf16(text, true, true) << e(LogReader::Encoding::Utf16LE) << lines;
    QTest::newRow("UTF-16BE with BOM") << utf16(text, false, true) << e(LogReader::Encoding::Utf16BE) << lines;
    QTest::newRow("UTF-16LE without BOM") << utf16(text, true, false) << e(LogReader::Encoding::Utf16LE) << lines;
    QTest::newRow("UTF-16BE without BOM") << utf16(text, false, false) << e(LogReader::Encoding::Utf16BE) << lines;
    // The single byte 0x41 behind the text is half of a UTF-16 unit. It becomes one U+FFFD at the
    // end of the last line and is not dropped.
    QTest::newRow("UTF-16 cut in a character")
        << utf16(QStringLiteral("Киев\r\nЛьвов"), true, true) + "\x41" << e(LogReader::Encoding::Utf16LE)
        << QStringList({"Киев", "Львов\uFFFD"});
    // ASCII reads the same either way; Windows-1251 letters never make valid
    // UTF-8, so a file with one among UTF-8 text is Windows-1251.
    QTest::newRow("ASCII only") << QByteArray("a;1\r\n") << e(LogReader::Encoding::Windows1251) << QStringList{"a;1"};
    // The whole file is then read as Windows-1251, the UTF-8 letters too: "К" is D0 9A and comes
    // out as the two letters "Рљ".
    QTest::newRow("UTF-8 and a Windows-1251 letter")
        << QStringLiteral("Киев ").toUtf8() + "\xC0" << e(LogReader::Encoding::Windows1251)
        << QStringList{decodeWindows1251(QStringLiteral("Киев ").toUtf8() + "\xC0")};
}

void TestImportFiles::textPlainlyNotWindows1251()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QFETCH(QStringList, lines);
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("log.txt"));
    test::writeFile(path, bytes);
    QCOMPARE(readAll(path), lines);
    LogReader reader(path);
    QVERIFY(reader.open());
    // No line has been asked for from this reader, so open() alone must have settled the encoding.
    QCOMPARE(int(reader.encoding()), encoding);
}

void TestImportFiles::utf16AcrossReadChunks()
{
    // Characters of four bytes placed across the 1 MiB reads, and the
    // progress in the file's own bytes.
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("log.txt"));
    const QString pair = QString::fromUcs4(U"\U0001F4DE");
    // The mark takes 2 bytes and the 524286 letters 1048572, so the pair starts at byte 1048574.
    // Its first half ends the first 1 MiB and its second half begins the next.
    const QString first = QString(1024 * 1024 / 2 - 2, u'ж') + pair;
    const QByteArray bytes = utf16(first + QStringLiteral("\r\n") + pair + QStringLiteral("Я\r\n"), true, true);
    test::writeFile(path, bytes);
    QCOMPARE(readAll(path), QStringList({first, pair + QStringLiteral("Я")}));

    LogReader reader(path);
    QVERIFY(reader.open());
    QByteArrayView raw;
    QCOMPARE(reader.next(raw), LogReader::Next::Line);
    // After one of two lines the count must lie strictly inside the file.
    QVERIFY(reader.bytesConsumed() > 0 && reader.bytesConsumed() < bytes.size());
    QCOMPARE(reader.next(raw), LogReader::Next::Line);
    QCOMPARE(reader.next(raw), LogReader::Next::End);
    // At the end it equals the file's size, 1048592 bytes, with the byte order mark and the line
    // ends counted in.
    QCOMPARE(reader.bytesConsumed(), qint64(bytes.size()));
}

// The tests need no window, so the program runs without a GUI. The moc output is included behind
// the class because the class is declared in a source file.
QTEST_GUILESS_MAIN(TestImportFiles)
#include "test_importfiles.moc"
