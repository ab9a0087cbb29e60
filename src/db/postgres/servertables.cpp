/*
 * Builds SQL text from the table descriptions and runs it over a libpq connection to read and
 * write the three small tables. SmallTableOnServer holds the connection and the editing grid's
 * statements; the Users, Groups and TelCodes stores each own one and add reads and appends in
 * their own row types. Parameters and result fields are matched by position alone, so the order of
 * columns in a statement and the order of values beside it must change together. A write joins
 * whatever transaction beginWrite() opened on the same connection; without one, the server commits
 * each statement by itself.
 */
#include "db/postgres/servertables.h"

#include <QByteArrayList>

#include <libpq-fe.h>

namespace telvoro::db {

// If beginServerWrite() throws, no WriteTransaction comes into being, so nothing is left for its
// holder to end.
WriteTransaction::WriteTransaction(pg::Connection &server, const char *lockSql)
    : WriteTransaction(pg::beginServerWrite(server, lockSql))
{
}

namespace pg {

namespace {

// The class has no destructor that ends the transaction: a holder that calls neither commit() nor
// rollback() leaves it open on the connection.
class ServerWrite final : public WriteTransaction::Open
{
public:
    ServerWrite(Connection &server, const char *lockSql)
        : m_connection(server)
    {
        // BEGIN has to come first: the server refuses LOCK TABLE outside a transaction, and the
        // lock lasts only until that transaction ends.
        m_connection.exec("BEGIN");
        if (!lockSql)
            return;
        try {
            m_connection.exec(lockSql);
        } catch (...) {
            // An object whose constructor throws is never destroyed, so the transaction must be
            // ended here. Otherwise the connection would stay in a failed transaction and refuse
            // further commands.
            m_connection.exec("ROLLBACK");
            throw;
        }
    }

    void commit() override { m_connection.exec("COMMIT"); }

    void rollback() noexcept override
    {
        // An exception leaving a noexcept function ends the program, so it is stopped here.
        try {
            m_connection.exec("ROLLBACK");
        } catch (...) {
            // Nothing more can be done for a transaction that cannot be undone.
        }
    }

private:
    Connection &m_connection;
};

// The server keeps a name's capitals only when it is quoted.
QByteArray quoted(const char *name)
{
    // A double quote within the name is not doubled, so names passed here must not contain one.
    return '"' + QByteArray(name) + '"';
}

QByteArray tableName(Table table)
{
    // The schema name goes in without quotes, so the server folds it to lower case; the table's
    // name keeps its capitals.
    return QByteArray(SchemaName) + '.' + quoted(smallTable(table).name);
}

// "$1, $2, $3": count of them, from first on.
QByteArray params(qsizetype count, qsizetype first = 1)
{
    // For example, params(2, 4) gives "$4, $5", and a count of 0 gives an empty text.
    QByteArrayList list;
    for (qsizetype i = 0; i < count; ++i)
        list << '$' + QByteArray::number(first + i);
    return list.join(", ");
}

QByteArrayList names(const QList<TableColumn> &columns)
{
    QByteArrayList list;
    for (const TableColumn &c : columns)
        list << quoted(c.name);
    return list;
}

// The column that gives the stored order, "Id" or Groups' "Ind"; the key of
// an editing grid's row.
QByteArray orderColumn(Table table)
{
    return quoted(smallTable(table).serverOrder);
}

// The whole table in stored order, led by the order column when asked.
QByteArray selectAllSql(Table table, bool withOrder)
{
    // With withOrder the order column is field 0 and the table's own columns start at field 1;
    // without it they start at field 0. Callers count their fields accordingly.
    return "SELECT " + (withOrder ? orderColumn(table) + ", " : QByteArray()) + columnNames(table, true) + " FROM " +
           tableName(table) + " ORDER BY " + orderColumn(table);
}

QByteArray insertSql(Table table)
{
    // The values must follow the column order of the table's description. The text ends without a
    // semicolon so that a caller can add RETURNING.
    return "INSERT INTO " + tableName(table) + " (" + columnNames(table, true) + ") VALUES (" +
           params(smallTable(table).columns.size()) + ')';
}

// Sets every column of the row whose order column is the last parameter.
QByteArray updateSql(Table table)
{
    // With four columns the SET part uses $1 to $4 and the row's key is $5, so the key is passed
    // last.
    const QByteArrayList columns = names(smallTable(table).columns);
    QByteArrayList sets;
    for (qsizetype i = 0; i < columns.size(); ++i)
        sets << columns.at(i) + " = $" + QByteArray::number(i + 1);
    return "UPDATE " + tableName(table) + " SET " + sets.join(", ") + " WHERE " + orderColumn(table) + " = $" +
           QByteArray::number(columns.size() + 1);
}

// The row of a key holding the grid's fields as they were read, the key
// the first parameter; NULL matches NULL.
QByteArray sameGridRowSql(Table table, qsizetype first)
{
    // The key takes the number first and each grid column the next one: with first = 4 the key is
    // $4 and the columns start at $5. A plain "=" is never true for NULL, so a row with an empty
    // field would never be found.
    QByteArrayList terms{orderColumn(table) + " = $" + QByteArray::number(first)};
    for (const QByteArray &name : names(gridColumns(table)))
        terms << name + " IS NOT DISTINCT FROM $" + QByteArray::number(++first);
    return terms.join(" AND ");
}

std::optional<qint64> optInteger(const Result &r, int row, int column)
{
    return r.isNull(row, column) ? std::nullopt : std::optional<qint64>(r.integer(row, column));
}

std::optional<QByteArray> param(const std::optional<qint64> &value)
{
    // No value becomes a NULL parameter, not a 0.
    return value ? std::optional(QByteArray::number(*value)) : std::nullopt;
}

QByteArray param(double value)
{
    // Seventeen significant digits bring back exactly the same double: 0.1 is sent as
    // 0.10000000000000001. A shorter text could read back as a neighbouring value, and a row
    // compared by its old fields would then not match.
    return QByteArray::number(value, 'g', 17);
}

std::optional<QByteArray> param(const QVariant &value)
{
    // In Qt 6 a variant that holds a null QString is not itself null, hence the second test. A
    // string that is empty but not null goes on as an empty text.
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isNull()))
        return std::nullopt;
    // A bool is sent as 0 or 1. Types not listed go as whatever text QVariant makes of them.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Bool:
        return QByteArray::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return param(value.toDouble());
    default:
        return value.toString().toUtf8();
    }
}

