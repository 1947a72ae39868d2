/*
 * Drives the favourite, import, export and note dialogs as a user would, with mouse clicks and key
 * events sent to real windows, then checks both what the dialogs answer and what the library
 * holds. One runtime, one database and one host window are set up at the start and shared by the
 * tests, so a test that changes stored data either restores it or uses a record reserved for it.
 * Each test makes its own dialogs through small helpers, which record them for deletion
 * afterwards; QML functions and properties are reached by name. A test also fails if the QML
 * engine left a warning behind. The tests run in the order they are declared, and the last one
 * deletes a favourite that an earlier one still reads.
 */
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "ApplicationMain.h"
#include "LibraryFixture.h"

#include "app/Kestrova.h"
#include "app/LocationInfo.h"
#include "app/ProgramEntry.h"
#include "app/TranslatorMngr.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesSyncApi.h"
#include "favorites/FavoritesExporter.h"
#include "favorites/FavoritesImportData.h"

#include <QAbstractItemModel>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

using KC = KestrovaConstants;
using kestrova::test::app;
using kestrova::test::centreInWindow;
using kestrova::test::findItem;
using kestrova::test::QmlScene;

namespace {

// Answers the folder for the saved pictures. The build's definition wins; otherwise the path is
// taken from the program's own folder, so it does not depend on the directory the test was started
// in. The folder is not made here: initTestCase() does that, and keepPicture() relies on it.
QString artefactDir()
{
#ifdef KESTROVA_ARTEFACT_DIR
    return QStringLiteral(KESTROVA_ARTEFACT_DIR);
#else
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../artefacts"));
#endif
}

// The form in which the dialogs and the helper pass identifiers. QUuid's default text has braces,
// so comparing toString() with an answer of a dialog would not match even for the same identifier.
QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

// A book of its own, named "Book 500", whose name three favourites already carry with the counts the dialog
// would propose.
constexpr int g_book = 500;
// The tests expect exactly this text as the name of book g_book, both in the section line ("Book
// 500 • Первый текст") and in the proposed titles, so it has to change together with the number.
const QString g_bookName = QStringLiteral("Book 500");
const QString g_bookSection = QStringLiteral("500-1");
// The identifiers are fixed so that tests can name a record without searching for it. Favourites
// end in 1 to 8 and the two folders in f1 and f2; the ending 9 is taken by a favourite that
// editOpensOnAFavoriteWithoutItsSection() adds for itself. A new record needs an ending not yet in
// use.
const QUuid g_favoriteBook = QUuid(QStringLiteral("{5b2f6a10-7c11-4e0a-9a51-000000000001}"));
const QUuid g_favoriteBook2 = QUuid(QStringLiteral("{5b2f6a10-7c11-4e0a-9a51-000000000002}"));
const QUuid g_favoriteBook3 = QUuid(QStringLiteral("{5b2f6a10-7c11-4e0a-9a51-000000000003}"));
// Free to change and delete, each by one test only: the note pop-up's deletion, the deletion of a folder with a
// favourite in it, the pop-up's titles and notes.
const QUuid g_favoriteSpare = QUuid(QStringLiteral("{5b2f6a10-7c11-4e0a-9a51-000000000004}"));
// Gone once the "with a favourite" row of deleteAsksOnlyForAFolderWithContent() has run: it is
// moved into a new folder and deleted along with it.
const QUuid g_favoriteToMove = QUuid(QStringLiteral("{5b2f6a10-7c11-4e0a-9a51-000000000005}"));
// Rewritten by each row of notePopupShowsTitleAndNote(), so after that test neither its title nor
// its note is the one stored below.
const QUuid g_favoriteShown = QUuid(QStringLiteral("{5b2f6a10-7c11-4e0a-9a51-000000000006}"));

// Notes > Общая > Вложенная, with one favourite in each of the two: what the import test sends.
const QUuid g_folderShared = QUuid(QStringLiteral("{5b2f6a10-7c11-4e0a-9a51-0000000000f1}"));
const QUuid g_folderSharedInner = QUuid(QStringLiteral("{5b2f6a10-7c11-4e0a-9a51-0000000000f2}"));
// Exported by three tests, which import copies or nothing at all; this record and its folder stay
// in place throughout.
const QUuid g_favoriteShared = QUuid(QStringLiteral("{5b2f6a10-7c11-4e0a-9a51-000000000007}"));
const QUuid g_favoriteSharedInner = QUuid(QStringLiteral("{5b2f6a10-7c11-4e0a-9a51-000000000008}"));

// Takes the database as a parameter, as addFavorite() does, because both run while the library
// file is being written, before the application's runtime has opened it.
void addFolder(KestrovaDB &db, const QUuid &uuid, const QUuid &parent, const QString &name)
{
    FavoriteFolder folder;
    folder.setUuid(uuid);
    folder.setParentUuid(parent);
    folder.setName(name);
    folder.setTimeOfChange(5000);
    db.insertFavoriteFolder(folder);
}

// Each marks the first four characters of the section, the book's name: a passage the import can check.
void addFavorite(KestrovaDB &db, const QUuid &uuid, const QUuid &folder, const QString &title)
{
    // A null folder identifier puts the favourite in no folder, which the dialogs show as selected
    // under "Всё избранное".
    Favorite favorite;
    favorite.setUuid(uuid);
    favorite.setFolderUuid(folder);
    favorite.setBookId(g_book);
    favorite.setLanguage(KC::Russian);
    SelectedPosition start;
    // Slug and code carry the same text here, yet they are separate fields:
    // editOpensOnAFavoriteWithoutItsSection() later empties the code and keeps a slug.
    start.setSectionSlug(QStringLiteral("500-1"));
    start.setSectionCode(g_bookSection);
    start.setSectionIndex(0);
    start.setOffset(0);
    // Copied before its offset changes, so both ends name the same section. The passage runs from
    // 0 to 4, the length of the stored text "Book"; a change of that text needs the end offset
    // changed with it.
    SelectedPosition end = start;
    end.setOffset(4);
    favorite.setStartSelectedPosition(start);
    favorite.setEndSelectedPosition(end);
    favorite.setTitle(title);
    // Built from the title, so each favourite has a note of its own, such as "note of Общее", and
    // a mixed-up record shows in a comparison.
    favorite.setNote(QStringLiteral("note of ") + title);
    favorite.setFavoriteText(QStringLiteral("Book"));
    // A fixed, very early time: a change made through the helper during a test is expected to
    // carry a later one, which editOpensOnAFavoriteWithoutItsSection() compares.
    favorite.setTimeOfChange(5000);
    db.insertFavorite(favorite);
}

// Handed to LibraryFixture::createFile() to add to the hand-made library. The three favourites
// named after the book are spread over Notes and no folder, so a proposal of "Book 500 4" shows
// that titles are looked up across folders. Folders are added from the outside in, each after its
// parent.
void addBookWithFavorites(KestrovaDB &db)
{
    LibraryFixture::addBook(db, g_book, KC::Russian, {QStringLiteral("Первый текст"), QStringLiteral("Второй")});
    addFavorite(db, g_favoriteBook, LibraryFixture::g_folderNotes, g_bookName);
    addFavorite(db, g_favoriteBook2, QUuid(), g_bookName + QStringLiteral(" 2"));
    addFavorite(db, g_favoriteBook3, QUuid(), g_bookName + QStringLiteral(" 3"));
    addFavorite(db, g_favoriteSpare, QUuid(), QStringLiteral("Запасное"));
    addFavorite(db, g_favoriteToMove, QUuid(), QStringLiteral("Переносимое"));
    addFavorite(db, g_favoriteShown, QUuid(), QStringLiteral("Показанное"));
    addFolder(db, g_folderShared, LibraryFixture::g_folderNotes, QStringLiteral("Общая"));
    addFolder(db, g_folderSharedInner, g_folderShared, QStringLiteral("Вложенная"));
    addFavorite(db, g_favoriteShared, g_folderShared, QStringLiteral("Общее"));
    addFavorite(db, g_favoriteSharedInner, g_folderSharedInner, QStringLiteral("Вложенное"));
}

// The first visible item at or below root that passes the test: the rows of a file dialog are found by what they
// show, as a reader finds them.
QQuickItem *findShown(QQuickItem *root, const std::function<bool(QQuickItem *)> &test)
{
    // A hidden item ends the search of its whole branch, so nothing inside a closed or folded part
    // can be found. A null root is accepted and gives null, which also keeps null away from the
    // test function.
    if (!root || !root->isVisible())
        return nullptr;
    if (test(root))
        return root;
    // The search goes depth first and tries a parent before its children, so where both match, the
    // outer item is the answer. The const copy keeps the loop from detaching the list.
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findShown(child, test))
            return found;
    }
    return nullptr;
}

// The row of a file dialog's list that stands for the file of the name.
QQuickItem *fileRow(QQuickItem *root, const QString &fileName)
{
    // The class is checked by name, which needs no private Qt header. An item without a fileName
    // property reads as an empty string and so cannot match a real name. Folders are found in the
    // same way as files, as the tests do with "Книги".
    return findShown(root, [&](QQuickItem *item) {
        return item->inherits("QQuickAbstractButton") && item->property("fileName").toString() == fileName;
    });
}

// Makes two sets of favourites comparable whatever order they were read in. Duplicates stay, and a
// favourite without a title counts as an empty string, so the length of the list is still the
// number of favourites.
QStringList sortedTitles(const std::vector<std::shared_ptr<Favorite>> &favorites)
{
    QStringList titles;
    for (const auto &favorite : favorites)
        titles << favorite->title().value_or(QString());
    titles.sort();
    return titles;
}

// The library the running application uses, so a test sees what a dialog has just stored. The
// pointer is dereferenced without a check; call it only after initTestCase() has run
// app()->init().
KestrovaDB &db()
{
    return *app()->db();
}

} // namespace

// The favourite dialog, its folder tree, the two import dialogs and the note pop-up over the application's
// own runtime, opened on the hand-made library (folders Чтение > Stihi ātman and Notes) with a book "Book 500"
// whose name three favourites already carry.
class TestFavoriteDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test recognises these four names: the first and last run once around the whole set, while
    // init() and cleanup() run around each test and, for a test with data, around each of its
    // rows.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // per row and reads its columns with QFETCH. The names in both must agree, as must the types.
    void initSuggestsAFreeTitle_data();
    void initSuggestsAFreeTitle();
    void initOfASectionOfAnotherBookStops();
    void duplicateTitleWarnsOnceThenSaves();
    void refusedSaves_data();
    void refusedSaves();
    void editModeOpensOnTheStoredFavorite_data();
    void editModeOpensOnTheStoredFavorite();
    void editOpensOnAFavoriteWithoutItsSection();
    void editProposesATitleFreeOfOthers_data();
    void editProposesATitleFreeOfOthers();

    void treeAnswersTheSelectedFolder_data();
    void treeAnswersTheSelectedFolder();
    void selectFolderWalksDownThePath_data();
    void selectFolderWalksDownThePath();
    void doubleClickFoldsAndUnfolds();
    void createdFolderIsNamedInPlace_data();
    void createdFolderIsNamedInPlace();
    void renameFromTheMenu_data();
    void renameFromTheMenu();
    void deleteAsksOnlyForAFolderWithContent_data();
    void deleteAsksOnlyForAFolderWithContent();

    void importChosenFileIntoANewFolder();
    void fileChosenInTheDialogsIsWrittenAndImportedBack_data();
    void fileChosenInTheDialogsIsWrittenAndImportedBack();
    void fileDialogGoesWhereTheReaderSays();
    void importNeedsAFolderAndAReadableFile();

    void notePopupShowsTitleAndNote_data();
    void notePopupShowsTitleAndNote();
    // Has to stay after editProposesATitleFreeOfOthers(): it deletes g_favoriteSpare, which that
    // test opens.
    void notePopupEditsAndDeletes();

