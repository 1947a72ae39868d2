// The whole program in this process, started as its main starts it, against the stand-in service with a small
// generated library: the login page, the first update and indexing, then a book opened from the catalogue and
// read on the real engine, and a cross-reference followed there and back.

#include "common/OffscreenScreen.h"
#include "common/Pictures.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "../app/SignedInApplication.h"

#include "app/Kestrova.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "libraryservice/LibraryService.h"
#include "pages/UrlCreator.h"
#include "tabs/PageStatus.h"
#include "tabs/TabStatus.h"
#include "update/DatabaseUpdater.h"

#include "SampleLibrary.h"

#include <QDir>
#include <QImage>
#include <QJSEngine>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using KC = KestrovaConstants;

// A check made in a helper ends the test function too.
#define CHECKED(call)                                                                                              \
    do {                                                                                                           \
        call;                                                                                                      \
        if (QTest::currentTestFailed())                                                                            \
            return;                                                                                                \
    } while (false)
using kestrova::test::app;

namespace {

template<typename T = QQuickItem>
T *findItem(QObject *root, const char *name)
{
    return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// The answer of a script run in the page the view shows; invalid when none came.
QVariant pageAnswer(QQuickItem *view, const QString &script)
{
    QQmlEngine *engine = qmlEngine(view);
    if (!engine)
        return {};
    QJSValue holder = engine->newObject();
    QJSValue ask = engine->evaluate(QStringLiteral(
        "(function(view, script, holder) {"
        "    view.runJavaScript(script, function(result) { holder.result = result; holder.done = true })"
        "})"));
    ask.call({engine->toScriptValue(view), script, holder});
    if (!QTest::qWaitFor([&] { return holder.property(QStringLiteral("done")).toBool(); }, 10000))
        return {};
    return holder.property(QStringLiteral("result")).toVariant();
}

QString jsString(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The start of the section's reading text as the page shows it: the first paragraph of its translation or
// text, without markup.
QString openingWords(const BookPart &part)
{
    for (const std::shared_ptr<const BookEntity> &entity : part.entities) {
        if ((entity->type != BookEntity::Literary && entity->type != BookEntity::Text) || entity->paragraphs.empty())
            continue;
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        const QStringList words = QString(entity->paragraphs.front()).remove(tag).simplified().split(QLatin1Char(' '));
        return words.mid(0, 8).join(QLatin1Char(' '));
    }
    return {};
}

// Calls back on a signal named by its signature, for QML types whose classes are not public.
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

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void signInUpdateAndReadABook();

private:
    // The section the tab shows, with its text in the page and its name in the tab's title.
    void verifyShownSection(const QString &code, KC::Language language);
    QQuickItem *settledRow(QQuickItem *tree, int row);
    // The window once its page area shows something, saved among the artefacts under the name.
    void keepPicture(const QString &name);

    std::shared_ptr<const SampleLibrary> m_library;
    std::unique_ptr<LibraryService> m_service;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    QPointer<QObject> m_tabControl;
    QPointer<QObject> m_tab;
    QPointer<TabStatus> m_tabStatus;
    kestrova::test::QmlWarnings m_warnings;
};

void TestProgram::initTestCase()
{
    m_library = kestrova::test::tinySampleLibrary(5, kestrova::test::applicationPort());
    m_service = kestrova::test::startStandInForApplication(m_library, kestrova::test::twoReaders());
    QVERIFY(m_service);
}

void TestProgram::cleanupTestCase()
{
    if (app()->runtimeReady()) {
        app()->logout();
        QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    }
    m_engine.reset();
    m_service.reset();
}

QQuickItem *TestProgram::settledRow(QQuickItem *tree, int row)
{
    // The catalogue glides to a row it shows; a click must wait until the row stands still.
    QQuickItem *item = nullptr;
    QPointF last(-1, -1);
    const auto settled = [&] {
        QMetaObject::invokeMethod(tree, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
        if (!item || !item->isVisible())
            return false;
        const QPointF place = item->mapToItem(tree, QPointF(0, 0));
        const bool still = place == last && place.y() >= 0 && place.y() + item->height() <= tree->height();
        last = place;
        return still;
    };
    return QTest::qWaitFor(settled, 10000) ? item : nullptr;
}

void TestProgram::keepPicture(const QString &name)
{
    // The engine hands its frames to the window on its own time, so the text may reach the window a few frames
    // after the page has it.
    auto *view = m_tab->property("webView").value<QQuickItem *>();
    const QRect pageArea = view->mapRectToScene(QRectF(0, 0, view->width(), view->height())).toAlignedRect();
    QImage picture;
    const bool drawn = QTest::qWaitFor([&] {
        picture = m_window->grabWindow();
        return kestrova::test::colourCount(picture, pageArea, 16) >= 16;
    }, 10000);
    QVERIFY(QDir().mkpath(QStringLiteral(KESTROVA_ARTEFACT_DIR)));
    const QString path = QStringLiteral(KESTROVA_ARTEFACT_DIR "/") + name;
    QVERIFY(picture.save(path));
    qInfo("Window picture: %s", qUtf8Printable(path));
    QVERIFY2(drawn, "The page area of the window stays blank");
}

void TestProgram::verifyShownSection(const QString &code, KC::Language language)
{
    QTRY_COMPARE_WITH_TIMEOUT(m_tabStatus->sectionCode(), code, 20000);
    QCOMPARE(m_tabStatus->pageType(), UrlCreator::OpenBook);
    QCOMPARE(m_tabStatus->pageLanguage(), language);
    auto *view = m_tab->property("webView").value<QQuickItem *>();
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(!view->property("loading").toBool() && view->isVisible(), 20000);

    // The section stands at the top of the page, with the text the library holds for it.
    const std::shared_ptr<BookPart> part = app()->db()->selectBookPart(code, language, true);
    const QString words = openingWords(*part);
    QVERIFY(!words.isEmpty());
    const QString script = QStringLiteral(
        "(function() {\n"
        "    var section = document.getElementById(%1);\n"
        "    var shown = getSectionCodeByCoords(window.innerWidth * 0.15, window.innerHeight * 0.15);\n"
        "    return {\n"
        "        text: section ? section.textContent.replace(/\\s+/g, ' ') : '',\n"
        "        top: shown ? shown.sectionCode : ''\n"
        "    };\n"
        "})()")
                               .arg(jsString(code));
    QVariantMap answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer = pageAnswer(view, script).toMap()).value(QStringLiteral("top")) == code, 20000);
    QVERIFY2(answer.value(QStringLiteral("text")).toString().contains(words),
             qPrintable(words + QStringLiteral(" not in: ") + answer.value(QStringLiteral("text")).toString()));

    // The tab is named after the book and the section.
    const auto section = app()->db()->selectBookSection(code, language).first;
    const QString title = app()->db()->selectBookInfo(m_tabStatus->bookId(), language)->shortName
                          + QStringLiteral(" - ") + section->name;
    QTRY_COMPARE(m_tabStatus->pageStatus() ? m_tabStatus->pageStatus()->tabTitle() : QString(), title);
    auto *tabBar = m_tabControl->property("tabBar").value<QObject *>();
    QQuickItem *button = nullptr;
    QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, button), Q_ARG(int, 0));
    QVERIFY(button);
    QTRY_COMPARE(button->property("tabTitle").toString(), title);
}

