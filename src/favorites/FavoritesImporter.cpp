#include "favorites/FavoritesImporter.h"

#include "app/ApplicationServices.h"
#include "app/OverrideCursor.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/LocalFilePath.h"
#include "core/FavoriteItemSync.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesImportData.h"
#include "favorites/FavoritesValidator.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>

#include <map>

namespace {

// Whether every folder's chain of parents ends at the top of the file. Each chain is walked once: a folder
// whose chain was seen to end is not walked again, so a long chain costs no more than its length.
bool parentsReachTheTop(const std::vector<std::shared_ptr<FavoriteFolder>> &folders,
                        const QHash<QUuid, qsizetype> &positionOf)
{
    enum State : char { Unknown, OnPath, ReachesTop };
    std::vector<State> states(folders.size(), Unknown);
    std::vector<qsizetype> path;
    for (qsizetype start = 0; start < qsizetype(folders.size()); ++start) {
        path.clear();
        qsizetype current = start;
        while (current != -1 && states[size_t(current)] == Unknown) {
            states[size_t(current)] = OnPath;
            path.push_back(current);
            const QUuid &parent = folders[size_t(current)]->parentUuid();
            current = parent.isNull() ? -1 : positionOf.value(parent, -1);
        }
        if (current != -1 && states[size_t(current)] == OnPath)
            return false;
        for (const qsizetype folder : path)
            states[size_t(folder)] = ReachesTop;
    }
    return true;
}

void showError(const std::exception &e)
{
    ApplicationServices::qShowError(QString(), QString::fromUtf8(e.what()));
}

} // namespace

FavoritesImporter::FavoritesImporter(QObject *parent)
    : QObject(parent)
{
}

FavoritesImporter::~FavoritesImporter() = default;

FavoritesImporter::Renumbered FavoritesImporter::renumber(const FavoritesImportData &data, const QUuid &targetFolder,
                                                          qint64 timeOfChange)
{
    Renumbered result;
    const FavoritesImportData::Folders &folders = data.favoriteFolders();
    QHash<QUuid, QUuid> newUuids;
    QHash<QUuid, qsizetype> positionOf;
    newUuids.reserve(qsizetype(folders.size()));
    positionOf.reserve(qsizetype(folders.size()));
    result.folders.reserve(folders.size());
    for (const std::shared_ptr<FavoriteFolder> &folder : folders) {
        if (newUuids.contains(folder->uuid())) {
            qWarning("ERROR 0x78746547");
            throw Exception(tr("Файл повреждён: uuid папок дублируются"));
        }
        positionOf.insert(folder->uuid(), qsizetype(result.folders.size()));
        auto copy = std::make_shared<FavoriteFolder>(*folder);
        copy->setUuid(QUuid::createUuid());
        copy->setTimeOfChange(timeOfChange);
        newUuids.insert(folder->uuid(), copy->uuid());
        result.folders.push_back(std::move(copy));
    }

    for (const std::shared_ptr<FavoriteFolder> &folder : folders) {
        if (!folder->parentUuid().isNull() && !newUuids.contains(folder->parentUuid()))
            throw Exception(tr("Файл повреждён: parentUuid не существует"));
    }
    // Folders that name each other as parents hang under no folder that is stored: they would be stored out
    // of every tree, and a walk down from their parents would never end.
    if (!parentsReachTheTop(folders, positionOf))
        throw Exception(tr("Файл повреждён: папки образуют цикл"));
    for (size_t i = 0; i < folders.size(); ++i) {
        const QUuid &parent = folders[i]->parentUuid();
        result.folders[i]->setParentUuid(parent.isNull() ? targetFolder : newUuids.value(parent));
    }

    result.favorites.reserve(data.favorites().size());
    for (const std::shared_ptr<Favorite> &favorite : data.favorites()) {
        auto copy = std::make_shared<Favorite>(*favorite);
        copy->setUuid(QUuid::createUuid());
        copy->setTimeOfChange(timeOfChange);
        if (favorite->folderUuid().isNull()) {
            copy->setFolderUuid(targetFolder);
        } else {
            const auto found = newUuids.constFind(favorite->folderUuid());
            if (found == newUuids.constEnd())
                throw Exception(tr("Файл повреждён: folderUuid не существует"));
            copy->setFolderUuid(*found);
        }
        result.favorites.push_back(std::move(copy));
    }
    return result;
}

