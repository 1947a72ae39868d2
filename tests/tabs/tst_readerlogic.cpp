/*
 * Opens books and other pages in a tab whose web view is a TestWebView, and checks the scripts the
 * tab sends it, their order and which callbacks come back. The library, the application objects
 * and the window are built once, while init() creates a new tab for each run. A test usually
 * brings a book to rest with openAndSettle(), then navigates, scrolls or queues scripts, and waits
 * for the tab's activeScriptCount to fall to zero before comparing. The view keeps its scripts
 * across page loads, so tests remember the list's size to tell new ones from old.
 */
#include "common/MessageLog.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "TabServices.h"
#include "TestWebView.h"

#include "app/ApplicationServices.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteLogic.h"
#include "pages/UrlCreator.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/SimplePageStatus.h"
#include "tabs/TabStatus.h"
#include "tabs/TabWebChannel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTimer>

#include <memory>

using KC = KestrovaConstants;
using kestrova::test::QmlScene;

namespace {

constexpr int g_smallBook = 200;  // 80 short sections
constexpr int g_largeBook = 201;  // 12 sections, each longer than a whole batch
constexpr int g_quotedBook = 202; // 5 sections, the third with a code that needs escaping
// Holds a double quote, a backslash and a newline, each of which would break a JavaScript string
// literal if pasted in unescaped.
const QString g_quotedCode = QStringLiteral("q\"uote\\back\nline");

// The section goes into the path, ahead of the query, as in Book-200/Section-200-40. The code is
// not escaped here, so callers pass plain ones.
QUrl bookUrl(int bookId, const QString &sectionCode = QString())
{
    QString text = QStringLiteral("kestrova://openbook.en/Category-1/Book-%1").arg(bookId);
    if (!sectionCode.isEmpty())
        text += QStringLiteral("/Section-") + sectionCode;
    return QUrl(text + QStringLiteral("?catalogTab=Categories"));
}

// Runs while TabServices is being set up. Sections are coded by book and position, counted from 1,
// so the fortieth of the small book is 200-40.
void addReaderBooks(KestrovaDB &db)
{
    QStringList small;
    for (int i = 1; i <= 80; ++i)
        small << QStringLiteral("Verse %1").arg(i);
    LibraryFixture::addBook(db, g_smallBook, KC::English, small);
    QStringList large;
    // 3000 characters of filler put every section above the 2500 characters at which a batch stops
    // growing in one direction.
    for (int i = 1; i <= 12; ++i)
        large << QStringLiteral("Long chapter %1 ").arg(i) + QString(3000, QLatin1Char('x'));
    LibraryFixture::addBook(db, g_largeBook, KC::English, large);
    LibraryFixture::addBook(db, g_quotedBook, KC::English,
                            {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"),
                             QStringLiteral("Four"), QStringLiteral("Five")});
    // The third section is recoded after the book was added, in both tables, so that its parts
    // still belong to it.
    const QString old = QStringLiteral("%1-3").arg(g_quotedBook);
    QSqlQuery sections = db.query(QStringLiteral("UPDATE BookSections1 SET code = ?, slug = ? WHERE code = ?"));
    // Bound as values, so the quote, backslash and newline reach the database unchanged.
    sections.addBindValue(g_quotedCode);
    sections.addBindValue(g_quotedCode);
    sections.addBindValue(old);
    db.exec(sections);
    QSqlQuery parts = db.query(QStringLiteral("UPDATE BookParts1 SET sectionCode = ? WHERE sectionCode = ?"));
    parts.addBindValue(g_quotedCode);
    parts.addBindValue(old);
    db.exec(parts);
}

int countOf(const QString &text, const QString &needle)
{
    return text.count(needle);
}

} // namespace

class TestReaderLogic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void callbackOfAnEarlierDocumentNeverRuns_data();
    void callbackOfAnEarlierDocumentNeverRuns();
    void scriptThatNeverAnswersEndsWithItsPage_data();
    void scriptThatNeverAnswersEndsWithItsPage();
    void firstBatchKeepsToItsLimits_data();
    void firstBatchKeepsToItsLimits();
    void withoutSectionCodeFillsForwardOnly();
    void refillAddsOneSectionPerEndAndTick();
    void sectionCodeReachesThePageAsData();
    void pageLogicIsKeptAcrossBooks();
    void pageTypesWithoutLogic_data();
    void pageTypesWithoutLogic();
    void simplePagesRevealThemselves_data();
    void simplePagesRevealThemselves();
    void viewIsSeenOnlyOnceItsDocumentSettles_data();
    void viewIsSeenOnlyOnceItsDocumentSettles();

