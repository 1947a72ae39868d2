/*
 * Drives a tab's search bar with synthetic keys and clicks over a small indexed library, and
 * checks the addresses, messages, history rows and page scripts that come out. The library, search
 * pool, registrations and window are made once and shared, while init builds a new tab and scene
 * root for each test and cleanup removes them. An Application object records messages and queries,
 * and the root item in g_sceneQml records opened addresses, catalogue requests and scripts, so
 * results are read from those lists and not from a real page. Most tests choose a catalogue, type
 * into the field, press a key, then compare the lists and the bar's visible state. Searches,
 * counts and suggestions arrive later than the key press, so checks on them poll with the QTRY
 * macros.
 */
#include "common/MessageLog.h"
#include "common/PageServices.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"
#include "search/IndexedLibrary.h"

#include "TestWebView.h"

#include "app/ApplicationServices.h"
#include "app/Settings.h"
#include "core/KestrovaConstants.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "pages/SRPage.h"
#include "pages/UrlCreatorImpl.h"
#include "search/ContentType.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchThread.h"
#include "search/FTSearchThreadManager.h"
#include "search/FavoritesSearchSettings.h"
#include "search/GlossarySearchSettings.h"
#include "search/SearchResultsPointer.h"
#include "search/SearchSettingsCreator.h"
#include "search/SearchStatus.h"
#include "search/WBWSearchSettings.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/SearchInBookStatus.h"
#include "tabs/TabStatus.h"

#include <QDir>
#include <QFontMetricsF>
#include <QJSValue>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSqlQuery>

#include <memory>

using KC = KestrovaConstants;
using kestrova::test::centreInWindow;
using kestrova::test::findItem;
using kestrova::test::MessageLog;
using kestrova::test::QmlScene;

namespace {

// One English book of five sections (one document each): "lotus" is in three, "swan" in two, "lotion" and
// "lotuses" in one each.
constexpr int g_pond = 300;
// The order fixes the section codes the tests use: the first text is section 300-1 and the fifth
// 300-5. So "lotus" is in 300-1, 300-2 and 300-4, and "swan" in 300-3 and 300-4. Changing a word
// here shifts the expected suggestions, counts and hit steps.
const QStringList g_pondTexts{QStringLiteral("Lotus by the water"), QStringLiteral("Lotion and lotus"),
                              QStringLiteral("The swan"), QStringLiteral("Lotus and swan together"),
                              QStringLiteral("Lotuses bloom")};

// Passed to IndexedLibrary as its fill callback, and the index is built from it afterwards in
// initTestCase.
void addLibrary(KestrovaDB &db)
{
    LibraryFixture::addBook(db, g_pond, KC::English, g_pondTexts);
}

// Compared character for character with what the bar sends to showMessage when the filter is on
// and nothing is ticked, so a change of wording in the program must be repeated here.
const QString g_scopeMessage =
    QStringLiteral("Выберите хотя бы одну книгу, секцию, категорию или словарь для поиска.");

// The application object as the search bar reaches it: messages are kept for the test, queries go into the
// library's history table as the program's own object puts them there.
class Application : public QObject
{
    Q_OBJECT
    // What the rest of a tab reads: light colours at the usual zoom, no reading mode.
    Q_PROPERTY(Settings *settings READ settings CONSTANT)
    Q_PROPERTY(KestrovaConstants::ColorMode currentColorMode READ currentColorMode CONSTANT)
    Q_PROPERTY(double webviewZoomFactor READ webviewZoomFactor CONSTANT)
    Q_PROPERTY(QObject *translatorMngr READ translatorMngr CONSTANT)
    Q_PROPERTY(bool curTabBookMode READ curTabBookMode CONSTANT)

public:
    // The settings come with the library, which is made after this object; QML reads them only later.
    void setSettings(Settings *settings) { m_settings = settings; }
    // Null until setSettings is called. The property is CONSTANT and has no change signal, so a
    // QML binding that read it too early would keep the null.
    Settings *settings() const { return m_settings; }
    KestrovaConstants::ColorMode currentColorMode() const { return KestrovaConstants::Light; }
    double webviewZoomFactor() const { return 1.0; }
    QObject *translatorMngr() const { return nullptr; }
    bool curTabBookMode() const { return false; }

    // Records the text in place of showing it. init empties the list, so a test sees just its own
    // messages.
    Q_INVOKABLE void showMessage(const QString &message) { messages << message; }
    Q_INVOKABLE void addHistoryQuery(const QString &query)
    {
        // Kept twice on purpose: the list lets a test check what the bar submitted, and the table
        // row is what the history popup later reads.
        history << query;
        KestrovaDB::getThreadDB()->addHistoryQuery(query);
    }

    QStringList messages;
    QStringList history;

signals:
    void isAuthorizedChanged(bool authorized);

private:
    // Not owned: it points into the library that also takes ownership of this object.
    Settings *m_settings = nullptr;
};

// The bar alone over a real tab, whose tab item is the scene's root: it keeps the addresses the bar opens, the
// catalogues it asks for and the page scripts the reader's page logic asks for.
const QByteArray g_sceneQml = QByteArrayLiteral(
    "import QtQuick\n"
    "import Kestrova 1.0\n"
    "import \"qrc:/TabItem/SearchControl\"\n"
    "\n"
    "PageHost {\n"
    "    id: root\n"
    "    width: 1000\n"
    "    height: 700\n"
    "    property TabStatus tab: null\n"
    "    property var opened: []\n"
    "    property var catalogs: []\n"
    "    property var scripts: []\n"
    "    property alias bar: bar\n"
    "    property alias pageLogic: pageLogic\n"
    "    function openUrl(address) { opened = opened.concat([String(address)]) }\n"
    "    function selectSearchCatalog(catalog, language, type) {\n"
    "        catalogs = catalogs.concat([[catalog, language, type]])\n"
    "    }\n"
    "    onScriptRequested: (script, callback, atOnce) => { scripts = scripts.concat([String(script)]) }\n"
    "    OpenBookLogic {\n"
    "        id: pageLogic\n"
    "        tabItem: root\n"
    "        tabStatus: root.tab\n"
    "    }\n"
    "    SearchControl {\n"
    "        id: bar\n"
    "        width: parent.width\n"
    "    }\n"
    "}\n");

// Builds the address of one section through the same path form the program parses. For book 300
// and section "300-1" the path is "/Book-300/Section-300-1".
QUrl bookAddress(int bookId, const QString &section)
{
    UrlCreatorImpl address;
    address.queryType = UrlCreator::OpenBook;
    address.setLanguage(KC::English);
    address.catalogTab = KC::Categories;
    bool ok = false;
    const QString path = QStringLiteral("/Book-%1/Section-%2").arg(bookId).arg(section);
    address.setItemPath(ParentHierarchyItem::parentHierarchyItemsFromPath(path, false, &ok));
    return address.toUrl();
}

// Unpacks a list property read from QML. A "property var" holding a JavaScript array can arrive
// wrapped in a QJSValue, on which QVariant::toList would give an empty list, so it is unwrapped
// first. Inner arrays have by then become plain variant lists and take the second return, as the
// catalogue calls do.
QVariantList listOf(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QJSValue>())
        return value.value<QJSValue>().toVariant().toList();
    return value.toList();
}

