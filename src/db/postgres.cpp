/*
 * Wraps libpq connections, results and COPY transfers, and creates or checks the program's tables
 * on the server. Each failed call ends in one of the two fail() methods, which turn the server's
 * message into a DbError. Rows go in through copyBegin, copySend and copyEnd in that order; they
 * come out through copyOutBegin and copyOutRow until it returns false, or copyOutAbandon to stop
 * early. prepareBase builds on these calls and does its changes in one transaction, while
 * checkBase only reads. The append functions produce the text that copySend transmits.
 */
#include "db/postgres.h"

#include "db/callstable.h"
#include "db/connectioninfo.h"
#include "db/tables.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <optional>

namespace telvoro::db::pg {

namespace {

// libpq ends its messages with a line feed, which would break the sentence they are put into.
QString serverWords(const char *message)
{
    return QString::fromUtf8(message).trimmed();
}

// Any fixed number serves: it only keeps two programs from preparing one
// base at the same moment.
constexpr const char *PrepareLockSql = "SELECT pg_advisory_xact_lock(7275837762)";

// The SQLSTATE of a right the role lacks, "must be owner" included.
constexpr const char *InsufficientPrivilege = "42501";

// What a refused statement on the program's tables says to the user: the
// table and the right, both read from the statement, which names its table
// as telvoro."Name". Statements that make or change tables are the owner's.
QString missingRightMessage(QByteArrayView sql, const QString &serverMessage)
{
    // For COPY telvoro."Calls" (...) FROM STDIN the verb is COPY, the right is INSERT and the
    // table is Calls. A COPY of a query to STDOUT needs SELECT instead.
    const QByteArrayView statement = sql.trimmed();
    const qsizetype space = statement.indexOf(' ');
    const QByteArrayView verb = space < 0 ? statement : statement.first(space);
    QString right;
    if (verb.compare("COPY", Qt::CaseInsensitive) == 0)
        right = statement.contains("FROM STDIN") ? QStringLiteral("INSERT") : QStringLiteral("SELECT");
    else if (verb.compare("LOCK", Qt::CaseInsensitive) == 0)
        right = QStringLiteral("UPDATE"); // a writer's lock, held by UPDATE, DELETE or TRUNCATE
    else if (verb.compare("SELECT", Qt::CaseInsensitive) == 0 || verb.compare("INSERT", Qt::CaseInsensitive) == 0 ||
             verb.compare("UPDATE", Qt::CaseInsensitive) == 0 || verb.compare("DELETE", Qt::CaseInsensitive) == 0)
        right = QString::fromLatin1(verb).toUpper();
    // No right was matched, as with CREATE, so this is a statement only the owner may run.
    if (right.isEmpty())
        return QStringLiteral("Создавать и обновлять таблицы базы на сервере может только их владелец; у этой "
                              "роли нет на это прав (%1)")
            .arg(serverMessage);
    // The name is what stands between the quote after the schema and the next quote. Only the
    // first table in the statement is named.
    const qsizetype at = statement.indexOf("telvoro.\"");
    const qsizetype from = at < 0 ? -1 : at + qsizetype(qstrlen("telvoro.\""));
    const qsizetype to = from < 0 ? -1 : statement.indexOf('"', from);
    if (to < 0)
        return QStringLiteral("На сервере нет права %1 (%2)").arg(right, serverMessage);
    return QStringLiteral("Нет права %1 на таблицу «%2» базы на сервере: его дает владелец таблиц командой GRANT (%3)")
        .arg(right, QString::fromUtf8(statement.sliced(from, to - from)), serverMessage);
}

// A layout version as Meta holds it: a whole number in plain digits, or none.
std::optional<qint64> wholeNumber(QByteArrayView text)
{
    const bool negative = text.startsWith('-');
    const QByteArrayView digits = negative ? text.sliced(1) : text;
    // Eighteen digits always fit a qint64, so the sum below cannot overflow. A lone minus sign has
    // no digits and is refused too.
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // "12" gives 1 after the first digit, then 1 * 10 + 2 = 12.
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// The layout version the base is marked with; none when the base has no Meta
// table or no version in it yet. A value that is no whole number says
// nothing of the layout and is refused, as a newer layout is.
std::optional<qint64> storedLayout(Connection &connection)
{
    // to_regclass gives NULL for a missing table instead of an error. That matters inside
    // prepareBase's transaction, where a failed statement would make the server refuse all later
    // ones. The server writes true as "t".
    if (connection.query("SELECT to_regclass('telvoro.\"Meta\"') IS NULL").text(0, 0) == u"t")
        return std::nullopt;
    Result version = connection.query("SELECT \"Value\" FROM telvoro.\"Meta\" WHERE \"Name\" = 'SchemaVersion'");
    if (version.rows() == 0)
        return std::nullopt;
    // A row whose value is NULL is not the same as no row: it is refused below, while a missing
    // row means no version yet.
    const std::optional<qint64> stored = version.isNull(0, 0) ? std::nullopt : wholeNumber(version.bytes(0, 0));
    if (!stored)
        throw DbError(QStringLiteral("Версия структуры базы на сервере (telvoro.\"Meta\", SchemaVersion) не целое "
                                     "число: «%1». База оставлена без изменений")
                          .arg(version.isNull(0, 0) ? QStringLiteral("NULL") : version.text(0, 0)));
    // Only a newer layout is refused here; an older one is returned for the caller to deal with.
    if (*stored > SchemaVersion)
        throw DbError(QStringLiteral("База на сервере создана более новой версией программы (раскладка "
                                     "таблиц %1, эта версия знает раскладку %2). Она оставлена как есть: "
                                     "работайте с ней в новой версии")
                          .arg(*stored)
                          .arg(SchemaVersion));
    return stored;
}

// Whether the four tables are all there; what is missing is the owner's to
// make.
bool hasAllTables(Connection &connection)
{
    return connection
               .query("SELECT to_regclass('telvoro.\"Calls\"') IS NOT NULL AND to_regclass('telvoro.\"Users\"') IS "
                      "NOT NULL AND to_regclass('telvoro.\"Groups\"') IS NOT NULL AND "
                      "to_regclass('telvoro.\"TelCodes\"') IS NOT NULL")
               .text(0, 0) == u"t";
}

} // namespace

// Returns an empty text when the string can be used. Nothing is sent to a server; libpq only
// parses the string.
QString connInfoProblem(const QString &connInfo)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(connInfo.toUtf8().constData(), &error);
    if (!options) {
        // libpq leaves the error pointer null when it ran out of memory.
        const QString reason = error ? serverWords(error) : QStringLiteral("не хватает памяти");
        PQfreemem(error);
        // libpq quotes the string, password and all.
        return QStringLiteral("Строка подключения не разбирается: %1").arg(maskPasswords(reason, connInfo));
    }
    bool hasPassword = false;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        // Only options written in the string itself have a value here, so a password from the
        // environment or a password file does not count. An empty password is let through.
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            hasPassword = true;
    }
    PQconninfoFree(options);
    if (hasPassword)
        return QStringLiteral("Строка подключения содержит пароль. Пароли не хранятся в настройках: "
                              "укажите его в ~/.pgpass, в файле служб или в PGPASSWORD, а здесь опустите");
    return {};
}

