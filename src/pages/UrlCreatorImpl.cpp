/*
 * Holds a page address as a value and turns it to and from url text, in which the host names the
 * page kind and language. Search kinds carry their request as query items; the other kinds carry a
 * catalogue path and a few options, and toUrl() and parse() must agree on both forms. The methods
 * that take a database look everything up first and change the address afterwards, so a failed
 * lookup leaves it as it was and a second catalogue tab can be tried. The last part pairs sections
 * of two editions by chapter and verse numbers, which findBookWithDifferentLanguage() uses to
 * switch language.
 */
#include "pages/UrlCreatorImpl.h"

#include "app/ApplicationServices.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/GlossaryContainer.h"
#include "core/GlossaryTreeMngr.h"
#include "core/ItemPathCached.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "search/FTSearchSettings.h"
#include "search/FavoritesSearchSettings.h"
#include "search/GlossarySearchSettings.h"
#include "search/WBWSearchSettings.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <set>

using KC = KestrovaConstants;

const QString UrlCreatorImpl::schemeName = QStringLiteral("kestrova");
const QString UrlCreatorImpl::original = QStringLiteral("original");
const QString UrlCreatorImpl::translation = QStringLiteral("translation");
const QString UrlCreatorImpl::originalChoise = QStringLiteral("originalChoise");
const QString UrlCreatorImpl::m_true = QStringLiteral("true");
const QString UrlCreatorImpl::m_false = QStringLiteral("false");

