#pragma once

#include "core/AppVersion.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkReply;

// Reads the update list of the desktop update service, a JSON object {"version": ..., "url": ...}: the newest
// version and the address of its release. One check at a time; the values of the last good list stay until a
// later one replaces them.
class UpdateChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool performed READ performed NOTIFY performedChanged)
    Q_PROPERTY(bool error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool actual READ actual NOTIFY actualChanged)
    Q_PROPERTY(QString actualVersion READ actualVersion NOTIFY actualChanged)
    Q_PROPERTY(QString actualVersionLink READ actualVersionLink NOTIFY actualVersionLinkChanged)

public:
    // No list is read for longer than this without a byte moving, nor one larger than the cap.
    static constexpr int transferTimeoutMs = 30000;
    static constexpr qint64 maxListBytes = 65536;

    // The list is read from listUrl followed by the short code of the interface language of the moment.
    UpdateChecker(const QString &listUrl, QObject *parent);
    ~UpdateChecker() override;

    bool performed() const { return m_performed; }
    bool error() const { return m_error; }
    // The listed version is not newer than the running program.
    bool actual() const;
    QString actualVersion() const { return m_actualVersion.toString(); }
    QString actualVersionLink() const { return m_actualVersionLink; }
    // The link as an address to open: empty unless it is https, or plain http to a loopback host.
    static QUrl safeLinkAddress(const QString &link);

    Q_INVOKABLE void check();

    // Takes the version and the link from a finished reply of the list service; throws Exception when the reply
    // failed, is too large, or holds no version of the form "major.minor.patch" or no link safeLinkAddress
    // accepts. A version read before the link was refused is kept.
    void readList(QNetworkReply *reply);

signals:
    void performedChanged();
    void errorChanged();
    void actualChanged();
    void actualVersionLinkChanged();
    void finished();

private slots:
    void replyFinished();

private:
    void complete(bool succeeded, const QString &failure);
    void setPerformed(bool value);
    void setError(bool value);

    QString m_listUrl;
    QPointer<QNetworkReply> m_reply;
    bool m_performed = false;
    bool m_error = false;
    AppVersion m_actualVersion;
    QString m_actualVersionLink;
};
