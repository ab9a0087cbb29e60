#include "reports/reportrun.h"

#include "base/livenessbudget.h"
#include "base/workerpool.h"
#include "db/callsstore.h"
#include "db/stores.h"
#include "reports/reporterror.h"
#include "reports/selection.h"

#include <QElapsedTimer>
#include <QHash>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace telvoro::reports {

namespace {

constexpr int kDefaultRangeRows = 1 << 16;
// A detailed run's counted calls wait whole for the sink, which is slower
// than the threads read: its ranges are smaller, so that the calls waiting
// take little memory whatever the number of cores.
constexpr int kDetailRangeRows = 1 << 13;
// Counted calls of ranges read ahead that a detailed run's threads let wait
// for the sink before they read on.
constexpr std::size_t kMostWaitingCalls = 1 << 16;
// A reading thread looks at the stop request every this many rows.
constexpr int kRowsPerStopLook = 1024;

QString defaultDateFormat()
{
    return QStringLiteral("dd.MM.yyyy");
}

[[noreturn]] void failTooLarge()
{
    throw ReportError(QStringLiteral("Суммы отчета слишком велики"));
}

void addSeconds(qint64 &sum, qint64 seconds)
{
    if (__builtin_add_overflow(sum, seconds, &sum))
        failTooLarge();
}

void addMoney(Money &sum, Money amount)
{
    try {
        sum += amount;
    } catch (const MoneyOverflow &) {
        failTooLarge();
    }
}

// What every reading thread shares, read-only, for one run.
struct RunPlan
{
    const ReportCriteria &criteria;
    SubscriberChoice choice;
    qint64 firstDay = 0;
    qint64 lastDay = 0;
    int windowStart = 0; // milliseconds since midnight
    int windowEnd = 0;
    QByteArray numberFilter;
    QString dateFormat;
    // What the tests and the hand-overs never look at is not read.
    db::SkippedCallColumns skipped;
};

// A stretch of consecutive records (leaving out those abandoned before
// their subscriber number was compared) with the same AbonNumber, as one
// reading thread found it. Within such a stretch only its first record can
// close the open group, so the stretch is handed on whole: how the records
// before and after it turn into groups is decided where the stretches meet,
// in table order.
struct Stretch
{
    QByteArray abonNumber;
    // A record of it went through all its tests (counted or not): the
    // stretch's number becomes the previous number.
    bool completed = false;
    qint64 count = 0;
    qint64 seconds = 0;
    Money money;              // the calls' money, without fees
    qsizetype entry = -1;     // the selection entry of its counted calls
    qint64 firstMonth = 0;    // Month of its first counted call
    qint64 lastCallDay = 0;   // CallData of its last counted call
    std::size_t callsEnd = 0; // detail mode: its calls end here in RangeResult::calls
};

struct RangeResult
{
    std::vector<Stretch> stretches;
    std::vector<CountedCall> calls; // detail mode only
    qint64 unreadable = 0;          // records passed over for a field that does not read
    std::exception_ptr error;
    bool ready = false;
    bool complete = false; // false: reading stopped before the range's end
};

QString monthTextOf(qint64 day, const QString &dateFormat)
{
    return QDate::fromJulianDay(day).toString(dateFormat).mid(3, 7);
}

// The tests of one record, on one reading thread.
class RecordTests
{
public:
    explicit RecordTests(const RunPlan &plan)
        : m_plan(plan)
        , m_criteria(plan.criteria)
    {
    }

    void evaluate(const db::CallRow &row, RangeResult &out);
    const db::SkippedCallColumns &skipped() const { return m_plan.skipped; }
    // A new cursor: what is known of the previous row no longer holds.
    void startRange()
    {
        m_sameAsStretch = false;
        m_sameAsMatched = false;
    }

private:
    // Unreadable: abandoned for a field the table holds but that does not
    // read, rather than for an empty one.
    enum class Fate { Abandoned, Unreadable, NotCounted, Counted };

    Fate test(const db::CallRow &row, qsizetype &entry, Money &money);
    // A record left for the empty fields it needs: unreadable when one of
    // them holds what does not read.
    static Fate abandoned(const db::CallRow &row, unsigned needed)
    {
        return row.unreadable & needed ? Fate::Unreadable : Fate::Abandoned;
    }
    std::optional<qsizetype> match(const db::CallRow &row);
    const QString &monthText(qint64 day);
    // What the tests take of a price, kept for the last price of each slot:
    // prices repeat.
    struct PriceFacts
    {
        std::uint64_t bits = 0;
        double whole = 0; // toward zero, for the price bounds
        qint64 units = 0; // Money::fromDouble's, when hasMoney
        bool hasMoney = false;
        bool used = false;
    };
    const PriceFacts &priceFacts(double value);

