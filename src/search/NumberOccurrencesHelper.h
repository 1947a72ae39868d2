#pragma once

#include "search/SearchSettings.h"

#include <QObject>
#include <QVariant>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class SearchSettingsCreator;
class SearchStop;

Q_MOC_INCLUDE("search/SearchSettingsCreator.h")

// How often each word of the full-text query being typed occurs in the documents the whole query finds
// within the form's scope, and, for several words, how often they occur near each other. A worker thread of
// the helper's own counts whenever the form's query changes; a newer query stops the count under way at its
// next batch of postings, and whatever a replaced request still delivers is dropped.
//
// The result is a map: "totalFreq" (int) and "terms", one map per distinct word in the order typed with
// "term" (the index word) and "freq" (int). An invalid value means no counts: no query, a query of a kind that
// is not counted (phrases, prefixes, wildcards, fuzzy or range terms, proximity), or an error.
class NumberOccurrencesHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SearchSettingsCreator *searchSettingsCreator READ searchSettingsCreator WRITE
                   setSearchSettingsCreator NOTIFY searchSettingsCreatorChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit NumberOccurrencesHelper(QObject *parent = nullptr);
    // Stops the worker, at its next batch when it is counting, and waits for it.
    ~NumberOccurrencesHelper() override;

    SearchSettingsCreator *searchSettingsCreator() const { return m_searchSettingsCreator; }
    void setSearchSettingsCreator(SearchSettingsCreator *form);
    // True while the worker counts.
    bool active() const { return m_active; }
    Q_INVOKABLE void setActive(bool active);

    Q_INVOKABLE QVariant getResult() const;
    // No counts until the next query.
    Q_INVOKABLE void reset();

    void initThread();

signals:
    void searchSettingsCreatorChanged();
    void activeChanged();
    // A new result was accepted.
    void finished();

public slots:
    // Counts for the form's current full-text query and scope; any other search type, or no valid scope,
    // drops the counts.
    void onQueryChanged();
    // Accepted only for the request still held, under its id, and when it differs from the current result.
    void threadCompleted(SearchSettingsConstPtr searchSettings, int requestId, QVariant result);

private slots:
    void searchSettingsCreatorDestroyed(QObject *object);

private:
    void clearRequest();
    void thread();
    // Throws Exception "Rejected" once the helper is going, and a cancellation of its own when a newer
    // request came.
    void checkCurrent(int requestId);
    void deliver(const SearchSettingsConstPtr &request, int requestId, const QVariant &result);

    SearchSettingsCreator *m_searchSettingsCreator = nullptr;

    // Written on the helper's thread, read by the worker, under m_mutex.
    SearchSettingsConstPtr m_request;
    int m_requestId = 0;
    bool m_threadStarted = false;
    bool m_stopRequested = false;
    // The stop of the count under way: a newer request or the helper going stops it wherever it is, also
    // while the proximity matches are walked.
    std::shared_ptr<SearchStop> m_currentStop;
    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_wakeUp;

    // The helper's thread only.
    QVariant m_result;
    bool m_active = false;
};
