#pragma once

#include <QString>
#include <QStringList>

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

} // namespace telvoro::about
