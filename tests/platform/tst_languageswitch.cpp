// The open book switched to its other language on the real engine, shown off screen: one tab of the program over
// the hand-made library with a book in Russian and English whose sections share their slugs. The view bar's
// language button opens the translation at the same section under pictures of the page and of the tab, so that no
// presented frame shows a blank page; a translation the page cannot show, a switch that takes too long and another
// page asked for meanwhile end it too, and on every way out the pictures are gone and the input reaches the tab
// again.

#include "common/MessageLog.h"
#include "common/Pictures.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "TabApplication.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "app/Settings.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/TabStatus.h"
#include "tabs/TabStatusMngr.h"

#include <QDir>
#include <QJSValue>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>

#include <functional>
#include <memory>

using KC = KestrovaConstants;
using kestrova::test::centreInWindow;
using kestrova::test::QmlScene;
using kestrova::test::TabApplication;
using kestrova::test::g_enginePageTimeoutMs;
using kestrova::test::catalogSectionPage;
using kestrova::test::g_tabScene;

// A check made in a helper ends the test function too.
#define CHECKED(call)                                                                                              \
    do {                                                                                                           \
        call;                                                                                                      \
        if (QTest::currentTestFailed())                                                                            \
            return;                                                                                                \
    } while (false)

namespace {

// Book 950 in Russian (sections "950-1" to "950-6") and in English (sections "951-1" to "951-6"), the sections of
// the same place sharing the slugs "950-1" to "950-6".
constexpr int g_book = 950;
const QString g_russianSection = QStringLiteral("950-4");
const QString g_englishSection = QStringLiteral("951-4");
// Another Russian book: an address of another page.
constexpr int g_otherBook = 952;

QString longText(const QString &start, const QString &sentence)
{
    QString text = start;
    for (int i = 0; i < 40; ++i)
        text += QLatin1Char(' ') + sentence;
    return text;
}

void addTranslatedBook(KestrovaDB &db)
{
    using namespace LibraryFixture;
    QStringList russian;
    QStringList english;
    for (int i = 1; i <= 6; ++i) {
        russian << longText(QStringLiteral("Глава %1.").arg(i),
                            QStringLiteral("Слово за словом, строка за строкой, глава ведёт читателя дальше."));
        english << longText(QStringLiteral("Chapter %1.").arg(i),
                            QStringLiteral("Word by word and line by line, the chapter leads the reader on."));
    }
    addBook(db, g_book, KC::Russian, russian, g_bhagavatam);
    // The English book becomes the other language of the Russian one: its sections keep their codes and take the
    // slugs of the Russian sections of the same place.
    addBook(db, g_book + 1, KC::English, english, g_bhagavatam);
    const int en = int(KC::English);
    db.exec(QStringLiteral("UPDATE BookSections%1 SET bookId=%2, slug=replace(slug, '%3-', '%2-') WHERE bookId=%3")
                .arg(en)
                .arg(g_book)
                .arg(g_book + 1));
    db.exec(QStringLiteral("UPDATE BookInfo%1 SET id=%2 WHERE id=%3").arg(en).arg(g_book).arg(g_book + 1));
    db.exec(QStringLiteral("DELETE FROM BookBaseCategories WHERE bookId=%1").arg(g_book + 1));
    db.exec(QStringLiteral("DELETE FROM BookBase WHERE id=%1").arg(g_book + 1));
    db.exec(QStringLiteral("UPDATE BookBase SET languages='ru;en;' WHERE id=%1").arg(g_book));
    addBook(db, g_otherBook, KC::Russian, {longText(QStringLiteral("Другая книга."), QStringLiteral("Иной текст."))},
            g_bhagavatam);
}

// Makes the page unable to show a section when the switch asks it to confirm one: while the page's confirmation
// is awaited, scrollToSection finds nothing.
const QString g_sectionUnavailable = QStringLiteral(R"JS(
(function() {
    var found = window.scrollToSection;
    window.scrollToSection = function(code) {
        return window.kestrovaReaderFrame === null ? false : found(code);
    };
})();
)JS");

// Calls back on a signal named by its signature, for QML objects whose classes are not public.
class SignalWatch : public QObject
{
    Q_OBJECT

public:
    SignalWatch(QObject *source, const char *signal, std::function<void()> call)
        : m_call(std::move(call))
    {
        connect(source, signal, this, SLOT(fire()));
    }

public slots:
    void fire() { m_call(); }

private:
    std::function<void()> m_call;
};

bool isWithin(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        if (at == ancestor)
            return true;
    }
    return false;
}

} // namespace

