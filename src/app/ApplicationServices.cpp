/*
 * Holds the process-wide registry behind the accessors as file-local globals. Plain pointers,
 * numbers and flags sit in atomics, while the callbacks, the page builder and the list of index
 * writers are guarded by mutexes because they cannot be copied and replaced in one atomic step.
 * The raw pointers are not owned: a setter neither deletes the old object nor extends the life of
 * the new one, so whoever registers an object must clear it before destroying it. Getters return
 * null until something is registered.
 */
#include "app/ApplicationServices.h"

#include <QCoreApplication>
#include <QMutex>
#include <QtDebug>

#include <atomic>
#include <stdexcept>

namespace {
std::atomic<Settings *> g_settings{nullptr};
std::atomic<KestrovaEvents *> g_events{nullptr};
// Guards all four receivers below, not just the error one.
QMutex g_errorReceiverMutex;
ApplicationServices::ErrorReceiver g_errorReceiver;
ApplicationServices::ErrorReceiver g_informationReceiver;
ApplicationServices::DamageReceiver g_damageReceiver;
ApplicationServices::QuitReceiver g_quitReceiver;
std::atomic<LocationInfo *> g_locationInfo{nullptr};
std::atomic<DBThreadMngr *> g_dbThreadMngr{nullptr};
std::atomic<QObject *> g_application{nullptr};
std::atomic<bool> g_authorized{false};
std::atomic<WordByWordIndex *> g_wordByWordIndex{nullptr};
std::atomic<GlossaryIndex *> g_glossaryIndex{nullptr};
std::atomic<FavoriteHelper *> g_favoriteHelper{nullptr};
std::atomic<GlossaryTreeMngr *> g_glossaryTreeMngr{nullptr};
std::atomic<int> g_colorMode{1};
std::atomic<double> g_zoomFactor{1.0};
std::atomic<int> g_searchTimeBudget{10000};
QMutex g_htmlCreatorMutex;
std::shared_ptr<const HTMLCreator> g_htmlCreator;
std::atomic<TabStatusMngr *> g_tabStatusMngr{nullptr};
std::atomic<int> g_interfaceLanguage{2};
std::atomic<QObject *> g_updateCompleter{nullptr};
std::atomic<FTSearchThreadManager *> g_ftSearchThreadManager{nullptr};
std::atomic<SecondThread *> g_secondThread{nullptr};
QMutex g_indexWritersMutex;
// Position is the language number minus one; see indexWriter().
std::vector<IndexWriterThread *> g_indexWriters;

// A receiver as it is now; called after the lock is let go, so that it may set receivers itself.
template<typename Receiver>
Receiver current(const Receiver &receiver)
{
    // The returned copy is built before the locker is destroyed, so it is complete while the lock
    // is still held.
    QMutexLocker locker(&g_errorReceiverMutex);
    return receiver;
}

// Takes the new receiver by value, so the caller has finished copying it before the lock is taken
// and only the move happens under it.
template<typename Receiver>
void replace(Receiver &receiver, Receiver by)
{
    QMutexLocker locker(&g_errorReceiverMutex);
    receiver = std::move(by);
}
} // namespace