namespace {

// These keys are used both for writing and for reading. Changing a text here means that addresses
// written before are no longer read in full.
const QString g_query = QStringLiteral("query");
const QString g_exactMatch = QStringLiteral("exactMatch");
const QString g_accountOfDiacritics = QStringLiteral("accountOfDiacritics");
const QString g_category = QStringLiteral("category");
const QString g_book = QStringLiteral("book");
const QString g_section = QStringLiteral("section");
const QString g_searchInBook = QStringLiteral("searchInBook");
const QString g_sort = QStringLiteral("sort");
const QString g_glossary = QStringLiteral("glossary");
const QString g_catalogTab = QStringLiteral("catalogTab");
const QString g_searchId = QStringLiteral("searchId");
const QString g_findInAnotherLanguage = QStringLiteral("findInAnotherLanguageIfNotExists");
const QString g_redirect = QStringLiteral("redirect");
const QString g_tabId = QStringLiteral("tabId");
const QString g_language = QStringLiteral("language");

// Decides which of the two url forms a kind has. toUrl() and parse() both branch on it, so a new
// search kind must be added here as well as in requestFor(), writeSearch() and the switch in
// parse().
bool isSearchKind(UrlCreator::QueryType kind)
{
    return kind == UrlCreator::FTSearch || kind == UrlCreator::WBWSearch || kind == UrlCreator::GlossarySearch
           || kind == UrlCreator::FavoritesSearch;
}

// Query values are stored encoded; a "%" of the text itself must not be read as the start of an escape.
QString queryValue(const QString &text)
{
    // A null text would be written as a key without "=".
    QString value = text.isNull() ? QString(QLatin1String("")) : text;
    // A text "50%" is stored as "50%25" and decoded to "50%" again; a text that already reads
    // "50%25" becomes "50%2525" and also comes back unchanged.
    return value.replace(QLatin1Char('%'), QLatin1String("%25"));
}

// Looks only at the keys of the url's own query and does not parse the value, so the cost does not
// grow with the depth of nested targets.
bool namesRedirect(const QUrl &url)
{
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    return std::any_of(items.cbegin(), items.cend(), [](const auto &item) { return item.first == g_redirect; });
}

// A path id may hold "/" (section slugs do) and "%": both are escaped, so that the path splits into its
// items again.
QString pathId(const QString &text)
{
    QString id = text;
    // The "%" must be escaped first, or the "%" of each new "%2F" would be escaped again. An id
    // "a/b%" becomes "a/b%25" and then "a%2Fb%25".
    id.replace(QLatin1Char('%'), QLatin1String("%25"));
    return id.replace(QLatin1Char('/'), QLatin1String("%2F"));
}

// Gives 0 for a text that is not wholly a number, such as "12a", and for one too large for int.
// The optional flag lets a caller tell such a text from a real "0".
int intOr0(const QString &text, bool *ok = nullptr)
{
    bool converted = false;
    const int value = text.toInt(&converted);
    if (ok)
        *ok = converted;
    return converted ? value : 0;
}

// "true"/"false" in any letter case, or an integer of at least 1.
bool booleanValue(const QString &text)
{
    const QString lower = text.toLower();
    if (lower == UrlCreatorImpl::m_true)
        return true;
    if (lower == UrlCreatorImpl::m_false)
        return false;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // So "1" and "2" are true, while "0", "-1" and "yes" are false. The writer uses only the two
    // words, through boolText().
    return ok && value >= 1;
}

// Makes the empty request that parse() fills. The class made for a kind must be the one parse()
// casts to with static_cast and writeSearch() expects; for a kind without a request the answer is
// null.
std::shared_ptr<SearchSettings> requestFor(UrlCreator::QueryType kind, KC::Language language)
{
    switch (kind) {
    case UrlCreator::FTSearch: {
        auto request = std::make_shared<FTSearchSettings>();
        request->language = language;
        return request;
    }
    case UrlCreator::WBWSearch:
        return std::make_shared<WBWSearchSettings>(language);
    case UrlCreator::GlossarySearch:
        return std::make_shared<GlossarySearchSettings>(language);
    case UrlCreator::FavoritesSearch: {
        auto request = std::make_shared<FavoritesSearchSettings>();
        request->language = language;
        return request;
    }
    default:
        return nullptr;
    }
}

// Handles one query item. Categories, books and sections may be repeated and are gathered in
// order, while for the other keys the last item wins. Unknown keys, such as tabId, are passed
// over, because parse() hands over every item of the query.
void applyFullText(FTSearchSettings &request, const QString &key, const QString &value)
{
    if (key == g_query)
        request.query = value;
    else if (key == g_exactMatch)
        request.contentType.setExactMatch(booleanValue(value));
    else if (key == g_accountOfDiacritics)
        request.contentType.setAccountOfDiacritics(booleanValue(value));
    else if (key == g_category)
        request.categories.push_back(intOr0(value));
    else if (key == g_book)
        request.books.push_back(intOr0(value));
    else if (key == g_section)
        request.sections.append(value);
    else if (key == g_searchInBook)
        request.searchInBook = intOr0(value);
    else if (key == g_sort)
        request.searchSort = KC::searchSortFromString(value);
}

// QUrlQuery leaves a "+" as it is, so the two texts are converted by hand: "a+b" becomes "a b".
// Section codes are taken unchanged.
void applyWordByWord(WBWSearchSettings &request, const QString &key, const QString &value)
{
    // Word-by-word links of the books write spaces as plus signs.
    if (key == UrlCreatorImpl::original)
        request.origin = QString(value).replace(QLatin1Char('+'), QLatin1Char(' '));
    else if (key == UrlCreatorImpl::translation)
        request.translate = QString(value).replace(QLatin1Char('+'), QLatin1Char(' '));
    else if (key == UrlCreatorImpl::originalChoise)
        request.originalChoise = KC::originalChoiseFromString(value);
    else if (key == g_category)
        request.categories.push_back(intOr0(value));
    else if (key == g_book)
        request.books.push_back(intOr0(value));
    else if (key == g_section)
        request.sections.append(value);
}

void applyGlossary(GlossarySearchSettings &request, const QString &key, const QString &value)
{
    if (key == g_query)
        request.query = value;
    else if (key == g_category)
        request.categories.push_back(intOr0(value));
    else if (key == g_glossary)
        request.glossaries.push_back(intOr0(value));
}

// Writes one item per value under the same key, so the categories 3 and 7 become
// "category=3&category=7"; an empty list writes nothing. The apply functions gather the repeated
// keys into a list again.
template<typename List>
void addAll(QUrlQuery &query, const QString &key, const List &values)
{
    for (const auto &value : values) {
        // The loop variable is a const reference, so its type is decayed before the comparison.
        // Only strings need the "%" escape; numbers are written as digits.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>)
            query.addQueryItem(key, queryValue(value));
        else
            query.addQueryItem(key, QString::number(value));
    }
}

QString boolText(bool value)
{
    return value ? UrlCreatorImpl::m_true : UrlCreatorImpl::m_false;
}

// Writes the request's items; false when the request is not of the kind's class.
bool writeSearch(QUrlQuery &query, UrlCreator::QueryType kind, const std::shared_ptr<SearchSettings> &settings)
{
    switch (kind) {
    case UrlCreator::FTSearch: {
        const auto *request = dynamic_cast<const FTSearchSettings *>(settings.get());
        // A dynamic_cast of a null pointer gives null, so a search address without a request also
        // ends here, and toUrl() logs it and goes on without the items.
        if (!request)
            return false;
        query.addQueryItem(g_query, queryValue(request->query));
        query.addQueryItem(g_exactMatch, boolText(request->contentType.exactMatch));
        query.addQueryItem(g_accountOfDiacritics, boolText(request->contentType.accountOfDiacritics));
        addAll(query, g_category, request->categories);
        addAll(query, g_book, request->books);
        addAll(query, g_section, request->sections);
        // Only a book id other than 0 is written; without the item, parse() leaves the field as
        // the new request has it.
        if (request->searchInBook != 0)
            query.addQueryItem(g_searchInBook, QString::number(request->searchInBook));
        query.addQueryItem(g_sort, KC::searchSortToString(request->searchSort));
        return true;
    }
    case UrlCreator::WBWSearch: {
        const auto *request = dynamic_cast<const WBWSearchSettings *>(settings.get());
        if (!request)
            return false;
        // Each part of a word-by-word request is optional, and only those that are filled are
        // written.
        if (!request->origin.isEmpty())
            query.addQueryItem(UrlCreatorImpl::original, queryValue(request->origin));
        if (!request->translate.isEmpty())
            query.addQueryItem(UrlCreatorImpl::translation, queryValue(request->translate));
        if (request->originalChoise != KC::InvalidOriginalChoise)
            query.addQueryItem(UrlCreatorImpl::originalChoise, KC::originalChoiseToString(request->originalChoise));
        addAll(query, g_category, request->categories);
        addAll(query, g_book, request->books);
        addAll(query, g_section, request->sections);
        return true;
    }
    case UrlCreator::GlossarySearch: {
        const auto *request = dynamic_cast<const GlossarySearchSettings *>(settings.get());
        if (!request)
            return false;
        if (!request->query.isEmpty())
            query.addQueryItem(g_query, queryValue(request->query));
        addAll(query, g_category, request->categories);
        addAll(query, g_glossary, request->glossaries);
        return true;
    }
    case UrlCreator::FavoritesSearch: {
        const auto *request = dynamic_cast<const FavoritesSearchSettings *>(settings.get());
        if (!request)
            return false;
        // A request whose text is not set only warns and still counts as written, so toUrl() does
        // not add the warning about a wrong class.
        if (!request->searchByText())
            qWarning("toUrl: searchByText is empty!");
        else if (!request->searchByText()->isEmpty())
            query.addQueryItem(g_query, queryValue(*request->searchByText()));
        return true;
    }
    default:
        return true;
    }
}

const char *castWarning(UrlCreator::QueryType kind)
{
    switch (kind) {
    case UrlCreator::WBWSearch:
        return "toUrl: cast search settings error(2)";
    case UrlCreator::GlossarySearch:
        return "toUrl: cast search settings error(3)";
    case UrlCreator::FavoritesSearch:
        return "toUrl: cast search settings error(4)";
    default:
        return "toUrl: cast search settings error";
    }
}

} // namespace

// --- value -------------------------------------------------------------------------------------------

UrlCreatorImpl::UrlCreatorImpl()
    : m_itemPath(std::make_unique<ItemPathCached>())
{
}

UrlCreatorImpl::~UrlCreatorImpl() = default;

// Clones the request instead of sharing it, because setLanguage() and setSearchSort() write into
// it: a change to the copy must not reach the original.
UrlCreatorImpl::UrlCreatorImpl(const UrlCreatorImpl &other)
    : UrlCreatorImpl(other, other.m_searchSettings ? other.m_searchSettings->clone(nullptr) : nullptr)
{
}