class TestLanguageSwitch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void languageButtonOpensTheTranslationWithoutABlankFrame();
    void switchEndsWithoutPictures_data();
    void switchEndsWithoutPictures();
    void languageButtonTurnsWhileTheSwitchRuns();
    void pictureWaitsForTheDrawnPage_data();
    void pictureWaitsForTheDrawnPage();

private:
    QObject *tab() const { return m_root->property("tab").value<QObject *>(); }
    TabStatus *tabStatus() const { return tab()->property("tabStatus").value<TabStatus *>(); }
    OpenBookStatus *reader() const { return qobject_cast<OpenBookStatus *>(tabStatus()->pageStatus()); }
    QObject *contentView() const { return tab()->property("contentView").value<QObject *>(); }
    QQuickItem *webView() const { return tab()->property("webView").value<QQuickItem *>(); }
    QQuickItem *item(const char *name) const
    {
        return kestrova::test::findItem(m_root.data(), QString::fromLatin1(name));
    }
    QQuickItem *tabPicture() const
    {
        return contentView()->property("languageTransitionPicture").value<QQuickItem *>();
    }
    QRect pageArea() const
    {
        return webView()->mapRectToScene(QRectF(0, 0, webView()->width(), webView()->height())).toAlignedRect();
    }
    // The book open in the tab at the section, its page loaded, shown and still, within the time.
    bool readerAt(KC::Language language, const QString &section, int timeout = g_enginePageTimeoutMs,
                  int bookId = g_book);
    // No picture over the page or the tab, none taking the keys or the pointer.
    void checkNoPicture();
    // A click in the middle of the page reaches the page.
    void checkPageTakesClicks();
    // The engine has drawn the page into the window (many colours in its area), within the time.
    bool pageDrawn()
    {
        return QTest::qWaitFor(
            [&] { return kestrova::test::colourCount(m_scene->window()->grabWindow(), pageArea(), 16) >= 16; }, 30000);
    }
    // What a script run in the page returns; invalid when it does not answer in time.
    QVariant runInPage(const QString &script);
    // The window among the artefacts.
    void keepPicture(const QImage &picture, const QString &name);

    std::unique_ptr<kestrova::test::MessageLog> m_messages;
    qsizetype m_warningsMark = 0;
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<kestrova::test::TabPageServices> m_services;
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<TabApplication> m_app;
    // What the page states showed the user.
    QStringList m_errors;
    std::unique_ptr<QmlScene> m_scene;
    QPointer<QQuickItem> m_root;
    QVariant m_userScripts;
};

void TestLanguageSwitch::initTestCase()
{
    m_messages = std::make_unique<kestrova::test::MessageLog>();
    m_library = std::make_unique<ThreadLibrary>(addTranslatedBook);
    m_services = std::make_unique<kestrova::test::TabPageServices>(m_library->settings(), m_errors);

    m_constants = std::make_unique<KestrovaConstants>();
    m_app = std::make_unique<TabApplication>(&m_library->settings());
    kestrova::test::registerQmlStandIns(*m_constants, *m_app);
    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    QVERIFY(m_scene->showWindow(QSize(1000, 700), QmlScene::Wait::Active));
    m_root = m_scene->createItem(QUrl(QStringLiteral("qrc:/languageswitchtest/Scene.qml")), g_tabScene);
    QVERIFY(m_root);
    m_userScripts = webView()->property("userScripts");
}

