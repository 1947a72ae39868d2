#include "app/ApplicationServices.h"

#include <atomic>

namespace {
std::atomic<Settings *> g_settings{nullptr};
std::atomic<LocationInfo *> g_locationInfo{nullptr};
std::atomic<DBThreadMngr *> g_dbThreadMngr{nullptr};
} // namespace

namespace ApplicationServices {

Settings *settings()
{
    return g_settings.load();
}

void setSettings(Settings *settings)
{
    g_settings.store(settings);
}

LocationInfo *locationInfo()
{
    return g_locationInfo.load();
}

void setLocationInfo(LocationInfo *locationInfo)
{
    g_locationInfo.store(locationInfo);
}

DBThreadMngr *dbThreadMngr()
{
    return g_dbThreadMngr.load();
}

void setDBThreadMngr(DBThreadMngr *manager)
{
    g_dbThreadMngr.store(manager);
}

} // namespace ApplicationServices
