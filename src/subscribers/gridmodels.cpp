#include "subscribers/gridmodels.h"

#include "db/connectioninfo.h"
#include "db/postgres.h"
#include "db/sqlite.h"
#include "subscribers/directory.h"

#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QStringList>

namespace telvoro::subscribers {

namespace {

// Connections whose models are gone. QSqlDatabase wants a connection removed
// only once nothing uses it any more, which for a model's own connection is
// after the model's base class has gone too; the next model takes care of it.
QStringList &retiredConnections()
{
    static QStringList names;
    return names;
}

QSqlDatabase newConnection(DirectoryTableModel::Storage storage)
{
    for (const QString &name : std::as_const(retiredConnections()))
        QSqlDatabase::removeDatabase(name);
    retiredConnections().clear();

    static int counter = 0;
    const QString name = QStringLiteral("telvoro-grid-%1").arg(++counter);
    return QSqlDatabase::addDatabase(storage == DirectoryTableModel::Storage::Server
                                         ? QString::fromLatin1(db::QtServerDriver)
                                         : QStringLiteral("QSQLITE"),
                                     name);
}

// The columns the grids show and compare, in their order; the last is the
// row's key.
QStringList gridColumns(DirectoryTableModel::Kind kind, DirectoryTableModel::Storage storage)
{
    if (kind == DirectoryTableModel::Kind::Groups)
        return {QStringLiteral("Name"), QStringLiteral("Ind")};
    return {QStringLiteral("Name"), QStringLiteral("NumberTel"), QStringLiteral("GroupID"),
            QStringLiteral("Abonplata"),
            storage == DirectoryTableModel::Storage::Server ? QStringLiteral("Id") : QStringLiteral("rowid")};
}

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
    : DirectoryTableModel(kind, Storage::Files, parent)
{
}

DirectoryTableModel::DirectoryTableModel(Kind kind, Storage storage, QObject *parent)
    : QSqlTableModel(parent, newConnection(storage))
    , m_kind(kind)
    , m_storage(storage)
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

DirectoryTableModel::Storage DirectoryTableModel::storageOf(const db::BaseLocation &base)
{
    return base.onServer() ? Storage::Server : Storage::Files;
}

bool DirectoryTableModel::open(const QString &dataFolder)
{
    return open(db::BaseLocation{dataFolder, {}});
}

bool DirectoryTableModel::open(const db::BaseLocation &base)
{
    if (storageOf(base) != m_storage) {
        setLastError(QSqlError(QStringLiteral("The grid's connection is for the other storage"), {},
                               QSqlError::ConnectionError));
        return false;
    }
    const bool server = m_storage == Storage::Server;
    QSqlDatabase db = database();
    const bool sameBase = server ? m_base.connInfo == base.connInfo : m_base.dataFolder == base.dataFolder;
    if (!m_open || !sameBase || !db.isOpen()) {
        m_open = false;
        clear();
        db.close();
        if (server) {
            try {
                db::setUpServerConnection(db, base.connInfo);
            } catch (const db::DbError &e) {
                setLastError(QSqlError(e.message(), {}, QSqlError::ConnectionError));
                return false;
            }
        } else {
            const db::Table table = m_kind == Kind::Users ? db::Table::Users : db::Table::Groups;
            const QString path = db::tablePath(base.dataFolder, table);
            if (!QFileInfo::exists(path)) {
                setLastError(QSqlError(QStringLiteral("%1: the table file does not exist").arg(path), {},
                                       QSqlError::ConnectionError));
                return false;
            }
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        }
        if (!db.open()) {
            setLastError(db.lastError());
            return false;
        }
        m_base = base;
        setTable(tableSql());
        m_open = true;
    }
    return reload();
}

bool DirectoryTableModel::reload()
{
    if (!m_open)
        return false;
    const bool ok = select();
    // Users has no key column of its own: its rows are told apart by their
    // row number.
    if (m_kind == Kind::Users) {
        QSqlIndex key(tableName());
        key.append(QSqlField(keyName(), QMetaType(QMetaType::LongLong), tableName()));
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

bool DirectoryTableModel::select()
{
    m_original.clear();
    return QSqlTableModel::select();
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
    m_deleting = record(row);
    m_writeRefused = false;
    const bool removed = removeRow(row);
    // The removal writes through submit(), which reports its own refusal.
    if (!removed && !m_writeRefused)
        refuseWrite(QStringLiteral("Запись не удалена"));
    else if (removed)
        reload();
    m_deleting.clear();
    return removed;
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

QString DirectoryTableModel::tableSql() const
{
    const QString name = m_kind == Kind::Users ? QStringLiteral("Users") : QStringLiteral("Groups");
    if (m_storage == Storage::Server)
        return QString::fromLatin1(db::pg::SchemaName) + u'.' + columnSql(name);
    return name;
}

QString DirectoryTableModel::columnSql(const QString &name) const
{
    // The server's names keep their capitals only when quoted.
    return m_storage == Storage::Server ? u'"' + name + u'"' : name;
}

QString DirectoryTableModel::keyName() const
{
    return gridColumns(m_kind, m_storage).constLast();
}

QString DirectoryTableModel::selectStatement() const
{
    QStringList columns;
    for (const QString &name : gridColumns(m_kind, m_storage))
        columns << columnSql(name);
    // Stored order: a file's row number, the server's identity column.
    const QString order = m_storage == Storage::Server ? columnSql(keyName()) : QStringLiteral("rowid");
    QString statement = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), tableSql());
    if (!filter().isEmpty())
        statement += QStringLiteral(" WHERE ") + filter();
    return statement + QStringLiteral(" ORDER BY ") + order;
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
    rememberOriginal(index.row());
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

void DirectoryTableModel::rememberOriginal(int row)
{
    if (row >= 0 && row < m_storedRows && !m_original.contains(row))
        m_original.insert(row, record(row));
}

QString DirectoryTableModel::sameRowSql(const QSqlRecord &original, QVariantList &binds) const
{
    // NULL compares equal to NULL here: a row as it was read, field by field.
    const QString same = m_storage == Storage::Server ? QStringLiteral(" IS NOT DISTINCT FROM ?")
                                                      : QStringLiteral(" IS ?");
    // The record holds the grid's columns in their order, the key last.
    const QStringList columns = gridColumns(m_kind, m_storage);
    const int key = int(columns.size()) - 1;
    QStringList terms{columnSql(columns.at(key)) + QStringLiteral(" = ?")};
    binds << original.value(key);
    for (int i = 0; i < key; ++i) {
        terms << columnSql(columns.at(i)) + same;
        binds << original.value(i);
    }
    return terms.join(QStringLiteral(" AND "));
}

bool DirectoryTableModel::runWrite(const QString &sql, const QVariantList &binds, bool expectOneRow)
{
    QSqlQuery query(database());
    if (!query.prepare(sql)) {
        setLastError(query.lastError());
        return false;
    }
    for (const QVariant &value : binds)
        query.addBindValue(value);
    if (!query.exec()) {
        setLastError(query.lastError());
        return false;
    }
    if (expectOneRow && query.numRowsAffected() != 1) {
        m_conflict = true;
        return false;
    }
    return true;
}

bool DirectoryTableModel::insertRowIntoTable(const QSqlRecord &values)
{
    QStringList columns;
    QStringList marks;
    QVariantList binds;
    for (int i = 0; i < values.count(); ++i) {
        const QString name = values.fieldName(i);
        // The key is the table's to give.
        if (!values.isGenerated(i) || name.compare(keyName(), Qt::CaseInsensitive) == 0)
            continue;
        columns << columnSql(name);
        marks << QStringLiteral("?");
        binds << values.value(i);
    }
    const QString sql = columns.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(tableSql())
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
              .arg(tableSql(), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    const bool ok = runWrite(sql, binds, false);
    m_insertWritten |= ok;
    return ok;
}

// The row is written only as it was read: a row someone else changed or
// deleted meanwhile matches nothing and the write is refused.
bool DirectoryTableModel::updateRowInTable(int row, const QSqlRecord &values)
{
    const auto found = m_original.constFind(row);
    if (found == m_original.constEnd())
        return QSqlTableModel::updateRowInTable(row, values);
    QSqlRecord original = *found;
    QStringList sets;
    QVariantList binds;
    for (int i = 0; i < values.count(); ++i) {
        const QString name = values.fieldName(i);
        if (!values.isGenerated(i) || name.compare(keyName(), Qt::CaseInsensitive) == 0)
            continue;
        sets << columnSql(name) + QStringLiteral(" = ?");
        binds << values.value(i);
        original.setValue(name, values.value(i));
    }
    if (sets.isEmpty())
        return true;
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE ").arg(tableSql(), sets.join(QStringLiteral(", ")))
        + sameRowSql(*found, binds);
    if (!runWrite(sql, binds, true))
        return false;
    // Later changes of the row compare with what it holds now.
    m_original.insert(row, original);
    return true;
}

bool DirectoryTableModel::deleteRowFromTable(int row)
{
    if (m_deleting.isEmpty())
        return QSqlTableModel::deleteRowFromTable(row);
    QVariantList binds;
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE ").arg(tableSql()) + sameRowSql(m_deleting, binds);
    return runWrite(sql, binds, true);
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
    if (ok) {
        rememberOriginal(usersRow);
        ok = QSqlTableModel::setData(index(usersRow, UserGroup), ind, Qt::EditRole) && submit();
    }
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
    m_writeRefused = true;
    const bool conflict = std::exchange(m_conflict, false);
    QString message = lastError().text();
    if (conflict)
        message = m_deleting.isEmpty() ? changedMeanwhileMessage() : deletedMeanwhileMessage();
    else if (message.isEmpty())
        message = fallback;
    // The grid shows what the table holds, not what was refused.
    revertAll();
    reload();
    // Someone else's change is worth a word even where a refusal is silent.
    if (conflict)
        emit writeRefused(message);
    else
        refuse(message);
}

void DirectoryTableModel::refuse(const QString &message)
{
    if (!m_silent)
        emit writeRefused(message);
}

} // namespace telvoro::subscribers
