/*
 * Cuts a report's calls into a cross table in three stages. runPivot checks the layout, then runs
 * the report with a PivotCollector as its sink, which adds each counted call to a sparse map under
 * its outer row, inner row and column keys. The collector's grid() unfolds that sorted map into
 * nested rows with one cell per column. arrangePivot then sorts and cuts a finished grid into
 * lines; it leaves the grid unchanged, so the same run can be arranged again by another value or
 * order. Sums that don't fit end in a ReportError at each stage.
 */
#include "analysis/pivot.h"

#include "reports/reportcriteria.h"
#include "reports/reporterror.h"
#include "reports/reportsink.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

namespace telvoro::analysis {

namespace {

// Applies only when the request sets no positive range size; the reason for the number stands in
// runPivot.
constexpr int kPivotRangeRows = 4096;

struct DimensionInfo
{
    Dimension dimension;
    const char *name;
    QString caption;
};

// The order here is the order dimensionNames() lists. A new Dimension needs an entry here and a
// case in PivotCollector::keyOf.
const QList<DimensionInfo> &dimensionTable()
{
    // Built on the first call and kept until the program ends, so references into it, such as
    // those infoOf returns, stay valid.
    static const QList<DimensionInfo> table{
        {Dimension::Group, "group", QStringLiteral("Группа")},
        {Dimension::Subscriber, "subscriber", QStringLiteral("Абонент")},
        {Dimension::Month, "month", QStringLiteral("Месяц")},
        {Dimension::Day, "day", QStringLiteral("День")},
        {Dimension::Weekday, "weekday", QStringLiteral("День недели")},
        {Dimension::Hour, "hour", QStringLiteral("Час")},
        {Dimension::CallType, "type", QStringLiteral("Тип звонка")},
        {Dimension::Direction, "direction", QStringLiteral("Направление")},
        {Dimension::OtherNumber, "number", QStringLiteral("№ телефона")},
    };
    return table;
}

const DimensionInfo &infoOf(Dimension dimension)
{
    for (const DimensionInfo &info : dimensionTable()) {
        if (info.dimension == dimension)
            return info;
    }
    // A value missing from the table falls back to the first entry, Group.
    return dimensionTable().first();
}

// The one exit for sums that don't fit, whether Money reports it by exception or the integer
// builtins by their result.
[[noreturn]] void failTooLarge()
{
    throw reports::ReportError(QStringLiteral("Суммы сводной таблицы слишком велики"));
}

QString totalText()
{
    return QStringLiteral("Итого");
}

QString othersText()
{
    return QStringLiteral("Прочие");
}

QString weekdayText(int day)
{
    static const QStringList names{QStringLiteral("Понедельник"), QStringLiteral("Вторник"), QStringLiteral("Среда"),
                                   QStringLiteral("Четверг"),     QStringLiteral("Пятница"), QStringLiteral("Суббота"),
                                   QStringLiteral("Воскресенье")};
    // Days run from 1 for Monday to 7, as QDate counts them, so 3 reads index 2, "Среда". An
    // invalid date has day 0 and gets an empty text.
    return day >= 1 && day <= 7 ? names.at(day - 1) : QString();
}

QString callTypeText(qint64 code)
{
    for (const reports::CallTypeBox &box : reports::callTypeBoxes()) {
        if (box.code == code)
            return box.caption;
    }
    // A code without a box still gets a label: 42 becomes "Тип 42".
    return QStringLiteral("Тип %1").arg(code);
}

// The keys of a call for each dimension of a layout, and where each call
// and fee goes: the sink a pivot's report run hands its calls to.
class PivotCollector final : public reports::ReportSink
{
public:
    // Numbers the entries as the calls refer to them: just the checked lines with a box count, in
    // list order. For the lines group A, x checked, y unchecked, group B, z checked, m_entryLine
    // becomes {1, 4} and m_entryGroup {0, 3}.
    PivotCollector(const QList<SubscriberLine> &lines, const PivotLayout &layout, const QString &dateFormat)
        : m_lines(lines)
        , m_layout(layout)
        , m_dateFormat(dateFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy") : dateFormat)
    {
        // Stays -1 for entries that come before the first line without a box.
        qsizetype group = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const SubscriberLine &line = lines.at(i);
            if (!line.hasBox) {
                group = i;
                continue;
            }
            if (line.checked) {
                m_entryLine.push_back(i);
                m_entryGroup.push_back(group);
            }
        }
    }