QStringList stringsOf(const QVariant &value)
{
    QStringList strings;
    for (const QVariant &item : listOf(value))
        strings << item.toString();
    return strings;
}

// What a search address asks for, as "kind language query" and the options that belong to the kind.
QString describe(const QString &address)
{
    // A redirect carries the real address inside it, so one level is unwrapped before the settings
    // are read; the glossary row depends on this.
    UrlCreatorImpl page = UrlCreatorImpl::fromUrl(QUrl(address));
    if (page.queryType == UrlCreator::Redirect)
        page = UrlCreatorImpl::fromUrl(QUrl(page.redirect()));
    const auto settings = page.searchSettings();
    // The address is put into the result, so a failed comparison shows what was opened instead of
    // a search.
    if (!settings)
        return QStringLiteral("no search: ") + address;
    const QString language = KC::languageToString(settings->language);
    // The dynamic type of the settings decides the kind. A search for "lotus" outside a book gives
    // "FullText English lotus book=0", where 0 means that no single book is searched.
    if (auto ft = std::dynamic_pointer_cast<FTSearchSettings>(settings))
        return QStringLiteral("FullText %1 %2 book=%3").arg(language, ft->query).arg(ft->searchInBook);
    // The query lands in either origin or translate depending on the area switch, so both are
    // printed and the unused one shows as empty. The match choice is printed as its enum number,
    // which the expected strings build in the same way.
    if (auto wbw = std::dynamic_pointer_cast<WBWSearchSettings>(settings))
        return QStringLiteral("WordByWord %1 origin=%2 translate=%3 choice=%4")
            .arg(language, wbw->origin, wbw->translate)
            .arg(int(wbw->originalChoise));
    if (auto glossary = std::dynamic_pointer_cast<GlossarySearchSettings>(settings))
        return QStringLiteral("GlossarySearch %1 %2").arg(language, glossary->query);
    // Gives the language alone, since that is what the favourites row is about; the query text
    // does not take part in that comparison.
    if (std::dynamic_pointer_cast<FavoritesSearchSettings>(settings))
        return QStringLiteral("FavoritesSearch %1").arg(language);
    return QStringLiteral("unknown search");
}

// The build may fix the folder through a macro; otherwise it is found relative to the test
// program, two levels up, whatever the working directory is.
QString artefactDir()
{
#ifdef KESTROVA_TEST_ARTEFACT_DIR
    return QStringLiteral(KESTROVA_TEST_ARTEFACT_DIR);
#else
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../artefacts"));
#endif
}

} // namespace

// The search bar of a tab as its user meets it: typing with suggestions and counts, starting each kind of
// search, the scope check boxes, the history, and the steps through hits, over a real indexed library.
class TestSearchControl : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the first and last of these four once, and init and cleanup around each test
    // function and each of its data rows. State that must not leak from row to row therefore
    // belongs in init.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Qt Test pairs a function with the rows of the slot of the same name ending in "_data", so
    // the two must be renamed together.
    void searchTypeFollowsTheCatalogue_data();
    void searchTypeFollowsTheCatalogue();
    void enterOpensTheSearchOfTheCatalogue_data();
    void enterOpensTheSearchOfTheCatalogue();
    void catalogueSwitchAsksTheTab();
    void refusedSearches_data();
    void refusedSearches();
    void bookSearchStartsInTheOpenBook();
    void scopeCheckBoxes();
    void suggestionsFromTheIndex();
    void suggestionChosenReplacesTheLastWord_data();
    void suggestionChosenReplacesTheLastWord();
    void typingInTheMiddleClearsSuggestions();
    void countsOfTheQueryWords();
    void historyNewestFirstAndCleared();
    void hostileTextShownAsTyped();
    void hitSteps_data();
    void hitSteps();
    void everyTabHasTheBar();
    void queryStaysOnlyWhereItServes_data();
    void queryStaysOnlyWhereItServes();

private:
    // Searches the whole window afresh on each call, because init replaces the scene and some
    // items appear only later. The result is null while there is no such item, so tests that wait
    // for one check the pointer first.
    QQuickItem *item(const char *name) const { return findItem(m_scene->window()->contentItem(), QLatin1String(name)); }
    // Reached through the alias on the root item, so it follows m_root and is valid only between
    // init and cleanup.
    QObject *bar() const { return m_root->property("bar").value<QObject *>(); }
    QObject *box() const { return bar()->property("suggestionBox").value<QObject *>(); }
    // The object in which the bar gathers the coming search. Tests read it to see the effect of
    // the check boxes without starting a search.
    SearchSettingsCreator *form() const
    {
        return qobject_cast<SearchSettingsCreator *>(bar()->property("searchSettingsCreator").value<QObject *>());
    }
    // Grows through the whole test. A test that opens something on the way must compare the tail
    // of the list, as hitSteps does.
    QStringList opened() const { return stringsOf(m_root->property("opened")); }
    QStringList suggestions() const { return stringsOf(box()->property("words")); }
    QString fieldText() const { return item("queryField")->property("text").toString(); }
    void showCatalogue(KC::Catalog catalog, KC::Language language);
    void type(const QString &text);
    void click(QQuickItem *target);
    // The tab shows the book, opened, with a search in it bound to its page state.
    void openBook();
    void verifyNoQmlWarnings();

    // Made first and released last, so messages logged while the other objects start up or shut
    // down still pass through it.
    std::unique_ptr<MessageLog> m_log;
    std::unique_ptr<kestrova::test::IndexedLibrary> m_library;
    // A borrowed pointer: the object itself is handed to m_library, and this must not be used once
    // the library is gone.
    Application *m_app = nullptr;
    std::unique_ptr<kestrova::test::PageServices> m_pages;
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<FTSearchThreadManager> m_pool;
    // Made by the first hitSteps row that needs results of the tab's own, then reused by the later
    // rows, because starting a search engine once is enough.
    std::unique_ptr<FTSearchThread> m_engine;
    std::unique_ptr<QmlScene> m_scene;
    std::unique_ptr<TabStatus> m_tab;
    // The reader's page state and its search in the book, made by the scene's page logic.
    QPointer<OpenBookStatus> m_book;
    // Guarded pointers, because these objects are made by the scene and not by the test; when they
    // are destroyed, the pointers turn null instead of dangling.
    QPointer<SearchInBookStatus> m_inBook;
    QPointer<QQuickItem> m_root;
    // Position in the message log at the start of the current test, so that warnings of earlier
    // tests are not counted against this one.
    qsizetype m_mark = 0;
    // Collects the messages passed to the callback given to PageServices; a search in the book
    // must leave it empty.
    QStringList m_errors;
};

