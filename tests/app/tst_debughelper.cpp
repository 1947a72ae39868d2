/*
 * Exercises the debug aids against one real application runtime, opened once for all tests:
 * running a script in the current tab, importing a book archive, deleting all books, and the debug
 * window with its F2 key. File dialogs are replaced by a chooser function, and small QML objects
 * stand in for the tab's page. The library is shared, so the tests depend on their order: the
 * deletion test needs it empty and leaves it empty, while the import test ends with a book in it.
 * Expected log lines are announced before each call, and any QML warning fails the test in
 * cleanup().
 */
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "ApplicationMain.h"

#include "app/DebugHelper.h"
#include "app/Kestrova.h"
#include "app/LocationInfo.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "database/KestrovaDB.h"
#include "tabs/TabStatus.h"

#include "SampleLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

using kestrova::test::app;
using kestrova::test::centreInWindow;
using kestrova::test::QmlScene;

namespace {

// The secondary indexes the library has now, by name.
QStringList indexNames()
{
    // SQLite makes the "sqlite_autoindex_" ones itself for key and unique constraints; they cannot
    // be dropped, so they are left out. Sorting by name lets two results be compared as whole
    // lists.
    QSqlQuery query = app()->db()->exec(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_autoindex_%' "
                       "ORDER BY name"));
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

// Reads the ids from the database on each call, so the answer holds right after an import or a
// deletion.
bool hasBook(int id)
{
    const std::vector<int> ids = app()->db()->selectBookBaseIds();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// What the tab's page view does with a script is the page's business; the stand-in only keeps it.
const char *g_tabItem = R"(
import QtQuick
QtObject {
    id: item
    property string script
    property bool callbackGiven: false
    function runScript(script, callback) {
        item.script = script
        item.callbackGiven = callback !== undefined && callback !== null
    }
})";

// Has the property but not the function, so calling runScript fails while the test can still read
// that the script stayed empty.
const char *g_itemWithoutScripts = R"(
import QtQuick
QtObject {
    property string script
})";

} // namespace

// The debug aids on the application object's own library, opened as after a sign-in, and the debug
// window in an offscreen window.
class TestDebugHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void helperIsAnUncreatableType();
    void scriptProblemsAreLoggedAndChangeNothing_data();
    void scriptProblemsAreLoggedAndChangeNothing();
    void scriptReachesTheTabItem();
    // Qt Test runs the slots in the order declared here. Moving the import test above this one
    // would leave a book behind and break the check for an empty library.
    void deleteAllBooksKeepsTheIndexes_data();
    void deleteAllBooksKeepsTheIndexes();
    void addBookImportsTheChosenArchive_data();
    void addBookImportsTheChosenArchive();
    void debugWindowEditsTheArchiveFolderAndRunsTheScriptOnF2();

private:
    // Each text under a name of its own: the type loader keeps what it compiled by address.
    QObject *createItem(const char *qml, const QString &name);
    // Makes a tab current whose item keeps the scripts it is given; false when the item cannot be made.
    bool openScriptTab();
    void writeScript(const QByteArray &text) const;
    // Writes the sample book's archive into the test's folder and returns its path.
    QString sampleArchive(int index);

    std::unique_ptr<QmlScene> m_scene;
    std::unique_ptr<SampleLibrary> m_sample;
    std::unique_ptr<TabStatus> m_tab;
    std::unique_ptr<QObject> m_tabItem;
    // One folder for the whole class, unlike the tab objects, which are dropped after each test.
    QTemporaryDir m_dir;
    // The index names right after the library was opened, before any test changed it.
    QStringList m_allIndexes;
};

