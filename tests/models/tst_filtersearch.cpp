/*
 * Drives FilterSearchThread against a test library and checks where each answer ends up. init()
 * builds and registers the services a signed-in program has; a test then makes a filter object and
 * calls search() or reset(), and the request is normally worked off on the second thread. The
 * signals carry only the text: results land in a database table, the glossary holder or the
 * favourites helper, and filterResults() reads all three from this thread. A test must let the
 * worker finish, by drainSecondThread() or by waiting for a signal, before it reads a store.
 */
#include "common/LogWatch.h"
#include "common/RegisteredSecondThread.h"
#include "common/SmallGlossaryTree.h"
#include "common/TestMain.h"

#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/FavoriteFolder.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryTreeMngr.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "models/FilterSearchThread.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>

#include <memory>

using kestrova::test::LogWatch;
using kestrova::test::RegisteredSecondThread;

namespace {

using KC = KestrovaConstants;
using Mode = FilterSearchThread::Mode;

// The user messages as "<title>|<text>", from whichever thread shows them.
class Messages
{
public:
    void add(const QString &title, const QString &text)
    {
        QMutexLocker locker(&m_mutex);
        m_list << title + QLatin1Char('|') + text;
    }
    // Hands out a copy taken under the lock, so a test can look through it while another thread
    // adds more.
    QStringList list() const
    {
        QMutexLocker locker(&m_mutex);
        return m_list;
    }
    void clear()
    {
        QMutexLocker locker(&m_mutex);
        m_list.clear();
    }

private:
    mutable QMutex m_mutex;
    QStringList m_list;
};

// No title here, hence the leading bar; g_searchFailed is a title with its bar, and g_notOpen a
// text alone, so tests join them into whole entries.
const QString g_cannotOpen = QStringLiteral("|Не удалось открыть базу данных! Поиск может не работать!");
const QString g_searchFailed = QStringLiteral("Ошибка при поиске|");
const QString g_notOpen = QStringLiteral("База данных не открыта!");

} // namespace

// The catalogue filter search: its worker on the second thread, the filter result each mode leaves in its
// store, the order of requests, the busy cursor and the errors the user is told of.
class TestFilterSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void searchFillsTheFilterResultOfItsMode_data();
    void searchFillsTheFilterResultOfItsMode();
    void requestsRunInOrderEachAnsweredWithItsText();
    void resetClearsEveryFilterResultAfterTheSearchesBefore();
    void cursorIsBusyUntilTheAnswer_data();
    void cursorIsBusyUntilTheAnswer();
    void failedSearchIsToldAndAnsweredWithAnError_data();
    void failedSearchIsToldAndAnsweredWithAnError();
    void failedResetIsToldAndAnswersNothing();
    void failedStartIsToldOnce_data();
    void failedStartIsToldOnce();
    void languageChangesAreAnnounced();
    void withoutSecondThreadSearchesRunHere();
    void secondThreadEndingBeforeTheSearchObject();

private:
    // Every filter result the stores hold: "db <type>:<id>" of the scratch table, "glossary c<id>" or
    // "glossary g<id>" of the glossary search, "favorites <folder name>".
    QStringList filterResults() const;
    void publishGlossaries();
    // Until the second thread has worked off everything queued before.
    void drainSecondThread()
    {
        // Posted events of one thread are handled in order, so the empty call returns only after
        // the requests queued before it. This thread blocks meanwhile and runs no events: it must
        // not be the second thread itself, and nothing over there may wait for this one, or both
        // hang.
        QMetaObject::invokeMethod(m_second->get(), [] {}, Qt::BlockingQueuedConnection);
    }

    std::unique_ptr<LogWatch> m_log;
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<GlossaryTreeMngr> m_glossaries;
    std::unique_ptr<FavoriteHelper> m_favorites;
    std::unique_ptr<RegisteredSecondThread> m_second;
    Messages m_messages;
};

void TestFilterSearch::initTestCase()
{
    // The worker's holds wait on its debug lines.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
}

