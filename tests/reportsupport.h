#pragma once

// Fixtures for report runs: a data folder with hand-made rows (any field may
// be empty), and a sink that writes down every hand-over as a line.

#include "db/sqlite.h"
#include "db/sqlite/tablefiles.h"
#include "db/stores.h"
#include "db/tables.h"
#include "reports/reportrun.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

using namespace telvoro;
using namespace telvoro::reports;

namespace telvoro::test {

// One Calls.db row as stored; std::nullopt stores NULL.
struct CallRow
{
    std::optional<QString> abon = QStringLiteral("1234567");
    std::optional<QString> date = QStringLiteral("2003-10-01");
    std::optional<QString> time = QStringLiteral("12:00:00");
    std::optional<qint64> type = 2;
    std::optional<QString> direction = std::nullopt;
    std::optional<QString> number = std::nullopt;
    std::optional<qint64> timeCall = 60;
    std::optional<double> price = 1.0;
    std::optional<double> priceTarif = 0.5;
    std::optional<qint64> month = 10;
};

class ReportFixture
{
public:
    ReportFixture()
    {
        db::prepareDataFolder(m_dir.path());
        m_calls = db::Database(db::tablePath(m_dir.path(), db::Table::Calls), db::Database::Mode::ReadWrite);
        m_calls.exec("BEGIN");
    }

    QString dataFolder() const { return m_dir.path(); }

    void add(const CallRow &row)
    {
        if (!m_insert)
            m_insert.emplace(m_calls, "INSERT INTO Calls (AbonNumber, CallData, CallTime, Type, Direction, NumberTel,"
                                      " TimeCall, Price, PriceTarif, Month) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        db::Statement &s = *m_insert;
        s.bind(1, row.abon).bind(2, row.date).bind(3, row.time).bind(4, row.type).bind(5, row.direction);
        s.bind(6, row.number).bind(7, row.timeCall);
        if (row.price)
            s.bind(8, *row.price);
        else
            s.bindNull(8);
        if (row.priceTarif)
            s.bind(9, *row.priceTarif);
        else
            s.bindNull(9);
        s.bind(10, row.month);
        s.run();
    }

    void addUser(qint64 number, std::optional<double> fee, const QString &name = {}, qint64 groupId = 0)
    {
        db::sqlite::UsersFile users(m_dir.path());
        db::Statement s(users.database(),
                        "INSERT INTO Users (GroupID, Name, NumberTel, Abonplata) VALUES (?, ?, ?, ?)");
        s.bind(1, groupId).bind(2, name).bind(3, number);
        if (fee)
            s.bind(4, *fee);
        else
            s.bindNull(4);
        s.run();
    }

    qint64 addGroup(const QString &name) { return db::openGroupsStore(m_dir.path())->append(name); }

    // A statement on Calls.db as the test writes it, for values add() cannot
    // store: a text in a number column, a date in another form.
    void exec(const QByteArray &sql) { m_calls.exec(sql.constData()); }

    // Commits what add() wrote; a run reads the table through other connections.
    void commit()
    {
        m_insert.reset();
        m_calls.exec("COMMIT");
        m_calls.exec("BEGIN");
    }

    // A request for October 2003 over the given subscriber lines.
    ReportRequest request(const QList<SubscriberLine> &lines)
    {
        commit();
        ReportRequest r;
        r.criteria.from = QDate(2003, 10, 1);
        r.criteria.to = QDate(2003, 10, 31);
        r.subscriberLines = lines;
        r.dataFolder = m_dir.path();
        r.locale = NumberLocale{u'.', u' '};
        r.threads = 1;
        return r;
    }

private:
    QTemporaryDir m_dir;
    db::Database m_calls;
    std::optional<db::Statement> m_insert;
};

inline SubscriberLine tickedLine(const QString &text)
{
    return {text, true, true};
}

// Writes every hand-over down as one line of text.
class RecordingSink : public ReportSink
{
public:
    QStringList events;
    bool offThread = false; // a hand-over came on another thread
    std::function<void(RecordingSink &)> afterEvent;

    void begin(bool detail) override { note(detail ? u"begin detail"_qs : u"begin summary"_qs); }
    void groupOpened(const QString &label, qint64 month) override
    {
        note(QStringLiteral("open %1 m%2").arg(label).arg(month));
    }
    void callCounted(const CountedCall &c) override
    {
        note(QStringLiteral("call %1 %2 t%3 [%4] [%5] [%6] %7s %8 %9 m%10 %11")
                 .arg(c.callData.toString(Qt::ISODate), c.callTime.toString(u"HH:mm:ss.zzz"))
                 .arg(c.type)
                 .arg(c.direction, c.numberTel, c.otherParty)
                 .arg(c.timeCall)
                 .arg(c.label)
                 .arg(c.money.units())
                 .arg(c.month)
                 .arg(c.monthText));
    }
    void groupClosed(const GroupSummary &s) override
    {
        note(QStringLiteral("close %1s %2 x%3 %4").arg(s.seconds).arg(s.money.units()).arg(s.count).arg(s.monthText));
    }
    void totals(const ReportTotals &t, const TotalsTexts &texts) override
    {
        note(QStringLiteral("totals %1s %2 x%3 | %4 | %5 | %6")
                 .arg(t.seconds)
                 .arg(t.money.units())
                 .arg(t.count)
                 .arg(texts.time, texts.money, texts.count));
    }

    // The events between begin and totals.
    QStringList body() const { return events.mid(1, events.size() - 2); }

private:
    void note(const QString &event)
    {
        if (QThread::currentThread() != m_thread)
            offThread = true;
        events << event;
        if (afterEvent)
            afterEvent(*this);
    }

    QThread *m_thread = QThread::currentThread();
};

} // namespace telvoro::test
