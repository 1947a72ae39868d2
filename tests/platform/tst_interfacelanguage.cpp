// The whole program with the English interface, as a reader on an English-speaking system meets it, against the
// stand-in service with the demo library, on the real engine: the login page, the first update's dialog, the main
// window with a book open and the catalogue, a full-text results page, an author page, a favourites page, the
// favourite dialog and the settings dialog, each kept as a picture and read for interface texts left in Russian
// (the library's own book texts and catalogue names are its content and stay as it has them). Then Russian chosen
// in the open settings dialog changes that dialog, the main window and the page shown at once.

#include "ProgramSession.h"

#include "common/Pictures.h"
#include "common/ViewPicture.h"

#include "app/TranslatorMngr.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/TabStatus.h"

#include "SampleLibrary.h"

#include <QDir>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSqlQuery>

#include <functional>
#include <memory>

using KC = KestrovaConstants;
using kestrova::test::app;
using kestrova::test::centreInWindow;
using kestrova::test::findItem;
using kestrova::test::pageAnswer;

namespace {

bool hasCyrillic(const QString &text)
{
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    return text.contains(cyrillic);
}

// The interface texts of the shown items under the root that hold Cyrillic letters, each named by its item;
// the items `content` picks (library content) are left out with everything under them.
void collectRussian(QQuickItem *item, const std::function<bool(QQuickItem *)> &content, QStringList &found)
{
    if (!item || !item->isVisible() || item->opacity() == 0 || (content && content(item)))
        return;
    for (const char *name : {"text", "placeholderText", "title", "accessibleName", "toolTipText"}) {
        const QVariant value = item->property(name);
        if (value.typeId() == QMetaType::QString && hasCyrillic(value.toString()))
            found.append(QStringLiteral("%1 %2.%3: %4")
                             .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName(),
                                  QString::fromLatin1(name), value.toString()));
    }
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        collectRussian(child, content, found);
}

QStringList russianTexts(QQuickWindow *window, const std::function<bool(QQuickItem *)> &content = {})
{
    QStringList found;
    if (hasCyrillic(window->title()))
        found.append(QStringLiteral("window title: ") + window->title());
    collectRussian(window->contentItem(), content, found);
    return found;
}

QStringList russianTexts(QQuickItem *root)
{
    QStringList found;
    collectRussian(root, {}, found);
    return found;
}

// The dialog a loader holds, shown.
QQuickWindow *loadedDialog(QObject *loader)
{
    return loader ? qobject_cast<QQuickWindow *>(loader->property("item").value<QObject *>()) : nullptr;
}

} // namespace

class TestInterfaceLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void englishInterfaceThenRussianAtOnce();

private:
    // The window or dialog after its last frames settled, among the artefacts.
    void keepWindowPicture(QQuickWindow *window, const QString &name);
    // The page area of the main window as it is drawn now.
    QImage pagePicture() const;
    // The engine has handed the window a page other than the one drawn `before`, and the controls have their colours.
    void waitForPageDrawnAnew(const QImage &before);
    QObject *leftMenuLoader(const char *name) const;
    QString pageText() const;

    kestrova::test::ProgramSession m_program;
};

void TestInterfaceLanguage::initTestCase()
{
    QCOMPARE(app()->translatorMngr()->language(), KC::English);
    m_program.serve(kestrova::test::demoLibrary(41));
    m_program.noteErrors();
}

void TestInterfaceLanguage::cleanupTestCase()
{
    m_program.finish();
}

void TestInterfaceLanguage::keepWindowPicture(QQuickWindow *window, const QString &name)
{
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Once the colour animations of the controls have run.
    const QImage picture = kestrova::test::settledPicture(window);
    QVERIFY2(!picture.isNull(), "The controls never settle in their colours");
    QVERIFY(QDir().mkpath(QStringLiteral(KESTROVA_ARTEFACT_DIR)));
    const QString path = QStringLiteral(KESTROVA_ARTEFACT_DIR "/") + name;
    QVERIFY(picture.save(path));
    qInfo("Window picture: %s", qUtf8Printable(path));
}

