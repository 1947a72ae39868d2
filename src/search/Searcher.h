#pragma once

#include "core/KestrovaConstants.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class SearchIndex;
class SearchStop;
class SearchResults2;
class SearchSettings;

// The base of every searcher the page states drive: they start a search, follow its status and the found
// counts, which are published about ten times a second while it runs, and take the results at its end.
class Searcher : public QObject
{
    Q_OBJECT

public:
    explicit Searcher(QObject *parent = nullptr);
    ~Searcher() override;

    virtual KestrovaConstants::SearchType searchType() const = 0;
    virtual std::shared_ptr<const SearchSettings> settings() const = 0;
    virtual std::shared_ptr<const SearchResults2> results() const = 0;
    // A searcher that cannot take the request throws.
    virtual void search(const std::shared_ptr<const SearchSettings> &settings) = 0;
    // Writes each count it has a value for; the caller seeds the three with the last published ones.
    virtual void getNumberOfResults(int &books, int &items, int &totalFreq) = 0;
    // Any thread: the running search ends within milliseconds, as rejected. With none running, the next one
    // starts stopped: its page job may have taken the searcher and not begun yet, and whoever stops a
    // searcher is done with it.
    virtual void stopSearch();

    KestrovaConstants::SearchStatus status() const { return m_status; }
    int numberBooksFound() const { return m_numberBooksFound; }
    int numberItemsFound() const { return m_numberItemsFound; }
    int totalFreq() const { return m_totalFreq; }

signals:
    void statusChanged(KestrovaConstants::SearchStatus status);
    void numberBooksFoundChanged(int numberBooksFound);
    void numberItemsFoundChanged(int numberItemsFound);
    void totalFreqChanged(int totalFreq);
    void error(const QString &message);
    // Not a failure: something the user should know of the results, such as that the search ran out of time
    // and shows what it found until then.
    void notice(const QString &message);

public slots:
    void setStatus(KestrovaConstants::SearchStatus status);

protected:
    // Runs one whole search on the calling thread under the busy cursor, from the status Searching on. A
    // failure is logged as "<tag> error: ...", the searcher emptied by `release` (which sets the status back),
    // the index closed if it failed and nothing reads it any more, and the failure reported through error().
    void runWhole(const char *tag, SearchIndex *index, const std::function<void()> &run,
                  const std::function<void()> &release);
    // runWhole for a searcher that runs one search at a time: a second caller is told at once, by the
    // Exception `busy`, instead of waiting for the running search.
    void runOneAtATime(const char *busy, const char *tag, SearchIndex *index, const std::function<void()> &run,
                       const std::function<void()> &release);

    // The stop of the search about to run, with the time budget of the settings; stopSearch() asks it.
    std::shared_ptr<SearchStop> beginStop();
    void endStop();

    bool event(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void startTimer();
    void stopTimer();
    void updateNumberFound();

private:
    std::mutex m_searchMutex;
    std::mutex m_stopMutex;
    std::shared_ptr<SearchStop> m_stop;
    bool m_stopRequested = false;
    int m_timerId = 0;
    // Set on the thread the searcher lives on, read from any: a page job asks it while the search runs.
    std::atomic<KestrovaConstants::SearchStatus> m_status{KestrovaConstants::InvalidSearchStatus};
    int m_numberBooksFound = 0;
    int m_numberItemsFound = 0;
    int m_totalFreq = 0;
};
