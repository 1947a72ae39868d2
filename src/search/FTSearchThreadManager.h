#pragma once

#include <QObject>

#include <vector>

class FTSearchThread;
class Searcher;

// The pool of full-text searchers: a page keeps one searcher for all its searches and gives it back when it
// goes; the searcher given back last is handed out first, and a new thread starts only when none is idle.
class FTSearchThreadManager : public QObject
{
    Q_OBJECT

public:
    explicit FTSearchThreadManager(QObject *parent = nullptr);
    ~FTSearchThreadManager() override;

    // An idle searcher, or a new one, as a child of parent.
    FTSearchThread *getSearchThread(QObject *parent);
    // Takes the searcher back; a running search is cancelled and the searcher forgets its last one.
    void pushSearchThread(FTSearchThread *searcher);

    // A page's searcher given back: a full-text one to the application's pool, any other deleted later.
    static void giveBack(Searcher *searcher);

private:
    std::vector<FTSearchThread *> m_pool;
};