QImage TestInterfaceLanguage::pagePicture() const
{
    QQuickItem *view = m_program.webView();
    const QRect area = view->mapRectToScene(QRectF(0, 0, view->width(), view->height())).toAlignedRect();
    return m_program.window->grabWindow().copy(area);
}

void TestInterfaceLanguage::waitForPageDrawnAnew(const QImage &before)
{
    // A picture other than the one before and not blank (a page being loaded again shows a blank a while, and
    // then may show its old frame again), which two more frames of the page leave as it is.
    const QString framesScript = QStringLiteral(
        "window.pictureFrames = false;"
        "requestAnimationFrame(function() { requestAnimationFrame(function() { window.pictureFrames = true; }); });"
        "true");
    const auto shownAnew = [&] {
        const QImage shown = pagePicture();
        if (shown == before || kestrova::test::colourCount(shown, shown.rect(), 16) < 16)
            return false;
        if (!pageAnswer(m_program.webView(), framesScript).toBool()
            || !QTest::qWaitFor(
                [&] { return pageAnswer(m_program.webView(), QStringLiteral("window.pictureFrames")).toBool(); },
                30000))
            return false;
        return pagePicture() == shown;
    };
    QVERIFY2(QTest::qWaitFor(shownAnew, 60000), "The window does not show the page anew");
    QVERIFY2(!kestrova::test::settledPicture(m_program.window).isNull(),
             "The controls never settle in their colours");
}

QObject *TestInterfaceLanguage::leftMenuLoader(const char *name) const
{
    QObject *leftMenu = m_program.main->property("leftMenu").value<QObject *>();
    return leftMenu ? leftMenu->findChild<QObject *>(QString::fromLatin1(name)) : nullptr;
}

QString TestInterfaceLanguage::pageText() const
{
    return pageAnswer(m_program.webView(), QStringLiteral("document.body ? document.body.innerText : ''")).toString();
}

