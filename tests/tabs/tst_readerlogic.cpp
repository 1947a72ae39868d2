#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "TestWebView.h"

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "app/ProgramEntry.h"
#include "app/TintedImageProvider.h"
#include "app/Settings.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteLogic.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreator.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/SimplePageStatus.h"
#include "tabs/TabStatus.h"
#include "tabs/TabStatusMngr.h"
#include "tabs/TabWebChannel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <thread>

using KC = KestrovaConstants;

namespace {

// The application object as the tab's QML reads it.
class TestApplication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Settings *settings READ settings CONSTANT)
    Q_PROPERTY(KestrovaConstants::ColorMode currentColorMode READ currentColorMode NOTIFY currentColorModeChanged)
    Q_PROPERTY(double webviewZoomFactor READ webviewZoomFactor NOTIFY webviewZoomFactorChanged)
    Q_PROPERTY(QObject *translatorMngr READ translatorMngr CONSTANT)
    Q_PROPERTY(bool curTabBookMode READ curTabBookMode CONSTANT)

public:
    explicit TestApplication(Settings *settings)
        : m_settings(settings)
    {
    }
    Settings *settings() const { return m_settings; }
    KestrovaConstants::ColorMode currentColorMode() const { return KestrovaConstants::Light; }
    double webviewZoomFactor() const { return 1.0; }
    QObject *translatorMngr() const { return nullptr; }
    bool curTabBookMode() const { return false; }

signals:
    void currentColorModeChanged();
    void webviewZoomFactorChanged();

private:
    Settings *m_settings;
};

constexpr int g_smallBook = 200;  // 80 short sections
constexpr int g_largeBook = 201;  // 12 sections, each longer than a whole batch
constexpr int g_quotedBook = 202; // 5 sections, the third with a code that needs escaping
const QString g_quotedCode = QStringLiteral("q\"uote\\back\nline");

QUrl bookUrl(int bookId, const QString &sectionCode = QString())
{
    QString text = QStringLiteral("kestrova://openbook.en/Category-1/Book-%1").arg(bookId);
    if (!sectionCode.isEmpty())
        text += QStringLiteral("/Section-") + sectionCode;
    return QUrl(text + QStringLiteral("?catalogTab=Categories"));
}

void addReaderBooks(KestrovaDB &db)
{
    QStringList small;
    for (int i = 1; i <= 80; ++i)
        small << QStringLiteral("Verse %1").arg(i);
    LibraryFixture::addBook(db, g_smallBook, KC::English, small);
    QStringList large;
    for (int i = 1; i <= 12; ++i)
        large << QStringLiteral("Long chapter %1 ").arg(i) + QString(3000, QLatin1Char('x'));
    LibraryFixture::addBook(db, g_largeBook, KC::English, large);
    LibraryFixture::addBook(db, g_quotedBook, KC::English,
                            {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"),
                             QStringLiteral("Four"), QStringLiteral("Five")});
    const QString old = QStringLiteral("%1-3").arg(g_quotedBook);
    QSqlQuery sections = db.query(QStringLiteral("UPDATE BookSections1 SET code = ?, slug = ? WHERE code = ?"));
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

private:
    void openAndSettle(const QUrl &url);
    bool settled() const;
    QObject *pageLogic() const { return m_tab->pageLogic(); }
    QString firstBatch() const;

    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<LocationInfo> m_locations;
    std::unique_ptr<DBThreadMngr> m_dbManager;
    std::unique_ptr<TabStatusMngr> m_tabs;
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<TestApplication> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_root;
    QObject *m_tabItem = nullptr;
    TabStatus *m_tab = nullptr;
    TestWebView *m_view = nullptr;
    QStringList m_errors;
};

void TestReaderLogic::initTestCase()
{
    KestrovaText::initTextTables();
    m_settings = std::make_unique<Settings>();
    m_settings->setValue(QStringLiteral("Locations/Data"), m_dir.path());
    m_locations = std::make_unique<LocationInfo>(m_settings.get(), nullptr);
    ApplicationServices::setLocationInfo(m_locations.get());
    ApplicationServices::setSettings(m_settings.get());
    LibraryFixture::createFile(m_locations->getDBFilePath(), addReaderBooks);
    m_dbManager = std::make_unique<DBThreadMngr>(std::this_thread::get_id());
    ApplicationServices::setDBThreadMngr(m_dbManager.get());
    m_tabs = std::make_unique<TabStatusMngr>();
    ApplicationServices::setTabStatusMngr(m_tabs.get());
    ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
    ApplicationServices::setErrorReceiver(
        [this](const QString &, const QString &message) { m_errors.append(message); });

    m_constants = std::make_unique<KestrovaConstants>();
    m_app = std::make_unique<TestApplication>(m_settings.get());
    ProgramEntry::registerQmlTypes();
    const char *uri = "Kestrova";
    qmlRegisterSingletonInstance(uri, 1, 0, "Kestrova", m_app.get());
    qmlRegisterSingletonInstance(uri, 1, 0, "Constants", m_constants.get());
    qmlRegisterType<TestWebView>("KestrovaTest", 1, 0, "TestWebView");

    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImageProvider(QStringLiteral("tinted-svg"), new TintedImageProvider);
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(1000, 700);
    m_window->show();
}

