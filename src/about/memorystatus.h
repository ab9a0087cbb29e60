#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <optional>

namespace telvoro::about {

// What the About window shows of the machine: the physical memory and how
// much of it is in use.
struct MemoryStatus
{
    quint64 totalPhys = 0; // bytes
    int memoryLoad = 0;    // percent in use, 0 to 100
};

// The memory status as the operating system reports it now; empty when it
// cannot be had.
std::optional<MemoryStatus> queryMemoryStatus();

// Reads the text of /proc/meminfo: MemTotal and MemAvailable (or, from a
// kernel without it, MemFree + Buffers + Cached). Empty when MemTotal is
// missing or zero.
std::optional<MemoryStatus> parseMemInfo(const QByteArray &text);

// The load as a whole percentage of memory not available, rounded.
int memoryLoadPercent(quint64 total, quint64 available);

// "#,###" of the total in MiB and " метров": "512 метров", "2,048 метров"
// with the locale's thousands separator.
QString physMemText(quint64 totalBytes, const QLocale &locale);
// "%d %%": "37 %".
QString memoryLoadText(int percent);

} // namespace telvoro::about
