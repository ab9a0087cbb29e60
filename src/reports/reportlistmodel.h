#pragma once

#include "reports/calltexts.h"
#include "reports/reportsink.h"
#include "reports/reporttexts.h"
#include "reports/viewtexts.h"

#include <QAbstractTableModel>
#include <QList>

#include <memory>
#include <optional>
#include <vector>

namespace telvoro::reports {

// Rows held in blocks of a fixed size: a million of them grow without
// being copied into ever larger arrays, which would hold the old and the
// new one at once.
template <typename T>
class RowBlocks
{
public:
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T &operator[](std::size_t i) { return m_blocks[i >> kBits][i & kMask]; }
    const T &operator[](std::size_t i) const { return m_blocks[i >> kBits][i & kMask]; }
    void push_back(const T &value)
    {
        if ((m_size & kMask) == 0 && (m_size >> kBits) == m_blocks.size())
            m_blocks.push_back(std::make_unique<T[]>(kMask + 1));
        (*this)[m_size++] = value;
    }
    void clear()
    {
        m_blocks.clear();
        m_blocks.shrink_to_fit();
        m_size = 0;
    }
    void swap(RowBlocks &other) noexcept
    {
        m_blocks.swap(other.m_blocks);
        std::swap(m_size, other.m_size);
    }

private:
    static constexpr std::size_t kBits = 12;
    static constexpr std::size_t kMask = (std::size_t(1) << kBits) - 1;
    std::vector<std::unique_ptr<T[]>> m_blocks;
    std::size_t m_size = 0;
};

// The report list (RepList): one row per group in summary mode, one per
// call in detail mode, under ten columns. Rows are held as plain values and
// their texts made when asked for; the texts are what the charts, the
// export and the command line read back.
class ReportListModel : public QAbstractTableModel, public ReportSink
{
    Q_OBJECT

public:
    explicit ReportListModel(QObject *parent = nullptr);

    void setFormats(const ViewFormats &formats);
    const ViewFormats &formats() const { return m_texts.formats(); }

    // The mode of the last run's begin; none before any run.
    std::optional<bool> detail() const { return m_detail; }
    QStringList captions() const { return listColumnCaptions(m_detail); }
    QList<int> columnWidths() const { return listColumnWidths(m_detail); }

    // The text of a cell: column 0 is the row's caption, columns 1 to 9 its
    // sub-items 0 to 8. A summary row of a stopped run has its first cell only.
    // Made anew at each call, so threads may read a list that does not change
    // at once (the export's thread while the window paints).
    QString text(int row, int column) const;
    // Whether the row has the cell at all (a cell may hold the empty text).
    bool hasCell(int row, int column) const;

    // Rows added but not yet announced to the views are announced now. The
    // run's end and every so many rows do this by themselves.
    void flush();

    void begin(bool detail) override;
    void groupOpened(const QString &label, qint64 month) override;
    void callCounted(const CountedCall &call) override;
    void groupClosed(const GroupSummary &summary) override;
    void totals(const ReportTotals &totals, const TotalsTexts &texts) override;
    // Each call costs a row's texts or its interning: eight threads read
    // faster than that.
    int mostReadingThreads() const override { return kMostReadingThreads; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Sorts by the texts of one column with the list's compare rule; rows
    // added later are not sorted in.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // A run began: the captions and the widths of the columns are set anew.
    void columnsPrepared();

private:
    // The other party of a call: most are numbers, nearly every one of them
    // different, so a short plain one is held in the row itself; a longer
    // one, and a subscriber's line text (which repeats), is a string index.
    struct OtherParty
    {
        static constexpr int kInline = 15;
        static constexpr quint8 kIndexed = 0xFF;
        char chars[kInline] = {};
        quint8 size = 0; // of the chars held, or kIndexed

        QString text(const ReportTexts &texts) const;
        qint32 index() const;
    };

    struct Row
    {
        qint64 seconds = 0; // the call's TimeCall, or the group's seconds
        Money money;
        qint64 count = 0;
        qint32 label = 0; // string indices
        qint32 monthText = 0;
        qint32 direction = 0;
        qint32 day = 0;   // Julian day of the call
        qint32 msecs = 0; // its time of day
        qint16 type = 0;
        bool isCall = false;
        bool closed = false; // a summary row completed by its group's close
        OtherParty otherParty;
    };
    static_assert(sizeof(Row) <= 64);

    // The last text interned for a column: calls come in runs of the same
    // label and month, handed over as the same string.
    struct LastText
    {
        QString text;
        qint32 index = 0;
        bool valid = false;
    };

    void rowAdded();
    qint64 sortKey(int row, int column) const;
    qint32 internRepeated(const QString &text, LastText &last);
    OtherParty otherPartyOf(const CountedCall &call);

    ReportTexts m_texts;
    LastText m_lastLabel;
    LastText m_lastMonth;
    LastText m_lastDirection;
    std::optional<bool> m_detail;
    RowBlocks<Row> m_rows;
    int m_announced = 0;
    qsizetype m_openSummary = -1; // the summary row of the open group
};

} // namespace telvoro::reports
