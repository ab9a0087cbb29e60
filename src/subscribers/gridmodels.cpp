/*
 * Serves the Users and Groups grids from rows held in memory, where each row keeps the values as
 * read beside the values shown. Edits change only the shown copy; submit writes the dirty rows
 * through the table store, handing it both copies so that a row changed by someone else is refused
 * rather than overwritten. A refused write drops the pending edits, reads the table again and then
 * reports. New rows sit after the first m_storedRows rows, so a row's position alone tells whether
 * it is new. A successful open has to come before rows can be read or appended.
 */
#include "subscribers/gridmodels.h"

#include "subscribers/directory.h"

#include <QScopedValueRollback>

namespace telvoro::subscribers {

namespace {

// Column numbers are used directly as positions in a row's field list, so the two orders must
// match. The key comes right after the fields: with four Users fields in columns 0 to 3, the key
// is column 4.
static_assert(int(db::UsersGridField::Name) == DirectoryTableModel::UserName &&
                  int(db::UsersGridField::NumberTel) == DirectoryTableModel::UserNumber &&
                  int(db::UsersGridField::GroupId) == DirectoryTableModel::UserGroup &&
                  int(db::UsersGridField::Abonplata) == DirectoryTableModel::UserFee &&
                  db::UsersGridFieldCount == DirectoryTableModel::UserRowId,
              "the Users columns are the grid row's fields, then its key");
static_assert(int(db::GroupsGridField::Name) == DirectoryTableModel::GroupName &&
                  db::GroupsGridFieldCount == DirectoryTableModel::GroupInd,
              "the Groups columns are the grid row's field, then its key");

// Used when an update or a group assignment finds no row that still holds the values read earlier;
// the user's edits are gone by the time it is shown.
QString changedMeanwhileMessage()
{
    return QStringLiteral("Запись изменена или удалена другим пользователем, пока вы её правили. Ваши изменения "
                          "не сохранены: показано то, что хранится в таблице сейчас");
}

QString deletedMeanwhileMessage()
{
    return QStringLiteral("Запись изменена или удалена другим пользователем после того, как была прочитана. Она "
                          "не удалена: показано то, что хранится в таблице сейчас");
}

// Groups has no such column: its only whole number is the key, which setData does not accept.
bool isWholeNumberColumn(DirectoryTableModel::Kind kind, int column)
{
    return kind == DirectoryTableModel::Kind::Users &&
           (column == DirectoryTableModel::UserNumber || column == DirectoryTableModel::UserGroup);
}

bool isNameColumn(DirectoryTableModel::Kind kind, int column)
{
    return column == (kind == DirectoryTableModel::Kind::Users ? int(DirectoryTableModel::UserName)
                                                               : int(DirectoryTableModel::GroupName));
}

// Two nulls are equal, and a null differs from any value. Clearing a fee of 0 is therefore a real
// change, from 0 to null.
bool sameValue(const QVariant &a, const QVariant &b)
{
    return a.isNull() ? b.isNull() : (!b.isNull() && a == b);
}

} // namespace

DirectoryTableModel::DirectoryTableModel(Kind kind, QObject *parent)
    : DirectoryTableModel(kind, Storage::Files, parent)
{
}

DirectoryTableModel::DirectoryTableModel(Kind kind, Storage storage, QObject *parent)
    : QAbstractTableModel(parent)
    , m_kind(kind)
    , m_storage(storage)
{
}

DirectoryTableModel::~DirectoryTableModel() = default;

DirectoryTableModel::Storage DirectoryTableModel::storageOf(const db::BaseLocation &base)
{
    return base.onServer() ? Storage::Server : Storage::Files;
}

// Also the index of the key column, since the key follows the last field.
int DirectoryTableModel::fieldCount() const
{
    return m_kind == Kind::Users ? db::UsersGridFieldCount : db::GroupsGridFieldCount;
}

bool DirectoryTableModel::open(const QString &dataFolder)
{
    return open(db::BaseLocation{dataFolder, {}});
}

// Opening the base that is already open keeps the connection and only reads the rows again. After
// a failed open the model is closed and empty, so the next call connects anew even for the same
// base.
bool DirectoryTableModel::open(const db::BaseLocation &base)
{
    // Checked before anything is touched: a base of the other storage leaves the open table and
    // its rows as they were.
    if (storageOf(base) != m_storage) {
        m_lastError = QStringLiteral("Таблица подключена к базе другого вида");
        return false;
    }
    const bool sameBase = m_base.dataFolder == base.dataFolder && m_base.connInfo == base.connInfo;
    if (!m_open || !sameBase) {
        beginResetModel();
        // Cleared together with the rows, so that views see no columns while there is no table
        // behind them.
        m_open = false;
        m_rows.clear();
        m_storedRows = 0;
        // m_users points into the object m_table owns, so it is cleared before that object is
        // destroyed.
        m_users = nullptr;
        m_table.reset();
        endResetModel();
        try {
            if (m_kind == Kind::Users) {
                std::unique_ptr<db::UsersStore> users = db::openUsersStore(base);
                // The plain pointer is taken before ownership moves to m_table; it gives access to
                // assignGroup, which only the Users store is asked for.
                m_users = users.get();
                m_table = std::move(users);
            } else {
                m_table = db::openGroupsStore(base);
            }
        } catch (const db::DbError &e) {
            m_users = nullptr;
            m_lastError = e.message();
            return false;
        }
        m_base = base;
        // A second reset, because the column count goes from 0 to the fields plus the key once
        // m_open is set.
        beginResetModel();
        m_open = true;
        endResetModel();
    }
    return reload();
}

// Pending edits and new rows are lost here, so callers that want them kept in the table submit
// first. When reading fails the model stays open but shows no rows.
bool DirectoryTableModel::reload()
{
    if (!m_open)
        return false;
    try {
        showRows(m_table->gridRows());
        return true;
    } catch (const db::DbError &e) {
        m_lastError = e.message();
        showRows({});
        return false;
    }
}

// Each row starts with its shown values equal to the stored ones. m_storedRows is set before the
// reset ends, so isNewRow already answers correctly when views react.
void DirectoryTableModel::showRows(const QList<db::GridRow> &rows)
{
    beginResetModel();
    m_rows.clear();
    for (const db::GridRow &row : rows)
        m_rows.append({row, row.fields, false});
    m_storedRows = int(m_rows.size());
    endResetModel();
}

int DirectoryTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DirectoryTableModel::columnCount(const QModelIndex &parent) const
{
    // A table not open has no columns to show.
    return parent.isValid() || !m_open ? 0 : fieldCount() + 1;
}

QVariant DirectoryTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const Row &row = m_rows.at(index.row());
    if (index.column() < fieldCount())
        return row.shown.at(index.column());
    // A new row has its key once the table gave it one.
    return isNewRow(index.row()) ? QVariant() : QVariant(row.stored.key);
}

