#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace telvoro::bench {

// The first day of the generated base's month number `month` (0: January
// 2004).
QDate monthStart(int month);

// A data folder of `subscribers` subscribers (5000000 on, fees of
// 0.50–49.50) and `calls` calls over `months` months: months × subscribers
// runs of calls, each subscriber's run of a month in time order, as the
// import stores a month's logs. With groups > 0, Groups.db holds
// "Группа 1".."Группа N" and subscriber s is in group 1 + s % groups.
void generateCallBase(const QString &data, qint64 calls, int subscribers, int months, int groups = 0);

// A benchmark's command line: "--name value" pairs and bare flags.
class BenchOptions
{
public:
    BenchOptions(const QStringList &args, const QStringList &flags);

    bool has(const QString &flag) const { return m_flags.contains(flag); }
    QString text(const QString &name, const QString &fallback = {}) const;
    // The value as a number; `fallback` when not given, 0 when not a number.
    qint64 number(const QString &name, qint64 fallback) const;

private:
    QStringList m_flags;
    QStringList m_names;
    QStringList m_values;
};

} // namespace telvoro::bench