UrlCreatorImpl::UrlCreatorImpl(const UrlCreatorImpl &other, const std::shared_ptr<SearchSettings> &searchSettings)
    : queryType(other.queryType)
    , catalogTab(other.catalogTab)
    , searchId(other.searchId)
    , tabId(other.tabId)
    , findInAnotherLanguageIfNotExists(other.findInAnotherLanguageIfNotExists)
    , m_language(other.m_language)
    , m_itemPath(std::make_unique<ItemPathCached>())
    , m_searchSettings(searchSettings)
    , m_redirect(other.m_redirect)
{
    // Each address owns its path object, so only the items are copied into the new one.
    m_itemPath->setItems(other.m_itemPath->items());
}

UrlCreatorImpl::UrlCreatorImpl(UrlCreatorImpl &&other) noexcept
    : queryType(other.queryType)
    , catalogTab(other.catalogTab)
    , searchId(other.searchId)
    , tabId(other.tabId)
    , findInAnotherLanguageIfNotExists(other.findInAnotherLanguageIfNotExists)
    , m_language(other.m_language)
    , m_itemPath(std::move(other.m_itemPath))
    , m_searchSettings(std::move(other.m_searchSettings))
    , m_redirect(std::move(other.m_redirect))
{
    // The other methods use m_itemPath without a null check, so the object moved from must get a
    // fresh, empty path to stay usable.
    other.m_itemPath = std::make_unique<ItemPathCached>();
}

UrlCreatorImpl &UrlCreatorImpl::operator=(const UrlCreatorImpl &other)
{
    // The copy is made in full before anything here changes, so an exception while copying leaves
    // this address as it was. The temporary is then taken over by the move assignment.
    if (this != &other)
        *this = UrlCreatorImpl(other);
    return *this;
}

UrlCreatorImpl &UrlCreatorImpl::operator=(UrlCreatorImpl &&other) noexcept
{
    // Without this check a self-move would end with the path replaced by the empty one made for
    // the moved-from side.
    if (this == &other)
        return *this;
    queryType = other.queryType;
    catalogTab = other.catalogTab;
    searchId = other.searchId;
    tabId = other.tabId;
    findInAnotherLanguageIfNotExists = other.findInAnotherLanguageIfNotExists;
    m_language = other.m_language;
    m_itemPath = std::move(other.m_itemPath);
    other.m_itemPath = std::make_unique<ItemPathCached>();
    m_searchSettings = std::move(other.m_searchSettings);
    m_redirect = std::move(other.m_redirect);
    return *this;
}

// Brings the address back to the state of a new one. The request is only let go and not emptied,
// so another holder of the same object keeps its values.
void UrlCreatorImpl::clear()
{
    queryType = UrlCreator::InvalidQuery;
    m_language = KC::InvalidLanguage;
    catalogTab = KC::InvalidCatalogTab;
    searchId = 0;
    tabId = 0;
    findInAnotherLanguageIfNotExists = false;
    m_itemPath->setItems({});
    m_searchSettings.reset();
    m_redirect = QString();
}

// The request and the redirect target are not looked at: setSearch(), setRedirect() and parse()
// set a queryType along with them, which already makes the address not empty.
bool UrlCreatorImpl::empty() const
{
    return queryType == UrlCreator::InvalidQuery && m_language == KC::InvalidLanguage
           && catalogTab == KC::InvalidCatalogTab && searchId == 0 && tabId == 0 && !findInAnotherLanguageIfNotExists
           && parentHierarchyItems().empty();
}

// Only the kind and the language are needed. An empty path or a missing request does not make an
// address invalid.
bool UrlCreatorImpl::isValid() const
{
    return queryType != UrlCreator::InvalidQuery && m_language != KC::InvalidLanguage;
}

// The language is held twice, here and in the request, and both must agree, as the url host is
// written from the first. The request may be shared with the caller of setSearch(), who then sees
// the change too.
void UrlCreatorImpl::setLanguage(KC::Language language)
{
    m_language = language;
    if (m_searchSettings)
        m_searchSettings->language = language;
}

// Derives the page kind and the language from the request and keeps the caller's object without
// cloning it. A null request counts as an invalid search type and throws.
void UrlCreatorImpl::setSearch(const std::shared_ptr<SearchSettings> &searchSettings)
{
    UrlCreator::QueryType kind = UrlCreator::InvalidQuery;
    switch (searchSettings ? searchSettings->searchType() : KC::InvalidSearchType) {
    case KC::FullText:
        kind = UrlCreator::FTSearch;
        break;
    case KC::WordByWord:
        kind = UrlCreator::WBWSearch;
        break;
    case KC::GlossarySearch:
        kind = UrlCreator::GlossarySearch;
        break;
    case KC::FavoritesSearch:
        kind = UrlCreator::FavoritesSearch;
        break;
    default:
        throw Exception(QStringLiteral("INVALID SEARCH TYPE(0x54456215)(%1)")
                            .arg(KC::searchTypeToString(searchSettings ? searchSettings->searchType()
                                                                       : KC::InvalidSearchType)));
    }
    // Reached only with a known search type, so after a throw the former kind, language and
    // request are still in place.
    queryType = kind;
    m_language = searchSettings->language;
    m_searchSettings = searchSettings;
}

void UrlCreatorImpl::setSearchSort(KC::SearchSort searchSort)
{
    if (m_searchSettings)
        m_searchSettings->searchSort = searchSort;
}

// Does not set a language; the caller must have one set before toUrl(), which otherwise gives an
// empty url.
void UrlCreatorImpl::setRedirect(const QString &target)
{
    queryType = UrlCreator::Redirect;
    m_redirect = target;
}

QString UrlCreatorImpl::queryTypeToString(UrlCreator::QueryType queryType)
{
    // valueToKey() gives null for a number that is not in the enum; such a value and InvalidQuery
    // both become an empty text. OpenBook becomes "openbook", in lower case because QUrl lowers
    // the case of hosts.
    const char *key = QMetaEnum::fromType<UrlCreator::QueryType>().valueToKey(queryType);
    return key && queryType != UrlCreator::InvalidQuery ? QString::fromLatin1(key).toLower() : QString();
}

