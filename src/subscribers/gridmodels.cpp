#include "subscribers/gridmodels.h"

#include "db/tables.h"
#include "subscribers/directory.h"

#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QStringList>

namespace telvoro {

namespace {

// Connections whose models are gone. QSqlDatabase wants a connection removed
// only once nothing uses it any more, which for a model's own connection is
// after the model's base class has gone too; the next model takes care of it.
QStringList &retiredConnections()
{
    static QStringList names;
    return names;
}

QSqlDatabase newConnection()
{
    for (const QString &name : std::as_const(retiredConnections()))
        QSqlDatabase::removeDatabase(name);
    retiredConnections().clear();

    static int counter = 0;
    const QString name = QStringLiteral("telvoro-grid-%1").arg(++counter);
    return QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
}

bool isWholeNumberColumn(DirectoryTableModel::Kind kind, int column)
{
    return kind == DirectoryTableModel::Kind::Users
        && (column == DirectoryTableModel::UserNumber || column == DirectoryTableModel::UserGroup);
}

bool isNameColumn(DirectoryTableModel::Kind kind, int column)
{
    return column == (kind == DirectoryTableModel::Kind::Users ? int(DirectoryTableModel::UserName)
                                                               : int(DirectoryTableModel::GroupName));
}

} // namespace

DirectoryTableModel::DirectoryTableModel(Kind kind, QObject *parent)
    : QSqlTableModel(parent, newConnection())
    , m_kind(kind)
{
    m_connectionName = database().connectionName();
    setEditStrategy(OnRowChange);
}

DirectoryTableModel::~DirectoryTableModel()
{
    clear();
    QSqlDatabase db = database();
    db.close();
    retiredConnections() << m_connectionName;
}

bool DirectoryTableModel::open(const QString &dataFolder)
{
    const db::Table table = m_kind == Kind::Users ? db::Table::Users : db::Table::Groups;
    const QString path = db::tablePath(dataFolder, table);
    QSqlDatabase db = database();
    if (!m_open || m_dataFolder != dataFolder || !db.isOpen()) {
        m_open = false;
        clear();
        db.close();
        if (!QFileInfo::exists(path)) {
            setLastError(QSqlError(QStringLiteral("%1: the table file does not exist").arg(path), {},
                                   QSqlError::ConnectionError));
            return false;
        }
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        if (!db.open()) {
            setLastError(db.lastError());
            return false;
        }
        m_dataFolder = dataFolder;
        setTable(m_kind == Kind::Users ? QStringLiteral("Users") : QStringLiteral("Groups"));
        m_open = true;
    }
    return reload();
}

bool DirectoryTableModel::reload()
{
    if (!m_open)
        return false;
    const bool ok = select();
    // Users.db has no key column: its rows are told apart by their row number.
    if (m_kind == Kind::Users) {
        QSqlIndex key(tableName());
        key.append(QSqlField(QStringLiteral("rowid"), QMetaType(QMetaType::LongLong), tableName()));
        setPrimaryKey(key);
    }
    if (ok) {
        fetchEverything();
        if (m_kind == Kind::Users) {
            setHeaderData(UserName, Qt::Horizontal, QStringLiteral("Абонент"));
            setHeaderData(UserNumber, Qt::Horizontal, QStringLiteral("Номер телефона"));
            setHeaderData(UserGroup, Qt::Horizontal, QStringLiteral("Группа"));
            setHeaderData(UserFee, Qt::Horizontal, QStringLiteral("Абонплата"));
        } else {
            setHeaderData(GroupName, Qt::Horizontal, QStringLiteral("Группа"));
            setHeaderData(GroupInd, Qt::Horizontal, QStringLiteral("№"));
        }
    }
    m_storedRows = ok ? rowCount() : 0;
    return ok;
}

int DirectoryTableModel::appendRow()
{
    if (!m_open || !submit())
        return -1;
    const int row = rowCount();
    return insertRow(row) ? row : -1;
}

bool DirectoryTableModel::deleteRow(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    if (isNewRow(row)) {
        revertRow(row);
        return true;
    }
    if (!submit())
        return false;
    if (!removeRow(row)) {
        refuseWrite(QStringLiteral("Запись не удалена"));
        return false;
    }
    reload();
    return true;
}

bool DirectoryTableModel::isRowDirty(int row) const
{
    for (int c = 0; c < columnCount(); ++c) {
        if (isDirty(index(row, c)))
            return true;
    }
    return false;
}

// A new row the user left without typing anything is dropped, as a grid
// does, rather than written as a row of empty fields.
void DirectoryTableModel::dropUntouchedNewRows()
{
    for (int row = rowCount() - 1; row >= m_storedRows; --row) {
        const QSqlRecord values = record(row);
        bool empty = true;
        for (int c = 0; c < values.count() && empty; ++c)
            empty = values.isNull(c) || values.value(c).toString().isEmpty();
        if (empty)
            revertRow(row);
    }
}

void DirectoryTableModel::fetchEverything()
{
    // A half-read result would hold a read lock on the file and keep the
    // import and the other windows from writing to it.
    while (canFetchMore())
        fetchMore();
}

QString DirectoryTableModel::selectStatement() const
{
    QString statement = m_kind == Kind::Users
        ? QStringLiteral("SELECT Name, NumberTel, GroupID, Abonplata, rowid FROM Users")
        : QStringLiteral("SELECT Name, Ind FROM Groups");
    if (!filter().isEmpty())
        statement += QStringLiteral(" WHERE ") + filter();
    return statement + QStringLiteral(" ORDER BY rowid");
}

bool DirectoryTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return QSqlTableModel::setData(index, value, role);

