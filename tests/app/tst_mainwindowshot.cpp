#include "common/OffscreenScreen.h"
#include "common/Pictures.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"
#include "common/ViewPicture.h"

#include "SignedInApplication.h"

#include "app/Initializer.h"
#include "app/Kestrova.h"
#include "app/LocationInfo.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "database/KestrovaDB.h"
#include "libraryservice/LibraryService.h"
#include "pages/UrlCreator.h"
#include "tabs/TabStatus.h"

#include "PageNoise.h"
#include "SampleLibrary.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPainter>
#include <QImage>
#include <QJSValue>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <memory>

using kestrova::test::app;
using kestrova::test::booksIndexed;
using kestrova::test::g_sceneWaitMs;
using kestrova::test::g_workWaitMs;

namespace {

template<typename T = QQuickItem>
T *findItem(QObject *root, const char *name)
{
    return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// The reader's e-mail and password typed into the login page, and its button clicked.
void signInThroughTheLoginPage(QQuickWindow *window)
{
    QTRY_VERIFY(findItem(window, "signInButton"));
    QQuickItem *email = findItem(window, "emailField");
    QQuickItem *password = findItem(window, "passwordField");
    QVERIFY(email && password);
    email->setProperty("text", QStringLiteral("reader@example.org"));
    password->setProperty("text", QStringLiteral("reader secret"));
    QQuickItem *signIn = findItem(window, "signInButton");
    QTRY_VERIFY(signIn->isVisible() && signIn->opacity() == 1);
    QTest::mouseClick(window, Qt::LeftButton, {}, kestrova::test::centreInWindow(signIn));
}

} // namespace

// The program's own main page in this process, from the login page to the main window over a freshly updated
// library; the window's picture is kept for people to look at.
class TestMainWindowShot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void mainWindowAfterTheFirstUpdate();
    void setAsideMessageIsReadBeforeTheDownload_data();
    void setAsideMessageIsReadBeforeTheDownload();

private:
    QQuickWindow *mainWindow();
    // Signed in through the window on a library downloaded and indexed whole, which nothing reads in the background.
    void signInOnAWholeLibrary(QQuickWindow *window);

    std::shared_ptr<const SampleLibrary> m_library;
    std::unique_ptr<LibraryService> m_service;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    kestrova::test::QmlWarnings m_warnings;
};

void TestMainWindowShot::initTestCase()
{
    m_library = kestrova::test::tinySampleLibrary(11);
    m_service = kestrova::test::startStandInForApplication(m_library, kestrova::test::twoReaders());
    QVERIFY(m_service);
}

void TestMainWindowShot::cleanupTestCase()
{
    if (app()->runtimeReady()) {
        app()->logout();
        QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    }
    m_engine.reset();
    m_service.reset();
}

// The program's window, made by whichever test comes first; a later test goes on in it, as a reader's next sign-in
// does.
QQuickWindow *TestMainWindowShot::mainWindow()
{
    if (!m_engine) {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_warnings.watch(*m_engine);
        ProgramEntry::prepareEngine(*m_engine, *app());
        m_engine->load(ProgramEntry::g_mainPage);
    }
    const QList<QObject *> roots = m_engine->rootObjects();
    return roots.size() == 1 ? qobject_cast<QQuickWindow *>(roots.first()) : nullptr;
}

