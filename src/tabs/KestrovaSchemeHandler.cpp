/*
 * Turns a request for an address of the scheme into a direct reply, a redirect, a pool job or a
 * failure. handleContentRequest catches what serve throws; serve checks the initiator and method,
 * parses the address and picks the page by query type. For a search run in a job, the GUI thread
 * makes a searcher, binds it to the page state, stores it under the tab's id and then starts the
 * job, whose body takes it out again on the pool thread. The searcher map is therefore shared
 * between threads and guarded by a mutex, while the tab and the address shown again are used on
 * the GUI thread.
 */
#include "tabs/KestrovaSchemeHandler.h"

#include "core/Exception.h"
#include "core/HandOver.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"
#include "pages/SRPage.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/ContentRequest.h"
#include "app/ApplicationServices.h"
#include "search/GlossarySearchResults.h"
#include "search/GlossarySearchSettings.h"
#include "search/FavoritesSearchSettings.h"
#include "search/FavoritesSearcher.h"
#include "search/GlossarySearcher.h"
#include "search/HiddenSearchResults.h"
#include "search/WBWSearchResults.h"
#include "search/WBWSearchSettings.h"
#include "search/WordByWordSearcher.h"
#include "tabs/FTSearchPageStatus.h"
#include "tabs/FavoritesPageStatus.h"
#include "tabs/GlossarySearchPageStatus.h"
#include "tabs/WBWSearchPageStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/PageStatus.h"
#include "tabs/SchemeHandlerException.h"
#include "tabs/SearcherHandOver.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/TabStatus.h"
#include "tabs/WebResource.h"

#include <QCoreApplication>
#include <QDebug>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <exception>
#include <utility>

using KC = KestrovaConstants;

const QByteArray KestrovaSchemeHandler::GET = QByteArrayLiteral("GET");
const QByteArray KestrovaSchemeHandler::textHTML = QByteArrayLiteral("text/html");
const QByteArray KestrovaSchemeHandler::imageJPEG = QByteArrayLiteral("image/jpeg");
const QByteArray KestrovaSchemeHandler::imagePNG = QByteArrayLiteral("image/png");

