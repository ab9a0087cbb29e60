#include "about/documentation.h"

#include <QDir>
#include <QFileInfo>

#ifndef TELVORO_DOCDIR_FROM_BINDIR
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
    const QString installed = QDir::cleanPath(program.filePath(QStringLiteral(TELVORO_DOCDIR_FROM_BINDIR)));
    return {QDir::cleanPath(program.filePath(documentationFileName())),
            QDir(installed).filePath(documentationFileName())};
}

std::optional<QString> findDocumentation(const QString &programFolder)
{
    for (const QString &place : documentationPlaces(programFolder)) {
        if (QFileInfo(place).isFile())
            return place;
    }
    return std::nullopt;
}

QString documentationMissingText(const QString &programFolder)
{
    return QStringLiteral("Файл документации %1 не найден. Он искался здесь:\n%2")
        .arg(documentationFileName(), documentationPlaces(programFolder).join(u'\n'));
}

} // namespace telvoro::about
