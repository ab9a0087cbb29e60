/*
 * Reads and writes the small tables through SQL text built from their column lists, so column
 * order is the contract between the statements, the bind calls and the row structs. SmallTableFile
 * handles any of these tables as generic QVariant rows for a grid, while the Users, Groups and
 * TelCodes classes convert to typed records over a connection handed to their own SmallTableFile.
 * Grid edits name a row by its rowid plus the values last read, so a row changed in between is
 * left alone. Changes run in whatever transaction the caller holds on the connection;
 * beginFileWrite supplies one.
 */
#include "db/sqlite/tablefiles.h"

#include <QByteArrayList>

#include <sqlite3.h>

namespace telvoro::db {

// BEGIN runs while the argument is being made, so if it throws, no WriteTransaction comes into
// being and there is nothing to roll back.
WriteTransaction::WriteTransaction(Database &db)
    : WriteTransaction(sqlite::beginFileWrite(db))
{
}

namespace sqlite {

namespace {

// Holds the connection by reference, so the Database must stay alive and in place until the
// transaction has ended.
class FileWrite final : public WriteTransaction::Open
{
public:
    explicit FileWrite(Database &db)
        : m_db(db)
    {
        // IMMEDIATE takes the write lock here. A plain BEGIN would take it at the first change,
        // where a transaction that has already read can be refused because another connection
        // wrote meanwhile.
        m_db.exec("BEGIN IMMEDIATE");
    }

    void commit() override { m_db.exec("COMMIT"); }