private:
    void openAndSettle(const QUrl &url);
    bool settled() const;
    QObject *pageLogic() const { return m_tab->pageLogic(); }
    QString firstBatch() const;

    // Must exist before m_app, which is built from its settings.
    std::unique_ptr<TabServices> m_services;
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<TabApplication> m_app;
    std::unique_ptr<QmlScene> m_scene;
    QPointer<QQuickItem> m_root;
    // This and the next two point into the tree below m_root and are valid only between init() and
    // cleanup().
    QObject *m_tabItem = nullptr;
    TabStatus *m_tab = nullptr;
    TestWebView *m_view = nullptr;
    QStringList m_errors;
};

void TestReaderLogic::initTestCase()
{
    m_services = std::make_unique<TabServices>(addReaderBooks);
    // The receiver captures this object, so cleanupTestCase() has to take it off again.
    ApplicationServices::setErrorReceiver(
        [this](const QString &, const QString &message) { m_errors.append(message); });

    m_constants = std::make_unique<KestrovaConstants>();
    m_app = std::make_unique<TabApplication>(&m_services->settings());
    kestrova::test::registerQmlStandIns(*m_constants, *m_app);
    // init() casts the tab's webView to this type, so the QML side has to create exactly this one.
    qmlRegisterType<TestWebView>("KestrovaTest", 1, 0, "TestWebView");

    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    m_scene->showWindow(QSize(1000, 700), QmlScene::Wait::Shown);
}

