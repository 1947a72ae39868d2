#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Downloads the library bundle of an account: the manifest from "/books/bundle", checked strictly, then
// the archive it names into "<sha256>.part" in the given folder, resumed with a range request after an
// interruption and checked against its SHA-256 before it is reported ready. Every run ends in exactly one
// of ready, failed, unavailable or cancelled. Runs on the thread of its network manager.
class LibraryBundleDownload : public QObject
{
    Q_OBJECT

public:
    // The largest manifest taken, from the service or from the archive.
    static constexpr qint64 maxManifestBytes = 16777216;

    explicit LibraryBundleDownload(QNetworkAccessManager *networkManager, QObject *parent = nullptr);
    ~LibraryBundleDownload() override;

    // `allowLocalOrigin` admits a plain-http service on the loopback address, as the stand-in service is.
    void start(const QUrl &apiUrl, const QByteArray &token, const QString &downloadDir, bool allowLocalOrigin);
    void cancel();
    bool isRunning() const { return m_running; }

    // True when the manifest obeys every rule of the format; otherwise false with the reason in `error`.
    static bool validateManifest(const QJsonObject &manifest, const QUrl &apiUrl, QString *error,
                                 bool allowLocalOrigin);

signals:
    void progress(qint64 received, qint64 total);
    void ready(const QString &archivePath, const QJsonObject &manifest);
    void failed(const QString &error);
    void unavailable();
    void cancelled();

private:
    QNetworkRequest request(const QUrl &url) const;
    void readManifest();
    void finishManifest();
    void requestArchive();
    void readArchive();
    void finishArchive();
    bool verifyFile();
    void reportProgress(qint64 received);
    void fail(const QString &message);
    void disposeReply();

    QNetworkAccessManager *m_networkManager;
    QPointer<QNetworkReply> m_reply;
    QUrl m_apiUrl;
    QByteArray m_token;
    QByteArray m_manifestData;
    QJsonObject m_manifest;
    QString m_downloadDir;
    QString m_filePath;
    QFile m_file;
    qint64 m_archiveBytes = 0;
    qint64 m_receivedBytes = 0;
    QElapsedTimer m_progressTimer;
    bool m_allowLocalOrigin = false;
    bool m_running = false;
    bool m_rangeChecked = false;
};
