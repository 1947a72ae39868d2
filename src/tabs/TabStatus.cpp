#include "tabs/TabStatus.h"

#include "app/ApplicationServices.h"
#include "database/KestrovaDB.h"
#include "tabs/PageStatus.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/TabStatusMngr.h"
#include "tabs/TabWebChannel.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QQmlEngine>

#include <exception>

using KC = KestrovaConstants;

namespace {

bool samePath(const std::vector<ParentHierarchyItem> &a, const std::vector<ParentHierarchyItem> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type || a[i].id != b[i].id)
            return false;
    }
    return true;
}

KC::Catalog catalogOfLanguage(KC::Language language)
{
    switch (language) {
    case KC::English:
        return KC::EnglishCatalog;
    case KC::Russian:
        return KC::RussianCatalog;
    case KC::Sanskrit:
        return KC::SanskritCatalog;
    default:
        return KC::InvalidCatalog;
    }
}

} // namespace

TabStatus::TabStatus(QObject *parent)
    : QObject(parent)
{
    if (TabStatusMngr *manager = ApplicationServices::tabStatusMngr())
        m_id = manager->add(this);
    else
        qWarning("TabStatus: no tab registry");
    m_webChannel = new TabWebChannel(this);
    m_searchDataStorage = new SearchDataStorage(this);
    const auto interfaceLanguage = static_cast<KC::Language>(ApplicationServices::interfaceLanguage());
    if (const KC::Catalog catalog = catalogOfLanguage(interfaceLanguage); catalog != KC::InvalidCatalog)
        m_catalog = catalog;
    m_catalogLanguage = interfaceLanguage;
    m_lastBookCatalogLanguage = interfaceLanguage;
}

TabStatus::~TabStatus()
{
    if (TabStatusMngr *manager = ApplicationServices::tabStatusMngr(); manager && m_id != 0)
        manager->erase(m_id);
}

void TabStatus::setTabItem(QObject *tabItem)
{
    if (tabItem == m_tabItem)
        return;
    m_tabItem = tabItem;
    emit tabItemChanged();
}

void TabStatus::setPageLoading(bool pageLoading)
{
    if (pageLoading == m_pageLoading)
        return;
    m_pageLoading = pageLoading;
    tabLog() << "Page loading status:" << (pageLoading ? "true" : "false");
    emit pageLoadingChanged();
}

void TabStatus::setWebViewActiveFocus(bool webViewActiveFocus)
{
    if (webViewActiveFocus == m_webViewActiveFocus)
        return;
    m_webViewActiveFocus = webViewActiveFocus;
    emit webViewActiveFocusChanged();
}

void TabStatus::setUrl(const QUrl &url)
{
    m_address = UrlCreatorImpl::fromUrl(url);
    const bool pathEqual = samePath(m_itemPath.items(), m_address.parentHierarchyItems());
    if (pathEqual && m_url == url)
        return;
    tabLog() << "URL changed:" << url;

    if (m_address.queryType == UrlCreator::InvalidQuery || m_address.language() == KC::InvalidLanguage) {
        qCritical("Parse URL error (0x54256972)");
        PageStatus::qShowError(tr("Ошибка 0x54256972"));
    } else if (m_address.queryType == UrlCreator::OpenBookSlug) {
        try {
            m_address.processSlugMode(db());
        } catch (const std::exception &e) {
            qWarning("Process slug error: %s", e.what());
            PageStatus::qShowError(QString::fromUtf8(e.what()));
            return;
        }
    }

    m_url = url;
    setPath(std::vector<ParentHierarchyItem>(m_address.parentHierarchyItems()));

    switch (m_address.queryType) {
    case UrlCreator::FTSearch:
    case UrlCreator::WBWSearch:
    case UrlCreator::GlossarySearch:
        // The search pages set their own search data.
        break;
    case UrlCreator::Favorites:
    case UrlCreator::FavoritesSearch:
        m_searchDataStorage->clear();
        break;
    default:
        m_searchDataStorage->tryRestoreSearchData(m_address);
    }

    followCatalog();
    emit urlChanged();
    if (!pathEqual)
        emit itemPathChanged();
}