QVariant DirectoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < fieldCount()) {
        static const QStringList users{QStringLiteral("Абонент"), QStringLiteral("Номер телефона"),
                                       QStringLiteral("Группа"), QStringLiteral("Абонплата")};
        static const QStringList groups{QStringLiteral("Группа")};
        return (m_kind == Kind::Users ? users : groups).at(section);
    }
    // The Users key has no title of its own and falls through to Qt's default, the section number
    // plus one.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_kind == Kind::Groups && section == GroupInd)
        return QStringLiteral("№");
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Pending rows are written first; when that is refused no row is added and the result is -1.
int DirectoryTableModel::appendRow()
{
    if (!m_open || !submit())
        return -1;
    // Counted only after submit, which may have dropped untouched rows or read the table again.
    const int row = rowCount();
    beginInsertRows({}, row, row);
    const QVariantList empty(fieldCount());
    // The key 0 is a placeholder until the insert returns the real one; data and groupInd do not
    // give it out.
    m_rows.append({db::GridRow{0, empty}, empty, false});
    endInsertRows();
    return row;
}

// A new row exists only in the model and is simply dropped. A stored row is deleted only if it
// still holds the values it was read with.
bool DirectoryTableModel::deleteRow(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    if (isNewRow(row)) {
        revertRow(row);
        return true;
    }
    // The submit can shorten the list, so the row number is checked again before it is used.
    if (!submit() || row >= rowCount())
        return false;
    bool removed = false;
    try {
        removed = m_table->deleteGridRow(m_rows.at(row).stored);
    } catch (const db::DbError &e) {
        refuseWrite(e.message().isEmpty() ? QStringLiteral("Запись не удалена") : e.message(), false);
        return false;
    }
    // False means that no row matched the values read, a conflict; an exception means that the
    // table itself refused.
    if (!removed) {
        refuseWrite(deletedMeanwhileMessage(), true);
        return false;
    }
    reload();
    return true;
}