void TestReaderLogic::init()
{
    // queueProbe() sends a recognisable script through the tab's own queue and collects its
    // answer. The tests tell from the scripts which probes reached the view, and from callbacks
    // which answers were delivered.
    m_root = m_scene->createItem(QUrl(QStringLiteral("qrc:/readerlogic/Root.qml")), tabSceneQml(R"QML(
    property var callbacks: []
    function queueProbe(tag) {
        tab.runScript("probe(" + JSON.stringify(tag) + ")", function(result) { callbacks.push(result) })
    }
)QML"));
    QVERIFY(m_root);
    m_tabItem = m_root->property("tab").value<QObject *>();
    m_tab = qobject_cast<TabStatus *>(m_tabItem->property("tabStatus").value<QObject *>());
    m_view = qobject_cast<TestWebView *>(m_tabItem->property("webView").value<QObject *>());
    // Both casts give null if the scene holds another type, and the tests use the pointers without
    // checking.
    QVERIFY(m_tab);
    QVERIFY(m_view);
    m_errors.clear();
}

void TestReaderLogic::cleanup()
{
    delete m_root;
    m_tabItem = nullptr;
    m_tab = nullptr;
    m_view = nullptr;
}

void TestReaderLogic::cleanupTestCase()
{
    // The scene goes first, while the services its tab works with still exist.
    m_scene.reset();
    ApplicationServices::setErrorReceiver(nullptr);
    m_services.reset();
}

// A page is at rest when it has loaded, no script is running or waiting, sections are in place and
// the logic listens to scrolling again. As sections are required, this suits open books; tests
// that go to a cover or new tab page wait for loading and scripts instead.
bool TestReaderLogic::settled() const
{
    return !m_view->loading() && m_tabItem->property("activeScriptCount").toInt() == 0
           && !m_view->sectionCodes().isEmpty() && pageLogic()
           && !pageLogic()->property("ignoreScroll").toBool();
}

// The load begins within openUrl, so the wait cannot be satisfied by the page before. Script
// errors are checked here, which spares most tests doing it. A failure leaves this helper only,
// and the caller carries on.
void TestReaderLogic::openAndSettle(const QUrl &url)
{
    QMetaObject::invokeMethod(m_tabItem, "openUrl", Q_ARG(QVariant, url));
    QTRY_VERIFY(settled());
    QVERIFY2(m_view->errors().isEmpty(), qPrintable(m_view->errors().join(QLatin1Char('\n'))));
}

// Recognises the batch by its closing call. The list starts with the oldest script, so this is the
// batch of the first book opened in the run; the result is empty if there was none.
QString TestReaderLogic::firstBatch() const
{
    for (const TestWebView::Script &script : m_view->scripts()) {
        if (script.source.endsWith(QStringLiteral("getSectionsRange();")))
            return script.source;
    }
    return {};
}

void TestReaderLogic::callbackOfAnEarlierDocumentNeverRuns_data()
{
    QTest::addColumn<QUrl>("target");
    QTest::addColumn<QVariantList>("callbacks");

    QTest::newRow("another book") << bookUrl(g_largeBook) << QVariantList{};
    // Only the fragment changes: the same document, so its scripts still belong to it.
    QUrl anchor = bookUrl(g_smallBook);
    anchor.setFragment(QStringLiteral("200-3"));
    QTest::newRow("an anchor of the same page") << anchor << QVariantList{"a", "b", "c"};
}

void TestReaderLogic::callbackOfAnEarlierDocumentNeverRuns()
{
    QFETCH(QUrl, target);
    QFETCH(QVariantList, callbacks);
    openAndSettle(bookUrl(g_smallBook));
    const QUrl before = m_view->url();
    // Worked out from the addresses without their fragments, since a change of fragment alone
    // keeps the document and its scripts.
    const bool documentChanges = target.adjusted(QUrl::RemoveFragment) != before.adjusted(QUrl::RemoveFragment);

    for (const char *tag : {"a", "b", "c"})
        QMetaObject::invokeMethod(m_root, "queueProbe", Q_ARG(QVariant, QString::fromLatin1(tag)));
    // "a" runs, "b" and "c" wait behind it.
    QCOMPARE(m_tabItem->property("activeScriptCount").toInt(), 3);
    QMetaObject::invokeMethod(m_tabItem, "openUrl", Q_ARG(QVariant, target));
    // The running one is no longer waited for either.
    QCOMPARE(m_tabItem->property("activeScriptCount").toInt(), documentChanges ? 0 : 3);

    // An anchor loads nothing, so there the queue only has to drain.
    if (documentChanges)
        QTRY_VERIFY(settled());
    else
        QTRY_COMPARE(m_tabItem->property("activeScriptCount").toInt(), 0);
    QCOMPARE(m_root->property("callbacks").toList(), callbacks);
    // Scripts go to the view one at a time. With a new document only "a" had been sent, and its
    // answer is dropped, while "b" and "c" never leave the queue; at an anchor all three run.
    int probesRun = 0;
    for (const TestWebView::Script &script : m_view->scripts())
        probesRun += script.source.startsWith(QStringLiteral("probe(")) ? 1 : 0;
    QCOMPARE(probesRun, documentChanges ? 1 : 3);
}

void TestReaderLogic::scriptThatNeverAnswersEndsWithItsPage_data()
{
    QTest::addColumn<QUrl>("target"); // empty: the page is loaded again
    QTest::addColumn<QString>("shown"); // the script that shows the new page

    QTest::newRow("the book's cover page")
        << QUrl(QStringLiteral("kestrova://openbookcover.en/Category-1/Book-200?catalogTab=Categories"))
        << QStringLiteral("showPageDelay(100)");
    QTest::newRow("the same page reloaded") << QUrl() << QStringLiteral("getSectionsRange();");
}

// The engine does not answer a script still busy when its page goes away; the next page must not wait for it.
void TestReaderLogic::scriptThatNeverAnswersEndsWithItsPage()
{
    QFETCH(QUrl, target);
    QFETCH(QString, shown);
    openAndSettle(bookUrl(g_smallBook));

    // "a" is sent and stays unanswered, which holds "b" back in the queue: two scripts count as
    // active.
    m_view->setAnswering(false);
    for (const char *tag : {"a", "b"})
        QMetaObject::invokeMethod(m_root, "queueProbe", Q_ARG(QVariant, QString::fromLatin1(tag)));
    QCOMPARE(m_tabItem->property("activeScriptCount").toInt(), 2);
    // Answers resume before the page changes, so the only script left hanging belongs to the old
    // page.
    m_view->setAnswering(true);
    // The first load already sent a script ending in getSectionsRange();, so for the reload only
    // scripts from this index on may count.
    const qsizetype before = m_view->scripts().size();
    if (target.isEmpty())
        QMetaObject::invokeMethod(m_view, "reload");
    else
        QMetaObject::invokeMethod(m_tabItem, "openUrl", Q_ARG(QVariant, target));

    const auto shownScriptRan = [&] {
        for (qsizetype i = before; i < m_view->scripts().size(); ++i) {
            if (m_view->scripts()[i].source.endsWith(shown))
                return true;
        }
        return false;
    };
    QTRY_VERIFY(!m_view->loading() && shownScriptRan());
    // Reaches zero only if the unanswered script was struck off the count along with its page.
    QTRY_COMPARE(m_tabItem->property("activeScriptCount").toInt(), 0);
    QTRY_VERIFY(m_view->isVisible());
    QCOMPARE(m_root->property("callbacks").toList(), QVariantList());
    // "a" lies before the index, so any probe found here would be "b" sent to the wrong document.
    for (qsizetype i = before; i < m_view->scripts().size(); ++i)
        QVERIFY(!m_view->scripts()[i].source.startsWith(QStringLiteral("probe(")));
}

void TestReaderLogic::firstBatchKeepsToItsLimits_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<int>("perDirection"); // exact sections per direction, or 0 when the limits decide

    // Section 40 of 80 has 39 before it and 40 after it, more than the 30 one direction may take,
    // so the limits decide and not the ends of the book.
    QTest::newRow("short sections around a middle one") << bookUrl(g_smallBook, QStringLiteral("200-40")) << true << 0;
    // A single long section already passes the character limit, so each direction stops after one.
    QTest::newRow("long sections around a middle one") << bookUrl(g_largeBook, QStringLiteral("201-6")) << true << 1;
}