    const int column = index.column();
    QVariant stored = value;
    if (isWholeNumberColumn(m_kind, column)) {
        const QString text = value.toString().trimmed();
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
        if (text.size() > kNameFieldLength) {
            refuse(QStringLiteral("Название длиннее %1 символов").arg(kNameFieldLength));
            return false;
        }
        stored = text;
    }

    // An unchanged value leaves the row as it is: nothing to write.
    const QVariant current = QSqlTableModel::data(index, Qt::EditRole);
    if (stored.isNull() ? current.isNull() : (!current.isNull() && current == stored))
        return true;
    return QSqlTableModel::setData(index, stored, role);
}

Qt::ItemFlags DirectoryTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QSqlTableModel::flags(index);
    if (!index.isValid())
        return f; // the table itself: nothing to drag
    const bool readOnly = m_kind == Kind::Users ? index.column() == UserRowId : index.column() == GroupInd;
    if (readOnly)
        f &= ~Qt::ItemIsEditable;
    return f | Qt::ItemIsDragEnabled;
}

bool DirectoryTableModel::insertRowIntoTable(const QSqlRecord &values)
{
    const bool ok = QSqlTableModel::insertRowIntoTable(values);
    m_insertWritten |= ok;
    return ok;
}

bool DirectoryTableModel::submit()
{
    // Dropping or reading rows moves the grid's current row, which asks for
    // a submit again; that inner one has nothing to add.
    if (m_busy || m_keepNewRows)
        return true;
    const QScopedValueRollback guard(m_busy, true);
    dropUntouchedNewRows();
    if (!isDirty())
        return true;
    m_insertWritten = false;
    if (!QSqlTableModel::submit()) {
        refuseWrite(QStringLiteral("Запись не сохранена"));
        return false;
    }
    // A new row is read back whole, so that it carries the number the table
    // gave it and later edits find it.
    if (m_insertWritten) {
        m_insertWritten = false;
        reload();
    }
    return true;
}

bool DirectoryTableModel::assignGroup(int usersRow, qint64 ind)
{
    if (m_kind != Kind::Users || usersRow < 0 || usersRow >= rowCount())
        return false;
    m_silent = true;
    bool ok = submit(); // the row being edited goes first
    if (ok)
        ok = QSqlTableModel::setData(index(usersRow, UserGroup), ind, Qt::EditRole) && submit();
    if (!ok && isDirty()) {
        revertAll();
        reload();
    }
    m_silent = false;
    return ok;
}

std::optional<qint64> DirectoryTableModel::groupInd(int groupsRow) const
{
    if (m_kind != Kind::Groups || groupsRow < 0 || groupsRow >= rowCount())
        return std::nullopt;
    const QVariant v = QSqlTableModel::data(index(groupsRow, GroupInd), Qt::EditRole);
    if (v.isNull())
        return std::nullopt;
    return v.toLongLong();
}

void DirectoryTableModel::revertRow(int row)
{
    // Dropping a new row moves the grid off it, and the grid then submits;
    // that submit must wait until the row is gone.
    const QScopedValueRollback guard(m_busy, true);
    QSqlTableModel::revertRow(row);
}

void DirectoryTableModel::refuseWrite(const QString &fallback)
{
    QString message = lastError().text();
    if (message.isEmpty())
        message = fallback;
    // The grid shows what the table holds, not what was refused.
    revertAll();
    reload();
    refuse(message);
}

void DirectoryTableModel::refuse(const QString &message)
{
    if (!m_silent)
        emit writeRefused(message);
}

} // namespace telvoro