// Makes everything the tests share. The order counts: the library needs the application object,
// the services need the library, and the QML types must be registered before a scene that imports
// them is loaded.
void TestSearchControl::initTestCase()
{
    // Qt Quick Controls picks its style when the controls are first loaded, so the variable has to
    // be set before any scene exists.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    m_log = std::make_unique<MessageLog>();
    registerSearchSettingsMetaTypes();
    auto application = std::make_unique<Application>();
    // Taken before the unique_ptr is moved into the library, after which the local pointer is
    // null.
    m_app = application.get();
    m_library = std::make_unique<kestrova::test::IndexedLibrary>(addLibrary, std::move(application));
    // Suggestions, counts and searches all read the index, so without it the remaining tests would
    // have nothing to find.
    QVERIFY(m_library->index());
    m_app->setSettings(&m_library->library().settings());
    m_pages = std::make_unique<kestrova::test::PageServices>(
        [this](const QString &, const QString &message) { m_errors << message; });
    m_pool = std::make_unique<FTSearchThreadManager>();
    // Registered as a plain pointer while m_pool keeps ownership, which is why cleanupTestCase
    // sets it back to null before the pool is destroyed.
    ApplicationServices::setFTSearchThreadManager(m_pool.get());

    m_constants = std::make_unique<KestrovaConstants>();
    kestrova::test::registerQmlStandIns(*m_constants, *m_app);
    // Needed by everyTabHasTheBar alone, whose QML names this type as the tab's web view
    // component.
    qmlRegisterType<TestWebView>("KestrovaTest", 1, 0, "TestWebView");
    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    // The window has to be active and not merely shown: items gain active focus only in an active
    // window, and the typing helper waits for exactly that.
    QVERIFY(m_scene->showWindow(QSize(1000, 700), QmlScene::Wait::Active));
}

// Gives each test empty records, an empty history and a new tab. The scene is then wired step by
// step: root item, tab item, page logic, catalogue, and last the bar.
void TestSearchControl::init()
{
    m_scene->warnings().clear();
    m_mark = m_log->mark();
    m_app->messages.clear();
    m_app->history.clear();
    m_errors.clear();
    const auto db = KestrovaDB::getThreadDB();
    // The library outlives a single test, and so do the queries written by earlier ones; without
    // this the history counts would depend on the order of the tests.
    QSqlQuery forget = db->query(QStringLiteral("DELETE FROM QueriesHistory"));
    db->exec(forget);

    // A pointer resting where the suggestions open would highlight the row under it.
    QTest::mouseMove(m_scene->window(), QPoint(990, 690));
    m_tab = std::make_unique<TabStatus>();
    m_root = m_scene->createItem(QUrl(QStringLiteral("qrc:/searchcontrol/Root.qml")), g_sceneQml);
    QVERIFY(m_root);
    // The tab and the root refer to each other, and the page logic inside the root gets its tab
    // through the root's "tab" property, so these links are made before any address is set.
    m_tab->setTabItem(m_root);
    m_root->setProperty("tab", QVariant::fromValue(m_tab.get()));
    m_tab->setPageLogic(m_root->property("pageLogic").value<QObject *>());
    // Set before the bar receives the tab, so the bar meets a tab that already has the English
    // full-text catalogue. Tests that need another one call showCatalogue again.
    showCatalogue(KC::EnglishCatalog, KC::English);
    bar()->setProperty("tabStatus", QVariant::fromValue<QObject *>(m_tab.get()));
    QVERIFY(item("queryField"));
}

void TestSearchControl::cleanup()
{
    // The QML items refer to the tab, so they go first and the tab after them. If the scene could
    // not be created the pointer is null and the delete does nothing.
    delete m_root;
    m_tab.reset();
}

void TestSearchControl::cleanupTestCase()
{
    // Releases users before what they use: the scene before the services and the library, the
    // search engine before the pool, and the global pool pointer before the pool itself.
    m_scene.reset();
    m_engine.reset();
    ApplicationServices::setFTSearchThreadManager(nullptr);
    m_pool.reset();
    m_pages.reset();
    m_library.reset();
    m_log.reset();
}

// Puts the tab in the given catalogue. Word by word keeps a catalogue language of its own, which
// is set first so that it is already right when the catalogue changes.
void TestSearchControl::showCatalogue(KC::Catalog catalog, KC::Language language)
{
    // The tab item derives the language from the catalogue; here the test is the tab item.
    if (catalog == KC::WordByWordCatalog)
        m_tab->setCatalogLanguage(language);
    m_tab->setCatalog(catalog);
    m_tab->setLanguage(language);
}

// Replaces the field's content by key events, so the bar reacts as it does to a user and asks for
// suggestions and counts on the way. A failed check in a helper like this one returns from the
// helper alone; Qt Test has recorded the failure, but the calling test runs on.
void TestSearchControl::type(const QString &text)
{
    QQuickItem *field = item("queryField");
    QMetaObject::invokeMethod(bar(), "setFocusToSearchField");
    QTRY_VERIFY(field->hasActiveFocus());
    field->setProperty("text", QString());
    // Character by character with its text, as a keyboard types it: Cyrillic has no key codes of its own.
    for (const QChar character : text) {
        // Qt's key codes for Latin letters equal the upper-case characters: "l" (0x6C) becomes
        // 0x4C, which is Qt::Key_L. The text field inserts the event's text and not its key, so
        // the case typed is kept.
        const Qt::Key key = character == u' ' ? Qt::Key_Space : Qt::Key(character.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Press, m_scene->window(), key, QString(character), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, m_scene->window(), key, QString(character), Qt::NoModifier);
    }
    QCOMPARE(fieldText(), text);
}

// Clicks the middle of an item with a real mouse event, so an item that is hidden, covered or
// misplaced makes the test fail where calling its handler would not.
void TestSearchControl::click(QQuickItem *target)
{
    QVERIFY(target);
    QTRY_VERIFY(target->isVisible());
    // A control just shown may still wait for its row to place it.
    for (QQuickItem *up = target->parentItem(); up; up = up->parentItem()) {
        // Positioners and views offer forceLayout, other ancestors do not, hence the lookup by
        // signature. Without it the centre could be computed from the item's old position and the
        // click would land beside it.
        if (up->metaObject()->indexOfMethod("forceLayout()") >= 0)
            QMetaObject::invokeMethod(up, "forceLayout");
    }
    QTest::mouseClick(m_scene->window(), Qt::LeftButton, Qt::NoModifier, centreInWindow(target));
}

// Brings the tab into the state of a loaded reader page and fills m_book and m_inBook. The address
// comes first because the page state is fetched from the page logic after it; the search in the
// book is then fetched from that state once it is initialized.
void TestSearchControl::openBook()
{
    // As the tab's content view and the reader's logic do once the reader page has loaded.
    m_tab->setUrl(bookAddress(g_pond, QStringLiteral("300-1")));
    QObject *logic = m_root->property("pageLogic").value<QObject *>();
    m_book = qobject_cast<OpenBookStatus *>(logic->property("status").value<QObject *>());
    QVERIFY(m_book);
    m_tab->setPageStatus(m_book);
    m_book->initialize();
    m_inBook = m_book->searchInBookStatus();
    QVERIFY(m_inBook);
    QVERIFY(m_book->openBook());
    // The bar learns of the open book through its bindings, so the helper returns only when the
    // field reports it, and callers may use the book check box at once.
    QTRY_VERIFY(item("searchInputField")->property("bookOpen").toBool());
}