    const RunPlan &m_plan;
    const ReportCriteria &m_criteria;
    QByteArray m_lastAbonNumber;
    std::optional<qsizetype> m_lastMatch;
    bool m_hasLastMatch = false;
    qint64 m_lastMonthDay = 0;
    QString m_lastMonthText;
    bool m_hasMonthText = false;
    // The previous row's number is the open stretch's, and the one last
    // matched: a row with the same number, as the cursor says, needs no
    // comparison.
    bool m_sameAsStretch = false;
    bool m_sameAsMatched = false;
    bool m_matchedThisRow = false;
    static constexpr int kPriceSlotBits = 12;
    std::vector<PriceFacts> m_prices = std::vector<PriceFacts>(std::size_t(1) << kPriceSlotBits);
};

const RecordTests::PriceFacts &RecordTests::priceFacts(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PriceFacts &slot = m_prices[std::size_t((bits * 0x9e3779b97f4a7c15ull) >> (64 - kPriceSlotBits))];
    if (!slot.used || slot.bits != bits) {
        const std::optional<Money> money = Money::fromDouble(value);
        slot = {bits, std::trunc(value), money ? money->units() : 0, money.has_value(), true};
    }
    return slot;
}

std::optional<qsizetype> RecordTests::match(const db::CallRow &row)
{
    // A subscriber's calls come one after another: ask the selection once
    // for each run of them.
    m_matchedThisRow = true;
    if (row.abonNumberAsBefore && m_sameAsMatched)
        return m_lastMatch;
    if (!m_hasLastMatch || row.abonNumber != QByteArrayView(m_lastAbonNumber)) {
        m_lastAbonNumber = row.abonNumber.toByteArray();
        m_lastMatch = m_plan.choice.selection.match(row.abonNumber);
        m_hasLastMatch = true;
    }
    return m_lastMatch;
}

const QString &RecordTests::monthText(qint64 day)
{
    if (!m_hasMonthText || day != m_lastMonthDay) {
        m_lastMonthText = monthTextOf(day, m_plan.dateFormat);
        m_lastMonthDay = day;
        m_hasMonthText = true;
    }
    return m_lastMonthText;
}

RecordTests::Fate RecordTests::test(const db::CallRow &row, qsizetype &entry, Money &money)
{
    // The date test; a record outside the dates is done with.
    if (row.callDay < m_plan.firstDay || row.callDay > m_plan.lastDay)
        return Fate::NotCounted;
    if (!m_criteria.admitsType(row.type))
        return Fate::NotCounted;
    const std::optional<qsizetype> matched = match(row);
    if (!matched)
        return Fate::NotCounted;
    if (!m_plan.numberFilter.isEmpty()) {
        const std::string_view number(row.numberTel.data(), std::size_t(row.numberTel.size()));
        const std::string_view filter(m_plan.numberFilter.constData(), std::size_t(m_plan.numberFilter.size()));
        if (!row.hasNumberTel || number.find(filter) == std::string_view::npos)
            return Fate::NotCounted;
    }
    const int t = row.callSecond * 1000 + row.callMsec;
    const int t0 = m_plan.windowStart;
    const int t1 = m_plan.windowEnd;
    const bool inWindow = t1 > t0 ? (t >= t0 && t <= t1) : (t >= t0 || t <= t1);
    if (!inWindow)
        return Fate::NotCounted;
    // The price filter needs the reference price whatever is summed.
    if (!row.hasPrice)
        return abandoned(row, db::CallRow::PriceField);
    const PriceFacts &price = priceFacts(row.price);
    if (!(double(m_criteria.minPrice) <= price.whole && price.whole < double(m_criteria.maxPrice)))
        return Fate::NotCounted;
    // Taken now: the balance price may fill the same slot.
    const std::optional<Money> priceMoney =
        price.hasMoney ? std::optional(Money::fromUnits(price.units)) : std::nullopt;

    // Everything counting needs is read before anything is handed on, so an
    // abandoned record leaves no header, entry or fee behind.
    if (!row.hasMonth || !row.hasTimeCall)
        return abandoned(row, db::CallRow::MonthField | db::CallRow::TimeCallField);
    money = Money();
    try {
        if (m_criteria.countBalancePrice) {
            const PriceFacts *tarif = row.hasPriceTarif ? &priceFacts(row.priceTarif) : nullptr;
            if (!tarif || !tarif->hasMoney)
                return abandoned(row, db::CallRow::PriceTarifField);
            money += Money::fromUnits(tarif->units);
        }
        if (m_criteria.countReferencePrice) {
            if (!priceMoney)
                return Fate::Abandoned;
            money += *priceMoney;
        }
    } catch (const MoneyOverflow &) {
        return Fate::Abandoned;
    }
    entry = *matched;
    return Fate::Counted;
}

void RecordTests::evaluate(const db::CallRow &row, RangeResult &out)
{
    // A record whose number, date, time or type cannot be read is dropped
    // before its number is compared with the previous one.
    const bool asBefore = row.abonNumberAsBefore;
    if (!row.hasAbonNumber || !row.hasCallDay || !row.hasCallTime || !row.hasType) {
        if (row.unreadable & (db::CallRow::CallDataField | db::CallRow::CallTimeField | db::CallRow::TypeField))
            ++out.unreadable;
        m_sameAsStretch = m_sameAsStretch && asBefore;
        m_sameAsMatched = m_sameAsMatched && asBefore;
        return;
    }
    const bool sameAsStretch = asBefore && m_sameAsStretch;
    m_sameAsStretch = true;
    if (!sameAsStretch &&
        (out.stretches.empty() || row.abonNumber != QByteArrayView(out.stretches.back().abonNumber))) {
        Stretch stretch;
        stretch.abonNumber = row.abonNumber.toByteArray();
        stretch.callsEnd = out.calls.size();
        out.stretches.push_back(std::move(stretch));
    }
    Stretch &stretch = out.stretches.back();

    qsizetype entry = -1;
    Money money;
    m_matchedThisRow = false;
    const Fate fate = test(row, entry, money);
    m_sameAsMatched = m_matchedThisRow || (asBefore && m_sameAsMatched);
    if (fate == Fate::Unreadable)
        ++out.unreadable;
    if (fate == Fate::Abandoned || fate == Fate::Unreadable)
        return;
    stretch.completed = true;
    if (fate == Fate::NotCounted)
        return;

    if (stretch.count == 0) {
        stretch.entry = entry;
        stretch.firstMonth = row.month;
    }
    ++stretch.count;
    addSeconds(stretch.seconds, row.timeCall);
    addMoney(stretch.money, money);
    stretch.lastCallDay = row.callDay;

    if (m_criteria.detail) {
        CountedCall call;
        call.callData = QDate::fromJulianDay(row.callDay);
        call.callTime = QTime::fromMSecsSinceStartOfDay(row.callSecond * 1000 + row.callMsec);
        call.type = row.type;
        if (row.hasDirection)
            call.direction = QString::fromUtf8(row.direction);
        if (row.hasNumberTel && !row.numberTel.isEmpty()) {
            call.numberTel = QString::fromUtf8(row.numberTel);
            const std::optional<qsizetype> line = m_plan.choice.labelKeys.findIn(row.numberTel);
            call.otherParty = line ? m_plan.choice.labelKeys.text(*line) : call.numberTel;
        }
        call.timeCall = row.timeCall;
        call.label = m_plan.choice.selection.entries().at(entry).label;
        call.entry = entry;
        call.money = money;
        call.month = row.month;
        call.monthText = monthText(row.callDay);
        out.calls.push_back(std::move(call));
        stretch.callsEnd = out.calls.size();
    }
}

// Reads one range of rows into result; stops early when quit() says so.
template <typename Quit>
void readRange(db::CallsStore &table, const db::RowIdRange &range, RecordTests &tests, RangeResult &result, Quit &&quit)
{
    const std::unique_ptr<db::CallsCursor> cursor = table.cursor(range, tests.skipped());
    tests.startRange();
    int sinceLook = 0;
    while (cursor->next()) {
        tests.evaluate(cursor->row(), result);
        if (++sinceLook == kRowsPerStopLook) {
            sinceLook = 0;
            if (quit())
                return;
        }
    }
    result.complete = true;
}

// Reading threads, each with its own connection, fill the ranges' results
// a few ranges ahead of the thread that hands them on, in range order.
class RangeReaders
{
public:
    RangeReaders(const RunPlan &plan, const db::BaseLocation &base, const QList<db::RowIdRange> &ranges, int threads,
                 const ReportControl &control)
        : m_plan(plan)
        , m_base(base)
        , m_ranges(ranges)
        , m_results(std::size_t(ranges.size()))
        , m_control(control)
        // A detailed run's ranges wait with all their calls: what bounds
        // them is the calls waiting, not the ranges, so that the threads
        // run on through ranges without calls while the sink is busy.
        , m_ahead(plan.criteria.detail ? m_results.size() : std::size_t(threads) * 2)
        , m_pool(threads, [this] { wakeAll(); })
    {
        for (int i = 0; i < threads; ++i)
            m_pool.post([this] { work(); });
    }