void TestDebugHelper::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ProgramEntry::registerQmlTypes(*app());
    m_scene = std::make_unique<QmlScene>(QmlScene::PlainIcons);

    // The runtime as a sign-in opens it; the helper comes last.
    QSignalSpy initialized(app(), &Kestrova::runtimeInitialized);
    QVERIFY(!app()->debugHelper());
    app()->locationInfo()->selectLegacyAccountLibrary(QStringLiteral("debug@example.org"));
    app()->init(std::this_thread::get_id());
    QVERIFY(app()->debugHelper());
    QCOMPARE(app()->debugHelper()->parent(), app());
    QVERIFY(!initialized.isEmpty());
    m_allIndexes = indexNames();
    QVERIFY(!m_allIndexes.isEmpty());

    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Tiny;
    options.seed = 5;
    // The sample books are only generated here. They enter the library one at a time, when a test
    // writes an archive and imports it.
    m_sample = std::make_unique<SampleLibrary>(SampleLibrary::generate(options));
    // Two for the removal, the last one for the import.
    QVERIFY(m_sample->books().size() >= 3);
}

void TestDebugHelper::init()
{
    m_scene->warnings().clear();
    // A script left behind by an earlier run would spoil the tests that expect none.
    QFile::remove(DebugHelper::scriptPath());
}

void TestDebugHelper::cleanup()
{
    // The chooser set by the import test refers to a local variable of that test, so it must not
    // stay in place after it.
    DebugHelper::setArchiveChooser({});
    // The application lets go of the tab before the tab is destroyed, and the tab goes before the
    // item it points to. Another order would leave a pointer to a deleted object in between.
    app()->setCurTabStatus(nullptr);
    m_tab.reset();
    m_tabItem.reset();
    QFile::remove(DebugHelper::scriptPath());
    // Runs after every test and data row, so a QML warning fails the very row that caused it.
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

void TestDebugHelper::cleanupTestCase()
{
    // The helper goes with the library it works on.
    app()->releaseAccountRuntime();
    QVERIFY(!app()->debugHelper());
    m_scene.reset();
}

// No file needs to exist at the address; the text comes from the argument. The callers put the
// result in a smart pointer, which then owns it.
QObject *TestDebugHelper::createItem(const char *qml, const QString &name)
{
    // A local address, so the component is compiled at once on this thread.
    return m_scene->create(QUrl::fromLocalFile(m_dir.filePath(name)), QByteArray(qml));
}

// On failure the tab exists but has not been made current. Nothing has to be undone by the caller
// in either case, as cleanup() clears both objects.
bool TestDebugHelper::openScriptTab()
{
    m_tab = std::make_unique<TabStatus>();
    m_tabItem.reset(createItem(g_tabItem, QStringLiteral("TabItem.qml")));
    if (!m_tabItem)
        return false;
    m_tab->setTabItem(m_tabItem.get());
    app()->setCurTabStatus(m_tab.get());
    return true;
}

void TestDebugHelper::writeScript(const QByteArray &text) const
{
    QFile file(DebugHelper::scriptPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
}

// The index must lie within the sample books. An empty path means that the file could not be
// opened or that nothing was written to it. The file is closed on return, so the importer finds it
// complete.
QString TestDebugHelper::sampleArchive(int index)
{
    const SampleBook book = m_sample->books().at(index);
    const QString path = m_dir.filePath(QStringLiteral("book-%1.zip").arg(book.id));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_sample->bookArchive(book.id)) <= 0)
        return {};
    return path;
}

void TestDebugHelper::helperIsAnUncreatableType()
{
    QQmlComponent component(&m_scene->engine());
    component.setData("import Kestrova 1.0\nDebugHelper {}\n", QUrl::fromLocalFile(m_dir.filePath("Page.qml")));
    // The type name has to be known for this particular message to appear; an unregistered type
    // would also give an error, but without the text checked below.
    QVERIFY(component.isError());
    QVERIFY2(component.errorString().contains(QStringLiteral("DebugHelper class uncreatable")),
             qPrintable(component.errorString()));
}