// Called at the end of a test. It looks in two places: the warnings gathered by the scene and the
// QML warnings in the log since m_mark. The invalid-catalogue message is exempt, because one data
// row provokes it and counts it separately.
void TestSearchControl::verifyNoQmlWarnings()
{
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
    const QStringList warnings = m_log->qmlWarningsSince(m_mark, {QStringLiteral("Invalid catalog(0x76618441)")});
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

// An empty filterText means that the filter box must be hidden, as for favourites; any other text
// must be its exact caption.
void TestSearchControl::searchTypeFollowsTheCatalogue_data()
{
    QTest::addColumn<KC::Catalog>("catalog");
    QTest::addColumn<KC::SearchType>("type");
    QTest::addColumn<QString>("filterText");
    QTest::addColumn<bool>("wbwControls");

    const QString books = QStringLiteral("Выбрать книги");
    QTest::newRow("English") << KC::EnglishCatalog << KC::FullText << books << false;
    QTest::newRow("Sanskrit") << KC::SanskritCatalog << KC::FullText << books << false;
    QTest::newRow("converter") << KC::ConverterCatalog << KC::FullText << books << false;
    QTest::newRow("word by word") << KC::WordByWordCatalog << KC::WordByWord << books << true;
    QTest::newRow("glossary") << KC::GlossaryCatalog << KC::GlossarySearch << QStringLiteral("Выбрать источники")
                              << false;
    QTest::newRow("favourites") << KC::FavoritesCatalog << KC::FavoritesSearch << QString() << false;
    QTest::newRow("invalid") << KC::InvalidCatalog << KC::InvalidSearchType << books << false;
}

void TestSearchControl::searchTypeFollowsTheCatalogue()
{
    QFETCH(KC::Catalog, catalog);
    QFETCH(KC::SearchType, type);
    QFETCH(QString, filterText);
    QFETCH(bool, wbwControls);

    // The log still holds messages of earlier tests, so the count is taken before the switch and
    // the difference compared: exactly one warning for the invalid catalogue and none for the
    // others. More than one would mean that the type is worked out repeatedly.
    const int invalidWarnings = m_log->count(QtWarningMsg, QStringLiteral("Invalid catalog(0x76618441)"));
    showCatalogue(catalog, KC::English);
    QCOMPARE(form()->searchType(), type);
    QCOMPARE(m_log->count(QtWarningMsg, QStringLiteral("Invalid catalog(0x76618441)")) - invalidWarnings,
             type == KC::InvalidSearchType ? 1 : 0);
    QQuickItem *filter = item("selectBooksCheckBox");
    QCOMPARE(filter->isVisible(), !filterText.isEmpty());
    if (!filterText.isEmpty())
        QCOMPARE(filter->property("text").toString(), filterText);
    // The language switch, the area switch and the match mode make sense for word by word alone,
    // so the three must appear and disappear together.
    QCOMPARE(item("catalogSwitcher")->isVisible(), wbwControls);
    QCOMPARE(item("areaSwitcher")->isVisible(), wbwControls);
    QCOMPARE(item("matchModeBox")->isVisible(), wbwControls);
    QCOMPARE(item("queryField")->property("placeholderText").toString(),
             wbwControls ? QStringLiteral("Введите слово") : QStringLiteral("Введите запрос"));
    verifyNoQmlWarnings();
}

// Each row pairs the bar's settings with the text that describe must produce from the address
// opened.
void TestSearchControl::enterOpensTheSearchOfTheCatalogue_data()
{
    QTest::addColumn<KC::Catalog>("catalog");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<int>("matchMode");  // index in the match-mode box, -1 to leave it
    QTest::addColumn<bool>("translateArea");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    QTest::newRow("full text") << KC::EnglishCatalog << KC::English << -1 << false << QStringLiteral("lotus")
                               << QStringLiteral("FullText English lotus book=0");
    // Position 2 in the match-mode box has to give KC::Contains and position 3, in the next row,
    // KC::WordStartsWith, so reordering the box's entries breaks these rows. The query goes to
    // origin here and to translate there.
    QTest::newRow("word by word, Sanskrit, contains")
        << KC::WordByWordCatalog << KC::English << 2 << false << QStringLiteral("krsna")
        << QStringLiteral("WordByWord English origin=krsna translate= choice=%1").arg(int(KC::Contains));
    QTest::newRow("word by word, translation, starts with")
        << KC::WordByWordCatalog << KC::Russian << 3 << true << QStringLiteral("lotus")
        << QStringLiteral("WordByWord Russian origin= translate=lotus choice=%1").arg(int(KC::WordStartsWith));
    QTest::newRow("glossary, through a redirect") << KC::GlossaryCatalog << KC::English << -1 << false
                                                  << QStringLiteral("yoga")
                                                  << QStringLiteral("GlossarySearch English yoga");
    // The favourites search in the language of the text typed, whatever the tab's.
    QTest::newRow("favourites, Cyrillic") << KC::FavoritesCatalog << KC::English << -1 << false
                                          << QStringLiteral("лотос") << QStringLiteral("FavoritesSearch Russian");
}

void TestSearchControl::enterOpensTheSearchOfTheCatalogue()
{
    QFETCH(KC::Catalog, catalog);
    QFETCH(KC::Language, language);
    QFETCH(int, matchMode);
    QFETCH(bool, translateArea);
    QFETCH(QString, query);
    QFETCH(QString, expected);

    showCatalogue(catalog, language);
    // Done after the catalogue is chosen, since the box belongs to word by word; -1 leaves the
    // bar's own choice in place.
    if (matchMode >= 0)
        item("matchModeBox")->setProperty("currentIndex", matchMode);
    // The second button switches from the original words to their translation, which moves the
    // query from origin to translate in the expected text.
    if (translateArea)
        click(findItem(item("areaSwitcher"), QStringLiteral("button2")));
    type(query);
    QTest::keyClick(m_scene->window(), Qt::Key_Return);

    // One key press must open one address. The same search must also be recorded once in the
    // history, close the suggestion box and show no message.
    QCOMPARE(opened().size(), 1);
    QCOMPARE(describe(opened().constFirst()), expected);
    QCOMPARE(m_app->history, QStringList{query});
    QVERIFY(!box()->property("visible").toBool());
    QVERIFY(m_app->messages.isEmpty());
    verifyNoQmlWarnings();
}

// The bar only requests a new catalogue language through the tab item's selectSearchCatalog. The
// scene's version records the request and changes nothing, which makes the waiting state visible.
void TestSearchControl::catalogueSwitchAsksTheTab()
{
    showCatalogue(KC::WordByWordCatalog, KC::English);
    QQuickItem *russian = findItem(item("catalogSwitcher"), QStringLiteral("button1"));
    click(russian);
    // The record is a list of calls, each itself a list of catalogue, language and page type, so
    // it is unpacked twice.
    const QVariantList asked = listOf(m_root->property("catalogs"));
    QCOMPARE(asked.size(), 1);
    const QVariantList call = listOf(asked.constFirst());
    QCOMPARE(call.value(0).toInt(), int(KC::WordByWordCatalog));
    QCOMPARE(call.value(1).toInt(), int(KC::Russian));
    QCOMPARE(call.value(2).toInt(), int(UrlCreator::WBWSearch));
    // The tab decides: until it changes its catalogue language the switch shows the old one.
    QVERIFY(!russian->property("checked").toBool());
    verifyNoQmlWarnings();
}

void TestSearchControl::refusedSearches_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("filter");
    QTest::addColumn<QStringList>("messages");

    // A query of spaces is dropped without a message, unlike the row below, which must tell the
    // user why nothing happened.
    QTest::newRow("spaces") << QStringLiteral("   ") << false << QStringList();
    // No catalogue tree gives no ticks: nothing to search in.
    QTest::newRow("filter with nothing ticked") << QStringLiteral("lotus") << true << QStringList{g_scopeMessage};
}