namespace ApplicationServices {

Settings *settings()
{
    return g_settings.load();
}

void setSettings(Settings *settings)
{
    g_settings.store(settings);
}

KestrovaEvents *events()
{
    return g_events.load();
}

void setEvents(KestrovaEvents *events)
{
    g_events.store(events);
}

void setErrorReceiver(ErrorReceiver receiver)
{
    replace(g_errorReceiver, std::move(receiver));
}

void qShowError(const QString &title, const QString &message)
{
    // An empty receiver tests false, which selects the log. The local copy stays callable even if
    // another thread replaces the receiver meanwhile, so a replaced receiver can still be running
    // after its setter has returned. It runs on the calling thread.
    if (const ErrorReceiver receiver = current(g_errorReceiver))
        receiver(title, message);
    else
        qCritical("showError: Title: %s; Msg: %s", qUtf8Printable(title), qUtf8Printable(message));
}

void setInformationReceiver(ErrorReceiver receiver)
{
    replace(g_informationReceiver, std::move(receiver));
}

void showInformation(const QString &title, const QString &message)
{
    if (const ErrorReceiver receiver = current(g_informationReceiver))
        receiver(title, message);
    else
        qInfo("showInformation: Title: %s; Msg: %s", qUtf8Printable(title), qUtf8Printable(message));
}

void setLibraryDamageReceiver(DamageReceiver receiver)
{
    replace(g_damageReceiver, std::move(receiver));
}

void reportLibraryDamage(const QString &path, const QString &error)
{
    if (const DamageReceiver receiver = current(g_damageReceiver))
        receiver(path, error);
    else
        qCritical("The library %s is damaged: %s", qUtf8Printable(path), qUtf8Printable(error));
}

void setQuitReceiver(QuitReceiver receiver)
{
    replace(g_quitReceiver, std::move(receiver));
}

void quitWithError(const QString &message, int exitCode)
{
    if (const QuitReceiver receiver = current(g_quitReceiver)) {
        receiver(message, exitCode);
        // With a receiver set, ending the program is left to it; going on would also request the
        // exit here.
        return;
    }
    qCritical("%s", qUtf8Printable(message));
    // Only asks the event loop to end; control returns to the caller, which must not count on
    // stopping here.
    QCoreApplication::exit(exitCode);
}

LocationInfo *locationInfo()
{
    return g_locationInfo.load();
}

void setLocationInfo(LocationInfo *locationInfo)
{
    g_locationInfo.store(locationInfo);
}

DBThreadMngr *dbThreadMngr()
{
    return g_dbThreadMngr.load();
}

void setDBThreadMngr(DBThreadMngr *manager)
{
    g_dbThreadMngr.store(manager);
}

QObject *application()
{
    return g_application.load();
}

void setApplication(QObject *application)
{
    g_application.store(application);
}

bool isAuthorized()
{
    return g_authorized.load();
}

void setAuthorized(bool authorized)
{
    g_authorized.store(authorized);
}

WordByWordIndex *wordByWordIndex()
{
    return g_wordByWordIndex.load();
}

void setWordByWordIndex(WordByWordIndex *index)
{
    g_wordByWordIndex.store(index);
}

GlossaryIndex *glossaryIndex()
{
    return g_glossaryIndex.load();
}

void setGlossaryIndex(GlossaryIndex *index)
{
    g_glossaryIndex.store(index);
}

int colorMode()
{
    return g_colorMode.load();
}

void setColorMode(int colorMode)
{
    g_colorMode.store(colorMode);
}

double zoomFactor()
{
    return g_zoomFactor.load();
}

void setZoomFactor(double zoomFactor)
{
    // Stored apart from the colour mode, so a reader between the two setters can see the new value
    // of one with the old value of the other.
    g_zoomFactor.store(zoomFactor);
}

int searchTimeBudget()
{
    return g_searchTimeBudget.load();
}

void setSearchTimeBudget(int milliseconds)
{
    g_searchTimeBudget.store(milliseconds);
}

GlossaryTreeMngr *glossaryTreeMngr()
{
    return g_glossaryTreeMngr.load();
}

void setGlossaryTreeMngr(GlossaryTreeMngr *manager)
{
    g_glossaryTreeMngr.store(manager);
}

FavoriteHelper *favoriteHelper()
{
    return g_favoriteHelper.load();
}

void setFavoriteHelper(FavoriteHelper *helper)
{
    g_favoriteHelper.store(helper);
}

std::shared_ptr<const HTMLCreator> htmlCreator()
{
    QMutexLocker locker(&g_htmlCreatorMutex);
    // The caller gets its own reference, so a page being built keeps its builder alive when
    // another is set.
    return g_htmlCreator;
}

void setHtmlCreator(std::shared_ptr<const HTMLCreator> creator)
{
    QMutexLocker locker(&g_htmlCreatorMutex);
    // Drops the registry's reference to the previous builder, which is destroyed here if nobody
    // else holds it.
    g_htmlCreator = std::move(creator);
}

TabStatusMngr *tabStatusMngr()
{
    return g_tabStatusMngr.load();
}

void setTabStatusMngr(TabStatusMngr *manager)
{
    g_tabStatusMngr.store(manager);
}

int interfaceLanguage()
{
    return g_interfaceLanguage.load();
}

void setInterfaceLanguage(int language)
{
    g_interfaceLanguage.store(language);
}

QObject *updateCompleter()
{
    return g_updateCompleter.load();
}

void setUpdateCompleter(QObject *completer)
{
    g_updateCompleter.store(completer);
}

FTSearchThreadManager *ftSearchThreadManager()
{
    return g_ftSearchThreadManager.load();
}

void setFTSearchThreadManager(FTSearchThreadManager *manager)
{
    g_ftSearchThreadManager.store(manager);
}

SecondThread *secondThread()
{
    return g_secondThread.load();
}

void setSecondThread(SecondThread *thread)
{
    g_secondThread.store(thread);
}

IndexWriterThread *indexWriter(KestrovaConstants::Language language)
{
    // Held across both the range check and the read, so the list cannot shrink between them.
    const QMutexLocker lock(&g_indexWritersMutex);
    const int index = int(language) - 1;
    // With three writers, language 1 gives index 0 and language 3 gives index 2, while 0 gives -1
    // and 4 gives 3, which both throw. With an empty list every language throws.
    if (index < 0 || index >= int(g_indexWriters.size()))
        throw std::out_of_range("no full-text index writer for the language");
    return g_indexWriters[std::size_t(index)];
}

void setIndexWriters(const std::vector<IndexWriterThread *> &writers)
{
    const QMutexLocker lock(&g_indexWritersMutex);
    // Replaces the whole list, so passing an empty vector clears it. A null entry is kept and
    // handed out as null rather than throwing.
    g_indexWriters = writers;
}

} // namespace ApplicationServices
