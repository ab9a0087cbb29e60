#include "db/connectioninfo.h"

#include "db/postgres.h"
#include "db/sqlite.h"

#include <libpq-fe.h>

#include <QSqlDatabase>
#include <QStringList>

namespace telvoro::db {

namespace {

// A value in libpq's keyword form: single-quoted, backslash and quote escaped.
QString quoted(QString value)
{
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + value + u'\'';
}

} // namespace

std::optional<ConnInfoFields> connInfoFields(const QString &connInfo)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(connInfo.toUtf8().constData(), &error);
    PQfreemem(error);
    if (!options)
        return std::nullopt;
    ConnInfoFields fields;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (o->val && *o->val && qstrcmp(o->keyword, "password") != 0)
            fields.append({QString::fromUtf8(o->keyword), QString::fromUtf8(o->val)});
    }
    PQconninfoFree(options);
    return fields;
}

void setUpServerConnection(QSqlDatabase &db, const QString &connInfo)
{
    if (const QString problem = pg::connInfoProblem(connInfo); !problem.isEmpty())
        throw DbError(problem);
    const std::optional<ConnInfoFields> fields = connInfoFields(connInfo);
    if (!fields)
        throw DbError(QStringLiteral("The connection string does not read"));

    db.setHostName({});
    db.setPort(-1);
    db.setDatabaseName({});
    db.setUserName({});
    db.setPassword({});
    QStringList rest;
    for (const auto &[keyword, value] : *fields) {
        bool isNumber = false;
        const int port = value.toInt(&isNumber);
        if (keyword == u"host") {
            db.setHostName(value);
        } else if (keyword == u"port" && isNumber) {
            db.setPort(port);
        } else if (keyword == u"dbname") {
            db.setDatabaseName(value);
        } else if (keyword == u"user") {
            db.setUserName(value);
        } else if (value.contains(u';')) {
            // The driver takes ';' in its options for a separator.
            throw DbError(QStringLiteral("The connection string's %1 holds a ';', which Qt's PostgreSQL driver "
                                         "cannot pass on")
                              .arg(keyword));
        } else {
            rest << keyword + u'=' + quoted(value);
        }
    }
    db.setConnectOptions(rest.join(u' '));
}

} // namespace telvoro::db