namespace {

// Called from the GUI thread and from job bodies alike. The returned shared pointer lasts to the
// end of the caller's expression, so the builder stays alive while it writes the page, even if
// PageStatus lets go of its own.
std::shared_ptr<const HTMLCreator> pageBuilder()
{
    std::shared_ptr<const HTMLCreator> creator = PageStatus::htmlCreator();
    if (!creator)
        throw Exception("KestrovaSchemeHandler: no page builder");
    return creator;
}

std::tuple<QByteArray, QByteArray> imageAnswer(std::pair<KestrovaDB::ImageFormat, QByteArray> &&image)
{
    // There is no default label, so a value outside the enumerators drops out of the switch to the
    // throw. The bytes are moved out of the pair, which the caller gives up.
    switch (image.first) {
    case KestrovaDB::JPEG:
        return {KestrovaSchemeHandler::imageJPEG, std::move(image.second)};
    case KestrovaDB::PNG:
        return {KestrovaSchemeHandler::imagePNG, std::move(image.second)};
    }
    // The format column is read as it is stored; an image in any other format cannot be labelled.
    throw Exception("Unknown image format");
}

// Runs a searcher taken from the handler's cache on this pool thread and gives it back to the GUI thread with
// the results it found.
std::shared_ptr<const SearchResults2> runSearcher(const QPointer<KestrovaSchemeHandler> &handler, int key,
                                                  KC::SearchType kind, const char *wrongKind,
                                                  const std::shared_ptr<const SearchSettings> &settings,
                                                  const char *handlerGone = "ERROR 0x44885354")
{
    // The job may start after the handler has been deleted; the QPointer then reads null and the
    // job fails with the caller's own error text.
    if (!handler)
        throw Exception(handlerGone);
    Searcher *searcher = handler->takeSearcher(key);
    // Its page state went before the job ran.
    if (!searcher)
        throw Exception("Searcher no longer exists");
    // Back to the GUI thread however this ends, where its page state may delete it at any moment: Qt moves it
    // out of the thread checker's sight.
    const auto giveBack = qScopeGuard([searcher] {
        // moveToThread has to be called on the thread the object lives in, so the pool thread must
        // push the searcher back itself. Once moved, the searcher is no longer this thread's to
        // touch, which is why the send comes first.
        HandOver::send(searcher);
        searcher->moveToThread(QCoreApplication::instance()->thread());
    });
    // The guard is already armed here, so a searcher of the wrong kind still goes back before the
    // exception leaves.
    if (searcher->searchType() != kind)
        throw Exception(wrongKind);
    // Holds this pool thread for the whole search. The return expression below is evaluated before
    // the guard's destructor runs, so the results are read while the searcher still belongs to
    // this thread.
    searcher->search(settings);
    // Taken before the searcher goes back.
    return searcher->results();
}

// What a favourites page shows: the request its address carries (a text search), or the folder or book of its
// catalogue path.
std::shared_ptr<const FavoritesSearchSettings> favoritesRequest(const UrlCreatorImpl &address)
{
    // The settings and the query type have to agree. With settings, both must say FavoritesSearch;
    // without them, only Favorites is accepted and the settings are built from the path. A
    // FavoritesSearch address that carries no settings therefore ends at the last check and is
    // refused.
    if (const std::shared_ptr<SearchSettings> &settings = address.searchSettings()) {
        if (settings->searchType() != KC::FavoritesSearch)
            throw Exception("ERROR 0x88787945");
        if (address.queryType != UrlCreator::FavoritesSearch)
            throw Exception("ERROR 0x88787946");
        // The searchType test above is what permits this unchecked cast.
        return std::static_pointer_cast<const FavoritesSearchSettings>(settings);
    }
    if (address.queryType != UrlCreator::Favorites)
        throw Exception("ERROR 0x88787947");
    return std::make_shared<const FavoritesSearchSettings>(address.language(), address.catalogTab,
                                                           address.parentHierarchyItems());
}

// The searcher fills the page state's results through its status; the page job writes only the frame.
SchemeHandlerJob::Body favoritesJob(const QPointer<KestrovaSchemeHandler> &handler, int key,
                                    const std::shared_ptr<const FavoritesSearchSettings> &settings)
{
    // Captured by value, because the body runs on another thread after the caller has returned.
    // The results that runSearcher returns are dropped on purpose: the call is made for the search
    // itself, and the frame needs only the settings.
    return [handler, key, settings](const UrlCreatorImpl &) -> std::tuple<QByteArray, QByteArray> {
        runSearcher(handler, key, KC::FavoritesSearch, "ERROR 0x41885356", settings, "ERROR 0x85496584");
        return {KestrovaSchemeHandler::textHTML, pageBuilder()->getFavoritesPage(settings)};
    };
}

} // namespace

KestrovaSchemeHandler::KestrovaSchemeHandler(TabStatus *tab, QObject *parent)
    : QObject(parent)
    , m_tab(tab)
{
}

// The map holds QPointers, so searchers still waiting in it are not deleted with the handler.
KestrovaSchemeHandler::~KestrovaSchemeHandler() = default;

QString KestrovaSchemeHandler::schemeName()
{
    return UrlCreatorImpl::schemeName;
}

void KestrovaSchemeHandler::registerUrlScheme()
{
    // Nothing to register on this side.
}

void KestrovaSchemeHandler::handleContentRequest(ContentRequest *request)
{
    // Declared outside the try so that the catch blocks can log them; they are still empty if
    // reading the request itself threw.
    QUrl url;
    QUrl initiator;
    try {
        const QByteArray method = request->requestMethod();
        url = request->requestUrl();
        initiator = request->initiator();
        // serve may throw only while the request is unanswered, because the fail call in the catch
        // blocks becomes its answer.
        serve(request, method, url, initiator);
    } catch (const SchemeHandlerException &e) {
        qWarning() << "KestrovaSchemeHandler: Procces request error:" << e.what() << "url:" << url
                   << "initiator origin:" << initiator.scheme() << initiator.host();
        // A SchemeHandlerException brings the error code the view is to receive; any other
        // exception is reported as RequestFailed.
        request->fail(e.error());
    } catch (const std::exception &e) {
        qWarning() << "KestrovaSchemeHandler: Procces request error:" << e.what() << "url:" << url;
        request->fail(ContentRequest::RequestFailed);
    }
}

