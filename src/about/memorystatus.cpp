/*
 * Obtains the total memory and the share in use, and words both for display. queryMemoryStatus
 * prefers /proc/meminfo, read through parseMemInfo, and turns to the sysinfo call when the file
 * cannot be opened or gives no usable figures. Both routes compute the load with
 * memoryLoadPercent, and nothing is kept between calls.
 */
#include "about/memorystatus.h"

#include <QFile>
#include <QList>

#include <sys/sysinfo.h>

#include <cmath>

namespace telvoro::about {

namespace {

// The value of a "Name:   1234 kB" line in bytes; empty when absent.
std::optional<quint64> memInfoValue(const QList<QByteArray> &lines, const QByteArray &name)
{
    // The first line with the name decides: if its number or unit cannot be read, the result is
    // empty and no later line is tried.
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != name)
            continue;
        // "   1234 kB" becomes the words "1234" and "kB", giving 1263616 bytes. A missing second
        // word reads as empty, and the number is then taken as bytes.
        const QList<QByteArray> words = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const quint64 value = words.value(0).toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        const QByteArray unit = words.value(1).toLower();
        if (unit.isEmpty())
            return value;
        if (unit == "kb")
            return value * 1024;
        return std::nullopt;
    }
    return std::nullopt;
}

// The digits of a whole number grouped by threes with the separator.
QString groupedDigits(quint64 value, const QString &separator)
{
    const QString digits = QString::number(value);
    QString text;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes in wherever the digits left are a multiple of three: 1048576 gets one
        // before its second and fifth digits, "1,048,576". Testing i > 0 keeps 123456 from
        // starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += separator;
        text += digits.at(i);
    }
    return text;
}

} // namespace

std::optional<MemoryStatus> parseMemInfo(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    const std::optional<quint64> total = memInfoValue(lines, "MemTotal");
    if (!total || *total == 0)
        return std::nullopt;
    std::optional<quint64> available = memInfoValue(lines, "MemAvailable");
    if (!available) {
        const std::optional<quint64> free = memInfoValue(lines, "MemFree");
        if (!free)
            return std::nullopt;
        // MemFree is required for this estimate, while a missing Buffers or Cached just adds
        // nothing.
        available = *free + memInfoValue(lines, "Buffers").value_or(0) + memInfoValue(lines, "Cached").value_or(0);
    }
    return MemoryStatus{*total, memoryLoadPercent(*total, *available)};
}

int memoryLoadPercent(quint64 total, quint64 available)
{
    if (total == 0)
        return 0;
    // Also guards the unsigned subtraction below, which would wrap round to a huge value.
    if (available >= total)
        return 0;
    const quint64 used = total - available;
    // Rounded to the nearest whole percent; the product needs more than 64 bits
    // for totals past 2^57 bytes.
    const unsigned __int128 twice = static_cast<unsigned __int128>(used) * 200 / total;
    // `twice` holds the percentage doubled, so adding one before halving rounds halves up: 3 used
    // of 8 gives 75, then 76 / 2 = 38 for 37.5 %.
    return int((twice + 1) / 2);
}

std::optional<MemoryStatus> queryMemoryStatus()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (file.open(QIODevice::ReadOnly)) {
        if (const std::optional<MemoryStatus> status = parseMemInfo(file.readAll()))
            return status;
    }
    // The struct keyword names the type beside the function of the same name.
    struct sysinfo info = {};
    if (sysinfo(&info) != 0 || info.totalram == 0)
        return std::nullopt;
    // The counts are in units of mem_unit bytes; a zero unit is read as one so that the total does
    // not vanish.
    const quint64 unit = info.mem_unit ? info.mem_unit : 1;
    const quint64 total = quint64(info.totalram) * unit;
    // Widened before adding and multiplying, as the fields may be 32 bits wide. The struct has no
    // figure for the page cache, so the load can come out higher than from /proc/meminfo.
    const quint64 available = (quint64(info.freeram) + quint64(info.bufferram)) * unit;
    return MemoryStatus{total, memoryLoadPercent(total, available)};
}

QString physMemText(quint64 totalBytes, const QLocale &locale)
{
    // 1048576 is the bytes in one MiB; a total of 1.5 MiB rounds to 2.
    const double mebibytes = double(totalBytes) / 1048576.0;
    const quint64 whole = quint64(std::llround(mebibytes));
    // "#,###" shows no digit at all for zero.
    const QString number = whole == 0 ? QString() : groupedDigits(whole, locale.groupSeparator());
    return number + QStringLiteral(" метров");
}

QString memoryLoadText(int percent)
{
    return QStringLiteral("%1 %").arg(percent);
}

} // namespace telvoro::about
