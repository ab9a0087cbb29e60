#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class QSqlDatabase;

namespace telvoro::db {

// The name of Qt's PostgreSQL driver.
inline constexpr const char *QtServerDriver = "QPSQL";

// The keywords a libpq connection string or URI gives, with their values, in
// libpq's order; a password is never among them. None when it does not read.
using ConnInfoFields = QList<QPair<QString, QString>>;
std::optional<ConnInfoFields> connInfoFields(const QString &connInfo);

// Sets a connection of Qt's PostgreSQL driver up for the base a connection
// string names: host, port, database and user go into the connection's own
// fields, every other keyword (sslmode, service, connect_timeout ...) into
// its connect options. A string that holds a password, or does not read,
// throws DbError saying so; so does a value the driver could not pass on
// unchanged.
void setUpServerConnection(QSqlDatabase &db, const QString &connInfo);

} // namespace telvoro::db