// A field as the server sends it (text), read as its column's kind.
QVariant storedValue(const Result &r, int row, int column, ColumnKind kind)
{
    // NULL becomes an invalid variant, which param() turns into NULL again; a row read here can
    // therefore be matched later by its old fields.
    if (r.isNull(row, column))
        return {};
    switch (kind) {
    case ColumnKind::Integer:
        return r.integer(row, column);
    case ColumnKind::Real:
        return r.bytes(row, column).toDouble();
    case ColumnKind::Text:
        break;
    }
    return r.text(row, column);
}

// Appends the values in the order in which sameGridRowSql() numbers them. asRead must hold one
// field for each grid column, or the parameters no longer fit the statement.
void appendSameGridRow(Params &values, const GridRow &asRead)
{
    values.push_back(QByteArray::number(asRead.key));
    for (const QVariant &field : asRead.fields)
        values.push_back(param(field));
}

bool oneRowChanged(const Result &r)
{
    // libpq gives the number of affected rows as text. "0" means that the row is gone or no longer
    // holds the fields that were read.
    return qstrcmp(PQcmdTuples(r.handle()), "1") == 0;
}

} // namespace

std::unique_ptr<WriteTransaction::Open> beginServerWrite(Connection &server, const char *lockSql)
{
    return std::make_unique<ServerWrite>(server, lockSql);
}

// ---- The grid's rows

SmallTableOnServer::SmallTableOnServer(const QString &connInfo, Table table)
    : m_connection(connInfo)
    , m_table(table)
{
}

// EXCLUSIVE mode conflicts with itself and with row writes but not with a plain SELECT, so a
// second writer waits while readers go on. The lock is kept until commit or rollback.
WriteTransaction SmallTableOnServer::beginWrite()
{
    if (m_table == Table::TelCodes)
        return WriteTransaction(m_connection);
    static const QByteArray users = "LOCK TABLE " + tableName(Table::Users) + " IN EXCLUSIVE MODE";
    static const QByteArray groups = "LOCK TABLE " + tableName(Table::Groups) + " IN EXCLUSIVE MODE";
    return WriteTransaction(m_connection, (m_table == Table::Users ? users : groups).constData());
}