void TestMainWindowShot::mainWindowAfterTheFirstUpdate()
{
    QPointer<QQuickWindow> window = mainWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // Signed in through the login page, as a reader does.
    signInThroughTheLoginPage(window);
    if (QTest::currentTestFailed())
        return;

    QQuickItem *contentLoader = findItem(window, "contentLoader");
    QVERIFY(contentLoader);
    QTRY_VERIFY_WITH_TIMEOUT(findItem(window, "tabControl"), 30000);
    QObject *main = contentLoader->property("item").value<QObject *>();
    QVERIFY(main && main->property("tabControl").isValid());

    // The new library needs its first update; the dialog runs it and goes away by itself at the end.
    QObject *updateLoader = main->property("updateDialogLoader").value<QObject *>();
    QVERIFY(updateLoader);
    QTRY_VERIFY_WITH_TIMEOUT(updateLoader->property("item").value<QObject *>(), 30000);
    QVERIFY(updateLoader->property("source").toString().endsWith(QStringLiteral("dialog/DatabaseUpdateDlg.qml")));
    QTRY_VERIFY_WITH_TIMEOUT(!main->property("showUpdate").toBool(), 120000);
    QCOMPARE(app()->db()->getDatabaseStatus(), KestrovaDB::Complete);

    // The categories of the Russian books, opened one level below the first.
    QObject *tab = main->property("tabControl").value<QObject *>()->property("currentTab").value<QObject *>();
    QVERIFY(tab);
    QQuickItem *tree = findItem(tab, "categoriesTree");
    QTRY_VERIFY_WITH_TIMEOUT((tree = findItem(tab, "categoriesTree")) && tree->property("count").toInt() > 0, 30000);
    const int topLevel = tree->property("count").toInt();
    QMetaObject::invokeMethod(tree, "toggleExpansion", Q_ARG(QVariant, 0));
    QTRY_VERIFY(tree->property("count").toInt() > topLevel);
    QVERIFY(tree->isVisible());
    for (int row = 0; row < 2; ++row) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(tree, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
        QVERIFY2(item && item->isVisible() && item->height() > 0, qPrintable(QStringLiteral("row %1").arg(row)));
        const QRectF inTree = item->mapRectToItem(tree, item->boundingRect());
        QVERIFY(QRectF(0, 0, tree->width(), tree->height()).intersects(inTree));
    }

    // Once the last frames have settled (the colour animations of the controls run for a while).
    const QImage picture = kestrova::test::settledPicture(window);
    QVERIFY2(!picture.isNull(), "The controls never settle in their colours");
    QVERIFY(QDir().mkpath(QStringLiteral(KESTROVA_ARTEFACT_DIR)));
    const QString path = QStringLiteral(KESTROVA_ARTEFACT_DIR "/mainwindow.png");
    QVERIFY(picture.save(path));
    qInfo("Main window picture: %s", qUtf8Printable(path));
    QCOMPARE(picture.size(), (window->size() * window->devicePixelRatio()));
    QVERIFY(kestrova::test::colourCount(picture, 16) >= 16);

    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.text()));
}

// The screen as a person sees it: the main window, and over it the program's other windows that show, the later
// shown over the earlier, as a window manager stacks them.
QImage screenPicture(QQuickWindow *window, const QList<QQuickWindow *> &shownInOrder)
{
    QImage screen = window->grabWindow();
    QPainter painter(&screen);
    for (QQuickWindow *shown : shownInOrder) {
        if (shown && shown->isVisible())
            painter.drawImage(shown->position() - window->position(), shown->grabWindow());
    }
    return screen;
}

