#pragma once

#include "db/stores.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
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
class DirectoryTableModel : public QAbstractTableModel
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
    // Why the last open or read failed.
    const QString &lastError() const { return m_lastError; }

    // Writes what is pending; false (and the table's rows shown) when refused.
    bool submit() override;
    // Drops every change not written yet, new rows with them.
    void revert() override;
    void revertAll();
    void revertRow(int row);
    // Reads every row anew.
    bool reload();
    // A new row at the end, not written until the grid leaves it.
    int appendRow();
    // Removes a row from the table at once; false (reported) when refused.
    bool deleteRow(int row);
    // Whether a row was added in the grid and is not written yet.
    bool isNewRow(int row) const { return row >= m_storedRows && row < rowCount(); }
    bool isRowDirty(int row) const;
    bool isDirty() const;
    // While set, submit() writes nothing: a new row, empty yet, is being
    // made the grid's current row.
    void setKeepNewRows(bool keep) { m_keepNewRows = keep; }

    // Writes GroupID := ind into a Users row at once. A refusal is silent:
    // the row then shows what the table holds.
    bool assignGroup(int usersRow, qint64 ind);

    // The group number (Ind) of a Groups row.
    std::optional<qint64> groupInd(int groupsRow) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void writeRefused(const QString &message);

private:
    // A row as the grid holds it: as read (or as last written), and as shown,
    // with the user's changes.
    struct Row
    {
        db::GridRow stored;
        QVariantList shown;
        bool edited = false; // changed since it was read or written
    };

    int fieldCount() const;
    // The column of the row's key, after its fields.
    int keyColumn() const { return fieldCount(); }
    // Shows rows read from the table, in place of every row held.
    void showRows(const QList<db::GridRow> &rows);
    // Writes a new or changed row; false when it was changed meanwhile.
    bool writeRow(int row);
    void refuse(const QString &message);
    // A write the table refused, and why: the table is read anew.
    void refuseWrite(const QString &message, bool conflict);
    void dropUntouchedNewRows();

    Kind m_kind;
    Storage m_storage;
    std::unique_ptr<db::GridTable> m_table;
    db::UsersStore *m_users = nullptr; // the table, when it is Users
    db::BaseLocation m_base;
    QString m_lastError;
    QList<Row> m_rows;
    bool m_open = false;
    bool m_silent = false;
    bool m_busy = false;
    bool m_keepNewRows = false;
    int m_storedRows = 0; // rows read from the table; new rows follow them
};

} // namespace telvoro::subscribers
