#pragma once

#include "base/settings.h"
#include "import/logparser.h"
#include "import/logsample.h"
#include "settings/settingsedit.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace telvoro::settings {

// The lines of a log file shown as the import reads them under a layout:
// what each field of a call line yields, and where and why a line that
// looks like a call is not stored. The reading is the import's own parser,
// so the preview and an import with the same layout never disagree.

// The preview's columns: the line, what it is, then one a field (the call
// type twice: its name and the code it is stored as), then the line's text.
enum PreviewColumn {
    PreviewLineNumber,
    PreviewKind,
    PreviewDate,
    PreviewTime,
    PreviewType,
    PreviewTypeCode,
    PreviewDirection,
    PreviewNumber,
    PreviewDuration,
    PreviewPrice,          // the balance price (zPrice), stored as PriceTarif
    PreviewReferencePrice, // zPriceS, stored as Price
    PreviewLineText,
    PreviewColumnCount
};

// What a line of the log is under the layout.
enum class PreviewLineKind {
    PassedOver, // a heading, a total, a blank line: neither a call nor a fault
    Subscriber, // names the subscriber of the calls below (and is no call)
    Call,       // a call the import stores
    Rejected,   // a call line the import does not store (a price or the month)
    Unread,     // looks like a call line, but its date or time does not read, or it is too short
    Overlong,   // too long to be read at all
};

struct PreviewCell
{
    QString text;
    std::optional<import::LineFault> fault; // why the field keeps the line from being stored
    QString hint;                           // what more there is to say about the value
};

struct PreviewRow
{
    qint64 lineNumber = 0; // 1-based line of the file
    PreviewLineKind kind = PreviewLineKind::PassedOver;
    std::optional<QString> subscriber;      // set on a subscriber-number line
    std::optional<import::LineFault> fault; // the line's reason, as the rejected-lines list gives it
    std::array<PreviewCell, PreviewColumnCount> cells;
};

// Reads the sample's lines under the layout, from a fresh parser as an
// import run starts with; today places dates written without a full year.
QList<PreviewRow> previewRows(const import::LogSample &sample, const LogFormatProfile &profile, const CallTypeMap &map,
                              QDate today = QDate::currentDate());

// The preview as a table. The layout comes from the settings dialog's
// editing state, unsaved; one whose numbers do not convert shows no rows and
// says why in problem().
class LayoutPreviewModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    // A cell's fault as an int (a LineFault), -1 for none; the cell's tool
    // tip is the fault's text.
    static constexpr int kFaultRole = Qt::UserRole;
    // A row's PreviewLineKind as an int, in every cell of it.
    static constexpr int kKindRole = Qt::UserRole + 1;
    // How many lines of a file the preview shows.
    static constexpr qsizetype kSampleLines = 50;

    explicit LayoutPreviewModel(QObject *parent = nullptr);

    void setSample(import::LogSample sample);
    // The file could not be read: no rows, and the reason as the summary.
    void setSampleError(const QString &path, const QString &message);
    void setEditState(const SettingsEditState &state);
    void setLayout(const LogFormatProfile &profile, const CallTypeMap &map);
    void setToday(QDate today);

    const import::LogSample &sample() const { return m_sample; }
    const QList<PreviewRow> &rows() const { return m_rows; }
    // Why no rows are shown although a sample is there; empty otherwise.
    const QString &problem() const { return m_problem; }
    // What the rows add up to: "Звонков: 12, не сохраняются: 1, …".
    QString summary() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void refresh();

    import::LogSample m_sample;
    QString m_sampleError;
    std::optional<EditedLayout> m_layout;
    QString m_problem;
    QDate m_today = QDate::currentDate();
    QList<PreviewRow> m_rows;
};

// The text of a line's kind, as the preview's second column shows it.
QString previewKindText(const PreviewRow &row);

// The file a preview or a detection starts with: the first log file of the
// state's log folder that its mask names, as an import would read it first;
// empty when there is none.
QString firstLogFile(const SettingsEditState &state);

} // namespace telvoro::settings
