/*
 * Looks for the readme files on disk, asks the desktop which of their types it can open, and turns
 * the answers into one outcome. The work is in two steps: documentationChoice gathers paths and
 * handler answers, and showDocumentation decides from that result alone, its one outside effect
 * being `open`. Of the three handler answers, only Absent rules a way out beforehand; with Unknown
 * the file is still handed to `open`.
 */
#include "about/documentation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#ifndef TELVORO_DOCDIR_FROM_BINDIR
// Relative to the program's folder, so an installed tree can be moved as a whole; a build may
// define another path.
#define TELVORO_DOCDIR_FROM_BINDIR "../share/doc/telvoro"
#endif

namespace telvoro::about {

QString documentationFileName()
{
    return QStringLiteral("readme.rtf");
}

QStringList documentationPlaces(const QString &programFolder)
{
    const QDir program(programFolder);
    // For a program in /usr/bin the joined path is /usr/bin/../share/doc/telvoro, which cleanPath
    // folds to /usr/share/doc/telvoro. It works on the text alone and resolves no symbolic links.
    const QString installed = QDir::cleanPath(program.filePath(QStringLiteral(TELVORO_DOCDIR_FROM_BINDIR)));
    return {QDir::cleanPath(program.filePath(documentationFileName())),
            QDir(installed).filePath(documentationFileName())};
}

std::optional<QString> findDocumentation(const QString &programFolder)
{
    return findDocumentationFile(programFolder, documentationFileName());
}

QString htmlDocumentationFileName()
{
    return QStringLiteral("readme.html");
}

std::optional<QString> findDocumentationFile(const QString &programFolder, const QString &fileName)
{
    for (const QString &place : documentationPlaces(programFolder)) {
        // The places all end in the RTF file's name, so only their folder is kept:
        // /usr/bin/readme.rtf with "readme.html" asked for becomes /usr/bin/readme.html.
        const QString file = QFileInfo(place).dir().filePath(fileName);
        // A folder that happens to bear the name does not count as found.
        if (QFileInfo(file).isFile())
            return file;
    }
    return std::nullopt;
}

QString documentationMissingText(const QString &programFolder)
{
    // Both values go in with one arg call, so a "%1" or "%2" inside a folder's name is not taken
    // for a marker.
    return QStringLiteral("Файл документации %1 не найден. Он искался здесь:\n%2")
        .arg(documentationFileName(), documentationPlaces(programFolder).join(u'\n'));
}

QStringList rtfMimeTypes()
{
    return {QStringLiteral("application/rtf"), QStringLiteral("text/rtf")};
}

QStringList htmlMimeTypes()
{
    return {QStringLiteral("text/html")};
}

bool desktopEntryHandles(const QString &entryText, const QStringList &mimeTypes)
{
    bool inEntry = false;
    for (QString line : entryText.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            // Any other group header, such as "[Desktop Action New]", switches this off again, so
            // keys of later groups are not counted.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || !line.startsWith(QLatin1String("MimeType")))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // The prefix test above also lets through longer keys; the exact comparison here drops
        // them, while spaces before the equals sign are allowed.
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("MimeType"))
            continue;
        // "MimeType=text/plain;application/rtf;" gives two types, the closing semicolon adding no
        // empty third.
        for (const QString &type : line.mid(equals + 1).split(u';', Qt::SkipEmptyParts)) {
            if (mimeTypes.contains(type.trimmed(), Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

namespace {

// How long xdg-mime may take to answer before the desktop counts as one
// that cannot be asked.
constexpr int kHandlerQueryMs = 3000;

// The file of a desktop entry id: applications/<id>, or with the id's
// dashes read as folders ("kde-kwrite.desktop" as kde/kwrite.desktop).
QString desktopEntryFile(const QString &id)
{
    QString name = id;
    // Each round turns the leftmost remaining dash into a slash: "a-b-c.desktop", then
    // "a/b-c.desktop", then "a/b/c.desktop". The dashes run out, so the loop ends, with an empty
    // string when nothing was found.
    for (;;) {
        const QString found = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, name);
        if (!found.isEmpty())
            return found;
        const qsizetype dash = name.indexOf(u'-');
        if (dash < 0)
            return {};
        name[dash] = u'/';
    }
}

} // namespace

DesktopHandler desktopHandler(const QStringList &mimeTypes)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return DesktopHandler::Unknown;
    for (const QString &type : mimeTypes) {
        QProcess query;
        query.setProcessChannelMode(QProcess::SeparateChannels);
        query.setStandardInputFile(QProcess::nullDevice());
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
        // The limit holds for each type asked, not for the whole loop. A process that could not
        // start ends up here too. After the kill, the second wait lets the process end before
        // `query` is destroyed.
        if (!query.waitForFinished(kHandlerQueryMs)) {
            query.kill();
            query.waitForFinished();
            return DesktopHandler::Unknown;
        }
        if (query.exitStatus() != QProcess::NormalExit)
            return DesktopHandler::Unknown;
        // xdg-mime may name several entries, one a line; the first opens.
        const QString id = QString::fromLocal8Bit(query.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
        // No default under this name of the type; another name may still have one, so Absent is
        // returned only after the whole list has been tried.
        if (query.exitCode() != 0 || id.isEmpty())
            continue;
        const QString entry = desktopEntryFile(id);
        if (entry.isEmpty())
            return DesktopHandler::Present; // named, though not where we look: let it open
        QFile file(entry);
        if (!file.open(QIODevice::ReadOnly))
            return DesktopHandler::Present;
        // The entry is compared with the whole list: a program given for application/rtf that
        // lists only text/rtf still counts. One that lists neither is passed over and the next
        // type is asked.
        if (desktopEntryHandles(QString::fromUtf8(file.readAll()), mimeTypes))
            return DesktopHandler::Present;
    }
    return DesktopHandler::Absent;
#else
    Q_UNUSED(mimeTypes);
    return DesktopHandler::Unknown;
#endif
}

DocumentationChoice documentationChoice(const QString &programFolder,
                                        const std::function<DesktopHandler(const QStringList &mimeTypes)> &handler)
{
    DocumentationChoice choice;
    choice.rtf = findDocumentationFile(programFolder, documentationFileName());
    choice.html = findDocumentationFile(programFolder, htmlDocumentationFileName());
    // Without an RTF file its handler stays Unknown, which is not Present, so the HTML type is
    // then asked about if that page exists.
    if (choice.rtf)
        choice.rtfHandler = handler(rtfMimeTypes());
    // The browser is asked about only when the RTF program may not be there.
    if (choice.html && choice.rtfHandler != DesktopHandler::Present)
        choice.htmlHandler = handler(htmlMimeTypes());
    return choice;
}

DocumentationOutcome showDocumentation(const DocumentationChoice &choice, const std::function<bool(const QUrl &)> &open)
{
    using Way = DocumentationOutcome::Way;
    if (!choice.rtf && !choice.html)
        return {Way::Missing, {}};
    if (choice.rtf && choice.rtfHandler != DesktopHandler::Absent && open(QUrl::fromLocalFile(*choice.rtf)))
        return {Way::Opened, *choice.rtf};
    // The RTF path is certain to be set here, since with no HTML page and no RTF file the first
    // test has already returned.
    if (!choice.html)
        return {Way::NoProgram, *choice.rtf};
    // When the RTF program was Present but `open` refused the file, the HTML handler was never
    // asked and is still Unknown, so the browser gets its try.
    if (choice.htmlHandler != DesktopHandler::Absent && open(QUrl::fromLocalFile(*choice.html)))
        return {Way::Opened, *choice.html};
    return {Way::HelpWindow, *choice.html};
}

} // namespace telvoro::about