private:
    QQuickWindow *dialog(const QString &file);
    // Shows a dialog made by dialog() and waits until it takes the keyboard.
    bool show(QQuickWindow *window);
    // The favourite dialog in Edit mode, filled and shown as the main window does for "Редактировать";
    // null where a step fails.
    QQuickWindow *editDialog(const QVariantMap &info);
    QQuickItem *child(QQuickWindow *window, const char *name) const;
    // The click helpers return nothing because QVERIFY leaves the function with a bare return.
    // Helpers that answer a value cannot use it and report failure as null, false or -1 instead,
    // which the calling test then checks.
    void click(QQuickWindow *window, const char *name);
    void click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton);
    void typeText(QQuickWindow *window, const QString &text);
    void keepPicture(QQuickWindow *window, const QString &name);

    // The favourite dialog in Add mode on the first section of Book 500, initialised and shown.
    QQuickWindow *addDialog();

    // The folder tree of a dialog and its rows.
    QQuickItem *tree(QQuickWindow *window) const { return child(window, "favoritesCatalogTree"); }
    QAbstractItemModel *rows(QQuickItem *tree) const;
    QVariant rowData(QQuickItem *tree, int row, const char *role) const;
    QStringList labels(QQuickItem *tree) const;
    int rowOf(QQuickItem *tree, const QString &label) const;
    QQuickItem *rowItem(QQuickItem *tree, int row) const;
    QString selectedFolder(QQuickItem *tree) const;
    bool selectFolder(QQuickItem *tree, const QString &folderUuid) const;
    // Clicks the create-folder row below the parent's row (-1: the top level) and answers the new row.
    int createFolder(QQuickItem *tree, int parentRow);
    QQuickItem *menuItem(QQuickItem *tree, const char *name) const;
    QQuickItem *editor(QQuickItem *tree, int row) const;

    // Owns the QML engine side and the host window for the whole run. It is made after the runtime
    // is up and released by cleanupTestCase().
    std::unique_ptr<QmlScene> m_scene;
    // What a test has created and cleanup() has to delete. QPointer turns null when an object is
    // destroyed earlier by someone else, so it is not deleted twice; a null from a dialog that
    // could not be made does no harm either.
    QList<QPointer<QObject>> m_made;
};

// The order matters: the QML types are registered before any QML is loaded, the account is chosen
// before its file path is asked for, and the file is written before app()->init() opens it. A file
// written later would not be the one the running application reads.
void TestFavoriteDialogs::initTestCase()
{
    ProgramEntry::registerQmlTypes(*app());
    // The tests compare titles, buttons and messages with Russian texts letter by letter, so the
    // language is set before the first dialog is made.
    app()->translatorMngr()->setLanguage(KC::Russian);
    // The runtime a sign-in opens, on the hand-made library written where the account's library lives.
    KestrovaText::initTextTables();
    app()->locationInfo()->selectLegacyAccountLibrary(QStringLiteral("favorites@example.org"));
    const QString path = app()->locationInfo()->getDBFilePath();
    // The folder of the library may not exist yet. mkpath() also succeeds when it already does.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    LibraryFixture::createFile(path, addBookWithFavorites);
    app()->init(std::this_thread::get_id());
    // The tests call through favoriteHelper() without checking it, so a missing one stops the run
    // here rather than crashing later.
    QVERIFY(app()->favoriteHelper());
    QVERIFY(QDir().mkpath(artefactDir()));

    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    QVERIFY(m_scene->showWindow(QRect(40, 20, 900, 700), QmlScene::Wait::Exposed));
}

void TestFavoriteDialogs::init()
{
    // Drops warnings left from the setup or from the previous test, so that cleanup() charges a
    // test only with its own.
    m_scene->warnings().clear();
}

void TestFavoriteDialogs::cleanup()
{
    // The dialogs are deleted before the warnings are read, so a binding that complains while its
    // dialog is torn down counts as well. This runs after a failed test too, which keeps its
    // windows from taking the keyboard from the next one.
    for (const QPointer<QObject> &made : std::as_const(m_made))
        delete made.data();
    m_made.clear();
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

void TestFavoriteDialogs::cleanupTestCase()
{
    // Ends the scene while the application its QML refers to is still running, instead of leaving
    // that to the destruction of the test object.
    m_scene.reset();
}

// --- helpers -------------------------------------------------------------------------------------------------

QQuickWindow *TestFavoriteDialogs::dialog(const QString &file)
{
    // Loads the dialog from the program's resources, so "FavoriteDlg.qml" becomes
    // qrc:/dialog/FavoriteDlg.qml. The result is recorded before anyone checks it, and may be
    // null; callers test it before they set properties. Showing is left to show(), since most
    // dialogs must be filled first.
    QQuickWindow *window = m_scene->createDialog(QUrl(QStringLiteral("qrc:/dialog/") + file));
    m_made << window;
    return window;
}

bool TestFavoriteDialogs::show(QQuickWindow *window)
{
    // open() is a function of the QML object, so it is called by name. Activation is asked for and
    // waited for because items get active focus, and with it the keys, only in the active window;
    // false means it did not come within Qt Test's default wait.
    QMetaObject::invokeMethod(window, "open");
    window->requestActivate();
    return QTest::qWaitForWindowActive(window);
}

QQuickWindow *TestFavoriteDialogs::editDialog(const QVariantMap &info)
{
    QQuickWindow *window = dialog(QStringLiteral("FavoriteDlg.qml"));
    if (!window)
        return nullptr;
    // The number 1 selects Edit; addDialog() leaves the property alone and gets Add. This and the
    // four properties below are set before init(), which answers for the book and section they
    // name.
    window->setProperty("mode", 1);
    window->setProperty("favoriteUuid", info.value("uuid"));
    window->setProperty("language", info.value("language"));
    window->setProperty("bookId", info.value("bookId"));
    window->setProperty("sectionCode", info.value("sectionCode"));
    QVariant answer;
    QMetaObject::invokeMethod(window, "init", Q_RETURN_ARG(QVariant, answer));
    // A QML function that could not be called leaves the variant invalid, and that reads as false,
    // so a missing function and a refusal both end here.
    if (!answer.toBool())
        return nullptr;
    // The title, note and folder follow init() because init() empties the fields and returns the
    // tree to its top; set earlier, they would be lost.
    QMetaObject::invokeMethod(window, "setFavoriteTitle", Q_ARG(QVariant, info.value("title")));
    QMetaObject::invokeMethod(window, "setFavoriteNote", Q_ARG(QVariant, info.value("note")));
    QMetaObject::invokeMethod(window, "setFavoriteFolderUuid", Q_RETURN_ARG(QVariant, answer),
                              Q_ARG(QVariant, info.value("folderUuid")));
    // The folder could not be found in the tree. Going on would show the dialog with some other
    // folder selected.
    if (!answer.toBool())
        return nullptr;
    return show(window) ? window : nullptr;
}

// Searches below the content item of the window. A menu or pop-up is drawn in an overlay beside
// that item, so it is not found here; menuItem() is for those.
QQuickItem *TestFavoriteDialogs::child(QQuickWindow *window, const char *name) const
{
    return findItem(window->contentItem(), QLatin1String(name));
}

void TestFavoriteDialogs::click(QQuickWindow *window, const char *name)
{
    QQuickItem *item = child(window, name);
    // The name doubles as the message, so a failure tells which control was missing, hidden or
    // disabled. The check also keeps a null item from the call below.
    QVERIFY2(item && item->isVisible() && item->isEnabled(), name);
    click(item);
}

void TestFavoriteDialogs::click(QQuickItem *item, Qt::MouseButton button)
{
    QVERIFY(item && item->window());
    // Laid out first: a row or button sized by its layout has no size before the window's next polish.
    QTRY_VERIFY(item->width() > 0 && item->height() > 0);
    // The event goes to the window that the item is in, not to one passed in, so the same helper
    // serves the host window, the dialogs and the questions they open.
    QTest::mouseClick(item->window(), button, {}, centreInWindow(item));
}

void TestFavoriteDialogs::typeText(QQuickWindow *window, const QString &text)
{
    // Each character is sent as an event that carries its text, with no key code, because Cyrillic
    // letters have no Qt key to press. The text lands in whatever item has the focus, and replaces
    // its selection, so callers wait for the focus first. An empty string sends nothing.
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(character), Qt::NoModifier);
}

void TestFavoriteDialogs::keepPicture(QQuickWindow *window, const QString &name)
{
    // Grabs what the window currently shows and writes it under the given name, replacing an
    // earlier picture of that name. Rows of one test that use the same name therefore leave only
    // the last picture.
    const QImage picture = window->grabWindow();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(QDir(artefactDir()).absoluteFilePath(name)));
}

QQuickWindow *TestFavoriteDialogs::addDialog()
{
    QQuickWindow *window = dialog(QStringLiteral("FavoriteDlg.qml"));
    if (!window)
        return nullptr;
    window->setProperty("bookId", g_book);
    window->setProperty("language", int(KC::Russian));
    window->setProperty("sectionCode", g_bookSection);
    QVariant initialised;
    QMetaObject::invokeMethod(window, "init", Q_RETURN_ARG(QVariant, initialised));
    // show() is reached only when init() said yes, so a dialog that could not be set up is never
    // opened. The caller gets null and the window is still deleted by cleanup().
    if (!initialised.toBool() || !show(window))
        return nullptr;
    return window;
}

QAbstractItemModel *TestFavoriteDialogs::rows(QQuickItem *tree) const
{
    // The view shows this proxy and not the folder model behind it, so row numbers here match the
    // view's currentIndex and leave out what is inside folded folders.
    return qobject_cast<QAbstractItemModel *>(tree->property("proxyModel").value<QObject *>());
}

QVariant TestFavoriteDialogs::rowData(QQuickItem *tree, int row, const char *role) const
{
    QAbstractItemModel *model = rows(tree);
    // roleNames() maps numbers to names, so the name is looked up in reverse, with -1 where no
    // role has it. An unknown role then gives an invalid value, which reads as false, 0 or an
    // empty string, so a misspelt role does not announce itself.
    const int key = model->roleNames().key(role, -1);
    return key < 0 ? QVariant() : model->data(model->index(row, 0), key);
}

// Lists the rows as they stand now, from top to bottom. A sub-folder of a folded folder is not
// among them, which is how the tests see that a folder was closed.
QStringList TestFavoriteDialogs::labels(QQuickItem *tree) const
{
    QStringList result;
    for (int row = 0; row < rows(tree)->rowCount(); ++row)
        result << rowData(tree, row, "display").toString();
    return result;
}

int TestFavoriteDialogs::rowOf(QQuickItem *tree, const QString &label) const
{
    // Gives the first row with the label, or -1. "Создать папку" appears once in each open level,
    // so that label finds only the topmost; createFolder() goes by depth instead.
    return int(labels(tree).indexOf(label));
}

QQuickItem *TestFavoriteDialogs::rowItem(QQuickItem *tree, int row) const
{
    // A view makes items only for rows near its visible part. Pending model changes are applied
    // first, then the row is scrolled to the top (mode 0, ListView.Beginning), and only then is
    // there an item to ask for. The scrolling can move other rows, so take an item's position
    // after this call and fetch the item anew rather than keeping it.
    QMetaObject::invokeMethod(tree, "forceLayout");
    QMetaObject::invokeMethod(tree, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0));
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(tree, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
    return item;
}

