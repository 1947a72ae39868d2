#pragma once

#include "FuzzSupport.h"

#include <tabs/ContentRequest.h>
#include <tabs/KestrovaSchemeHandler.h>

#include <QList>
#include <QUrl>

namespace Fuzz {

// A request of the program's scheme from a tab's page view, read from lines of the input: the URL, then the
// method (GET when absent) and the initiating page (none when absent). It stands in for the view's request
// and counts its answers.
class SchemeRequest : public ContentRequest
{
public:
    SchemeRequest(const uint8_t *data, size_t size)
    {
        const QList<QByteArray> lines = bytes(data, size).split('\n');
        m_url = QUrl(QString::fromUtf8(lines.value(0)));
        m_method = lines.size() > 1 ? lines.at(1) : KestrovaSchemeHandler::GET;
        m_initiator = QUrl(QString::fromUtf8(lines.value(2)));
    }

    QByteArray requestMethod() const override { return m_method; }
    QUrl requestUrl() const override { return m_url; }
    QUrl initiator() const override { return m_initiator; }
    void reply(const QByteArray &, const QByteArray &) override { ++answers; }
    void redirect(const QUrl &) override { ++answers; }
    void fail(int) override { ++answers; }

    int answers = 0;

private:
    QByteArray m_method;
    QUrl m_url;
    QUrl m_initiator;
};

} // namespace Fuzz