void KestrovaSchemeHandler::serve(ContentRequest *request, const QByteArray &method, const QUrl &url,
                                  const QUrl &initiator)
{
    // Pages of the scheme may load only from each other; a top-level navigation has no initiator.
    if (!initiator.isEmpty() && initiator.scheme() != schemeName())
        throw SchemeHandlerException(ContentRequest::RequestDenied, "Invalid initiator");
    if (method != GET)
        throw SchemeHandlerException(ContentRequest::RequestFailed, "Invalid method");

    // Resources are settled before the address is parsed: they need no query type or language, and
    // they never reach record, so loading one leaves the tab's address alone.
    if (WebResource::isRequest(url)) {
        QByteArray mimeType;
        QByteArray data;
        if (!WebResource::load(url, mimeType, data))
            throw SchemeHandlerException(ContentRequest::UrlNotFound, "Resource not found");
        SchemeHandlerJob::reply(request, mimeType, data);
        return;
    }

    const UrlCreatorImpl address = UrlCreatorImpl::fromUrl(url);
    // The address writes itself as its URL, which an address that did not parse does not have.
    if (address.isValid())
        qDebug() << "Request:" << method << initiator << url << address;
    else
        qDebug() << "Request:" << method << initiator << url << "no page address";
    // A known query type is not enough: an address without a valid language is refused as well,
    // before anything is recorded.
    if (address.queryType == UrlCreator::InvalidQuery || address.language() == KC::InvalidLanguage)
        throw SchemeHandlerException(ContentRequest::UrlInvalid, "Invalid request");

    // An image is only part of a page and must not replace the page's address in the tab, so the
    // cover and photo cases skip record. Converter, Glossary and Redirect do not record either.
    switch (address.queryType) {
    case UrlCreator::OpenBook:
    case UrlCreator::OpenBookSlug:
        record(url);
        SchemeHandlerJob::reply(request, textHTML, pageBuilder()->getBookBase());
        break;
    case UrlCreator::OpenBookCover:
        record(url);
        startJob(request, address, openBookCover());
        break;
    case UrlCreator::OpenAuthor:
        record(url);
        startJob(request, address, getAuthorPage());
        break;
    case UrlCreator::Converter:
        startJob(request, address, converter());
        break;
    case UrlCreator::GetBookCover:
        startJob(request, address, getBookCover());
        break;
    case UrlCreator::NewTab:
        record(url);
        SchemeHandlerJob::reply(request, textHTML, pageBuilder()->getNewTabPage(address));
        break;
    case UrlCreator::GetPersonPhoto:
        startJob(request, address, getPersonPhoto());
        break;
    case UrlCreator::Redirect:
        SchemeHandlerJob::reply(request, textHTML, redirectPage(address));
        break;
    case UrlCreator::FTSearch: {
        // Checked before record, so the tab is not pointed at a search address that holds no
        // search.
        if (!address.searchSettings())
            throw Exception("ERROR 0x54652388");
        record(url);
        // The page the tab built of these results is written again; otherwise the empty frame is answered
        // and the page state searches once it has loaded.
        auto *data = m_tab ? qobject_cast<FTSearchData *>(m_tab->searchDataStorage()->searchData()) : nullptr;
        auto *page = m_tab ? qobject_cast<FTSearchPageStatus *>(m_tab->pageStatus()) : nullptr;
        // The order of the tests matters: tryRestoreSearchResultsPage is asked last, once the
        // record and the page state have both proved to be of the full-text kind. The page is then
        // read from that same record.
        if (data && data->searchType() == KC::FullText && page && page->tryRestoreSearchResultsPage(url, address)) {
            startJob(request, address, fullTextSearch(data->srContentCollector()->page));
            break;
        }
        SchemeHandlerJob::reply(request, textHTML, pageBuilder()->getSearchBase(address, nullptr));
        break;
    }
    case UrlCreator::WBWSearch:
        serveWordByWord(request, url, address);
        break;
    case UrlCreator::GlossarySearch:
        serveGlossarySearch(request, url, initiator, address);
        break;
    case UrlCreator::Glossary:
        startJob(request, address, glossaryWords());
        break;
    case UrlCreator::Favorites:
    case UrlCreator::FavoritesSearch: {
        if (!m_tab)
            throw Exception("ERROR 0x97687751");
        record(url);
        if (!m_tab)
            throw Exception("ERROR 0x97687751");
        // Read after record, which gives the tab its new address; asked earlier, the tab could
        // still hold the state of the page before.
        auto *page = qobject_cast<FavoritesPageStatus *>(m_tab->pageStatus());
        if (!page) {
            qWarning() << "ERROR 0x56286527" << m_tab->pageStatus();
            throw Exception("ERROR 0x56286527");
        }
        // Worked out before the searcher is made, so a refused address creates none and leaves the
        // page state's present one bound.
        const std::shared_ptr<const FavoritesSearchSettings> settings = favoritesRequest(address);
        auto *searcher = new FavoritesSearcher(nullptr);
        // The order of these three steps is needed. The page state takes the searcher while it
        // still belongs to this thread, handOver then gives it up and stores it, and only then may
        // the job start, since takeSearcher throws when it finds no entry.
        page->setSearcher(searcher);
        handOver(searcher);
        startJob(request, address, favoritesJob(QPointer(this), m_tab->id(), settings));
        break;
    }
    default:
        throw SchemeHandlerException(ContentRequest::UrlNotFound, "Request not supported");
    }
}