// The reverse of queryTypeToString(). The text is compared as it stands, so it must already be in
// lower case, as a host taken from QUrl is. An unknown text gives InvalidQuery.
UrlCreator::QueryType UrlCreatorImpl::queryTypeFromString(const QString &text)
{
    // Built once per thread, so no thread waits for another.
    thread_local const QHash<QString, UrlCreator::QueryType> kinds = [] {
        QHash<QString, UrlCreator::QueryType> table;
        const QMetaEnum meta = QMetaEnum::fromType<UrlCreator::QueryType>();
        // Relies on the enum running from 1 without a gap: the loop goes from OpenBook (1) to
        // FavoritesSearch (15) and stops at 16, which has no key. A gap would leave every kind
        // after it out of the table.
        for (int value = 1; const char *key = meta.valueToKey(value); ++value)
            table.insert(QString::fromLatin1(key).toLower(), UrlCreator::QueryType(value));
        return table;
    }();
    return kinds.value(text, UrlCreator::InvalidQuery);
}

// --- URL text ------------------------------------------------------------------------------------------

QUrl UrlCreatorImpl::toUrl(int tabId) const
{
    QUrl url;
    // An address without a kind or language gives an empty QUrl and a warning, not an exception.
    if (!isValid()) {
        qWarning("toUrl: Invalid urlcreator");
        return url;
    }
    url.setScheme(schemeName);
    // The kind and the language are joined by a dot. parse() splits at the first dot, which works
    // because no kind's text contains one.
    url.setHost(queryTypeToString(queryType) + QLatin1Char('.') + KC::languageToShortString(m_language),
                QUrl::TolerantMode);

    QUrlQuery query;
    // A search address has no path, and its catalogTab, searchId, other-language option and
    // redirect are not written.
    if (isSearchKind(queryType)) {
        if (!writeSearch(query, queryType, m_searchSettings))
            qWarning("%s", castWarning(queryType));
    } else {
        // In a slug address the ids are slugs and not numbers or codes; parse() passes the same
        // choice when it reads the items back.
        const bool slugMode = queryType == UrlCreator::OpenBookSlug;
        QString path;
        for (const ParentHierarchyItem &item : parentHierarchyItems())
            path += QLatin1Char('/') + KC::catalogItemTypeToString(item.type) + QLatin1Char('-')
                    + pathId(ParentHierarchyItem::idText(item, slugMode));
        // TolerantMode keeps the escapes made by pathId() as they are. In DecodedMode each "%"
        // would be escaped once more, and the ids would not read back as they were.
        url.setPath(path, QUrl::TolerantMode);
        if (catalogTab != KC::InvalidCatalogTab)
            query.addQueryItem(g_catalogTab, KC::catalogTabToString(catalogTab));
        if (searchId != 0)
            query.addQueryItem(g_searchId, QString::number(searchId));
        if (findInAnotherLanguageIfNotExists)
            query.addQueryItem(g_findInAnotherLanguage, QStringLiteral("1"));
        if (!m_redirect.isEmpty())
            query.addQueryItem(g_redirect, queryValue(m_redirect));
    }
    // This is the parameter, which hides the member of the same name. The caller can so write
    // another tab's id, or pass 0 to leave the item out.
    if (tabId != 0)
        query.addQueryItem(g_tabId, QString::number(tabId));
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

QUrl UrlCreatorImpl::toUrl() const
{
    return toUrl(tabId);
}

QString UrlCreatorImpl::toString(int tabId) const
{
    return toUrl(tabId).toString();
}

QString UrlCreatorImpl::toString() const
{
    return toString(tabId);
}

UrlCreatorImpl UrlCreatorImpl::fromString(const QString &text)
{
    return fromUrl(QUrl(text));
}

UrlCreatorImpl UrlCreatorImpl::fromUrl(const QUrl &url)
{
    UrlCreatorImpl result;
    // An empty QUrl is not valid either, so it gives an empty address without a warning.
    if (!url.isValid())
        return result;
    if (!result.parse(url)) {
        qWarning() << "Parse URL error:" << url;
        // parse() sets fields as it goes and may fail halfway, for example on a refused redirect
        // after the path is set. Clearing makes a failure give an empty address and not a mixed
        // one.
        result.clear();
    }
    return result;
}

// Fills a new address from the url and answers false when it cannot be used. Scheme, kind,
// language, path and redirect are strict; an unreadable tab id, search id or catalogue tab only
// logs a warning.
bool UrlCreatorImpl::parse(const QUrl &url)
{
    if (url.scheme() != schemeName)
        return false;
    const QString host = url.host(QUrl::FullyDecoded);
    const qsizetype dot = host.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        qWarning("fromUrl: Prase host error");
        return false;
    }
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // Gives the first value when a key is repeated. The optional keeps a missing key apart from
    // one that is there with an empty value.
    const auto firstValue = [&items](const QString &key) -> std::optional<QString> {
        for (const auto &[itemKey, value] : items) {
            if (itemKey == key)
                return value;
        }
        return std::nullopt;
    };
    const UrlCreator::QueryType kind = queryTypeFromString(host.left(dot));
    // A language item in the query takes the place of the language in the host. toUrl() does not
    // write such an item, so it matters only for links made elsewhere.
    const KC::Language language = KC::languageFromShortString(firstValue(g_language).value_or(host.mid(dot + 1)));
    if (kind == UrlCreator::InvalidQuery || language == KC::InvalidLanguage)
        return false;
    queryType = kind;
    m_language = language;
    if (const std::optional<QString> tab = firstValue(g_tabId)) {
        bool ok = false;
        // An unreadable id leaves tabId at 0, which toUrl() treats as no tab.
        tabId = intOr0(*tab, &ok);
        if (!ok)
            qWarning("fromUrl: Convert tab id error(value: %s)", qUtf8Printable(*tab));
    }

    if (isSearchKind(kind)) {
        // Cannot be null here, because isSearchKind() and requestFor() know the same kinds. The
        // class follows from the kind, which is what the static_casts below rely on.
        m_searchSettings = requestFor(kind, language);
        SearchSettings *request = m_searchSettings.get();
        for (const auto &[key, value] : items) {
            switch (kind) {
            case UrlCreator::FTSearch:
                applyFullText(*static_cast<FTSearchSettings *>(request), key, value);
                break;
            case UrlCreator::WBWSearch:
                applyWordByWord(*static_cast<WBWSearchSettings *>(request), key, value);
                break;
            case UrlCreator::GlossarySearch:
                applyGlossary(*static_cast<GlossarySearchSettings *>(request), key, value);
                break;
            default:
                if (key == g_query)
                    static_cast<FavoritesSearchSettings *>(request)->setQuery(value);
                break;
            }
        }
        // A search address is complete at this point; a path or a redirect in its url is not read.
        return true;
    }

    // Ids are escaped one by one, so a "/" inside an id does not split it.
    QStringList parts = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Decoding has to wait until the path is split: the id "a/b" arrives as "a%2Fb", stays one
    // part and only now gets its "/" back.
    for (QString &part : parts)
        part = QUrl::fromPercentEncoding(part.toUtf8());
    bool ok = false;
    std::vector<ParentHierarchyItem> path = ParentHierarchyItem::parentHierarchyItemsFromSegments(
        parts, kind == UrlCreator::OpenBookSlug, &ok, url.path(QUrl::FullyDecoded));
    // A path item that cannot be read refuses the whole address, while unknown keys in the query
    // are just passed over.
    if (!ok)
        return false;
    m_itemPath->setItems(std::move(path));
    for (const auto &[key, value] : items) {
        if (key == g_catalogTab) {
            catalogTab = KC::catalogTabFromString(value);
            // The tab stays invalid, so toUrl() will leave the item out.
            if (catalogTab == KC::InvalidCatalogTab)
                qWarning("fromUrl: catalogTabFromString failed");
        } else if (key == g_findInAnotherLanguage) {
            // toUrl() writes "1". Any other integer except 0 also turns the option on, but the
            // word "true" does not, since it is no number.
            findInAnotherLanguageIfNotExists = intOr0(value) != 0;
        } else if (key == g_searchId) {
            bool converted = false;
            searchId = intOr0(value, &converted);
            if (!converted)
                qWarning("fromUrl: Convert search id error(value: %s)", qUtf8Printable(value));
        } else if (key == g_redirect) {
            // The page written for a redirect sends the view on: only to a page of the program, and not to
            // another redirect. A target that names a target of its own is refused before it is parsed: a
            // chain of them would be parsed once per link, each copy as long as the rest of the text.
            const QUrl target(value);
            // The checks run from cheap to costly. fromUrl() calls parse() again, but
            // namesRedirect() has already made sure that the target has no redirect item, so the
            // recursion goes one level deep and ends.
            if (target.scheme() != schemeName
                || queryTypeFromString(target.host().section(QLatin1Char('.'), 0, 0)) == UrlCreator::Redirect
                || namesRedirect(target) || !fromUrl(target).isValid())
                return false;
            // Stored as text and not as a parsed address, so toUrl() writes the same target again.
            m_redirect = value;
        }
    }
    return true;
}