    ~RangeReaders()
    {
        m_pool.requestStop();
        m_pool.waitForDone();
    }

    // Waits for range i, calling idle() about every intervalMs meanwhile.
    RangeResult take(std::size_t i, const std::function<void()> &idle, int intervalMs)
    {
        std::unique_lock lock(m_mutex);
        while (!m_results[i].ready) {
            // A range's own failure comes with its result; this is what left
            // a thread's loop, which would never hand the range over.
            if (m_pool.failed())
                m_pool.rethrowFailure();
            if (m_done.wait_for(lock, std::chrono::milliseconds(intervalMs)) == std::cv_status::timeout) {
                lock.unlock();
                idle();
                lock.lock();
            }
        }
        RangeResult result = std::move(m_results[i]);
        m_results[i] = RangeResult();
        m_taken = i + 1;
        m_waitingCalls -= result.calls.size();
        lock.unlock();
        m_wanted.notify_all();
        return result;
    }

private:
    void wakeAll()
    {
        {
            std::lock_guard lock(m_mutex);
        }
        m_wanted.notify_all();
        m_done.notify_all();
    }

    void work()
    {
        std::unique_ptr<db::CallsStore> table;
        RecordTests tests(m_plan);
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(m_mutex);
                // The range the sink waits for is always read.
                m_wanted.wait(lock, [this] {
                    return m_pool.stopRequested() || m_next >= m_results.size() || m_next == m_taken ||
                           (m_next < m_taken + m_ahead && m_waitingCalls < kMostWaitingCalls);
                });
                if (m_pool.stopRequested() || m_next >= m_results.size())
                    return;
                i = m_next++;
            }
            RangeResult result;
            try {
                if (!table)
                    table = db::openCallsStore(m_base, db::CallsStore::Access::ReadOnly);
                readRange(*table, m_ranges.at(qsizetype(i)), tests, result,
                          [this] { return m_control.stopRequested() || m_pool.stopRequested(); });
            } catch (...) {
                result.error = std::current_exception();
            }
            result.ready = true;
            {
                std::lock_guard lock(m_mutex);
                m_waitingCalls += result.calls.size();
                m_results[i] = std::move(result);
            }
            m_done.notify_all();
        }
    }

    const RunPlan &m_plan;
    const db::BaseLocation m_base;
    const QList<db::RowIdRange> m_ranges;
    std::vector<RangeResult> m_results;
    const ReportControl &m_control;
    const std::size_t m_ahead;

    std::mutex m_mutex;
    std::condition_variable m_wanted; // a thread may take another range
    std::condition_variable m_done;   // a range is ready
    std::size_t m_next = 0;
    std::size_t m_taken = 0;
    std::size_t m_waitingCalls = 0; // counted calls of ranges read and not yet taken
    // One reading loop a thread. Last, so that its threads end before what
    // they use.
    WorkerPool m_pool;
};