void TestSearchControl::refusedSearches()
{
    QFETCH(QString, query);
    QFETCH(bool, filter);
    QFETCH(QStringList, messages);

    // Set before typing, so the filter is already in force when Return is pressed.
    bar()->setProperty("selectBooksButtonChecked", filter);
    type(query);
    // Shows that the box really was open, so that the later check on its closing means something.
    QVERIFY(box()->property("visible").toBool());
    QTest::keyClick(m_scene->window(), Qt::Key_Return);

    QCOMPARE(m_app->messages, messages);
    QVERIFY(opened().isEmpty());
    // A refused query must not reach the history either, neither the blank one nor the one without
    // a scope.
    QVERIFY(m_app->history.isEmpty());
    if (messages.isEmpty())
        QVERIFY(!box()->property("visible").toBool());
    verifyNoQmlWarnings();
}

// With the book box ticked, Return must search inside the open reader: the tab keeps its address
// and nothing is opened, yet the query still enters the history.
void TestSearchControl::bookSearchStartsInTheOpenBook()
{
    openBook();
    const QUrl before = m_tab->url();
    click(item("bookSearchCheckBox"));
    QCOMPARE(form()->searchInBook(), g_pond);
    type(QStringLiteral("swan"));
    QTest::keyClick(m_scene->window(), Qt::Key_Return);

    // The search runs outside the key press, so its end is awaited before the results are read.
    QTRY_COMPARE(m_inBook->status(), KC::SearchFinished);
    // Read from the finished results and not from the form, which proves that the book number 300
    // and the query travelled with the request.
    const auto request =
        std::dynamic_pointer_cast<const FTSearchSettings>(m_inBook->searchResults()->status->settings);
    QVERIFY(request);
    QCOMPARE(request->query, QStringLiteral("swan"));
    QCOMPARE(request->searchInBook, g_pond);
    QVERIFY(opened().isEmpty());
    QCOMPARE(m_tab->url(), before);
    QCOMPARE(m_app->history, QStringList{QStringLiteral("swan")});
    QVERIFY(m_errors.isEmpty());
    // Finished with hits: the steps of the search in the book take the place of the others.
    QTRY_VERIFY(item("inBookNavigation")->isVisible());
    QVERIFY(!item("resultNavigation")->isVisible());
    verifyNoQmlWarnings();
}

// Walks through the rules between the two scope boxes: searching in the book unticks and hides the
// filter, whereas ticking the filter leaves the book box visible. The book box is shown only while
// a book is open.
void TestSearchControl::scopeCheckBoxes()
{
    QQuickItem *filter = item("selectBooksCheckBox");
    QQuickItem *bookSearch = item("bookSearchCheckBox");
    // A new tab takes the filter from the settings through this property.
    bar()->setProperty("selectBooksButtonChecked", true);
    QVERIFY(filter->property("checked").toBool());
    QVERIFY(form()->searchFilter());
    QVERIFY(!bookSearch->isVisible());

    openBook();
    QVERIFY(bookSearch->isVisible());
    click(bookSearch);
    QVERIFY(bookSearch->property("checked").toBool());
    QVERIFY(!bar()->property("selectBooksButtonChecked").toBool());
    QVERIFY(!filter->isVisible());
    QCOMPARE(form()->searchInBook(), g_pond);

    // Unticking returns the book number to 0, the value that stands for no book, and brings the
    // filter box back, still unticked.
    click(bookSearch);
    QVERIFY(filter->isVisible());
    QCOMPARE(form()->searchInBook(), 0);
    click(filter);
    QVERIFY(form()->searchFilter());
    QVERIFY(bookSearch->isVisible());
    // The filter was ticked just above, so this step shows that the book search clears it instead
    // of merely hiding it.
    click(bookSearch);
    QVERIFY(!filter->property("checked").toBool());

    // A new catalogue resets the scope but keeps the query.
    type(QStringLiteral("lotus"));
    // Called directly, as no catalogue change is involved here; everyTabHasTheBar covers the way
    // through the tab item.
    QMetaObject::invokeMethod(bar(), "resetCatalogScope");
    QVERIFY(!bookSearch->property("checked").toBool());
    QVERIFY(!filter->property("checked").toBool());
    QCOMPARE(fieldText(), QStringLiteral("lotus"));
    QVERIFY(!box()->property("visible").toBool());

    // Favourites have neither box, and the filter does not come back checked.
    bar()->setProperty("selectBooksButtonChecked", true);
    showCatalogue(KC::FavoritesCatalog, KC::English);
    QVERIFY(!filter->isVisible());
    QVERIFY(!bookSearch->isVisible());
    QVERIFY(!bar()->property("selectBooksButtonChecked").toBool());
    verifyNoQmlWarnings();
}

void TestSearchControl::suggestionsFromTheIndex()
{
    // Three index words start with "lot": "lotus" in three documents, "lotion" and "lotuses" in
    // one each. The last two share a frequency, so only "lotion", first in term order, stays and
    // the list has two words.
    type(QStringLiteral("lot"));
    QVERIFY(box()->property("visible").toBool());
    // One word per document frequency, the most frequent first; among the words of one frequency the first
    // in term order.
    QTRY_COMPARE(suggestions(), (QStringList{QStringLiteral("lotus"), QStringLiteral("lotion")}));
    // Nothing is highlighted until an arrow key is pressed, so Return on an untouched list
    // searches for the text as typed.
    QVERIFY(box()->property("currentWord").isNull());

    // Down and Up move the highlight round the list.
    QTest::keyClick(m_scene->window(), Qt::Key_Down);
    QCOMPARE(box()->property("currentWord").toString(), QStringLiteral("lotus"));
    QTest::keyClick(m_scene->window(), Qt::Key_Down);
    QCOMPARE(box()->property("currentWord").toString(), QStringLiteral("lotion"));
    // With two words in the list, the third Down passes the end and returns to "lotus", and Up
    // from there goes back over the start to "lotion".
    QTest::keyClick(m_scene->window(), Qt::Key_Down);
    QCOMPARE(box()->property("currentWord").toString(), QStringLiteral("lotus"));
    QTest::keyClick(m_scene->window(), Qt::Key_Up);
    QCOMPARE(box()->property("currentWord").toString(), QStringLiteral("lotion"));

    // Escape closes the box and forgets the list.
    QTest::keyClick(m_scene->window(), Qt::Key_Escape);
    // Closing is awaited, while the list and the highlight are checked right after it: a highlight
    // left behind would be taken by the next Return.
    QTRY_VERIFY(!box()->property("visible").toBool());
    QVERIFY(suggestions().isEmpty());
    QVERIFY(box()->property("currentWord").isNull());
    verifyNoQmlWarnings();
}

void TestSearchControl::suggestionChosenReplacesTheLastWord_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("keys") << false;
    QTest::newRow("mouse") << true;
}

