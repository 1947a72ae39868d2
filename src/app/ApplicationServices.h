#pragma once

class DBThreadMngr;
class LocationInfo;
class Settings;

// Where the long-lived services of the application object are found by code that cannot be handed them:
// the settings object, the per-thread database access and the library paths. The application object
// registers them when it makes them and clears them when it releases them; tests register their own.
namespace ApplicationServices {

Settings *settings();
void setSettings(Settings *settings);

LocationInfo *locationInfo();
void setLocationInfo(LocationInfo *locationInfo);

DBThreadMngr *dbThreadMngr();
void setDBThreadMngr(DBThreadMngr *manager);

} // namespace ApplicationServices