QList<GridRow> SmallTableOnServer::gridRows()
{
    // Field 0 of the result is the row's key, so grid column c is found in field c + 1.
    const QList<TableColumn> columns = gridColumns(m_table);
    const QByteArray sql = "SELECT " + orderColumn(m_table) + ", " + names(columns).join(", ") + " FROM " +
                           tableName(m_table) + " ORDER BY " + orderColumn(m_table);
    const Result r = m_connection.query(sql.constData());
    QList<GridRow> rows;
    for (int i = 0; i < r.rows(); ++i) {
        GridRow row{r.integer(i, 0), {}};
        for (int c = 0; c < columns.size(); ++c)
            row.fields << storedValue(r, i, c + 1, columns.at(c).kind);
        rows << row;
    }
    return rows;
}

// The fields must come in the order of gridColumns(), one for each. RETURNING hands back the key
// the server gave the new row, which the grid needs for later updates and deletes.
qint64 SmallTableOnServer::insertGridRow(const QVariantList &fields)
{
    const QList<TableColumn> columns = gridColumns(m_table);
    const QByteArray sql = "INSERT INTO " + tableName(m_table) + " (" + names(columns).join(", ") + ") VALUES (" +
                           params(columns.size()) + ") RETURNING " + orderColumn(m_table);
    Params values;
    for (const QVariant &field : fields)
        values.push_back(param(field));
    return m_connection.query(sql.constData(), values).integer(0, 0);
}

// Writes only if the row still holds what the grid read, so another user's change is not
// overwritten; false means that nothing was written. With three grid columns the new values are $1
// to $3, the key $4 and the old values $5 to $7.
bool SmallTableOnServer::updateGridRow(const GridRow &asRead, const QVariantList &fields)
{
    const QByteArrayList columns = names(gridColumns(m_table));
    QByteArrayList sets;
    for (qsizetype i = 0; i < columns.size(); ++i)
        sets << columns.at(i) + " = $" + QByteArray::number(i + 1);
    const QByteArray sql = "UPDATE " + tableName(m_table) + " SET " + sets.join(", ") + " WHERE " +
                           sameGridRowSql(m_table, columns.size() + 1);
    Params values;
    for (const QVariant &field : fields)
        values.push_back(param(field));
    // The old values must follow the new ones, since the WHERE part is numbered after the SET
    // part.
    appendSameGridRow(values, asRead);
    return oneRowChanged(m_connection.query(sql.constData(), values));
}

bool SmallTableOnServer::deleteGridRow(const GridRow &asRead)
{
    // There is no SET part here, so the key is $1.
    const QByteArray sql = "DELETE FROM " + tableName(m_table) + " WHERE " + sameGridRowSql(m_table, 1);
    Params values;
    appendSameGridRow(values, asRead);
    return oneRowChanged(m_connection.query(sql.constData(), values));
}

// ---- Users

UsersOnServer::UsersOnServer(const QString &connInfo)
    : m_table(connInfo, Table::Users)
{
}

QList<Subscriber> UsersOnServer::all()
{
    static const QByteArray select = selectAllSql(Table::Users, true);
    const Result r = m_table.connection().query(select.constData());
    QList<Subscriber> rows;
    // Field 0 is the order column and becomes the subscriber's row id. A NULL fee reads as 0 here,
    // whereas fees() keeps it apart from a real 0.
    for (int i = 0; i < r.rows(); ++i)
        rows.append({r.integer(i, 0), optInteger(r, i, 1), r.text(i, 2), optInteger(r, i, 3),
                     r.isNull(i, 4) ? 0 : r.bytes(i, 4).toDouble()});
    return rows;
}

QList<SubscriberFee> UsersOnServer::fees()
{
    static const QByteArray select = "SELECT \"NumberTel\", \"Abonplata\" FROM " + tableName(Table::Users) +
                                     " ORDER BY " + orderColumn(Table::Users);
    const Result r = m_table.connection().query(select.constData());
    QList<SubscriberFee> rows;
    for (int i = 0; i < r.rows(); ++i)
        rows.append(
            {optInteger(r, i, 0), r.isNull(i, 1) ? std::nullopt : std::optional<double>(r.bytes(i, 1).toDouble())});
    return rows;
}