// The answer is the folder's identifier as text, an empty string for "Всё избранное", or
// "not_select_favorite_folder" when no row is current. QUuid::fromString() gives null for the last
// two, which the tests use to tell a real folder.
QString TestFavoriteDialogs::selectedFolder(QQuickItem *tree) const
{
    QVariant answer;
    QMetaObject::invokeMethod(tree, "getSelectedFolderUuid", Q_RETURN_ARG(QVariant, answer));
    return answer.toString();
}

// False means that the folder was not found. On success the folders above it have been opened, so
// row numbers read before the call may no longer hold.
bool TestFavoriteDialogs::selectFolder(QQuickItem *tree, const QString &folderUuid) const
{
    QVariant answer;
    QMetaObject::invokeMethod(tree, "selectFolder", Q_RETURN_ARG(QVariant, answer), Q_ARG(QVariant, folderUuid));
    return answer.toBool();
}

int TestFavoriteDialogs::createFolder(QQuickItem *tree, int parentRow)
{
    int createRow = -1;
    // Sub-folders lie one level deeper than their parent. For a parent at depth 0 the row wanted
    // has depth 1; for -1 it has depth 0 and the scan starts at row 0.
    const int depth = parentRow < 0 ? 0 : rowData(tree, parentRow, "depth").toInt() + 1;
    for (int row = parentRow + 1; row < rows(tree)->rowCount(); ++row) {
        // Takes the first create row of the right depth below the parent. The parent must already
        // be open: a closed one has no such row, and the scan would run on to that of the next
        // open folder at the same level, or find none.
        if (rowData(tree, row, "isCreateFolderItem").toBool() && rowData(tree, row, "depth").toInt() == depth) {
            createRow = row;
            break;
        }
    }
    if (createRow < 0)
        return -1;
    // Counted before the click, because success is judged by exactly one more row. Anything else,
    // such as a folder that was not stored, gives -1.
    const int before = rows(tree)->rowCount();
    QQuickItem *item = rowItem(tree, createRow);
    if (!item)
        return -1;
    // Clicked directly and not through click(), whose checks would leave that helper only and not
    // tell this function that the click did not happen.
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centreInWindow(item));
    if (rows(tree)->rowCount() != before + 1)
        return -1;
    // A new folder becomes the current row, so this is where it went. Its name is then open for
    // editing: a caller types a name or presses Return to end the edit.
    return tree->property("currentIndex").toInt();
}

QQuickItem *TestFavoriteDialogs::menuItem(QQuickItem *tree, const char *name) const
{
    // Menus belong to the overlay, which lies beside the content item and not within it. Climbing
    // to the topmost parent gives a root above both.
    QQuickItem *root = tree->window()->contentItem();
    while (root->parentItem())
        root = root->parentItem();
    return findItem(root, QLatin1String(name));
}

// Answers null while the row's name is not being edited, so the tests wait for the start and the
// end of an edit by asking again. The row is looked up on each call because the view may have made
// a new item for it.
QQuickItem *TestFavoriteDialogs::editor(QQuickItem *tree, int row) const
{
    return findItem(rowItem(tree, row), QStringLiteral("folderNameEditor"));
}

// --- the favourite dialog ---------------------------------------------------------------------------------

void TestFavoriteDialogs::initSuggestsAFreeTitle_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("sectionCode");
    QTest::addColumn<QString>("sectionPath");
    QTest::addColumn<QString>("suggested");

    // Book, Book 2 and Book 3 are taken.
    QTest::newRow("name taken three times")
        << g_book << int(KC::Russian) << g_bookSection << QStringLiteral("Book 500 • Первый текст")
        << QStringLiteral("Book 500 4");
    // No favourite carries this book's name, so it is proposed bare. Counting starts at 2: there
    // is no "Notes of a Life 1".
    QTest::newRow("name free") << LibraryFixture::g_article << int(KC::English) << QStringLiteral("a1")
                               << QStringLiteral("Notes of a Life • Early Years") << QStringLiteral("Notes of a Life");
}

// init() names the section, proposes the book's name with the first free count, and starts from empty fields
// on the top of the folder tree, whatever the dialog held before; the proposal goes into the title on a click.
void TestFavoriteDialogs::initSuggestsAFreeTitle()
{
    QFETCH(int, bookId);
    QFETCH(int, language);
    QFETCH(QString, sectionCode);
    QFETCH(QString, sectionPath);
    QFETCH(QString, suggested);

    QQuickWindow *window = dialog(QStringLiteral("FavoriteDlg.qml"));
    QVERIFY(window);
    window->setProperty("bookId", bookId);
    window->setProperty("language", language);
    window->setProperty("sectionCode", sectionCode);
    // Left over from an earlier use of the dialog.
    QMetaObject::invokeMethod(window, "setFavoriteTitle", Q_ARG(QVariant, QStringLiteral("old")));
    QMetaObject::invokeMethod(window, "setFavoriteNote", Q_ARG(QVariant, QStringLiteral("old note")));
    // Set by hand so that the check below proves that init() clears the warning, and not merely
    // that a new dialog starts without one.
    child(window, "titleField")->setProperty("error", true);
    QVariant initialised;
    QMetaObject::invokeMethod(window, "init", Q_RETURN_ARG(QVariant, initialised));
    QVERIFY(initialised.toBool());
    QVERIFY(show(window));

    QCOMPARE(window->title(), QStringLiteral("Добавить в избранное"));
    QQuickItem *section = child(window, "sectionLabel");
    QCOMPARE(section->property("text").toString(), sectionPath);
    // With plain text a name that contains markup is shown as it was written. The same holds for
    // the label of the proposal below.
    QCOMPARE(section->property("textFormat").toInt(), int(Qt::PlainText));
    QQuickItem *suggestion = child(window, "suggestionButton");
    QCOMPARE(suggestion->property("text").toString(), suggested);
    QQuickItem *suggestionLabel = findItem(suggestion, QStringLiteral("label"));
    QCOMPARE(suggestionLabel->property("text").toString(), suggested);
    QCOMPARE(suggestionLabel->property("textFormat").toInt(), int(Qt::PlainText));
    // Shown whole where there is room for it.
    QVERIFY(!suggestionLabel->property("truncated").toBool());
    QCOMPARE(child(window, "titleField")->property("text").toString(), QString());
    QCOMPARE(child(window, "titleField")->property("error").toBool(), false);
    QCOMPARE(child(window, "noteField")->property("text").toString(), QString());
    // Row 0 is "Всё избранное", so a favourite saved without touching the tree goes into no
    // folder.
    QCOMPARE(tree(window)->property("currentIndex").toInt(), 0);

    click(window, "suggestionButton");
    QVariant title;
    QMetaObject::invokeMethod(window, "getFavoriteTitle", Q_RETURN_ARG(QVariant, title));
    QCOMPARE(title.toString(), suggested);
    // One picture is enough for the two rows. The tag is compared as a QByteArray, since comparing
    // two char pointers would compare addresses.
    if (QTest::currentDataTag() == QByteArray("name taken three times"))
        keepPicture(window, QStringLiteral("favoritedlg-add.png"));
}

// A section that is not in the book: nothing is set up, and the failure has been shown.
void TestFavoriteDialogs::initOfASectionOfAnotherBookStops()
{
    // The spy is made before init(), or an error raised during that call would be missed. The
    // count is waited for below in case the message arrives through the event loop.
    QSignalSpy errors(app(), &Kestrova::errorMessage);
    QQuickWindow *window = dialog(QStringLiteral("FavoriteDlg.qml"));
    QVERIFY(window);
    window->setProperty("bookId", g_book);
    window->setProperty("language", int(KC::Russian));
    window->setProperty("sectionCode", QStringLiteral("1.1.1"));
    QVariant initialised;
    QMetaObject::invokeMethod(window, "init", Q_RETURN_ARG(QVariant, initialised));
    QVERIFY(!initialised.toBool());
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(window->property("sectionPath").toString(), QString());
    QCOMPARE(window->property("suggestedTitle").toString(), QString());
}

// The title of another favourite: the first press only warns under the field, a change of the title takes the
// warning away (so the next press warns again), and a press with the warning shown saves.
void TestFavoriteDialogs::duplicateTitleWarnsOnceThenSaves()
{
    // Follows the save button through its three outcomes: a warning, a second warning after the
    // title changed, and the save. The count of accepted tells them apart: 0, 0 and then 1.
    QQuickWindow *window = addDialog();
    QVERIFY(window);
    // The signal is named as text because it is reached through a plain QQuickWindow pointer,
    // which has no accepted() for the compiler to take the address of.
    QSignalSpy accepted(window, SIGNAL(accepted()));
    QQuickItem *titleField = child(window, "titleField");
    QQuickItem *warning = findItem(titleField, QStringLiteral("errorLabel"));
    QVERIFY(warning);

    // The spaces around the title are part of the case: it must still count as the stored "Первый
    // стих". The note gets line breaks and spaces, and is expected back as "моя заметка".
    QMetaObject::invokeMethod(window, "setFavoriteTitle", Q_ARG(QVariant, QStringLiteral("  Первый стих ")));
    QMetaObject::invokeMethod(window, "setFavoriteNote", Q_ARG(QVariant, QStringLiteral("\n моя заметка \n")));
    QVERIFY(!warning->isVisible());
    click(window, "saveButton");
    QCOMPARE(accepted.count(), 0);
    QVERIFY(window->isVisible());
    QVERIFY(warning->isVisible());
    QCOMPARE(warning->property("text").toString(),
             QStringLiteral("Закладка с таким именем уже существует.\nСоветуем использовать уникальные имена"));
    keepPicture(window, QStringLiteral("favoritedlg-duplicate.png"));

    // Typed: the warning goes with the first key.
    QQuickItem *field = findItem(titleField, QStringLiteral("field"));
    click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    // The click puts the cursor somewhere in the text. End moves it behind the last character, so
    // Backspace surely has something to delete.
    QTest::keyClick(window, Qt::Key_End);
    QTest::keyClick(window, Qt::Key_Backspace);
    QVERIFY(!warning->isVisible());
    // The new title is taken as well. Had the dialog only remembered that it warned once, the next
    // press would save; it has to warn again for the new title.
    QMetaObject::invokeMethod(window, "setFavoriteTitle", Q_ARG(QVariant, QStringLiteral("Диапазон")));
    click(window, "saveButton");
    QCOMPARE(accepted.count(), 0);
    QVERIFY(warning->isVisible());

    click(window, "saveButton");
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!window->isVisible());
    QVariant value;
    QMetaObject::invokeMethod(window, "getFavoriteTitle", Q_RETURN_ARG(QVariant, value));
    QCOMPARE(value.toString(), QStringLiteral("Диапазон"));
    QMetaObject::invokeMethod(window, "getFavoriteNote", Q_RETURN_ARG(QVariant, value));
    QCOMPARE(value.toString(), QStringLiteral("моя заметка"));
    QMetaObject::invokeMethod(window, "getFavoriteFolderUuid", Q_RETURN_ARG(QVariant, value));
    // Nothing was selected in the tree, so the folder is the empty text that stands for "Всё
    // избранное".
    QCOMPARE(value.toString(), QString());
}

