#pragma once

#include "search/Searcher.h"

#include <memory>

class FTSearchResults;
class FTSearchSettings;
class FTSearchThreadImpl;
class QThread;

// The searcher of full-text searches: a thread of its own ("SearchThread") whose worker runs the searches,
// so that the window stays responsive, shows the found counts while the index is searched, and can cancel.
class FTSearchThread : public Searcher
{
    Q_OBJECT

public:
    explicit FTSearchThread(QObject *parent = nullptr);
    // Cancels a running search and waits for the thread.
    ~FTSearchThread() override;

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::FullText; }
    std::shared_ptr<const SearchSettings> settings() const override;
    std::shared_ptr<const SearchResults2> results() const override;
    void search(const std::shared_ptr<const SearchSettings> &settings) override;
    void getNumberOfResults(int &books, int &items, int &totalFreq) override;
    void stopSearch() override { reject(); }
    // Whether the worker takes a search now. The status this thread mirrors comes by a queued signal and may
    // still say otherwise for a while after the worker began or ended a search; a searcher without a worker
    // goes by that status.
    bool isFree() const;

    // Starts the thread with a new worker, stopping a previous one first.
    void init();
    void reject();
    // Cancels a running search and lets the worker drop everything of its last one.
    void release();
    void releaseThread();

private:
    QThread *m_thread = nullptr;
    FTSearchThreadImpl *m_worker = nullptr;
};
