#pragma once

#include <QSqlTableModel>
#include <QString>

#include <optional>

namespace telvoro {

// An editable model of Users.db or Groups.db for the grids of the
// subscriber page. Each model has a connection of its own to its table file.
// A row is written when the grid leaves it (or on submit()); a value that
// does not suit its field is refused before anything is written, and a write
// the table refuses leaves the model showing what the table holds. Both are
// reported through writeRefused.
class DirectoryTableModel : public QSqlTableModel
{
    Q_OBJECT

public:
    enum class Kind { Users, Groups };

    // Columns of the Users model; the last one, the row number, is not shown.
    enum UsersColumn { UserName = 0, UserNumber = 1, UserGroup = 2, UserFee = 3, UserRowId = 4 };
    // Columns of the Groups model.
    enum GroupsColumn { GroupName = 0, GroupInd = 1 };

    explicit DirectoryTableModel(Kind kind, QObject *parent = nullptr);
    ~DirectoryTableModel() override;

    Kind kind() const { return m_kind; }

    // Opens the table file in dataFolder (again when the folder changed) and
    // reads it. False, with lastError(), when the table cannot be read.
    bool open(const QString &dataFolder);
    bool isOpen() const { return m_open; }
    QString dataFolder() const { return m_dataFolder; }

    // Writes what is pending; false (and the table's rows shown) when refused.
    bool submit() override;
    void revertRow(int row) override;
    // Reads every row anew and fetches them all.
    bool reload();
    // A new row at the end, not written until the grid leaves it.
    int appendRow();
    // Removes a row from the table at once; false (reported) when refused.
    bool deleteRow(int row);
    // Whether a row was added in the grid and is not written yet.
    bool isNewRow(int row) const { return row >= m_storedRows && row < rowCount(); }
    bool isRowDirty(int row) const;
    // While set, submit() writes nothing: a new row, empty yet, is being
    // made the grid's current row.
    void setKeepNewRows(bool keep) { m_keepNewRows = keep; }

    // Writes GroupID := ind into a Users row at once. A refusal is silent:
    // the row then shows what the table holds.
    bool assignGroup(int usersRow, qint64 ind);

    // The group number (Ind) of a Groups row.
    std::optional<qint64> groupInd(int groupsRow) const;

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void writeRefused(const QString &message);

protected:
    QString selectStatement() const override;
    bool insertRowIntoTable(const QSqlRecord &values) override;

private:
    void refuse(const QString &message);
    // A write the table refused: its message (or fallback), the table re-read.
    void refuseWrite(const QString &fallback);
    void fetchEverything();
    void dropUntouchedNewRows();

    Kind m_kind;
    QString m_connectionName;
    QString m_dataFolder;
    bool m_open = false;
    bool m_insertWritten = false;
    bool m_silent = false;
    bool m_busy = false;
    bool m_keepNewRows = false;
    int m_storedRows = 0; // rows read from the table; new rows follow them
};

} // namespace telvoro
