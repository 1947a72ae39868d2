#include "tabs/SearcherHandOver.h"

#include "search/Searcher.h"

#include <QThread>

#include <mutex>

namespace {

std::mutex g_handOverMutex;

} // namespace

void SearcherHandOver::release(Searcher *searcher)
{
    const std::lock_guard lock(g_handOverMutex);
    searcher->moveToThread(nullptr);
}

bool SearcherHandOver::pull(const QPointer<Searcher> &searcher)
{
    const std::lock_guard lock(g_handOverMutex);
    // Only discard deletes a waiting searcher, under this lock: the guard cannot change while it is held.
    if (!searcher)
        return false;
    searcher->moveToThread(QThread::currentThread());
    return true;
}

void SearcherHandOver::discard(Searcher *searcher)
{
    const std::lock_guard lock(g_handOverMutex);
    if (searcher->thread()) {
        // Its page job may be running it: nobody will see what it finds, so it ends now rather than after a
        // walk of the whole index.
        searcher->stopSearch();
        searcher->deleteLater();
        return;
    }
    searcher->moveToThread(QThread::currentThread());
    delete searcher;
}
