#pragma once

#include "update/BackgroundImageLoader.h"

#include <QElapsedTimer>

#include <map>

// Fetches the photographs of the persons queued when the persons catalogue arrived, each stored with the
// address it came from, so that an unchanged address is not fetched again. One person and one download at
// a time, on the second worker thread.
class PersonPhotoLoader : public BackgroundImageLoader
{
    Q_OBJECT

public:
    PersonPhotoLoader(QNetworkAccessManager *networkManager, const std::shared_ptr<KestrovaDB> &db,
                      QObject *parent = nullptr);

    static Timing defaultTiming() { return Timing(); }
    // The address a stored photo link names: absolute, or relative to the web service; empty when it is
    // no web address.
    static QUrl photoAddress(const QString &link);

public slots:
    void rersonForLoadPhotoChanged();
    void loadNextPhoto();

private:
    struct Retry
    {
        qint64 dueMs = 0;
        int delayMs = 0;
    };

    void loadNextDelay(int ms);
    void replyFinished(QNetworkReply *reply) override;
    void clearCurrent();
    // Takes the current person out of the queue.
    void dequeue();
    // The current person stays queued and is tried again later, after a longer wait at every failure,
    // while the other persons go on.
    void retryLater();

    int m_currentPersonId = 0;
    QString m_photoLink;
    // Persons whose photo the server failed to give, until their next try.
    std::map<int, Retry> m_retries;
    QElapsedTimer m_clock;
};
