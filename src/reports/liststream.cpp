/*
 * Passes each counted call of a detailed run to one handler and counts the rows. The constructor
 * used fixes the route: a CallHandler gets the raw values, while a RowHandler gets pointers to
 * texts made by m_texts. Group and total events are ignored.
 */
#include "reports/liststream.h"

#include "reports/reporterror.h"

namespace telvoro::reports {

ListRowStream::ListRowStream(const ViewFormats &formats, RowHandler row)
    : m_texts(formats)
    , m_row(std::move(row))
{
}

ListRowStream::ListRowStream(const ViewFormats &formats, CallHandler call)
    : m_texts(formats)
    , m_call(std::move(call))
{
}

void ListRowStream::begin(bool detail)
{
    if (!detail)
        throw ReportError(QStringLiteral("Строки сводного отчета не выводятся по мере создания"));
    m_rows = 0;
}

void ListRowStream::groupOpened(const QString &, qint64) { }

void ListRowStream::callCounted(const CountedCall &call)
{
    const CallCells cells{call.label,
                          call.callData.toJulianDay(),
                          call.callTime.msecsSinceStartOfDay(),
                          call.type,
                          call.direction,
                          call.otherParty,
                          call.timeCall,
                          call.money,
                          call.monthText};
    // Counted before the handler runs, so rows() read from inside it includes the current row.
    ++m_rows;
    if (m_call) {
        m_call(cells);
        return;
    }
    ListRowCells row;
    // The pointers stay valid side by side because each formatted column has its own memo or
    // member in m_texts, so no cell of a row overwrites another.
    for (int column = 0; column < ListColumn::ColumnCount; ++column)
        row[std::size_t(column)] = &m_texts.cell(cells, column);
    m_row(row);
}

void ListRowStream::groupClosed(const GroupSummary &) { }

void ListRowStream::totals(const ReportTotals &, const TotalsTexts &) { }

} // namespace telvoro::reports
