#pragma once

// Lucene++ headers need its base declarations before them.
#include "Lucene.h"
#include "FilterIndexReader.h"

#include "indexing/SearchStop.h"

#include <memory>
#include <string>

// A reader whose postings poll a SearchStop at every step, so that a query whose scorer walks most of the
// index between two hits (a phrase of frequent words, a proximity query) still ends soon after a stop. Its
// segments are wrapped the same way, so that a searcher over it searches segment by segment as over the
// reader itself. A step polls before it moves, so a step that a stop ended can be taken again once the stop
// allows it. It never closes the reader it wraps, which stays the index writer's.
class StoppableIndexReader : public Lucene::FilterIndexReader
{
public:
    StoppableIndexReader(const Lucene::IndexReaderPtr &reader, std::shared_ptr<SearchStop> stop);
    ~StoppableIndexReader() override;

    static std::wstring _getClassName() { return L"StoppableIndexReader"; }
    std::wstring getClassName() override { return _getClassName(); }

    // The reader to search with: reader itself without a stop.
    static Lucene::IndexReaderPtr wrap(const Lucene::IndexReaderPtr &reader, const std::shared_ptr<SearchStop> &stop);

    Lucene::TermDocsPtr termDocs() override;
    Lucene::TermDocsPtr termDocs(const Lucene::TermPtr &term) override;
    Lucene::TermPositionsPtr termPositions() override;
    Lucene::TermEnumPtr terms() override;
    Lucene::TermEnumPtr terms(const Lucene::TermPtr &term) override;
    Lucene::Collection<Lucene::IndexReaderPtr> getSequentialSubReaders() override;

protected:
    void doClose() override;

private:
    std::shared_ptr<SearchStop> m_stop;
    Lucene::Collection<Lucene::IndexReaderPtr> m_subReaders;
};

// Runs a step of a search over a stoppable reader. True when it ran whole; false when the time budget ended
// it, and the search goes on with what it found so far. A request to stop ("Search rejected") and any other
// failure are thrown on.
template <typename Step>
bool runWithinTimeBudget(SearchStop &stop, Step &&step)
{
    try {
        step();
        return true;
    } catch (const Lucene::LuceneException &) {
        if (!stop.timeIsUp())
            throw;
        return false;
    }
}