void TestReaderLogic::init()
{
    QQmlComponent component(m_engine.get());
    component.setData(R"QML(
import QtQuick
import "qrc:/TabItem"
import KestrovaTest 1.0

Item {
    id: root
    width: 1000
    height: 700
    property alias tab: tab
    property var callbacks: []
    function queueProbe(tag) {
        tab.runScript("probe(" + JSON.stringify(tag) + ")", function(result) { callbacks.push(result) })
    }
    TabItem {
        id: tab
        anchors.fill: parent
        webViewComponent: Component { TestWebView {} }
    }
}
)QML",
                      QUrl(QStringLiteral("qrc:/readerlogic/Root.qml")));
    QObject *object = component.create();
    QVERIFY2(object, qPrintable(component.errorString()));
    m_root = qobject_cast<QQuickItem *>(object);
    m_root->setParentItem(m_window->contentItem());
    m_tabItem = m_root->property("tab").value<QObject *>();
    m_tab = qobject_cast<TabStatus *>(m_tabItem->property("tabStatus").value<QObject *>());
    m_view = qobject_cast<TestWebView *>(m_tabItem->property("webView").value<QObject *>());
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
    m_window.reset();
    m_engine.reset();
    ApplicationServices::setErrorReceiver(nullptr);
    ApplicationServices::setHtmlCreator(nullptr);
    ApplicationServices::setTabStatusMngr(nullptr);
    ApplicationServices::setDBThreadMngr(nullptr);
    m_dbManager.reset();
    ApplicationServices::setSettings(nullptr);
    ApplicationServices::setLocationInfo(nullptr);
}

bool TestReaderLogic::settled() const
{
    return !m_view->loading() && m_tabItem->property("activeScriptCount").toInt() == 0
           && !m_view->sectionCodes().isEmpty() && pageLogic()
           && !pageLogic()->property("ignoreScroll").toBool();
}

void TestReaderLogic::openAndSettle(const QUrl &url)
{
    QMetaObject::invokeMethod(m_tabItem, "openUrl", Q_ARG(QVariant, url));
    QTRY_VERIFY(settled());
    QVERIFY2(m_view->errors().isEmpty(), qPrintable(m_view->errors().join(QLatin1Char('\n'))));
}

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
    const bool documentChanges = target.adjusted(QUrl::RemoveFragment) != before.adjusted(QUrl::RemoveFragment);

    for (const char *tag : {"a", "b", "c"})
        QMetaObject::invokeMethod(m_root, "queueProbe", Q_ARG(QVariant, QString::fromLatin1(tag)));
    // "a" runs, "b" and "c" wait behind it.
    QCOMPARE(m_tabItem->property("activeScriptCount").toInt(), 3);
    QMetaObject::invokeMethod(m_tabItem, "openUrl", Q_ARG(QVariant, target));
    QCOMPARE(m_tabItem->property("activeScriptCount").toInt(), documentChanges ? 1 : 3);

    if (documentChanges)
        QTRY_VERIFY(settled());
    else
        QTRY_COMPARE(m_tabItem->property("activeScriptCount").toInt(), 0);
    QCOMPARE(m_root->property("callbacks").toList(), callbacks);
    int probesRun = 0;
    for (const TestWebView::Script &script : m_view->scripts())
        probesRun += script.source.startsWith(QStringLiteral("probe(")) ? 1 : 0;
    QCOMPARE(probesRun, documentChanges ? 1 : 3);
}

