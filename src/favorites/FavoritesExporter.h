#pragma once

#include "core/KestrovaConstants.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

class Favorite;
class FavoriteFolder;
class KestrovaDB;

// Writes a chosen part of the favourites to an exchange file in two steps: a selection that reads the records
// and counts them, then, once the user has confirmed and picked a file, doExport. Each step runs on the GUI
// thread under the busy cursor and shows its own failure.
class FavoritesExporter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int totalExportedElements READ totalExportedElements NOTIFY totalExportedElementsChanged)

public:
    explicit FavoritesExporter(QObject *parent = nullptr);
    ~FavoritesExporter() override;

    int totalExportedElements() const { return m_totalExportedElements; }

    // Every folder and every favourite.
    Q_INVOKABLE bool exportAllFavorites();
    // What lies in and under the folder, re-rooted at the top level of the file.
    Q_INVOKABLE bool exportFavoriteFolder(const QString &favoriteFolderUuid);
    // The favourites of the book in the language, at the top level of the file.
    Q_INVOKABLE bool exportFavoritesFromBook(int bookId, KestrovaConstants::Language language);
    Q_INVOKABLE bool exportFavorite(const QString &favoriteUuid);
    // Writes the selection to the local file of the URL; the selection is used up.
    Q_INVOKABLE bool doExport(const QUrl &file);

    std::vector<std::shared_ptr<FavoriteFolder>> takeFavoriteFolders();
    std::vector<std::shared_ptr<Favorite>> takeFavorites();
    void setTotalExportedElements(int count);
    void setTotalExportedElements();

signals:
    void totalExportedElementsChanged();

private:
    // Logs the step, holds the busy cursor, takes this thread's connection and empties the selection; then
    // runs `select`, sets the count and answers true, or shows the failure and answers false.
    template<typename Select>
    bool selection(const char *step, Select &&select);

    void selectAll();
    void selectFolder(const QString &favoriteFolderUuid);
    void selectBook(int bookId, KestrovaConstants::Language language);
    void selectFavorite(const QString &favoriteUuid);
    void write(const QUrl &file);

    int m_totalExportedElements = 0;
    std::shared_ptr<KestrovaDB> m_db;
    std::vector<std::shared_ptr<FavoriteFolder>> m_favoriteFolders;
    std::vector<std::shared_ptr<Favorite>> m_favorites;
};
