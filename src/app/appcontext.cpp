#include "app/appcontext.h"

namespace telvoro::app {

db::BaseLocation baseLocation(const AppContext &context)
{
    return db::BaseLocation{context.dataFolder, context.databaseConnInfo};
}

} // namespace telvoro::app
