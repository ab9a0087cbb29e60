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

} // namespace telvoro::db