// A new row counts as dirty even when nothing was typed into it, which is why submit drops
// untouched ones before it looks for rows to write.
bool DirectoryTableModel::isRowDirty(int row) const
{
    return row >= 0 && row < rowCount() && (isNewRow(row) || m_rows.at(row).edited);
}

bool DirectoryTableModel::isDirty() const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (isRowDirty(row))
            return true;
    }
    return false;
}

// A new row the user left without typing anything is dropped, as a grid
// does, rather than written as a row of empty fields.
void DirectoryTableModel::dropUntouchedNewRows()
{
    // Runs from the end, so that removing a row does not shift those still to be checked.
    for (int row = rowCount() - 1; row >= m_storedRows; --row) {
        bool empty = true;
        for (const QVariant &value : std::as_const(m_rows.at(row).shown))
            empty = empty && (value.isNull() || value.toString().isEmpty());
        if (empty)
            revertRow(row);
    }
}

// Checks and converts the value by its column, then changes only the shown copy; the table is not
// touched until submit. A refused value leaves the cell as it was.
bool DirectoryTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The key is the table's to give.
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid) || index.column() >= fieldCount())
        return false;

    const int column = index.column();
    QVariant stored = value;
    if (isWholeNumberColumn(m_kind, column)) {
        const QString text = value.toString().trimmed();
        // Blank text clears the field to null, not to 0. Otherwise " 0501234567 " is trimmed and
        // kept as the number 501234567.
        if (text.isEmpty()) {
            stored = QVariant();
        } else if (const std::optional<qint32> number = parseIntegerField(text)) {
            stored = qint64(*number);
        } else {
            refuse(notAWholeNumberMessage(text));
            return false;
        }
    } else if (m_kind == Kind::Users && column == UserFee) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty()) {
            stored = QVariant();
        } else if (const std::optional<double> amount = parseAmountField(text)) {
            stored = *amount;
        } else {
            refuse(notAnAmountMessage(text));
            return false;
        }
    } else if (isNameColumn(m_kind, column)) {
        const QString text = value.toString();
        // The text is not trimmed, and its length is counted in UTF-16 units: 50 pass, 51 are
        // refused.
        if (text.size() > kNameFieldLength) {
            refuse(QStringLiteral("Название длиннее %1 символов").arg(kNameFieldLength));
            return false;
        }
        stored = text;
    }

    // An unchanged value leaves the row as it is: nothing to write.
    Row &row = m_rows[index.row()];
    if (sameValue(stored, row.shown.at(column)))
        return true;
    row.shown[column] = stored;
    // Stays set even if a later edit brings the old value back; the row is then still written on
    // submit.
    row.edited = true;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags DirectoryTableModel::flags(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return Qt::NoItemFlags; // the table itself: nothing to drag
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    if (index.column() != keyColumn())
        f |= Qt::ItemIsEditable;
    return f;
}

// A changed row is written only as it was read: a row someone else changed
// or deleted meanwhile matches nothing and the write is refused.
bool DirectoryTableModel::writeRow(int row)
{
    Row &r = m_rows[row];
    if (isNewRow(row)) {
        // The row still lies past m_storedRows, so isNewRow keeps holding for it until submit
        // reads the table again.
        r.stored = {m_table->insertGridRow(r.shown), r.shown};
    } else {
        if (!m_table->updateGridRow(r.stored, r.shown))
            return false;
        // Later changes of the row compare with what it holds now.
        r.stored.fields = r.shown;
    }
    r.edited = false;
    emit dataChanged(index(row, 0), index(row, keyColumn()));
    return true;
}