void TestDebugHelper::scriptProblemsAreLoggedAndChangeNothing_data()
{
    QTest::addColumn<bool>("currentTab");
    QTest::addColumn<QString>("item"); // "", "runs scripts" or "no runScript"
    QTest::addColumn<QByteArray>("script"); // null: no file
    QTest::addColumn<QtMsgType>("type");
    QTest::addColumn<QString>("pattern");
    const QByteArray script("document.body.dataset.debug = '1';");
    // The rows follow the chain a script run depends on: a current tab, its item, a readable file,
    // some text in it, and a function to call. Each row breaks one link and keeps those before it.
    // A missing tab is logged as information only, the others as warnings.
    QTest::newRow("no current tab") << false << "" << script << QtInfoMsg << "^curTabStatus=0$";
    QTest::newRow("tab without its item") << true << "" << script << QtWarningMsg << "^tabItem=0$";
    QTest::newRow("no script file") << true << "runs scripts" << QByteArray() << QtWarningMsg
                                    << "^Open file \".*/kestrova_debug\\.js\" error: \".+\"$";
    // QByteArray("") is empty but not null, so the test writes a file of zero bytes, while the
    // QByteArray() of the row above writes none.
    QTest::newRow("empty script file") << true << "runs scripts" << QByteArray("") << QtWarningMsg
                                       << "^Read file error$";
    QTest::newRow("item without runScript") << true << "no runScript" << script << QtWarningMsg
                                            << "^call runScript failed$";
}

void TestDebugHelper::scriptProblemsAreLoggedAndChangeNothing()
{
    QFETCH(bool, currentTab);
    QFETCH(QString, item);
    QFETCH(QByteArray, script);
    QFETCH(QtMsgType, type);
    QFETCH(QString, pattern);
    if (!script.isNull())
        writeScript(script);
    if (currentTab) {
        m_tab = std::make_unique<TabStatus>();
        if (!item.isEmpty()) {
            const bool runsScripts = item == QLatin1String("runs scripts");
            m_tabItem.reset(runsScripts ? createItem(g_tabItem, QStringLiteral("TabItem.qml"))
                                        : createItem(g_itemWithoutScripts, QStringLiteral("ItemWithoutScripts.qml")));
            QVERIFY(m_tabItem);
            m_tab->setTabItem(m_tabItem.get());
        }
        app()->setCurTabStatus(m_tab.get());
    }

    // Qt Test also fails a test when an announced message never comes, so these lines demand the
    // messages as well as silence them.
    QTest::ignoreMessage(QtDebugMsg, "runTestScriptShortcut");
    // Qt names the missing method first.
    if (item == QLatin1String("no runScript")) {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^QMetaObject::invokeMethod: No such method .*runScript"));
    }
    QTest::ignoreMessage(type, QRegularExpression(pattern));
    app()->debugHelper()->runDebugScript();
    // Both kinds of item have the property, so this holds for the item without the function too.
    if (m_tabItem)
        QCOMPARE(m_tabItem->property("script").toString(), QString());
    // The run must neither create a missing script file nor remove one that is there.
    QCOMPARE(QFile::exists(DebugHelper::scriptPath()), !script.isNull());
}

// The file is read as UTF-8 and handed over whole, with no callback.
void TestDebugHelper::scriptReachesTheTabItem()
{
    const QString script = QStringLiteral("document.title = 'Śrīmad Bhāgavatam — Кришна';\nconsole.log(1);\n");
    writeScript(script.toUtf8());
    QVERIFY(openScriptTab());

    QTest::ignoreMessage(QtDebugMsg, "runTestScriptShortcut");
    // The size is counted in QString characters, not in bytes of the file. The accented and
    // Cyrillic letters take two bytes or more each in UTF-8, so the two numbers differ here.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Script size = %1").arg(script.size())));
    app()->debugHelper()->runDebugScript();
    QCOMPARE(m_tabItem->property("script").toString(), script);
    // The item counts both undefined and null as no callback.
    QCOMPARE(m_tabItem->property("callbackGiven").toBool(), false);
}

void TestDebugHelper::deleteAllBooksKeepsTheIndexes_data()
{
    QTest::addColumn<int>("books");
    QTest::newRow("empty library") << 0;
    QTest::newRow("library with books") << 2;
}

