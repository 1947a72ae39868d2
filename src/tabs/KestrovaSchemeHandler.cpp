#include "tabs/KestrovaSchemeHandler.h"

#include "core/Exception.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"
#include "pages/SRPage.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/ContentRequest.h"
#include "tabs/FTSearchPageStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/PageStatus.h"
#include "tabs/SchemeHandlerException.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/TabStatus.h"
#include "tabs/WebResource.h"

#include <QDebug>
#include <QThreadPool>

#include <exception>
#include <utility>

using KC = KestrovaConstants;

const QByteArray KestrovaSchemeHandler::GET = QByteArrayLiteral("GET");
const QByteArray KestrovaSchemeHandler::textHTML = QByteArrayLiteral("text/html");
const QByteArray KestrovaSchemeHandler::imageJPEG = QByteArrayLiteral("image/jpeg");
const QByteArray KestrovaSchemeHandler::imagePNG = QByteArrayLiteral("image/png");

namespace {

std::shared_ptr<const HTMLCreator> pageBuilder()
{
    std::shared_ptr<const HTMLCreator> creator = PageStatus::htmlCreator();
    if (!creator)
        throw Exception("KestrovaSchemeHandler: no page builder");
    return creator;
}

std::tuple<QByteArray, QByteArray> imageAnswer(std::pair<KestrovaDB::ImageFormat, QByteArray> &&image)
{
    switch (image.first) {
    case KestrovaDB::JPEG:
        return {KestrovaSchemeHandler::imageJPEG, std::move(image.second)};
    case KestrovaDB::PNG:
        return {KestrovaSchemeHandler::imagePNG, std::move(image.second)};
    }
    // The format column is read as it is stored; an image in any other format cannot be labelled.
    throw Exception("Unknown image format");
}

} // namespace

KestrovaSchemeHandler::KestrovaSchemeHandler(TabStatus *tab, QObject *parent)
    : QObject(parent)
    , m_tab(tab)
{
}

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
    QUrl url;
    QUrl initiator;
    try {
        const QByteArray method = request->requestMethod();
        url = request->requestUrl();
        initiator = request->initiator();
        serve(request, method, url, initiator);
    } catch (const SchemeHandlerException &e) {
        qWarning() << "KestrovaSchemeHandler: Procces request error:" << e.what() << "url:" << url
                   << "initiator origin:" << initiator.scheme() << initiator.host();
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
    if (address.queryType == UrlCreator::InvalidQuery || address.language() == KC::InvalidLanguage)
        throw SchemeHandlerException(ContentRequest::UrlInvalid, "Invalid request");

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
        if (!address.searchSettings())
            throw Exception("ERROR 0x54652388");
        record(url);
        // The page the tab built of these results is written again; otherwise the empty frame is answered
        // and the page state searches once it has loaded.
        auto *data = m_tab ? qobject_cast<FTSearchData *>(m_tab->searchDataStorage()->searchData()) : nullptr;
        auto *page = m_tab ? qobject_cast<FTSearchPageStatus *>(m_tab->pageStatus()) : nullptr;
        if (data && data->searchType() == KC::FullText && page && page->tryRestoreSearchResultsPage(url, address)) {
            startJob(request, address, fullTextSearch(data->srContentCollector()->page));
            break;
        }
        SchemeHandlerJob::reply(request, textHTML, pageBuilder()->getSearchBase(address, nullptr));
        break;
    }
    default:
        throw SchemeHandlerException(ContentRequest::UrlNotFound, "Request not supported");
    }
}

void KestrovaSchemeHandler::record(const QUrl &url)
{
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
    return QByteArrayLiteral("<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0; URL=")
           + target + QByteArrayLiteral("\"/>");
}

SchemeHandlerJob::Body KestrovaSchemeHandler::openBookCover()
{
    return [](const UrlCreatorImpl &address) -> std::tuple<QByteArray, QByteArray> {
        try {
            return {textHTML, pageBuilder()->getBookCoverPage(address)};
        } catch (const DBNotFound &e) {
            throw Exception(QStringLiteral("openBookCover: Not found: %1").arg(QString::fromUtf8(e.what())));
        }
    };
}

SchemeHandlerJob::Body KestrovaSchemeHandler::fullTextSearch(const std::shared_ptr<const SRPage> &page)
{
    return [page](const UrlCreatorImpl &address) -> std::tuple<QByteArray, QByteArray> {
        return {textHTML, pageBuilder()->getSearchBase(address, page)};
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
    return [](const UrlCreatorImpl &address) {
        return imageAnswer(PageStatus::getDB()->selectPersonPhoto(address.getAuthorId()));
    };
}