// As after a sign-in: the library, the glossary tree holder, the favourites service and the second thread.
void TestFilterSearch::init()
{
    m_log = std::make_unique<LogWatch>();
    m_messages.clear();
    ApplicationServices::setErrorReceiver(
        [this](const QString &title, const QString &text) { m_messages.add(title, text); });
    m_library = std::make_unique<ThreadLibrary>();
    m_glossaries = std::make_unique<GlossaryTreeMngr>(nullptr);
    ApplicationServices::setGlossaryTreeMngr(m_glossaries.get());
    m_favorites = std::make_unique<FavoriteHelper>(KestrovaDB::getThreadDB(), nullptr);
    ApplicationServices::setFavoriteHelper(m_favorites.get());
    // Comes last: work on the second thread may look up the glossary holder and the favourites
    // helper, so both are registered before it starts.
    m_second = std::make_unique<RegisteredSecondThread>();
    QVERIFY(m_second->started());
}

void TestFilterSearch::cleanup()
{
    // The second thread goes first so that no search is still using the services. Each service is
    // then unregistered before it is destroyed, which leaves ApplicationServices no pointer to a
    // dead object.
    m_second.reset();
    ApplicationServices::setFavoriteHelper(nullptr);
    m_favorites.reset();
    ApplicationServices::setGlossaryTreeMngr(nullptr);
    m_glossaries.reset();
    m_library.reset();
    ApplicationServices::setErrorReceiver({});
    m_log.reset();
    // A test that stopped early can leave an override cursor up, and the next test would take it
    // for one already shown.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void TestFilterSearch::publishGlossaries()
{
    KestrovaDB::getThreadDB()->setGlossaryTree(kestrova::test::smallGlossaryTree());
    m_glossaries->handleGlossaryTreeChanged();
}

// The expected lists follow the order built here: table rows by type and id, then glossary
// categories, glossaries and favourite folders. A table row of type 1 with id 100 becomes "db
// 1:100". A holder without a result adds nothing, so an empty list means that no store holds a
// row.
QStringList TestFilterSearch::filterResults() const
{
    QStringList found;
    QSqlQuery q =
        KestrovaDB::getThreadDB()->exec(QStringLiteral("SELECT type, id FROM CatalogSearch ORDER BY type, id"));
    while (q.next())
        found << QStringLiteral("db %1:%2").arg(q.value(0).toInt()).arg(q.value(1).toInt());
    if (const auto glossaries = m_glossaries->searchResult()) {
        for (const auto &category : glossaries->categories)
            found << QStringLiteral("glossary c%1").arg(category->id);
        for (const auto &glossary : glossaries->glossaries)
            found << QStringLiteral("glossary g%1").arg(glossary->id);
    }
    if (const auto favorites = m_favorites->searchResult()) {
        for (const auto &folder : favorites->folders)
            found << QStringLiteral("favorites ") + folder->name();
    }
    return found;
}

void TestFilterSearch::searchFillsTheFilterResultOfItsMode_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("results");

    QTest::newRow("books by short name") << Mode::BooksOnly << KC::Russian << u"ТОМ"_qs
                                         << QStringList{"db 1:100", "db 1:101"};
    QTest::newRow("books in the worker's language only") << Mode::BooksOnly << KC::English << u"том"_qs
                                                         << QStringList();
    QTest::newRow("categories, with the books of the text") << Mode::Categories << KC::Sanskrit << u"gita"_qs
                                                            << QStringList{"db 1:102", "db 2:3"};
    QTest::newRow("authors") << Mode::Authors << KC::English << u"gopala"_qs << QStringList{"db 3:10"};
    QTest::newRow("glossaries") << Mode::Glossaries << KC::Russian << u"gita"_qs
                                << QStringList{"glossary c2", "glossary g10", "glossary g11"};
    QTest::newRow("glossary names: the same search") << Mode::GlossariesNames << KC::Russian << u"gita"_qs
                                                     << QStringList{"glossary c2", "glossary g10", "glossary g11"};
    QTest::newRow("favourite folders") << Mode::AllFavorites << KC::English << u"atman"_qs
                                       << QStringList{u"favorites Stihi ātman"_qs};
}

// Called as QML calls it; only the store of the mode is filled, and the answer names the text.
void TestFilterSearch::searchFillsTheFilterResultOfItsMode()
{
    QFETCH(Mode, mode);
    QFETCH(KC::Language, language);
    QFETCH(QString, text);
    QFETCH(QStringList, results);

    // Published for every data row, also those that search books, so a glossary result left by the
    // wrong mode would show up in the comparison below.
    publishGlossaries();
    FilterSearchThread filter;
    QVERIFY(filter.setProperty("language", QVariant::fromValue(language)));
    QSignalSpy finished(&filter, &FilterSearchThread::searchFinished);
    QSignalSpy failed(&filter, &FilterSearchThread::searchError);
    QVERIFY(QMetaObject::invokeMethod(&filter, "search", Q_ARG(QString, text), Q_ARG(FilterSearchThread::Mode, mode)));
    // wait() notices only a signal that comes while it runs the event loop, so this relies on the
    // answer not being given inside the call itself.
    QVERIFY(finished.wait());
    QCOMPARE(finished.takeFirst(), QVariantList{text});
    QCOMPARE(filterResults(), results);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(m_messages.list(), QStringList());
}

