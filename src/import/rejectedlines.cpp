/*
 * Presents the lines an import refused as tab-separated UTF-8 text, as counts per reason and as a
 * table model. All three take the wording of a reason from lineFaultText(), so they agree. The
 * model keeps its own list, which setLines() replaces whole; the free functions keep nothing
 * between calls.
 */
#include "import/rejectedlines.h"

namespace telvoro::import {

namespace {

// Tabs, line ends and backslashes become two-character escapes, so a text cannot break its row and
// an escape differs from a literal backslash. A leading =, +, - or @ gets an apostrophe before it,
// since spreadsheets may read such a cell as a formula: "-5" becomes "'-5".
QString tsvField(const QString &text)
{
    QString out;
    out.reserve(text.size() + 1);
    if (!text.isEmpty() && QStringView(u"=+-@").contains(text.front()))
        out += u'\'';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

QByteArray rejectedLinesTsv(const QList<RejectedLine> &lines)
{
    QString text = QStringLiteral("Файл\tСтрока\tПричина\tТекст\n");
    for (const RejectedLine &l : lines) {
        text += tsvField(l.path) + u'\t' + QString::number(l.line) + u'\t' + tsvField(lineFaultText(l.fault)) + u'\t' +
                tsvField(l.text) + u'\n';
    }
    return text.toUtf8();
}

QStringList rejectedCountsText(const ImportSummary &summary)
{
    QStringList out;
    // The index is cast to LineFault, so kLineFaultCount must match the enum, whose values run
    // from 0 without gaps.
    for (int f = 0; f < kLineFaultCount; ++f) {
        if (const qint64 n = summary.rejectedByFault[size_t(f)]; n > 0)
            out << QStringLiteral("%1: %2").arg(lineFaultText(LineFault(f))).arg(n);
    }
    return out;
}

RejectedLinesModel::RejectedLinesModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void RejectedLinesModel::setLines(QList<RejectedLine> lines)
{
    // The swap must stay between these two calls: attached views then drop their old indexes and
    // ask for everything again.
    beginResetModel();
    m_lines = std::move(lines);
    endResetModel();
}

int RejectedLinesModel::rowCount(const QModelIndex &parent) const
{
    // Rows of a table have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_lines.size());
}

int RejectedLinesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RejectedLinesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const RejectedLine &l = m_lines.at(index.row());
    if (role == kFaultRole)
        return int(l.fault);
    if (role == Qt::TextAlignmentRole && index.column() == LineColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case FileColumn:
        return l.path;
    case LineColumn:
        // Shown as a number, not text, so that sorting on the display value puts 9 before 10.
        return role == Qt::DisplayRole ? QVariant(l.line) : QVariant(QString::number(l.line));
    case ReasonColumn:
        return lineFaultText(l.fault);
    case TextColumn:
        return l.text;
    }
    return {};
}

QVariant RejectedLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case FileColumn:
        return QStringLiteral("Файл");
    case LineColumn:
        return QStringLiteral("Строка");
    case ReasonColumn:
        return QStringLiteral("Причина");
    case TextColumn:
        return QStringLiteral("Текст строки");
    }
    return {};
}

} // namespace telvoro::import
