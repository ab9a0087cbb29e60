#include "db/connectioninfo.h"

#include <libpq-fe.h>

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

} // namespace telvoro::db