void TestSearchControl::suggestionChosenReplacesTheLastWord()
{
    QFETCH(bool, byMouse);

    // Only the part after the last space is completed, so "lot" gives the same two suggestions as
    // it does alone.
    type(QStringLiteral("swan lot"));
    QTRY_COMPARE(suggestions().size(), 2);
    if (byMouse) {
        QList<QQuickItem *> rows;
        QQuickItem *list = item("suggestionList");
        QTRY_VERIFY(findItem(list, QStringLiteral("suggestion")));
        // The rows are children of the view's content item, which may also hold items that are no
        // rows; those have no "suggestion" text inside and are passed over.
        const QList<QQuickItem *> children = list->property("contentItem").value<QQuickItem *>()->childItems();
        for (QQuickItem *child : children) {
            if (QQuickItem *text = findItem(child, QStringLiteral("suggestion")))
                if (text->property("text").toString() == QStringLiteral("lotion"))
                    rows << text;
        }
        QCOMPARE(rows.size(), 1);
        click(rows.constFirst());
    } else {
        // The first Down reaches "lotus", the second "lotion", the same word the mouse branch
        // looks for, so both rows can share the checks below.
        QTest::keyClick(m_scene->window(), Qt::Key_Down);
        QTest::keyClick(m_scene->window(), Qt::Key_Down);
        QTest::keyClick(m_scene->window(), Qt::Key_Return);
    }
    // "lot" is replaced and "swan " stays. Choosing a word also starts the search at once, without
    // a further Return.
    QCOMPARE(fieldText(), QStringLiteral("swan lotion"));
    QCOMPARE(opened().size(), 1);
    QCOMPARE(describe(opened().constFirst()), QStringLiteral("FullText English swan lotion book=0"));
    QVERIFY(!box()->property("visible").toBool());
    verifyNoQmlWarnings();
}

void TestSearchControl::typingInTheMiddleClearsSuggestions()
{
    type(QStringLiteral("swan lot"));
    QTRY_COMPARE(suggestions().size(), 2);
    // Position 2 lies between "w" and "a", so the X turns "swan lot" into "swxan lot". The cursor
    // is then no longer in the last word, and the suggestions for "lot" would no longer fit what
    // is typed.
    item("queryField")->setProperty("cursorPosition", 2);
    QTest::keyClick(m_scene->window(), Qt::Key_X);
    QCOMPARE(fieldText(), QStringLiteral("swxan lot"));
    QTRY_VERIFY(suggestions().isEmpty());
    verifyNoQmlWarnings();
}

void TestSearchControl::countsOfTheQueryWords()
{
    type(QStringLiteral("swan lotus"));
    // Suggestions follow the last word alone, here "lotus" and "lotuses" with frequencies three
    // and one, while the counts below cover both words.
    QTRY_COMPARE(suggestions(), (QStringList{QStringLiteral("lotus"), QStringLiteral("lotuses")}));
    // The total may not exist until counts arrive, so the pointer is tested before its visibility
    // on each retry.
    QTRY_VERIFY(item("countTotal") && item("countTotal")->isVisible());

    // Reads the labels afresh at each call, so the retrying comparison below sees new counts.
    // Other children of the area are skipped by name, and a label reads as "swan - 4".
    const auto labels = [&] {
        QStringList shown;
        QQuickItem *area = item("countsArea");
        for (QQuickItem *child : area->childItems()) {
            if (child->objectName() != QStringLiteral("countLabel"))
                continue;
            shown << findItem(child, QStringLiteral("countTerm"))->property("text").toString() + QStringLiteral(" - ")
                         + findItem(child, QStringLiteral("countFreq"))->property("text").toString();
        }
        return shown;
    };
    // Each word is counted wherever either is found (the count reads the query with OR): "swan" in its two
    // sections, "lotus" in its three, each twice there, in the title and the paragraph. The counts of the words
    // typed on the way ("lotu") may still be shown for a moment on a busy machine.
    QTRY_COMPARE(labels(), (QStringList{QStringLiteral("swan - 4"), QStringLiteral("lotus - 6")}));
    QVERIFY(item("countTotal")->property("text").toInt() > 0);
    QVERIFY(!item("countsBusy")->isVisible());

    // The picture shows the bar at rest: the clear button faded in.
    QTRY_COMPARE(item("clearButton")->opacity(), 1.0);
    // Grabs the window as drawn and keeps the picture for people to look at; the test checks only
    // that it could be taken and saved, not what it shows.
    const QImage shot = m_scene->window()->grabWindow();
    QVERIFY(!shot.isNull());
    QDir().mkpath(artefactDir());
    QVERIFY(shot.save(QDir(artefactDir()).absoluteFilePath(QStringLiteral("searchcontrol-suggestions.png"))));

    // Word-by-word searches are not counted.
    showCatalogue(KC::WordByWordCatalog, KC::English);
    // Typed again after the switch, so the check covers a new query and not just the removal of
    // the old counts.
    type(QStringLiteral("swan"));
    QTRY_VERIFY(!item("countTotal")->isVisible());
    QTRY_VERIFY(!findItem(item("countsArea"), QStringLiteral("countLabel")));
    verifyNoQmlWarnings();
}

void TestSearchControl::historyNewestFirstAndCleared()
{
    // Each Return both opens a search and writes a history row, which explains the two addresses
    // expected next.
    for (const QString &query : {QStringLiteral("alpha"), QStringLiteral("beta")}) {
        type(query);
        QTest::keyClick(m_scene->window(), Qt::Key_Return);
    }
    QCOMPARE(opened().size(), 2);
    // The message may be logged at debug or info level, so both are added up. Opening the popup
    // must raise the sum by exactly one.
    const int shown = m_log->count(QtDebugMsg, QStringLiteral("show history query"))
                      + m_log->count(QtInfoMsg, QStringLiteral("show history query"));
    click(item("historyButton"));
    QTRY_VERIFY(item("historyList"));
    QCOMPARE(m_log->count(QtDebugMsg, QStringLiteral("show history query"))
                 + m_log->count(QtInfoMsg, QStringLiteral("show history query")),
             shown + 1);
    QQuickItem *list = item("historyList");
    QTRY_COMPARE(list->property("count").toInt(), 2);
    // Collects the text of each row that has one; children of the content item without a
    // "historyQuery" are passed over.
    const auto rowTexts = [&] {
        QStringList texts;
        const QList<QQuickItem *> rows = list->property("contentItem").value<QQuickItem *>()->childItems();
        for (QQuickItem *row : rows) {
            if (QQuickItem *text = findItem(row, QStringLiteral("historyQuery")))
                texts << text->property("text").toString();
        }
        return texts;
    };
    QTRY_COMPARE(rowTexts(), (QStringList{QStringLiteral("beta"), QStringLiteral("alpha")}));

    // A click on a query searches for it again.
    QQuickItem *alpha = nullptr;
    for (QQuickItem *row : list->property("contentItem").value<QQuickItem *>()->childItems()) {
        QQuickItem *text = findItem(row, QStringLiteral("historyQuery"));
        if (text && text->property("text").toString() == QStringLiteral("alpha"))
            alpha = text;
    }
    click(alpha);
    // The third address follows those for "alpha" and "beta". The chosen query also returns to the
    // field, as if it had been typed.
    QTRY_COMPARE(opened().size(), 3);
    QCOMPARE(describe(opened().last()), QStringLiteral("FullText English alpha book=0"));
    QCOMPARE(fieldText(), QStringLiteral("alpha"));

    // Searching again adds a row and does not move the old one: the list now holds "alpha",
    // "beta", "alpha", newest first, so the count is three.
    click(item("historyButton"));
    QTRY_COMPARE(list->property("count").toInt(), 3);
    QTRY_COMPARE(rowTexts().value(0), QStringLiteral("alpha"));
    click(item("historyClearButton"));
    QTRY_COMPARE(list->property("count").toInt(), 0);
    // Asks the table directly, since an emptied list alone would not prove that the stored rows
    // are gone.
    QSqlQuery left = KestrovaDB::getThreadDB()->query(QStringLiteral("SELECT COUNT(*) FROM QueriesHistory"));
    KestrovaDB::getThreadDB()->exec(left);
    QVERIFY(left.next());
    QCOMPARE(left.value(0).toInt(), 0);
    click(item("historyCloseButton"));
    verifyNoQmlWarnings();
}

