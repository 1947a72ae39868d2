#include "favorites/FavoritesExporter.h"

#include "app/ApplicationServices.h"
#include "app/OverrideCursor.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/LocalFilePath.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoritesImportData.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSet>
#include <QUuid>

#include <deque>
#include <utility>

namespace {

const KestrovaDB::SelectFavorites g_allTexts(KestrovaDB::SelectSlugs | KestrovaDB::SelectTitle
                                             | KestrovaDB::SelectNote | KestrovaDB::SelectFavoriteText);

void showError(const std::exception &e)
{
    ApplicationServices::qShowError(QString(), QString::fromUtf8(e.what()));
}

} // namespace

FavoritesExporter::FavoritesExporter(QObject *parent)
    : QObject(parent)
{
}

FavoritesExporter::~FavoritesExporter() = default;

template<typename Select>
bool FavoritesExporter::selection(const char *step, Select &&select)
{
    qDebug("FavoritesExporter::%s", step);
    try {
        const OverrideCursor cursor;
        m_db = KestrovaDB::getThreadDB();
        m_favoriteFolders.clear();
        m_favorites.clear();
        select();
        setTotalExportedElements();
        return true;
    } catch (const std::exception &e) {
        showError(e);
        return false;
    }
}

bool FavoritesExporter::exportAllFavorites()
{
    return selection("exportAllFavorites", [this] { selectAll(); });
}

bool FavoritesExporter::exportFavoriteFolder(const QString &favoriteFolderUuid)
{
    return selection("exportFavoriteFolder", [&] { selectFolder(favoriteFolderUuid); });
}

bool FavoritesExporter::exportFavoritesFromBook(int bookId, KestrovaConstants::Language language)
{
    return selection("exportFavoritesFromBook", [&] { selectBook(bookId, language); });
}

bool FavoritesExporter::exportFavorite(const QString &favoriteUuid)
{
    return selection("exportFavorite", [&] { selectFavorite(favoriteUuid); });
}

bool FavoritesExporter::doExport(const QUrl &file)
{
    qDebug() << "FavoritesExporter::doExport" << file;
    try {
        const OverrideCursor cursor;
        write(file);
        return true;
    } catch (const std::exception &e) {
        showError(e);
        return false;
    }
}

void FavoritesExporter::selectAll()
{
    m_favoriteFolders = m_db->selectFavoriteFolders(std::optional<std::vector<QUuid>>());
    m_favorites = m_db->selectFavorites(std::optional<QUuid>(), false, g_allTexts);
}

void FavoritesExporter::selectFolder(const QString &favoriteFolderUuid)
{
    qDebug() << "favoriteFolderUuid =" << favoriteFolderUuid;
    const QUuid rootUuid = QUuid::fromString(favoriteFolderUuid);
    if (rootUuid.isNull())
        throw Exception("ERROR 0xF4571246");
    std::deque<std::shared_ptr<FavoriteFolder>> queue{m_db->selectFavoriteFolder(rootUuid)};
    // Parent links that run in a circle would feed the walk for ever: each folder is taken once.
    QSet<QUuid> met{rootUuid};
    while (!queue.empty()) {
        const std::shared_ptr<FavoriteFolder> folder = std::move(queue.front());
        queue.pop_front();
        const bool isRoot = folder->uuid() == rootUuid;
        std::vector<std::shared_ptr<Favorite>> favorites = m_db->selectFavorites(folder->uuid(), false, g_allTexts);
        bool hasSubFolders = false;
        for (std::shared_ptr<FavoriteFolder> &subFolder : m_db->selectFavoriteFolders(folder->uuid())) {
            if (met.contains(subFolder->uuid())) {
                qWarning() << "FavoritesExporter: folder" << subFolder->uuid() << "met again under" << folder->uuid()
                           << "- the folders form a loop";
                continue;
            }
            met.insert(subFolder->uuid());
            queue.push_back(std::move(subFolder));
            hasSubFolders = true;
        }
        if (favorites.empty() && !hasSubFolders) {
            if (isRoot)
                throw Exception(QCoreApplication::translate("Kestrova", "Нечего экспортировать!", "FavoritesExporter"));
            continue;
        }
        // The folder's content lands at the top level of the file.
        if (isRoot) {
            for (const std::shared_ptr<Favorite> &favorite : favorites)
                favorite->setFolderUuid(QUuid());
        } else {
            if (folder->parentUuid() == rootUuid)
                folder->setParentUuid(QUuid());
            m_favoriteFolders.push_back(folder);
        }
        m_favorites.insert(m_favorites.end(), std::make_move_iterator(favorites.begin()),
                           std::make_move_iterator(favorites.end()));
    }
}

void FavoritesExporter::selectBook(int bookId, KestrovaConstants::Language language)
{
    qDebug() << "bookId =" << bookId << "language =" << language;
    m_favorites = m_db->selectFavorites(bookId, language);
    for (const std::shared_ptr<Favorite> &favorite : m_favorites)
        favorite->setFolderUuid(QUuid());
}

void FavoritesExporter::selectFavorite(const QString &favoriteUuid)
{
    qDebug() << "favoriteUuid =" << favoriteUuid;
    const std::shared_ptr<Favorite> favorite = m_db->selectFavorite(QUuid::fromString(favoriteUuid), g_allTexts);
    favorite->setFolderUuid(QUuid());
    m_favorites.push_back(favorite);
}

void FavoritesExporter::write(const QUrl &file)
{
    const FavoritesImportData data(takeFavoriteFolders(), takeFavorites());
    data.save(m_db, localFilePath(file));
    ApplicationServices::showInformation(
        QCoreApplication::translate("Kestrova", "Экспорт завершён!", "FavoritesExporter"),
        QCoreApplication::translate("Kestrova", "Экспортировано элементов: %1", "FavoritesExporter")
            .arg(m_totalExportedElements));
}

std::vector<std::shared_ptr<FavoriteFolder>> FavoritesExporter::takeFavoriteFolders()
{
    return std::exchange(m_favoriteFolders, {});
}

std::vector<std::shared_ptr<Favorite>> FavoritesExporter::takeFavorites()
{
    return std::exchange(m_favorites, {});
}

void FavoritesExporter::setTotalExportedElements(int count)
{
    if (count == m_totalExportedElements)
        return;
    m_totalExportedElements = count;
    emit totalExportedElementsChanged();
}

void FavoritesExporter::setTotalExportedElements()
{
    setTotalExportedElements(int(m_favoriteFolders.size() + m_favorites.size()));
}
