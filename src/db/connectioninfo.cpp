#include "db/connectioninfo.h"

#include <QRegularExpression>
#include <QUrl>

#include <libpq-fe.h>

#include <algorithm>

namespace telvoro::db {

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

namespace {

const QString kMask = QStringLiteral("****");

// A URI's user information: "scheme://user:password@".
const QRegularExpression &uriPassword()
{
    static const QRegularExpression re(QStringLiteral(R"((postgres(?:ql)?://[^:/?#@\s"']*:)([^@/\s"']*)@)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A "password" keyword with its value, quoted or not, in a keyword string
// or a URI's query.
const QRegularExpression &keywordPassword()
{
    static const QRegularExpression re(QStringLiteral(R"((\bpassword\s*=\s*)('(?:[^'\\]|\\.)*'?|[^\s&"]*))"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The passwords connInfo gives, as written and as libpq would read them.
QStringList passwordsOf(const QString &connInfo)
{
    QStringList passwords;
    const auto add = [&](const QString &password) {
        if (!password.isEmpty() && !passwords.contains(password))
            passwords << password;
    };
    // A URI's user information ends, as libpq reads it, at the first "@"
    // or "/" after the scheme; the password follows its first ":".
    const QString trimmed = connInfo.trimmed();
    for (const QString &scheme : {QStringLiteral("postgresql://"), QStringLiteral("postgres://")}) {
        if (!trimmed.startsWith(scheme, Qt::CaseInsensitive))
            continue;
        const QString rest = trimmed.mid(scheme.size());
        const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[@/]")));
        if (end < 0 || rest.at(end) != u'@')
            break;
        const qsizetype colon = rest.left(end).indexOf(u':');
        if (colon >= 0) {
            const QString password = rest.mid(colon + 1, end - colon - 1);
            add(password);
            add(QUrl::fromPercentEncoding(password.toUtf8()));
        }
        break;
    }
    for (const QRegularExpressionMatch &m : keywordPassword().globalMatch(connInfo)) {
        QString value = m.captured(2);
        add(value);
        if (value.startsWith(u'\'')) {
            value = value.mid(1);
            if (value.endsWith(u'\''))
                value.chop(1);
            add(value);
            add(QString(value)
                    .replace(QStringLiteral("\\'"), QStringLiteral("'"))
                    .replace(QStringLiteral("\\\\"), QStringLiteral("\\")));
        }
        add(QUrl::fromPercentEncoding(value.toUtf8()));
    }
    // The longest first, so a password that holds another goes whole.
    std::sort(passwords.begin(), passwords.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return passwords;
}

} // namespace

QString maskPasswords(const QString &text, const QString &connInfo)
{
    QString masked = text;
    for (const QString &password : passwordsOf(connInfo))
        masked.replace(password, kMask);
    masked.replace(uriPassword(), QStringLiteral("\\1****@"));
    masked.replace(keywordPassword(), QStringLiteral("\\1****"));
    return masked;
}

} // namespace telvoro::db
