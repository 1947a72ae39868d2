/*
 * Gives QML a page address by passing its calls on to a UrlCreatorImpl, which holds the state and
 * does the work. Plain getters and setters forward directly. Operations that read the library go
 * through reported(), which fetches the database and turns an exception into false;
 * findBookWithDifferentLanguage() does the same by itself but only logs. fromUrl() and
 * fromString() replace the held value whole.
 */
#include "pages/UrlCreator.h"

#include "app/ApplicationIdentity.h"
#include "app/ApplicationServices.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "pages/UrlCreatorImpl.h"

namespace {

// Runs a library operation for QML: a failure is logged, shown to the user and answered with false.
template<typename Operation>
bool reported(const char *name, Operation &&operation)
{
    try {
        // The database is fetched inside the try, so a failure to get it is reported like one of
        // the operation itself. Only std::exception and classes derived from it are caught.
        operation(KestrovaDB::getThreadDB());
        return true;
    } catch (const std::exception &e) {
        qWarning("%s: %s", name, e.what());
        ApplicationServices::qShowError(QString(), QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace

UrlCreator::UrlCreator(QObject *parent)
    : QObject(parent)
    , m_impl(std::make_unique<UrlCreatorImpl>())
{
}

// Defined here because the header only declares UrlCreatorImpl, and unique_ptr needs the whole
// type to delete it.
UrlCreator::~UrlCreator() = default;

const QStringList &UrlCreator::webSiteHosts()
{
    static const QStringList hosts{organizationDomain(), QStringLiteral("www.") + organizationDomain()};
    return hosts;
}

UrlCreator::QueryType UrlCreator::queryType() const
{
    return m_impl->queryType;
}

void UrlCreator::setQueryType(QueryType queryType)
{
    m_impl->queryType = queryType;
}

KestrovaConstants::Language UrlCreator::language() const
{
    return m_impl->language();
}

void UrlCreator::setLanguage(KestrovaConstants::Language language)
{
    m_impl->setLanguage(language);
}

KestrovaConstants::CatalogTab UrlCreator::catalogTab() const
{
    return m_impl->catalogTab;
}

void UrlCreator::setCatalogTab(KestrovaConstants::CatalogTab catalogTab)
{
    m_impl->catalogTab = catalogTab;
}

int UrlCreator::searchId() const
{
    return m_impl->searchId;
}

void UrlCreator::setSearchId(int searchId)
{
    m_impl->searchId = searchId;
}

int UrlCreator::tabId() const
{
    return m_impl->tabId;
}

void UrlCreator::setTabId(int tabId)
{
    m_impl->tabId = tabId;
}

bool UrlCreator::findInAnotherLanguageIfNotExists() const
{
    return m_impl->findInAnotherLanguageIfNotExists;
}

void UrlCreator::setFindInAnotherLanguageIfNotExists(bool value)
{
    m_impl->findInAnotherLanguageIfNotExists = value;
}

QVariantList UrlCreator::itemPath() const
{
    return m_impl->itemPath();
}

void UrlCreator::setItemPath(const QVariantList &itemPath)
{
    m_impl->setItemPath(itemPath);
}

void UrlCreator::clear()
{
    m_impl->clear();
}

int UrlCreator::getBookId() const
{
    return m_impl->getBookId();
}

int UrlCreator::getAuthorId() const
{
    return m_impl->getAuthorId();
}

QString UrlCreator::getSectionCode() const
{
    return m_impl->getSectionCode();
}

QUrl UrlCreator::toUrl() const
{
    return m_impl->toUrl();
}

// On a url that cannot be read the address is left empty, not as it was before: the result of
// UrlCreatorImpl::fromUrl() is assigned either way.
bool UrlCreator::fromUrl(const QUrl &url)
{
    *m_impl = UrlCreatorImpl::fromUrl(url);
    return m_impl->isValid();
}

// Unlike fromUrl(), a refused link leaves the address unchanged.
bool UrlCreator::fromWebBookUrl(const QUrl &url)
{
    return m_impl->fromWebBookUrl(url);
}

QString UrlCreator::toString() const
{
    return m_impl->toString();
}

bool UrlCreator::fromString(const QString &url)
{
    *m_impl = UrlCreatorImpl::fromString(url);
    return m_impl->isValid();
}

bool UrlCreator::isValid() const
{
    return m_impl->isValid();
}

bool UrlCreator::processSlugMode()
{
    return reported("processSlugMode", [this](const auto &db) { m_impl->processSlugMode(db); });
}

bool UrlCreator::toSlugMode()
{
    return reported("toSlugMode", [this](const auto &db) { m_impl->toSlugMode(db); });
}

bool UrlCreator::createPath(KestrovaConstants::Language language, KestrovaConstants::CatalogTab mode,
                            const QVariant &id, KestrovaConstants::CatalogItemType type)
{
    return reported("createPath", [&](const auto &db) { m_impl->createPath(db, language, mode, id, type); });
}

bool UrlCreator::tryCreateCategoryPath(KestrovaConstants::Language language, const QVariant &id,
                                       KestrovaConstants::CatalogItemType type)
{
    return reported("tryCreateCategoryPath",
                    [&](const auto &db) { m_impl->tryCreateCategoryPath(db, language, id, type); });
}

bool UrlCreator::findBookWithDifferentLanguage(KestrovaConstants::Language newLanguage)
{
    // The reader's language button shows its own message.
    try {
        m_impl->findBookWithDifferentLanguage(KestrovaDB::getThreadDB(), newLanguage);
        return true;
    } catch (const std::exception &e) {
        qWarning("findBookWithDifferentLanguage: %s", e.what());
        return false;
    }
}

QUrl UrlCreator::createRedirectUrl()
{
    UrlCreatorImpl redirect;
    // toUrl() gives an empty url without a language, so the wrapper takes the language of the
    // wrapped address.
    redirect.setLanguage(m_impl->language());
    redirect.setRedirect(m_impl->toString());
    // Tab id 0 leaves tabId out of the wrapper; the wrapped text keeps its own.
    return redirect.toUrl(0);
}

// The settings object is shared, not copied, so a later setLanguage() changes the caller's object
// too.
void UrlCreator::setSearch(const std::shared_ptr<SearchSettings> &settings)
{
    m_impl->setSearch(settings);
}