QDebug operator<<(QDebug debug, const UrlCreatorImpl &url)
{
    const QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "UrlCreator(" << url.toString() << ")";
    return debug;
}

// --- catalogue path ------------------------------------------------------------------------------------

const QVariantList &UrlCreatorImpl::itemPath() const
{
    return m_itemPath->variantList();
}

const std::vector<ParentHierarchyItem> &UrlCreatorImpl::parentHierarchyItems() const
{
    return m_itemPath->items();
}

void UrlCreatorImpl::setItemPath(const QVariantList &itemPath)
{
    m_itemPath->setVariantList(itemPath);
}

void UrlCreatorImpl::setItemPath(const std::vector<ParentHierarchyItem> &items)
{
    m_itemPath->setItems(items);
}

void UrlCreatorImpl::setItemPath(std::vector<ParentHierarchyItem> &&items)
{
    m_itemPath->setItems(std::move(items));
}

// Gives the first book of the path, or 0 without one. After toSlugMode() the id is slug text,
// which toInt() turns into 0 unless it reads as a number.
int UrlCreatorImpl::getBookId() const
{
    for (const ParentHierarchyItem &item : parentHierarchyItems()) {
        if (item.type == KC::Book)
            return item.id.toInt();
    }
    return 0;
}

int UrlCreatorImpl::getAuthorId() const
{
    for (const ParentHierarchyItem &item : parentHierarchyItems()) {
        if (item.type == KC::Author)
            return item.id.toInt();
    }
    return 0;
}

// Searches from the end, because sections stand in the path from the outermost to the innermost:
// the innermost is the one the address opens. A result item added after the section is passed
// over.
QString UrlCreatorImpl::getSectionCode() const
{
    const std::vector<ParentHierarchyItem> &items = parentHierarchyItems();
    for (auto item = items.crbegin(); item != items.crend(); ++item) {
        if (item->type == KC::Section)
            return item->id.toString();
    }
    return QString();
}

void UrlCreatorImpl::getIds(int *bookId, int *authorId, QString *sectionCode, int *srItemId, QUuid *favoriteFolderUuid,
                            QUuid *favoriteUuid) const
{
    ParentHierarchyItem::getIds(bookId, authorId, sectionCode, srItemId, favoriteFolderUuid, favoriteUuid,
                                parentHierarchyItems());
}

// Picks the page kind for the last item of a new path. It reads catalogTab, which must therefore
// be set first: a book opens as its cover, but under FavoritesByBooks as the list of its
// favorites.
void UrlCreatorImpl::setKindFromItemType(KC::CatalogItemType type)
{
    switch (type) {
    case KC::Author:
        queryType = UrlCreator::OpenAuthor;
        break;
    case KC::Book:
        queryType = catalogTab == KC::FavoritesByBooks ? UrlCreator::Favorites : UrlCreator::OpenBookCover;
        break;
    case KC::Section:
        queryType = UrlCreator::OpenBook;
        break;
    case KC::Glossary:
        queryType = UrlCreator::Glossary;
        break;
    case KC::FavoriteFolder:
        queryType = UrlCreator::Favorites;
        break;
    default:
        throw Exception(QStringLiteral("Invalid type(0x87965428)(%1)").arg(KC::catalogItemTypeToString(type)));
    }
}

