#pragma once

#include "core/KestrovaConstants.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include <memory>

class SearchSettings;
class UrlCreatorImpl;

// A page address for QML: made empty by the tab, filled through its properties and methods, its url
// handed to the tab's view, then destroyed. Failures of the operations that read the library are shown to
// the user and answered with false.
class UrlCreator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QueryType queryType READ queryType WRITE setQueryType)
    Q_PROPERTY(KestrovaConstants::Language language READ language WRITE setLanguage)
    Q_PROPERTY(KestrovaConstants::CatalogTab catalogTab READ catalogTab WRITE setCatalogTab)
    Q_PROPERTY(int searchId READ searchId WRITE setSearchId)
    Q_PROPERTY(int tabId READ tabId WRITE setTabId)
    Q_PROPERTY(bool findInAnotherLanguageIfNotExists READ findInAnotherLanguageIfNotExists WRITE
                   setFindInAnotherLanguageIfNotExists)
    Q_PROPERTY(QVariantList itemPath READ itemPath WRITE setItemPath)
    Q_PROPERTY(QUrl url READ toUrl WRITE fromUrl)
    Q_PROPERTY(QString string READ toString WRITE fromString)

public:
    // The page kinds; the host text of a kind is its key in lower case.
    enum QueryType {
        InvalidQuery = 0,
        OpenBook = 1,
        OpenBookSlug = 2,
        OpenBookCover = 3,
        GetBookCover = 4,
        OpenAuthor = 5,
        NewTab = 6,
        FTSearch = 7,
        GetPersonPhoto = 8,
        WBWSearch = 9,
        GlossarySearch = 10,
        Redirect = 11,
        Glossary = 12,
        Converter = 13,
        Favorites = 14,
        FavoritesSearch = 15,
    };
    Q_ENUM(QueryType)

    explicit UrlCreator(QObject *parent = nullptr);
    ~UrlCreator() override;

    UrlCreatorImpl &impl() { return *m_impl; }
    const UrlCreatorImpl &impl() const { return *m_impl; }

    QueryType queryType() const;
    void setQueryType(QueryType queryType);
    KestrovaConstants::Language language() const;
    void setLanguage(KestrovaConstants::Language language);
    KestrovaConstants::CatalogTab catalogTab() const;
    void setCatalogTab(KestrovaConstants::CatalogTab catalogTab);
    int searchId() const;
    void setSearchId(int searchId);
    int tabId() const;
    void setTabId(int tabId);
    bool findInAnotherLanguageIfNotExists() const;
    void setFindInAnotherLanguageIfNotExists(bool value);
    QVariantList itemPath() const;
    void setItemPath(const QVariantList &itemPath);

    Q_INVOKABLE void clear();
    Q_INVOKABLE int getBookId() const;
    Q_INVOKABLE int getAuthorId() const;
    Q_INVOKABLE QString getSectionCode() const;
    Q_INVOKABLE QUrl toUrl() const;
    Q_INVOKABLE bool fromUrl(const QUrl &url);
    // A book link of the maker's web site becomes a slug address; false for any other link.
    Q_INVOKABLE bool fromWebBookUrl(const QUrl &url);
    Q_INVOKABLE QString toString() const;
    Q_INVOKABLE bool fromString(const QString &url);
    Q_INVOKABLE bool isValid() const;
    Q_INVOKABLE bool processSlugMode();
    Q_INVOKABLE bool toSlugMode();
    Q_INVOKABLE bool createPath(KestrovaConstants::Language language, KestrovaConstants::CatalogTab mode,
                                const QVariant &id, KestrovaConstants::CatalogItemType type);
    Q_INVOKABLE bool tryCreateCategoryPath(KestrovaConstants::Language language, const QVariant &id,
                                           KestrovaConstants::CatalogItemType type);
    Q_INVOKABLE bool findBookWithDifferentLanguage(KestrovaConstants::Language newLanguage);
    // This address wrapped in a page that sends the view on to it.
    Q_INVOKABLE QUrl createRedirectUrl();

    void setSearch(const std::shared_ptr<SearchSettings> &settings);

    // The two host names of the maker's web site whose book links open in the program.
    static const QStringList &webSiteHosts();

private:
    std::unique_ptr<UrlCreatorImpl> m_impl;
};
