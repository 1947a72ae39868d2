#pragma once

#include "core/KestrovaConstants.h"
#include "update/BackgroundImageLoader.h"

#include <vector>

// Fetches the covers of the books queued after an update saved them: the book's own cover, then one per
// language of the book, each stored in the library; the book leaves the queue when all are done. One book
// and one download at a time, on the second worker thread.
class BookCoversLoader : public BackgroundImageLoader
{
    Q_OBJECT

public:
    BookCoversLoader(QNetworkAccessManager *networkManager, const std::shared_ptr<KestrovaDB> &db,
                     QObject *parent = nullptr);

    static Timing defaultTiming();

public slots:
    void booksForLoadCoversChanged();
    void loadNextBookCovers();

private:
    void loadNextCover();
    void loadCover(const QString &url, KestrovaConstants::Language language);
    void replyFinished(QNetworkReply *reply) override;

    int m_currentBookId = 0;
    // The languages still to fetch, taken from the back.
    std::vector<KestrovaConstants::Language> m_languages;
};