void TestReaderLogic::firstBatchKeepsToItsLimits()
{
    QFETCH(QUrl, url);
    QFETCH(bool, backward);
    QFETCH(int, perDirection);
    openAndSettle(url);

    const QString batch = firstBatch();
    QVERIFY(batch.startsWith(QStringLiteral("showPage()\n")) || batch.startsWith(QStringLiteral("clearContent();\n")));
    // Each direction has limits of its own and is measured separately. The opening quote is part
    // of the search text, so only calls that pass a section literally match.
    for (const QString &call : {QStringLiteral("appendSection(\""), QStringLiteral("prependSection(\"")}) {
        QStringList lines;
        // Every insertion starts a line of its own in the script, so lines can stand for sections.
        for (const QString &line : batch.split(QLatin1Char('\n'))) {
            if (line.startsWith(call))
                lines.append(line);
        }
        if (call.startsWith(QStringLiteral("prepend")) && !backward) {
            QVERIFY(lines.isEmpty());
            continue;
        }
        QVERIFY(!lines.isEmpty());
        if (perDirection > 0) {
            QCOMPARE(lines.size(), perDirection);
            continue;
        }
        // Every section but the last was taken while the direction was under both limits.
        qsizetype before = 0;
        for (int i = 0; i + 1 < lines.size(); ++i)
            before += lines[i].size() + 1;
        QVERIFY(lines.size() <= 30);
        QVERIFY2(before < 2500, qPrintable(QString::number(before)));
        // The other side of the rule: a direction may not stop early. With 24 such lines the total
        // would be 2424, under both limits, and this fails.
        QVERIFY(lines.size() == 30 || before + lines.last().size() + 1 >= 2500);
    }
    // The page holds exactly what the batch inserted, positioned at the target in the same script.
    QVERIFY(batch.contains(QStringLiteral("throw new Error('Section positioning failed')")));
    QCOMPARE(m_view->sectionCodes().size(),
             countOf(batch, QStringLiteral("appendSection(\"")) + countOf(batch, QStringLiteral("prependSection(\"")));
}

void TestReaderLogic::withoutSectionCodeFillsForwardOnly()
{
    openAndSettle(bookUrl(g_smallBook));
    const QString batch = firstBatch();
    // A batch without a target begins by showing the page; there is nothing to clear and nothing
    // to put in front of the first section.
    QVERIFY(batch.startsWith(QStringLiteral("showPage()\n")));
    QVERIFY(!batch.contains(QStringLiteral("prependSection(")));
    QVERIFY(!batch.contains(QStringLiteral("clearContent()")));
    QCOMPARE(m_view->sectionCodes().first(), QStringLiteral("200-1"));
    // The first section of the content becomes the current one.
    QTRY_COMPARE(m_tab->sectionCode(), QStringLiteral("200-1"));
}

