#include "app/IndexingProgressInfo.h"

#include "indexing/IndexWriterThread.h"

#include <cmath>

IndexingProgressInfo::IndexingProgressInfo(const std::vector<IndexWriterThread *> &writers, QObject *parent)
    : QObject(parent)
    , m_writers(writers)
{
    for (IndexWriterThread *writer : m_writers) {
        connect(writer, &IndexWriterThread::activeChanged, this, &IndexingProgressInfo::indexWriterThreadActiveChanged);
        connect(writer, &IndexWriterThread::progressChanged, this,
                &IndexingProgressInfo::indexWriterThreadProgressChanged);
    }
}

void IndexingProgressInfo::indexWriterThreadActiveChanged()
{
    bool active = false;
    for (const IndexWriterThread *writer : m_writers)
        active = active || writer->active();
    if (active != m_indexingActive) {
        m_indexingActive = active;
        emit indexingActiveChanged();
    }
    // Whether a writer still has to count its run changes with its activity.
    indexWriterThreadProgressChanged();
}

void IndexingProgressInfo::indexWriterThreadProgressChanged()
{
    int progress = 0;
    int total = 0;
    bool uncounted = false;
    for (const IndexWriterThread *writer : m_writers) {
        progress += writer->progress();
        total += writer->progressTotal();
        uncounted = uncounted || (writer->active() && writer->progressTotal() == 0);
    }
    // A writer that has not yet told the size of its run leaves the sum unknown: the others' books all done
    // would read as the end of the indexing, and the figures would fall back once it tells.
    if (uncounted)
        total = 0;
    if (progress == m_progress && total == m_progressTotal)
        return;
    m_progress = progress;
    m_progressTotal = total;
    m_progressInPercent = total == 0 ? 0 : int(std::trunc(double(progress) * 100.0 / double(total)));
    emit progressChanged();
}