// Turns the ranges' stretches, in table order, into groups and hands them
// to the sink: the previous-number memory and the open group live here.
class GroupBuilder
{
public:
    GroupBuilder(const RunPlan &plan, ReportSink &sink, ReportControl &control)
        : m_plan(plan)
        , m_criteria(plan.criteria)
        , m_sink(sink)
        , m_control(control)
        , m_liveness(control.keepAliveMs)
    {
    }

    // False when the stop request came.
    bool add(const RangeResult &range);
    void finish();
    const ReportTotals &totals() const { return m_totals; }
    qint64 unreadable() const { return m_unreadable; }
    // A step of work: the window gets its turn about every keepAliveMs.
    void live()
    {
        if (m_liveness.step())
            keepAlive();
    }
    // Between ranges and while waiting for one, where steps may be few and
    // far between: the clock decides alone.
    void liveByClock()
    {
        if (!m_lastAlive.isValid() || m_lastAlive.elapsed() >= m_control.keepAliveMs) {
            keepAlive();
            m_liveness.restart();
        }
    }

private:
    void keepAlive()
    {
        m_lastAlive.start();
        if (m_control.keepAlive)
            m_control.keepAlive();
    }
    void openIfFirst(const Stretch &stretch);
    void closeGroup();

    const RunPlan &m_plan;
    const ReportCriteria &m_criteria;
    ReportSink &m_sink;
    ReportControl &m_control;
    LivenessBudget m_liveness;
    QElapsedTimer m_lastAlive;

