/*
 * Tells whether the library is read-only and keeps the optimize-error flag in the library's
 * settings, reading and writing it through the database connection of the calling thread.
 */
#include "indexing/LibraryIndex.h"

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"

#include <thread>

namespace {

constexpr int g_busyTimeoutMs = 60000;

} // namespace

LibraryIndex::LibraryIndex(const QString &optimizeErrorKey, QObject *parent)
    : SearchIndex(parent)
    , m_optimizeErrorKey(optimizeErrorKey)
{
}

bool LibraryIndex::immutableLibrary() const
{
    const LocationInfo *locations = ApplicationServices::locationInfo();
    // Without location info the library counts as writable.
    return locations && locations->isPreparedLibrary();
}

bool LibraryIndex::optimizeError() const
{
    // A flag that was never stored reads as false.
    return db()->getSettingsValue(m_optimizeErrorKey, false).toBool();
}

void LibraryIndex::setOptimizeError(bool value)
{
    db()->setSettingsValue(m_optimizeErrorKey, value);
}

std::shared_ptr<KestrovaDB> LibraryIndex::db() const
{
    return ApplicationServices::dbThreadMngr()->getDatabase(std::this_thread::get_id(), true, g_busyTimeoutMs);
}