void TestLanguageSwitch::init()
{
    m_app->errors.clear();
    m_errors.clear();
    // The switch's watchdog gives up on a switch that never ends; a busy machine's switch ends, only later (its own
    // row tries the watchdog).
    contentView()->setProperty("languageTransitionTimeout", 120000);
    webView()->setProperty("userScripts", m_userScripts);
    if (!readerAt(KC::Russian, g_russianSection, 0)) {
        // From the English book this is a switch too, and from a failure a fresh load.
        QMetaObject::invokeMethod(tab(), "openUrl", Q_ARG(QVariant, catalogSectionPage(KC::Russian, g_russianSection)));
        QVERIFY2(readerAt(KC::Russian, g_russianSection), qPrintable(tabStatus()->url().toString()));
    }
    CHECKED(checkNoPicture());
}

void TestLanguageSwitch::cleanup()
{
    const QStringList warnings = m_messages->qmlWarningsSince(m_warningsMark, {QStringLiteral("[WebView] ")});
    m_warningsMark = m_messages->mark();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
    QVERIFY2(m_app->errors.isEmpty(), qPrintable(m_app->errors.join(QLatin1Char('\n'))));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

void TestLanguageSwitch::cleanupTestCase()
{
    delete m_root;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    m_scene.reset();
    m_services.reset();
    m_library.reset();
}

bool TestLanguageSwitch::readerAt(KC::Language language, const QString &section, int timeout, int bookId)
{
    return QTest::qWaitFor(
        [&] {
            TabStatus *status = tabStatus();
            OpenBookStatus *book = reader();
            QObject *logic = status->pageLogic();
            QQuickItem *view = webView();
            return status->pageType() == UrlCreator::OpenBook && status->bookId() == bookId
                   && status->pageLanguage() == language && status->sectionCode() == section && book
                   && book->isBookOpen() && book->currentSection() && book->currentSection()->code == section
                   && logic && !logic->property("ignoreScroll").toBool()
                   && logic->property("activeScriptCount").toInt() == 0 && view && view->isVisible()
                   && !view->property("loading").toBool()
                   && contentView()->property("loadErrorText").toString().isEmpty()
                   && !contentView()->property("languageTransitionActive").toBool();
        },
        timeout);
}

void TestLanguageSwitch::checkNoPicture()
{
    // A switch that fails ends once the page has told so.
    QTRY_VERIFY_WITH_TIMEOUT(!contentView()->property("languageTransitionActive").toBool(), 60000);
    QVERIFY(!tab()->property("languageTransitionActive").toBool());
    QCOMPARE(tabPicture(), nullptr);
    QQuickItem *frame = item("readerFrame");
    QVERIFY(frame);
    // The page's picture goes once the window has presented what is under it.
    QTRY_VERIFY_WITH_TIMEOUT(!frame->isVisible(), 30000);
    QVERIFY(!frame->hasActiveFocus());
    // Nothing left of a picture in the window either: a press on the page goes to no picture.
    QQuickWindow *window = m_scene->window();
    QQuickItem *focused = window->activeFocusItem();
    QVERIFY(!focused || focused->objectName() != QLatin1String("languageTransitionPicture"));
    const QPoint middle = pageArea().center();
    QTest::mousePress(window, Qt::LeftButton, {}, middle);
    QQuickItem *grabber = window->mouseGrabberItem();
    QTest::mouseRelease(window, Qt::LeftButton, {}, middle);
    QVERIFY(!grabber || !isWithin(grabber, frame));
    for (const QQuickItem *at = grabber; at; at = at->parentItem())
        QVERIFY(at->objectName() != QLatin1String("languageTransitionPicture"));
}

QVariant TestLanguageSwitch::runInPage(const QString &script)
{
    QQuickItem *view = webView();
    QQmlEngine *engine = qmlEngine(view);
    QJSValue answer = engine->newObject();
    engine->evaluate(QStringLiteral("(function(view, script, holder) {"
                                    "    view.runJavaScript(script, function(result) {"
                                    "        holder.result = result; holder.done = true })"
                                    "})"))
        .call({engine->toScriptValue(view), script, answer});
    if (!QTest::qWaitFor([&] { return answer.property(QStringLiteral("done")).toBool(); }, 30000))
        return QVariant();
    return answer.property(QStringLiteral("result")).toVariant();
}

void TestLanguageSwitch::checkPageTakesClicks()
{
    QVERIFY(runInPage(QStringLiteral("window.switchClicks = 0;"
                               "document.addEventListener('mousedown', function() { ++window.switchClicks; }, true);"
                               "true"))
                .toBool());
    const QPoint middle = pageArea().center();
    // The engine takes the pointer a little after the press: pressed again until the page has seen one.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, middle);
                     return runInPage(QStringLiteral("window.switchClicks")).toInt() > 0;
                 },
                 30000),
             "The page never sees a click");
}