    void begin(bool) override { }
    void groupOpened(const QString &, qint64) override
    {
        // Both are reset for each group, so that its fee is worked out from its own calls and
        // can't land in a cell of the group before.
        m_groupCallMoney = reports::Money();
        m_hasLastPath = false;
    }
    void callCounted(const reports::CountedCall &call) override
    {
        // Levels the layout doesn't use keep a default key, which is equal for all calls, so they
        // split no cell. rows.at(0) relies on layoutFault having refused a layout without rows.
        Path path{keyOf(m_layout.rows.at(0), call),
                  m_layout.rows.size() > 1 ? keyOf(m_layout.rows.at(1), call) : PivotKey(),
                  m_layout.columns ? keyOf(*m_layout.columns, call) : PivotKey()};
        // The map creates a zero cell the first time a path is met.
        m_cells[path] += PivotCell{call.money, call.timeCall, 1};
        addMoney(m_groupCallMoney, call.money);
        m_lastPath = std::move(path);
        m_hasLastPath = true;
    }
    void groupClosed(const reports::GroupSummary &summary) override
    {
        // What the group adds beyond its calls is its fee.
        reports::Money fee = summary.money;
        // With a group sum of 120 and calls worth 100, the fee is 20. It goes to the money of the
        // last call's cell and leaves that cell's count and seconds as they are.
        try {
            fee -= m_groupCallMoney;
        } catch (const reports::MoneyOverflow &) {
            failTooLarge();
        }
        // Without a counted call in the group there is no path, and no cell takes the fee.
        if (!fee.isZero() && m_hasLastPath)
            addMoney(m_cells[m_lastPath].money, fee);
    }
    void totals(const reports::ReportTotals &, const reports::TotalsTexts &) override { }

    PivotGrid grid() const;

private:
    // The order of the members is the sort order of the defaulted comparison. grid() needs outer,
    // inner, column in just this order to build its rows in one pass.
    struct Path
    {
        PivotKey outer;
        PivotKey inner;
        PivotKey column;
        friend bool operator==(const Path &, const Path &) = default;
        friend std::strong_ordering operator<=>(const Path &, const Path &) = default;
    };

    static void addMoney(reports::Money &sum, reports::Money amount)
    {
        try {
            sum += amount;
        } catch (const reports::MoneyOverflow &) {
            failTooLarge();
        }
    }

    // Gives the number a value sorts by and the text it is shown with. Both count for equality, so
    // two subscribers with the same text stay separate rows through their entry numbers.
    PivotKey keyOf(Dimension dimension, const reports::CountedCall &call) const
    {
        switch (dimension) {
        case Dimension::Group: {
            // The group line's index is the order, which keeps groups in list order and groups of
            // the same name apart. Entries without a group have -1 and an empty text, and so come
            // first.
            const qsizetype group = m_entryGroup.at(std::size_t(call.entry));
            return {group, group >= 0 ? m_lines.at(group).text : QString()};
        }
        case Dimension::Subscriber:
            return {call.entry, m_lines.at(m_entryLine.at(std::size_t(call.entry))).text};
        case Dimension::Month:
            // Counts months through the years, so that they sort by time and not by text: 10.2003
            // gives 2003 * 12 + 9 = 24045, and 01.2004 gives 24048, after December's 24047.
            return {qint64(call.callData.year()) * 12 + call.callData.month() - 1, call.monthText};
        case Dimension::Day:
            // The day number sorts by date whatever the date format puts first.
            return {call.callData.toJulianDay(), call.callData.toString(m_dateFormat)};
        case Dimension::Weekday:
            return {call.callData.dayOfWeek(), weekdayText(call.callData.dayOfWeek())};
        case Dimension::Hour:
            return {call.callTime.hour(), QStringLiteral("%1:00").arg(call.callTime.hour(), 2, 10, QLatin1Char('0'))};
        case Dimension::CallType:
            return {call.type, callTypeText(call.type)};
        case Dimension::Direction:
            // Calls without one come after the named directions.
            if (call.direction.isEmpty())
                return {1, QStringLiteral("Без направления")};
            // Named directions share order 0 and sort by text among themselves, before the 1 of
            // the unnamed.
            return {0, call.direction};
        case Dimension::OtherNumber:
            if (call.numberTel.isEmpty())
                return {1, QStringLiteral("Без номера")};
            return {0, call.numberTel};
        }
        return {};
    }