    void rollback() noexcept override
    {
        try {
            m_db.exec("ROLLBACK");
        } catch (...) {
            // Nothing more can be done for a transaction that cannot be undone.
        }
    }

private:
    Database &m_db;
};

// Table and column names are joined into the SQL unquoted, as parameters can stand only for
// values; they come from the table descriptions, not from input.
QByteArray tableName(Table table)
{
    return smallTable(table).name;
}

// "?, ?, ?": one a value.
QByteArray marks(qsizetype count)
{
    QByteArrayList list;
    for (qsizetype i = 0; i < count; ++i)
        list << "?";
    return list.join(", ");
}

QByteArrayList names(const QList<TableColumn> &columns)
{
    QByteArrayList list;
    for (const TableColumn &c : columns)
        list << c.name;
    return list;
}

// The whole table in stored order, led by the rowid when asked.
QByteArray selectAllSql(Table table, bool withRowId)
{
    return "SELECT " + QByteArray(withRowId ? "rowid, " : "") + columnNames(table) + " FROM " + tableName(table) +
           " ORDER BY rowid";
}

QByteArray insertSql(Table table)
{
    return "INSERT INTO " + tableName(table) + " (" + columnNames(table) + ") VALUES (" +
           marks(smallTable(table).columns.size()) + ')';
}

// Sets every column of the row whose rowid is the last parameter.
QByteArray updateSql(Table table)
{
    // The rowid's parameter number is the column count plus one: Users has four columns, so its
    // rowid is bound at 5.
    QByteArrayList sets;
    for (const QByteArray &name : names(smallTable(table).columns))
        sets << name + " = ?";
    return "UPDATE " + tableName(table) + " SET " + sets.join(", ") + " WHERE rowid = ?";
}

// The row of a rowid holding the grid's fields as they were read; NULL
// matches NULL.
QByteArray sameGridRowSql(Table table)
{
    // The rowid finds the single candidate and the other terms only compare it. With = in place of
    // IS, a row holding a NULL could never be matched.
    QByteArrayList terms{"rowid = ?"};
    for (const QByteArray &name : names(gridColumns(table)))
        terms << name + " IS ?";
    return terms.join(" AND ");
}

// A field as stored: a number of the kind the file holds it as, a text as
// text, a NULL as a null QVariant.
QVariant storedValue(const Statement &s, int column)
{
    // The type is asked before any value is fetched, because SQLite leaves it undefined once a
    // fetch has converted the column.
    switch (sqlite3_column_type(s.handle(), column)) {
    case SQLITE_INTEGER:
        return s.integer(column);
    case SQLITE_FLOAT:
        return s.real(column);
    case SQLITE_NULL:
        return {};
    case SQLITE_BLOB:
        return s.bytes(column);
    default:
        return s.text(column);
    }
}

void bindValue(Statement &s, int index, const QVariant &value)
{
    // A QVariant holding a null QString does not itself count as null in Qt 6, hence the second
    // test. An empty but non-null string goes on to be bound as text.
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isNull())) {
        s.bindNull(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Bool:
        s.bind(index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        s.bind(index, value.toDouble());
        break;
    default:
        s.bind(index, value.toString());
        break;
    }
}

// Binds the row's key and fields as read, from index on.
void bindSameGridRow(Statement &s, int index, const GridRow &asRead)
{
    // The order must follow sameGridRowSql: the key at index, then the fields from index + 1 in
    // grid column order.
    s.bind(index, asRead.key);
    for (const QVariant &field : asRead.fields)
        bindValue(s, ++index, field);
}

Database existingFile(const QString &dataFolder, Table table)
{
    return openExistingTable(tablePath(dataFolder, table));
}

} // namespace

std::unique_ptr<WriteTransaction::Open> beginFileWrite(Database &db)
{
    return std::make_unique<FileWrite>(db);
}

// ---- The grid's rows

SmallTableFile::SmallTableFile(Database db, Table table)
    : m_db(std::move(db))
    , m_table(table)
{
}

QList<GridRow> SmallTableFile::gridRows()
{
    const QByteArray sql =
        "SELECT rowid, " + names(gridColumns(m_table)).join(", ") + " FROM " + tableName(m_table) + " ORDER BY rowid";
    Statement s(m_db, sql.constData());
    const int fields = int(gridColumns(m_table).size());
    QList<GridRow> rows;
    while (s.step()) {
        GridRow row{s.integer(0), {}};
        // Column 0 is the rowid, kept as the row's key, so the fields start at 1.
        for (int i = 1; i <= fields; ++i)
            row.fields << storedValue(s, i);
        rows << row;
    }
    return rows;
}

// The fields must come in gridColumns order. Table columns outside the grid are not named and take
// their defaults.
qint64 SmallTableFile::insertGridRow(const QVariantList &fields)
{
    const QList<TableColumn> columns = gridColumns(m_table);
    const QByteArray sql = "INSERT INTO " + tableName(m_table) + " (" + names(columns).join(", ") + ") VALUES (" +
                           marks(columns.size()) + ')';
    Statement s(m_db, sql.constData());
    for (int i = 0; i < fields.size(); ++i)
        bindValue(s, i + 1, fields.at(i));
    s.run();
    return m_db.lastInsertRowId();
}

// New values come first, then the row as read: with three fields, parameters 1 to 3 are the new
// values, 4 is the key and 5 to 7 the old values. Both lists must have as many fields as
// gridColumns, or the values shift onto the wrong columns.
bool SmallTableFile::updateGridRow(const GridRow &asRead, const QVariantList &fields)
{
    QByteArrayList sets;
    for (const QByteArray &name : names(gridColumns(m_table)))
        sets << name + " = ?";
    const QByteArray sql =
        "UPDATE " + tableName(m_table) + " SET " + sets.join(", ") + " WHERE " + sameGridRowSql(m_table);
    Statement s(m_db, sql.constData());
    for (int i = 0; i < fields.size(); ++i)
        bindValue(s, i + 1, fields.at(i));
    bindSameGridRow(s, int(fields.size()) + 1, asRead);
    s.run();
    // SQLite counts a matched row even when the new values equal the old, so false means that the
    // row is gone or no longer holds what was read.
    return sqlite3_changes64(m_db.handle()) == 1;
}

bool SmallTableFile::deleteGridRow(const GridRow &asRead)
{
    const QByteArray sql = "DELETE FROM " + tableName(m_table) + " WHERE " + sameGridRowSql(m_table);
    Statement s(m_db, sql.constData());
    bindSameGridRow(s, 1, asRead);
    s.run();
    return sqlite3_changes64(m_db.handle()) == 1;
}

// ---- Users

UsersFile::UsersFile(const QString &dataFolder)
    : UsersFile(existingFile(dataFolder, Table::Users))
{
}

UsersFile::UsersFile(Database db)
    : m_file(std::move(db), Table::Users)
{
}

QList<Subscriber> UsersFile::all()
{
    // The rowid is selected too, since update() finds a subscriber by it; it moves the table's own
    // columns to 1 through 4.
    static const QByteArray select = selectAllSql(Table::Users, true);
    Statement s(database(), select.constData());
    QList<Subscriber> rows;
    while (s.step())
        rows.append({s.integer(0), s.optInteger(1), s.text(2), s.optInteger(3), s.real(4)});
    return rows;
}

// A CASE without ELSE yields NULL, so a fee stored as the text '12' comes back as nullopt while a
// stored 0 stays 0.0. Such rows are kept, not skipped.
QList<SubscriberFee> UsersFile::fees()
{
    // A text where a number belongs is no number.
    Statement s(database(), "SELECT"
                            " CASE WHEN typeof(NumberTel) IN ('integer', 'real') THEN NumberTel END,"
                            " CASE WHEN typeof(Abonplata) IN ('integer', 'real') THEN Abonplata END"
                            " FROM Users ORDER BY rowid");
    QList<SubscriberFee> rows;
    while (s.step())
        rows.append({s.optInteger(0), s.isNull(1) ? std::nullopt : std::optional<double>(s.real(1))});
    return rows;
}

qint64 UsersFile::append(const Subscriber &subscriber)
{
    static const QByteArray insert = insertSql(Table::Users);
    Statement s(database(), insert.constData());
    s.bind(1, subscriber.groupId).bind(2, subscriber.name).bind(3, subscriber.numberTel).bind(4, subscriber.abonplata);
    s.run();
    return database().lastInsertRowId();
}

// One prepared statement serves the whole list, with all four parameters bound anew for each row.
// No transaction is opened here: outside a caller's, each insert commits by itself, and a failure
// midway leaves the earlier rows in the table.
void UsersFile::appendAll(const QList<Subscriber> &subscribers)
{
    if (subscribers.isEmpty())
        return;
    static const QByteArray insert = insertSql(Table::Users);
    Statement s(database(), insert.constData());
    for (const Subscriber &subscriber : subscribers) {
        s.bind(1, subscriber.groupId).bind(2, subscriber.name).bind(3, subscriber.numberTel);
        s.bind(4, subscriber.abonplata);
        s.run();
    }
}

// Goes by rowid alone and overwrites all four columns, without the comparison updateGridRow makes.
// A rowid not in the table changes nothing and is not reported.
void UsersFile::update(const Subscriber &subscriber)
{
    static const QByteArray update = updateSql(Table::Users);
    Statement s(database(), update.constData());
    s.bind(1, subscriber.groupId).bind(2, subscriber.name).bind(3, subscriber.numberTel);
    s.bind(4, subscriber.abonplata).bind(5, subscriber.rowId);
    s.run();
}

// ---- Groups

GroupsFile::GroupsFile(const QString &dataFolder)
    : GroupsFile(existingFile(dataFolder, Table::Groups))
{
}

GroupsFile::GroupsFile(Database db)
    : m_file(std::move(db), Table::Groups)
{
}

// The third value records whether the name was NULL, which keeps such a group apart from one with
// an empty name.
QList<SubscriberGroup> GroupsFile::all()
{
    static const QByteArray select = selectAllSql(Table::Groups, false);
    Statement s(database(), select.constData());
    QList<SubscriberGroup> rows;
    while (s.step())
        rows.append({s.integer(0), s.text(1), s.isNull(1)});
    return rows;
}

qint64 GroupsFile::append(const QString &name)
{
    // Ind is the file's to give.
    Statement s(database(), "INSERT INTO Groups (Name) VALUES (?)");
    s.bind(1, name);
    s.run();
    return database().lastInsertRowId();
}

// ---- TelCodes

TelCodesFile::TelCodesFile(const QString &dataFolder)
    : TelCodesFile(existingFile(dataFolder, Table::TelCodes))
{
}

TelCodesFile::TelCodesFile(Database db)
    : m_file(std::move(db), Table::TelCodes)
{
}

QList<DialCodeEntry> TelCodesFile::all()
{
    static const QByteArray select = selectAllSql(Table::TelCodes, false);
    Statement s(database(), select.constData());
    QList<DialCodeEntry> rows;
    while (s.step())
        rows.append({s.text(0), s.text(1), s.text(2), int(s.integer(3))});
    return rows;
}

// The type is widened to 64 bits for binding, and all() narrows it back to int.
void TelCodesFile::append(const DialCodeEntry &entry)
{
    static const QByteArray insert = insertSql(Table::TelCodes);
    Statement s(database(), insert.constData());
    s.bind(1, entry.oneCode).bind(2, entry.twoCode).bind(3, entry.punkt).bind(4, qint64(entry.type));
    s.run();
}

} // namespace sqlite

} // namespace telvoro::db
