#include "about/contact.h"

namespace telvoro::about {

// The team has no public address yet; these stand in the reserved ".test"
// domain, so no one else's mailbox or site is named.
QString contactName()
{
    return QStringLiteral("Команда Telvoro");
}

QString contactEmail()
{
    return QStringLiteral("team@telvoro.test");
}

QString siteUrl()
{
    return QStringLiteral("https://telvoro.test/");
}

QString siteText()
{
    return QStringLiteral("telvoro.test");
}

} // namespace telvoro::about