// Every book goes, the way an update takes away books no longer offered, and the indexes dropped for
// the removal are there again afterwards.
void TestDebugHelper::deleteAllBooksKeepsTheIndexes()
{
    QFETCH(int, books);
    QVERIFY(app()->db()->selectBookBaseIds().empty());
    for (int index = 0; index < books; ++index) {
        // Books are brought in through addBook() itself, with the chooser answering at once, so
        // the library holds what a real import leaves. The zero row skips the loop and deletes
        // from an empty library.
        const QString path = sampleArchive(index);
        QVERIFY(!path.isEmpty());
        DebugHelper::setArchiveChooser([path] { return path; });
        app()->debugHelper()->addBook();
        QVERIFY(hasBook(m_sample->books().at(index).id));
    }
    const QStringList before = indexNames();
    QSignalSpy errors(app(), &Kestrova::errorMessage);

    QTest::ignoreMessage(QtDebugMsg, "DebugHelper::deleteAllBooks");
    QTest::ignoreMessage(QtDebugMsg, "DebugHelper::deleteAllBooks: create indexes...");
    app()->debugHelper()->deleteAllBooks();
    QVERIFY(app()->db()->selectBookBaseIds().empty());
    QVERIFY(errors.isEmpty());
    // Retaining the books may add indexes of its own; none of those there before may be missing.
    const QStringList after = indexNames();
    // With no books the index list must come out exactly the same, with nothing added either.
    if (books == 0)
        QCOMPARE(after, before);
    // The list taken at the start is checked too, because an index lost during the imports would
    // already be missing from "before".
    for (const QString &name : before + m_allIndexes)
        QVERIFY2(after.contains(name), qPrintable(name));
}

void TestDebugHelper::addBookImportsTheChosenArchive_data()
{
    QTest::addColumn<QString>("choice"); // "cancel", "sample" or "broken"
    QTest::addColumn<QString>("error");  // the warning's text after "DebugHelper::addBook error: ", if any
    QTest::newRow("dialog cancelled") << "cancel" << "";
    QTest::newRow("not an archive") << "broken" << "Open zip error";
    // Stands last because it leaves the book in the library; a row after it would fail the check
    // that the book is not there yet.
    QTest::newRow("sample book archive") << "sample" << "";
}