void TabStatus::followCatalog()
{
    KC::Catalog catalog = m_catalog;
    if (m_address.queryType == UrlCreator::WBWSearch) {
        catalog = KC::WordByWordCatalog;
    } else if (m_address.queryType == UrlCreator::GlossarySearch) {
        catalog = KC::GlossaryCatalog;
    } else {
        switch (m_address.queryType == UrlCreator::FTSearch ? KC::Categories : m_address.catalogTab) {
        case KC::Categories:
        case KC::Authors:
        case KC::Names:
            catalog = catalogOfLanguage(m_address.language());
            if (catalog == KC::InvalidCatalog) {
                qWarning("Invalid language 0x16546488");
                catalog = m_catalog;
            }
            break;
        case KC::Glossaries:
        case KC::GlossariesNames:
            catalog = KC::GlossaryCatalog;
            break;
        case KC::AllFavorites:
        case KC::FavoritesByBooks:
            catalog = KC::FavoritesCatalog;
            break;
        default:
            break;
        }
    }
    setCatalog(catalog);
}

const QVariantList &TabStatus::itemPath()
{
    return m_itemPath.variantList();
}

const std::vector<ParentHierarchyItem> &TabStatus::parentHierarchyItems()
{
    return m_itemPath.items();
}

void TabStatus::setPath(std::vector<ParentHierarchyItem> &&items)
{
    m_itemPath.setItems(std::move(items));
    m_itemPath.refreshIds();
}

void TabStatus::setItemPath(std::vector<ParentHierarchyItem> &&items)
{
    if (samePath(m_itemPath.items(), items))
        return;
    m_address.setItemPath(items);
    m_url = m_address.toUrl(m_id);
    setPath(std::move(items));
    tabLog() << "Item path changed:" << m_url;
    emit urlChanged();
    emit itemPathChanged();
}

QString TabStatus::favoriteItemUuid() const
{
    const QUuid &uuid = m_itemPath.favoriteItemUuid();
    return uuid.isNull() ? QString() : uuid.toString(QUuid::WithoutBraces);
}

void TabStatus::setLanguage(KC::Language language)
{
    if (language == m_language)
        return;
    m_language = language;
    emit languageChanged();
}

void TabStatus::setCatalog(KC::Catalog catalog)
{
    if (catalog == m_catalog)
        return;
    m_catalog = catalog;
    emit catalogChanged();
}

void TabStatus::setCatalogTab(KC::CatalogTab catalogTab)
{
    if (catalogTab == m_catalogTab)
        return;
    m_catalogTab = catalogTab;
    emit catalogTabChanged();
}

void TabStatus::setCatalogLanguage(KC::Language catalogLanguage)
{
    if (catalogLanguage == m_catalogLanguage)
        return;
    m_catalogLanguage = catalogLanguage;
    emit catalogLanguageChanged();
}

void TabStatus::setPageLogic(QObject *pageLogic)
{
    if (pageLogic == m_pageLogic)
        return;
    if (m_pageLogic)
        disconnect(m_pageLogic, &QObject::destroyed, this, &TabStatus::pageLogicDestroyed);
    if (pageLogic)
        connect(pageLogic, &QObject::destroyed, this, &TabStatus::pageLogicDestroyed);
    m_pageLogic = pageLogic;
    emit pageLogicChanged();
}

void TabStatus::pageLogicDestroyed()
{
    if (sender() != m_pageLogic)
        return;
    m_pageLogic = nullptr;
    emit pageLogicChanged();
}

void TabStatus::setPageStatus(PageStatus *pageStatus)
{
    if (pageStatus == m_pageStatus)
        return;
    if (m_pageStatus)
        disconnect(m_pageStatus, &QObject::destroyed, this, &TabStatus::pageStatusDestroyed);
    if (pageStatus)
        connect(pageStatus, &QObject::destroyed, this, &TabStatus::pageStatusDestroyed);
    m_pageStatus = pageStatus;
    emit pageStatusChanged();
}

void TabStatus::pageStatusDestroyed()
{
    if (sender() != m_pageStatus)
        return;
    m_pageStatus = nullptr;
    emit pageStatusChanged();
}

UrlCreator::QueryType TabStatus::pageStatusType() const
{
    return m_pageStatus ? m_pageStatus->type() : UrlCreator::InvalidQuery;
}