// Stores a finished path with its tab, language and kind. The kind comes last because
// setKindFromItemType() depends on the new tab; the database argument is not used.
void UrlCreatorImpl::setPath(const std::shared_ptr<KestrovaDB> &, KC::Language language, KC::CatalogTab catalogTab,
                             KC::CatalogItemType type, std::vector<ParentHierarchyItem> &&items)
{
    setItemPath(std::move(items));
    this->catalogTab = catalogTab;
    setLanguage(language);
    setKindFromItemType(type);
}

void UrlCreatorImpl::createPath(const std::shared_ptr<KestrovaDB> &db, KC::Language language,
                                KC::CatalogTab catalogTab, const QVariant &id, KC::CatalogItemType type)
{
    // The items are looked up while the arguments are evaluated, before setPath() runs. A
    // DBNotFound so leaves the address unchanged, which tryCreateCategoryPath() needs for its
    // second try.
    setPath(db, language, catalogTab, type,
            ParentHierarchyItem::getParentHierarchyItems(db, language, catalogTab, id, type, {}, nullptr));
}

// A glossary path is built from the glossary tree and has one possible page kind, so queryType is
// set directly and setKindFromItemType() is not asked.
void UrlCreatorImpl::createPath(const std::shared_ptr<KestrovaDB> &db, KC::Language language,
                                KC::CatalogTab catalogTab, const std::shared_ptr<const Glossary> &glossary)
{
    GlossaryTreeMngr *manager = ApplicationServices::glossaryTreeMngr();
    // The tree manager may be absent; this throws before the address is changed.
    if (!manager)
        throw Exception("Glossary not found!(0x54878852)");
    setItemPath(ParentHierarchyItem::getParentHierarchyItems(db, language, catalogTab, glossary, *manager));
    this->catalogTab = catalogTab;
    setLanguage(language);
    queryType = UrlCreator::Glossary;
}

void UrlCreatorImpl::createSRItemPath(const std::shared_ptr<KestrovaDB> &db, KC::Language language,
                                      KC::CatalogTab catalogTab, const QString &sectionCode, int srItemId)
{
    // The path is made for the section, so the page kind is OpenBook. The item id is then added
    // behind it and does not change the kind.
    createPath(db, language, catalogTab, sectionCode, KC::Section);
    addSRItem(srItemId);
}

void UrlCreatorImpl::addSRItem(int srItemId)
{
    m_itemPath->add(KC::SRItemId, srItemId);
}

// Looks in the categories first and falls back to the catalogue by names. Only DBNotFound leads to
// the second try: other exceptions go to the caller at once, as does a failure of the second try.
void UrlCreatorImpl::tryCreateCategoryPath(const std::shared_ptr<KestrovaDB> &db, KC::Language language,
                                           const QVariant &id, KC::CatalogItemType type)
{
    try {
        createPath(db, language, KC::Categories, id, type);
    } catch (const DBNotFound &) {
        createPath(db, language, KC::Names, id, type);
    }
}

void UrlCreatorImpl::tryCreateCategorySRItemPath(const std::shared_ptr<KestrovaDB> &db, KC::Language language,
                                                 const QString &sectionCode, int srItemId)
{
    try {
        // The item id is added only after the path was found, so a first try that finds nothing
        // leaves no extra item for the second.
        createSRItemPath(db, language, KC::Categories, sectionCode, srItemId);
    } catch (const DBNotFound &) {
        createSRItemPath(db, language, KC::Names, sectionCode, srItemId);
    }
}

// The same two-step search for glossaries: the tree first, then the list by names when the library
// answers DBNotFound.
void UrlCreatorImpl::tryCreateGlossariesPath(const std::shared_ptr<KestrovaDB> &db, KC::Language language,
                                             const std::shared_ptr<const Glossary> &glossary)
{
    try {
        createPath(db, language, KC::Glossaries, glossary);
    } catch (const DBNotFound &) {
        createPath(db, language, KC::GlossariesNames, glossary);
    }
}

void UrlCreatorImpl::tryCreateFavoritePath(const std::shared_ptr<KestrovaDB> &db, KC::Language language,
                                           const QVariant &id, KC::CatalogItemType type, const QUuid &favoriteUuid)
{
    tryCreateCategoryPath(db, language, id, type);
    // Added once, after either tab has given a path, so it is the last item. The page kind stays
    // the one chosen for the item's own type.
    m_itemPath->add(KC::FavoriteItemId, favoriteUuid.toString(QUuid::WithoutBraces));
}

// --- slugs and other editions --------------------------------------------------------------------------

