#pragma once

#include <QPointer>

class Searcher;

// A searcher on its way from the GUI thread to the page job that runs it. While it waits it belongs to no
// thread, so that the job can pull it onto its pool thread; its page state may drop it meanwhile. An object
// of no thread runs no deferred deletion and may be pulled by any thread, so the pull and the drop go through
// here, one at a time: whichever comes first has it.
namespace SearcherHandOver {

// Gives the searcher up from this thread; it waits for a pull.
void release(Searcher *searcher);
// The searcher onto the calling thread; false when it is gone.
bool pull(const QPointer<Searcher> &searcher);
// Deleted at once while it still waits (no job will use it), else stopped and deleted later on its thread.
void discard(Searcher *searcher);

} // namespace SearcherHandOver