void TestFilterSearch::requestsRunInOrderEachAnsweredWithItsText()
{
    FilterSearchThread filter;
    filter.setLanguage(KC::English);
    QSignalSpy finished(&filter, &FilterSearchThread::searchFinished);

    // The second request is made while the first one runs.
    m_log->holdAt(QStringLiteral("FilterSearchThread \"volume\""));
    // The hold is set beforehand, or the worker could pass that debug line unnoticed. While it
    // stands there, the second request can only queue behind the first.
    filter.search(u"volume"_qs, Mode::BooksOnly);
    QVERIFY(m_log->waitHeld());
    filter.search(u"gopala"_qs, Mode::Authors);
    m_log->open();
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished.at(0), QVariantList{u"volume"_qs});
    QCOMPARE(finished.at(1), QVariantList{u"gopala"_qs});
    // Only the author row is left: the second search replaced the book rows the first had put into
    // the table.
    QCOMPARE(filterResults(), QStringList{"db 3:10"});
}

void TestFilterSearch::resetClearsEveryFilterResultAfterTheSearchesBefore()
{
    publishGlossaries();
    FilterSearchThread filter;
    filter.setLanguage(KC::English);
    QSignalSpy finished(&filter, &FilterSearchThread::searchFinished);
    filter.search(u"volume"_qs, Mode::BooksOnly);
    filter.search(u"gita"_qs, Mode::Glossaries);
    filter.search(u"atman"_qs, Mode::AllFavorites);
    drainSecondThread();
    // The three searches fill three different stores and so add up instead of replacing one
    // another. The mode test gets three glossary rows and one folder for the same texts, which
    // leaves two books to make up the 6.
    QCOMPARE(filterResults().size(), 6);

    // Asked for right after a search, the reset runs after it.
    filter.search(u"gopala"_qs, Mode::Authors);
    filter.reset();
    drainSecondThread();
    QCOMPARE(filterResults(), QStringList());
    // Four searches give four answers; the reset sends none. Polled, because draining the second
    // thread does not run this thread's event loop.
    QTRY_COMPARE(finished.size(), 4);
    QCOMPARE(m_messages.list(), QStringList());
}

void TestFilterSearch::cursorIsBusyUntilTheAnswer_data()
{
    QTest::addColumn<bool>("cursorShown"); // a wait cursor is up before the search
    QTest::addColumn<int>("cursorAtAnswer");

    QTest::newRow("no cursor before") << false << int(Qt::BusyCursor);
    QTest::newRow("a wait cursor stays") << true << int(Qt::WaitCursor);
}

// The search asks the GUI thread for the cursor before it answers and takes it down after; the GUI thread
// handles the three in that order.
void TestFilterSearch::cursorIsBusyUntilTheAnswer()
{
    QFETCH(bool, cursorShown);
    QFETCH(int, cursorAtAnswer);

    if (cursorShown)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    FilterSearchThread filter;
    filter.setLanguage(KC::English);
    // Stays -1 both when no answer has come and when the answer found no cursor, so the polling
    // below fails in either case.
    int atAnswer = -1;
    connect(&filter, &FilterSearchThread::searchFinished, this, [&atAnswer] {
        const QCursor *cursor = QGuiApplication::overrideCursor();
        atAnswer = cursor ? int(cursor->shape()) : -1;
    });
    filter.search(u"volume"_qs, Mode::BooksOnly);
    // The worker is done before this thread handles any event, so the cursor request, the answer
    // and the take-down all wait in its queue. What is checked is therefore their order and not a
    // lucky timing.
    drainSecondThread();
    QTRY_VERIFY(atAnswer != -1);
    QCOMPARE(atAnswer, cursorAtAnswer);
    QTRY_COMPARE(QGuiApplication::overrideCursor() != nullptr, cursorShown);
    if (cursorShown) {
        QCOMPARE(int(QGuiApplication::overrideCursor()->shape()), int(Qt::WaitCursor));
        // Override cursors form a stack, so taking off the test's own one must leave none; a
        // cursor the search forgot would still be there.
        QGuiApplication::restoreOverrideCursor();
        QVERIFY(!QGuiApplication::overrideCursor());
    }
}

