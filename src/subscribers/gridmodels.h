#pragma once

#include "db/tables.h"

#include <QHash>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QString>

#include <optional>

namespace telvoro::subscribers {

// An editable model of the Users or the Groups table for the grids of the
// subscriber page, in a table file or on a server. Each model has a
// connection of its own. A row is written when the grid leaves it (or on
// submit()); a value that does not suit its field is refused before anything
// is written, and a write the table refuses leaves the model showing what the
// table holds. A row someone else changed or deleted since it was read is
// not overwritten: the write is refused and the table read anew. All of
// these are reported through writeRefused.
class DirectoryTableModel : public QSqlTableModel
{
    Q_OBJECT

public:
    enum class Kind { Users, Groups };
    // The storage a model's connection talks to; fixed for a model.
    enum class Storage { Files, Server };

    // Columns of the Users model; the last one, the row number (rowid, or
    // "Id" on a server), is not shown.
    enum UsersColumn { UserName = 0, UserNumber = 1, UserGroup = 2, UserFee = 3, UserRowId = 4 };
    // Columns of the Groups model.
    enum GroupsColumn { GroupName = 0, GroupInd = 1 };

    explicit DirectoryTableModel(Kind kind, QObject *parent = nullptr);
    DirectoryTableModel(Kind kind, Storage storage, QObject *parent = nullptr);
    ~DirectoryTableModel() override;

    Kind kind() const { return m_kind; }
    Storage storage() const { return m_storage; }
    static Storage storageOf(const db::BaseLocation &base);

    // Opens the table of base (again when the base changed) and reads it.
    // False, with lastError(), when the table cannot be read or base is of
    // the other storage.
    bool open(const db::BaseLocation &base);
    bool open(const QString &dataFolder);
    bool isOpen() const { return m_open; }
    const db::BaseLocation &base() const { return m_base; }

    // Writes what is pending; false (and the table's rows shown) when refused.
    bool submit() override;
    void revertRow(int row) override;
    // Reads every row anew and fetches them all.
    bool reload();
    bool select() override;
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
    bool updateRowInTable(int row, const QSqlRecord &values) override;
    bool deleteRowFromTable(int row) override;

private:
    // The table, a column and the null-safe comparison in the storage's SQL.
    QString tableSql() const;
    QString columnSql(const QString &name) const;
    QString keyName() const;
    // The WHERE clause that finds a row only as it was read, with its values
    // appended to binds.
    QString sameRowSql(const QSqlRecord &original, QVariantList &binds) const;
    bool runWrite(const QString &sql, const QVariantList &binds, bool expectOneRow);
    // Keeps the values a row was read with, before its first change.
    void rememberOriginal(int row);
    void refuse(const QString &message);
    // A write the table refused: its message (or fallback), the table re-read.
    void refuseWrite(const QString &fallback);
    void fetchEverything();
    void dropUntouchedNewRows();

    Kind m_kind;
    Storage m_storage;
    QString m_connectionName;
    db::BaseLocation m_base;
    bool m_open = false;
    bool m_conflict = false; // the last write found its row changed meanwhile
    bool m_writeRefused = false;
    QHash<int, QSqlRecord> m_original; // rows being changed: their values as read
    QSqlRecord m_deleting;             // the row being deleted, as read
    bool m_insertWritten = false;
    bool m_silent = false;
    bool m_busy = false;
    bool m_keepNewRows = false;
    int m_storedRows = 0; // rows read from the table; new rows follow them
};

} // namespace telvoro::subscribers
