#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <vector>

class Favorite;
class FavoriteFolder;
class FavoritesImportData;

// Brings the folders and favourites of an exchange file into the library under a chosen folder: every quoted
// passage checked against its book, new identities, one transaction that journals every record for the
// account sync, then the favourites service announces them. The import dialog makes one per file.
class FavoritesImporter : public QObject
{
    Q_OBJECT

public:
    // The file's tree as it will be stored: copies of the loaded records with new identities, hung under the
    // target folder (null for the top level), all with one time of change. Throws when folder uuids repeat,
    // when a parent or a favourite's folder is not a folder of the file, and when parent links form a loop.
    struct Renumbered
    {
        std::vector<std::shared_ptr<FavoriteFolder>> folders;
        std::vector<std::shared_ptr<Favorite>> favorites;
    };
    static Renumbered renumber(const FavoritesImportData &data, const QUuid &targetFolder, qint64 timeOfChange);

    explicit FavoritesImporter(QObject *parent = nullptr);
    ~FavoritesImporter() override;

    // Reads the exchange file; a failure is shown and keeps the file loaded before.
    Q_INVOKABLE bool loadFavorites(const QUrl &file);
    // Imports the loaded file under the folder (an empty text: the top level); a failure is shown, stores
    // nothing and keeps the file loaded as read, so another folder may be tried.
    Q_INVOKABLE bool import(const QString &favoriteFolderUuid);

private:
    void doImport(const QString &favoriteFolderUuid);

    std::shared_ptr<FavoritesImportData> m_importData;
};
