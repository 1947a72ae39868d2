#pragma once

#include "core/KestrovaConstants.h"

#include <QObject>

// Application-wide signal hub. The emit slots may be called from any thread; the signal is always
// emitted later, from the hub's own event loop, never inside the emit call.
class KestrovaEvents : public QObject
{
    Q_OBJECT

public:
    explicit KestrovaEvents(QObject *parent = nullptr);

signals:
    void booksForIndexingChanged();
    void booksForLoadCoversChanged();
    void rersonForLoadPhotoChanged();
    void booksBaseChanged(KestrovaConstants::Language language);
    void dbAllDataDeleted();
    void glossaryTreeChanged();
    void databaseUpdaterActiveChanged();
    void databaseUpdateFinished();
    void bookContentChanged(int bookId);

public slots:
    void emitBooksForIndexingChanged();
    void emitBooksForLoadCoversChanged();
    void emitPersonForLoadPhotoChanged();
    void emitBooksBaseChanged(KestrovaConstants::Language language);
    void emitDBAllDataDeleted();
    void emitGlossaryTreeChanged();
    void emitDatabaseUpdaterActiveChanged();
    void emitDatabaseUpdateFinished();
    void emitBookContentChanged(int bookId);

private:
    template <typename Functor>
    void post(Functor functor);
};