void TestReaderLogic::refillAddsOneSectionPerEndAndTick()
{
    openAndSettle(bookUrl(g_smallBook, QStringLiteral("200-40")));
    // Scripts and sections of the first batch are left out of the counts below.
    const int scriptsBefore = m_view->scripts().size();
    const int sectionsBefore = m_view->sectionCodes().size();
    const qreal height = m_view->height();
    const qreal reserve = std::max<qreal>(1200, 3 * height);
    const qreal contentHeight = m_view->contentsSize().height();
    // From the middle each end is (contentHeight - height) / 2 away, which must be less than the
    // reserve. With contents of 3000 and a view of 600, the reserve is 1800 and each end 1200
    // away.
    QVERIFY2(contentHeight - height < 2 * reserve, "the batch must leave both ends within reach");
    QObject *refill = pageLogic()->findChild<QObject *>(QStringLiteral("refillTimer"));
    QVERIFY(refill);
    // The signal is named as text because the refill is known here only as a QObject. The spy
    // starts before the scroll, so no tick is missed.
    QSignalSpy ticks(refill, SIGNAL(triggered()));
    // Both ends lie within the reserve from here.
    m_view->scrollTo(std::max<qreal>(0, (contentHeight - height) / 2));

    // Counts scripts that contain the call, not calls; the loop further down makes sure that no
    // script holds more than one.
    auto refills = [&](const QString &call) {
        int count = 0;
        for (int i = scriptsBefore; i < m_view->scripts().size(); ++i)
            count += m_view->scripts()[i].source.contains(call) ? 1 : 0;
        return count;
    };
    // Loading goes on without further scroll reports.
    QTRY_VERIFY(refills(QStringLiteral("prependSection(")) >= 3 && refills(QStringLiteral("appendSection(")) >= 3);
    for (int i = scriptsBefore; i < m_view->scripts().size(); ++i) {
        const QString &source = m_view->scripts()[i].source;
        QVERIFY(countOf(source, QStringLiteral("prependSection(")) + countOf(source, QStringLiteral("appendSection("))
                <= 1);
    }
    // Counted in the refill's own ticks, not in time, which a busy machine stretches and squeezes: a section at
    // each end per tick, and one more at most from the fill that armed it (which comes only while it is not armed,
    // so after a tick that added nothing, or at the scroll).
    for (const QString &call : {QStringLiteral("prependSection("), QStringLiteral("appendSection(")}) {
        // After three ticks, for example, up to four sections per end are accepted.
        QVERIFY2(refills(call) <= ticks.count() + 1,
                 qPrintable(QStringLiteral("%1 %2 times in %3 ticks").arg(call).arg(refills(call)).arg(ticks.count())));
    }
    // The sections have to arrive in the page as well, not just be sent.
    QVERIFY(m_view->sectionCodes().size() > sectionsBefore);
}

void TestReaderLogic::sectionCodeReachesThePageAsData()
{
    openAndSettle(bookUrl(g_quotedBook));
    // All five sections fit in the first batch, so the recoded one is at index 2 without any
    // refill.
    QCOMPARE(m_view->sectionCodes().size(), 5);
    QCOMPARE(m_view->sectionCodes().at(2), g_quotedCode);

    // The two empty variants reach the QML function as undefined.
    QMetaObject::invokeMethod(pageLogic(), "seekSection", Q_ARG(QVariant, g_quotedCode), Q_ARG(QVariant, QVariant()),
                              Q_ARG(QVariant, QVariant()));
    auto *book = qobject_cast<OpenBookStatus *>(m_tab->pageStatus());
    QVERIFY(book);
    // Waiting here keeps the scroll and the replacement apart, so their order in calls() is fixed.
    QTRY_VERIFY(settled());
    // A range of one section, given by index: 2 is the third, the one with the difficult code.
    book->reloadSections({{2, 2}});
    QTRY_VERIFY(settled());

    // The code must come out of the page's script exactly as it is stored; an escaping slip would
    // change it or make the script fail.
    const QVariantList expected{QVariantList{QStringLiteral("scrollToSection"), g_quotedCode, true},
                                QVariantList{QStringLiteral("replaceSection"), g_quotedCode, true}};
    QCOMPARE(m_view->calls(), expected);
    QCOMPARE(m_view->sectionCodes().at(2), g_quotedCode);
    QVERIFY(m_view->errors().isEmpty());

    // QImage::save() does not create directories.
    QDir().mkpath(QStringLiteral(KESTROVA_TEST_ARTEFACT_DIR));
    const QImage picture = m_scene->window()->grabWindow();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(QStringLiteral(KESTROVA_TEST_ARTEFACT_DIR "/readerlogic-tab.png")));
}