// Returns the new row's key as the server assigned it; the rowId in subscriber is not used.
qint64 UsersOnServer::append(const Subscriber &subscriber)
{
    static const QByteArray insert = insertSql(Table::Users) + " RETURNING " + orderColumn(Table::Users);
    return m_table.connection()
        .query(insert.constData(), {param(subscriber.groupId), subscriber.name.toUtf8(), param(subscriber.numberTel),
                                    param(subscriber.abonplata)})
        .integer(0, 0);
}

void UsersOnServer::appendAll(const QList<Subscriber> &subscribers)
{
    // With no rows no COPY is started at all.
    if (subscribers.isEmpty())
        return;
    // All rows are gathered in memory and sent in one piece. In COPY's text form a tab separates
    // fields and a newline ends a row, and the fields must follow the columns that serverCopySql()
    // names. The COPY is one statement, so a single refused row means that none are stored.
    QByteArray rows;
    for (const Subscriber &s : subscribers) {
        appendCopyField(rows, param(s.groupId));
        rows += '\t';
        appendCopyText(rows, s.name.toUtf8());
        rows += '\t';
        appendCopyField(rows, param(s.numberTel));
        rows += '\t';
        appendCopyNumber(rows, s.abonplata);
        rows += '\n';
    }
    Connection &server = m_table.connection();
    server.copyBegin(serverCopySql(Table::Users).constData());
    server.copySend(rows);
    server.copyEnd();
}

// rowId goes last, as $5, after the four columns.
void UsersOnServer::update(const Subscriber &subscriber)
{
    static const QByteArray update = updateSql(Table::Users);
    m_table.connection().query(update.constData(),
                               {param(subscriber.groupId), subscriber.name.toUtf8(), param(subscriber.numberTel),
                                param(subscriber.abonplata), QByteArray::number(subscriber.rowId)});
}

// ---- Groups

GroupsOnServer::GroupsOnServer(const QString &connInfo)
    : m_table(connInfo, Table::Groups)
{
}

QList<SubscriberGroup> GroupsOnServer::all()
{
    static const QByteArray select = selectAllSql(Table::Groups, false);
    const Result r = m_table.connection().query(select.constData());
    QList<SubscriberGroup> rows;
    // The order column is not asked for separately because it is the table's first column. The
    // last value tells a NULL name from an empty one.
    for (int i = 0; i < r.rows(); ++i)
        rows.append({r.integer(i, 0), r.text(i, 1), r.isNull(i, 1)});
    return rows;
}

// insertSql() would name every column, the key too, so this statement names only "Name".
qint64 GroupsOnServer::append(const QString &name)
{
    // Ind comes from the server's sequence.
    static const QByteArray insert =
        "INSERT INTO " + tableName(Table::Groups) + " (\"Name\") VALUES ($1) RETURNING " + orderColumn(Table::Groups);
    return m_table.connection().query(insert.constData(), {name.toUtf8()}).integer(0, 0);
}

// ---- TelCodes

TelCodesOnServer::TelCodesOnServer(const QString &connInfo)
    : m_table(connInfo, Table::TelCodes)
{
}

QList<DialCodeEntry> TelCodesOnServer::all()
{
    static const QByteArray select = selectAllSql(Table::TelCodes, false);
    const Result r = m_table.connection().query(select.constData());
    QList<DialCodeEntry> rows;
    // Entries carry no key; the stored order survives only as their order in the list.
    for (int i = 0; i < r.rows(); ++i)
        rows.append({r.text(i, 0), r.text(i, 1), r.text(i, 2), int(r.integer(i, 3))});
    return rows;
}

// Outside a transaction each call commits by itself, so a caller filling the table should hold one
// from beginWrite() around all its calls.
void TelCodesOnServer::append(const DialCodeEntry &entry)
{
    static const QByteArray insert = insertSql(Table::TelCodes);
    m_table.connection().query(insert.constData(), {entry.oneCode.toUtf8(), entry.twoCode.toUtf8(),
                                                    entry.punkt.toUtf8(), QByteArray::number(entry.type)});
}

} // namespace pg

} // namespace telvoro::db
