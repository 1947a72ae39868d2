#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <cstring>

namespace Fuzz {

// A finished, successful reply of the web service to a GET of `path`, whose body is the input: a result made
// on it reads the body as it reads any reply that came over the network.
class FinishedReply : public QNetworkReply
{
public:
    FinishedReply(const QByteArray &body, const QString &path)
        : m_body(body)
    {
        setOperation(QNetworkAccessManager::GetOperation);
        setUrl(QUrl(QStringLiteral("https://api.example.org") + path));
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setFinished(true);
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return m_body.size() - m_offset + QNetworkReply::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, m_body.size() - m_offset);
        if (count <= 0)
            return -1;
        std::memcpy(data, m_body.constData() + m_offset, size_t(count));
        m_offset += count;
        return count;
    }

private:
    QByteArray m_body;
    qint64 m_offset = 0;
};

} // namespace Fuzz