void TestReaderLogic::pageLogicIsKeptAcrossBooks()
{
    openAndSettle(bookUrl(g_smallBook));
    // A QPointer turns null when its object is deleted, so a new object at the same address could
    // not pass for the old one.
    QPointer<QObject> logic = pageLogic();
    QPointer<PageStatus> status = m_tab->pageStatus();
    QVERIFY(logic);
    QVERIFY(status);
    // Attached after the first book has loaded, so exactly one signal is expected, from the
    // second.
    QSignalSpy loaded(logic.data(), SIGNAL(pageLoaded()));

    openAndSettle(bookUrl(g_largeBook, QStringLiteral("201-2")));
    QCOMPARE(pageLogic(), logic.data());
    QCOMPARE(m_tab->pageStatus(), status.data());
    QCOMPARE(loaded.count(), 1);
    auto *book = qobject_cast<OpenBookStatus *>(status.data());
    // The status object is the same but must now describe the other book.
    QCOMPARE(book->bookMngr().bookId(), g_largeBook);
    QVERIFY(m_view->sectionCodes().contains(QStringLiteral("201-2")));
}

void TestReaderLogic::pageTypesWithoutLogic_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("warning");

    // A redirect has no logic of its own and is no mistake, so it must pass without a warning.
    QTest::newRow("redirect") << QUrl(QStringLiteral("kestrova://redirect.en?redirect=kestrova%3A%2F%2Fnewtab.en"))
                              << QString();
    QTest::newRow("book cover image") << QUrl(QStringLiteral("kestrova://getbookcover.en/Book-200"))
                                      << QStringLiteral("Invalid page type: 4");
}

void TestReaderLogic::pageTypesWithoutLogic()
{
    QFETCH(QUrl, url);
    QFETCH(QString, warning);
    openAndSettle(bookUrl(g_smallBook));
    QVERIFY(pageLogic());

    // Created after the book has settled, so only messages from the new address are counted.
    kestrova::test::MessageLog log;
    QMetaObject::invokeMethod(m_tabItem, "openUrl", Q_ARG(QVariant, url));
    // Read right after openUrl, before events are processed: the book's logic and status must
    // already be gone by then.
    QCOMPARE(m_tab->pageLogic(), nullptr);
    QCOMPARE(m_tab->pageStatus(), nullptr);
    // The general prefix would catch a warning about any type; the next check asks for the
    // expected one.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Invalid page type: ")), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QCOMPARE(log.count(QtWarningMsg, warning), 1);
    // Lets the load end before cleanup() deletes the tab.
    QTRY_VERIFY(!m_view->loading());
}

void TestReaderLogic::simplePagesRevealThemselves_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("delayedShow");

    // The new tab page has to become visible without the delayed call that the cover and author
    // pages send once.
    QTest::newRow("new tab") << QUrl(QStringLiteral("kestrova://newtab.en")) << int(UrlCreator::NewTab) << false;
    QTest::newRow("book cover")
        << QUrl(QStringLiteral("kestrova://openbookcover.en/Category-1/Book-200?catalogTab=Categories"))
        << int(UrlCreator::OpenBookCover) << true;
    QTest::newRow("author") << QUrl(QStringLiteral("kestrova://openauthor.en/Author-10?catalogTab=Authors"))
                            << int(UrlCreator::OpenAuthor) << true;
}

void TestReaderLogic::simplePagesRevealThemselves()
{
    QFETCH(QUrl, url);
    QFETCH(int, type);
    QFETCH(bool, delayedShow);
    QMetaObject::invokeMethod(m_tabItem, "openUrl", Q_ARG(QVariant, url));
    QVERIFY(m_tab->pageStatus());
    QCOMPARE(int(m_tab->pageStatus()->type()), type);
    QTRY_VERIFY(!m_view->loading() && m_tabItem->property("activeScriptCount").toInt() == 0);
    QTRY_VERIFY(m_view->isVisible());
    int delayed = 0;
    // Compared as a whole, so the call counts only when it is a script by itself.
    for (const TestWebView::Script &script : m_view->scripts())
        delayed += script.source == QStringLiteral("showPageDelay(100)") ? 1 : 0;
    QCOMPARE(delayed, delayedShow ? 1 : 0);
}