void TestFilterSearch::failedSearchIsToldAndAnsweredWithAnError_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("fault"); // "no glossaries", "no favourites service" or ""
    QTest::addColumn<QString>("text");  // of the user message, a regular expression

    QTest::newRow("a library without glossaries") << Mode::GlossariesNames << KC::English << "no glossaries"
                                                  << "^Ошибка при поиске\\|.+";
    QTest::newRow("books in no language") << Mode::BooksOnly << KC::InvalidLanguage << "" << "^Ошибка при поиске\\|.+";
    QTest::newRow("favourites without the service") << Mode::AllFavorites << KC::English << "no favourites service"
                                                    << "^Ошибка при поиске\\|.+";
}

// The user is told, the answer is an error with the text, and the worker goes on with the next request.
void TestFilterSearch::failedSearchIsToldAndAnsweredWithAnError()
{
    QFETCH(Mode, mode);
    QFETCH(KC::Language, language);
    QFETCH(QString, fault);
    QFETCH(QString, text);

    // Only this fault needs a step. For "no glossaries" it is enough that the test does not call
    // publishGlossaries(), and the row without a fault fails through its invalid language.
    if (fault == QLatin1String("no favourites service"))
        ApplicationServices::setFavoriteHelper(nullptr);
    FilterSearchThread filter;
    filter.setLanguage(language);
    QSignalSpy finished(&filter, &FilterSearchThread::searchFinished);
    QSignalSpy failed(&filter, &FilterSearchThread::searchError);
    filter.search(u"gita"_qs, mode);
    QVERIFY(failed.wait());
    QCOMPARE(failed.takeFirst(), QVariantList{u"gita"_qs});
    QCOMPARE(finished.size(), 0);
    // Read once without polling: the user has to be told before the answer is delivered.
    const QStringList messages = m_messages.list();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(QRegularExpression(text).match(messages.first()).hasMatch(), qUtf8Printable(messages.first()));

    // One data row searched with an invalid language, which would fail this request too, so a
    // valid one is set first.
    filter.setLanguage(KC::English);
    filter.search(u"volume"_qs, Mode::BooksOnly);
    QVERIFY(finished.wait());
    QCOMPARE(finished.takeFirst(), QVariantList{u"volume"_qs});
    QCOMPARE(failed.size(), 0);
}

void TestFilterSearch::failedResetIsToldAndAnswersNothing()
{
    FilterSearchThread filter;
    filter.setLanguage(KC::English);
    // Lets the worker finish its start on an open connection, so that what fails later is the
    // reset and not the start, which has a message of its own.
    drainSecondThread();
    // A Qt SQL connection belongs to one thread, so it is closed there; blocking makes sure this
    // happens before the reset is queued.
    QMetaObject::invokeMethod(m_second->get(), [this] { m_second->get()->db()->close(); },
                              Qt::BlockingQueuedConnection);

    QSignalSpy finished(&filter, &FilterSearchThread::searchFinished);
    QSignalSpy failed(&filter, &FilterSearchThread::searchError);
    filter.reset();
    drainSecondThread();
    const QStringList messages = m_messages.list();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(QLatin1Char('|')) && messages.first().size() > 1,
             qUtf8Printable(messages.first()));
    // Signals still queued for this thread are delivered here; without that the zero counts would
    // prove nothing.
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 0);
    QCOMPARE(failed.size(), 0);
}

void TestFilterSearch::failedStartIsToldOnce_data()
{
    QTest::addColumn<bool>("noConnection"); // else the connection is there but closed
    QTest::addColumn<QString>("warning");

    QTest::newRow("no connection") << true << "FilterSearchThread: Open database error: db in SecondThread was null";
    QTest::newRow("connection not open") << false
                                         << "FilterSearchThread: Open database error: db in SecondThread was not open";
}