void UrlCreatorImpl::processSlugMode(const std::shared_ptr<KestrovaDB> &db)
{
    // Turns the slugs of a web link into the ids and codes of the library. The new path and
    // language are gathered in local variables, so an exception on the way leaves the slug address
    // as it was.
    if (queryType != UrlCreator::OpenBookSlug)
        throw Exception(QStringLiteral("No slug mode(%1)").arg(queryTypeToString(queryType)));
    QString bookSlug;
    QString sectionSlug;
    bool sectionSeen = false;
    for (const ParentHierarchyItem &item : parentHierarchyItems()) {
        if (item.type == KC::Book) {
            // A slug path may hold only book and section items, and at most one section. Anything
            // else throws, and the code in the message tells a second section from an item of
            // another type.
            bookSlug = item.id.toString();
        } else if (item.type == KC::Section && !sectionSeen) {
            sectionSlug = item.id.toString();
            sectionSeen = true;
        } else {
            throw Exception(QStringLiteral("Slug not supported (%1)(%2)")
                                .arg(item.type == KC::Section ? QStringLiteral("0x05784531")
                                                              : QStringLiteral("0x05784537"),
                                     KC::catalogItemTypeToString(item.type)));
        }
    }
    // Also catches a path without a book item, whose slug was never set.
    if (bookSlug.isEmpty())
        throw Exception("Create slug error (0x05784532)");

    // The address's own language is tried first; the others follow only when the option is on, and
    // the first that knows the slugs wins.
    std::vector<KC::Language> languages{m_language};
    if (findInAnotherLanguageIfNotExists) {
        for (const KC::Language other : KC::getAllLanguages()) {
            if (other != m_language)
                languages.push_back(other);
        }
    }
    int bookId = 0;
    QString sectionCode;
    KC::Language found = KC::InvalidLanguage;
    for (const KC::Language language : languages) {
        try {
            // With a section both slugs must be found together in one language; a language that
            // has the book but answers DBNotFound for the section is passed over.
            if (sectionSeen)
                db->searchBySlug(bookId, sectionCode, language, bookSlug, sectionSlug);
            else
                db->searchBySlug(bookId, language, bookSlug);
            found = language;
            break;
        } catch (const DBNotFound &) {
            // With a single language the library's own exception goes to the caller. With several
            // it means only that the next one is tried.
            if (!findInAnotherLanguageIfNotExists)
                throw;
        }
    }
    // Reached only with the option on, when no language knew the slugs.
    if (found == KC::InvalidLanguage)
        throw DBNotFound(QCoreApplication::translate("UrlCreator", "Книга не найдена!"));

    const std::shared_ptr<BookInfo> book = db->selectBookInfo(bookId, found);
    std::vector<ParentHierarchyItem> path;
    // The path is built as the Names tab shows it, with the first letter of the short name above
    // the book: a short name "Abc" gives the letter "A". A book without a short name has no letter
    // item.
    if (!book->shortName.isEmpty())
        path.emplace_back(KC::Letter, book->shortName.at(0));
    path.emplace_back(KC::Book, bookId);
    if (sectionSeen) {
        // Parent codes come from the service: a chain that comes back to a code would never end.
        std::vector<QString> chain{sectionCode};
        std::set<QString> seen{sectionCode};
        for (QString parent = db->selectParentSection(sectionCode, found); !parent.isEmpty();
             parent = db->selectParentSection(parent, found)) {
            // insert() reports false for a code already seen, which means that the parents form a
            // ring, as in a, b, a.
            if (!seen.insert(parent).second)
                throw Exception(QStringLiteral("Section parent cycle at \"%1\"").arg(parent));
            chain.push_back(parent);
        }
        // The chain was gathered from the section upwards, but the path needs the outermost
        // section first: c, b, a is written as a, b, c.
        for (auto code = chain.crbegin(); code != chain.crend(); ++code)
            path.emplace_back(KC::Section, *code);
    }
    // All lookups are done, so the address can change now. The language may differ from the one
    // asked for.
    setLanguage(found);
    queryType = UrlCreator::OpenBook;
    catalogTab = KC::Names;
    setItemPath(std::move(path));
}

void UrlCreatorImpl::toSlugMode(const std::shared_ptr<KestrovaDB> &db)
{
    if (queryType != UrlCreator::OpenBook)
        throw Exception("OpenBook support only");
    int bookId = 0;
    QString sectionCode;
    // Keeps the last section of the path, which is the innermost one.
    for (const ParentHierarchyItem &item : parentHierarchyItems()) {
        if (item.type == KC::Book)
            bookId = item.id.toInt();
        else if (item.type == KC::Section)
            sectionCode = item.id.toString();
    }
    // Both are needed: a book cover or a path without a section has no slug address here.
    if (bookId == 0 || sectionCode.isEmpty())
        throw Exception(QStringLiteral("Create slug error (0x05324532)(%1;;%2)").arg(bookId).arg(sectionCode));
    QString bookSlug;
    QString sectionSlug;
    // Runs before the address is changed, so an exception leaves it an OpenBook address.
    db->getBookSectionSlug(bookSlug, sectionSlug, m_language, bookId, sectionCode);
    queryType = UrlCreator::OpenBookSlug;
    catalogTab = KC::Names;
    // Letter and parent sections are dropped, as a slug path holds only the book and one section.
    // processSlugMode() rebuilds them from the library.
    setItemPath(std::vector<ParentHierarchyItem>{{KC::Book, bookSlug}, {KC::Section, sectionSlug}});
}

bool UrlCreatorImpl::fromWebBookUrl(const QUrl &url)
{
    if (!url.isValid() || !UrlCreator::webSiteHosts().contains(url.host().toLower()))
        return false;
    const QStringList parts = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The path must read language, "books", book slug and, if given, section slug; further parts
    // are not looked at. Checking the size first makes the access to parts 0 to 2 valid.
    if (parts.size() < 3 || parts.at(1) != QLatin1String("books") || parts.at(2).isEmpty())
        return false;
    const KC::Language language = KC::languageFromShortString(parts.at(0));
    if (language == KC::InvalidLanguage)
        return false;
    // Cleared only after every check has passed, so a refused link changes nothing, while an
    // accepted one leaves no search, redirect or tab id of the former address behind.
    clear();
    queryType = UrlCreator::OpenBookSlug;
    setLanguage(language);
    catalogTab = KC::Names;
    std::vector<ParentHierarchyItem> path{{KC::Book, parts.at(2)}};
    if (parts.size() > 3 && !parts.at(3).isEmpty())
        path.emplace_back(KC::Section, parts.at(3));
    setItemPath(std::move(path));
    return true;
}

// Finds the section that matches the current one in another language's edition of the same book.
// The address must hold a numeric book id and a section code, so a slug address has to go through
// processSlugMode() first.
void UrlCreatorImpl::findBookWithDifferentLanguage(const std::shared_ptr<KestrovaDB> &db, KC::Language newLanguage)
{
    const int bookId = getBookId();
    if (!isValid() || bookId == 0)
        throw Exception("UrlCreator not valid");
    const QString code = getSectionCode();
    if (code.isEmpty())
        throw Exception("findBookWithDifferentLanguage: Section not found!");
    const std::shared_ptr<BookSection> source = db->selectBookSection(code, m_language).first;
    if (!source)
        throw Exception("Source section is unavailable in the current language");
    // Matched by number or slug and not by code; the new path is then built from the code of the
    // section found.
    const std::shared_ptr<BookSection> target =
        findCorrespondingSection(*source, db->selectBookSections(bookId, newLanguage));
    if (!target)
        throw Exception("Corresponding section is unavailable in the requested language");
    KC::CatalogTab tab = catalogTab;
    std::vector<ParentHierarchyItem> path;
    try {
        path = ParentHierarchyItem::getParentHierarchyItems(db, newLanguage, tab, target->code, KC::Section, {},
                                                            nullptr);
    } catch (const DBNotFound &) {
        // The new edition may not be found under the current tab, so the path is looked up once
        // more under Names. The local variable keeps catalogTab unchanged if this try throws too.
        tab = KC::Names;
        path = ParentHierarchyItem::getParentHierarchyItems(db, newLanguage, tab, target->code, KC::Section, {},
                                                            nullptr);
    }
    // The tab, language and path change together after the last lookup. The page kind stays as it
    // was.
    catalogTab = tab;
    setLanguage(newLanguage);
    setItemPath(std::move(path));
}