void TestReaderLogic::firstBatchKeepsToItsLimits_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<int>("perDirection"); // exact sections per direction, or 0 when the limits decide

    QTest::newRow("short sections around a middle one") << bookUrl(g_smallBook, QStringLiteral("200-40")) << true << 0;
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
    for (const QString &call : {QStringLiteral("appendSection(\""), QStringLiteral("prependSection(\"")}) {
        QStringList lines;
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
    const int scriptsBefore = m_view->scripts().size();
    const int sectionsBefore = m_view->sectionCodes().size();
    const qreal height = m_view->height();
    const qreal reserve = std::max<qreal>(1200, 3 * height);
    const qreal contentHeight = m_view->contentsSize().height();
    QVERIFY2(contentHeight - height < 2 * reserve, "the batch must leave both ends within reach");
    // Both ends lie within the reserve from here.
    m_view->scrollTo(std::max<qreal>(0, (contentHeight - height) / 2));

    auto refills = [&](const QString &call) {
        QList<qint64> times;
        for (int i = scriptsBefore; i < m_view->scripts().size(); ++i) {
            const TestWebView::Script &script = m_view->scripts()[i];
            if (script.source.contains(call))
                times.append(script.at);
        }
        return times;
    };
    // Loading goes on without further scroll reports.
    QTRY_VERIFY(refills(QStringLiteral("prependSection(")).size() >= 3
                && refills(QStringLiteral("appendSection(")).size() >= 3);
    for (int i = scriptsBefore; i < m_view->scripts().size(); ++i) {
        const QString &source = m_view->scripts()[i].source;
        QVERIFY(countOf(source, QStringLiteral("prependSection(")) + countOf(source, QStringLiteral("appendSection("))
                <= 1);
    }
    for (const QString &call : {QStringLiteral("prependSection("), QStringLiteral("appendSection(")}) {
        const QList<qint64> times = refills(call);
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 1] >= 80, qPrintable(QStringLiteral("%1 twice in one tick").arg(call)));
    }
    QVERIFY(m_view->sectionCodes().size() > sectionsBefore);
}

void TestReaderLogic::sectionCodeReachesThePageAsData()
{
    openAndSettle(bookUrl(g_quotedBook));
    QCOMPARE(m_view->sectionCodes().size(), 5);
    QCOMPARE(m_view->sectionCodes().at(2), g_quotedCode);

    QMetaObject::invokeMethod(pageLogic(), "seekSection", Q_ARG(QVariant, g_quotedCode), Q_ARG(QVariant, QVariant()),
                              Q_ARG(QVariant, QVariant()));
    auto *book = qobject_cast<OpenBookStatus *>(m_tab->pageStatus());
    QVERIFY(book);
    QTRY_VERIFY(settled());
    book->reloadSections({{2, 2}});
    QTRY_VERIFY(settled());

    const QVariantList expected{QVariantList{QStringLiteral("scrollToSection"), g_quotedCode, true},
                                QVariantList{QStringLiteral("replaceSection"), g_quotedCode, true}};
    QCOMPARE(m_view->calls(), expected);
    QCOMPARE(m_view->sectionCodes().at(2), g_quotedCode);
    QVERIFY(m_view->errors().isEmpty());

    QDir().mkpath(QStringLiteral(KESTROVA_TEST_ARTEFACT_DIR));
    const QImage picture = m_window->grabWindow();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(QStringLiteral(KESTROVA_TEST_ARTEFACT_DIR "/readerlogic-tab.png")));
}

void TestReaderLogic::pageLogicIsKeptAcrossBooks()
{
    openAndSettle(bookUrl(g_smallBook));
    QPointer<QObject> logic = pageLogic();
    QPointer<PageStatus> status = m_tab->pageStatus();
    QVERIFY(logic);
    QVERIFY(status);
    QSignalSpy loaded(logic.data(), SIGNAL(pageLoaded()));

    openAndSettle(bookUrl(g_largeBook, QStringLiteral("201-2")));
    QCOMPARE(pageLogic(), logic.data());
    QCOMPARE(m_tab->pageStatus(), status.data());
    QCOMPARE(loaded.count(), 1);
    auto *book = qobject_cast<OpenBookStatus *>(status.data());
    QCOMPARE(book->bookMngr().bookId(), g_largeBook);
    QVERIFY(m_view->sectionCodes().contains(QStringLiteral("201-2")));
}

void TestReaderLogic::pageTypesWithoutLogic_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("warning");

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

    kestrova::test::MessageLog log;
    QMetaObject::invokeMethod(m_tabItem, "openUrl", Q_ARG(QVariant, url));
    QCOMPARE(m_tab->pageLogic(), nullptr);
    QCOMPARE(m_tab->pageStatus(), nullptr);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Invalid page type: ")), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QCOMPARE(log.count(QtWarningMsg, warning), 1);
    QTRY_VERIFY(!m_view->loading());
}

void TestReaderLogic::simplePagesRevealThemselves_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("delayedShow");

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
    for (const TestWebView::Script &script : m_view->scripts())
        delayed += script.source == QStringLiteral("showPageDelay(100)") ? 1 : 0;
    QCOMPARE(delayed, delayedShow ? 1 : 0);
}

KESTROVA_GUI_TEST_MAIN(TestReaderLogic)

#include "moc_TestWebView.cpp"
#include "tst_readerlogic.moc"
