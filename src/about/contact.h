#pragma once

#include <QString>

namespace telvoro::about {

// Who stands behind the program, as the About window names them.
QString contactName();
QString contactEmail();
// The site's full address and the short form shown for it.
QString siteUrl();
QString siteText();

} // namespace telvoro::about
