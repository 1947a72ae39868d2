#pragma once

#include "tabs/SchemeHandlerJob.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <mutex>

class ContentRequest;
class GlossarySearchSettings;
class HiddenSearchResults;
class SearchResults2;
class Searcher;
class SRPage;
class TabStatus;
class UrlCreatorImpl;

// Answers every request of the program's URL scheme that one tab's page view makes, on the GUI thread:
// page resources and frame pages at once, every page or image that needs the library through a job on
// the global thread pool. The addresses of the tab's own pages are recorded in the tab first, so the tab
// knows the page before the view has loaded it.
class KestrovaSchemeHandler : public QObject
{
    Q_OBJECT

public:
    static const QByteArray GET;
    static const QByteArray textHTML;
    static const QByteArray imageJPEG;
    static const QByteArray imagePNG;

    // The tab is not owned and may be null; a handler without a tab still serves, recording nothing.
    KestrovaSchemeHandler(TabStatus *tab, QObject *parent);
    ~KestrovaSchemeHandler() override;

    static QString schemeName();
    // The native page view registers the scheme itself.
    static void registerUrlScheme();

    // Never throws: a request that cannot be served is failed, once.
    void handleContentRequest(ContentRequest *request);
    // The view loads the page of the address again, its page process having ended: the next page request, when it
    // is for that page, leaves the tab's address as it is (the place the reader is at in the page), the page being
    // no new one for the tab.
    void showingAgain(const QUrl &url);

    // The searcher made for a page, kept until the page's job takes it; the page state owns it.
    void saveSearcher(int key, Searcher *searcher);
    // The searcher, pulled onto the calling thread; null when it no longer exists. Throws for a key with no
    // entry. The entry goes in any case.
    Searcher *takeSearcher(int key);
    void removeOldSearchers();

private:
    void serve(ContentRequest *request, const QByteArray &method, const QUrl &url, const QUrl &initiator);
    void record(const QUrl &url);
    static void startJob(ContentRequest *request, const UrlCreatorImpl &address, const SchemeHandlerJob::Body &body);
    static QByteArray redirectPage(const UrlCreatorImpl &address);

    static SchemeHandlerJob::Body openBookCover();
    static SchemeHandlerJob::Body getAuthorPage();
    static SchemeHandlerJob::Body converter();
    static SchemeHandlerJob::Body getBookCover();
    static SchemeHandlerJob::Body fullTextSearch(const std::shared_ptr<const SRPage> &page);
    static SchemeHandlerJob::Body getPersonPhoto();
    static SchemeHandlerJob::Body glossaryWords();
    static SchemeHandlerJob::Body wordByWordSearch(int tabId, const std::shared_ptr<const SearchResults2> &results,
                                                   const std::shared_ptr<const HiddenSearchResults> &hidden);
    SchemeHandlerJob::Body wordByWordSearch(int key);
    SchemeHandlerJob::Body glossarySearch(const std::shared_ptr<const GlossarySearchSettings> &settings, int key,
                                          const QUrl &url);

    void serveWordByWord(ContentRequest *request, const QUrl &url, const UrlCreatorImpl &address);
    void serveGlossarySearch(ContentRequest *request, const QUrl &url, const QUrl &initiator,
                             const UrlCreatorImpl &address);
    // Hands the searcher to the page's job: given up by this thread and kept under the tab's id.
    void handOver(Searcher *searcher);

    TabStatus *m_tab = nullptr;
    QUrl m_shownAgain;
    std::mutex m_cacheMutex;
    std::map<int, QPointer<Searcher>> m_searchers;
};