    QByteArray m_previous;
    qint64 m_groupCount = 0;
    qint64 m_groupSeconds = 0;
    Money m_groupMoney;
    qint64 m_groupLastDay = 0;
    ReportTotals m_totals;
    qint64 m_unreadable = 0;
};

void GroupBuilder::openIfFirst(const Stretch &stretch)
{
    if (m_groupCount > 0)
        return;
    const SelectionEntry &entry = m_plan.choice.selection.entries().at(stretch.entry);
    if (m_criteria.abon) {
        addMoney(m_groupMoney, entry.fee);
        addMoney(m_totals.money, entry.fee);
    }
    m_sink.groupOpened(entry.label, stretch.firstMonth);
}

void GroupBuilder::closeGroup()
{
    m_sink.groupClosed({m_groupSeconds, m_groupMoney, m_groupCount, monthTextOf(m_groupLastDay, m_plan.dateFormat)});
    m_groupCount = 0;
    m_groupSeconds = 0;
    m_groupMoney = Money();
}

bool GroupBuilder::add(const RangeResult &range)
{
    m_unreadable += range.unreadable;
    std::size_t call = 0;
    for (const Stretch &stretch : range.stretches) {
        if (m_control.stopRequested())
            return false;
        if (m_groupCount > 0 && stretch.abonNumber != m_previous) {
            closeGroup();
            live();
        }
        if (stretch.count > 0 && m_criteria.detail) {
            // Call by call, so that a stop falls between two records.
            for (bool first = true; call < stretch.callsEnd; ++call, first = false) {
                if (!first && m_control.stopRequested())
                    return false;
                const CountedCall &counted = range.calls[call];
                openIfFirst(stretch);
                m_sink.callCounted(counted);
                ++m_groupCount;
                addSeconds(m_groupSeconds, counted.timeCall);
                addMoney(m_groupMoney, counted.money);
                ++m_totals.count;
                addSeconds(m_totals.seconds, counted.timeCall);
                addMoney(m_totals.money, counted.money);
                live();
            }
            m_groupLastDay = stretch.lastCallDay;
        } else if (stretch.count > 0) {
            openIfFirst(stretch);
            m_groupCount += stretch.count;
            addSeconds(m_groupSeconds, stretch.seconds);
            addMoney(m_groupMoney, stretch.money);
            m_totals.count += stretch.count;
            addSeconds(m_totals.seconds, stretch.seconds);
            addMoney(m_totals.money, stretch.money);
            m_groupLastDay = stretch.lastCallDay;
        }
        if (stretch.completed)
            m_previous = stretch.abonNumber;
        live();
    }
    return true;
}

void GroupBuilder::finish()
{
    if (m_groupCount > 0)
        closeGroup();
}

int threadCount(int asked, qsizetype ranges)
{
    const int threads = std::max(asked > 0 ? asked : usableCores(), 1);
    return int(std::min<qsizetype>(threads, ranges));
}

} // namespace

QString reportRunningStatusText()
{
    return QStringLiteral("Создание отчета...");
}

QString reportStatusText(ReportEnd end)
{
    switch (end) {
    case ReportEnd::Finished:
        return QStringLiteral("Отчет создан.");
    case ReportEnd::Stopped:
        return QStringLiteral("Генерация отчета прервана пользователем.");
    case ReportEnd::EmptyTable:
        return QStringLiteral("База пуста или повреждена.");
    }
    return {};
}

QString unreadableRowsText(qint64 rows)
{
    return QStringLiteral("Не прочитано записей: %1").arg(rows);
}