void TestLanguageSwitch::keepPicture(const QImage &picture, const QString &name)
{
    QVERIFY(QDir().mkpath(QStringLiteral(KESTROVA_ARTEFACT_DIR)));
    const QString path = QStringLiteral(KESTROVA_ARTEFACT_DIR "/") + name;
    QVERIFY(picture.save(path));
    qInfo("Window picture: %s", qUtf8Printable(path));
}

void TestLanguageSwitch::languageButtonOpensTheTranslationWithoutABlankFrame()
{
    QQuickWindow *window = m_scene->window();
    const QRect page = pageArea();
    // Every frame the window presents from the click to the end of the switch and the frame after it, grabbed as
    // it is presented.
    bool grabbing = false;
    bool switching = false;
    int frames = 0;
    int framesUnderPicture = 0;
    QImage blank;
    QImage underPicture;
    const QMetaObject::Connection following = connect(window, &QQuickWindow::frameSwapped, this, [&] {
        if (grabbing || !switching)
            return;
        grabbing = true;
        const QImage frame = window->grabWindow();
        grabbing = false;
        ++frames;
        if (tabPicture()) {
            ++framesUnderPicture;
            underPicture = frame;
        }
        if (blank.isNull() && kestrova::test::colourCount(frame, page, 16) < 16)
            blank = frame;
        if (!contentView()->property("languageTransitionActive").toBool()
            && !item("readerFrame")->isVisible())
            switching = false;
    }, Qt::DirectConnection);

    QQuickItem *button = item("anotherLanguageButton");
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible() && button->width() > 0);
    // The reader is at its section once the page is laid out, which can be before the engine has drawn the view
    // it was revealed in; a page not yet drawn when the button is pressed is no frame of the switch.
    QVERIFY2(pageDrawn(), "The page is never drawn");
    switching = true;
    QTest::mouseClick(window, Qt::LeftButton, {}, centreInWindow(button));
    QVERIFY(contentView()->property("languageTransitionActive").toBool());
    QVERIFY(tab()->property("languageTransitionActive").toBool());
    QVERIFY2(readerAt(KC::English, g_englishSection), qPrintable(tabStatus()->url().toString()));
    QTRY_VERIFY_WITH_TIMEOUT(!switching, 30000);
    disconnect(following);

    if (!blank.isNull())
        keepPicture(blank, QStringLiteral("languageswitch-blank-frame.png"));
    QVERIFY2(blank.isNull(), "A frame of the switch shows a blank page");
    qInfo("Frames presented during the switch: %d, %d of them under the tab's picture", frames, framesUnderPicture);
    QVERIFY(frames > 0);
    QVERIFY2(framesUnderPicture > 0, "No frame of the switch shows the tab's picture");
    keepPicture(underPicture, QStringLiteral("languageswitch-under-picture.png"));
    QCOMPARE(contentView()->property("loadErrorText").toString(), QString());

    // The catalogue shows the translation's place.
    QObject *catalog = tab()->property("bookCatalog").value<QObject *>();
    QVERIFY(catalog);
    QObject *tree = catalog->property("curTreeBookCatalog").value<QObject *>();
    QVERIFY(tree);
    QCOMPARE(tree->property("language").value<KC::Language>(), KC::English);
    QVERIFY(tree->property("shownRow").toInt() >= 0);
    QCOMPARE(tree->property("shownId").toString(), g_englishSection);
    QCOMPARE(tabStatus()->itemPath().last().toMap().value(QStringLiteral("id")).toString(), g_englishSection);

    CHECKED(checkNoPicture());
    CHECKED(checkPageTakesClicks());
    keepPicture(window->grabWindow(), QStringLiteral("languageswitch-translated.png"));
}

