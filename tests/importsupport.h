#pragma once

// Helpers shared by the import tests: the operators' settings and log lines
// written the way the operators write them.

#include "base/settings.h"
#include "db/callsstore.h"
#include "db/tables.h"
#include "base/textcodec.h"
#include "import/logreader.h"
#include "settings/presets.h"

#include <QDir>
#include <QFile>
#include <QStringList>

using namespace telvoro;
using namespace telvoro::settings;

namespace telvoro::test {

// The built-in Kyivstar preset: its layout, delimited with date and time
// sharing the first field, and its twelve call-type pairs. A test that needs
// a variant changes a copy.
inline const OperatorPreset &kyivstarPreset()
{
    const OperatorPreset *p = findPreset(QStringLiteral("Киевстар"));
    if (!p)
        qFatal("no Kyivstar preset");
    return *p;
}

// The current settings an operator's layout gives, over a log folder.
inline CurrentSettings operatorSettings(const QString &operatorName, const QString &folder,
                                        const QString &mask = QStringLiteral("*.txt"))
{
    const OperatorPreset *p = findPreset(operatorName);
    CurrentSettings s;
    s.logFolder = folder;
    s.fileMask = mask;
    if (!p)
        return s;
    s.profile = *p; // the layout part of the preset
    s.typeMap = p->pairs;
    return s;
}

inline CurrentSettings kyivstarSettings(const QString &folder)
{
    return operatorSettings(QStringLiteral("Киевстар"), folder);
}

// A Kyivstar subscriber-number line: the number at character 8.
inline QString kyivstarSubscriber(const QString &number)
{
    return QStringLiteral("Тел./  ") + number + QStringLiteral(" (абонент)");
}

// A Kyivstar call line.
inline QString kyivstarCall(const QString &when, const QString &number = QStringLiteral("0672345678"),
                            const QString &type = QStringLiteral("Исходящий  GSM-GSM"),
                            const QString &price = QStringLiteral("0,50"),
                            const QString &duration = QStringLiteral("60"))
{
    return QStringList{when, type, QStringLiteral("\"Киевстар GSM\""), number, duration, price, price}.join(u';');
}

// Writes lines as an operator does: Windows-1251, CR LF after every line.
inline void writeLog(const QString &path, const QStringList &lines)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += encodeWindows1251(line).value_or(QByteArray("?")) + "\r\n";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// The stored calls in stored order.
inline QList<CallRecord> storedCalls(const QString &dataFolder)
{
    QList<CallRecord> calls;
    db::openCallsStore(dataFolder)->scan([&](const CallRecord &c) {
        calls.append(c);
        return true;
    });
    return calls;
}

} // namespace telvoro::test
