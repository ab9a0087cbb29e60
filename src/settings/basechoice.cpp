/*
 * Puts the location of a call base into words for the user, and tries out a PostgreSQL connection
 * string. The description is put together from the stored location alone. The probe opens a
 * connection and asks up to three queries in turn, each one settling whether the next can be
 * asked. A database error does not leave the probe as an exception: it becomes the text of the
 * result.
 */
#include "settings/basechoice.h"

#include "db/connectioninfo.h"
#include "db/postgres.h"
#include "db/sqlite.h"

#include <QDir>
#include <QStringList>

namespace telvoro::settings {

namespace {

// Takes the first pair with the keyword. A keyword that is absent gives a null string, which the
// callers' isEmpty() treats like an empty value.
QString fieldValue(const db::ConnInfoFields &fields, const char *keyword)
{
    for (const auto &[k, v] : fields) {
        if (k == QLatin1StringView(keyword))
            return v;
    }
    return {};
}

} // namespace

QString describeBase(const db::BaseLocation &base)
{
    if (!base.onServer())
        return QStringLiteral("файлы таблиц в папке %1").arg(QDir::toNativeSeparators(base.dataFolder));
    const QString problem = db::pg::connInfoProblem(base.connInfo);
    const std::optional<db::ConnInfoFields> fields = db::connInfoFields(base.connInfo);
    // Comes before the password answer, so that one is given only for a string that did read; the
    // dereferences of fields below rely on this return too.
    if (!fields)
        return QStringLiteral("строка подключения в настройках не читается и не используется");
    if (!problem.isEmpty())
        return QStringLiteral("строка подключения в настройках содержит пароль и не используется");

    QStringList parts;
    const QString service = fieldValue(*fields, "service");
    const QString host = fieldValue(*fields, "host");
    const QString hostAddress = fieldValue(*fields, "hostaddr");
    if (!service.isEmpty())
        parts << QStringLiteral("служба %1").arg(service);
    // PostgreSQL takes a host that starts with a slash for a socket folder. The address is named
    // only where there is no host, and "this computer" only where no service is given either, as a
    // service may bring a host of its own. Host db, port 5433 and dbname calls give "PostgreSQL:
    // сервер db, порт 5433, база calls".
    if (host.startsWith(u'/'))
        parts << QStringLiteral("сокет в %1").arg(host);
    else if (!host.isEmpty() || !hostAddress.isEmpty())
        parts << QStringLiteral("сервер %1").arg(host.isEmpty() ? hostAddress : host);
    else if (service.isEmpty())
        parts << QStringLiteral("сервер на этом компьютере");
    if (const QString port = fieldValue(*fields, "port"); !port.isEmpty())
        parts << QStringLiteral("порт %1").arg(port);
    if (const QString name = fieldValue(*fields, "dbname"); !name.isEmpty())
        parts << QStringLiteral("база %1").arg(name);
    if (const QString user = fieldValue(*fields, "user"); !user.isEmpty())
        parts << QStringLiteral("пользователь %1").arg(user);
    return QStringLiteral("PostgreSQL: ") + parts.join(QStringLiteral(", "));
}

BaseProbe probeServerBase(const QString &connInfo)
{
    BaseProbe probe;
    try {
        db::pg::Connection server(connInfo);
        // Set once the constructor has returned, so the handler below can tell a connection that
        // failed from a query that failed later.
        probe.connected = true;
        // to_regclass gives NULL for a table that does not exist instead of raising an error, so a
        // base without tables is an ordinary answer here.
        const db::pg::Result who =
            server.query("SELECT current_setting('server_version'), current_database(), current_user,"
                         " to_regclass('telvoro.\"Meta\"') IS NOT NULL");
        QString text = QStringLiteral("Соединение есть: PostgreSQL %1, база «%2», пользователь «%3». ")
                           .arg(who.text(0, 0), who.text(0, 1), who.text(0, 2));
        // Must come before the next query, which would fail on a missing "Meta" table and be
        // reported as a server error.
        if (who.text(0, 3) != u"t") {
            probe.text = text + QStringLiteral("Базы звонков в ней ещё нет: она будет создана при первом "
                                               "использовании.");
            return probe;
        }
        const db::pg::Result version =
            server.query("SELECT \"Value\" FROM telvoro.\"Meta\" WHERE \"Name\" = 'SchemaVersion'");
        // A missing row, or a value that is no number, gives 0 and goes on to the counts like an
        // older format.
        const int layout = version.rows() > 0 ? version.text(0, 0).toInt() : 0;
        if (layout > db::pg::SchemaVersion) {
            probe.text = text + QStringLiteral("В ней база звонков более новой версии программы (формат %1): "
                                               "эта версия её не изменит.")
                                    .arg(layout);
            return probe;
        }
        const db::pg::Result counts =
            server.query("SELECT (SELECT count(*) FROM telvoro.\"Users\"), (SELECT count(*) FROM telvoro.\"Groups\")");
        // arg() binds to the literal before the +, so a "%1" inside a database or user name
        // already in text is not taken for a placeholder.
        probe.text = text + QStringLiteral("В ней база звонков формата %1: абонентов %2, групп %3.")
                                .arg(layout)
                                .arg(counts.text(0, 0), counts.text(0, 1));
    } catch (const db::DbError &e) {
        probe.text = probe.connected ? QStringLiteral("Сервер ответил ошибкой: %1").arg(e.message())
                                     : QStringLiteral("Нет соединения: %1").arg(e.message());
    }
    return probe;
}

} // namespace telvoro::settings