void TestSearchControl::hostileTextShownAsTyped()
{
    const QString hostile = QStringLiteral("<img src=x><b>lotus</b>");
    // Written straight to the table, so the popup is tested without the field having handled the
    // text first.
    KestrovaDB::getThreadDB()->addHistoryQuery(hostile);
    click(item("historyButton"));
    QQuickItem *list = nullptr;
    // The assignment sits inside the condition so that each retry looks the list up again; it is
    // null until the popup has made it.
    QTRY_VERIFY((list = item("historyList")) && list->property("count").toInt() == 1);
    QQuickItem *row = nullptr;
    QTRY_VERIFY((row = findItem(list, QStringLiteral("historyQuery"))));
    QCOMPARE(row->property("text").toString(), hostile);
    QCOMPARE(row->property("textFormat").toInt(), int(Qt::PlainText));
    // Drawn as the characters typed: as wide as the string itself, markup and all.
    const QFont font = row->property("font").value<QFont>();
    // The implicit width includes the padding, so that is taken off before comparing. If the tags
    // were interpreted they would vanish from the line and the text would be much narrower; the
    // tolerance of 2 allows for rounding.
    const qreal padding = row->property("leftPadding").toReal() + row->property("rightPadding").toReal();
    QVERIFY(qAbs(row->property("implicitWidth").toReal() - padding - QFontMetricsF(font).horizontalAdvance(hostile))
            < 2);
    click(item("historyCloseButton"));

    // The count labels and suggestions show index words the same way.
    type(QStringLiteral("lotus"));
    QQuickItem *term = nullptr;
    QTRY_VERIFY((term = item("countTerm")));
    QCOMPARE(term->property("textFormat").toInt(), int(Qt::PlainText));
    // Typing "lotus" also fills the suggestion list, so one query serves both checks.
    QTRY_VERIFY(item("suggestion"));
    QCOMPARE(item("suggestion")->property("textFormat").toInt(), int(Qt::PlainText));
    verifyNoQmlWarnings();
}

// The first two columns choose which results exist, the third which keys are pressed, and the last
// two what those keys may cause: an address opened by the tab, or scripts sent to the reader page.
void TestSearchControl::hitSteps_data()
{
    QTest::addColumn<bool>("tabResults");
    QTest::addColumn<bool>("inBookSearch");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QStringList>("opens");  // the sections one of which is opened, empty for none
    QTest::addColumn<QStringList>("inBook"); // the hits in the book the reader is asked to show

    const QList<int> f3{Qt::Key_F3};
    const QList<int> f4{Qt::Key_F4};
    // "swan" is in the third and fourth sections; the finished search shows the first hit at once, so the steps go
    // from there.
    const QString fourthHit = QStringLiteral("showSearchResultInBook(\"300-4\", 0)");
    // Stepping back into a section lands on its last hit.
    const QString backToThird = QStringLiteral("showSearchResultInBook(\"300-3\", -1)");
    // The tab's own "lotus" results start before their first hit: no previous one.
    QTest::newRow("F4 with the tab's results") << true << false << f4 << QStringList{"300-1", "300-2", "300-4"}
                                              << QStringList();
    QTest::newRow("F3 at the first of the tab's results") << true << false << f3 << QStringList() << QStringList();
    QTest::newRow("F4 in the book") << false << true << f4 << QStringList() << QStringList{fourthHit};
    // The search rests on 300-3, F4 goes on to the first hit of 300-4, and F3 returns to 300-3
    // with -1 for its last hit. Both scripts are compared, in this order.
    QTest::newRow("F3 in the book") << false << true << QList<int>{Qt::Key_F4, Qt::Key_F3} << QStringList()
                                    << QStringList{fourthHit, backToThird};
    QTest::newRow("F3 at the first hit in the book") << false << true << f3 << QStringList() << QStringList();
    // The search in the book wins over the tab's results while it lasts.
    QTest::newRow("F4 in the book over the tab's results") << true << true << f4 << QStringList()
                                                           << QStringList{fourthHit};
    // Neither kind of results exists, so the key must do nothing at all, not even open an address.
    QTest::newRow("F4 without either") << false << false << f4 << QStringList() << QStringList();
}

void TestSearchControl::hitSteps()
{
    QFETCH(bool, tabResults);
    QFETCH(bool, inBookSearch);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, opens);
    QFETCH(QStringList, inBook);

    openBook();
    // Given after the book opened: an address without this tab's id drops the tab's results.
    if (tabResults) {
        // Created on first use and kept for the later rows; cleanupTestCase releases it.
        if (!m_engine) {
            m_engine = std::make_unique<FTSearchThread>();
            m_engine->init();
        }
        // The spy must be attached before the search starts, or the final status could be missed
        // and the wait would run out.
        QSignalSpy statuses(m_engine.get(), &Searcher::statusChanged);
        m_engine->search(std::make_shared<FTSearchSettings>(KC::English, ContentType(false, false, false),
                                                            QStringLiteral("lotus")));
        QVERIFY(kestrova::test::waitForSearchEnd(statuses));
        auto results = std::dynamic_pointer_cast<const FTSearchResults>(m_engine->results());
        QVERIFY(results);
        auto *data = new FTSearchData(m_tab.get());
        data->setSearchResults(results);
        // Prepares the data as a results page would: the results, the collector for this tab's id
        // and the navigator all have to refer to the same search before the tab's storage receives
        // it.
        data->srContentCollector()->initSRPage(ApplicationServices::htmlCreator(), m_tab->id(), results);
        // As the results page leaves it: the navigator before the first hit.
        data->searchResultsPointer()->reset(results, data->hiddenSearchResults());
        m_tab->searchDataStorage()->setSearchData(data);
    }
    if (inBookSearch) {
        click(item("bookSearchCheckBox"));
        type(QStringLiteral("swan"));
        QTest::keyClick(m_scene->window(), Qt::Key_Return);
        QTRY_COMPARE(m_inBook->status(), KC::SearchFinished);
    }
    // At most one pair of step buttons is shown, and the search in the book takes precedence when
    // both kinds of results exist.
    QTRY_COMPARE(item("resultNavigation")->isVisible(), tabResults && !inBookSearch);
    QTRY_COMPARE(item("inBookNavigation")->isVisible(), inBookSearch);
    // Preparing the book search has already sent a script for its first hit, so both lists are
    // measured here and only what the keys add is compared.
    const int before = int(opened().size());
    const qsizetype scriptsBefore = stringsOf(m_root->property("scripts")).size();

    // The clicks and waits above may have moved the focus, and the steps are tested from the
    // field, where a user who has just searched would press them.
    QMetaObject::invokeMethod(bar(), "setFocusToSearchField");
    QTRY_VERIFY(item("queryField")->hasActiveFocus());
    for (const int key : keys)
        QTest::keyClick(m_scene->window(), Qt::Key(key));

    QCOMPARE(stringsOf(m_root->property("scripts")).mid(scriptsBefore), inBook);
    const QStringList now = opened().mid(before);
    if (opens.isEmpty()) {
        QVERIFY2(now.isEmpty(), qPrintable(now.join(QLatin1Char(' '))));
    } else {
        // Which of the sections comes first depends on the ranking, so any section with the word
        // is accepted, but it must be one address and in the right book.
        QCOMPARE(now.size(), 1);
        UrlCreatorImpl page = UrlCreatorImpl::fromUrl(QUrl(now.constFirst()));
        QCOMPARE(page.queryType, UrlCreator::OpenBook);
        QCOMPARE(page.getBookId(), g_pond);
        QVERIFY2(opens.contains(page.getSectionCode()), qPrintable(page.getSectionCode()));
    }
    verifyNoQmlWarnings();
}