QString elapsedText(qint64 msecs)
{
    const qint64 seconds = std::max<qint64>(msecs, 0) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

ReportOutcome runReport(const ReportRequest &request, ReportSink &sink, ReportControl &control)
{
    control.clearStop();
    const ReportCriteria &criteria = request.criteria;
    sink.begin(criteria.detail);
    QElapsedTimer clock;
    clock.start();

    RunPlan plan{criteria,
                 {},
                 criteria.from.toJulianDay(),
                 criteria.to.toJulianDay(),
                 criteria.fromTime.msecsSinceStartOfDay(),
                 criteria.toTime.msecsSinceStartOfDay(),
                 criteria.numberFilter.toUtf8(),
                 request.dateFormat.isEmpty() ? defaultDateFormat() : request.dateFormat,
                 {}};
    plan.skipped.rowId = true;
    // A record without a type is dropped unseen; in a summary with "Все
    // звонки" the type's value decides nothing else.
    plan.skipped.type = criteria.allCalls && !criteria.detail;
    plan.skipped.direction = !criteria.detail;
    plan.skipped.numberTel = !criteria.detail && plan.numberFilter.isEmpty();
    plan.skipped.priceTarif = !criteria.countBalancePrice;
    const db::BaseLocation base{request.dataFolder, request.connInfo};
    plan.choice = chooseSubscribers(request.subscriberLines, db::openUsersStore(base)->fees());
    if (control.keepAlive)
        control.keepAlive();

    ReportOutcome outcome;
    const std::unique_ptr<db::CallsStore> table = db::openCallsStore(base, db::CallsStore::Access::ReadOnly);
    QElapsedTimer sinceAlive;
    sinceAlive.start();
    table->prepareScans(request.threads, [&] {
        if (control.keepAlive && sinceAlive.elapsed() >= control.keepAliveMs) {
            control.keepAlive();
            sinceAlive.start();
        }
        return !control.stopRequested();
    });
    const std::optional<std::pair<qint64, qint64>> bounds = table->rowIdBounds();
    if (!bounds) {
        outcome.end = ReportEnd::EmptyTable;
        outcome.totalsTexts = zeroTotalsTexts();
        outcome.elapsedText = elapsedText(0);
        outcome.statusText = reportStatusText(outcome.end);
        sink.totals(outcome.totals, outcome.totalsTexts);
        return outcome;
    }

    // A range of no rows is no choice: the default stands for it.
    const int rangeRows =
        request.rangeRows > 0 ? request.rangeRows : (criteria.detail ? kDetailRangeRows : kDefaultRangeRows);
    const __int128 span = __int128(bounds->second) - bounds->first + 1;
    const int parts = int(std::min<__int128>((span + rangeRows - 1) / rangeRows, 1 << 20));
    const QList<db::RowIdRange> ranges = db::splitRowIds(bounds->first, bounds->second, parts);
    int asked = request.threads;
    if (asked <= 0 && sink.mostReadingThreads() > 0)
        asked = std::min(sink.mostReadingThreads(), usableCores());
    const int threads = threadCount(asked, ranges.size());

    GroupBuilder groups(plan, sink, control);
    bool stopped = false;
    if (threads <= 1) {
        RecordTests tests(plan);
        for (const db::RowIdRange &range : ranges) {
            RangeResult result;
            readRange(*table, range, tests, result, [&] {
                groups.live();
                return control.stopRequested();
            });
            if (!groups.add(result) || !result.complete) {
                stopped = true;
                break;
            }
            groups.liveByClock();
        }
    } else {
        RangeReaders readers(plan, base, ranges, threads, control);
        const auto idle = [&] { groups.liveByClock(); };
        for (std::size_t i = 0; i < std::size_t(ranges.size()); ++i) {
            if (control.stopRequested()) {
                stopped = true;
                break;
            }
            const RangeResult result = readers.take(i, idle, control.keepAliveMs);
            if (result.error)
                std::rethrow_exception(result.error);
            if (!groups.add(result) || !result.complete) {
                stopped = true;
                break;
            }
            groups.liveByClock();
        }
    }
    if (!stopped)
        groups.finish();

    outcome.end = stopped ? ReportEnd::Stopped : ReportEnd::Finished;
    outcome.totals = groups.totals();
    outcome.totalsTexts = totalsTexts(outcome.totals, request.locale);
    outcome.elapsedText = elapsedText(clock.elapsed());
    outcome.unreadableRows = groups.unreadable();
    outcome.statusText = reportStatusText(outcome.end);
    if (outcome.unreadableRows > 0)
        outcome.statusText += u' ' + unreadableRowsText(outcome.unreadableRows);
    sink.totals(outcome.totals, outcome.totalsTexts);
    if (stopped)
        control.clearStop();
    return outcome;
}

} // namespace telvoro::reports