    const QList<SubscriberLine> m_lines;
    const PivotLayout m_layout;
    const QString m_dateFormat;
    // Both vectors are indexed by CountedCall::entry and grow together in the constructor.
    std::vector<qsizetype> m_entryLine;  // entry -> its line
    std::vector<qsizetype> m_entryGroup; // entry -> the group line above it, -1 for none
    // Sorted by Path, which grid() depends on; an unordered container would split rows there.
    std::map<Path, PivotCell> m_cells;
    reports::Money m_groupCallMoney;
    // Holds a path of the current group only while m_hasLastPath is true.
    Path m_lastPath;
    bool m_hasLastPath = false;
};

// Each collected cell is added once to its outer row, once to its inner row if there are two
// levels, and once to the grid's total, so the sums of all levels agree.
PivotGrid PivotCollector::grid() const
{
    PivotGrid grid;
    grid.layout = m_layout;
    if (m_layout.columns) {
        // The same column key turns up under many rows. The set keeps one of each, in the order
        // the binary search below needs.
        std::set<PivotKey> columns;
        for (const auto &[path, cell] : m_cells)
            columns.insert(path.column);
        grid.columns = QList<PivotKey>(columns.begin(), columns.end());
    }
    // The key is always found, since the columns were gathered from these same cells.
    const auto columnOf = [&](const PivotKey &key) {
        return qsizetype(std::lower_bound(grid.columns.begin(), grid.columns.end(), key) - grid.columns.begin());
    };
    const bool twoLevels = m_layout.rows.size() > 1;
    const auto add = [&](PivotGrid::Row &row, const Path &path, const PivotCell &cell) {
        if (m_layout.columns)
            row.cells[columnOf(path.column)] += cell;
        row.total += cell;
    };
    // Each new row starts with a zero cell for every column, so that columnOf's index is in range
    // and a combination without calls reads as zero.
    const QList<PivotCell> emptyCells(grid.columns.size());
    // The cells come sorted by outer key, then inner key, then column.
    for (const auto &[path, cell] : m_cells) {
        // Because of the sorting, a key that differs from the last row's begins a new row; no
        // earlier row can match.
        if (grid.rows.isEmpty() || grid.rows.last().key != path.outer)
            grid.rows.append({path.outer, emptyCells, {}, {}});
        PivotGrid::Row &outer = grid.rows.last();
        add(outer, path, cell);
        if (twoLevels) {
            if (outer.inner.isEmpty() || outer.inner.last().key != path.inner)
                outer.inner.append({path.inner, emptyCells, {}, {}});
            add(outer.inner.last(), path, cell);
        }
        grid.total += cell;
    }
    return grid;
}

// The lines of a row and its inner rows, or of a row alone.
void appendRow(PivotTable &table, const PivotGrid::Row &row, const QList<qsizetype> &innerOrder)
{
    // With one row dimension there are no inner rows, and innerOrder is not used.
    const bool twoLevels = table.layout.rows.size() > 1;
    if (!twoLevels) {
        table.lines.append({PivotLine::Kind::Entry, {row.key.text}, row.cells, row.total});
        return;
    }
    for (qsizetype i : innerOrder) {
        const PivotGrid::Row &inner = row.inner.at(i);
        table.lines.append({PivotLine::Kind::Entry, {row.key.text, inner.key.text}, inner.cells, inner.total});
    }
    // The subtotal follows even a single inner row; pivotColumnPoints takes these lines as the
    // outer rows.
    table.lines.append({PivotLine::Kind::Subtotal, {row.key.text, totalText()}, row.cells, row.total});
}

} // namespace

std::strong_ordering operator<=>(const PivotKey &a, const PivotKey &b)
{
    if (const auto order = a.order <=> b.order; order != 0)
        return order;
    // Compares case-sensitively, as the defaulted equality does. Maps and searches need both to
    // agree on which keys are equal.
    const int text = QString::compare(a.text, b.text, Qt::CaseSensitive);
    return text < 0 ? std::strong_ordering::less
                    : (text > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

std::optional<Dimension> dimensionNamed(const QString &name)
{
    for (const DimensionInfo &info : dimensionTable()) {
        if (name == QLatin1String(info.name))
            return info.dimension;
    }
    return std::nullopt;
}

QString dimensionName(Dimension dimension)
{
    return QString::fromLatin1(infoOf(dimension).name);
}

QString dimensionCaption(Dimension dimension)
{
    return infoOf(dimension).caption;
}

QStringList dimensionNames()
{
    QStringList names;
    for (const DimensionInfo &info : dimensionTable())
        names << QString::fromLatin1(info.name);
    return names;
}

// Compares with pivotValueName's own words, so that the two directions can't differ. A new value
// has to be added to this list and to that switch.
std::optional<PivotValue> pivotValueNamed(const QString &name)
{
    for (PivotValue value : {PivotValue::Money, PivotValue::Time, PivotValue::Count}) {
        if (name == pivotValueName(value))
            return value;
    }
    return std::nullopt;
}

QString pivotValueName(PivotValue value)
{
    switch (value) {
    case PivotValue::Money:
        return QStringLiteral("money");
    case PivotValue::Time:
        return QStringLiteral("time");
    case PivotValue::Count:
        return QStringLiteral("count");
    }
    return {};
}

// A sum that fails can leave the cell partly updated, so the exception must end the work on it and
// not be caught to carry on.
PivotCell &PivotCell::operator+=(const PivotCell &other)
{
    try {
        money += other.money;
    } catch (const reports::MoneyOverflow &) {
        failTooLarge();
    }
    if (__builtin_add_overflow(seconds, other.seconds, &seconds) || __builtin_add_overflow(count, other.count, &count))
        failTooLarge();
    return *this;
}

// Brings all three values to one integer type, so that arrangePivot sorts any of them with one
// comparison. Money is given in its smallest units, without rounding.
qint64 valueOf(const PivotCell &cell, PivotValue value)
{
    switch (value) {
    case PivotValue::Money:
        return cell.money.units();
    case PivotValue::Time:
        return cell.seconds;
    case PivotValue::Count:
        return cell.count;
    }
    return 0;
}

std::optional<QString> layoutFault(const PivotLayout &layout)
{
    if (layout.rows.isEmpty())
        return QStringLiteral("Выберите, по чему строить строки сводки");
    if (layout.rows.size() > 2)
        return QStringLiteral("Строки сводки строятся не более чем по двум признакам");
    QList<Dimension> used = layout.rows;
    if (layout.columns)
        used << *layout.columns;
    for (qsizetype i = 0; i < used.size(); ++i) {
        // indexOf finds the first place of a dimension, so a later repeat shows a different index:
        // in Month, Day, Month the third finds 0 instead of 2.
        if (used.indexOf(used.at(i)) != i)
            return QStringLiteral("Признак «%1» выбран в сводке дважды").arg(dimensionCaption(used.at(i)));
    }
    return std::nullopt;
}

PivotGrid runPivot(const reports::ReportRequest &request, const PivotLayout &layout, reports::ReportControl &control)
{
    // Must come before the run, since the collector reads the first row dimension without checking
    // for it.
    if (const std::optional<QString> fault = layoutFault(layout))
        throw reports::ReportError(*fault);

    // Every call is handed over one by one in detail mode; which calls are
    // counted does not depend on it.
    reports::ReportRequest detailed = request;
    detailed.criteria.detail = true;
    // Each range's calls wait, all of them, for their turn to be handed on,
    // two ranges a reading thread: these calls, with their texts and the
    // allocator's leftovers of them, are most of a pivot's memory. Smaller
    // ranges than the report's keep fewer at once (over 10,000,000 calls on
    // 15 threads: about 130 MB at 4096 rows, 190 MB at 8192, 980 MB at the
    // report's 65536) for a little more reading work per call.
    if (detailed.rangeRows <= 0)
        detailed.rangeRows = kPivotRangeRows;
    // The collector has to number the same subscriber lines the run reads, or calls would fall to
    // the wrong entries.
    PivotCollector collector(request.subscriberLines, layout, request.dateFormat);
    const reports::ReportOutcome outcome = reports::runReport(detailed, collector, control);
    PivotGrid grid = collector.grid();
    // Lets the caller tell a finished run from one that ended in another way.
    grid.end = outcome.end;
    return grid;
}

bool hasColumn(const PivotGrid &grid, const QString &text)
{
    return std::any_of(grid.columns.begin(), grid.columns.end(), [&](const PivotKey &key) { return key.text == text; });
}

PivotTable arrangePivot(const PivotGrid &grid, PivotValue value, const PivotOrder &order)
{
    PivotTable table;
    table.layout = grid.layout;
    table.value = value;
    for (Dimension dimension : grid.layout.rows)
        table.header << dimensionCaption(dimension);
    for (const PivotKey &key : grid.columns)
        table.columns << key.text;
    // The order of fields is labels, columns, total. The model and the text writers count on it
    // when they turn a field's position into a cell.
    table.header << table.columns << totalText();

    PivotOrder::By by = order.by;
    bool descending = order.descending;
    // Top rows have no meaning in the keys' order, so the largest totals are kept instead.
    if (by == PivotOrder::By::Keys && order.top > 0) {
        by = PivotOrder::By::Total;
        descending = true;
    }
    qsizetype column = -1;
    if (by == PivotOrder::By::Column) {
        // Columns are looked up by text; if two share one, the first is used.
        column = table.columns.indexOf(order.column);
        if (column < 0)
            throw reports::ReportError(QStringLiteral("В сводной таблице нет столбца '%1'").arg(order.column));
    }
    // A column of -1 stands for the total.
    const auto sortValue = [&](const PivotGrid::Row &row) {
        return valueOf(column >= 0 ? row.cells.at(column) : row.total, value);
    };
    // Sorts positions instead of rows, which would mean moving whole cell lists and inner rows. In
    // the keys' order the positions stay as they are and descending has no effect.
    const auto sorted = [&](const QList<PivotGrid::Row> &rows) {
        QList<qsizetype> positions(rows.size());
        std::iota(positions.begin(), positions.end(), 0);
        if (by != PivotOrder::By::Keys) {
            // Being stable, it keeps the keys' order among equal values in both directions: 5, 9,
            // 5 descending gives positions 1, 0, 2.
            std::stable_sort(positions.begin(), positions.end(), [&](qsizetype a, qsizetype b) {
                const qint64 va = sortValue(rows.at(a));
                const qint64 vb = sortValue(rows.at(b));
                return descending ? va > vb : va < vb;
            });
        }
        return positions;
    };

    const QList<qsizetype> outer = sorted(grid.rows);
    const qsizetype kept = order.top > 0 ? std::min<qsizetype>(order.top, outer.size()) : outer.size();
    for (qsizetype i = 0; i < kept; ++i) {
        const PivotGrid::Row &row = grid.rows.at(outer.at(i));
        // The limit applies to outer rows only; a kept row shows all its inner rows.
        appendRow(table, row, sorted(row.inner));
    }
    // No such line appears when the limit covers every outer row.
    if (kept < outer.size()) {
        PivotLine others{PivotLine::Kind::Others, {othersText()}, QList<PivotCell>(grid.columns.size()), {}};
        for (qsizetype i = kept; i < outer.size(); ++i) {
            const PivotGrid::Row &row = grid.rows.at(outer.at(i));
            for (qsizetype c = 0; c < row.cells.size(); ++c)
                others.cells[c] += row.cells.at(c);
            others.total += row.total;
        }
        table.lines.append(std::move(others));
    }
    // Summed from the grid's outer rows and not from the lines, where subtotals would count calls
    // twice. The limit on rows therefore doesn't change it.
    PivotLine total{PivotLine::Kind::Total, {totalText()}, QList<PivotCell>(grid.columns.size()), grid.total};
    for (const PivotGrid::Row &row : grid.rows) {
        for (qsizetype c = 0; c < row.cells.size(); ++c)
            total.cells[c] += row.cells.at(c);
    }
    table.lines.append(std::move(total));
    // Every line has a label for each row level.
    for (PivotLine &line : table.lines) {
        while (line.labels.size() < grid.layout.rows.size())
            line.labels << QString();
    }
    return table;
}

} // namespace telvoro::analysis
