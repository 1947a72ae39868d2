/*
 * Holds what implementations of the sync interface share: construction sets the retry wait and
 * registers the signals' argument types with Qt.
 */
#include "favorites/IFavoritesSyncApi.h"

#include "core/Favorite.h"
#include "update/UpdateConnectionRetry.h"

IFavoritesSyncApi::IFavoritesSyncApi(QObject *parent)
    : QObject(parent)
    , m_retryAfterFallback(g_retryAfterFallbackMs)
{
    registerMetaTypes();
}

IFavoritesSyncApi::~IFavoritesSyncApi() = default;

void IFavoritesSyncApi::registerMetaTypes()
{
    // Under the names the signals spell, for queued connections and the meta-object's lookups.
    qRegisterMetaType<IFavoritesSyncApi::SyncStatusInfo>("IFavoritesSyncApi::SyncStatusInfo");
    qRegisterMetaType<FavoriteTimeOfChangeInfoMap>("FavoriteTimeOfChangeInfoMap");
    qRegisterMetaType<FavoritePtr>("FavoritePtr");
    FavoriteHelper::registerMetaTypes();
}

// An empty result means the last error was not a turned-away request; implementations that can
// recognise one override this.
std::optional<std::chrono::milliseconds> IFavoritesSyncApi::turnedAway() const
{
    return std::nullopt;
}
