#pragma once

#include "reports/reportsink.h"
#include "reports/reporttexts.h"
#include "reports/viewtexts.h"

#include <QAbstractItemModel>

#include <functional>
#include <vector>

namespace telvoro::reports {

// The report tree (RepTree): a header per group; under it, in detail mode,
// the folder "Детализация звонков" with one DetailLine per call, then the
// time, money and count summaries once the group is closed. Nodes keep the
// order they were added in. Calls are held as plain values; each node's text
// is made when asked for.
class ReportTreeModel : public QAbstractItemModel, public ReportSink
{
    Q_OBJECT

public:
    enum class NodeKind { GroupHeader, DetailFolder, DetailLine, TimeSummary, MoneySummary, CountSummary };
    // The node's NodeKind, as an int, under this role.
    static constexpr int KindRole = Qt::UserRole + 1;

    explicit ReportTreeModel(QObject *parent = nullptr);

    void setFormats(const ViewFormats &formats);
    const ViewFormats &formats() const { return m_texts.formats(); }

    NodeKind kind(const QModelIndex &index) const;
    QString text(const QModelIndex &index) const;

    // Every node in display order, expanded or not, with its depth (0 for a
    // header, 1 for the folder and the summaries, 2 for a DetailLine). The
    // visit returns false to stop.
    void forEachNode(const std::function<bool(int depth, const QString &text)> &visit) const;
    qsizetype nodeCount() const;
    // The same for one group's nodes, header first, and how many they are.
    // Safe to call from several threads at once while nothing changes the
    // model.
    qsizetype groupCount() const { return qsizetype(m_groups.size()); }
    bool forEachGroupNode(qsizetype group, const std::function<bool(int depth, const QString &text)> &visit) const;
    qsizetype groupNodeCount(qsizetype group) const;

    // Nodes added but not yet announced to the views are announced now.
    void flush();

    void begin(bool detail) override;
    void groupOpened(const QString &label, qint64 month) override;
    void callCounted(const CountedCall &call) override;
    void groupClosed(const GroupSummary &summary) override;
    void totals(const ReportTotals &totals, const TotalsTexts &texts) override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;

private:
    struct Call
    {
        qint64 timeCall = 0;
        Money money;
        qint32 direction = 0; // string indices
        qint32 numberTel = 0;
        qint32 day = 0;   // Julian day
        qint32 msecs = 0; // time of day
        qint16 type = 0;
    };
    struct Group
    {
        QString header;
        std::size_t firstCall = 0; // its calls are m_calls[firstCall, firstCall + calls)
        int calls = 0;
        int announcedCalls = 0;
        bool folderAnnounced = false;
        bool closed = false;
        bool closedAnnounced = false;
        qint64 seconds = 0;
        Money money;
        qint64 count = 0;
    };

    // The children a group shows now: the folder (once announced) and the
    // three summaries (once announced).
    int groupChildren(const Group &group) const;
    NodeKind childKind(const Group &group, int row) const;
    QString callText(const Call &call) const;
    QString nodeText(const Group &group, NodeKind kind, int callRow) const;
    void flushGroup(int group);

    ReportTexts m_texts;
    std::vector<Group> m_groups;
    std::vector<Call> m_calls;
    int m_announcedGroups = 0;
    qsizetype m_pending = 0;
};

} // namespace telvoro::reports