void TestFavoriteDialogs::refusedSaves_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("folderSelected");
    QTest::addColumn<QString>("message");

    QTest::newRow("blank title") << QStringLiteral("   ") << true
                                 << QStringLiteral("Нужно указать заголовок для избранного!");
    // The title is valid and unused in this row, so the missing folder is the only reason left to
    // refuse.
    QTest::newRow("no folder") << QStringLiteral("Новое") << false
                               << QStringLiteral("Не выбрана папка для избранного!");
}

// Without a title or a folder the dialog tells why and stays open, press after press.
void TestFavoriteDialogs::refusedSaves()
{
    QFETCH(QString, title);
    QFETCH(bool, folderSelected);
    QFETCH(QString, message);

    QQuickWindow *window = addDialog();
    QVERIFY(window);
    QSignalSpy accepted(window, SIGNAL(accepted()));
    QSignalSpy warnings(app(), &Kestrova::warningMessage);
    QMetaObject::invokeMethod(window, "setFavoriteTitle", Q_ARG(QVariant, title));
    if (!folderSelected)
        tree(window)->setProperty("currentIndex", -1);
    // Two presses set this refusal apart from the warning about a duplicate, where the second
    // press saves. Here each press brings one more message, so the count equals the number of the
    // press.
    for (int press = 1; press <= 2; ++press) {
        click(window, "saveButton");
        QCOMPARE(warnings.count(), press);
        QCOMPARE(warnings.last().at(1).toString(), message);
        QCOMPARE(accepted.count(), 0);
        QVERIFY(window->isVisible());
    }
    if (title.trimmed().isEmpty())
        QCOMPARE(warnings.last().at(0).toString(), QStringLiteral("Kestrova"));
    // The label under the field belongs to the duplicate warning. These refusals are told by a
    // message of the application and must leave it hidden.
    QVERIFY(!findItem(child(window, "titleField"), QStringLiteral("errorLabel"))->isVisible());
}

void TestFavoriteDialogs::editModeOpensOnTheStoredFavorite_data()
{
    QTest::addColumn<QUuid>("favorite");
    QTest::addColumn<QString>("newTitle");
    // The number of the press that saves: 1 when nothing stands in the way, 2 when the first press
    // only warns about a title that another favourite has.
    QTest::addColumn<int>("pressesToSave");

    using namespace LibraryFixture;
    QTest::newRow("own title kept") << g_favoriteVersesRange << QString() << 1;
    QTest::newRow("title of another favourite") << g_favoriteVersesRange << QStringLiteral("Первый стих") << 2;
    QTest::newRow("favourite in no folder") << g_favoriteLoose << QString() << 1;
}

// Opened as the main window opens it for "Редактировать": the stored title, note and folder (a nested one is
// reached by expanding its parents) come back as they were, and the favourite's own title is no duplicate.
void TestFavoriteDialogs::editModeOpensOnTheStoredFavorite()
{
    QFETCH(QUuid, favorite);
    QFETCH(QString, newTitle);
    QFETCH(int, pressesToSave);

    // Read through the helper in the form the QML side gets, so the texts put into the dialog and
    // those expected back come from one source. An empty map would mean that the favourite is not
    // in the library.
    const QVariantMap info = app()->favoriteHelper()->getFavoriteInfo(uuidText(favorite)).toMap();
    QVERIFY(!info.isEmpty());
    QQuickWindow *window = editDialog(info);
    QVERIFY(window);
    QCOMPARE(window->title(), QStringLiteral("Редактировать избранное"));

    QQuickItem *folders = tree(window);
    const QString folder = info.value("folderUuid").toString();
    QCOMPARE(selectedFolder(folders), folder);
    const int current = folders->property("currentIndex").toInt();
    if (!folder.isEmpty()) {
        // The nested folder must be visible and current: "Stihi ātman" at depth 1 below "Чтение",
        // whose row has to be open for that. This shows that the dialog walked down to it and did
        // not just remember an identifier.
        QCOMPARE(rowData(folders, current, "display").toString(), QStringLiteral("Stihi ātman"));
        QCOMPARE(rowData(folders, current, "depth").toInt(), 1);
        QVERIFY(rowData(folders, rowOf(folders, QStringLiteral("Чтение")), "isExpanded").toBool());
        keepPicture(window, QStringLiteral("favoritedlg-edit.png"));
    } else {
        QCOMPARE(current, 0);
    }

    QSignalSpy accepted(window, SIGNAL(accepted()));
    if (!newTitle.isEmpty())
        QMetaObject::invokeMethod(window, "setFavoriteTitle", Q_ARG(QVariant, newTitle));
    // Runs the presses that must not save. With pressesToSave at 1 the loop does nothing; with 2
    // it presses once, accepted stays at 0, and the press after it saves.
    for (int press = 1; press < pressesToSave; ++press)
        click(window, "saveButton");
    QCOMPARE(accepted.count(), 0);
    click(window, "saveButton");
    QCOMPARE(accepted.count(), 1);
    QVariant answer;
    QMetaObject::invokeMethod(window, "getFavoriteTitle", Q_RETURN_ARG(QVariant, answer));
    // Without a new title the stored one must come back unchanged. The note and the folder are
    // compared with the stored ones in each row, since nothing here edits them.
    QCOMPARE(answer.toString(), newTitle.isEmpty() ? info.value("title").toString() : newTitle);
    QMetaObject::invokeMethod(window, "getFavoriteNote", Q_RETURN_ARG(QVariant, answer));
    QCOMPARE(answer.toString(), info.value("note").toString());
    QMetaObject::invokeMethod(window, "getFavoriteFolderUuid", Q_RETURN_ARG(QVariant, answer));
    QCOMPARE(answer.toString(), folder);
}

void TestFavoriteDialogs::editProposesATitleFreeOfOthers_data()
{
    QTest::addColumn<QUuid>("favorite");
    QTest::addColumn<QString>("suggested");

    // Book 500, Book 500 2 and Book 500 3 are taken, the first by the favourite edited in the first row.
    QTest::newRow("titled as its book") << g_favoriteBook << g_bookName;
    // This favourite has a title of its own, so giving that up frees none of the book's names: the
    // bare name, 2 and 3 all belong to others, and 4 is the first left. In the row above the bare
    // name is the favourite's own and counts as free.
    QTest::newRow("titled otherwise") << g_favoriteSpare << g_bookName + QStringLiteral(" 4");
}

// Editing a favourite proposes a title as adding one would, save that the favourite's own title is free for it.
void TestFavoriteDialogs::editProposesATitleFreeOfOthers()
{
    QFETCH(QUuid, favorite);
    QFETCH(QString, suggested);

    const QVariantMap info = app()->favoriteHelper()->getFavoriteInfo(uuidText(favorite)).toMap();
    QVERIFY(!info.isEmpty());
    // The dialog is opened and read but not saved, so the favourite keeps its title for the tests
    // that follow.
    QQuickWindow *window = editDialog(info);
    QVERIFY(window);
    QCOMPARE(child(window, "suggestionButton")->property("text").toString(), suggested);
    QVERIFY(child(window, "suggestionButton")->isVisible());
}

// A favourite fetched from the account into a library that lacks its section keeps the section's slug but has no
// section code. The dialog opens on it all the same, with the section line and the proposal empty, and a move
// made in it is stored and goes to the account with the next run.
void TestFavoriteDialogs::editOpensOnAFavoriteWithoutItsSection()
{
    // A record for this test alone, added directly to the open library and deleted at the end. A
    // check that fails before then leaves it there for the later tests.
    const QUuid uuid(QStringLiteral("{5b2f6a10-7c11-4e0a-9a51-000000000009}"));
    addFavorite(db(), uuid, QUuid(), QStringLiteral("Без раздела"));
    // Names the parts to read along with the favourite. The slugs are among them because the item
    // built for the account at the end is checked for its section slug.
    const auto columns = KestrovaDB::SelectFavorites(KestrovaDB::SelectSlugs | KestrovaDB::SelectTitle
                                                     | KestrovaDB::SelectNote | KestrovaDB::SelectFavoriteText);
    auto stored = db().selectFavorite(uuid, columns);
    // These are copies: changing them does nothing to the favourite until they are set back. Both
    // ends are changed, so that start and end still name one section.
    SelectedPosition start = stored->startSelectedPosition();
    SelectedPosition end = stored->endSelectedPosition();
    start.setSectionSlug(QStringLiteral("not-in-this-library"));
    start.setSectionCode(QString());
    end.setSectionSlug(QStringLiteral("not-in-this-library"));
    end.setSectionCode(QString());
    stored->setStartSelectedPosition(start);
    stored->setEndSelectedPosition(end);
    // Written straight to the database and not through the helper, as the starting state of the
    // test and not as an edit by the user.
    db().updateFavorite(*stored);

    // As the main window opens it for "Редактировать".
    const QVariantMap info = app()->favoriteHelper()->getFavoriteInfo(uuidText(uuid)).toMap();
    QCOMPARE(info.value("sectionCode").toString(), QString());
    QQuickWindow *window = editDialog(info);
    QVERIFY(window);
    QCOMPARE(child(window, "sectionLabel")->property("text").toString(), QString());
    // With no section there is no book name to build a title from, so the button is hidden and not
    // just left empty.
    QVERIFY(!child(window, "suggestionButton")->isVisible());
    QCOMPARE(child(window, "titleField")->property("text").toString(), QStringLiteral("Без раздела"));

    // Moved into Notes and saved.
    QQuickItem *folders = tree(window);
    QVERIFY(selectFolder(folders, uuidText(LibraryFixture::g_folderNotes)));
    keepPicture(window, QStringLiteral("favoritedlg-edit-without-section.png"));
    QSignalSpy accepted(window, SIGNAL(accepted()));
    click(window, "saveButton");
    QCOMPARE(accepted.count(), 1);
    QVariant title;
    QVariant note;
    QVariant folder;
    QMetaObject::invokeMethod(window, "getFavoriteTitle", Q_RETURN_ARG(QVariant, title));
    QMetaObject::invokeMethod(window, "getFavoriteNote", Q_RETURN_ARG(QVariant, note));
    QMetaObject::invokeMethod(window, "getFavoriteFolderUuid", Q_RETURN_ARG(QVariant, folder));
    // The dialog only collects the values; storing them is the caller's part, done here as the
    // main window would. The spy is made just before that call, so the one signal counted below
    // comes from it.
    QSignalSpy changed(app()->favoriteHelper(), &FavoriteHelper::favoritesChanged);
    app()->favoriteHelper()->updateFavorite(uuidText(uuid), title.toString(), note.toString(), folder.toString());

    const auto moved = db().selectFavorite(uuid, columns);
    QCOMPARE(moved->folderUuid(), LibraryFixture::g_folderNotes);
    QCOMPARE(moved->title(), std::optional<QString>(QStringLiteral("Без раздела")));
    // The helper has to give the change a time later than the one read before the edit.
    QVERIFY(moved->timeOfChange() > stored->timeOfChange());
    // Announced to the sync scheduler, whose next run sends it as it is now: in Notes, under the section's slug.
    QCOMPARE(changed.size(), 1);
    // The item carries its data as JSON in a text, so it is parsed again before its fields can be
    // compared.
    const QJsonObject data =
        QJsonDocument::fromJson(FavoritesSyncApi::toItem(*moved).value("data").toString().toUtf8()).object();
    QCOMPARE(data.value("folderUuid").toString(), uuidText(LibraryFixture::g_folderNotes));
    QCOMPARE(data.value("startSelectedPosition").toObject().value("sectionSlug").toString(),
             QStringLiteral("not-in-this-library"));
    db().deleteFavorites({uuid});
}