void KestrovaSchemeHandler::serveWordByWord(ContentRequest *request, const QUrl &url, const UrlCreatorImpl &address)
{
    const std::shared_ptr<SearchSettings> &settings = address.searchSettings();
    if (!settings)
        throw Exception("ERROR 0x54651388");
    // The static casts to WBWSearchSettings below rest on this check.
    if (settings->searchType() != KC::WordByWord)
        throw Exception("ERROR 0x54651389");
    if (!m_tab)
        throw Exception("ERROR 0x54652387");
    record(url);
    auto *page = qobject_cast<WBWSearchPageStatus *>(m_tab->pageStatus());
    if (!page)
        throw Exception("ERROR 0x54652386");

    // A word link of a verse names no way of matching: it means that very word.
    const auto &wanted = static_cast<const WBWSearchSettings &>(*settings);
    // A link with an origin word but no choice is redirected to the same search with ExactWord.
    // The new address names a choice, so the request it brings passes this test by and goes on to
    // the search.
    if (wanted.originalChoise == KC::InvalidOriginalChoise && !wanted.origin.isEmpty()) {
        // The settings are shared with the address, so a clone is changed and the original is left
        // as it was parsed.
        auto exact = std::static_pointer_cast<WBWSearchSettings>(wanted.clone(nullptr));
        exact->originalChoise = KC::ExactWord;
        request->redirect(UrlCreatorImpl(address, exact).toUrl(m_tab->id()));
        return;
    }
    if (page->tryRestoreSearchResultsPage(url, address)) {
        // This overload only writes the page again from results already found; no searcher is
        // made. The job shares ownership of both result sets, so they last until it has run.
        startJob(request, address, wordByWordSearch(m_tab->id(), page->searchResults(), page->hiddenSearchResults()));
        return;
    }
    // The index is opened with the library and closed before it goes; a page asking in between finds none.
    WordByWordIndex *index = ApplicationServices::wordByWordIndex();
    if (!index)
        throw Exception("Word-by-word index is not available");
    // Made without a parent and only after the last check: a throw before setSearcher has taken it
    // would leave it without an owner.
    auto *searcher = new WordByWordSearcher(index, nullptr);
    page->setSearcher(searcher);
    handOver(searcher);
    startJob(request, address, wordByWordSearch(m_tab->id()));
}

void KestrovaSchemeHandler::serveGlossarySearch(ContentRequest *request, const QUrl &url, const QUrl &initiator,
                                                const UrlCreatorImpl &address)
{
    record(url);
    // A glossary search opened from outside the program's pages goes through the redirect page first.
    if (initiator.isEmpty()) {
        // The hop's page refreshes to the original address, and that load comes from a page of the
        // scheme, so it has an initiator and takes the path below. Redirect requests are not
        // recorded, so the tab keeps the search's address meanwhile.
        UrlCreatorImpl hop;
        hop.queryType = UrlCreator::Redirect;
        hop.setLanguage(address.language());
        hop.setRedirect(url.toString());
        request->redirect(hop.toUrl());
        return;
    }
    if (!m_tab)
        throw Exception("ERROR 0x97687194");
    auto *page = qobject_cast<GlossarySearchPageStatus *>(m_tab->pageStatus());
    if (!page)
        throw Exception("ERROR 0x56278591");
    const std::shared_ptr<SearchSettings> &settings = address.searchSettings();
    // Missing settings and settings of another kind are refused together; the cast in the job call
    // at the end depends on it.
    if (!settings || settings->searchType() != KC::GlossarySearch)
        throw Exception("ERROR 0x97687195");
    // The glossaries are English: a search in another language is the English one.
    if (address.language() != KC::English) {
        // Both languages have to change: the address's one is what the test above reads, so it
        // ends the redirecting after one round, and the settings' one goes with the search. The
        // clone keeps the parsed settings untouched.
        const std::shared_ptr<SearchSettings> english = settings->clone(nullptr);
        english->language = KC::English;
        UrlCreatorImpl moved(address, english);
        moved.setLanguage(KC::English);
        request->redirect(moved.toUrl());
        return;
    }
    GlossaryIndex *index = ApplicationServices::glossaryIndex();
    if (!index)
        throw Exception("Glossary index is not available");
    auto *searcher = new GlossarySearcher(index, nullptr);
    // Same order as for the other searches: bound to the page state, handed over, then the job
    // started.
    page->setSearcher(searcher);
    handOver(searcher);
    startJob(request, address,
             glossarySearch(std::static_pointer_cast<const GlossarySearchSettings>(settings), m_tab->id(), url));
}