void TestInterfaceLanguage::englishInterfaceThenRussianAtOnce()
{
    // The login page.
    app()->acquireProfileLock();
    m_program.engine = std::make_unique<QQmlApplicationEngine>();
    m_program.warnings.watch(*m_program.engine);
    ProgramEntry::prepareEngine(*m_program.engine, *app());
    m_program.engine->load(ProgramEntry::g_mainPage);
    QCOMPARE(m_program.engine->rootObjects().size(), 1);
    m_program.window = qobject_cast<QQuickWindow *>(m_program.engine->rootObjects().first());
    QQuickWindow *window = m_program.window;
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY_WITH_TIMEOUT(findItem(window, "signInButton"), 20000);
    QQuickItem *signIn = findItem(window, "signInButton");
    QTRY_VERIFY(signIn->isVisible() && signIn->opacity() == 1);
    CHECKED(keepWindowPicture(window, QStringLiteral("english-login.png")));
    QStringList russian = russianTexts(window);
    QVERIFY2(russian.isEmpty(), qPrintable(russian.join(QLatin1Char('\n'))));

    findItem(window, "emailField")->setProperty("text", QStringLiteral("reader@example.org"));
    findItem(window, "passwordField")->setProperty("text", QStringLiteral("reader secret"));
    QTest::mouseClick(window, Qt::LeftButton, {}, centreInWindow(signIn));
    QTRY_VERIFY_WITH_TIMEOUT(findItem(window, "tabControl"), 30000);
    m_program.main = findItem(window, "contentLoader")->property("item").value<QObject *>();
    QVERIFY(m_program.main);

    // The first update's dialog while it runs.
    QObject *updateLoader = m_program.main->property("updateDialogLoader").value<QObject *>();
    QVERIFY(updateLoader);
    QTRY_VERIFY_WITH_TIMEOUT(loadedDialog(updateLoader) && loadedDialog(updateLoader)->isVisible(), 30000);
    QQuickWindow *updateDialog = loadedDialog(updateLoader);
    // Once the dialog tells what the update is doing.
    const QPointer<QQuickItem> status = findItem(updateDialog, "statusText");
    QVERIFY(status);
    QTRY_VERIFY_WITH_TIMEOUT(!status || !status->property("text").toString().isEmpty(), 30000);
    QVERIFY2(status, "The update dialog went before it told anything");
    CHECKED(keepWindowPicture(updateDialog, QStringLiteral("english-update.png")));
    if (loadedDialog(updateLoader) == updateDialog) {
        russian = russianTexts(updateDialog);
        QVERIFY2(russian.isEmpty(), qPrintable(russian.join(QLatin1Char('\n'))));
    }
    CHECKED(m_program.waitForLibrary());
    CHECKED(m_program.takeCurrentTab());

    // A book opened from the catalogue: the main window's own texts are English, the book's are its own.
    const KC::Language language = m_program.tabStatus->catalogLanguage();
    QString section;
    int bookId = 0;
    {
        const QString firstSection =
            QStringLiteral("SELECT bookId, code FROM BookSections%1 ORDER BY bookId, [index] LIMIT 1");
        QSqlQuery first = app()->db()->exec(firstSection.arg(int(language)), true);
        QVERIFY(first.next());
        bookId = first.value(0).toInt();
        section = first.value(1).toString();
    }
    QVERIFY(!section.isEmpty());
    UrlCreatorImpl bookAddress;
    bookAddress.tryCreateCategoryPath(KestrovaDB::getThreadDB(), language, section, KC::Section);
    QImage before = pagePicture();
    QMetaObject::invokeMethod(m_program.tab, "openUrl", Q_ARG(QVariant, QVariant(bookAddress.toUrl().toString())));
    // The reader goes on adding sections around the one opened for a while, each a script: the book counts as
    // shown once every part of the check held at one look, whatever a look taken again afterwards finds.
    bool bookShown = false;
    QTRY_VERIFY2_WITH_TIMEOUT((bookShown = bookShown
                                           || (m_program.tabStatus->pageType() == UrlCreator::OpenBook
                                               && m_program.tabStatus->sectionCode() == section
                                               && m_program.pageIdle() && m_program.webView()->isVisible()
                                               && !pageText().contains(QStringLiteral("New tab"))
                                               && !pageText().isEmpty())),
                              qPrintable(m_program.tabStatus->url().toString()), 30000);
    // The engine hands its frames to the window a little later.
    CHECKED(waitForPageDrawnAnew(before));
    QQuickItem *tree = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((tree = findItem(m_program.tab, "categoriesTree")) && tree->property("count").toInt() > 0,
                             30000);
    CHECKED(m_program.keepPicture(m_program.webView(), QStringLiteral("english-mainwindow-book.png"), true));
    auto *leftMenu = m_program.main->property("leftMenu").value<QQuickItem *>();
    auto *header = m_program.main->property("header").value<QQuickItem *>();
    QVERIFY(leftMenu && header);
    russian = russianTexts(leftMenu) + russianTexts(header);
    QVERIFY2(russian.isEmpty(), qPrintable(russian.join(QLatin1Char('\n'))));

    // A full-text results page.
    before = pagePicture();
    QMetaObject::invokeMethod(m_program.tab, "openUrl",
                              Q_ARG(QVariant, QVariant(m_program.searchAddress(language,
                                                                               kestrova::test::commonWord(language)))));
    CHECKED(m_program.waitForSearchPage());
    QTRY_VERIFY2_WITH_TIMEOUT(!m_program.webView()->property("loading").toBool()
                                  && pageText().contains(QStringLiteral("Sort by:")),
                              qPrintable(pageText()), 30000);
    CHECKED(waitForPageDrawnAnew(before));
    CHECKED(m_program.keepPicture(m_program.webView(), QStringLiteral("english-results.png"), true));

    // The author page of the book's author: its counts are the interface's words, the names the library's.
    int authorId = 0;
    {
        QSqlQuery author = app()->db()->exec(
            QStringLiteral("SELECT authorId FROM BookBaseAuthors WHERE bookId = %1 LIMIT 1").arg(bookId), true);
        QVERIFY(author.next());
        authorId = author.value(0).toInt();
    }
    UrlCreatorImpl authorAddress;
    authorAddress.queryType = UrlCreator::OpenAuthor;
    authorAddress.setLanguage(language);
    authorAddress.catalogTab = KC::Authors;
    bool authorPath = false;
    authorAddress.setItemPath(ParentHierarchyItem::parentHierarchyItemsFromPath(
        QStringLiteral("/Author-%1").arg(authorId), false, &authorPath));
    QVERIFY(authorPath);
    QMetaObject::invokeMethod(m_program.tab, "openUrl", Q_ARG(QVariant, QVariant(authorAddress.toUrl().toString())));
    const QString statisticsScript = QStringLiteral(
        "Array.from(document.querySelectorAll('.author-statistics-one')).map(function(line) {"
        " return line.textContent; }).join('\\n')");
    QString statistics;
    QTRY_VERIFY2_WITH_TIMEOUT(m_program.tabStatus->pageType() == UrlCreator::OpenAuthor
                                  && !m_program.webView()->property("loading").toBool()
                                  && (statistics = pageAnswer(m_program.webView(), statisticsScript).toString())
                                         .startsWith(QStringLiteral("Books: ")),
                              qPrintable(statistics), 30000);
    QVERIFY2(!hasCyrillic(statistics), qPrintable(statistics));
    QVERIFY2(statistics.contains(QStringLiteral("In ")), qPrintable(statistics));
    CHECKED(m_program.keepPicture(m_program.webView(), QStringLiteral("english-author.png"), true));

    // The favourite dialog for a verse of the book, and the favourites page.
    QObject *favoriteLoader = m_program.main->findChild<QObject *>(QStringLiteral("favoriteDlgLoader"));
    QVERIFY(favoriteLoader);
    favoriteLoader->setProperty("active", true);
    QObject *favoriteDialog = favoriteLoader->property("item").value<QObject *>();
    QVERIFY(favoriteDialog);
    favoriteDialog->setProperty("favoriteUuid", QString());
    favoriteDialog->setProperty("language", QVariant::fromValue(language));
    favoriteDialog->setProperty("bookId", bookId);
    favoriteDialog->setProperty("sectionCode", section);
    QVariant initialised;
    QMetaObject::invokeMethod(favoriteDialog, "init", Q_RETURN_ARG(QVariant, initialised));
    QVERIFY(initialised.toBool());
    findItem(favoriteDialog, "titleField")->setProperty("text", QStringLiteral("A verse to keep"));
    QMetaObject::invokeMethod(favoriteDialog, "open");
    auto *favoriteWindow = qobject_cast<QQuickWindow *>(favoriteDialog);
    QVERIFY(favoriteWindow);
    CHECKED(keepWindowPicture(favoriteWindow, QStringLiteral("english-favourite-dialog.png")));
    // The section named at its top is the book's.
    QQuickItem *sectionLabel = findItem(favoriteDialog, "sectionLabel");
    russian = russianTexts(favoriteWindow, [sectionLabel](QQuickItem *item) { return item == sectionLabel; });
    QVERIFY2(russian.isEmpty(), qPrintable(russian.join(QLatin1Char('\n'))));
    QMetaObject::invokeMethod(favoriteDialog, "close");

    before = pagePicture();
    QMetaObject::invokeMethod(leftMenu, "openFavorites");
    QTRY_VERIFY_WITH_TIMEOUT(m_program.tabStatus->pageType() == UrlCreator::Favorites
                                 && !m_program.webView()->property("loading").toBool()
                                 && pageText().contains(QStringLiteral("Favourites")),
                             30000);
    CHECKED(waitForPageDrawnAnew(before));
    CHECKED(m_program.keepPicture(m_program.webView(), QStringLiteral("english-favourites.png"), true));
    QVERIFY2(!hasCyrillic(pageText()), qPrintable(pageText()));

    // The settings dialog.
    QMetaObject::invokeMethod(leftMenu, "openSettings");
    QQuickWindow *settingsDialog = nullptr;
    QTRY_VERIFY((settingsDialog = loadedDialog(leftMenuLoader("settingsLoader"))) && settingsDialog->isVisible());
    // Once the library's answer is in.
    QQuickItem *libraryButton = findItem(settingsDialog, "libraryButton");
    QVERIFY(libraryButton);
    QTRY_COMPARE_WITH_TIMEOUT(libraryButton->property("text").toString(), QStringLiteral("No updates"), 30000);
    CHECKED(keepWindowPicture(settingsDialog, QStringLiteral("english-settings.png")));
    russian = russianTexts(settingsDialog);
    QVERIFY2(russian.isEmpty(), qPrintable(russian.join(QLatin1Char('\n'))));

    // Russian chosen in the settings dialog: the dialog and the main window change in the same turn of the event
    // loop, and the page shown is read again in Russian.
    QQuickItem *switcher = findItem(settingsDialog, "languageSwitcher");
    QVERIFY(switcher);
    QQuickItem *russianButton = findItem<QQuickItem>(switcher, "button1");
    QVERIFY(russianButton);
    QQuickItem *russianCatalogue = findItem<QQuickItem>(leftMenu, "rusCatalogButton");
    QVERIFY(russianCatalogue);
    QCOMPARE(russianCatalogue->property("accessibleName").toString(), QStringLiteral("Catalogue of Russian books"));
    const QString settingsTitle = settingsDialog->title();
    before = pagePicture();
    QTest::mouseClick(settingsDialog, Qt::LeftButton, {}, centreInWindow(russianButton));
    QCOMPARE(app()->translatorMngr()->language(), KC::Russian);
    QCOMPARE(switcher->property("text").toString(), QStringLiteral("Язык интерфейса"));
    QVERIFY2(settingsDialog->title() != settingsTitle && hasCyrillic(settingsDialog->title()),
             qPrintable(settingsDialog->title()));
    QVERIFY(!russianTexts(leftMenu).isEmpty());
    QCOMPARE(russianCatalogue->property("accessibleName").toString(), QStringLiteral("Каталог русских книг"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_program.webView()->property("loading").toBool() && hasCyrillic(pageText()), 30000);
    CHECKED(waitForPageDrawnAnew(before));
    QCOMPARE(libraryButton->property("text").toString(), QStringLiteral("Обновлений нет"));
    CHECKED(keepWindowPicture(settingsDialog, QStringLiteral("russian-settings.png")));
    CHECKED(m_program.keepPicture(m_program.webView(), QStringLiteral("russian-favourites.png"), true));

    // And back, for the next start to find English.
    QQuickItem *englishButton = findItem<QQuickItem>(switcher, "button2");
    QVERIFY(englishButton);
    QTest::mouseClick(settingsDialog, Qt::LeftButton, {}, centreInWindow(englishButton));
    QCOMPARE(app()->translatorMngr()->language(), KC::English);
    QTRY_VERIFY_WITH_TIMEOUT(!m_program.webView()->property("loading").toBool() && !hasCyrillic(pageText()), 30000);
    settingsDialog->close();

    QVERIFY2(m_program.errors.isEmpty(), qPrintable(m_program.errors.join(QLatin1Char('\n'))));
}

// The program's entry steps with English chosen before the application object reads the choice.
int main(int argc, char **argv)
{
    using namespace kestrova::test;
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
    settings.setValue(QStringLiteral("Language"), QStringLiteral("en"));
    ProgramEntry::prepareGraphics(settings);
    Kestrova kestrova(argc, argv, &settings);
    ProgramEntry::startLog(kestrova, settings, arguments);
    TestInterfaceLanguage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_interfacelanguage.moc"