// --- the folder tree ----------------------------------------------------------------------------------------

void TestFavoriteDialogs::treeAnswersTheSelectedFolder_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("answer");

    QTest::newRow("all favourites") << QStringLiteral("Всё избранное") << QString();
    QTest::newRow("folder") << QStringLiteral("Notes") << uuidText(LibraryFixture::g_folderNotes);
    // An empty label marks the row in which the selection is taken away instead of a click being
    // made.
    QTest::newRow("nothing") << QString() << QStringLiteral("not_select_favorite_folder");
}

// After init the tree lists the top level, collapsed, with "all favourites" selected; a clicked row becomes
// the answer.
void TestFavoriteDialogs::treeAnswersTheSelectedFolder()
{
    QFETCH(QString, label);
    QFETCH(QString, answer);

    QQuickWindow *window = addDialog();
    QVERIFY(window);
    QQuickItem *folders = tree(window);
    // Expanded before; init folds everything again.
    QVERIFY(selectFolder(folders, uuidText(LibraryFixture::g_folderVerses)));
    QMetaObject::invokeMethod(folders, "init");
    QStringList top = labels(folders);
    QCOMPARE(top.mid(0, 2), (QStringList{QStringLiteral("Всё избранное"), QStringLiteral("Создать папку")}));
    // The order of the folders is not part of this test, so they are sorted before the comparison.
    // The check above must come first: it proves that there are two rows to skip, without which
    // begin() + 2 would lie past the end.
    std::sort(top.begin() + 2, top.end());
    QCOMPARE(top.mid(2), (QStringList{QStringLiteral("Notes"), QStringLiteral("Чтение")}));
    QCOMPARE(folders->property("currentIndex").toInt(), 0);

    if (label.isEmpty()) {
        folders->setProperty("currentIndex", -1);
    } else {
        const int row = rowOf(folders, label);
        click(rowItem(folders, row));
        QCOMPARE(folders->property("currentIndex").toInt(), row);
    }
    QCOMPARE(selectedFolder(folders), answer);
}

void TestFavoriteDialogs::selectFolderWalksDownThePath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("selected");

    using namespace LibraryFixture;
    QTest::newRow("none: all favourites") << QString() << true << QStringLiteral("Всё избранное");
    QTest::newRow("top level") << uuidText(g_folderNotes) << true << QStringLiteral("Notes");
    QTest::newRow("nested") << uuidText(g_folderVerses) << true << QStringLiteral("Stihi ātman");
    // The same identifier in another spelling, with braces and capitals. It must find the same
    // folder, so the tree may not compare identifiers as plain text.
    QTest::newRow("braced, upper case") << g_folderVerses.toString().toUpper() << true << QStringLiteral("Stihi ātman");
    QTest::newRow("unknown") << uuidText(QUuid::createUuid()) << false << QStringLiteral("Всё избранное");
}

// A folder anywhere in the tree is selected by opening the folders above it; an unknown one leaves the
// selection as it was.
void TestFavoriteDialogs::selectFolderWalksDownThePath()
{
    QFETCH(QString, folder);
    QFETCH(bool, found);
    QFETCH(QString, selected);

    QQuickWindow *window = addDialog();
    QVERIFY(window);
    QQuickItem *folders = tree(window);
    QSignalSpy errors(app(), &Kestrova::errorMessage);
    // Announced before the call that logs it. Qt Test would also fail the test if the message did
    // not come, so this doubles as a check that it was logged.
    if (!found)
        QTest::ignoreMessage(QtCriticalMsg, "Path to folder not found");
    QCOMPARE(selectFolder(folders, folder), found);
    // For the unknown folder this is still "Всё избранное", the row that was current when the
    // dialog opened.
    QCOMPARE(rowData(folders, folders->property("currentIndex").toInt(), "display").toString(), selected);
    // The library's answer for a folder it does not have is shown as well.
    QTRY_COMPARE(errors.count(), found ? 0 : 1);
}

// A double click opens a folder with sub-folders and closes it again, leaving the selection on it.
void TestFavoriteDialogs::doubleClickFoldsAndUnfolds()
{
    QQuickWindow *window = addDialog();
    QVERIFY(window);
    QQuickItem *folders = tree(window);
    const int row = rowOf(folders, QStringLiteral("Чтение"));
    // Rules out both a missing label (-1) and the first row, which is no folder.
    QVERIFY(row > 0);
    QVERIFY(rowData(folders, row, "hasChildren").toBool());
    // One point serves both double clicks: the sub-rows open below this row, so it stays where it
    // is.
    const QPoint centre = centreInWindow(rowItem(folders, row));
    QTest::mouseDClick(window, Qt::LeftButton, {}, centre);
    QTRY_VERIFY(rowData(folders, row, "isExpanded").toBool());
    // An open folder lists its own create row first and its sub-folders after it.
    QCOMPARE(labels(folders).mid(row + 1, 2),
             (QStringList{QStringLiteral("Создать папку"), QStringLiteral("Stihi ātman")}));
    QCOMPARE(folders->property("currentIndex").toInt(), row);
    QTest::mouseDClick(window, Qt::LeftButton, {}, centre);
    QTRY_VERIFY(!rowData(folders, row, "isExpanded").toBool());
    QCOMPARE(rowOf(folders, QStringLiteral("Stihi ātman")), -1);
    QCOMPARE(selectedFolder(folders), uuidText(LibraryFixture::g_folderReading));
}

void TestFavoriteDialogs::createdFolderIsNamedInPlace_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("finish");
    QTest::addColumn<QString>("name");

    // Markup in a name is the user's text.
    QTest::newRow("named, Enter") << QStringLiteral("  <b>x</b> ") << int(Qt::Key_Return) << QStringLiteral("<b>x</b>");
    // Shows that an empty name is refused: the folder keeps the one it was created with. The
    // Escape row below ends with the same name for another reason, as there the typed text is
    // thrown away.
    QTest::newRow("emptied, Enter") << QString() << int(Qt::Key_Return) << QStringLiteral("Новая папка");
    QTest::newRow("typed, Escape") << QStringLiteral("Другое") << int(Qt::Key_Escape) << QStringLiteral("Новая папка");
}

// A click on "Создать папку" stores a folder "Новая папка" there at once, selects it and opens its name for
// typing with the whole name selected; what is typed is stored trimmed unless it is empty or the edit is
// abandoned with Escape.
void TestFavoriteDialogs::createdFolderIsNamedInPlace()
{
    QFETCH(QString, typed);
    QFETCH(int, finish);
    QFETCH(QString, name);

    QQuickWindow *window = addDialog();
    QVERIFY(window);
    QQuickItem *folders = tree(window);
    const int parentRow = rowOf(folders, QStringLiteral("Notes"));
    // A toggle, not an "open": it opens Notes only because a dialog fresh from init() has its
    // folders closed. createFolder() needs the level open to find its create row.
    QMetaObject::invokeMethod(folders, "toggleExpansion", Q_ARG(QVariant, parentRow));
    const int row = createFolder(folders, parentRow);
    QVERIFY(row > parentRow);
    QCOMPARE(rowData(folders, row, "display").toString(), QStringLiteral("Новая папка"));
    QCOMPARE(rowData(folders, row, "depth").toInt(), 1);
    const QString folderUuid = selectedFolder(folders);
    const QUuid uuid = QUuid::fromString(folderUuid);
    QVERIFY(!uuid.isNull());
    // Read before anything is typed, which proves that the click has already stored the folder,
    // and under the right parent.
    QCOMPARE(db().selectParentFavoriteFolder(uuid), LibraryFixture::g_folderNotes);

    QQuickItem *input = editor(folders, row);
    QVERIFY(input);
    QTRY_VERIFY(input->hasActiveFocus());
    QCOMPARE(input->property("selectedText").toString(), QStringLiteral("Новая папка"));
    // Typing replaces the selected name by itself. With nothing to type, the selection has to be
    // deleted to leave the field empty.
    if (typed.isEmpty())
        QTest::keyClick(window, Qt::Key_Delete);
    typeText(window, typed);
    QTest::keyClick(window, Qt::Key(finish));
    QTRY_VERIFY(!editor(folders, row));
    // The dialog is still there: Escape ended the edit only.
    QVERIFY(window->isVisible());

    // The name is compared in the database, in the model and in the label shown, since each could
    // keep an old one. For the first row "  <b>x</b> " becomes "<b>x</b>" in all three.
    QCOMPARE(db().selectFavoriteFolder(uuid)->name(), name);
    QCOMPARE(rowData(folders, row, "display").toString(), name);
    QQuickItem *label = findItem(rowItem(folders, row), QStringLiteral("label"));
    QCOMPARE(label->property("text").toString(), name);
    QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(selectedFolder(folders), folderUuid);

    // Each row makes a folder, and deleteAsksOnlyForAFolderWithContent() later expects none of the
    // name "Новая папка" at the top, so none is left behind.
    app()->favoriteHelper()->removeFolder(uuid);
}

void TestFavoriteDialogs::renameFromTheMenu_data()
{
    QTest::addColumn<bool>("rightClickOnFolder");
    QTest::newRow("folder row") << true;
    QTest::newRow("all favourites row") << false;
}

