#include "common/FuzzSupport.h"

#include <core/Favorite.h>
#include <core/FavoriteFolder.h>
#include <favorites/FavoritesImportData.h>
#include <favorites/FavoritesImporter.h>

#include <QHash>
#include <QSet>
#include <QUuid>

namespace {

const QUuid g_target(QStringLiteral("5d1c7a52-2b1e-4f3a-8c9d-0123456789ab"));
constexpr qint64 g_time = 1704067200000;

// What the import stores of an accepted file: as many records as the file holds, all new, each folder under
// the target or under another folder of the result, with no circle among them, every favourite in the
// target or in one of them. A breach is a finding.
void checkStoredTree(const FavoritesImportData &file, const FavoritesImporter::Renumbered &result)
{
    if (result.folders.size() != file.favoriteFolders().size() || result.favorites.size() != file.favorites().size())
        qFatal("renumber lost or added records");
    QHash<QUuid, QUuid> parentOf;
    for (const auto &folder : result.folders) {
        if (folder->uuid().isNull() || folder->uuid() == g_target || parentOf.contains(folder->uuid()))
            qFatal("renumber gave a folder no new uuid of its own");
        if (folder->timeOfChange() != g_time)
            qFatal("renumber left a folder's time of change");
        parentOf.insert(folder->uuid(), folder->parentUuid());
    }
    // Each chain is walked up to the target or to a folder already known to reach it.
    QSet<QUuid> reachesTarget{g_target};
    for (const auto &folder : result.folders) {
        QSet<QUuid> path;
        QUuid current = folder->uuid();
        while (!reachesTarget.contains(current)) {
            if (path.contains(current) || !parentOf.contains(current))
                qFatal("a stored folder would hang under no stored folder");
            path.insert(current);
            current = parentOf.value(current);
        }
        reachesTarget.unite(path);
    }
    for (const auto &favorite : result.favorites) {
        if (favorite->folderUuid() != g_target && !parentOf.contains(favorite->folderUuid()))
            qFatal("a stored favourite would be in no stored folder");
        if (favorite->timeOfChange() != g_time)
            qFatal("renumber left a favourite's time of change");
    }
}

} // namespace

// A favourites exchange file as the import reads it: the file checked on its own, then its tree given new
// identities under a folder of the library, which refuses repeated, missing and circular folder links.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    return Fuzz::run([&] {
        const std::shared_ptr<FavoritesImportData> file =
            FavoritesImportData::parse(bytes, QStringLiteral("favourites.kbm"));
        checkStoredTree(*file, FavoritesImporter::renumber(*file, g_target, g_time));
    });
}
