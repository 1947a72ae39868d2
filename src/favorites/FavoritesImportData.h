#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <vector>

class Favorite;
class FavoriteFolder;
class KestrovaDB;
class SelectedPosition;

// The favourites exchange file in memory: the folders and the favourites, in the order they were built or
// read. The file is compact UTF-8 JSON {"favoriteCatalogs": folder table, "favorites": favourites table}
// whose tables are JsonTables; positions travel as {"offset": n, "sectionSlug": "..."}.
class FavoritesImportData
{
public:
    using Folders = std::vector<std::shared_ptr<FavoriteFolder>>;
    using Favorites = std::vector<std::shared_ptr<Favorite>>;

    // A file larger than this is no exchange file (one of a whole library takes a few MiB).
    static constexpr qint64 maximumFileSize = 64 * 1024 * 1024;

    FavoritesImportData() = default;
    FavoritesImportData(Folders &&favoriteFolders, Favorites &&favorites);

    Folders &favoriteFolders() { return m_favoriteFolders; }
    const Folders &favoriteFolders() const { return m_favoriteFolders; }
    Favorites &favorites() { return m_favorites; }
    const Favorites &favorites() const { return m_favorites; }

    // Writes the file, completing the favourites' missing slugs and texts from the library in place. The file
    // is replaced whole or not at all.
    void save(const std::shared_ptr<KestrovaDB> &db, const QString &path) const;
    // Reads and checks a file; only a regular file up to maximumFileSize is read.
    static std::shared_ptr<FavoritesImportData> load(const QString &path);
    // What load does with the file's bytes; `path` only names the file in the messages.
    static std::shared_ptr<FavoritesImportData> parse(const QByteArray &bytes, const QString &path);

    // Throws "ERROR 0xC4876413" for a position without a slug.
    static QJsonObject selectedPositionToJson(const SelectedPosition &position);
    // Sets the slug and the offset; the other fields stay as they were.
    static void selectedPositionFromJson(const QJsonValue &value, SelectedPosition &position);

private:
    Folders m_favoriteFolders;
    Favorites m_favorites;
};