// A right click on a folder selects it and offers "Переименовать" and "Удалить"; the rename edits the name in
// place. The other rows have no menu.
void TestFavoriteDialogs::renameFromTheMenu()
{
    QFETCH(bool, rightClickOnFolder);

    QQuickWindow *window = addDialog();
    QVERIFY(window);
    QQuickItem *folders = tree(window);
    QObject *menu = folders->property("folderMenu").value<QObject *>();
    QVERIFY(menu);
    const int row = rightClickOnFolder ? rowOf(folders, QStringLiteral("Notes")) : 0;
    // The right click is the whole of the second case: on row 0, "Всё избранное", no menu may
    // appear and the test ends there.
    click(rowItem(folders, row), Qt::RightButton);
    if (!rightClickOnFolder) {
        QVERIFY(!menu->property("visible").toBool());
        return;
    }
    QTRY_VERIFY(menu->property("opened").toBool());
    QCOMPARE(folders->property("currentIndex").toInt(), row);
    QQuickItem *rename = menuItem(folders, "renameItem");
    QQuickItem *remove = menuItem(folders, "deleteItem");
    QVERIFY(rename && remove);
    QCOMPARE(rename->property("text").toString(), QStringLiteral("Переименовать"));
    QCOMPARE(remove->property("text").toString(), QStringLiteral("Удалить"));
    click(rename);
    QTRY_VERIFY(!menu->property("visible").toBool());
    QQuickItem *input = nullptr;
    // Looks the editor up again on each try and keeps the last one found, since it appears only
    // after the menu has closed and may sit in a new item.
    QTRY_VERIFY((input = editor(folders, row)) && input->hasActiveFocus());
    QCOMPARE(input->property("selectedText").toString(), QStringLiteral("Notes"));
    typeText(window, QStringLiteral("Записи"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(!editor(folders, row));
    QCOMPARE(db().selectFavoriteFolder(LibraryFixture::g_folderNotes)->name(), QStringLiteral("Записи"));
    QCOMPARE(rowData(folders, row, "display").toString(), QStringLiteral("Записи"));

    // Other tests find this folder by the label "Notes", so the name is put back.
    app()->favoriteHelper()->renameFolder(uuidText(LibraryFixture::g_folderNotes), QStringLiteral("Notes"));
}

void TestFavoriteDialogs::deleteAsksOnlyForAFolderWithContent_data()
{
    QTest::addColumn<QString>("content");
    QTest::newRow("empty") << QString();
    QTest::newRow("with a sub-folder") << QStringLiteral("folder");
    QTest::newRow("with a favourite") << QStringLiteral("favourite");
}

// "Удалить" removes an empty folder at once; a folder with anything in it goes only after "Да" to the
// question, and with everything in it. The selection moves up to the level the folder was in.
void TestFavoriteDialogs::deleteAsksOnlyForAFolderWithContent()
{
    QFETCH(QString, content);

    QQuickWindow *window = addDialog();
    QVERIFY(window);
    QQuickItem *folders = tree(window);
    int row = createFolder(folders, -1);
    QVERIFY(row > 0);
    // Ends the edit of the name, which keeps "Новая папка". The checks below look for that label.
    QTest::keyClick(window, Qt::Key_Return);
    const QUuid uuid = QUuid::fromString(selectedFolder(folders));
    QVERIFY(!uuid.isNull());
    // Stays null in the rows without a sub-folder, and the check near the end then passes without
    // asking the library.
    QUuid inner;
    if (content == QStringLiteral("folder")) {
        QMetaObject::invokeMethod(folders, "toggleExpansion", Q_ARG(QVariant, row));
        const int innerRow = createFolder(folders, row);
        QVERIFY(innerRow > row);
        QTest::keyClick(window, Qt::Key_Return);
        inner = QUuid::fromString(selectedFolder(folders));
        QVERIFY(db().hasFavoriteFolder(inner));
        // Creating the inner folder moved the selection to it, so it is brought back. The outer
        // row keeps its number because the inner rows lie below it.
        click(rowItem(folders, row));
    } else if (content == QStringLiteral("favourite")) {
        // Moves the favourite in through the helper, which takes title and note along with the
        // folder; the note is emptied by this, which does not matter as the favourite is deleted
        // with the folder.
        app()->favoriteHelper()->updateFavorite(uuidText(g_favoriteToMove), QStringLiteral("Переносимое"), QString(),
                                                uuidText(uuid));
        QCOMPARE(db().selectFavoriteFolderUuid(g_favoriteToMove), uuid);
    }

    QObject *menu = folders->property("folderMenu").value<QObject *>();
    QObject *question = folders->property("deleteQuestion").value<QObject *>();
    auto *questionWindow = qobject_cast<QQuickWindow *>(question);
    QVERIFY(menu && questionWindow);
    // Used twice for a folder with content, once for each answer to the question. The item is
    // fetched anew each time, as the view may have rebuilt it in between.
    auto removeByMenu = [&] {
        click(rowItem(folders, row), Qt::RightButton);
        QTRY_VERIFY(menu->property("opened").toBool());
        click(menuItem(folders, "deleteItem"));
        QTRY_VERIFY(!menu->property("visible").toBool());
    };
    removeByMenu();
    if (!content.isEmpty()) {
        QTRY_VERIFY(questionWindow->isVisible());
        QCOMPARE(question->property("text").toString(),
                 QStringLiteral("Вы действительно хотите удалить папку и всё содержимое?"));
        QCOMPARE(findItem(questionWindow->contentItem(), QStringLiteral("acceptButton"))->property("text").toString(),
                 QStringLiteral("Да"));
        QQuickItem *no = findItem(questionWindow->contentItem(), QStringLiteral("rejectButton"));
        QCOMPARE(no->property("text").toString(), QStringLiteral("Нет"));
        // "Нет" must leave the folder in the library and its row in the tree. Only then is the
        // deletion asked for again and confirmed, so the second round starts from the same state
        // as the first.
        click(no);
        QTRY_VERIFY(!questionWindow->isVisible());
        QVERIFY(db().hasFavoriteFolder(uuid));
        QCOMPARE(rowData(folders, row, "display").toString(), QStringLiteral("Новая папка"));

        removeByMenu();
        QTRY_VERIFY(questionWindow->isVisible());
        click(findItem(questionWindow->contentItem(), QStringLiteral("acceptButton")));
        QTRY_VERIFY(!questionWindow->isVisible());
    } else {
        QVERIFY(!questionWindow->isVisible());
    }
    QVERIFY(!db().hasFavoriteFolder(uuid));
    QVERIFY(inner.isNull() || !db().hasFavoriteFolder(inner));
    // The favourite must be deleted and not merely moved out of the folder.
    if (content == QStringLiteral("favourite"))
        QVERIFY(!db().hasFavorite(g_favoriteToMove));
    QCOMPARE(rowOf(folders, QStringLiteral("Новая папка")), -1);
    // The folder was at the top level, so the selection moves to "Всё избранное" at row 0, and the
    // answer to the empty text.
    QCOMPARE(folders->property("currentIndex").toInt(), 0);
    QCOMPARE(selectedFolder(folders), QString());
}

// --- import -------------------------------------------------------------------------------------------------

// The file question leads to the file choice; the chosen file is read by the import dialog and its folders and
// favourites land in a folder made there for them.
void TestFavoriteDialogs::importChosenFileIntoANewFolder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.kbm"));
    {
        // The block ends the exporter before the dialogs read the file. Collecting the folder and
        // writing it are separate steps, each with its own result.
        FavoritesExporter exporter;
        QVERIFY(exporter.exportFavoriteFolder(uuidText(g_folderShared)));
        QVERIFY(exporter.doExport(QUrl::fromLocalFile(path)));
        QVERIFY(QFile::exists(path));
    }

    QQuickWindow *select = dialog(QStringLiteral("FavoritesImportSelectFileDlg.qml"));
    QVERIFY(select);
    QVERIFY(show(select));
    QSignalSpy selected(select, SIGNAL(accepted()));
    QCOMPARE(select->title(), QStringLiteral("Импорт избранного"));
    QCOMPARE(child(select, "headline")->property("text").toString(), QStringLiteral("Импорт избранного"));
    QCOMPARE(child(select, "body")->property("text").toString(),
             QStringLiteral("Для импорта \"избранного\" другого пользователя выберите переданный вам файл"));
    QCOMPARE(child(select, "rejectButton")->property("text").toString(), QStringLiteral("Отмена"));
    QCOMPARE(child(select, "acceptButton")->property("text").toString(), QStringLiteral("Выбрать файл"));
    click(select, "acceptButton");
    QObject *files = select->property("fileDialog").value<QObject *>();
    QVERIFY(files);
    QTRY_VERIFY(files->property("visible").toBool());
    QCOMPARE(files->property("title").toString(), QStringLiteral("Выберите файл"));
    QCOMPARE(files->property("nameFilters").toStringList(), QStringList{QStringLiteral("Kestrova избранное (*.kbm)")});
    // Choosing a file is still under way, so the question must not have accepted yet. It does so
    // only once the file dialog has given an answer.
    QCOMPARE(selected.count(), 0);
    // The file's whole path typed and Enter.
    auto *filesWindow = qobject_cast<QQuickWindow *>(files);
    QVERIFY(filesWindow);
    QTRY_VERIFY(child(filesWindow, "fileNameTextField")->hasActiveFocus());
    typeText(filesWindow, path);
    // This is the Enter of the number pad; the other file dialog tests press Return, so both keys
    // are covered.
    QTest::keyClick(filesWindow, Qt::Key_Enter);
    QTRY_COMPARE(selected.count(), 1);
    QVERIFY(!select->isVisible());
    const QUrl fileUrl = select->property("fileUrl").toUrl();
    QCOMPARE(fileUrl, QUrl::fromLocalFile(path));

    // The two dialogs do not know each other: the test carries the address of the file from one to
    // the other, as the program has to.
    QQuickWindow *window = dialog(QStringLiteral("FavoritesImportDlg.qml"));
    QVERIFY(window);
    QVariant loaded;
    QMetaObject::invokeMethod(window, "init", Q_RETURN_ARG(QVariant, loaded), Q_ARG(QVariant, fileUrl));
    QVERIFY(loaded.toBool());
    QVERIFY(show(window));
    QCOMPARE(window->title(), QStringLiteral("Импорт избранного"));
    QCOMPARE(child(window, "headline")->property("text").toString(), QStringLiteral("Выберите папку для импорта"));
    QCOMPARE(child(window, "rejectButton")->property("text").toString(), QStringLiteral("Отмена"));
    QCOMPARE(child(window, "importButton")->property("text").toString(), QStringLiteral("Импорт"));

    QQuickItem *folders = tree(window);
    const int row = createFolder(folders, -1);
    QVERIFY(row > 0);
    typeText(window, QStringLiteral("От друга"));
    // Pressed while the name is still in edit: the name is kept all the same.
    QSignalSpy accepted(window, SIGNAL(accepted()));
    // The favourites must go into the folder just made, which is the current row, and the
    // unfinished name "От друга" must be stored first. The checks below read both from the
    // library.
    click(window, "importButton");
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!window->isVisible());
    const QUuid target = QUuid::fromString(selectedFolder(folders));
    QCOMPARE(db().selectFavoriteFolder(target)->name(), QStringLiteral("От друга"));

    // What the file held, as copies: the shared folder's favourite and its sub-folder with its favourite.
    const auto sub = db().selectFavoriteFolders(target);
    QCOMPARE(sub.size(), size_t(1));
    QCOMPARE(sub.front()->name(), QStringLiteral("Вложенная"));
    // Different identifiers show that the import made new records. Taking over those in the file
    // would have touched the originals, which are in this same library.
    QVERIFY(sub.front()->uuid() != g_folderSharedInner);
    const auto direct = db().selectFavorites(std::optional<QUuid>(target), false, KestrovaDB::SelectTitle);
    QCOMPARE(direct.size(), size_t(1));
    QCOMPARE(direct.front()->title(), std::optional<QString>(QStringLiteral("Общее")));
    QVERIFY(direct.front()->uuid() != g_favoriteShared);
    const auto inner = db().selectFavorites(std::optional<QUuid>(sub.front()->uuid()), false, KestrovaDB::SelectTitle);
    QCOMPARE(inner.size(), size_t(1));
    QCOMPARE(inner.front()->title(), std::optional<QString>(QStringLiteral("Вложенное")));
    // The sent folder is where it was.
    QCOMPARE(db().selectFavorites(std::optional<QUuid>(g_folderShared), false, {}).size(), size_t(1));
    // Removes the folder with the copies in it, so later tests find the library as it was.
    app()->favoriteHelper()->removeFolder(target);
}

void TestFavoriteDialogs::fileChosenInTheDialogsIsWrittenAndImportedBack_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("elsewhere");
    QTest::addColumn<bool>("byEnter");

    QTest::newRow("name with its suffix, Enter") << QStringLiteral("chosen.kbm") << QStringLiteral("chosen.kbm")
                                                 << false << true;
    // The suffix is added by the save dialog: "chosen" is typed and "chosen.kbm" has to be on the
    // disk.
    QTest::newRow("name without a suffix, button") << QStringLiteral("chosen") << QStringLiteral("chosen.kbm")
                                                   << false << false;
    // A whole path names a file in another folder; the open dialog is given the same path.
    QTest::newRow("whole path, Enter") << QStringLiteral("избранное друга") << QStringLiteral("избранное друга.kbm")
                                       << true << true;
}