void TestProgram::signInUpdateAndReadABook()
{
    // As the program's main goes on after the application object.
    app()->acquireProfileLock();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_warnings.watch(*m_engine);
    ProgramEntry::prepareEngine(*m_engine, *app());
    m_engine->load(ProgramEntry::g_mainPage);
    QCOMPARE(m_engine->rootObjects().size(), 1);
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));

    // Signed in through the login page.
    QTRY_VERIFY_WITH_TIMEOUT(findItem(m_window, "signInButton"), 20000);
    QQuickItem *email = findItem(m_window, "emailField");
    QQuickItem *password = findItem(m_window, "passwordField");
    QVERIFY(email && password);
    email->setProperty("text", QStringLiteral("reader@example.org"));
    password->setProperty("text", QStringLiteral("reader secret"));
    QQuickItem *signIn = findItem(m_window, "signInButton");
    QTRY_VERIFY(signIn->isVisible() && signIn->opacity() == 1);
    QTest::mouseClick(m_window, Qt::LeftButton, {}, kestrova::test::centreInWindow(signIn));

    // The first update runs to its end in its dialog, then the indexing dialog shows until the index is written.
    QTRY_VERIFY_WITH_TIMEOUT(findItem(m_window, "tabControl"), 30000);
    QObject *main = findItem(m_window, "contentLoader")->property("item").value<QObject *>();
    QVERIFY(main);
    auto *dialogs = main->property("updateDialogLoader").value<QObject *>();
    QVERIFY(dialogs);
    QStringList dialogsShown;
    const auto noteDialog = [&] {
        if (dialogs->property("item").value<QObject *>())
            dialogsShown.append(dialogs->property("source").toUrl().fileName());
    };
    SignalWatch dialogLoads(dialogs, SIGNAL(loaded()), noteDialog);
    noteDialog();
    QTRY_VERIFY_WITH_TIMEOUT(!dialogsShown.isEmpty(), 30000);
    QCOMPARE(dialogsShown.first(), QStringLiteral("DatabaseUpdateDlg.qml"));
    auto *updater = dialogs->property("item").value<QObject *>()->property("updater").value<DatabaseUpdater *>();
    QVERIFY(updater);
    QList<int> statuses{updater->status()};
    connect(updater, &DatabaseUpdater::statusChanged, this, [&] { statuses.append(updater->status()); });
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(DatabaseUpdater::Finished), 120000);
    QCOMPARE(app()->db()->getDatabaseStatus(), KestrovaDB::Complete);
    QTRY_VERIFY_WITH_TIMEOUT(!main->property("showUpdate").toBool() && !main->property("showIndexing").toBool()
                                 && !dialogs->property("item").value<QObject *>(),
                             120000);
    QCOMPARE(dialogsShown, (QStringList{QStringLiteral("DatabaseUpdateDlg.qml"), QStringLiteral("IndexingDlg.qml")}));

    // A section with a cross-reference to another book, both in the language the catalogue starts in.
    m_tabControl = main->property("tabControl").value<QObject *>();
    m_tab = m_tabControl->property("currentTab").value<QObject *>();
    QVERIFY(m_tab);
    m_tabStatus = m_tab->property("tabStatus").value<TabStatus *>();
    QVERIFY(m_tabStatus);
    const KC::Language language = m_tabStatus->catalogLanguage();
    const QString languageCode = KC::languageToShortString(language);
    QHash<int, QStringList> languagesOf;
    for (const SampleBook &book : m_library->books())
        languagesOf.insert(book.id, book.languages);
    SampleCrossReference reference;
    for (const SampleCrossReference &candidate : m_library->crossReferences()) {
        if (candidate.bookId != candidate.targetBookId && languagesOf.value(candidate.bookId).contains(languageCode)
            && languagesOf.value(candidate.targetBookId).contains(languageCode)) {
            reference = candidate;
            break;
        }
    }
    QVERIFY(!reference.sectionCode.isEmpty());

    // Its row in the categories, clicked.
    QQuickItem *tree = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((tree = findItem(m_tab, "categoriesTree")) && tree->property("count").toInt() > 0, 30000);
    QVariantList path;
    QMetaObject::invokeMethod(tree->property("treeModel").value<QObject *>(), "getParentHierarchy",
                              Q_RETURN_ARG(QVariantList, path), Q_ARG(QVariant, reference.sectionCode),
                              Q_ARG(KestrovaConstants::CatalogItemType, KC::Section));
    QVERIFY(!path.isEmpty());
    QVariant row;
    QMetaObject::invokeMethod(tree, "showItem", Q_RETURN_ARG(QVariant, row), Q_ARG(QVariant, QVariant(path)));
    QVERIFY(row.toInt() >= 0);
    QQuickItem *rowItem = settledRow(tree, row.toInt());
    QVERIFY(rowItem);
    QTest::mouseClick(m_window, Qt::LeftButton, {}, kestrova::test::centreInWindow(rowItem));
    CHECKED(verifyShownSection(reference.sectionCode, language));
    const QUrl sourceUrl = m_tabStatus->url();

    // What the reader sees, kept for people to look at.
    CHECKED(keepPicture(QStringLiteral("program-reader.png")));
    auto *view = m_tab->property("webView").value<QQuickItem *>();

    // The cross-reference, clicked where the page shows it, opens the section it names.
    const QString linkScript = QStringLiteral(
        "(function() {\n"
        "    var link = document.getElementById(%1).querySelector('a.link-to-poem');\n"
        "    if (!link)\n"
        "        return null;\n"
        "    link.scrollIntoView({ block: 'center' });\n"
        "    var box = link.getClientRects()[0];\n"
        "    return { book: link.dataset.bookId, poem: link.dataset.poemId, href: link.getAttribute('href'),\n"
        "             x: (box.left + Math.min(box.right, box.left + 20)) / 2, y: (box.top + box.bottom) / 2 };\n"
        "})()")
                                   .arg(jsString(reference.sectionCode));
    const QVariantMap link = pageAnswer(view, linkScript).toMap();
    QCOMPARE(link.value(QStringLiteral("book")).toString(), reference.targetBookSlug);
    QCOMPARE(link.value(QStringLiteral("poem")).toString(), reference.targetSectionSlug);
    QVERIFY(link.value(QStringLiteral("href")).toString().startsWith(QStringLiteral("kestrova://openbookslug.")));
    const QPointF inPage(link.value(QStringLiteral("x")).toDouble(), link.value(QStringLiteral("y")).toDouble());
    // The page may still be scrolling the link into view; it is clicked once it stands where it was measured.
    QTRY_COMPARE(pageAnswer(view, QStringLiteral("document.elementFromPoint(%1, %2).closest('a.link-to-poem') !== null")
                                      .arg(inPage.x()).arg(inPage.y())).toBool(), true);
    QTest::mouseClick(m_window, Qt::LeftButton, {}, view->mapToScene(inPage).toPoint());
    CHECKED(verifyShownSection(reference.targetSectionCode, language));
    QCOMPARE(m_tabStatus->bookId(), reference.targetBookId);
    CHECKED(keepPicture(QStringLiteral("program-cross-reference.png")));
    QVERIFY(view->property("canGoBack").toBool());

    // Back and forward go between the two.
    QMetaObject::invokeMethod(view, "goBack");
    CHECKED(verifyShownSection(reference.sectionCode, language));
    QCOMPARE(m_tabStatus->url(), sourceUrl);
    QTRY_VERIFY(view->property("canGoForward").toBool());
    QMetaObject::invokeMethod(view, "goForward");
    CHECKED(verifyShownSection(reference.targetSectionCode, language));
    QCOMPARE(m_tabStatus->bookId(), reference.targetBookId);

    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.text()));
}

int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    QTemporaryDir screen;
    if (!kestrova::test::useLaptopScreen(screen.path()))
        return 1;
    kestrova::test::reserveStandInPort();

    // The program's own entry steps, in its order.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    ProgramEntry::prepareProcess();
    Settings settings;
    ProgramEntry::prepareGraphics(settings);
    Kestrova kestrova(argc, argv, &settings);
    ProgramEntry::startLog(kestrova, settings, arguments);
    TestProgram test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program.moc"