void TestLanguageSwitch::languageButtonTurnsWhileTheSwitchRuns()
{
    QQuickWindow *window = m_scene->window();
    QQuickItem *button = item("anotherLanguageButton");
    QQuickItem *mark = item("languageBusyMark");
    QVERIFY(button && mark);
    QTRY_VERIFY(button->isVisible() && button->width() > 0);
    // Any switch is long enough here.
    button->setProperty("busyDelay", 1);
    // The first frames that show the mark, over the tab's picture, with the globe turned.
    QImage marked;
    bool overPicture = false;
    qreal turned = 0;
    const QMetaObject::Connection following = connect(window, &QQuickWindow::frameSwapped, this, [&] {
        if (!marked.isNull() || !mark->isVisible() || button->property("iconRotation").toReal() == 0)
            return;
        overPicture = tabPicture() != nullptr && tabPicture()->isVisible() && mark->z() > tabPicture()->z();
        turned = button->property("iconRotation").toReal();
        QMetaObject::invokeMethod(this, [&, window] {
            if (marked.isNull())
                marked = window->grabWindow();
        }, Qt::QueuedConnection);
    });
    QTest::mouseClick(window, Qt::LeftButton, {}, centreInWindow(button));
    QVERIFY2(readerAt(KC::English, g_englishSection), qPrintable(tabStatus()->url().toString()));
    CHECKED(checkNoPicture());
    QTRY_VERIFY(!marked.isNull());
    disconnect(following);
    keepPicture(marked, QStringLiteral("languageswitch-busy.png"));
    QVERIFY(overPicture);
    QVERIFY(turned != 0);
    // The mark sits where the button is, and goes with the switch.
    const QPointF buttonAt = button->mapToScene(QPointF(0, 0));
    QCOMPARE(mark->mapToScene(QPointF(0, 0)), buttonAt);
    QTRY_VERIFY(!mark->isVisible());
    QTRY_COMPARE(button->property("iconRotation").toReal(), 0.0);
}

void TestLanguageSwitch::switchEndsWithoutPictures_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("failure");

    QTest::newRow("the page cannot show the section") << QStringLiteral("section unavailable") << true;
    QTest::newRow("the switch takes too long") << QStringLiteral("timeout") << true;
    QTest::newRow("another page asked for") << QStringLiteral("elsewhere") << false;
    QTest::newRow("the tab moved to another window") << QStringLiteral("window") << true;
}

