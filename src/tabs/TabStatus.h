#pragma once

#include "core/ItemPathCachedEx.h"
#include "core/KestrovaConstants.h"
#include "pages/UrlCreator.h"
#include "pages/UrlCreatorImpl.h"

#include <QDebug>
#include <QObject>
#include <QUrl>
#include <QVariantList>

#include <memory>
#include <vector>

class KestrovaDB;
class PageStatus;
class SearchDataStorage;
class TabWebChannel;

// The state of one tab: its id, the address its page view shows and the catalogue path drawn from it, the
// catalogue its side panel shows, and the page logic and page state QML made for the current page. Every
// navigation reaches setUrl twice (from the content scheme handler and from the view's URL), so setUrl
// does nothing the second time.
class TabStatus : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("tabs/PageStatus.h")
    Q_MOC_INCLUDE("tabs/SearchDataStorage.h")
    Q_MOC_INCLUDE("tabs/TabWebChannel.h")
    Q_PROPERTY(int id READ id CONSTANT)
    Q_PROPERTY(QObject *tabItem READ tabItem WRITE setTabItem NOTIFY tabItemChanged)
    Q_PROPERTY(TabWebChannel *webChannel READ webChannel CONSTANT)
    Q_PROPERTY(SearchDataStorage *searchDataStorage READ searchDataStorage CONSTANT)
    Q_PROPERTY(bool pageLoading READ pageLoading WRITE setPageLoading NOTIFY pageLoadingChanged)
    Q_PROPERTY(bool webViewActiveFocus READ webViewActiveFocus WRITE setWebViewActiveFocus
                   NOTIFY webViewActiveFocusChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool urlHasFragment READ urlHasFragment NOTIFY urlChanged)
    Q_PROPERTY(UrlCreator::QueryType pageType READ pageType NOTIFY urlChanged)
    Q_PROPERTY(QVariantList itemPath READ itemPath NOTIFY itemPathChanged)
    Q_PROPERTY(int authorId READ authorId NOTIFY itemPathChanged)
    Q_PROPERTY(int bookId READ bookId NOTIFY itemPathChanged)
    Q_PROPERTY(QString sectionCode READ sectionCode NOTIFY itemPathChanged)
    Q_PROPERTY(int srItemId READ srItemId NOTIFY itemPathChanged)
    Q_PROPERTY(bool hasSrItemId READ hasSrItemId NOTIFY itemPathChanged)
    Q_PROPERTY(QString favoriteItemUuid READ favoriteItemUuid NOTIFY itemPathChanged)
    Q_PROPERTY(KestrovaConstants::Language language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(KestrovaConstants::Catalog catalog READ catalog WRITE setCatalog NOTIFY catalogChanged)
    Q_PROPERTY(KestrovaConstants::CatalogTab catalogTab READ catalogTab WRITE setCatalogTab NOTIFY catalogTabChanged)
    Q_PROPERTY(KestrovaConstants::Language catalogLanguage READ catalogLanguage WRITE setCatalogLanguage
                   NOTIFY catalogLanguageChanged)
    Q_PROPERTY(KestrovaConstants::Language pageLanguage READ pageLanguage NOTIFY urlChanged)
    Q_PROPERTY(QObject *pageLogic READ pageLogic WRITE setPageLogic NOTIFY pageLogicChanged)
    Q_PROPERTY(PageStatus *pageStatus READ pageStatus WRITE setPageStatus NOTIFY pageStatusChanged)
    Q_PROPERTY(UrlCreator::QueryType pageStatusType READ pageStatusType NOTIFY pageStatusChanged)
    Q_PROPERTY(bool pageStatusIsSearch READ pageStatusIsSearch NOTIFY pageStatusChanged)
    Q_PROPERTY(KestrovaConstants::Language lastBookCatalogLanguage READ lastBookCatalogLanguage
                   WRITE setLastBookCatalogLanguage NOTIFY lastBookCatalogLanguageChanged)
    Q_PROPERTY(bool bookMode READ bookMode WRITE setBookMode NOTIFY bookModeChanged)
    Q_PROPERTY(KestrovaConstants::CatalogTab bookOfCatalog READ bookOfCatalog NOTIFY urlChanged)

public:
    explicit TabStatus(QObject *parent = nullptr);
    ~TabStatus() override;

    int id() const { return m_id; }
    QObject *tabItem() const { return m_tabItem; }
    void setTabItem(QObject *tabItem);
    TabWebChannel *webChannel() const { return m_webChannel; }
    SearchDataStorage *searchDataStorage() const { return m_searchDataStorage; }
    bool pageLoading() const { return m_pageLoading; }
    void setPageLoading(bool pageLoading);
    bool webViewActiveFocus() const { return m_webViewActiveFocus; }
    void setWebViewActiveFocus(bool webViewActiveFocus);

    const QUrl &url() const { return m_url; }
    void setUrl(const QUrl &url);
    bool urlHasFragment() const { return m_url.hasFragment(); }
    // The page address parsed from the URL.
    const UrlCreatorImpl &address() const { return m_address; }
    UrlCreator::QueryType pageType() const { return m_address.queryType; }
    KestrovaConstants::Language pageLanguage() const { return m_address.language(); }
    KestrovaConstants::CatalogTab bookOfCatalog() const { return m_address.catalogTab; }

    // The catalogue path in its two forms.
    const QVariantList &itemPath();
    const std::vector<ParentHierarchyItem> &parentHierarchyItems();
    // A new path for the page shown, without loading anything (the reader follows the reading position).
    void setItemPath(std::vector<ParentHierarchyItem> &&items);
    int authorId() const { return m_itemPath.authorId(); }
    int bookId() const { return m_itemPath.bookId(); }
    const QString &sectionCode() const { return m_itemPath.sectionCode(); }
    int srItemId() const { return m_itemPath.srItemId(); }
    bool hasSrItemId() const { return m_itemPath.hasSrItemId(); }
    QString favoriteItemUuid() const;

    KestrovaConstants::Language language() const { return m_language; }
    void setLanguage(KestrovaConstants::Language language);
    KestrovaConstants::Catalog catalog() const { return m_catalog; }
    void setCatalog(KestrovaConstants::Catalog catalog);
    KestrovaConstants::CatalogTab catalogTab() const { return m_catalogTab; }
    void setCatalogTab(KestrovaConstants::CatalogTab catalogTab);
    KestrovaConstants::Language catalogLanguage() const { return m_catalogLanguage; }
    void setCatalogLanguage(KestrovaConstants::Language catalogLanguage);
    QObject *pageLogic() const { return m_pageLogic; }
    void setPageLogic(QObject *pageLogic);
    PageStatus *pageStatus() const { return m_pageStatus; }
    void setPageStatus(PageStatus *pageStatus);
    UrlCreator::QueryType pageStatusType() const;
    bool pageStatusIsSearch() const;
    KestrovaConstants::Language lastBookCatalogLanguage() const { return m_lastBookCatalogLanguage; }
    void setLastBookCatalogLanguage(KestrovaConstants::Language language);
    bool bookMode() const { return m_bookMode; }
    void setBookMode(bool bookMode);

    // A debug line that names the tab.
    QDebug tabLog() const;
    // The library connection of the GUI thread.
    std::shared_ptr<KestrovaDB> db() const;

    Q_INVOKABLE UrlCreator *newUrlCreator() const;
    Q_INVOKABLE void openBookCover(KestrovaConstants::Language language, KestrovaConstants::CatalogTab catalogTab,
                                   const QVariantList &itemPath);
    Q_INVOKABLE void openAuthor(KestrovaConstants::Language language, KestrovaConstants::CatalogTab catalogTab,
                                const QVariantList &itemPath);
    Q_INVOKABLE void openBasePage();
    Q_INVOKABLE void openGlossary(KestrovaConstants::CatalogTab catalogTab, const QVariantList &itemPath,
                                  int categoryId);
    Q_INVOKABLE void openConverter();
    Q_INVOKABLE void openAllFavorites();
    Q_INVOKABLE void openFavoritesByBooks(KestrovaConstants::Language language);
    Q_INVOKABLE void openFavoriteFolder(KestrovaConstants::Language language, KestrovaConstants::CatalogTab catalogTab,
                                        const QVariantList &itemPath);
    // Asks the tab item to navigate there.
    Q_INVOKABLE void openUrl(const QUrl &url);
    Q_INVOKABLE void openUrl(const QString &url);

signals:
    void pageLoadingChanged();
    void webViewActiveFocusChanged();
    void urlChanged();
    void tabItemChanged();
    void itemPathChanged();
    void languageChanged();
    void catalogChanged();
    void catalogTabChanged();
    void catalogLanguageChanged();
    void pageLogicChanged();
    void pageStatusChanged();
    void lastBookCatalogLanguageChanged();
    void bookModeChanged();

private slots:
    void pageLogicDestroyed();
    void pageStatusDestroyed();

private:
    // Asks the tab item to open the page built from these; no tab id unless given.
    void openPage(UrlCreator::QueryType kind, KestrovaConstants::Language language,
                  KestrovaConstants::CatalogTab catalogTab = KestrovaConstants::InvalidCatalogTab,
                  std::vector<ParentHierarchyItem> &&items = {}, int tabId = 0);
    void invokeOpenUrl(const QVariant &url);
    void setPath(std::vector<ParentHierarchyItem> &&items);
    void followCatalog();

    int m_id = 0;
    QObject *m_tabItem = nullptr;
    TabWebChannel *m_webChannel = nullptr;
    SearchDataStorage *m_searchDataStorage = nullptr;
    bool m_pageLoading = false;
    bool m_webViewActiveFocus = false;
    QUrl m_url;
    UrlCreatorImpl m_address;
    ItemPathCachedEx m_itemPath;
    KestrovaConstants::Language m_language = KestrovaConstants::InvalidLanguage;
    KestrovaConstants::Catalog m_catalog = KestrovaConstants::RussianCatalog;
    KestrovaConstants::CatalogTab m_catalogTab = KestrovaConstants::Categories;
    KestrovaConstants::Language m_catalogLanguage = KestrovaConstants::InvalidLanguage;
    QObject *m_pageLogic = nullptr;
    PageStatus *m_pageStatus = nullptr;
    KestrovaConstants::Language m_lastBookCatalogLanguage = KestrovaConstants::InvalidLanguage;
    bool m_bookMode = false;
};