void TestDebugHelper::addBookImportsTheChosenArchive()
{
    QFETCH(QString, choice);
    QFETCH(QString, error);
    // With three sample books the deletion test uses indexes 0 and 1 and this one index 2, so the
    // two never share a book.
    const SampleBook book = m_sample->books().last();
    QVERIFY(!hasBook(book.id));
    QString path;
    if (choice == QLatin1String("sample")) {
        path = sampleArchive(int(m_sample->books().size()) - 1);
    } else if (choice == QLatin1String("broken")) {
        path = m_dir.filePath(QStringLiteral("broken.zip"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PK not a zip at all");
    }
    // Shows that the chooser was really consulted. Without it the cancelled row would pass even if
    // addBook() did nothing at all.
    bool asked = false;
    DebugHelper::setArchiveChooser([&asked, path] {
        asked = true;
        return path;
    });
    const std::vector<int> before = app()->db()->selectBookBaseIds();
    QSignalSpy errors(app(), &Kestrova::errorMessage);

    QTest::ignoreMessage(QtDebugMsg, "DebugHelper::addBook");
    if (!error.isEmpty()) {
        const QString escaped = QRegularExpression::escape(error);
        // A failed import is reported twice, once as the helper's own warning and once through
        // showError. The error text is escaped, so that any special characters in it are matched
        // literally.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^DebugHelper::addBook error: .*" + escaped));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^showError: Msg: .*" + escaped));
    }
    app()->debugHelper()->addBook();
    QVERIFY(asked);
    QCOMPARE(hasBook(book.id), choice == QLatin1String("sample"));
    if (choice == QLatin1String("sample")) {
        // A base id alone would not show that the contents arrived, so the book must be found in
        // each of its languages.
        for (const QString &language : book.languages) {
            QVERIFY2(app()->db()->selectBook(book.id, KestrovaConstants::languageFromShortString(language)),
                     qPrintable(language));
        }
    } else {
        QCOMPARE(app()->db()->selectBookBaseIds(), before);
    }
    // The signal must come exactly when an error is expected: a cancelled dialog stays silent.
    QCOMPARE(errors.isEmpty(), error.isEmpty());
    if (!error.isEmpty())
        QVERIFY(errors.first().at(1).toString().contains(error));
}

void TestDebugHelper::debugWindowEditsTheArchiveFolderAndRunsTheScriptOnF2()
{
    Settings *settings = app()->settings();
    // Set before the window is created, so that the box is expected to come up ticked and the
    // field to show the folder.
    settings->setDebugSaveBookArchivesDir(m_dir.path());
    std::unique_ptr<QQuickWindow> window(
        qobject_cast<QQuickWindow *>(m_scene->create(QUrl(QStringLiteral("qrc:/debug/DebugWindow.qml")))));
    QVERIFY(window);
    window->show();
    window->requestActivate();
    // Key presses and shortcuts depend on the window being active, which the window system may
    // grant only after a delay.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QCOMPARE(window->title(), QStringLiteral("Окно для отладки"));
    const qreal dp = window->property("dp").toReal();
    // Sizes are scaled by dp and cut down to whole pixels: with a dp of 1.333, 800 gives 1066.4
    // and so 1066, and 600 gives 799.8 and so 799.
    QCOMPARE(window->width(), int(std::floor(800 * dp)));
    QCOMPARE(window->height(), int(std::floor(600 * dp)));

    auto *label = window->findChild<QQuickItem *>(QStringLiteral("scriptLabel"));
    QVERIFY(label);
    QCOMPARE(label->property("text").toString(),
             QStringLiteral("Для запуска JS скрипта(%1) в текущей вкладке нажмите F2").arg(DebugHelper::scriptPath()));
    // The script is expected directly in the data folder. Both sides are made absolute, so a
    // different way of writing the same folder does not matter.
    QCOMPARE(QFileInfo(DebugHelper::scriptPath()).absolutePath(),
             QFileInfo(app()->locationInfo()->getDataLocation()).absoluteFilePath());

    // The folder for copies of downloaded archives: shown while set, and cleared with its box.
    auto *booksTab = window->findChild<QQuickItem *>(QStringLiteral("booksTab"));
    auto *box = window->findChild<QQuickItem *>(QStringLiteral("archiveDirBox"));
    auto *field = window->findChild<QQuickItem *>(QStringLiteral("archiveDirField"));
    QVERIFY(booksTab && box && field);
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centreInWindow(booksTab));
    // After the tab is switched the box still has to be laid out. Clicking before it has a size
    // would aim at the wrong place.
    QTRY_VERIFY(box->isVisible() && box->width() > 0);
    QVERIFY(box->property("checked").toBool());
    QVERIFY(field->isEnabled());
    QCOMPARE(field->property("text").toString(), m_dir.path());

    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centreInWindow(box));
    QVERIFY(!box->property("checked").toBool());
    // Clearing the box empties the stored setting at once, with no separate step to confirm it.
    QCOMPARE(settings->debugSaveBookArchivesDir(), QString());
    QCOMPARE(field->property("text").toString(), QString());
    QVERIFY(!field->isEnabled());

    // F2 anywhere in the program runs the script; here there is none to run.
    QVERIFY(openScriptTab());
    QTest::ignoreMessage(QtDebugMsg, "runTestScriptShortcut");
    // init() removed the script file, so the failed opening is the proof that F2 reached the
    // helper with a current tab and an item in place.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Open file \".*/kestrova_debug\\.js\" error: "));
    QTest::keyClick(window.get(), Qt::Key_F2);
    QCOMPARE(m_tabItem->property("script").toString(), QString());
}

int main(int argc, char **argv)
{
    // Both the environment and the controls style are set before the application starts, because
    // Qt Quick Controls picks its style when it is loaded and would ignore a later change.
    kestrova::test::prepareEnvironment(true);
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    return kestrova::test::execOnApplication<TestDebugHelper>(argc, argv);
}

#include "tst_debughelper.moc"
