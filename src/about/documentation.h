#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace telvoro::about {

// The user documentation's file name.
QString documentationFileName();

// Where the documentation is looked for, in order: beside the program file,
// then in the documentation folder of an installed program
// (<prefix>/share/doc/telvoro beside <prefix>/bin).
QStringList documentationPlaces(const QString &programFolder);

// The first place that holds the documentation file.
std::optional<QString> findDocumentation(const QString &programFolder);

// The message for a documentation file that is nowhere to be found.
QString documentationMissingText(const QString &programFolder);

// The documentation as an HTML page, made from the same text as the RTF
// file and kept beside it, for a desktop that has no RTF program.
QString htmlDocumentationFileName();

// The first place (of documentationPlaces' folders) that holds `fileName`.
std::optional<QString> findDocumentationFile(const QString &programFolder, const QString &fileName);

// Whether the desktop has a program of its own for a type of file. Unknown
// where it cannot be asked (no xdg-mime, another system): opening the file
// then says whether it worked.
enum class DesktopHandler { Present, Absent, Unknown };

// The desktop's program for `mimeType`, asked of xdg-mime with a time
// limit. A desktop that would open the type only as its parent type (a
// text editor for RTF, which is plain text underneath, shows its codes)
// has none: the program's desktop entry must name one of `mimeTypes`
// itself. Runs a process: not for a window's thread.
DesktopHandler desktopHandler(const QStringList &mimeTypes);

// Whether a desktop entry's text lists one of `mimeTypes` in its MimeType
// key (of the [Desktop Entry] group).
bool desktopEntryHandles(const QString &entryText, const QStringList &mimeTypes);

// The types the RTF and the HTML documentation are known by.
QStringList rtfMimeTypes();
QStringList htmlMimeTypes();

// What asking to see the documentation came to.
struct DocumentationOutcome
{
    enum class Way {
        Opened,     // the desktop opened `path`
        HelpWindow, // the program's own window is to show `path`, the HTML page
        NoProgram,  // nothing opened `path`, and there is no HTML page
        Missing,    // neither file is anywhere
    };
    Way way = Way::Missing;
    QString path;
};

// The documentation files found and what the desktop has for them.
struct DocumentationChoice
{
    std::optional<QString> rtf;
    std::optional<QString> html;
    DesktopHandler rtfHandler = DesktopHandler::Unknown;
    DesktopHandler htmlHandler = DesktopHandler::Unknown;
};

// Finds the files and asks the desktop about both types (desktopHandler,
// or `handler` when given); runs processes: not for a window's thread.
DocumentationChoice
documentationChoice(const QString &programFolder,
                    const std::function<DesktopHandler(const QStringList &mimeTypes)> &handler = desktopHandler);

// Shows the documentation the best way there is: the RTF file with the
// desktop's RTF program, else the HTML page in the desktop's browser, else
// the HTML page in the program's own window. A file goes to `open` (the
// desktop's opening of a URL) unless the desktop is known to have no
// program for it; a refused open goes on to the next way.
DocumentationOutcome showDocumentation(const DocumentationChoice &choice,
                                       const std::function<bool(const QUrl &)> &open);

} // namespace telvoro::about
