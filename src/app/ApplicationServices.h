#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "core/KestrovaConstants.h"

class DBThreadMngr;
class FTSearchThreadManager;
class HTMLCreator;
class IndexWriterThread;
class TabStatusMngr;
class FavoriteHelper;
class GlossaryIndex;
class GlossaryTreeMngr;
class KestrovaEvents;
class LocationInfo;
class QObject;
class SecondThread;
class Settings;
class WordByWordIndex;

// Where the long-lived services of the application object are found by code that cannot be handed them:
// the settings object, the events hub, the receiver of error messages for the user, the per-thread
// database access and the library paths. The application object
// registers them when it makes them and clears them when it releases them; tests register their own.
namespace ApplicationServices {

Settings *settings();
void setSettings(Settings *settings);

KestrovaEvents *events();
void setEvents(KestrovaEvents *events);

// Shows an error to the user from any thread (the application object forwards it to its GUI thread);
// without a receiver the message is only logged.
using ErrorReceiver = std::function<void(const QString &title, const QString &message)>;
void setErrorReceiver(ErrorReceiver receiver);
void qShowError(const QString &title, const QString &message);
// Tells the user something went well, the same way; GUI thread.
void setInformationReceiver(ErrorReceiver receiver);
void showInformation(const QString &title, const QString &message);

// Tells the application object, from any thread, that SQLite found the library file at the path damaged; without
// a receiver the report is only logged.
using DamageReceiver = std::function<void(const QString &path, const QString &error)>;
void setLibraryDamageReceiver(DamageReceiver receiver);
void reportLibraryDamage(const QString &path, const QString &error);

// Ends the program on a failure it cannot mend, once the user has been told why; GUI thread. Without a receiver
// the event loop ends with the code at once.
using QuitReceiver = std::function<void(const QString &message, int exitCode)>;
void setQuitReceiver(QuitReceiver receiver);
void quitWithError(const QString &message, int exitCode);

LocationInfo *locationInfo();
void setLocationInfo(LocationInfo *locationInfo);

DBThreadMngr *dbThreadMngr();
void setDBThreadMngr(DBThreadMngr *manager);

// The application object, whose notifications workers follow by name ("isAuthorizedChanged(bool)").
QObject *application();
void setApplication(QObject *application);

// Whether a user is signed in; written on the GUI thread, read by workers.
bool isAuthorized();
void setAuthorized(bool authorized);

WordByWordIndex *wordByWordIndex();
void setWordByWordIndex(WordByWordIndex *index);

GlossaryIndex *glossaryIndex();
void setGlossaryIndex(GlossaryIndex *index);

// How pages look: the reader's colour mode (a KestrovaConstants::ColorMode) and zoom factor, written on the
// GUI thread, read by page builders on any thread.
int colorMode();
void setColorMode(int colorMode);
double zoomFactor();
void setZoomFactor(double zoomFactor);

// How long one search may run before it stops and shows what it found so far, in milliseconds; zero or
// less for no limit. Written on the GUI thread from the settings, read by the searchers.
int searchTimeBudget();
void setSearchTimeBudget(int milliseconds);

// The holder of the glossary tree the glossary pages and catalogues read.
GlossaryTreeMngr *glossaryTreeMngr();
void setGlossaryTreeMngr(GlossaryTreeMngr *manager);

// The favourites service of the open account library; GUI thread.
FavoriteHelper *favoriteHelper();
void setFavoriteHelper(FavoriteHelper *helper);

// The page builder every page state and page job shares; read-only after it is made.
std::shared_ptr<const HTMLCreator> htmlCreator();
void setHtmlCreator(std::shared_ptr<const HTMLCreator> creator);

// The registry of the run's tabs; GUI thread.
TabStatusMngr *tabStatusMngr();
void setTabStatusMngr(TabStatusMngr *manager);

// The pool of full-text searchers of the open library; GUI thread.
FTSearchThreadManager *ftSearchThreadManager();
void setFTSearchThreadManager(FTSearchThreadManager *manager);

// The account runtime's second worker thread, where the catalogue ticks are worked off; GUI thread.
SecondThread *secondThread();
void setSecondThread(SecondThread *thread);

// The full-text index writers of the open library, one per book language in the order of the language
// numbers. indexWriter throws std::out_of_range for a language without one.
IndexWriterThread *indexWriter(KestrovaConstants::Language language);
void setIndexWriters(const std::vector<IndexWriterThread *> &writers);

// The language of the interface (a KestrovaConstants::Language), Russian until one is set.
int interfaceLanguage();
void setInterfaceLanguage(int language);

// The post-update completer while it exists, null otherwise; written on the GUI thread before the
// application object announces the change, read by the index writers, which wait for it to go.
QObject *updateCompleter();
void setUpdateCompleter(QObject *completer);

} // namespace ApplicationServices