// The whole road as a reader takes it, through the file dialogs the program shows: a name typed into the save
// dialog and accepted writes that file, and the file picked in the open dialog brings its favourites back, as
// copies. Both dialogs are windows of their own, larger than the question that opens them, with the button
// saying what it does; their pictures are kept.
void TestFavoriteDialogs::fileChosenInTheDialogsIsWrittenAndImportedBack()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(bool, elsewhere);
    QFETCH(bool, byEnter);

    const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    QVERIFY(documents.mkpath(QStringLiteral(".")));
    QTemporaryDir other;
    const QDir folder = elsewhere ? QDir(other.path()) : documents;
    // The test's own copy of the column is changed from a bare name to a whole path in the
    // temporary folder. The expected path is built from the written name, so it ends in ".kbm"
    // even though the typed one does not.
    if (elsewhere)
        typed = folder.filePath(typed);
    const QString path = folder.filePath(written);
    // A file left by an earlier row or run would let the check for its existence pass without the
    // dialog having written anything.
    QFile::remove(path);
    // Beside it in the documents: a folder, an exchange file and a file of another kind, which is not listed.
    QVERIFY(documents.mkpath(QStringLiteral("Книги")));
    for (const QString &name : {QStringLiteral("прежнее.kbm"), QStringLiteral("заметки.txt")}) {
        QFile other(documents.filePath(name));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("{}");
    }
    // Taken before the import, so that what came in can be told afterwards by identifiers that are
    // not in these lists.
    const auto favoritesBefore = db().selectFavorites(std::optional<QUuid>(), false, KestrovaDB::SelectTitle);
    const auto foldersBefore = db().selectFavoriteFolders(std::optional<std::vector<QUuid>>());
    QSignalSpy errors(app(), &Kestrova::errorMessage);
    QSignalSpy information(app(), &Kestrova::informationMessage);

    QQuickWindow *question = dialog(QStringLiteral("FavoritesExportDlg.qml"));
    QVERIFY(question);
    // exportElement() shows the question by itself, so there is no call of show() here, only the
    // wait for the window.
    QMetaObject::invokeMethod(question, "exportElement", Q_ARG(QVariant, int(KC::FavoriteFolder)),
                              Q_ARG(QVariant, uuidText(g_folderShared)));
    QVERIFY(QTest::qWaitForWindowExposed(question));
    click(question, "acceptButton");
    auto *saveDialog = qobject_cast<QQuickWindow *>(question->property("fileDialog").value<QObject *>());
    QVERIFY(saveDialog);
    QVERIFY(QTest::qWaitForWindowExposed(saveDialog));
    QVERIFY(saveDialog->width() > question->width() && saveDialog->height() > question->height());
    QCOMPARE(child(saveDialog, "fileAcceptButton")->property("text").toString(), QStringLiteral("Сохранить"));
    // The proposed name is offered, selected, in a field that takes the keys at once.
    QQuickItem *nameField = child(saveDialog, "fileNameTextField");
    QTRY_VERIFY(nameField->hasActiveFocus());
    QCOMPARE(nameField->property("text").toString(), QStringLiteral("kestrova-favourites.kbm"));
    QCOMPARE(nameField->property("selectedText").toString(), QStringLiteral("kestrova-favourites.kbm"));
    // The list fills after the window appears, so the first row is waited for. Once it is there,
    // the missing "заметки.txt" means that it was filtered out and not that the list was still
    // empty.
    QTRY_VERIFY(fileRow(saveDialog->contentItem(), QStringLiteral("прежнее.kbm")));
    QVERIFY(fileRow(saveDialog->contentItem(), QStringLiteral("Книги")));
    QVERIFY(!fileRow(saveDialog->contentItem(), QStringLiteral("заметки.txt")));
    keepPicture(saveDialog, QStringLiteral("filedialog-save.png"));
    typeText(saveDialog, typed);
    // The proposed name was selected, so the typed one replaces it; the two would stand joined
    // here otherwise.
    QCOMPARE(nameField->property("text").toString(), typed);
    if (byEnter)
        QTest::keyClick(saveDialog, Qt::Key_Return);
    else
        click(saveDialog, "fileAcceptButton");
    // One information message reports the finished export. Waiting for it also makes sure that the
    // file is written before it is read below.
    QTRY_COMPARE(information.count(), 1);
    QCOMPARE(errors.count(), 0);
    QVERIFY(!saveDialog->isVisible());
    QVERIFY(!question->isVisible());

    // On the disk under the name typed, holding the folder's content.
    QVERIFY2(QFile::exists(path), qPrintable(folder.entryList(QDir::Files).join(u' ')));
    const std::shared_ptr<FavoritesImportData> file = FavoritesImportData::load(path);
    // The file holds the content of the exported folder and not the folder itself: one sub-folder,
    // and the favourites of both levels.
    QCOMPARE(file->favoriteFolders().size(), size_t(1));
    QCOMPARE(sortedTitles(file->favorites()), (QStringList{QStringLiteral("Вложенное"), QStringLiteral("Общее")}));

    // Back through the open dialog, which shows the documents folder: the file picked from its list, or its
    // whole path typed.
    QQuickWindow *select = dialog(QStringLiteral("FavoritesImportSelectFileDlg.qml"));
    QVERIFY(select);
    QVERIFY(show(select));
    QSignalSpy selected(select, SIGNAL(accepted()));
    click(select, "acceptButton");
    auto *openDialog = qobject_cast<QQuickWindow *>(select->property("fileDialog").value<QObject *>());
    QVERIFY(openDialog);
    QVERIFY(QTest::qWaitForWindowExposed(openDialog));
    QCOMPARE(child(openDialog, "fileAcceptButton")->property("text").toString(), QStringLiteral("Открыть"));
    QTRY_VERIFY(child(openDialog, "fileNameTextField")->hasActiveFocus());
    QTRY_VERIFY(fileRow(openDialog->contentItem(), QStringLiteral("прежнее.kbm")));
    if (elsewhere) {
        typeText(openDialog, path);
    } else {
        QQuickItem *row = nullptr;
        // The file was written a moment ago, so its row may appear only after the folder has been
        // listed. A click puts its name into the field; the button or Return then accepts it.
        QTRY_VERIFY((row = fileRow(openDialog->contentItem(), written)));
        click(row);
        QCOMPARE(child(openDialog, "fileNameTextField")->property("text").toString(), written);
    }
    if (!elsewhere)
        keepPicture(openDialog, QStringLiteral("filedialog-open.png"));
    if (byEnter)
        QTest::keyClick(openDialog, Qt::Key_Return);
    else
        click(openDialog, "fileAcceptButton");
    QTRY_COMPARE(selected.count(), 1);
    QVERIFY(!openDialog->isVisible());
    const QUrl fileUrl = select->property("fileUrl").toUrl();
    QCOMPARE(fileUrl, QUrl::fromLocalFile(path));

    // The import dialog as the main window opens it with that answer; the folders' root is selected.
    QQuickWindow *import = dialog(QStringLiteral("FavoritesImportDlg.qml"));
    QVERIFY(import);
    QVariant loaded;
    QMetaObject::invokeMethod(import, "init", Q_RETURN_ARG(QVariant, loaded), Q_ARG(QVariant, fileUrl));
    QVERIFY(loaded.toBool());
    QVERIFY(show(import));
    // The tree was not touched, so the import goes to the top level: the favourite of the shared
    // folder into no folder, and the sub-folder beside the others.
    click(import, "importButton");
    QTRY_VERIFY(!import->isVisible());
    QCOMPARE(errors.count(), 0);

// What came in are copies of what was written; they go again, for the tests that follow.
    std::vector<std::shared_ptr<Favorite>> added;
    for (auto &favorite : db().selectFavorites(std::optional<QUuid>(), false, KestrovaDB::SelectTitle)) {
        // Keeps what the library did not have before. Titles would not do for this, because the
        // copies carry the same titles as the originals.
        if (std::none_of(favoritesBefore.begin(), favoritesBefore.end(),
                         [&](const auto &before) { return before->uuid() == favorite->uuid(); }))
            added.push_back(favorite);
    }
    // The favourites go first and one by one, since one of them is in no folder and would outlive
    // the removal of the imported one.
    for (const auto &favorite : added)
        app()->favoriteHelper()->deleteFavorite(uuidText(favorite->uuid()));
    QStringList addedFolders;
    for (const auto &folder : db().selectFavoriteFolders(std::optional<std::vector<QUuid>>())) {
        if (std::none_of(foldersBefore.begin(), foldersBefore.end(),
                         [&](const auto &before) { return before->uuid() == folder->uuid(); })) {
            addedFolders << folder->name();
            app()->favoriteHelper()->removeFolder(uuidText(folder->uuid()));
        }
    }
    QFile::remove(path);
    QVERIFY(QDir(documents.filePath(QStringLiteral("Книги"))).removeRecursively());
    QVERIFY(QFile::remove(documents.filePath(QStringLiteral("прежнее.kbm"))));
    QVERIFY(QFile::remove(documents.filePath(QStringLiteral("заметки.txt"))));
    // Compared only after everything has been removed, so a wrong result here does not leave
    // copies for the later tests. The objects already read keep their titles after the deletion.
    QCOMPARE(sortedTitles(added), sortedTitles(file->favorites()));
    QCOMPARE(addedFolders, QStringList{QStringLiteral("Вложенная")});
}

// The open dialog goes where the reader says, by keys and by the pointer: a folder's name typed, a double
// click on a folder's row, "Вверх", Ctrl+L and a folder's path; a name that is no file there is said so and
// answers nothing; Escape closes it.
void TestFavoriteDialogs::fileDialogGoesWhereTheReaderSays()
{
    const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    QVERIFY(documents.mkpath(QStringLiteral("Книги/Старые")));
    QTemporaryDir other;

    QQuickWindow *select = dialog(QStringLiteral("FavoritesImportSelectFileDlg.qml"));
    QVERIFY(select);
    QVERIFY(show(select));
    QSignalSpy selected(select, SIGNAL(accepted()));
    click(select, "acceptButton");
    auto *files = qobject_cast<QQuickWindow *>(select->property("fileDialog").value<QObject *>());
    QVERIFY(files);
    QVERIFY(QTest::qWaitForWindowExposed(files));
    QQuickItem *nameField = child(files, "fileNameTextField");
    QTRY_VERIFY(nameField->hasActiveFocus());
    // Asks the dialog each time, as each step below moves it. The address is turned into a local
    // path so that it can be compared with QDir's.
    const auto shownFolder = [&] { return files->property("currentFolder").toUrl().toLocalFile(); };
    QCOMPARE(shownFolder(), documents.path());

    // A folder's name in the name field opens that folder instead of answering it. The field is
    // emptied afterwards and the folder field follows.
    typeText(files, QStringLiteral("Книги"));
    QTest::keyClick(files, Qt::Key_Return);
    QCOMPARE(shownFolder(), documents.filePath(QStringLiteral("Книги")));
    QCOMPARE(nameField->property("text").toString(), QString());
    QCOMPARE(child(files, "folderField")->property("text").toString(), shownFolder());

    QQuickItem *row = nullptr;
    QTRY_VERIFY((row = fileRow(files->contentItem(), QStringLiteral("Старые"))));
    QTest::mouseDClick(files, Qt::LeftButton, {}, centreInWindow(row));
    QTRY_COMPARE(shownFolder(), documents.filePath(QStringLiteral("Книги/Старые")));

    click(files, "upButton");
    QCOMPARE(shownFolder(), documents.filePath(QStringLiteral("Книги")));

    // Ctrl+L moves the focus to the folder field. The typed path has to take the place of the one
    // shown there, or the two would be joined and lead nowhere.
    QTest::keyClick(files, Qt::Key_L, Qt::ControlModifier);
    QTRY_VERIFY(child(files, "folderField")->hasActiveFocus());
    typeText(files, other.path());
    QTest::keyClick(files, Qt::Key_Return);
    QCOMPARE(shownFolder(), other.path());

    click(nameField);
    typeText(files, QStringLiteral("нет-такого.kbm"));
    QTest::keyClick(files, Qt::Key_Return);
    QQuickItem *problem = child(files, "problemLabel");
    QVERIFY(problem->isVisible());
    // The message names the whole path, which shows that a bare name is looked for in the folder
    // on display and not in the one the dialog opened on.
    QCOMPARE(problem->property("text").toString(),
             QStringLiteral("Файл \"%1\" не найден").arg(QDir(other.path()).filePath(QStringLiteral("нет-такого.kbm"))));
    QVERIFY(files->isVisible());
    QCOMPARE(selected.count(), 0);

    // Escape closes the file dialog alone: the question under it stays open and has accepted
    // nothing, so the reader can choose again.
    QTest::keyClick(files, Qt::Key_Escape);
    QTRY_VERIFY(!files->isVisible());
    QVERIFY(select->isVisible());
    QCOMPARE(selected.count(), 0);
    QVERIFY(QDir(documents.filePath(QStringLiteral("Книги"))).removeRecursively());
}