void TestReaderLogic::viewIsSeenOnlyOnceItsDocumentSettles_data()
{
    QTest::addColumn<QUrl>("target"); // empty: the page is loaded again
    QTest::addColumn<bool>("fails");  // the load fails, and the reader tries again
    QTest::addColumn<bool>("kept");   // the page before stays seen all through the load

    const QUrl cover(QStringLiteral("kestrova://openbookcover.en/Category-1/Book-200?catalogTab=Categories"));
    QTest::newRow("another document") << cover << false << false;
    QTest::newRow("the page loaded again") << QUrl() << false << false;
    QTest::newRow("the new tab page") << QUrl(QStringLiteral("kestrova://newtab.en")) << false << false;
    QTest::newRow("a failed load tried again") << cover << true << false;
    QUrl anchor = bookUrl(g_largeBook);
    anchor.setFragment(QStringLiteral("201-2"));
    QTest::newRow("another document at an anchor") << anchor << false << true;
}

// The reader never sees a document half laid out: the view hides when another one starts loading and shows
// once it has settled, without a blink in between; a load to an anchor leaves the page before in sight.
void TestReaderLogic::viewIsSeenOnlyOnceItsDocumentSettles()
{
    QFETCH(QUrl, target);
    QFETCH(bool, fails);
    QFETCH(bool, kept);
    openAndSettle(bookUrl(g_smallBook));
    QTRY_VERIFY(m_view->isVisible());
    QObject *content = m_tabItem->property("contentView").value<QObject *>();
    QVERIFY(content);
    // Reads the error text afresh at each call, so it gives the state at the moment of a change.
    const auto failureShown = [content] { return !content->property("loadErrorText").toString().isEmpty(); };

    // What held at the moment the view's visibility changed. Looking only at the end would miss a
    // blink or a view shown too early.
    struct Change
    {
        bool visible;
        bool loading;
        bool failureShown;
    };
    QList<Change> changes;
    // isVisible() takes the parents into account, so hiding the view through one of them is
    // recorded too.
    const QMetaObject::Connection watch = connect(m_view, &QQuickItem::visibleChanged, this, [&] {
        changes.append({m_view->isVisible(), m_view->loading(), failureShown()});
    });
    if (target.isEmpty())
        QMetaObject::invokeMethod(m_view, "reload");
    else
        QMetaObject::invokeMethod(m_tabItem, "openUrl", Q_ARG(QVariant, target));
    // Loading has begun already, so the long wait below cannot end on the old page.
    QVERIFY(m_view->loading());
    if (fails) {
        // The failure is reported by hand while the load is under way. The error text appears at
        // once, and the view must stay hidden even after loading has ended.
        emit m_view->loadFailed(QStringLiteral("net::ERR_CONNECTION_RESET"));
        QVERIFY(failureShown());
        QTRY_VERIFY(!m_view->loading());
        QVERIFY(!m_view->isVisible());
        // Trying again clears the error and starts a new load, still with the view hidden.
        QMetaObject::invokeMethod(content, "retryLoad");
        QVERIFY(!failureShown());
        QVERIFY(m_view->loading());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_view->loading() && m_tabItem->property("activeScriptCount").toInt() == 0
                                 && m_view->isVisible(),
                             30000);
    // The watcher writes to local variables, so it must not outlive them.
    disconnect(watch);

    QVERIFY(!failureShown());
    if (kept) {
        QCOMPARE(changes.size(), 0);
        return;
    }
    // One hide and one show, also when a failure and a second attempt lie between them. The view
    // went while the document was loading and came back after loading had ended, with no error on
    // display either time.
    QCOMPARE(changes.size(), 2);
    QVERIFY(!changes[0].visible && changes[0].loading && !changes[0].failureShown);
    QVERIFY(changes[1].visible && !changes[1].loading && !changes[1].failureShown);
}

KESTROVA_GUI_TEST_MAIN(TestReaderLogic)

#include "moc_TabServices.cpp"
#include "moc_TestWebView.cpp"
#include "tst_readerlogic.moc"
