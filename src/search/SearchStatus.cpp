/*
 * Ties a search to the state of the library it ran against. The constructor takes a fingerprint
 * for the search types that read the library, and isLibraryCurrent takes a new one and compares
 * the two. Both use the calling thread's database, so asking from a thread without one gives
 * stale.
 */
#include "search/SearchStatus.h"

#include "database/KestrovaDB.h"
#include "search/BookLibrarySnapshot.h"
#include "search/SearchSettings.h"

namespace {

bool takesSnapshot(const SearchSettings &settings)
{
    const KestrovaConstants::SearchType type = settings.searchType();
    return type == KestrovaConstants::FullText || type == KestrovaConstants::WordByWord;
}

// The calling thread's library; a thread without one gives no fingerprint.
QByteArray captureThreadLibrary()
{
    try {
        return BookLibrarySnapshot::capture(KestrovaDB::getThreadDB()->sqlDatabase());
    } catch (const std::exception &e) {
        qWarning("SearchStatus: no library fingerprint: %s", e.what());
        return {};
    }
}

} // namespace

SearchStatus::SearchStatus(const std::shared_ptr<const SearchSettings> &settings)
    : settings(settings)
{
    if (settings && takesSnapshot(*settings))
        librarySnapshot = captureThreadLibrary();
}

SearchStatus::~SearchStatus() = default;

KestrovaConstants::Language SearchStatus::language() const
{
    return settings ? settings->language : KestrovaConstants::InvalidLanguage;
}

bool SearchStatus::isLibraryCurrent() const
{
    if (!settings)
        return false;
    if (!takesSnapshot(*settings))
        return true;
    // Needed before the comparison: if the library cannot be read now either, both fingerprints
    // are empty and would pass as equal.
    if (librarySnapshot.isEmpty())
        return false;
    return captureThreadLibrary() == librarySnapshot;
}
