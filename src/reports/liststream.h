#pragma once

#include "reports/calltexts.h"
#include "reports/reportsink.h"
#include "reports/viewtexts.h"

#include <QString>

#include <array>
#include <functional>

namespace telvoro::reports {

// The cells of one row of the report list, in column order.
using ListRowCells = std::array<const QString *, ListColumn::ColumnCount>;

// A detailed report's list rows as they are made, none of them held: each
// counted call becomes the texts of its ten cells, made as the list model
// makes them, and goes to `row` at once, on the thread of the run. The
// texts live until the next row. A writer that makes the cells itself
// (the workbook, whose figures are numbers) takes the call's values
// instead, through CallHandler, and no text is made for it. Only detailed
// runs are taken: a summary run's begin throws a ReportError, as its rows
// are completed only when their groups close.
class ListRowStream : public ReportSink
{
public:
    using RowHandler = std::function<void(const ListRowCells &cells)>;
    // The values live until the next row.
    using CallHandler = std::function<void(const CallCells &call)>;

    ListRowStream(const ViewFormats &formats, RowHandler row);
    ListRowStream(const ViewFormats &formats, CallHandler call);

    qint64 rows() const { return m_rows; }

    void begin(bool detail) override;
    void groupOpened(const QString &label, qint64 month) override;
    void callCounted(const CountedCall &call) override;
    void groupClosed(const GroupSummary &summary) override;
    void totals(const ReportTotals &totals, const TotalsTexts &texts) override;
    // Each call costs a row's texts or its interning: eight threads read
    // faster than that.
    int mostReadingThreads() const override { return kMostReadingThreads; }

private:
    CallTexts m_texts;
    RowHandler m_row;
    CallHandler m_call;
    qint64 m_rows = 0;
};

} // namespace telvoro::reports