void KestrovaSchemeHandler::handOver(Searcher *searcher)
{
    // Given up before it is stored, because once it is in the map a pool thread may take it, and a
    // thread can pull only what this one has released. Callers must have checked that there is a
    // tab.
    SearcherHandOver::release(searcher);
    saveSearcher(m_tab->id(), searcher);
}

void KestrovaSchemeHandler::saveSearcher(int key, Searcher *searcher)
{
    const std::lock_guard lock(m_cacheMutex);
    // One entry per key: a later search in the same tab replaces the pointer of an earlier one.
    // Nothing is deleted by this, since the map does not own the searchers.
    m_searchers[key] = searcher;
}

Searcher *KestrovaSchemeHandler::takeSearcher(int key)
{
    QPointer<Searcher> searcher;
    {
        const std::lock_guard lock(m_cacheMutex);
        const auto found = m_searchers.find(key);
        if (found == m_searchers.end())
            throw Exception("ERROR 0x55897452");
        // Copied out before the erase, which invalidates the iterator. With the entry gone, the
        // same searcher cannot be handed out twice.
        searcher = found->second;
        m_searchers.erase(found);
    }
    // Runs after the lock is released, so the mutex covers the map alone and not the change of
    // thread.
    return SearcherHandOver::pull(searcher) ? searcher.data() : nullptr;
}

void KestrovaSchemeHandler::removeOldSearchers()
{
    const std::lock_guard lock(m_cacheMutex);
    // Drops only entries whose searcher has been deleted; one still waiting for its job stays.
    std::erase_if(m_searchers, [](const auto &entry) { return entry.second.isNull(); });
}

void KestrovaSchemeHandler::showingAgain(const QUrl &url)
{
    m_shownAgain = url;
}

void KestrovaSchemeHandler::record(const QUrl &url)
{
    // Cleared whether or not it matches, so the mark holds for the next recorded request alone and
    // cannot suppress a later, genuine visit to the same page.
    const QUrl again = std::exchange(m_shownAgain, QUrl());
    // Fragments are left out of the comparison. If the tab stands at a page's address ending in #5
    // and the view asks for that address without it, the two match and the tab keeps its #5.
    if (!again.isEmpty() && url.adjusted(QUrl::RemoveFragment) == again.adjusted(QUrl::RemoveFragment))
        return;
    if (m_tab)
        m_tab->setUrl(url);
}

void KestrovaSchemeHandler::startJob(ContentRequest *request, const UrlCreatorImpl &address,
                                     const SchemeHandlerJob::Body &body)
{
    // No parent: the job lives on the GUI thread, where it answers, and deletes itself there.
    QThreadPool::globalInstance()->start(new SchemeHandlerJob(request, address, body, nullptr), 0);
}

QByteArray KestrovaSchemeHandler::redirectPage(const UrlCreatorImpl &address)
{
    // The target came in through a page address; written encoded and escaped it cannot leave the attribute.
    const QByteArray target =
        QUrl(address.redirect(), QUrl::TolerantMode).toString(QUrl::FullyEncoded).toHtmlEscaped().toUtf8();
    // The delay of 0 makes the view move on at once. An & between query items of the target stands
    // here as &amp;, which the view reads back as &.
    return QByteArrayLiteral("<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0; URL=")
           + target + QByteArrayLiteral("\"/>");
}

SchemeHandlerJob::Body KestrovaSchemeHandler::openBookCover()
{
    // Captures nothing, so the body does not depend on the handler still existing when the pool
    // runs it.
    return [](const UrlCreatorImpl &address) -> std::tuple<QByteArray, QByteArray> {
        try {
            return {textHTML, pageBuilder()->getBookCoverPage(address)};
        } catch (const DBNotFound &e) {
            // Only DBNotFound is reworded, to name the page that was asked for; other exceptions
            // leave the body as they were thrown.
            throw Exception(QStringLiteral("openBookCover: Not found: %1").arg(QString::fromUtf8(e.what())));
        }
    };
}