// The import dialog does not open on a file it cannot read, and imports nothing while no folder is selected.
void TestFavoriteDialogs::importNeedsAFolderAndAReadableFile()
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.kbm"));
    {
        // The block closes the file, and so writes out its content, before the dialog reads it.
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an exchange file");
    }
    QQuickWindow *window = dialog(QStringLiteral("FavoritesImportDlg.qml"));
    QVERIFY(window);
    QSignalSpy errors(app(), &Kestrova::errorMessage);
    QVariant loaded;
    QMetaObject::invokeMethod(window, "init", Q_RETURN_ARG(QVariant, loaded),
                              Q_ARG(QVariant, QUrl::fromLocalFile(broken)));
    QVERIFY(!loaded.toBool());
    QTRY_COMPARE(errors.count(), 1);

    const QString path = dir.filePath(QStringLiteral("one.kbm"));
    FavoritesExporter exporter;
    QVERIFY(exporter.exportFavorite(uuidText(g_favoriteShared)));
    QVERIFY(exporter.doExport(QUrl::fromLocalFile(path)));
    // The same dialog is used again after the refusal, so a failed init() must not keep it from
    // loading a good file.
    QMetaObject::invokeMethod(window, "init", Q_RETURN_ARG(QVariant, loaded),
                              Q_ARG(QVariant, QUrl::fromLocalFile(path)));
    QVERIFY(loaded.toBool());
    QVERIFY(show(window));
    tree(window)->setProperty("currentIndex", -1);
    // Counted just before the press, so an equal number afterwards shows that nothing was stored.
    // The spies are made here as well, to count only what the press brings.
    const size_t before = db().selectFavorites(std::optional<QUuid>(), false, {}).size();
    QSignalSpy information(app(), &Kestrova::informationMessage);
    QSignalSpy accepted(window, SIGNAL(accepted()));
    click(window, "importButton");
    QCOMPARE(information.count(), 1);
    QCOMPARE(information.first().at(1).toString(), QStringLiteral("Не выбрана папка для избранного!"));
    QCOMPARE(accepted.count(), 0);
    QVERIFY(window->isVisible());
    QCOMPARE(db().selectFavorites(std::optional<QUuid>(), false, {}).size(), before);
}

// --- the note pop-up ----------------------------------------------------------------------------------------

void TestFavoriteDialogs::notePopupShowsTitleAndNote_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("shownTitle");

    const QString forty = QStringLiteral("Сорок букв в заголовке избранного здесь.");
    // Guards the two rows below, which rest on this length. A title of 40 + 3 characters is shown
    // whole; at 40 + 4 the first 40 are kept and "..." follows, which again makes 43.
    QCOMPARE(forty.size(), 40);
    QTest::newRow("43 characters") << forty + QStringLiteral("abc") << QStringLiteral("заметка")
                                   << forty + QStringLiteral("abc");
    QTest::newRow("44 characters") << forty + QStringLiteral("abcd") << QStringLiteral("заметка")
                                   << forty + QStringLiteral("...");
    QTest::newRow("markup, no note") << QStringLiteral("<b>x</b>") << QString() << QStringLiteral("<b>x</b>");
    QTest::newRow("markup in the note") << QStringLiteral("Стих") << QStringLiteral("<i>курсив</i> & <br>")
                                        << QStringLiteral("Стих");
}

// The pop-up opens beside the mouse with the title (long ones cut) and the note, both as typed; the note's
// area is there only for a note.
void TestFavoriteDialogs::notePopupShowsTitleAndNote()
{
    QFETCH(QString, title);
    QFETCH(QString, note);
    QFETCH(QString, shownTitle);

    // Stores the row's title and note in the favourite kept for this test, since the pop-up is
    // given only an identifier and reads the rest from the library.
    app()->favoriteHelper()->updateFavorite(uuidText(g_favoriteShown), title, note, QString());
    QObject *popup = m_scene->create(QUrl(QStringLiteral("qrc:/dialog/FavoriteNotePopup.qml")));
    QVERIFY(popup);
    m_made << popup;
    QQuickWindow *host = m_scene->window();
    // The pop-up is no window of its own. It needs an item of a shown window as its parent to have
    // a place to be drawn in, and its x and y then count from that item.
    popup->setProperty("parent", QVariant::fromValue<QQuickItem *>(host->contentItem()));
    host->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(host));
    const QPoint mouse(200, 150);
    // The pop-up places itself by the real position of the mouse, so the cursor is moved there in
    // screen coordinates before show() is called.
    QCursor::setPos(host->mapToGlobal(mouse));

    QMetaObject::invokeMethod(popup, "show", Q_ARG(QVariant, uuidText(g_favoriteShown)));
    QTRY_VERIFY(popup->property("opened").toBool());
    // Starts one level above the content item where there is one, because an open pop-up lies in
    // the overlay beside it.
    QQuickItem *root = host->contentItem()->parentItem() ? host->contentItem()->parentItem() : host->contentItem();
    QQuickItem *titleText = findItem(root, QStringLiteral("title"));
    QQuickItem *noteText = findItem(root, QStringLiteral("note"));
    QQuickItem *noteArea = findItem(root, QStringLiteral("noteArea"));
    QVERIFY(titleText && noteText && noteArea);
    QCOMPARE(titleText->property("text").toString(), shownTitle);
    QCOMPARE(noteText->property("text").toString(), note);
    for (QQuickItem *text : {titleText, noteText}) {
        QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(text->property("readOnly").toBool());
        QVERIFY(text->property("selectByMouse").toBool());
    }
    // An empty note must hide the whole area and not just leave it blank, as in the row "markup,
    // no note".
    QCOMPARE(noteArea->isVisible(), !note.isEmpty());
    const QPointF corner(popup->property("x").toReal(), popup->property("y").toReal());
    // With the mouse at 200,150 the corner has to lie strictly between 200 and 230 across and 150
    // and 180 down: near the pointer but not under it. The position found is printed on failure.
    QVERIFY2(corner.x() > mouse.x() && corner.x() < mouse.x() + 30 && corner.y() > mouse.y()
                 && corner.y() < mouse.y() + 30,
             qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
    // Spaces in the tag become hyphens, so the row "43 characters" is kept as
    // favoritenotepopup-43-characters.png and each row has a picture of its own.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    keepPicture(host, QStringLiteral("favoritenotepopup-%1.png").arg(tag));

    QTest::keyClick(host, Qt::Key_Escape);
    QTRY_VERIFY(!popup->property("visible").toBool());
}

// "Редактировать" closes the pop-up and asks the application to edit the favourite; the bin closes it and
// deletes the favourite after "Да" only.
void TestFavoriteDialogs::notePopupEditsAndDeletes()
{
    QObject *popup = m_scene->create(QUrl(QStringLiteral("qrc:/dialog/FavoriteNotePopup.qml")));
    QVERIFY(popup);
    m_made << popup;
    QQuickWindow *host = m_scene->window();
    popup->setProperty("parent", QVariant::fromValue<QQuickItem *>(host->contentItem()));
    QQuickItem *root = host->contentItem()->parentItem() ? host->contentItem()->parentItem() : host->contentItem();
    const QString favorite = uuidText(g_favoriteSpare);

    // Nothing for a favourite that is not there.
    QSignalSpy errors(app(), &Kestrova::errorMessage);
    // An identifier made up on the spot, which no favourite has. The pop-up must stay closed and
    // the error must be told once.
    QMetaObject::invokeMethod(popup, "show", Q_ARG(QVariant, uuidText(QUuid::createUuid())));
    QVERIFY(!popup->property("visible").toBool());
    QTRY_COMPARE(errors.count(), 1);

    QSignalSpy edit(app(), &Kestrova::favoriteEditClicked);
    QMetaObject::invokeMethod(popup, "show", Q_ARG(QVariant, favorite));
    QTRY_VERIFY(popup->property("opened").toBool());
    QQuickItem *editButton = findItem(root, QStringLiteral("editButton"));
    QVERIFY(editButton);
    QCOMPARE(editButton->property("text").toString(), QStringLiteral("Редактировать"));
    click(editButton);
    QCOMPARE(edit.count(), 1);
    // The pop-up passes on the identifier only; opening the favourite dialog is left to whoever
    // receives the signal.
    QCOMPARE(edit.first().at(0).toString(), favorite);
    QTRY_VERIFY(!popup->property("visible").toBool());

    auto *question = qobject_cast<QQuickWindow *>(popup->property("deleteQuestion").value<QObject *>());
    QVERIFY(question);
    // "Нет" has to come first, as the other answer deletes the favourite and leaves nothing to
    // show the pop-up for.
    for (const char *answer : {"rejectButton", "acceptButton"}) {
        QMetaObject::invokeMethod(popup, "show", Q_ARG(QVariant, favorite));
        QTRY_VERIFY(popup->property("opened").toBool());
        click(findItem(root, QStringLiteral("deleteButton")));
        QTRY_VERIFY(!popup->property("visible").toBool());
        QTRY_VERIFY(question->isVisible());
        QCOMPARE(question->property("text").toString(), QStringLiteral("Вы действительно хотите удалить избранное?"));
        QCOMPARE(findItem(question->contentItem(), QStringLiteral("acceptButton"))->property("text").toString(),
                 QStringLiteral("Да"));
        QCOMPARE(findItem(question->contentItem(), QStringLiteral("rejectButton"))->property("text").toString(),
                 QStringLiteral("Нет"));
        // Checked in each round while the question is still open. In the first it shows that the
        // bin alone deletes nothing, in the second also that the earlier "Нет" was respected.
        QVERIFY(db().hasFavorite(g_favoriteSpare));
        click(findItem(question->contentItem(), QLatin1String(answer)));
        QTRY_VERIFY(!question->isVisible());
    }
    QVERIFY(!db().hasFavorite(g_favoriteSpare));
    // Still the one request from the edit button: neither the bin nor the question may ask for an
    // edit.
    QCOMPARE(edit.count(), 1);
}

int main(int argc, char **argv)
{
    // This and the style below are set before the application is made, because Qt Quick Controls
    // reads the style from the environment when the controls are first loaded; a later change
    // would have no effect.
    kestrova::test::prepareEnvironment(true);
    // The controls are drawn in the style the program sets at start.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    // Runs the tests on the application object that app() answers and gives their result to the
    // system as the exit code.
    return kestrova::test::execOnApplication<TestFavoriteDialogs>(argc, argv);
}

#include "tst_favoritedialogs.moc"