Result::~Result()
{
    PQclear(m_result);
}

// The source gives up its pointer; otherwise both objects would clear the same result.
Result::Result(Result &&other) noexcept
    : m_result(other.m_result)
{
    other.m_result = nullptr;
}

Result &Result::operator=(Result &&other) noexcept
{
    // Moving an object onto itself would otherwise free the result it is meant to keep.
    if (this != &other) {
        PQclear(m_result);
        m_result = other.m_result;
        other.m_result = nullptr;
    }
    return *this;
}

int Result::rows() const
{
    // An object that was moved from holds no result and counts as having no rows.
    return m_result ? PQntuples(m_result) : 0;
}

// bytes() and text() give an empty value for NULL, so this is the only way to tell NULL from an
// empty text.
bool Result::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column) != 0;
}

// The bytes are copied, so they stay valid after the result is cleared.
QByteArray Result::bytes(int row, int column) const
{
    return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QString Result::text(int row, int column) const
{
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

// NULL reads as 0, because libpq hands out an empty text for it.
qint64 Result::integer(int row, int column) const
{
    return std::strtoll(PQgetvalue(m_result, row, column), nullptr, 10);
}

Connection::Connection(const QString &connInfo)
{
    // Checked before connecting, so a string with a password in it is refused without contacting
    // the server.
    const QString problem = connInfoProblem(connInfo);
    if (!problem.isEmpty())
        throw DbError(problem);
    m_conn = PQconnectdb(connInfo.toUtf8().constData());
    if (!m_conn)
        throw DbError(QStringLiteral("Не удалось подключиться к серверу базы данных: не хватает памяти"));
    // A failed attempt still returns a connection object. The destructor does not run when a
    // constructor throws, so it is freed here, after the reason has been copied out of it.
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString reason = maskPasswords(serverWords(PQerrorMessage(m_conn)), connInfo);
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DbError(QStringLiteral("Не удалось подключиться к серверу базы данных: %1").arg(reason));
    }
    // Dates and times travel in the same text forms the table files hold.
    exec("SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'; SET extra_float_digits = 1; SET "
         "client_min_messages = warning");
}

Connection::~Connection()
{
    // A transfer still running is cancelled and drained before the connection is closed. The row
    // buffer belongs to this object, not to libpq's connection, and is freed separately.
    if (m_copyingOut)
        copyOutAbandon();
    freeCopyRow();
    PQfinish(m_conn);
}

// Always throws. The message is the connection's latest, so this must be called before another
// libpq call replaces it.
void Connection::fail(const QString &what) const
{
    throw DbError(QStringLiteral("%1: %2").arg(what, serverWords(PQerrorMessage(m_conn))));
}

void Connection::fail(const QString &what, const Result &result, const char *sql) const
{
    // A lacking right gets a message naming the table and the right, taken from the statement.
    // Without an SQLSTATE the field is null, which does not compare equal, and the general message
    // is used.
    if (qstrcmp(PQresultErrorField(result.handle(), PG_DIAG_SQLSTATE), InsufficientPrivilege) == 0)
        throw DbError(missingRightMessage(sql, serverWords(PQerrorMessage(m_conn))));
    fail(what);
}

// Takes several statements separated by semicolons in one call, which query() cannot. A statement
// that returns rows, such as the one taking the advisory lock, is accepted as well and its rows
// are dropped.
void Connection::exec(const char *sql)
{
    Result result(PQexec(m_conn, sql));
    const ExecStatusType status = PQresultStatus(result.handle());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(QStringLiteral("Сервер базы данных отклонил команду"), result, sql);
}

// Runs a single statement with its values sent apart from the SQL text, so they need no quoting.
// The pointers refer to the bytes in params, which outlive the call. No types are given, so the
// server infers them from the statement.
Result Connection::query(const char *sql, const Params &params)
{
    std::vector<const char *> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const auto &p : params) {
        // A null pointer is SQL NULL, while an empty value stays an empty text.
        values.push_back(p ? p->constData() : nullptr);
        lengths.push_back(p ? int(p->size()) : 0);
    }
    Result result(PQexecParams(m_conn, sql, int(params.size()), nullptr, values.data(), lengths.data(), nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.handle());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(QStringLiteral("Сервер базы данных отклонил запрос"), result, sql);
    return result;
}

void Connection::copyBegin(const char *sql)
{
    // From this status on the connection expects rows only, until copyEnd or an ending with an
    // error message.
    Result result(PQexec(m_conn, sql));
    if (PQresultStatus(result.handle()) != PGRES_COPY_IN)
        fail(QStringLiteral("Сервер базы данных не принял строки"), result, sql);
}

// A block need not end at a row's end. Success means only that libpq took the bytes: a row the
// server rejects is reported by copyEnd.
void Connection::copySend(const QByteArray &rows)
{
    if (rows.isEmpty())
        return;
    if (PQputCopyData(m_conn, rows.constData(), int(rows.size())) != 1)
        fail(QStringLiteral("Не удалось передать строки серверу базы данных"));
}

void Connection::copyEnd()
{
    // A null message ends the COPY normally; a text here would make the server drop the rows.
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        fail(QStringLiteral("Не удалось передать строки серверу базы данных"));
    bool failed = false;
    // All results are read before a failure is thrown, so that the connection can take the next
    // command, such as a ROLLBACK.
    while (pg_result *r = PQgetResult(m_conn)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            failed = true;
        PQclear(r);
    }
    if (failed)
        fail(QStringLiteral("Сервер базы данных не сохранил строки"));
}

void Connection::copyOutBegin(const char *sql)
{
    Result result(PQexec(m_conn, sql));
    if (PQresultStatus(result.handle()) != PGRES_COPY_OUT)
        fail(QStringLiteral("Сервер базы данных не передал строки"), result, sql);
    // Set only once the server has started sending, so a refused COPY leaves nothing to abandon.
    m_copyingOut = true;
}

void Connection::freeCopyRow()
{
    if (m_copyRow) {
        PQfreemem(m_copyRow);
        m_copyRow = nullptr;
    }
}

// The view points into a buffer that the next call frees, so a caller that needs the bytes longer
// must copy them.
bool Connection::copyOutRow(QByteArrayView &row)
{
    freeCopyRow();
    if (!m_copyingOut)
        return false;
    // The 0 makes the call wait for a whole row. A length is a row, -1 is the end and -2 an error.
    const int length = PQgetCopyData(m_conn, &m_copyRow, 0);
    if (length >= 0) {
        row = QByteArrayView(m_copyRow, length);
        return true;
    }
    // Cleared before a possible throw, so that later calls and the destructor do not read from a
    // finished transfer.
    m_copyingOut = false;
    bool failed = length != -1;
    // The end of the rows does not prove success: the server may have broken off midway, and only
    // the final status tells.
    while (pg_result *r = PQgetResult(m_conn)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            failed = true;
        PQclear(r);
    }
    if (failed)
        fail(QStringLiteral("Сервер базы данных передал не все строки"));
    return false;
}

// Does not throw, because destructors call it. Without a running transfer it only frees the last
// row.
void Connection::copyOutAbandon() noexcept
{
    freeCopyRow();
    if (!m_copyingOut)
        return;
    m_copyingOut = false;
    // The cancel spares the server from sending the whole rest. If it cannot be requested, the
    // loops below still free the connection by reading to the end.
    if (PGcancel *cancel = PQgetCancel(m_conn)) {
        char reason[256];
        PQcancel(cancel, reason, int(sizeof reason));
        PQfreeCancel(cancel);
    }
    char *rest = nullptr;
    // Rows already on their way must be taken and freed before the results can be read.
    while (PQgetCopyData(m_conn, &rest, 0) >= 0)
        PQfreemem(rest);
    // An error caused by the cancel is expected, so the statuses are not looked at.
    while (pg_result *r = PQgetResult(m_conn))
        PQclear(r);
}

// The bare marker stands for NULL. A value that consists of the same two characters gets its
// backslash doubled and stays a text.
void appendCopyField(QByteArray &row, const std::optional<QByteArray> &value)
{
    if (value)
        appendCopyText(row, *value);
    else
        row += "\\N";
}

void appendCopyNumber(QByteArray &row, qint64 value)
{
    // The longest value, -9223372036854775808, has 20 characters.
    char bytes[24];
    row.append(bytes, std::to_chars(bytes, bytes + sizeof bytes, value).ptr - bytes);
}

void appendCopyNumber(QByteArray &row, double value)
{
    // Writes the shortest digits that read back as the same number, 0.1 as "0.1", with a point
    // whatever the locale. The longest such text has 24 characters.
    char bytes[32];
    row.append(bytes, std::to_chars(bytes, bytes + sizeof bytes, value).ptr - bytes);
}

// Escapes the characters that would otherwise end a field or a row or start an escape. Working
// byte by byte suits UTF-8, whose multi-byte characters contain no ASCII bytes.
void appendCopyText(QByteArray &row, QByteArrayView value)
{
    for (const char c : value) {
        switch (c) {
        case '\\':
            row += "\\\\";
            break;
        case '\t':
            row += "\\t";
            break;
        case '\n':
            row += "\\n";
            break;
        case '\r':
            row += "\\r";
            break;
        default:
            row += c;
        }
    }
}

// For readers: creates nothing and throws when the base is missing. The version is read only for
// the exceptions it can raise, so an older layout or one without a version passes.
void checkBase(Connection &connection)
{
    if (connection.query("SELECT to_regclass('telvoro.\"Meta\"') IS NULL OR to_regclass('telvoro.\"Calls\"') IS NULL")
            .text(0, 0) == u"t")
        throw DbError(QStringLiteral("В базе данных на сервере нет базы звонков (нет схемы \"telvoro\" с "
                                     "ее таблицами)"));
    storedLayout(connection);
}

// Brings the server's base to this layout, creating what is missing. The dialling codes are used
// only if their table does not exist yet. A base without a version never equals the current one
// and so goes through the whole set-up.
void prepareBase(Connection &connection, const QList<DialCodeEntry> &dialCodes)
{
    // A base of this layout is used as it is: the set-up needs the owner of
    // the tables, while importers and readers hold rights on them only.
    if (storedLayout(connection) == SchemaVersion && hasAllTables(connection))
        return;
    // PostgreSQL undoes created tables on rollback too, so a failure at any step leaves the base
    // as it was.
    connection.exec("BEGIN");
    try {
        // A second program waits here until the first has committed and then finds the tables
        // already made.
        connection.exec(PrepareLockSql);
        connection.exec("CREATE SCHEMA IF NOT EXISTS telvoro;"
                        "CREATE TABLE IF NOT EXISTS telvoro.\"Meta\" (\"Name\" text PRIMARY KEY, \"Value\" text)");
        // Asked again under the lock, because another program may have raised the layout since the
        // first look. A newer one throws before the tables are touched.
        storedLayout(connection);
        // Has to be asked before the tables are created below; afterwards the answer would always
        // be yes.
        const bool hadCodes =
            connection.query("SELECT to_regclass('telvoro.\"TelCodes\"') IS NOT NULL").text(0, 0) == u"t";
        connection.exec(callsServerSchemaSql(SchemaName).constData());
        // The other three tables: the columns of the table files, in their
        // order, under the names the files use.
        for (Table table : {Table::Users, Table::Groups, Table::TelCodes})
            connection.exec(tableServerSchemaSql(table, SchemaName).constData());
        // An older layout has been brought up to this one.
        connection.query("INSERT INTO telvoro.\"Meta\" VALUES ('SchemaVersion', $1) ON CONFLICT (\"Name\") DO UPDATE "
                         "SET \"Value\" = EXCLUDED.\"Value\"",
                         {QByteArray::number(SchemaVersion)});
        // A table that was already there keeps its codes, even if it is empty, so a user's changes
        // are not overwritten.
        if (!hadCodes) {
            connection.copyBegin(serverCopySql(Table::TelCodes).constData());
            QByteArray rows;
            for (const auto &entry : dialCodes) {
                appendCopyText(rows, entry.oneCode.toUtf8());
                rows += '\t';
                appendCopyText(rows, entry.twoCode.toUtf8());
                rows += '\t';
                appendCopyText(rows, entry.punkt.toUtf8());
                rows += '\t';
                rows += QByteArray::number(entry.type);
                rows += '\n';
            }
            // With an empty list nothing is sent and the COPY ends with no rows.
            connection.copySend(rows);
            connection.copyEnd();
        }
        connection.exec("COMMIT");
    } catch (...) {
        // The rollback can fail as well, for instance on a lost connection. That second error is
        // dropped so that the caller gets the first one, which is thrown on below.
        try {
            connection.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

} // namespace telvoro::db::pg
