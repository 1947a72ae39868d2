#pragma once

#include "tabs/SchemeHandlerJob.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class ContentRequest;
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

private:
    void serve(ContentRequest *request, const QByteArray &method, const QUrl &url, const QUrl &initiator);
    void record(const QUrl &url);
    static void startJob(ContentRequest *request, const UrlCreatorImpl &address, const SchemeHandlerJob::Body &body);
    static QByteArray redirectPage(const UrlCreatorImpl &address);

    static SchemeHandlerJob::Body openBookCover();
    static SchemeHandlerJob::Body getBookCover();
    static SchemeHandlerJob::Body fullTextSearch(const std::shared_ptr<const SRPage> &page);
    static SchemeHandlerJob::Body getPersonPhoto();

    TabStatus *m_tab = nullptr;
};