bool DirectoryTableModel::submit()
{
    // Dropping or reading rows moves the grid's current row, which asks for
    // a submit again; that inner one has nothing to add.
    if (m_busy || m_keepNewRows)
        return true;
    // Covers the reload and the refusal handling below as well, and is restored on each way out.
    const QScopedValueRollback guard(m_busy, true);
    dropUntouchedNewRows();
    bool inserted = false;
    for (int row = 0; row < rowCount(); ++row) {
        if (!isRowDirty(row))
            continue;
        inserted |= isNewRow(row);
        try {
            if (!writeRow(row)) {
                // The first refusal ends the whole submit. With three dirty rows and the second
                // refused, the first stays written and the edit of the third is dropped by
                // refuseWrite.
                refuseWrite(changedMeanwhileMessage(), true);
                return false;
            }
        } catch (const db::DbError &e) {
            refuseWrite(e.message().isEmpty() ? QStringLiteral("Запись не сохранена") : e.message(), false);
            return false;
        }
    }
    // A new row is read back whole, so that it carries the number the table
    // gave it and later edits find it.
    if (inserted)
        reload();
    return true;
}

// Works on an open Users model only, as m_users is null otherwise. A row that already has this
// group is left alone and counts as success.
bool DirectoryTableModel::assignGroup(int usersRow, qint64 ind)
{
    if (!m_users || usersRow < 0 || usersRow >= rowCount())
        return false;
    const QScopedValueRollback silent(m_silent, true);
    // The row being edited goes first.
    if (!submit() || usersRow >= rowCount())
        return false;
    const QVariant group(ind);
    if (sameValue(group, m_rows.at(usersRow).shown.at(UserGroup)))
        return true;
    bool written = false;
    try {
        written = m_users->assignGroup(m_rows.at(usersRow).stored, ind);
    } catch (const db::DbError &e) {
        refuseWrite(e.message(), false);
        return false;
    }
    if (!written) {
        refuseWrite(changedMeanwhileMessage(), true);
        return false;
    }
    Row &row = m_rows[usersRow];
    // Both copies take the new group: the row stays clean, and its next write is compared with
    // what the table now holds.
    row.stored.fields[UserGroup] = group;
    row.shown[UserGroup] = group;
    emit dataChanged(index(usersRow, UserGroup), index(usersRow, UserGroup));
    return true;
}

// None for a new row, whose key is still the placeholder 0.
std::optional<qint64> DirectoryTableModel::groupInd(int groupsRow) const
{
    if (m_kind != Kind::Groups || groupsRow < 0 || groupsRow >= rowCount() || isNewRow(groupsRow))
        return std::nullopt;
    return m_rows.at(groupsRow).stored.key;
}

void DirectoryTableModel::revertRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // Dropping a new row moves the grid off it, and the grid then submits;
    // that submit must wait until the row is gone.
    const QScopedValueRollback guard(m_busy, true);
    if (isNewRow(row)) {
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
        return;
    }
    Row &r = m_rows[row];
    if (!r.edited)
        return;
    // Goes back to the values last read or last written, without asking the table.
    r.shown = r.stored.fields;
    r.edited = false;
    emit dataChanged(index(row, 0), index(row, keyColumn()));
}

// From the last row up, because reverting a new row removes it and moves the rows after it.
void DirectoryTableModel::revertAll()
{
    for (int row = rowCount() - 1; row >= 0; --row)
        revertRow(row);
}

void DirectoryTableModel::revert()
{
    revertAll();
}

// The message goes out last, so that whoever handles it finds the model already showing the
// table's rows.
void DirectoryTableModel::refuseWrite(const QString &message, bool conflict)
{
    // The grid shows what the table holds, not what was refused.
    revertAll();
    reload();
    // Someone else's change is worth a word even where a refusal is silent.
    if (conflict)
        emit writeRefused(message);
    else
        refuse(message);
}

// Muted only while assignGroup runs; conflicts bypass this check in refuseWrite.
void DirectoryTableModel::refuse(const QString &message)
{
    if (!m_silent)
        emit writeRefused(message);
}

} // namespace telvoro::subscribers
