#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace telvoro::db {

// The keywords a libpq connection string or URI gives, with their values, in
// libpq's order; a password is never among them. None when it does not read.
using ConnInfoFields = QList<QPair<QString, QString>>;
std::optional<ConnInfoFields> connInfoFields(const QString &connInfo);

// `text` with every password in it shown as "****": the passwords that
// connInfo gives (read by hand, so also from a string libpq refuses, as
// written and as decoded), and any a connection string quoted in the text
// holds (a URI's "user:password@", a "password=" keyword). For every message
// that quotes a connection string or libpq's words about one, before it is
// shown, printed or logged.
QString maskPasswords(const QString &text, const QString &connInfo = {});

} // namespace telvoro::db