bool TabStatus::pageStatusIsSearch() const
{
    const UrlCreator::QueryType type = pageStatusType();
    return type == UrlCreator::FTSearch || type == UrlCreator::WBWSearch || type == UrlCreator::GlossarySearch;
}

void TabStatus::setLastBookCatalogLanguage(KC::Language language)
{
    if (language == m_lastBookCatalogLanguage)
        return;
    m_lastBookCatalogLanguage = language;
    emit lastBookCatalogLanguageChanged();
}

void TabStatus::setBookMode(bool bookMode)
{
    if (bookMode == m_bookMode)
        return;
    m_bookMode = bookMode;
    emit bookModeChanged();
}

QDebug TabStatus::tabLog() const
{
    QDebug debug = QMessageLogger().debug();
    debug.nospace() << "TabStatus(" << m_id << "):";
    return debug.space();
}

std::shared_ptr<KestrovaDB> TabStatus::db() const
{
    return PageStatus::getDB();
}

UrlCreator *TabStatus::newUrlCreator() const
{
    auto *creator = new UrlCreator(nullptr);
    QQmlEngine::setObjectOwnership(creator, QQmlEngine::JavaScriptOwnership);
    return creator;
}

void TabStatus::openBookCover(KC::Language language, KC::CatalogTab catalogTab, const QVariantList &itemPath)
{
    openPage(UrlCreator::OpenBookCover, language, catalogTab,
             ParentHierarchyItem::parentHierarchyItemsFromVariant(itemPath));
}

void TabStatus::openAuthor(KC::Language language, KC::CatalogTab catalogTab, const QVariantList &itemPath)
{
    openPage(UrlCreator::OpenAuthor, language, catalogTab,
             ParentHierarchyItem::parentHierarchyItemsFromVariant(itemPath));
}

void TabStatus::openBasePage()
{
    openPage(UrlCreator::NewTab, m_language);
}

void TabStatus::openGlossary(KC::CatalogTab catalogTab, const QVariantList &itemPath, int categoryId)
{
    std::vector<ParentHierarchyItem> items = ParentHierarchyItem::parentHierarchyItemsFromVariant(itemPath);
    if (catalogTab == KC::GlossariesNames)
        items.emplace_back(KC::Category, categoryId);
    openPage(UrlCreator::Glossary, KC::English, catalogTab, std::move(items));
}

void TabStatus::openConverter()
{
    openPage(UrlCreator::Converter, m_language);
}

void TabStatus::openAllFavorites()
{
    // The root folder.
    openPage(UrlCreator::Favorites, KC::English, KC::AllFavorites, {{KC::FavoriteFolder, QString()}}, m_id);
}

void TabStatus::openFavoritesByBooks(KC::Language language)
{
    openPage(UrlCreator::Favorites, language, KC::FavoritesByBooks, {}, m_id);
}

void TabStatus::openFavoriteFolder(KC::Language language, KC::CatalogTab catalogTab, const QVariantList &itemPath)
{
    openPage(UrlCreator::Favorites, language, catalogTab,
             ParentHierarchyItem::parentHierarchyItemsFromVariant(itemPath), m_id);
}

void TabStatus::openPage(UrlCreator::QueryType kind, KC::Language language, KC::CatalogTab catalogTab,
                         std::vector<ParentHierarchyItem> &&items, int tabId)
{
    UrlCreatorImpl address;
    address.queryType = kind;
    address.setLanguage(language);
    address.catalogTab = catalogTab;
    address.tabId = tabId;
    address.setItemPath(std::move(items));
    invokeOpenUrl(address.toUrl());
}

void TabStatus::openUrl(const QUrl &url)
{
    invokeOpenUrl(url);
}

void TabStatus::openUrl(const QString &url)
{
    invokeOpenUrl(url);
}

void TabStatus::invokeOpenUrl(const QVariant &url)
{
    if (!m_tabItem) {
        qWarning() << "TabStatus: no tab item to open" << url;
        return;
    }
    QMetaObject::invokeMethod(m_tabItem, "openUrl", Qt::AutoConnection, Q_ARG(QVariant, url));
}