void TestLanguageSwitch::switchEndsWithoutPictures()
{
    QFETCH(QString, way);
    QFETCH(bool, failure);

    if (way == QLatin1String("section unavailable")) {
        QVariantList scripts = m_userScripts.toList();
        scripts.append(QVariantMap{{QStringLiteral("injectionPoint"), QStringLiteral("end")},
                                   {QStringLiteral("sourceCode"), g_sectionUnavailable}});
        webView()->setProperty("userScripts", scripts);
    } else if (way == QLatin1String("timeout")) {
        contentView()->setProperty("languageTransitionTimeout", 1);
    }
    QQuickWindow *window = m_scene->window();
    const QUrl elsewhere = catalogSectionPage(KC::Russian, QStringLiteral("%1-1").arg(g_otherBook));
    std::unique_ptr<QQuickWindow> otherWindow;
    if (way == QLatin1String("window")) {
        otherWindow = std::make_unique<QQuickWindow>();
        otherWindow->resize(1000, 700);
        otherWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(otherWindow.get()));
    }
    // Once the view is on its way to the translation, under the pictures: what the pointer and the keys reach,
    // then another page, or the tab in another window.
    // The pictures are gone by the time these are read: what took the keys and the pointer is kept by name.
    QString grabberMeanwhile;
    QString focusMeanwhile;
    bool pictureMeanwhile = false;
    bool readerFrameMeanwhile = false;
    SignalWatch watch(contentView(), SIGNAL(languageTransitionStartedChanged()), [&] {
        if ((way != QLatin1String("elsewhere") && way != QLatin1String("window"))
            || !contentView()->property("languageTransitionStarted").toBool())
            return;
        QMetaObject::invokeMethod(this, [&, window] {
            pictureMeanwhile = tabPicture() != nullptr;
            readerFrameMeanwhile = item("readerFrame")->isVisible();
            if (QQuickItem *focused = window->activeFocusItem())
                focusMeanwhile = focused->objectName();
            const QPoint middle = pageArea().center();
            QTest::mousePress(window, Qt::LeftButton, {}, middle);
            if (QQuickItem *grabber = window->mouseGrabberItem())
                grabberMeanwhile = grabber->parentItem() ? grabber->parentItem()->objectName() : QString();
            QTest::mouseRelease(window, Qt::LeftButton, {}, middle);
            if (way == QLatin1String("window"))
                m_root->setParentItem(otherWindow->contentItem());
            else
                QMetaObject::invokeMethod(tab(), "openUrl", Q_ARG(QVariant, elsewhere));
        }, Qt::QueuedConnection);
    });

    QQuickItem *button = item("anotherLanguageButton");
    QTRY_VERIFY(button->isVisible() && button->width() > 0);
    QTest::mouseClick(window, Qt::LeftButton, {}, centreInWindow(button));
    QVERIFY(contentView()->property("languageTransitionActive").toBool());
    QObject *content = contentView();
    if (otherWindow) {
        QTRY_COMPARE_WITH_TIMEOUT(content->property("loadErrorText").toString(),
                                  QStringLiteral("Не удалось открыть перевод книги."), 60000);
        QCOMPARE(m_root->window(), otherWindow.get());
        QVERIFY(pictureMeanwhile);
        m_root->setParentItem(window->contentItem());
        otherWindow.reset();
    }
    CHECKED(checkNoPicture());

    if (failure) {
        QTRY_COMPARE_WITH_TIMEOUT(content->property("loadErrorText").toString(),
                                  QStringLiteral("Не удалось открыть перевод книги."), 60000);
        QVERIFY(!webView()->isVisible());
        QVERIFY(!webView()->property("loading").toBool());
        // A switch stopped before the engine began its load leaves the view on the page before it, which that
        // page's logic may still set up behind the failure; nothing is left waiting.
        QTRY_COMPARE(content->property("activeScriptCount").toInt(), 0);
        QImage shown;
        QTRY_VERIFY((shown = window->grabWindow(), kestrova::test::colourCount(shown, pageArea(), 4) > 1));
        keepPicture(shown, QStringLiteral("languageswitch-failed-%1.png").arg(way.replace(QLatin1Char(' '), QLatin1Char('-'))));
        return;
    }

    // The address asked for shows, with no error, and the switch left nothing behind.
    QVERIFY2(readerAt(KC::Russian, QStringLiteral("%1-1").arg(g_otherBook), g_enginePageTimeoutMs, g_otherBook),
             qPrintable(tabStatus()->url().toString()));
    QCOMPARE(tabStatus()->url(), elsewhere);
    QCOMPARE(content->property("loadErrorText").toString(), QString());
    QVERIFY(pictureMeanwhile);
    QVERIFY(readerFrameMeanwhile);
    QCOMPARE(focusMeanwhile, QStringLiteral("languageTransitionPicture"));
    QCOMPARE(grabberMeanwhile, QStringLiteral("languageTransitionPicture"));
    CHECKED(checkNoPicture());
    CHECKED(checkPageTakesClicks());
    keepPicture(window->grabWindow(), QStringLiteral("languageswitch-elsewhere.png"));
}