void TestFilterSearch::failedStartIsToldOnce()
{
    QFETCH(bool, noConnection);
    QFETCH(QString, warning);

    if (noConnection) {
        // The second thread of a sign-in whose library it could not open.
        m_second.reset();
        DBThreadMngr *manager = ApplicationServices::dbThreadMngr();
        // With no thread manager registered, the new second thread gets no connection and reports
        // that it did not start. The manager is put back afterwards for the tests that follow.
        ApplicationServices::setDBThreadMngr(nullptr);
        m_second = std::make_unique<RegisteredSecondThread>();
        QVERIFY(!m_second->started());
        ApplicationServices::setDBThreadMngr(manager);
    } else {
        QMetaObject::invokeMethod(m_second->get(), [this] { m_second->get()->db()->close(); },
                                  Qt::BlockingQueuedConnection);
    }
    m_messages.clear();

    FilterSearchThread filter;
    filter.setLanguage(KC::English);
    QSignalSpy finished(&filter, &FilterSearchThread::searchFinished);
    QSignalSpy failed(&filter, &FilterSearchThread::searchError);
    filter.search(u"volume"_qs, Mode::BooksOnly);
    filter.search(u"gita"_qs, Mode::Glossaries);
    filter.reset();
    drainSecondThread();
    QTRY_COMPARE(failed.size(), 2);
    QCOMPARE(failed.at(0), QVariantList{u"volume"_qs});
    QCOMPARE(failed.at(1), QVariantList{u"gita"_qs});
    QCOMPARE(finished.size(), 0);
    // Three requests, four messages: the failed start is told once, each of the two searches has
    // the error title, and the reset has none. The order is that of the requests.
    QCOMPARE(m_messages.list(), (QStringList{g_cannotOpen, g_searchFailed + g_notOpen, g_searchFailed + g_notOpen,
                                             QLatin1Char('|') + g_notOpen}));
    QCOMPARE(m_log->count(QtWarningMsg, warning), 1);
}

// A handler of the change reads the new value at once, on the thread that made the change.
void TestFilterSearch::languageChangesAreAnnounced()
{
    FilterSearchThread filter;
    QCOMPARE(filter.language(), KC::InvalidLanguage);
    QSignalSpy changed(&filter, &FilterSearchThread::languageChanged);
    KC::Language seen = KC::InvalidLanguage;
    // The handler runs inside setProperty() and reads language() itself, which shows that the new
    // value is stored before the signal is sent.
    connect(&filter, &FilterSearchThread::languageChanged, this, [&] { seen = filter.language(); });

    QVERIFY(filter.setProperty("language", QVariant::fromValue(KC::Sanskrit)));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(seen, KC::Sanskrit);
    filter.setLanguage(KC::Sanskrit);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(filter.property("language").value<KC::Language>(), KC::Sanskrit);
}

// Made while no second thread runs: the worker stays here with this thread's connection.
void TestFilterSearch::withoutSecondThreadSearchesRunHere()
{
    m_second.reset();
    FilterSearchThread filter;
    // Checked right after construction: the choice of thread is made there and not at the first
    // search.
    QCOMPARE(m_log->count(QtWarningMsg, "FilterSearchThread: no second thread; the searches run on this one"), 1);
    filter.setLanguage(KC::English);
    QSignalSpy finished(&filter, &FilterSearchThread::searchFinished);
    filter.search(u"gopala"_qs, Mode::Authors);
    QVERIFY(finished.wait());
    QCOMPARE(filterResults(), QStringList{"db 3:10"});
    QCOMPARE(m_messages.list(), QStringList());
}

// A sign-out ends the second thread while the panel's search object still lives: the connection is closed
// with the thread, on it, not later wherever the object goes.
void TestFilterSearch::secondThreadEndingBeforeTheSearchObject()
{
    auto filter = std::make_unique<FilterSearchThread>();
    filter->setLanguage(KC::English);
    QSignalSpy finished(filter.get(), &FilterSearchThread::searchFinished);
    filter->search(u"volume"_qs, Mode::BooksOnly);
    QVERIFY(finished.wait());

    // A weak pointer watches the connection without keeping it alive; a shared one held here would
    // stop it from expiring.
    const std::weak_ptr<KestrovaDB> connection = m_second->get()->db();
    QVERIFY(!connection.expired());
    m_second.reset();
    // The filter object still lives at this point, so expiry shows that neither it nor its worker
    // holds a share.
    QTRY_VERIFY(connection.expired());
    filter.reset();
}

KESTROVA_GUI_TEST_MAIN(TestFilterSearch)
#include "tst_filtersearch.moc"