namespace {

// The account's library directory.
QString libraryDirectory()
{
    return app()->locationInfo()->getDataLocation() + QStringLiteral("/Accounts/")
           + QString::fromLatin1(
               QCryptographicHash::hash(QByteArrayLiteral("reader@example.org"), QCryptographicHash::Sha256).toHex());
}

// The first key the first statement lists whose rows the second statement, given the key, can no longer read whole
// from the file; empty when it reads every key's. Read with a connection of the test's own, which tells the program
// nothing.
QString firstUnreadable(const QString &path, const QString &keys, const QString &rows)
{
    const QString name = QStringLiteral("first-unreadable");
    QString found;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QStringList listed;
            QSqlQuery keyQuery(keys, db);
            while (keyQuery.next())
                listed << keyQuery.value(0).toString();
            for (const QString &key : std::as_const(listed)) {
                QSqlQuery rowQuery(db);
                rowQuery.prepare(rows);
                rowQuery.addBindValue(key);
                bool read = rowQuery.exec();
                while (read && rowQuery.next()) {
                }
                if (!read || rowQuery.lastError().isValid()) {
                    found = key;
                    break;
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return found;
}

// How many boxes wait behind the one shown.
int queuedBoxes(QObject *logic)
{
    const QVariant queue = logic->property("msgBoxQueue");
    if (queue.metaType() == QMetaType::fromType<QJSValue>())
        return int(queue.value<QJSValue>().toVariant().toList().size());
    return int(queue.toList().size());
}

} // namespace

void TestMainWindowShot::signInOnAWholeLibrary(QQuickWindow *window)
{
    if (!app()->runtimeReady())
        signInThroughTheLoginPage(window);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(app()->runtimeReady() && findItem(window, "tabControl"), g_workWaitMs);
    QObject *main = findItem(window, "contentLoader")->property("item").value<QObject *>();
    QVERIFY(main);
    QTRY_VERIFY_WITH_TIMEOUT(!app()->initializer() && !main->property("showUpdate").toBool()
                                 && app()->db()->getDatabaseStatus() == KestrovaDB::Complete && booksIndexed(),
                             g_workWaitMs);
}

void TestMainWindowShot::setAsideMessageIsReadBeforeTheDownload_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("byReturn"); // the reader closes the box with Return, not with a click on its OK

    // A file left empty by a full disk: found as the library is chosen, before the window opens.
    QTest::newRow("found at sign-in") << "sign-in" << false;
    // Noise on the page that holds the text of a section, which only opening that section reads: the window is
    // open, and it goes and opens again on a fresh library.
    QTest::newRow("met reading a section") << "section" << false;
    QTest::newRow("met reading a section, closed by Return") << "section" << true;
    // Noise on the page that holds the sections of a book, which the catalogue reads as it shows the book's rows.
    QTest::newRow("met loading the catalogue") << "catalogue" << false;
}

// A damaged library is set aside, and the window opens on a fresh one that needs its first download: the reader is
// told once, in one box that says where their library is kept, centred over the window and closed by its OK or by
// Return, wherever the damage was met. It is read first, not hidden under the download's dialog, which opens once
// the box is closed.
void TestMainWindowShot::setAsideMessageIsReadBeforeTheDownload()
{
    QFETCH(QString, where);
    QFETCH(bool, byReturn);
    QPointer<QQuickWindow> window = mainWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QString directory = libraryDirectory();
    const QString path = directory + QStringLiteral("/Kestrova.db");
    KestrovaConstants::Language language = KestrovaConstants::InvalidLanguage;
    if (where != QLatin1String("sign-in")) {
        signInOnAWholeLibrary(window);
        if (QTest::currentTestFailed())
            return;
        QObject *tab = findItem(window, "tabControl")->property("currentTab").value<QObject *>();
        QVERIFY(tab);
        language = tab->property("tabStatus").value<TabStatus *>()->catalogLanguage();
    }
    if (app()->runtimeReady()) {
        app()->logout();
        QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    }
    // What the damage makes unreadable: a section's text, or a book's sections.
    QString unreadable;
    if (where == QLatin1String("sign-in")) {
        // The account's library, left empty by a full disk.
        QVERIFY(QDir(directory).removeRecursively() && QDir().mkpath(directory));
        QFile empty(path);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    } else if (where == QLatin1String("section")) {
        // Noise over a page of the texts of the sections in the middle of their table.
        const QList<qint64> pages = PageNoise::leafPages(path, QStringLiteral("BookParts%1").arg(int(language)));
        QVERIFY(pages.size() > 1);
        QVERIFY(PageNoise::write(path, pages.at(pages.size() / 2)));
        unreadable = firstUnreadable(path, QStringLiteral("SELECT code FROM BookSections%1").arg(int(language)),
                                     QStringLiteral("SELECT title, data FROM BookParts%1 WHERE sectionCode=?")
                                         .arg(int(language)));
    } else {
        QVERIFY(PageNoise::overLastLeaf(path, QStringLiteral("BookSections%1").arg(int(language))));
        unreadable = firstUnreadable(path, QStringLiteral("SELECT id FROM BookInfo%1").arg(int(language)),
                                     QStringLiteral("SELECT * FROM BookSections%1 WHERE bookId=?").arg(int(language)));
    }
    QVERIFY(where == QLatin1String("sign-in") || !unreadable.isEmpty());
    // What earlier damage left beside the library.
    const QStringList keptBefore =
        QDir(directory).entryList({QStringLiteral("Kestrova.damaged-*.db")}, QDir::Files);
    // The program's other windows that show, in the order they were made, which is the order they show in.
    QList<QQuickWindow *> shownInOrder;
    const auto watch = [&] {
        for (QWindow *top : QGuiApplication::topLevelWindows()) {
            auto *quick = qobject_cast<QQuickWindow *>(top);
            if (quick && quick != window && quick->isVisible() && !shownInOrder.contains(quick))
                shownInOrder << quick;
        }
        shownInOrder.removeIf([](QQuickWindow *shown) { return !shown->isVisible(); });
    };
    QSignalSpy errors(app(), &Kestrova::errorMessage);
    QSignalSpy warnings(app(), &Kestrova::warningMessage);
    QSignalSpy information(app(), &Kestrova::informationMessage);
    QSignalSpy ready(app(), &Kestrova::startupReady);
    signInThroughTheLoginPage(window);
    if (QTest::currentTestFailed())
        return;

    if (!unreadable.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(ready.count() == 1 && findItem(window, "tabControl"), g_workWaitMs);
        QObject *tab = findItem(window, "tabControl")->property("currentTab").value<QObject *>();
        QVERIFY(tab);
        if (where == QLatin1String("section")) {
            // The reader opens the section, as a click on its row in the catalogue does.
            UrlCreator creator(nullptr);
            QVERIFY(creator.createPath(language, KestrovaConstants::Categories, unreadable, KestrovaConstants::Section));
            QMetaObject::invokeMethod(tab, "openBookSection", Q_ARG(QVariant, int(language)),
                                      Q_ARG(QVariant, int(KestrovaConstants::Categories)),
                                      Q_ARG(QVariant, creator.itemPath()));
        } else {
            // The reader opens the book's category in the catalogue, then the book.
            QQuickItem *tree = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((tree = findItem(tab, "categoriesTree")) && tree->property("count").toInt() > 0,
                                     g_workWaitMs);
            QVariantList bookPath;
            QMetaObject::invokeMethod(tree->property("treeModel").value<QObject *>(), "getParentHierarchy",
                                      Q_RETURN_ARG(QVariantList, bookPath), Q_ARG(QVariant, unreadable.toInt()),
                                      Q_ARG(KestrovaConstants::CatalogItemType, KestrovaConstants::Book));
            QVERIFY(!bookPath.isEmpty());
            QVariant row;
            QMetaObject::invokeMethod(tree, "showItem", Q_RETURN_ARG(QVariant, row), Q_ARG(QVariant, QVariant(bookPath)));
            if (row.toInt() >= 0 && ready.count() == 1)
                QMetaObject::invokeMethod(tree, "toggleExpansion", Q_ARG(QVariant, row));
        }
        // The window goes and opens again on the fresh library.
        QTRY_VERIFY_WITH_TIMEOUT(ready.count() == 2, g_workWaitMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(findItem(window, "tabControl"), g_workWaitMs);
    QObject *main = findItem(window, "contentLoader")->property("item").value<QObject *>();
    QVERIFY(main);
    QObject *updateLoader = main->property("updateDialogLoader").value<QObject *>();
    QObject *logic = window->findChild<QObject *>(QStringLiteral("mainPageLogic"));
    QVERIFY(updateLoader && logic);
    // Once the account check has ended, nothing holds the download's dialog back but the box.
    QTRY_VERIFY_WITH_TIMEOUT(!app()->initializer(), g_workWaitMs);
    QPointer<QQuickWindow> box = qobject_cast<QQuickWindow *>(logic->property("messageBox").value<QObject *>());
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    watch();
    QStringList kept = QDir(directory).entryList({QStringLiteral("Kestrova.damaged-*.db")}, QDir::Files);
    for (const QString &before : keptBefore)
        kept.removeOne(before);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(box->property("text").toString().contains(QStringLiteral("«%1/%2»").arg(directory, kept.first())),
             qPrintable(box->property("text").toString()));
    // Told once: this box, and no other before it, beside it or waiting behind it.
    QCOMPARE(warnings.count(), 1);
    QCOMPARE(errors.count() + information.count(), 0);
    QCOMPARE(queuedBoxes(logic), 0);

    // In the middle of the window, as at start-up, once the window system has placed it.
    QTRY_VERIFY2_WITH_TIMEOUT(kestrova::test::centredOver(box, window),
                 qPrintable(QStringLiteral("box at %1,%2 %3x%4 over a window at %5,%6 %7x%8")
                                .arg(box->x()).arg(box->y()).arg(box->width()).arg(box->height())
                                .arg(window->x()).arg(window->y()).arg(window->width()).arg(window->height())),
                              g_sceneWaitMs);

    const QImage picture = screenPicture(window, shownInOrder);
    QVERIFY(QDir().mkpath(QStringLiteral(KESTROVA_ARTEFACT_DIR)));
    const QString picturePath =
        QStringLiteral(KESTROVA_ARTEFACT_DIR "/setaside-message-%1.png")
            .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("\\W+")), "-"));
    QVERIFY(picture.save(picturePath));
    qInfo("Set-aside message picture: %s", qUtf8Printable(picturePath));
    // The box is the last window shown, so nothing covers it.
    QVERIFY2(!updateLoader->property("item").value<QObject *>(), "The download's dialog opened over the box");
    QCOMPARE(shownInOrder.isEmpty() ? nullptr : shownInOrder.last(), box.data());
    // Its text, drawn in the picture where the box is.
    const QRect boxArea(box->position() - window->position(), box->size());
    QVERIFY(kestrova::test::colourCount(picture, boxArea, 8) >= 8);

