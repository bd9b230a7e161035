// Opening a database by its location sits above the two kinds of database,
// which are both written against SqlDatabase.
#include "platform/gamekit/service/SqlDatabase.h"

#include "platform/gamekit/service/PostgresDatabase.h"
#include "platform/gamekit/service/SqliteDatabase.h"

namespace platform::gamekit {

std::shared_ptr<SqlDatabase> openSqlDatabase(const std::string& location, const SqlLimits& limits) {
    if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0)
        return std::make_shared<PostgresDatabase>(location, 16, limits);
    return std::make_shared<SqliteDatabase>(location, limits);
}

}  // namespace platform::gamekit
