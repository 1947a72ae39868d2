#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>

// One pending request of the program's URL scheme, as the tab's page view hands it over. It is answered
// exactly once, by reply, redirect or fail. The view may delete it at any time (the navigation was
// cancelled or the view closed), so whoever answers it later holds it by a guarded pointer.
class ContentRequest : public QObject
{
    Q_OBJECT

public:
    // The codes fail takes; the view turns them into errors of its platform.
    enum Error {
        RequestDenied = 0, // the initiator belongs to another scheme
        RequestFailed = 1, // a method other than GET, and every failure while serving
        UrlNotFound = 2,   // a resource that is not there, a page kind that is not served
        UrlInvalid = 3,    // not a page address
    };

    explicit ContentRequest(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    ~ContentRequest() override = default;

    virtual QByteArray requestMethod() const = 0;
    virtual QUrl requestUrl() const = 0;
    // The page that made the request; empty for a top-level navigation no page of the scheme started.
    virtual QUrl initiator() const = 0;
    virtual void reply(const QByteArray &mimeType, const QByteArray &data) = 0;
    virtual void redirect(const QUrl &url) = 0;
    virtual void fail(int error) = 0;
};