void UrlCreatorImpl::parseGlossaryQuery(std::shared_ptr<const Glossary> &glossary, int &categoryId, int &glossaryId,
                                        QChar &letter, const std::vector<ParentHierarchyItem> &items)
{
    // The ids and the letter are reset, but glossary is not: a glossary passed in by the caller is
    // kept when the path does not name both a category and a glossary.
    categoryId = 0;
    glossaryId = 0;
    letter = QChar();
    for (const ParentHierarchyItem &item : items) {
        if (item.type == KC::Category)
            categoryId = item.id.toInt();
        else if (item.type == KC::Glossary)
            glossaryId = item.id.toInt();
        else if (item.type == KC::Letter && (categoryId != 0 || glossaryId != 0))
            letter = item.id.toChar();
    }
    if (categoryId != 0 && glossaryId != 0) {
        std::shared_ptr<const GlossaryContainer> container;
        if (GlossaryTreeMngr *manager = ApplicationServices::glossaryTreeMngr())
            manager->pGetGlossaryTreeAndGlossaryContainer(nullptr, &container);
        // Both ids are needed for the lookup. Without a container the result is null and replaces
        // whatever the caller passed in, which leads to the exception below.
        glossary = container ? container->getGlossary(categoryId, glossaryId) : nullptr;
    }
    if (!glossary)
        throw Exception("Glossary not found!(0x54878852)");
}

// --- sections of other editions ------------------------------------------------------------------------

std::optional<SectionAddress> SectionAddress::from(const BookSection &section)
{
    // Reads a section name such as "2.13" or "2.13-15", with a hyphen or an en dash: chapter 2,
    // verses 13 to 15.
    static const QRegularExpression label(QStringLiteral("^(\\d+)\\.(\\d+)(?:[-\u2013](\\d+))?$"));
    // Reads a slug such as "2.13", "glava-2.stikh-13" or "chapter-2.text-13-15". The dot is
    // required, so a slug of a chapter alone cannot match and is left to the next pattern.
    static const QRegularExpression slug(
        QStringLiteral("^(?:(?:glava-|chapter-)?(\\d+)\\.)(?:stikh[ai]?|verses?|text)?-?(\\d+)(?:-(\\d+))?$"));
    static const QRegularExpression chapter(QStringLiteral("^(?:glava-|chapter-)(\\d+)$"));
    const auto number = [](const QString &text) {
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        // Digits too many for int give 0 instead of an error.
        return ok ? value : 0;
    };
    // Numbers stored with the section win over its texts; one that is not 0 is enough. The maximum
    // keeps the range in order: poem 13 with other poems 15 gives 13 to 15, and poem 5 with 0
    // gives 5 to 5.
    if (section.numberCodeSection != 0 || section.numberCodeChapter != 0 || section.numberCodePoem != 0)
        return SectionAddress{section.numberCodeSection, section.numberCodeChapter, section.numberCodePoem,
                              std::max(section.numberCodePoem, section.numberOtherPoems)};
    const auto fromMatch = [&number](const QRegularExpressionMatch &match) {
        const int first = number(match.captured(2));
        // Texts carry no section number, so it is 0. Without a third group the range is a single
        // verse: "2.13" gives 13 to 13.
        return SectionAddress{0, number(match.captured(1)), first,
                              match.hasCaptured(3) ? number(match.captured(3)) : first};
    };
    if (const QRegularExpressionMatch match = label.match(section.name.trimmed()); match.hasMatch())
        return fromMatch(match);
    if (const QRegularExpressionMatch match = slug.match(section.slug); match.hasMatch())
        return fromMatch(match);
    // A chapter slug such as "chapter-2" gets the verse range 0 to 0, so it matches an address
    // that covers 0 in the same chapter but not a verse of that chapter.
    if (const QRegularExpressionMatch match = chapter.match(section.slug); match.hasMatch())
        return SectionAddress{0, number(match.captured(1)), 0, 0};
    // No number could be read; findCorresponding() then compares slugs.
    return std::nullopt;
}

namespace {

// Serves both public overloads, for const and non-const sections. It needs exactly one match: none
// or several give null.
template<typename Section>
std::shared_ptr<Section> findCorresponding(const BookSection &source,
                                           const std::vector<std::shared_ptr<Section>> &candidates)
{
    const std::optional<SectionAddress> address = SectionAddress::from(source);
    std::shared_ptr<Section> match;
    for (const std::shared_ptr<Section> &candidate : candidates) {
        if (!candidate)
            continue;
        bool matches = false;
        if (address) {
            const std::optional<SectionAddress> other = SectionAddress::from(*candidate);
            // The source's first verse must lie within the candidate's range. Source 2.13 matches
            // candidate 2.13-15, since 13 <= 13 <= 15; source 2.13-15 matches 2.13 but not 2.14. A
            // candidate without readable numbers does not match.
            matches = other && other->section == address->section && other->chapter == address->chapter
                      && other->firstPoem <= address->firstPoem && address->firstPoem <= other->lastPoem;
        } else {
            // Two empty slugs would be equal, so an empty one is ruled out first.
            matches = !source.slug.isEmpty() && source.slug == candidate->slug;
        }
        if (!matches)
            continue;
        // A second match makes the choice ambiguous, as when both 2.13 and 2.12-14 cover verse 13.
        // Null is returned rather than whichever came first.
        if (match)
            return nullptr;
        match = candidate;
    }
    return match;
}

} // namespace

// Null entries among the candidates are skipped. findBookWithDifferentLanguage() turns a null
// answer into an exception, so the reader stays on the current section.
std::shared_ptr<BookSection> findCorrespondingSection(const BookSection &source,
                                                      const std::vector<std::shared_ptr<BookSection>> &candidates)
{
    return findCorresponding(source, candidates);
}

std::shared_ptr<const BookSection> findCorrespondingSection(
    const BookSection &source, const std::vector<std::shared_ptr<const BookSection>> &candidates)
{
    return findCorresponding(source, candidates);
}
