#pragma once

#include "import/importrun.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QString>

namespace telvoro::import {

// The rejected lines as tab-separated text in UTF-8, a header row first:
// file, line number, reason, the line's text. A tab, line end or backslash
// in a field is written as \t, \r, \n or \\, and a field that a spreadsheet
// would take for a formula (starting with =, +, - or @) gets a leading ',
// so that a log line opened in a spreadsheet stays text.
QByteArray rejectedLinesTsv(const QList<RejectedLine> &lines);

// The count of rejected lines by reason, for a run's summary: one
// "reason: count" entry per reason that occurred, in LineFault order.
QStringList rejectedCountsText(const ImportSummary &summary);

// The rejected lines of a run as a table: file, line, reason, text. The
// reason column's Qt::UserRole is the LineFault as an int, for filtering.
class RejectedLinesModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { FileColumn, LineColumn, ReasonColumn, TextColumn, ColumnCount };
    static constexpr int kFaultRole = Qt::UserRole;

    explicit RejectedLinesModel(QObject *parent = nullptr);
    void setLines(QList<RejectedLine> lines);
    const QList<RejectedLine> &lines() const { return m_lines; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<RejectedLine> m_lines;
};

} // namespace telvoro::import
