/*
 * Runs filter searches and resets one at a time on the thread this object lives on. search() and
 * reset() only post to that thread's event loop; doSearch() then picks the store by mode and
 * reports with one of two signals, while doReset() clears the stores without a signal. init() has
 * to run there before the first request to supply the connection. The connection is used without a
 * lock and so belongs to that thread alone, whereas the language is shared between threads under
 * the mutex.
 */
#include "models/FilterSearchThreadImpl.h"

#include "app/ApplicationServices.h"
#include "app/OverrideCursor.h"
#include "app/SecondThread.h"
#include "core/Exception.h"
#include "core/HandOver.h"
#include "core/GlossaryTreeMngr.h"
#include "database/DBNormalizedText.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtDebug>

#include <thread>

using KC = KestrovaConstants;

namespace {

// In milliseconds: 300000 / 1000 / 60 = 5 minutes. It applies only to the connection init()
// requests for itself, not to one shared with the second thread.
constexpr int g_busyTimeoutMs = 300000;

// For searches, which cannot go on without the store: the exception ends in searchError. doReset()
// instead skips a store that is absent.
GlossaryTreeMngr &glossaryTreeMngr()
{
    GlossaryTreeMngr *manager = ApplicationServices::glossaryTreeMngr();
    if (!manager)
        throw Exception("No glossary tree is held");
    return *manager;
}

FavoriteHelper &favoriteHelper()
{
    FavoriteHelper *helper = ApplicationServices::favoriteHelper();
    if (!helper)
        throw Exception("No favourites are open");
    return *helper;
}

} // namespace

FilterSearchThreadImpl::FilterSearchThreadImpl(QObject *parent)
    : QObject(parent)
{
}

FilterSearchThreadImpl::~FilterSearchThreadImpl()
{
    // The counterpart of HandOver::send() in the owner's destructor, which precedes the deferred
    // deletion.
    HandOver::receive(this);
}

KC::Language FilterSearchThreadImpl::language() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_language;
}

// Setting the current language again emits nothing. A search already queued but not yet started
// will use the new value.
void FilterSearchThreadImpl::setLanguage(KC::Language language)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (language == m_language)
            return;
        m_language = language;
    }
    // Not under the lock: a listener on this thread reads the new value at once.
    emit languageChanged();
}

void FilterSearchThreadImpl::search(const QString &text, Mode mode)
{
    // Queued even when called on the object's own thread, so requests keep their order. The call
    // by name needs doSearch to stay invokable and Mode to be a registered type.
    QMetaObject::invokeMethod(this, "doSearch", Qt::QueuedConnection, Q_ARG(QString, text),
                              Q_ARG(FilterSearchThreadImpl::Mode, mode));
}

void FilterSearchThreadImpl::reset()
{
    QMetaObject::invokeMethod(this, "doReset", Qt::QueuedConnection);
}

// Has to run on the thread that uses the connection. Requests that come later fail in
// ensureInit().
void FilterSearchThreadImpl::releaseDatabase()
{
    m_db.reset();
}

void FilterSearchThreadImpl::init()
{
    try {
        SecondThread *second = ApplicationServices::secondThread();
        // On the second thread its open connection is shared; elsewhere one is requested for the
        // current thread, which is why init() must itself run on the object's thread.
        if (second && second->thread() == thread()) {
            const std::shared_ptr<KestrovaDB> &db = second->db();
            if (!db)
                throw Exception("db in SecondThread was null");
            if (!db->isOpen())
                throw Exception("db in SecondThread was not open");
            m_db = db;
        } else {
            DBThreadMngr *manager = ApplicationServices::dbThreadMngr();
            if (!manager)
                throw Exception("no library is open");
            std::shared_ptr<KestrovaDB> db = manager->getDatabase(std::this_thread::get_id(), true, g_busyTimeoutMs);
            db->setAutoOverrideCursor(false);
            m_db = std::move(db);
        }
    } catch (const std::exception &e) {
        qWarning("FilterSearchThread: Open database error: %s", e.what());
        // Left null, so each later search fails in ensureInit() and still answers with
        // searchError.
        m_db.reset();
        ApplicationServices::qShowError(QString(), tr("Не удалось открыть базу данных! Поиск может не работать!"));
    }
}

void FilterSearchThreadImpl::ensureInit()
{
    if (!m_db)
        throw Exception(tr("База данных не открыта!"));
}

void FilterSearchThreadImpl::doSearch(QString text, FilterSearchThreadImpl::Mode mode)
{
    // Read once, at the start, so a change during the search does not affect it.
    const KC::Language searchLanguage = language();
    qDebug() << "FilterSearchThread" << text << mode << KC::languageToShortString(searchLanguage);
    // The guard asks the GUI thread for the cursor and leaves one already shown alone.
    const OverrideCursor cursor(Qt::BusyCursor);
    QElapsedTimer timer;
    timer.start();
    try {
        ensureInit();
        runSearch(text, mode, searchLanguage);
        emit searchFinished(text);
        qDebug("FilterSearchThread %lld ms. elapsed", static_cast<long long>(timer.elapsed()));
    } catch (const std::exception &e) {
        ApplicationServices::qShowError(tr("Ошибка при поиске"), QString::fromUtf8(e.what()));
        emit searchError(text);
    }
}

void FilterSearchThreadImpl::runSearch(const QString &text, Mode mode, KC::Language language)
{
    // The database normalises the text for the language itself.
    switch (mode) {
    case BooksOnly:
        m_db->searchBooks(language, DBNormalizedText(text));
        return;
    case Categories:
        m_db->searchByCategories(language, DBNormalizedText(text));
        return;
    case Authors:
        m_db->searchByAuthors(language, DBNormalizedText(text));
        return;
    // Both glossary modes run the same search, and like the favourites it gets the raw text and no
    // language.
    case Glossaries:
    case GlossariesNames:
        glossaryTreeMngr().search(text);
        return;
    case AllFavorites:
        favoriteHelper().search(text);
        return;
    }
    // Reached by a number outside the enum, as the mode arrives through a cast from int: 6 ends
    // here and is reported as a search error.
    throw Exception(QStringLiteral("Invalid filter search mode %1").arg(int(mode)));
}

// Every kind of filter result goes, whatever the mode of the last search.
void FilterSearchThreadImpl::doReset()
{
    try {
        // Without a connection this throws first, and then none of the stores is cleared.
        ensureInit();
        if (GlossaryTreeMngr *glossaries = ApplicationServices::glossaryTreeMngr())
            glossaries->resetSearch();
        m_db->resetSearch();
        if (FavoriteHelper *favorites = ApplicationServices::favoriteHelper())
            favorites->resetSearch();
    } catch (const std::exception &e) {
        ApplicationServices::qShowError(QString(), QString::fromUtf8(e.what()));
    }
}
