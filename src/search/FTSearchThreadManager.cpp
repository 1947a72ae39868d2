#include "search/FTSearchThreadManager.h"

#include "app/ApplicationServices.h"
#include "search/FTSearchThread.h"

#include <iterator>

FTSearchThreadManager::FTSearchThreadManager(QObject *parent)
    : QObject(parent)
{
}

// The pooled searchers are children and go with the manager, each waiting for its thread.
FTSearchThreadManager::~FTSearchThreadManager() = default;

FTSearchThread *FTSearchThreadManager::getSearchThread(QObject *parent)
{
    // A searcher given back while it searched stays busy until its worker has ended that search.
    for (auto it = m_pool.rbegin(); it != m_pool.rend(); ++it) {
        FTSearchThread *searcher = *it;
        if (!searcher->isFree())
            continue;
        m_pool.erase(std::next(it).base());
        searcher->setParent(parent);
        return searcher;
    }
    auto *searcher = new FTSearchThread(parent);
    searcher->init();
    return searcher;
}

void FTSearchThreadManager::pushSearchThread(FTSearchThread *searcher)
{
    searcher->setParent(this);
    m_pool.push_back(searcher);
    searcher->release();
}

void FTSearchThreadManager::giveBack(Searcher *searcher)
{
    auto *fullText = qobject_cast<FTSearchThread *>(searcher);
    FTSearchThreadManager *pool = ApplicationServices::ftSearchThreadManager();
    if (fullText && pool)
        pool->pushSearchThread(fullText);
    else
        searcher->deleteLater();
}