SchemeHandlerJob::Body KestrovaSchemeHandler::getAuthorPage()
{
    return [](const UrlCreatorImpl &address) -> std::tuple<QByteArray, QByteArray> {
        try {
            return {textHTML, pageBuilder()->getAuthorPage(address)};
        } catch (const DBNotFound &e) {
            throw Exception(QStringLiteral("getAuthorPage: Not found: %1").arg(QString::fromUtf8(e.what())));
        }
    };
}

SchemeHandlerJob::Body KestrovaSchemeHandler::converter()
{
    return [](const UrlCreatorImpl &address) -> std::tuple<QByteArray, QByteArray> {
        return {textHTML, pageBuilder()->getConverterPage(address)};
    };
}

SchemeHandlerJob::Body KestrovaSchemeHandler::fullTextSearch(const std::shared_ptr<const SRPage> &page)
{
    // Holding the shared pointer keeps the result page alive even if the tab's record drops it
    // before the job runs.
    return [page](const UrlCreatorImpl &address) -> std::tuple<QByteArray, QByteArray> {
        return {textHTML, pageBuilder()->getSearchBase(address, page)};
    };
}

SchemeHandlerJob::Body KestrovaSchemeHandler::glossaryWords()
{
    return [](const UrlCreatorImpl &address) -> std::tuple<QByteArray, QByteArray> {
        return {textHTML, pageBuilder()->getGlossaryPage(address)};
    };
}

SchemeHandlerJob::Body KestrovaSchemeHandler::wordByWordSearch(int tabId,
                                                              const std::shared_ptr<const SearchResults2> &results,
                                                              const std::shared_ptr<const HiddenSearchResults> &hidden)
{
    return [tabId, results, hidden](const UrlCreatorImpl &) -> std::tuple<QByteArray, QByteArray> {
        // The cast gives null for missing results as well as for results of another kind, so the
        // one test below covers both.
        const auto wordByWord = std::dynamic_pointer_cast<const WBWSearchResults>(results);
        if (!wordByWord)
            throw Exception("Invalid search type");
        return {textHTML, pageBuilder()->getWBWSearchPage(wordByWord, tabId, hidden)};
    };
}

SchemeHandlerJob::Body KestrovaSchemeHandler::wordByWordSearch(int key)
{
    // Unlike the restoring overload, this one needs the handler for its searcher map, and holds it
    // through a QPointer because the handler may go before the job runs. The key is the tab's id,
    // which is why it is also passed on to the page builder.
    return [handler = QPointer(this), key](const UrlCreatorImpl &address) -> std::tuple<QByteArray, QByteArray> {
        const auto results = std::dynamic_pointer_cast<const WBWSearchResults>(
            runSearcher(handler, key, KC::WordByWord, "ERROR 0x44885355", address.searchSettings()));
        if (!results)
            throw Exception("searchResults=0");
        // A fresh search passes no hidden results; only a restored page has them to give.
        return {textHTML, pageBuilder()->getWBWSearchPage(results, key, nullptr)};
    };
}

SchemeHandlerJob::Body KestrovaSchemeHandler::glossarySearch(const std::shared_ptr<const GlossarySearchSettings> &settings,
                                                             int key, const QUrl &url)
{
    // The settings are captured instead of being read from the address again, because
    // serveGlossarySearch has already checked and cast them. The URL is captured too, as the page
    // builder is given it whole.
    return [handler = QPointer(this), settings, key, url](const UrlCreatorImpl &) -> std::tuple<QByteArray, QByteArray> {
        const auto results = std::dynamic_pointer_cast<const GlossarySearchResults>(
            runSearcher(handler, key, KC::GlossarySearch, "ERROR 0x41885355", settings));
        if (!results)
            throw Exception("searchResults=0");
        return {textHTML, pageBuilder()->getGlossarySearchPage(results, url)};
    };
}

SchemeHandlerJob::Body KestrovaSchemeHandler::getBookCover()
{
    return [](const UrlCreatorImpl &address) {
        // An edition without a cover of its own shows the book's.
        return imageAnswer(PageStatus::getDB()->selectCover(address.getBookId(), address.language(), true));
    };
}

SchemeHandlerJob::Body KestrovaSchemeHandler::getPersonPhoto()
{
    // The photo is looked up by author id alone; the address's language, though serve insists on a
    // valid one, plays no part.
    return [](const UrlCreatorImpl &address) {
        return imageAnswer(PageStatus::getDB()->selectPersonPhoto(address.getAuthorId()));
    };
}