    // Read, then closed as the reader closes it: the download's dialog opens and fills the fresh library.
    if (byReturn) {
        QVERIFY(QTest::qWaitForWindowActive(box, g_sceneWaitMs));
        QTest::keyClick(box, Qt::Key_Return);
    } else {
        QQuickItem *ok = findItem(box.data(), "acceptButton");
        QVERIFY(ok && ok->isVisible());
        QTest::mouseClick(box, Qt::LeftButton, {}, kestrova::test::centreInWindow(ok));
    }
    // Gone, and with it the last box.
    QTRY_VERIFY_WITH_TIMEOUT(!box, g_sceneWaitMs);
    QVERIFY(!logic->property("msgBoxActive").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(updateLoader->property("item").value<QObject *>(), g_workWaitMs);
    QVERIFY(updateLoader->property("source").toString().endsWith(QStringLiteral("dialog/DatabaseUpdateDlg.qml")));
    QTRY_VERIFY_WITH_TIMEOUT(!main->property("showUpdate").toBool(), g_workWaitMs);
    QCOMPARE(app()->db()->getDatabaseStatus(), KestrovaDB::Complete);
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.text()));
}

int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    QTemporaryDir screen;
    if (!kestrova::test::useLaptopScreen(screen.path()))
        return 1;
    kestrova::test::reserveStandInPort();
    kestrova::test::prepareWebEngine();
    return kestrova::test::execOnApplication<TestMainWindowShot>(argc, argv);
}

#include "tst_mainwindowshot.moc"
