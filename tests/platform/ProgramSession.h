#pragma once

// The whole program in the test's process, started as its main starts it, against the stand-in service with a
// generated library: signed in through the login page, the first update and indexing run to their end, and the
// helpers the tests that drive it share.

#include "common/OffscreenScreen.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "../app/SignedInApplication.h"

#include "app/Kestrova.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "core/KestrovaConstants.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

class LibraryService;
class SampleLibrary;
class TabStatus;

// A check made in a helper ends the test function too.
#define CHECKED(call)                                                                                              \
    do {                                                                                                           \
        call;                                                                                                      \
        if (QTest::currentTestFailed())                                                                            \
            return;                                                                                                \
    } while (false)

namespace kestrova::test {

template<typename T = QQuickItem>
T *findItem(QObject *root, const char *name)
{
    return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// The answer of a script run in the page the view shows, outside the tab's script queue; invalid when none came.
QVariant pageAnswer(QQuickItem *view, const QString &script);
// A text as a script string.
QString jsString(const QString &text);
// A value as a script expression.
QString jsValue(const QJsonValue &value);

// A value a QML property or script handed over, with a script value turned into a plain one.
QVariant plainValue(const QVariant &value);

// The row of a list or tree view, scrolled into the view first; null until the view has made it.
QQuickItem *rowItem(QQuickItem *view, int row);

// A word every book of the demo library uses often, in the language the catalogue starts in.
QString commonWord(KestrovaConstants::Language language);

// The demo library of the seed, its absolute addresses pointing at the port the stand-in will listen on.
std::shared_ptr<const SampleLibrary> demoLibrary(quint32 seed);

// Calls back on a signal named by its signature, for QML types whose classes are not public.
class SignalWatch : public QObject
{
    Q_OBJECT

public:
    SignalWatch(QObject *source, const char *signal, std::function<void()> call);

public slots:
    void fire() { m_call(); }

private:
    std::function<void()> m_call;
};

class ProgramSession : public QObject
{
public:
    ProgramSession();
    ~ProgramSession() override;

    // The stand-in serving the library to the two readers.
    void serve(std::shared_ptr<const SampleLibrary> served);
    // Every error message of the program noted in `errors`.
    void noteErrors();
    // As the program's main goes on after the application object: its main page loaded and shown, the reader
    // signed in through the login page, until the main page is there.
    void signIn();
    // The first update followed through the updater of every dialog that shows one until one has finished, then
    // the update and indexing dialogs gone; the names of the dialogs shown are noted when asked for.
    void followFirstUpdate(QStringList *dialogsShown = nullptr);
    // The library complete in the database, then the update and indexing dialogs gone.
    void waitForLibrary();
    void takeCurrentTab();
    // The demo library of the seed served, every error noted, signed in, the first update and the indexing of the
    // whole library followed to their end, and the current tab taken.
    void startWithDemoLibrary(quint32 seed);
    // The address of the tab's results page for the query in the language, as the search bar opens it.
    QString searchAddress(KestrovaConstants::Language language, const QString &query) const;
    // Until the tab shows a results page whose search has finished.
    void waitForSearchPage();
    // Signed out, the engine and the stand-in gone.
    void finish();

    // By name among the tab's objects: pop-ups are reached through the objects that declared them.
    QQuickItem *tabItem(const char *name) const;
    QQuickItem *webView() const;
    QObject *contentView() const;
    // The page loaded and none of the tab's scripts running.
    bool pageIdle() const;
    // Marks the document shown now (window.acceptanceShownBefore), so that a page can tell a new document from it.
    void markDocument();
    // A click in the middle of the item, once it is shown with a size, in the window it is drawn in.
    void click(QQuickItem *target, const QString &what);
    // Key by key with each key's text, to the item with the focus in the window (the main one unless told):
    // Cyrillic has no key codes.
    void typeKeys(const QString &text, QWindow *to = nullptr);
    // Into the tab's query field, over what it held.
    void typeQuery(const QString &text);
    // Enter in the query field, with no suggestion highlighted.
    void pressEnter();
    // A click where the page draws the first element the selector matches, brought into the middle of the view
    // if it is out of it, once the page sees the pointer over it.
    void clickInPage(const QString &selector, const QString &what, Qt::MouseButton button = Qt::LeftButton);
    // The same for the place a script function finds: it answers {element, box} (the box in the view's
    // coordinates, the element's own when left out) or null, and brings the place into the view where it wants.
    void clickInPageAt(const QString &finder, const QString &what, Qt::MouseButton button = Qt::LeftButton);
    // The window once the view's area shows something, saved among the artefacts under the name; with
    // `viewVisible` only once the view is visible, too.
    void keepPicture(QQuickItem *view, const QString &name, bool viewVisible = false);

    std::shared_ptr<const SampleLibrary> library;
    std::unique_ptr<LibraryService> service;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QPointer<QQuickWindow> window;
    QPointer<QObject> main;
    QPointer<QObject> tabControl;
    QPointer<QObject> tab;
    QPointer<TabStatus> tabStatus;
    QmlWarnings warnings;
    QStringList errors;

private:
    // The update and indexing dialogs gone, and the tab control taken.
    void waitForDialogsClosed(QObject *dialogs);
};

// The program's own entry steps, in its order, then the test object's functions.
template<typename Test>
int runProgramTest(int argc, char **argv)
{
    prepareEnvironment(true);
    QTemporaryDir screen;
    if (!useLaptopScreen(screen.path()))
        return 1;
    reserveStandInPort();

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    ProgramEntry::prepareProcess();
    Settings settings;
    ProgramEntry::prepareGraphics(settings);
    Kestrova kestrova(argc, argv, &settings);
    ProgramEntry::startLog(kestrova, settings, arguments);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace kestrova::test