bool FavoritesImporter::loadFavorites(const QUrl &file)
{
    qDebug() << "FavoritesImporter::loadFavorites" << file;
    try {
        const OverrideCursor cursor;
        m_importData = FavoritesImportData::load(localFilePath(file));
        return true;
    } catch (const std::exception &e) {
        showError(e);
        return false;
    }
}

bool FavoritesImporter::import(const QString &favoriteFolderUuid)
{
    try {
        const OverrideCursor cursor;
        doImport(favoriteFolderUuid);
        return true;
    } catch (const std::exception &e) {
        showError(e);
        return false;
    }
}

void FavoritesImporter::doImport(const QString &favoriteFolderUuid)
{
    qDebug() << "FavoritesImporter: import to folder:" << favoriteFolderUuid;
    if (!m_importData)
        throw Exception("ERROR 0x54759411");
    QUuid target;
    if (!favoriteFolderUuid.isEmpty()) {
        target = QUuid::fromString(favoriteFolderUuid);
        if (target.isNull())
            throw Exception("ERROR 0x54759415");
    }

    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    // Favourites hung under a folder that is not there would be stored out of every tree.
    if (!target.isNull())
        db->selectFavoriteFolder(target);

    // The loaded records stay as read, so that a failed import can be tried again into another folder: the
    // sections are restored on copies.
    FavoritesImportData restored;
    restored.favoriteFolders() = m_importData->favoriteFolders();
    std::map<int, std::map<KestrovaConstants::Language, std::vector<std::shared_ptr<Favorite>>>> byBook;
    for (const std::shared_ptr<Favorite> &favorite : m_importData->favorites()) {
        auto copy = std::make_shared<Favorite>(*favorite);
        byBook[copy->bookId()][copy->language()].push_back(copy);
        restored.favorites().push_back(std::move(copy));
    }

    // A book the library lacks is told as such: its slugs are not looked up, which could only say that no
    // section carries them.
    bool bookMissing = false;
    bool textChanged = false;
    FavoritesValidator validator(db);
    for (const auto &[bookId, languages] : byBook) {
        for (const auto &[language, favorites] : languages) {
            if (!validator.init(bookId, language)) {
                bookMissing = true;
                continue;
            }
            for (const std::shared_ptr<Favorite> &favorite : favorites) {
                FavoritesValidator::restoreFavoriteSection(db, *favorite);
                if (!validator.check(favorite))
                    textChanged = true;
            }
        }
    }
    if (bookMissing || textChanged) {
        QString reason;
        if (bookMissing && textChanged)
            reason = tr("нужная книга отсутствует или её содержимое было изменено!");
        else if (bookMissing)
            reason = tr("нужная книга отсутствует!");
        else
            reason = tr("содержимое книги было изменено!");
        throw Exception(tr("Не удалось импортировать избранное: ") + reason);
    }

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const Renumbered renumbered = renumber(restored, target, now);
    const FavoriteFolderConstArray folders(renumbered.folders.begin(), renumbered.folders.end());
    const FavoriteConstArray favorites(renumbered.favorites.begin(), renumbered.favorites.end());

    DBTransaction transaction(db);
    db->insertFavoriteFolders(renumbered.folders);
    db->insertFavorites(renumbered.favorites);
    db->upsertFavoriteFoldersToSync(folders, FavoriteSyncAction::Upsert);
    db->upsertFavoritesToSync(favorites, FavoriteSyncAction::Upsert);
    transaction.commit();

    FavoriteHelper *helper = ApplicationServices::favoriteHelper();
    if (!helper) {
        qWarning("FavoritesImporter: no favourites service to announce the imported records");
        return;
    }
    emit helper->favoriteFoldersAdded(folders);
    emit helper->favoritesAdded(favorites);
}
