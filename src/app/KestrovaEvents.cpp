/*
 * Each emit method wraps its signal in a lambda and hands it to post(), which queues it for the
 * thread the hub lives in. Calls made from one thread are delivered in the order they were made,
 * and repeats are not merged: three calls give three signals.
 */
#include "app/KestrovaEvents.h"

#include "core/HandOver.h"

KestrovaEvents::KestrovaEvents(QObject *parent)
    : QObject(parent)
{
}

template <typename Functor>
void KestrovaEvents::post(Functor functor)
{
    // Passing this as the context picks the receiving thread and drops calls still queued when the
    // hub is destroyed.
    QMetaObject::invokeMethod(this, HandOver::carried(std::move(functor)), Qt::QueuedConnection);
}

void KestrovaEvents::emitBooksForIndexingChanged()
{
    post([this] { emit booksForIndexingChanged(); });
}

void KestrovaEvents::emitBooksForLoadCoversChanged()
{
    post([this] { emit booksForLoadCoversChanged(); });
}

void KestrovaEvents::emitPersonForLoadPhotoChanged()
{
    post([this] { emit rersonForLoadPhotoChanged(); });
}

void KestrovaEvents::emitBooksBaseChanged(KestrovaConstants::Language language)
{
    // The language is captured by value, since the caller's frame may be gone when the lambda
    // runs.
    post([this, language] { emit booksBaseChanged(language); });
}

void KestrovaEvents::emitDBAllDataDeleted()
{
    post([this] { emit dbAllDataDeleted(); });
}

void KestrovaEvents::emitGlossaryTreeChanged()
{
    post([this] { emit glossaryTreeChanged(); });
}

void KestrovaEvents::emitDatabaseUpdaterActiveChanged()
{
    post([this] { emit databaseUpdaterActiveChanged(); });
}

void KestrovaEvents::emitDatabaseUpdateFinished()
{
    post([this] { emit databaseUpdateFinished(); });
}

void KestrovaEvents::emitBookContentChanged(int bookId)
{
    post([this, bookId] { emit bookContentChanged(bookId); });
}
