#include "callbase.h"

#include "base/records.h"
#include "db/callsstore.h"
#include "db/sqlite/tablefiles.h"
#include "db/stores.h"
#include "db/tables.h"

#include <QDir>
#include <QRandomGenerator>

#include <algorithm>
#include <memory>

namespace telvoro::bench {

QDate monthStart(int month)
{
    return QDate(2004, 1, 1).addMonths(month);
}

void generateCallBase(const QString &data, qint64 calls, int subscribers, int months, int groups)
{
    QDir(data).removeRecursively();
    db::prepareDataFolder(data);
    if (groups > 0) {
        const auto groupStore = db::openGroupsStore(data);
        for (int g = 0; g < groups; ++g)
            groupStore->append(QStringLiteral("Группа %1").arg(g + 1));
    }
    {
        db::sqlite::UsersFile users(data);
        db::Transaction transaction(users.database());
        for (int s = 0; s < subscribers; ++s)
            users.append({0, groups > 0 ? 1 + s % groups : 0, QStringLiteral("Абонент %1").arg(s + 1), 5000000 + s,
                          double(s % 50) + 0.5});
        transaction.commit();
    }
    static const QStringList directions{QStringLiteral("Киевстар GSM"), QStringLiteral("UMC"), QString(),
                                        QStringLiteral("Москва"), QStringLiteral("Днепропетровск")};
    const std::unique_ptr<db::CallsStore> table = db::openCallsStore(data);
    db::WriteTransaction transaction = table->beginWrite();
    const std::unique_ptr<db::CallsWriter> writer = table->writer();
    QRandomGenerator random(20040101);
    const qint64 perRun = std::max<qint64>(1, calls / (qint64(subscribers) * months));
    qint64 written = 0;
    CallRecord call;
    for (int m = 0; m < months && written < calls; ++m) {
        const QDate first = monthStart(m);
        for (int s = 0; s < subscribers && written < calls; ++s) {
            call.abonNumber = QString::number(5000000 + s);
            const qint64 n = (m == months - 1 && s == subscribers - 1) ? calls - written : perRun;
            for (qint64 i = 0; i < n; ++i, ++written) {
                const qint64 at = 30 + i * (86400LL * first.daysInMonth() - 60) / n;
                call.callData = first.addDays(at / 86400);
                call.callTime = QTime::fromMSecsSinceStartOfDay(int(at % 86400) * 1000);
                call.type = 1 + int(random.bounded(9));
                call.direction = directions.at(random.bounded(int(directions.size())));
                call.numberTel = QStringLiteral("067%1").arg(random.bounded(1000000, 9999999));
                call.timeCall = random.bounded(0, 900);
                call.price = double(random.bounded(0, 500)) / 100.0;
                call.priceTarif = call.price * 0.8;
                call.month = call.callData.month();
                writer->write(call);
            }
        }
    }
    writer->flush();
    transaction.commit();
}

BenchOptions::BenchOptions(const QStringList &args, const QStringList &flags)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &name = args.at(i);
        if (flags.contains(name)) {
            m_flags << name;
            continue;
        }
        if (i + 1 >= args.size())
            break;
        m_names << name;
        m_values << args.at(++i);
    }
}

QString BenchOptions::text(const QString &name, const QString &fallback) const
{
    const qsizetype at = m_names.lastIndexOf(name);
    return at < 0 ? fallback : m_values.at(at);
}

qint64 BenchOptions::number(const QString &name, qint64 fallback) const
{
    const qsizetype at = m_names.lastIndexOf(name);
    return at < 0 ? fallback : m_values.at(at).toLongLong();
}

} // namespace telvoro::bench
