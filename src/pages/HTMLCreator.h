#pragma once

#include "core/BookEntity.h"
#include "core/KestrovaConstants.h"
#include "pages/BookMngr.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class Favorite;
class FavoriteLogic;
class KestrovaDB;
class UrlCreatorImpl;
struct BookInfo;

// Writes the HTML of every page a tab shows, as UTF-8 bytes. One object is shared by the GUI thread and
// the page jobs of the thread pool: every operation is const and keeps nothing between calls, and each
// takes the connection of the thread it runs on.
class HTMLCreator
{
public:
    // The frame of one page.
    struct InitPageSetitngs
    {
        int reserveSize = 10240; // times 256 bytes
        bool contentInner = true;
        bool displayToggles = false;
        QByteArray pageClass;
        std::vector<QByteArray> scripts;
        QByteArray onClick;
    };

    // One section to write; the entities may be copies carrying search hit markup.
    struct BookSectionData
    {
        BookSectionData(const std::shared_ptr<BookInfo> &bookInfo, const BookMngr::Item &item,
                        FavoriteLogic *favoriteLogic, int reserveSize);

        const std::shared_ptr<BookInfo> &bookInfo;
        const BookMngr::Item &item;
        FavoriteLogic *favoriteLogic;
        QString title;
        int reserveSize;
        std::vector<std::shared_ptr<const BookEntity>> entities;
    };

    // The author whose comments the library names by two slugs.
    static const QString commentAuthorSlug;
    static const QString commentAuthorShortSlug;

    HTMLCreator();

    // The calling thread's connection.
    std::shared_ptr<KestrovaDB> getDB() const;

    void initPage(QByteArray &page, const InitPageSetitngs &settings) const;
    void openDivContent(QByteArray &page) const;
    void closeDivContent(QByteArray &page) const;
    void endPage(QByteArray &page) const;

    // The reader page without text; the sections are filled in by its script.
    QByteArray getBookBase() const;
    QByteArray getNewTabPage(const UrlCreatorImpl &url) const;
    // The cover page of one edition: the book, its other editions and its imprint.
    QByteArray getBookCoverPage(const UrlCreatorImpl &url) const;

    // One section of the open book as the reader shows it, with the marks of the tab's favourites when a
    // favourites logic is given.
    QString getBookSection(const std::shared_ptr<BookInfo> &bookInfo, const std::shared_ptr<const BookMngr::Item> &item,
                           FavoriteLogic *favoriteLogic) const;
    QString getBookSection(const BookSectionData &data) const;

    // The label of an entity type for a book of the language; empty when it has none.
    static QString entityTypeLabel(KestrovaConstants::Language bookLanguage, BookEntity::Type type);

    const QByteArray m_groupSeparator;
    const QString m_qsGroupSeparator;
    const QString m_qsRussianLabel;
    const QByteArray m_russianLabel;

private:
    QString commentPlusLabel(const BookSectionData &data, const BookEntity &entity) const;
    void applyFavorites(const BookSectionData &data, const std::vector<std::shared_ptr<Favorite>> &favorites,
                        QString &output, int contentStart, int &contentEnd) const;

    static std::map<KestrovaConstants::Language, std::map<BookEntity::Type, QString>> m_entityTypeLabels;
};