void TestLanguageSwitch::pictureWaitsForTheDrawnPage_data()
{
    QTest::addColumn<bool>("drawnLater");

    // As a view the engine has not drawn yet: the picture is the page once it is drawn.
    QTest::newRow("drawn while the picture waits") << true;
    // A page of one colour where it is scrolled to is laid as it is: the switch goes on.
    QTest::newRow("one colour to the end") << false;
}

void TestLanguageSwitch::pictureWaitsForTheDrawnPage()
{
    QFETCH(bool, drawnLater);
    QQuickWindow *window = m_scene->window();
    const QRect page = pageArea();
    QVERIFY2(pageDrawn(), "The page is never drawn");
    const QString drawAgain = QStringLiteral("document.documentElement.style.opacity = '';"
                                             "document.documentElement.style.overflow = ''; true");
    QCOMPARE(runInPage(QStringLiteral("document.documentElement.style.opacity = '0';"
                                   "document.documentElement.style.overflow = 'hidden'; true")), QVariant(true));
    QVERIFY2(QTest::qWaitFor([&] { return kestrova::test::colourCount(window->grabWindow(), page, 2) < 2; }, 10000),
             "The page never shows one colour");

    QQuickItem *frame = item("readerFrame");
    QQmlEngine *engine = qmlEngine(frame);
    const int generation = 1000;
    // The picture waits for a drawn page only so long; here the page is drawn once the picture has looked at it,
    // and on a busy machine that may come after the usual patience.
    const QVariant patience = frame->property("drawTimeout");
    if (drawnLater)
        frame->setProperty("drawTimeout", 60000);
    const auto restorePatience = qScopeGuard([&] { frame->setProperty("drawTimeout", patience); });
    // The picture is taken in the window's next frame.
    int frames = 0;
    const QMetaObject::Connection counting =
        connect(window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
    const auto stopCounting = qScopeGuard([&] { disconnect(counting); });
    QJSValue answer = engine->newObject();
    engine->evaluate(QStringLiteral("(function(frame, generation, target, holder) {"
                                    "    frame.capture(generation, target, function(captured) {"
                                    "        holder.captured = captured; holder.done = true })"
                                    "})"))
        .call({engine->toScriptValue(frame), generation, tabStatus()->url().toString(), answer});
    if (drawnLater) {
        QVERIFY(QTest::qWaitFor([&] { return frames > 0; }, 30000));
        QVERIFY(!answer.property(QStringLiteral("done")).toBool());
        QCOMPARE(runInPage(drawAgain), QVariant(true));
    }
    QTRY_VERIFY_WITH_TIMEOUT(answer.property(QStringLiteral("done")).toBool(), 60000);
    QVERIFY(answer.property(QStringLiteral("captured")).toBool());
    QVERIFY(frame->isVisible());
    const QImage laid = window->grabWindow();
    keepPicture(laid, drawnLater ? QStringLiteral("languageswitch-picture-drawn-later.png")
                                 : QStringLiteral("languageswitch-picture-one-colour.png"));
    if (drawnLater)
        QVERIFY2(kestrova::test::colourCount(laid, page, 16) >= 16, "The laid picture is of the undrawn page");
    else
        QVERIFY(kestrova::test::colourCount(laid, page, 2) < 2);

    QMetaObject::invokeMethod(frame, "release", Q_ARG(QVariant, generation), Q_ARG(QVariant, false));
    runInPage(drawAgain);
    CHECKED(checkNoPicture());
}

KESTROVA_GUI_TEST_MAIN(TestLanguageSwitch)
#include "tst_languageswitch.moc"