// The tab item places the bar above the page and hands it the tab's scope: the filter a new tab takes from the
// settings, the focus asked for with a new tab, and a new catalogue resetting what was chosen in the old.
void TestSearchControl::everyTabHasTheBar()
{
    const QByteArray qml("import QtQuick\n"
                         "import \"qrc:/TabItem\"\n"
                         "import KestrovaTest 1.0\n"
                         "TabItem {\n"
                         "    width: 1000\n"
                         "    height: 700\n"
                         "    webViewComponent: Component { TestWebView {} }\n"
                         "}\n");
    QPointer<QQuickItem> tabItem = m_scene->createItem(QUrl(QStringLiteral("qrc:/searchcontrol/Tab.qml")), qml);
    QVERIFY(tabItem);
    // Deletes the tab item when the function ends, including when a check returns early. The root
    // made by init stays in the same window, so the lookups below start from this tab's bar and
    // not from the window.
    const std::unique_ptr<QQuickItem> owner(tabItem);
    auto *tab = qobject_cast<TabStatus *>(tabItem->property("tabStatus").value<QObject *>());
    QVERIFY(tab);
    auto *searchBar = tabItem->property("searchBar").value<QQuickItem *>();
    QVERIFY(searchBar);
    QCOMPARE(searchBar->property("tabStatus").value<QObject *>(), tab);
    auto *page = tabItem->property("contentView").value<QQuickItem *>();
    QVERIFY(searchBar->height() > 0);
    // The top of the page in tab coordinates equals the bar's height, so the two neither overlap
    // nor leave a gap.
    QCOMPARE(page->mapToItem(tabItem, QPointF(0, 0)).y(), searchBar->height());

    QQuickItem *filter = findItem(searchBar, QStringLiteral("selectBooksCheckBox"));
    QQuickItem *field = findItem(searchBar, QStringLiteral("queryField"));
    tabItem->setProperty("selectBooksButtonChecked", true);
    QVERIFY(filter->property("checked").toBool());
    QMetaObject::invokeMethod(tabItem, "setFocusToSearchControl");
    QTRY_VERIFY(field->hasActiveFocus());
    field->setProperty("text", QStringLiteral("lotus"));

    // The same catalogue again keeps the scope; another one resets it and keeps the query.
    const int catalog = int(tab->catalog());
    // Parameters of QML functions without declared types are passed as QVariant, so each number is
    // wrapped; a plain int argument would not match the function's signature.
    QMetaObject::invokeMethod(tabItem, "selectSearchCatalog", Q_ARG(QVariant, catalog),
                              Q_ARG(QVariant, int(tab->language())), Q_ARG(QVariant, int(UrlCreator::FTSearch)));
    QVERIFY(filter->property("checked").toBool());
    // Relies on a new tab starting in a catalogue other than the English one; if that default
    // changed, this call would select the same catalogue and reset nothing.
    QMetaObject::invokeMethod(tabItem, "selectSearchCatalog", Q_ARG(QVariant, int(KC::EnglishCatalog)),
                              Q_ARG(QVariant, int(KC::English)), Q_ARG(QVariant, int(UrlCreator::FTSearch)));
    QVERIFY(!filter->property("checked").toBool());
    QVERIFY(!tabItem->property("selectBooksButtonChecked").toBool());
    QCOMPARE(field->property("text").toString(), QStringLiteral("lotus"));
    verifyNoQmlWarnings();
}

// The page type is held as an int so that the column needs no registered type of its own; the test
// turns it back into the enum.
void TestSearchControl::queryStaysOnlyWhereItServes_data()
{
    QTest::addColumn<int>("pageType");
    QTest::addColumn<bool>("kept");

    QTest::newRow("book") << int(UrlCreator::OpenBook) << true;
    QTest::newRow("full-text search") << int(UrlCreator::FTSearch) << true;
    QTest::newRow("favourites") << int(UrlCreator::Favorites) << true;
    QTest::newRow("converter") << int(UrlCreator::Converter) << false;
    QTest::newRow("author") << int(UrlCreator::OpenAuthor) << false;
    QTest::newRow("cover") << int(UrlCreator::OpenBookCover) << false;
    QTest::newRow("new tab") << int(UrlCreator::NewTab) << false;
}

// A query typed stays in the field on the pages that use it; a page that is no search shows an empty field.
void TestSearchControl::queryStaysOnlyWhereItServes()
{
    QFETCH(int, pageType);
    QFETCH(bool, kept);

    type(QStringLiteral("lotus"));
    // A book address needs a book and a section, which bookAddress supplies; the other pages are
    // built below.
    if (pageType == UrlCreator::OpenBook) {
        m_tab->setUrl(bookAddress(g_pond, QStringLiteral("300-1")));
    } else {
        UrlCreatorImpl address;
        address.queryType = UrlCreator::QueryType(pageType);
        address.setLanguage(KC::English);
        // These two pages name an object, so they need an item path; the rest are complete with a
        // type and a language.
        if (pageType == UrlCreator::OpenAuthor || pageType == UrlCreator::OpenBookCover) {
            bool ok = false;
            const QString path = pageType == UrlCreator::OpenAuthor ? QStringLiteral("/Author-7")
                                                                    : QStringLiteral("/Book-%1").arg(g_pond);
            address.setItemPath(ParentHierarchyItem::parentHierarchyItemsFromPath(path, false, &ok));
            QVERIFY(ok);
        }
        m_tab->setUrl(address.toUrl());
    }
    // Confirms that the tab read the address as the intended page; otherwise the field would be
    // checked on the wrong one.
    QCOMPARE(int(m_tab->pageType()), pageType);
    QCOMPARE(fieldText(), kept ? QStringLiteral("lotus") : QString());
    verifyNoQmlWarnings();
}

// Supplies the program's entry point for the test class. The moc output has to be included below
// it, because the Q_OBJECT classes are defined in this source file and not in a header.
KESTROVA_GUI_TEST_MAIN(TestSearchControl)

#include "tst_searchcontrol.moc"
#include "moc_TestWebView.cpp"
