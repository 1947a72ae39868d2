// Favourites as their user meets them, in the whole program against the stand-in service with the demo library,
// on the real engine: words of a book selected and right-clicked, "Добавить в избранное", the dialog filled in with a
// title and note that look like markup and script, and a folder made and named there; the mark over the words and
// its note; the favourites catalogue with its folder, its books tab, its search and its filter; the menu of a card,
// its editing that moves the favourite out of the folder and its deletion; every entry of the menus of folders, books
// and favourites on the favourites pages, a menu answered after the tab has moved on, and the page's own "Экспорт
// всего избранного". Every step is done with the mouse and the keys and looked at as the window and the page show
// it; a picture of each is kept.

#include "ProgramSession.h"

#include "common/Pictures.h"

#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "models/TreeViewProxyModel.h"
#include "pages/UrlCreator.h"
#include "tabs/TabStatus.h"

#include "SampleLibrary.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QUuid>

#include <functional>
#include <memory>

using KC = KestrovaConstants;
using kestrova::test::app;
using kestrova::test::jsValue;
using kestrova::test::pageAnswer;
using kestrova::test::rowItem;

namespace {

// Puts a value on one line for a failure message. A page answer shown this way keeps its keys and
// null values, so a failed check tells which part of the answer was wrong.
QString json(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

// The form without braces is the one the tests build element ids, span ids and menu calls from, as
// in "favorite-" followed by the uuid. Where a uuid arrives from a model or a map, with or without
// braces, it is compared through QUuid or through rowOf, which drops them.
QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

// What the user types: markup, a script, a template placeholder and backticks, none of which may ever become
// anything but text. The title stays short of the length the note pop-up cuts.
const QString g_title = QStringLiteral("<img src=x onerror=\"window.pwned=1\">Стих");
// Each part would show itself if the note were treated as code: the script would set window.pwned,
// the placeholder would be replaced inside a JavaScript template literal, and a backtick would end
// such a literal. The exact comparisons with this text later catch a change to any of them.
const QString g_note = QStringLiteral("<script>window.pwned=2</script> заметка ${x} `tick`");
// A word of the note, and of no other favourite the test makes.
const QString g_noteWord = QStringLiteral("заметка");
// Typed twice: as the name of the new folder in the dialog and as the text of the catalogue's
// filter. The filter step expects exactly one row to remain, so no other folder or favourite alive
// at that time may contain it.
const QString g_folderName = QStringLiteral("Стихи для чтения");

// A finder of the first element the selector matches.
QString elementFinder(const QString &selector)
{
    // The element is scrolled to the middle of the view before it is handed back, so that a click
    // by coordinates can reach it on a long page. Without a match the function gives null. The
    // selector goes in through jsValue, because some selectors hold double quotes of their own,
    // such as the one with the favorite-span-id attribute.
    return QStringLiteral("function() {"
                          "    var element = document.querySelector(%1);"
                          "    if (element)"
                          "        element.scrollIntoView({ block: \"center\" });"
                          "    return element ? { element: element } : null;"
                          "}")
        .arg(jsValue(selector));
}

// The selection's first line, where a right-click keeps the selection.
const char *const g_selectionFinder = R"(
function() {
    var selection = window.getSelection();
    if (!selection || selection.rangeCount !== 1 || selection.isCollapsed)
        return null;
    var range = selection.getRangeAt(0);
    var box = range.getClientRects()[0];
    var start = range.startContainer;
    return { element: start.nodeType === Node.TEXT_NODE ? start.parentElement : start, box: box };
}
)";

// Three Cyrillic words in a row, in the first text of the section that has them, selected as a mouse would select
// them; the page script's own reading of the selection's place comes with it.
const char *const g_selectWordsScript = R"(
(function(code) {
    var section = typeof findSection === "function" ? findSection(code) : null;
    if (!section)
        return { failed: "no section " + code };
    var holders = Array.from(section.querySelectorAll(".paragraph > div:last-child"));
    for (var h = 0; h < holders.length; ++h) {
        var walker = document.createTreeWalker(holders[h], NodeFilter.SHOW_TEXT);
        while (walker.nextNode()) {
            var node = walker.currentNode;
            var words = [], match, pattern = /\S+/g;
            while ((match = pattern.exec(node.data)) !== null)
                words.push({ start: match.index, end: match.index + match[0].length, text: match[0] });
            for (var i = 1; i + 2 < words.length; ++i) {
                var three = words.slice(i, i + 3);
                if (!three.every(function(word) { return /^\p{Script=Cyrillic}{2,}$/u.test(word.text); }))
                    continue;
                holders[h].scrollIntoView({ block: "center" });
                var range = document.createRange();
                range.setStart(node, three[0].start);
                range.setEnd(node, three[2].end);
                var selection = window.getSelection();
                selection.removeAllRanges();
                selection.addRange(range);
                return { selected: selection.toString(), position: getSelectionTextPosition() || null };
            }
        }
    }
    return { failed: "no three words in a row in " + code };
})(%1)
)";

// The marks of favourites in the section and their note buttons, and whether anything typed ran.
const char *const g_marksScript = R"(
(function(code, spanId) {
    var section = typeof findSection === "function" ? findSection(code) : null;
    if (!section)
        return null;
    var spans = Array.from(section.querySelectorAll("span.favorite"));
    var button = Array.from(section.querySelectorAll("button.favorite-button")).filter(function(button) {
        return button.getAttribute("favorite-span-id") === spanId;
    })[0];
    return {
        text: spans.map(function(span) { return span.textContent; }).join(""),
        spans: spans.length,
        own: Boolean(document.getElementById(spanId)),
        buttons: section.querySelectorAll("button.favorite-button").length,
        buttonPlaced: Boolean(button) && button.style.left === "85%",
        selected: window.getSelection().toString(),
        pwned: typeof window.pwned,
        made: document.querySelectorAll("img[onerror], #content script").length
    };
})(%1, %2)
)";

// The cards of a favourites page as the document holds them, and whether anything typed ran or was made there.
const char *const g_cardsScript = R"(
(function() {
    var first = document.getElementById("favorite-column-1");
    var second = document.getElementById("favorite-column-2");
    if (!first || !second)
        return null;
    // A text the page wrote as one text node, or null when it made anything else of it.
    function textOnly(element) {
        if (!element)
            return null;
        return element.childNodes.length === 1 && element.firstChild.nodeType === Node.TEXT_NODE
            ? element.firstChild.data : null;
    }
    var cards = Array.from(document.querySelectorAll(".favorite-content .favorite-item"));
    return {
        href: location.href,
        fresh: window.acceptanceShownBefore === undefined,
        pwned: typeof window.pwned,
        made: document.querySelectorAll("img[onerror], .favorite-content script, .favorite-content style").length,
        cards: cards.map(function(card) {
            var name = card.querySelector("a.favorite-item-name, a.favorite-item-ref");
            var menu = card.querySelector("button.favorite-item-menu-button");
            var count = card.querySelector(":scope > .favorite-item-text-block");
            return {
                id: card.id,
                name: name ? name.textContent : "",
                title: textOnly(card.querySelector("a.favorite-item-ref")),
                quoted: textOnly(card.querySelector(".favorite-item-text-block")),
                note: textOnly(card.querySelector(".favorite-item-note-text")),
                count: count ? count.textContent : "",
                menu: menu ? menu.getAttribute("onclick") : ""
            };
        })
    };
})()
)";

} // namespace

// Drives one running program through steps that QtTest calls in the order of their declaration.
// The first two steps fill the shared fields with a passage, a favourite and a folder, and the
// steps up to the deletion follow that one favourite, each starting from the state the step before
// left. The later tests make their own folders and favourites over the same passage and remove
// them again. The order of the slots therefore matters, and a step whose input is absent stops at
// its first check with a message that says so.
class TestFavoritesAcceptance : public QObject
{
    Q_OBJECT

private slots:
    // Called once before the first step. A failure here makes QtTest skip the steps, so what they
    // take for granted, a started program and an empty store of favourites, is checked in this
    // place.
    void initTestCase();
    // Called after each test function, and after each data row of the data-driven ones, so a row
    // of the menu tests is also held to the program's warnings and errors.
    void cleanup();
    void cleanupTestCase();

    // Fills the book, the section, the reader's address, the selected text and its two positions,
    // and leaves the favourite dialog open for the next step. The tests after the deletion still
    // use the passage, so they too depend on this step.
    void selectionOffersToAddAFavourite();
    // Takes over the dialog the first step left open, and fills the uuids of the favourite and of
    // its folder as well as the id of its mark. The steps after it refuse to run while these are
    // empty.
    void dialogTakesTitleNoteAndANewFolder();
    void markCoversTheSelectionAndShowsItsNote();
    void folderPageShowsTheCardAsTyped();
    void sectionPageOfTheBooksTabShowsTheCard();
    void searchBarAndFilterFindTheFavourite();
    // Changes what later steps find: from here on the favourite lies outside any folder and the
    // folder made in the dialog is empty, which the deletion step reads from the folder's card.
    void editMovesTheFavouriteOutOfTheFolder();
    // Ends the life of the shared favourite but leaves its folder in the store. It must stay
    // behind the steps that show, search and edit the favourite, since m_favoriteUuid keeps its
    // value and would then name something deleted.
    void deleteOnTheAllFavouritesPage();
    void folderCardsCountWhatTheyHold();

    // QtTest finds the rows of a test by this name, the test's own name with "_data" behind it.
    // Renaming one of the pair without the other leaves the test without its rows.
    void pageItemMenuEntries_data();
    void pageItemMenuEntries();
    void menuAnsweredOnAnotherTabDoesNothing_data();
    void menuAnsweredOnAnotherTabDoesNothing();
    void pageMenuExportsAllFavourites();

private:
    // One card as the page script read it. readCards fills it with a braced list in the order of
    // declaration, so a field added or moved here must be added or moved there too; two
    // neighbouring fields of one type would otherwise change places without an error.
    struct Card
    {
        // The element's id in the document: "favorite-" and the uuid for a favourite,
        // "favoriteFolder-" and the uuid for a folder. The cards of books are found by their menu
        // call instead.
        QString id;
        QString name;
        // Title, quoted words and note stay variants because the script gives null when the
        // element is absent or holds anything but a single text node. As a string that null reads
        // as empty, so it can't equal the typed text, and markup that turned into elements fails
        // the comparison.
        QVariant title;
        QVariant quoted;
        QVariant note;
        // The text block that is a direct child of the card, such as "2 элемента" on a folder's
        // card. It is empty when the card has no such child.
        QString count;
        // The onclick text of the card's menu button, or an empty string without a button. It
        // names the call and its argument, which lets a book's card be recognised by the number of
        // the book.
        QString menu;
    };
    // One reading of the whole page. The default values mean that nothing was read, which
    // waitForCards tells apart from a page that was read and has no cards.
    struct Cards
    {
        QUrl address;
        // True while the window carries no acceptanceShownBefore. Loading a page gives it a new
        // window object, so a mark set before an action and still there after it proves that the
        // page was changed in place and not loaded again.
        bool fresh = false;
        // The type name of window.pwned, not its value: "undefined" as long as neither the title's
        // handler nor the note's script has run, and "number" once one of them has.
        QString pwned;
        // The number of elements that typed markup would have created. The script counts from 0
        // upwards, so -1 can only mean that there was no answer, for instance while the page still
        // lacks its two columns.
        int made = -1;
        QList<Card> cards;
        // The pointer leads into the list of this object. It goes stale as soon as the object is
        // assigned again, which waitForCards does at each poll, so callers look a card up anew
        // after each wait.
        const Card *find(const QString &id) const
        {
            for (const Card &card : cards) {
                if (card.id == id)
                    return &card;
            }
            return nullptr;
        }
    };

    QQuickItem *webView() const { return m_program.webView(); }
    QQuickItem *panel() const { return m_program.tabItem("bookCatalog"); }
    // By name among the items drawn inside the root: the rows of views and repeaters.
    static QQuickItem *inside(QQuickItem *root, const char *name)
    {
        return kestrova::test::findItem(root, QString::fromLatin1(name));
    }
    static TreeViewProxyModel *rowsOf(QQuickItem *tree)
    {
        // Gives null both for a missing tree and for a tree without a model of this type. That
        // lets callers poll it inside a QTRY condition while the view is still being built.
        return tree ? qobject_cast<TreeViewProxyModel *>(tree->property("proxyModel").value<QObject *>()) : nullptr;
    }
    static QVariant rowData(TreeViewProxyModel *rows, int row, const char *role)
    {
        return rows->getData(rows->index(row, 0), QString::fromLatin1(role));
    }
    // The first row at or after `from` of the type and id (any id when empty), or -1.
    static int rowOf(TreeViewProxyModel *rows, int type, const QString &id = QString(), int from = 0);
    QObject *pageItemMenu() const { return m_program.main->property("favoritesPageItemMenu").value<QObject *>(); }
    // The main window's own loader of the name, not one of a tab's.
    QObject *mainLoader(const char *name) const
    {
        // The direct search matters because a tab has a loader of the same name: the dialog that
        // adds a favourite comes from the tab's favoriteDlgLoader, the one that edits it from the
        // main window's. A recursive search could return the wrong one of the two.
        return m_program.main->findChild<QObject *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    }
    QQuickWindow *exportDialog() const
    {
        // Null until the loader has made its dialog, so callers ask again in a QTRY condition
        // rather than once.
        QObject *loader = mainLoader("favoritesExportDlgLoader");
        return loader ? loader->property("item").value<QQuickWindow *>() : nullptr;
    }
    static QQuickItem *dialogItem(QQuickWindow *dialog, const char *name)
    {
        // A dialog is a window of its own, so its items hang under its own content item and a
        // search from the main window's items would not reach them. The dialog must not be null
        // here.
        return kestrova::test::findItem(dialog->contentItem(), QString::fromLatin1(name));
    }
    QString header() const { return inside(panel(), "header")->property("text").toString(); }

    void keepPicture(const QString &name)
    {
        // The name "01-selection" becomes the file "fav-01-selection.png". The numbers at the
        // front of the names keep the pictures of the connected steps in their order when sorted.
        m_program.keepPicture(webView(), QStringLiteral("fav-") + name + QStringLiteral(".png"), true);
    }
    // A dialog's own window once it is drawn.
    void keepDialogPicture(QQuickWindow *dialog, const QString &name);
    // Called after each dialog closes and before typing into the main window, because a dialog
    // takes the active state with it and keys are meant for the active window.
    void activateMainWindow();
    // Shown and taking the keys.
    void waitForDialog(QQuickWindow *dialog, const QString &what);

    // The view's context menu, once it is open.
    QObject *waitForMenu();
    static QStringList entriesOf(QObject *menu);
    void choose(QObject *menu, const QString &text);

    // The book catalogue of the language, its names tab, a book opened at a section with text.
    void openBookSection();
    // The reader at the section, every operation of its page over.
    void waitForReader(const QString &sectionCode);
    // The answer is an empty map while the page has no findSection or no such section, and each
    // value read from it then counts as false, 0 or empty. Both arguments go into a single arg
    // call, which replaces the two markers in one pass, so a marker inside the first value would
    // not be filled with the second.
    QVariantMap marks() const
    {
        return pageAnswer(webView(), QString::fromLatin1(g_marksScript).arg(jsValue(m_sectionCode), jsValue(m_spanId)))
            .toMap();
    }

    // The left menu's "Избранное", once: the catalogue in its favourites mode.
    void showFavoritesCatalogue();
    QQuickItem *catalogTab(const QString &text) const;
    // The catalogue's tab of the text clicked; the tree of the name shown with its rows read, the tab's page open.
    void selectCatalogTab(const QString &text, const char *treeName);
    Cards readCards() const;
    // Until the tab shows a favourites page of the type whose cards satisfy the condition, every script over.
    void waitForCards(UrlCreator::QueryType type, const std::function<bool(const Cards &)> &ready, Cards &cards,
                      const QString &what);
    // The typed title, note and passage of the favourite's card, each as the one text node of its element.
    void verifyCardAsTyped(const Cards &cards, const QString &favoriteUuid);

    // The card menu of the element on the page shown: its entries, then the one chosen.
    void openCardMenu(const QString &selector, const QStringList &entries, QPointer<QObject> &menu);
    // The favourite over the passage of the first steps, made as the dialog makes it.
    QString addFavorite(const QString &title, const QString &note, const QString &folder);

    // Owns the running program and gives access to its windows, its first tab and the warnings and
    // errors gathered so far. The tests share this one object, so a tab, mode or page left by one
    // of them is what the next one starts from.
    kestrova::test::ProgramSession m_program;
    // openBookSection checks that the opened page is in this language, and addFavorite stores it
    // with each favourite. The catalogue's tab "КНИГИ RU" is where such favourites are looked for.
    KC::Language m_language = KC::Russian;
    // The passage of the first steps: its book, section, the reader's address, the selected text and its place.
    int m_bookId = 0;
    // The code of a section that has no sections below it. It is used to find the section in the
    // page, to compare with the tab's state and to look up the row in the tree of the books with
    // favourites.
    QString m_sectionCode;
    // Kept so that the deletion step can open the very same place in the book again and look for a
    // mark that should be gone.
    QString m_readerAddress;
    // The selected words exactly as the browser gives them. The stored text, the quoted text on
    // the card, the text under the mark and the copied text are each compared with this one
    // string.
    QString m_selection;
    QVariant m_start;
    QVariant m_end;
    // The favourite and the folder the dialog made.
    QString m_favoriteUuid;
    // The id of the first span of the mark: "favorite_", the uuid and "_span_1", with underscores
    // where the id of a card has a hyphen. The note button carries the same id in its
    // favorite-span-id attribute.
    QString m_spanId;
    // The folder's uuid in the form the dialog returns it. It is also put straight into a card id
    // and searched for in the tab's address, so its form matters and not just its value.
    QString m_folderUuid;
};

// --- signed in, updated and indexed ----------------------------------------------------------------------------

void TestFavoritesAcceptance::initTestCase()
{
    CHECKED(m_program.startWithDemoLibrary(SampleLibraryOptions().seed));
    QVERIFY(app()->favoriteHelper());
    // The steps count on an empty start: "Избранное (1)" in the header, a single card on a page
    // and a single path in the books tree are right only if no other favourite exists.
    QVERIFY(app()->db()->selectFavorites(std::nullopt, false, {}).empty());
    CHECKED(activateMainWindow());
    // The first page may still be loading when the window is already active. The first step clicks
    // in the catalogue at once, so the page has to be at rest before it begins.
    QTRY_VERIFY_WITH_TIMEOUT(m_program.pageIdle(), 30000);
}

void TestFavoritesAcceptance::cleanup()
{
    // A dialog left open by a failed step would keep the main window from every later click; the steps that pass
    // hand their dialogs on to the next ones.
    if (QTest::currentTestFailed()) {
        // The list holds hidden windows too, such as dialogs made once and kept, so just the
        // visible ones are closed. The main window is left alone because the following steps need
        // it.
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (window != m_program.window && window->isVisible())
                window->close();
        }
    }
    // A step fails on what the program warned of or reported meanwhile, even if its own checks
    // passed. This is why the tests themselves avoid calls that would print a warning.
    QVERIFY2(m_program.warnings.isEmpty(), qPrintable(m_program.warnings.text()));
    QVERIFY2(m_program.errors.isEmpty(), qPrintable(m_program.errors.join(QLatin1Char('\n'))));
    m_program.warnings.clear();
    m_program.errors.clear();
}

void TestFavoritesAcceptance::cleanupTestCase()
{
    m_program.finish();
}

// --- helpers -----------------------------------------------------------------------------------------------------

int TestFavoritesAcceptance::rowOf(TreeViewProxyModel *rows, int type, const QString &id, int from)
{
    // A null model ends the loop before its first turn and gives -1, so callers can pass the
    // result of rowsOf unchecked. Starting at from finds what lies below a known row: with the
    // letter in row 3, a search for a book from row 4 gives the first book after that letter.
    for (int row = from; rows && row < rows->rowCount(); ++row) {
        // An id taken from a model may be a uuid with braces or in capitals, so the braces are
        // dropped and case is ignored. Book numbers and section codes go through the same
        // comparison, as they have no braces to lose. An empty id accepts the first row of the
        // type.
        if (rowData(rows, row, "type").toInt() == type
            && (id.isEmpty() || rowData(rows, row, "id").toString().remove(QLatin1Char('{')).remove(QLatin1Char('}'))
                                    .compare(id, Qt::CaseInsensitive) == 0))
            return row;
    }
    return -1;
}

void TestFavoritesAcceptance::keepDialogPicture(QQuickWindow *dialog, const QString &name)
{
    QImage picture;
    // A dialog can be visible before its first frame has content. The grab is repeated until at
    // least 16 different colours are in it, which a window of one plain background does not reach.
    const bool drawn = QTest::qWaitFor([&] {
        picture = dialog->grabWindow();
        return !picture.isNull() && kestrova::test::colourCount(picture, 16) >= 16;
    }, 10000);
    QVERIFY(QDir().mkpath(QStringLiteral(KESTROVA_ARTEFACT_DIR)));
    const QString path = QStringLiteral(KESTROVA_ARTEFACT_DIR "/fav-") + name + QStringLiteral(".png");
    // Saved before the check on drawn, so that a dialog that stayed blank still leaves its picture
    // to look at when the test fails.
    QVERIFY(picture.save(path));
    qInfo("Window picture: %s", qUtf8Printable(path));
    QVERIFY2(drawn, "The dialog stays blank");
}

void TestFavoritesAcceptance::activateMainWindow()
{
    m_program.window->requestActivate();
    // requestActivate merely asks the window system, and the answer comes later through the event
    // loop. Without the wait, the keys typed next could be sent before the window is active.
    QVERIFY(QTest::qWaitForWindowActive(m_program.window));
}

void TestFavoritesAcceptance::waitForDialog(QQuickWindow *dialog, const QString &what)
{
    // Checked first because each line below uses the pointer. The text in what goes into the
    // messages, since one helper serves several dialogs and a failure has to name the one it was
    // waiting for.
    QVERIFY2(dialog, qPrintable(what + QStringLiteral(": not made")));
    // Visible is what the program set, exposed is what the window system reports back. Both are
    // awaited before the window is asked to become active, so a click or a grab right after this
    // call meets a window that is really on the screen.
    QTRY_VERIFY2(dialog->isVisible() && dialog->isExposed(), qPrintable(what));
    dialog->requestActivate();
    QVERIFY2(QTest::qWaitForWindowActive(dialog), qPrintable(what));
}

QObject *TestFavoritesAcceptance::waitForMenu()
{
    QObject *menu = nullptr;
    const bool opened = QTest::qWaitFor([&] {
        menu = webView()->property("contextMenu").value<QObject *>();
        // The property can hold a menu that is still being shown. "opened" turns true when the
        // opening transition is over, so the entries have their final places when they are
        // clicked.
        return menu && menu->property("opened").toBool();
    }, 10000);
    // A menu that exists but did not finish opening within ten seconds counts as none. Callers
    // check for null and fail with their own message.
    return opened ? menu : nullptr;
}

QStringList TestFavoritesAcceptance::entriesOf(QObject *menu)
{
    QStringList entries;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *entry = nullptr;
        // The entry is asked for through the meta-object, by the name of the method, because the
        // menu is known here just as a QObject.
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
        const QVariant text = entry ? entry->property("text") : QVariant();
        // A separator has no text property, and reading an absent property gives an invalid
        // variant, which becomes "-". A disabled entry is put in square brackets, so a comparison
        // of lists checks the order, the separators and the enabled state at once: "Удалить" and
        // "[Удалить]" are different entries.
        if (!text.isValid())
            entries << QStringLiteral("-");
        else
            entries << (entry->isEnabled() ? text.toString() : QLatin1Char('[') + text.toString() + QLatin1Char(']'));
    }
    return entries;
}

void TestFavoritesAcceptance::choose(QObject *menu, const QString &text)
{
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
        // The whole text must match, so "Экспорт" does not hit "Экспорт всего избранного". The
        // first match is clicked and the function returns, and the loop running to its end means
        // that there is no such entry.
        if (entry && entry->property("text").toString() == text) {
            // Chosen, not merely closed by a click that missed the entry.
            QSignalSpy triggered(entry, SIGNAL(triggered()));
            CHECKED(m_program.click(entry, QStringLiteral("\"%1\"").arg(text)));
            // One signal proves that the click reached the entry. Callers hold the menu in a
            // QPointer and wait for it to become null afterwards, so the menu object must not be
            // used once this function has returned.
            QTRY_COMPARE(triggered.size(), 1);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("No entry \"%1\" in %2").arg(text, entriesOf(menu).join(QStringLiteral(", ")))));
}

void TestFavoritesAcceptance::waitForReader(const QString &sectionCode)
{
    // The parts are joined so that each guards the next: the function is looked for before it is
    // called, and the section is there before its paragraphs are counted. On a page without
    // findSection the expression is therefore false and raises no error. Both markers are filled
    // by the one arg call.
    const QString present = QStringLiteral("typeof findSection === \"function\" && Boolean(findSection(%1))"
                                           " && findSection(%1).querySelectorAll(\".paragraph\").length > 0")
                                .arg(jsValue(sectionCode));
    const auto shown = [&] {
        // The conditions known on this side come first, and the page is asked only when they hold.
        // This spares a round trip at each poll and avoids asking a document that is about to be
        // replaced.
        if (m_program.tabStatus->pageType() != UrlCreator::OpenBook || m_program.tabStatus->sectionCode() != sectionCode
            || !m_program.pageIdle())
            return false;
        QObject *logic = m_program.tabStatus->pageLogic();
        // A reader that is still scrolling by itself or has a refill pending could move the text
        // under a later click. The page counts as ready when both flags are down, in addition to
        // the idle state.
        if (!logic || logic->property("ignoreScroll").toBool() || logic->property("refillArmed").toBool())
            return false;
        return pageAnswer(webView(), present).toBool();
    };
    QVERIFY2(QTest::qWaitFor(shown, 60000),
             qPrintable(QStringLiteral("the reader does not show section %1: the tab shows %2")
                            .arg(sectionCode, m_program.tabStatus->url().toString())));
}

void TestFavoritesAcceptance::openBookSection()
{
    // The click is left out when the catalogue is already the Russian one, because there would be
    // no change to wait for.
    if (m_program.tabStatus->catalog() != KC::RussianCatalog) {
        CHECKED(m_program.click(kestrova::test::findItem(m_program.window, "rusCatalogButton"),
                                QStringLiteral("the Russian catalogue of the left menu")));
        QTRY_COMPARE(m_program.tabStatus->catalog(), KC::RussianCatalog);
    }
    QQuickItem *namesTab = inside(panel(), "catalogTab2");
    QVERIFY(namesTab);
    // The tab is found by its number but must also carry the expected caption, so a changed order
    // of tabs fails here and not later in a tree that is not the one of the names.
    QCOMPARE(namesTab->property("text").toString(), QStringLiteral("НАЗВАНИЯ"));
    CHECKED(m_program.click(namesTab, QStringLiteral("\"НАЗВАНИЯ\"")));
    QQuickItem *names = nullptr;
    TreeViewProxyModel *rows = nullptr;
    // The variables are assigned inside the condition because QTRY repeats it. The tree and its
    // model may not exist at the first attempt, and after success the variables hold what the last
    // attempt found.
    QTRY_VERIFY((names = inside(panel(), "namesTree")) && names->isVisible() && (rows = rowsOf(names))
                && rows->rowCount() > 0);
    QTRY_VERIFY(m_program.tab->property("presentationCatalogReady").toBool());

    // The first letter, its first book, and down the book's first sections to one without sections below it.
    const int letter = rowOf(rows, KC::Letter);
    QVERIFY(letter >= 0);
    QQuickItem *drawn = nullptr;
    // The item of a row is made by the view when it is drawn, so it can lag behind the model that
    // already has the row. It is therefore looked up again for each row that is clicked.
    QTRY_VERIFY((drawn = rowItem(names, letter)) && drawn->isVisible());
    CHECKED(m_program.click(drawn, QStringLiteral("the first letter of the names")));
    int row = -1;
    // The books of a letter appear below it after the click, so the search starts one row further
    // down. Comparing with letter also shuts out the -1 that rowOf gives while the books are not
    // yet there.
    QTRY_VERIFY((row = rowOf(rows, KC::Book, QString(), letter + 1)) > letter);
    m_bookId = rowData(rows, row, "id").toInt();
    QVERIFY(m_bookId > 0);
    QTRY_VERIFY((drawn = rowItem(names, row)) && drawn->isVisible());
    CHECKED(m_program.click(drawn, QStringLiteral("the first book of the letter")));
    // The book's page is loaded in the engine's own time.
    QTRY_VERIFY_WITH_TIMEOUT(m_program.tabStatus->bookId() == m_bookId && m_program.pageIdle(), 60000);
    // Goes down one level at each turn until a section has nothing below it. If book, chapter and
    // verse group are at depths 1, 2 and 3, the loop takes the chapter, opens it, takes the group
    // and stops there. The book's own row needs no branch mark, since its sections are awaited
    // after the click on it.
    for (;;) {
        const int depth = rowData(rows, row, "depth").toInt();
        int section = -1;
        QTRY_VERIFY((section = rowOf(rows, KC::Section, QString(), row + 1)) > row);
        // The next section row must be exactly one level deeper. This rules out a section of the
        // following branch being taken for a child while the children are still missing.
        QCOMPARE(rowData(rows, section, "depth").toInt(), depth + 1);
        row = section;
        QTRY_VERIFY((drawn = rowItem(names, row)) && drawn->isVisible());
        if (!rowData(rows, row, "hasChildren").toBool())
            break;
        // The branch mark opens the row in the tree, whereas a click on the row itself is kept for
        // the last section, whose page is the one wanted in the reader.
        CHECKED(m_program.click(inside(drawn, "branchMark"), QStringLiteral("the branch mark of a section")));
        QTRY_VERIFY(rows->isExpanded(rows->index(row, 0)));
    }
    // Read from the model before the click and then used as the yardstick: the tab has to report
    // this same code, and the page has to contain a section with it.
    m_sectionCode = rowData(rows, row, "id").toString();
    CHECKED(m_program.click(drawn, QStringLiteral("the section ") + m_sectionCode));
    CHECKED(waitForReader(m_sectionCode));
    QCOMPARE(m_program.tabStatus->bookId(), m_bookId);
    QCOMPARE(m_program.tabStatus->pageLanguage(), m_language);
    m_readerAddress = m_program.tabStatus->url().toString();
}

void TestFavoritesAcceptance::showFavoritesCatalogue()
{
    // Lets each step call this function first, whether it runs after another favourites step or
    // after the reader was opened.
    if (m_program.tabStatus->catalog() == KC::FavoritesCatalog)
        return;
    QQuickItem *button = kestrova::test::findItem(m_program.window, "favoritesButton");
    QVERIFY(button);
    QCOMPARE(button->property("accessibleName").toString(), QStringLiteral("Избранное"));
    CHECKED(m_program.click(button, QStringLiteral("\"Избранное\" of the left menu")));
    // The mode changes first and the content of the catalogue follows, so both are awaited. A tab
    // looked up between the two could belong to the old mode.
    QTRY_COMPARE(m_program.tabStatus->catalog(), KC::FavoritesCatalog);
    QTRY_VERIFY(m_program.tab->property("presentationCatalogReady").toBool());
}

QQuickItem *TestFavoritesAcceptance::catalogTab(const QString &text) const
{
    // Goes by the caption because the two books tabs change places with the language of the
    // interface, so a number alone does not say which one it is. Hidden tabs are passed over. The
    // temporary byte array lives to the end of the whole expression, so the pointer handed to
    // inside stays valid during the call.
    for (int i = 0; i < 5; ++i) {
        QQuickItem *tab = inside(panel(), QStringLiteral("catalogTab%1").arg(i).toLatin1().constData());
        if (tab && tab->isVisible() && tab->property("text").toString() == text)
            return tab;
    }
    return nullptr;
}

void TestFavoritesAcceptance::selectCatalogTab(const QString &text, const char *treeName)
{
    QQuickItem *tab = catalogTab(text);
    CHECKED(m_program.click(tab, QStringLiteral("the catalogue's tab ") + text));
    QTRY_VERIFY(tab->property("checked").toBool());
    QQuickItem *tree = nullptr;
    // Asks for a model, not for rows: the tree of the books is rightly empty after the last
    // favourite is deleted, and a check for rows here would fail in that step.
    QTRY_VERIFY((tree = inside(panel(), treeName)) && tree->isVisible() && rowsOf(tree));
    QTRY_VERIFY(m_program.tab->property("presentationCatalogReady").toBool());
}

TestFavoritesAcceptance::Cards TestFavoritesAcceptance::readCards() const
{
    Cards read;
    const QVariantMap state = pageAnswer(webView(), QString::fromLatin1(g_cardsScript)).toMap();
    // The script answers null until both columns of a favourites page are in the document. The
    // default object returned then has made at -1, which the waiting code takes as a page not
    // ready.
    if (state.isEmpty())
        return read;
    read.address = QUrl(state.value(QStringLiteral("href")).toString());
    read.fresh = state.value(QStringLiteral("fresh")).toBool();
    read.pwned = state.value(QStringLiteral("pwned")).toString();
    read.made = state.value(QStringLiteral("made")).toInt();
    for (const QVariant &value : state.value(QStringLiteral("cards")).toList()) {
        const QVariantMap card = value.toMap();
        // The braces fill the fields of Card in the order in which they are declared. Title,
        // quoted and note are passed on without conversion, so that a null from the script stays a
        // null.
        read.cards.append({card.value(QStringLiteral("id")).toString(), card.value(QStringLiteral("name")).toString(),
                           card.value(QStringLiteral("title")), card.value(QStringLiteral("quoted")),
                           card.value(QStringLiteral("note")), card.value(QStringLiteral("count")).toString(),
                           card.value(QStringLiteral("menu")).toString()});
    }
    return read;
}

void TestFavoritesAcceptance::waitForCards(UrlCreator::QueryType type, const std::function<bool(const Cards &)> &ready,
                                           Cards &cards, const QString &what)
{
    // Runs at each poll, from the cheap checks to the page script. The kind of page, the idle
    // state and the flag of the page logic come first, so that the script is run on a page that
    // has finished loading.
    const auto settled = [&] {
        if (m_program.tabStatus->pageType() != type || !m_program.pageIdle())
            return false;
        QObject *logic = m_program.tabStatus->pageLogic();
        if (!logic || !logic->property("pageWasLoaded").toBool())
            return false;
        // The caller's object is overwritten at each poll. After success it holds the very reading
        // that met the condition, and after a time-out the last reading, from which the message is
        // built.
        cards = readCards();
        // The document of the address the tab shows, not the one it replaces.
        return cards.made >= 0 && cards.address == m_program.tabStatus->url() && ready(cards);
    };
    QStringList ids;
    const bool shown = QTest::qWaitFor(settled, 30000);
    for (const Card &card : std::as_const(cards.cards))
        ids << card.id + QLatin1Char(' ') + card.name;
    // The ids and names of the cards of the last reading are part of the message, so a failure
    // shows whether the page was the wrong one, was empty or just lacked the card.
    QVERIFY2(shown, qPrintable(QStringLiteral("%1: the tab shows %2 with the cards %3")
                                   .arg(what, m_program.tabStatus->url().toString(), ids.join(QStringLiteral(", ")))));
}

void TestFavoritesAcceptance::verifyCardAsTyped(const Cards &cards, const QString &favoriteUuid)
{
    const Card *card = cards.find(QStringLiteral("favorite-") + favoriteUuid);
    QVERIFY(card);
    // The title, the note and the quoted words are compared in full and as text nodes. An image
    // element made from the title would leave no single text node, the script would give null, and
    // the comparison would be between an empty string and the typed title.
    QCOMPARE(card->title.toString(), g_title);
    QCOMPARE(card->note.toString(), g_note);
    QCOMPARE(card->quoted.toString(), m_selection);
    QCOMPARE(card->menu, QStringLiteral("g_tabWebChannel.favoriteItemMenuClicked('%1')").arg(favoriteUuid));
    // The two last checks concern the whole page rather than the card: nothing typed has run, and
    // no element with a handler, script or style has been created among the favourites.
    QCOMPARE(cards.pwned, QStringLiteral("undefined"));
    QCOMPARE(cards.made, 0);
}

// Hands the menu back through a parameter because the check macros leave the function with a plain
// return, which works in a function without a result. The QPointer lets the caller see later that
// the menu was destroyed.
void TestFavoritesAcceptance::openCardMenu(const QString &selector, const QStringList &entries,
                                           QPointer<QObject> &menu)
{
    CHECKED(m_program.clickInPageAt(elementFinder(selector), QStringLiteral("the menu button ") + selector));
    menu = waitForMenu();
    QVERIFY2(menu, qPrintable(QStringLiteral("no menu opens from ") + selector));
    // The complete list is compared, so an entry that was added, lost, moved or disabled fails
    // here, before anything is chosen.
    QCOMPARE(entriesOf(menu), entries);
}

QString TestFavoritesAcceptance::addFavorite(const QString &title, const QString &note, const QString &folder)
{
    QSignalSpy added(app()->favoriteHelper(), &FavoriteHelper::favoritesAdded);
    app()->favoriteHelper()->addFavorite(m_bookId, m_language, m_start, m_end, title, note, m_selection, folder);
    // The signal must have come during the call, since no event loop runs in between. The function
    // has a result, so it reports a failure with an empty string instead of a check macro, and its
    // callers test for that.
    if (added.size() != 1)
        return QString();
    return uuidText(added.first().first().value<FavoriteConstArray>().front()->uuid());
}

// --- the way of one favourite --------------------------------------------------------------------------------

// Three words of a book's section selected and right-clicked: the menu of a selection in a book offers "Добавить в
// избранное", which opens the favourite dialog on that section.
void TestFavoritesAcceptance::selectionOffersToAddAFavourite()
{
    CHECKED(openBookSection());
    // The script looks through the text nodes of the section for three neighbouring words made
    // purely of two or more Cyrillic letters, so a word with a comma is refused. It begins with
    // the second word: in a text with words 0 to 4 it tries 1 to 3, then 2 to 4. The selection
    // thus never begins with the first word of its text node.
    const QVariantMap selected =
        pageAnswer(webView(), QString::fromLatin1(g_selectWordsScript).arg(jsValue(m_sectionCode))).toMap();
    // Two kinds of failure meet here: no answer from the page at all, and an answer with a
    // "failed" text that says whether the section or the three words were missing. The message
    // prints the answer as it came.
    QVERIFY2(!selected.isEmpty() && !selected.contains(QStringLiteral("failed")), qPrintable(json(selected)));
    m_selection = selected.value(QStringLiteral("selected")).toString();
    const QVariantMap position = selected.value(QStringLiteral("position")).toMap();
    QVERIFY2(!position.isEmpty(), "the page script finds no place of the selection");
    // The page's own script works out the place of a selection for the program. Its text has to
    // agree with the browser's before the two positions are kept and used for favourites made
    // later.
    QCOMPARE(position.value(QStringLiteral("selectedText")).toString(), m_selection);
    m_start = position.value(QStringLiteral("startPosition"));
    // The key must agree letter for letter with the one in the page's answer. An unknown key gives
    // an invalid variant, and the later tests refuse to run when m_end is not valid.
    m_end = position.value(QStringLiteral("endPositon"));
    QCOMPARE(m_start.toMap().value(QStringLiteral("sectionCode")).toString(), m_sectionCode);
    qInfo("Selected \"%s\" in book %d, section %s", qUtf8Printable(m_selection), m_bookId,
          qUtf8Printable(m_sectionCode));
    CHECKED(keepPicture(QStringLiteral("01-selection")));

    // The click goes to the first of the rectangles that make up the selection, not to the box
    // around it. When the words wrap onto a second line, the middle of the surrounding box can lie
    // on text that is not selected, and a click there could drop the selection.
    CHECKED(m_program.clickInPageAt(QString::fromLatin1(g_selectionFinder), QStringLiteral("the selection"),
                                    Qt::RightButton));
    // A QPointer becomes null when the object is destroyed. The wait for a null menu after the
    // choice relies on this, and a plain pointer would keep its old value.
    QPointer<QObject> menu(waitForMenu());
    QVERIFY2(menu, "no menu opens on the selection");
    // The selection is no link and no input; no translator is set up.
    QCOMPARE(entriesOf(menu), (QStringList{QStringLiteral("Копировать"), QStringLiteral("Копировать с источником"),
                                           QStringLiteral("-"), QStringLiteral("Добавить в избранное"),
                                           QStringLiteral("Убрать выделение")}));
    // Checks that the right click left the selection as it was. The dialog is about to be opened
    // for these words, so a lost or widened selection would make a different favourite.
    QCOMPARE(pageAnswer(webView(), QStringLiteral("window.getSelection().toString()")).toString(), m_selection);
    CHECKED(keepPicture(QStringLiteral("02-context-menu")));

    CHECKED(choose(menu, QStringLiteral("Добавить в избранное")));
    QTRY_VERIFY(!menu);
    // Searched for below the tab, because adding from the reader belongs to the tab. The loader
    // may fill its item after the click, so the dialog is asked for repeatedly below.
    QObject *loader = m_program.tab->findChild<QObject *>(QStringLiteral("favoriteDlgLoader"));
    QVERIFY(loader);
    QQuickWindow *dialog = nullptr;
    QTRY_VERIFY((dialog = loader->property("item").value<QQuickWindow *>()) && dialog->isVisible());
    CHECKED(waitForDialog(dialog, QStringLiteral("the favourite dialog")));
    QCOMPARE(dialog->title(), QStringLiteral("Добавить в избранное"));
    // The dialog must have been given the place of the selection, not some default. The same
    // values are checked again on the stored favourite after saving.
    QCOMPARE(dialog->property("bookId").toInt(), m_bookId);
    QCOMPARE(dialog->property("sectionCode").toString(), m_sectionCode);
}

// The title and the note typed, "Создать папку" clicked and the new folder named in place, "Сохранить": the
// favourite is stored in that folder over the selected words, with the title and note as typed.
void TestFavoritesAcceptance::dialogTakesTitleNoteAndANewFolder()
{
    QObject *loader = m_program.tab->findChild<QObject *>(QStringLiteral("favoriteDlgLoader"));
    QQuickWindow *dialog = loader ? loader->property("item").value<QQuickWindow *>() : nullptr;
    QVERIFY2(dialog && dialog->isVisible(), "the favourite dialog of the first step is not open");
    QVERIFY(!dialogItem(dialog, "sectionLabel")->property("text").toString().isEmpty());

    // The named item is a frame around the real input, so the click and the focus check go to the
    // inner "field", while the text is read from the outer item. This also checks that the outer
    // item passes the typed text on.
    QQuickItem *titleField = inside(dialogItem(dialog, "titleField"), "field");
    CHECKED(m_program.click(titleField, QStringLiteral("the title field")));
    QTRY_VERIFY(titleField->hasActiveFocus());
    // The keys are sent to the dialog's window, as the main window would take them by default.
    // Typing key by key sends the quotes and angle brackets of the title through the same input as
    // a user's.
    m_program.typeKeys(g_title, dialog);
    QCOMPARE(dialogItem(dialog, "titleField")->property("text").toString(), g_title);
    QQuickItem *noteField = dialogItem(dialog, "noteField");
    CHECKED(m_program.click(noteField, QStringLiteral("the note field")));
    QTRY_VERIFY(noteField->hasActiveFocus());
    m_program.typeKeys(g_note, dialog);
    QCOMPARE(noteField->property("text").toString(), g_note);

    // "Создать папку" at the top level makes "Новая папка" there at once, open for its name.
    QQuickItem *tree = dialogItem(dialog, "favoritesCatalogTree");
    TreeViewProxyModel *rows = rowsOf(tree);
    QVERIFY(rows);
    QVERIFY(rowData(rows, 0, "isRootCatalogItem").toBool());
    QCOMPARE(rowData(rows, 0, "display").toString(), QStringLiteral("Всё избранное"));
    int create = -1;
    // Looks for the row that creates a folder at depth 0, so a row of the same kind inside another
    // folder is not taken. The search stops at the first hit, and create stays -1 if there is
    // none.
    for (int row = 0; row < rows->rowCount() && create < 0; ++row) {
        if (rowData(rows, row, "isCreateFolderItem").toBool() && rowData(rows, row, "depth").toInt() == 0)
            create = row;
    }
    // Greater than 0 and not merely found, because row 0 has just been checked to be "Всё
    // избранное".
    QVERIFY(create > 0);
    QCOMPARE(rowData(rows, create, "display").toString(), QStringLiteral("Создать папку"));
    QQuickItem *drawn = nullptr;
    QTRY_VERIFY((drawn = rowItem(tree, create)) && drawn->isVisible());
    // Taken before the click, so the click has to add exactly one row, whatever the tree held
    // before.
    const int before = rows->rowCount();
    CHECKED(m_program.click(drawn, QStringLiteral("\"Создать папку\"")));
    QTRY_COMPARE(rows->rowCount(), before + 1);
    const int folderRow = tree->property("currentIndex").toInt();
    QCOMPARE(rowData(rows, folderRow, "display").toString(), QStringLiteral("Новая папка"));
    QQuickItem *editor = nullptr;
    QTRY_VERIFY((editor = inside(rowItem(tree, folderRow), "folderNameEditor")) && editor->hasActiveFocus());
    // The proposed name is selected as a whole, so the typed name replaces it. Without the
    // selection the result would be the two names joined together.
    QCOMPARE(editor->property("selectedText").toString(), QStringLiteral("Новая папка"));
    m_program.typeKeys(g_folderName, dialog);
    QTest::keyClick(dialog, Qt::Key_Return);
    // The editor goes away when Return ends the naming. The row keeps its index, so the new name
    // can be read from the same row.
    QTRY_VERIFY(!inside(rowItem(tree, folderRow), "folderNameEditor"));
    QCOMPARE(rowData(rows, folderRow, "display").toString(), g_folderName);
    QVariant answer;
    // A function of the QML dialog without declared types takes and gives variants, so the answer
    // must be received in a QVariant and turned into a string afterwards.
    QMetaObject::invokeMethod(dialog, "getFavoriteFolderUuid", Q_RETURN_ARG(QVariant, answer));
    m_folderUuid = answer.toString();
    QVERIFY(!QUuid::fromString(m_folderUuid).isNull());
    // The folder is already in the database under its new name, before "Сохранить" is clicked.
    // Making a folder is thus independent of saving the favourite.
    QCOMPARE(app()->db()->selectFavoriteFolder(QUuid::fromString(m_folderUuid))->name(), g_folderName);
    // Return in the name editor must end just the naming. If the key also reached the dialog, it
    // could have closed it with the favourite saved too early.
    QVERIFY(dialog->isVisible());
    CHECKED(keepDialogPicture(dialog, QStringLiteral("03-dialog")));

    // The spy has to exist before the click, because a signal sent earlier would not be counted.
    // It also delivers the uuid of the new favourite, which the dialog does not hand out.
    QSignalSpy added(app()->favoriteHelper(), &FavoriteHelper::favoritesAdded);
    CHECKED(m_program.click(dialogItem(dialog, "saveButton"), QStringLiteral("\"Сохранить\"")));
    QTRY_VERIFY(!dialog->isVisible());
    QTRY_COMPARE(added.size(), 1);
    const std::shared_ptr<const Favorite> favorite = added.first().first().value<FavoriteConstArray>().front();
    m_favoriteUuid = uuidText(favorite->uuid());
    m_spanId = QStringLiteral("favorite_") + m_favoriteUuid + QStringLiteral("_span_1");
    const QVariantMap info = app()->favoriteHelper()->getFavoriteInfo(m_favoriteUuid).toMap();
    QCOMPARE(info.value(QStringLiteral("title")).toString(), g_title);
    QCOMPARE(info.value(QStringLiteral("note")).toString(), g_note);
    QCOMPARE(info.value(QStringLiteral("bookId")).toInt(), m_bookId);
    QCOMPARE(info.value(QStringLiteral("language")).toInt(), int(m_language));
    QCOMPARE(info.value(QStringLiteral("sectionCode")).toString(), m_sectionCode);
    // Compared as uuids and not as strings, so braces or capitals in one of the two forms make no
    // difference.
    QCOMPARE(QUuid::fromString(info.value(QStringLiteral("folderUuid")).toString()), QUuid::fromString(m_folderUuid));
    // The selected words are read through a call of their own, since the info map checked above is
    // not asked for them.
    QCOMPARE(app()->db()->selectFavoriteText(favorite->uuid()), m_selection);
    CHECKED(activateMainWindow());
}

// Back in the reader the favourite's mark holds exactly the selected words; its button opens the note pop-up with
// the title and note as typed, and nothing typed ran in the page.
void TestFavoritesAcceptance::markCoversTheSelectionAndShowsItsNote()
{
    QVERIFY2(!m_favoriteUuid.isEmpty(), "no favourite was made by the steps before");
    QVariantMap shown;
    // Waits for two things: the first span of the mark is in the document, and its button has its
    // place at the side. A click before the second could hit the button while it is still at
    // another position.
    QVERIFY2(QTest::qWaitFor([&] {
        shown = marks();
        return shown.value(QStringLiteral("own")).toBool() && shown.value(QStringLiteral("buttonPlaced")).toBool();
    }, 20000), qPrintable(json(shown)));
    // The words may be split over several spans, so the script joins the text of the spans of the
    // section. The result equals the selection only if nothing is missing and no neighbouring
    // letter or blank is marked, which holds as long as the section has this one favourite.
    QCOMPARE(shown.value(QStringLiteral("text")).toString(), m_selection);
    QCOMPARE(shown.value(QStringLiteral("buttons")).toInt(), 1);
    QCOMPARE(shown.value(QStringLiteral("pwned")).toString(), QStringLiteral("undefined"));
    QCOMPARE(shown.value(QStringLiteral("made")).toInt(), 0);
    CHECKED(keepPicture(QStringLiteral("04-mark")));

    CHECKED(m_program.clickInPageAt(
        elementFinder(QStringLiteral("button.favorite-button[favorite-span-id=\"%1\"]").arg(m_spanId)),
        QStringLiteral("the note button of the mark")));
    QObject *popup = nullptr;
    // The pop-up is a property of the main window and is asked for until it exists and has
    // finished opening. Its content is then reached through contentItem, because a pop-up is not
    // an item itself.
    QTRY_VERIFY((popup = m_program.main->property("favoriteNotePopup").value<QObject *>())
                && popup->property("opened").toBool());
    auto *content = popup->property("contentItem").value<QQuickItem *>();
    QVERIFY(content);
    QQuickItem *title = inside(content, "title");
    QQuickItem *note = inside(content, "note");
    QVERIFY(title && note);
    QCOMPARE(title->property("text").toString(), g_title);
    QCOMPARE(note->property("text").toString(), g_note);
    // The text property holds the typed string whether it is drawn as plain or as rich text, so
    // comparing the text proves nothing about its display. The format is what decides whether the
    // tags are shown as characters.
    QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(note->property("textFormat").toInt(), int(Qt::PlainText));
    QVERIFY(inside(content, "noteArea")->isVisible());
    CHECKED(keepPicture(QStringLiteral("05-note")));

    CHECKED(m_program.click(inside(content, "closeButton"), QStringLiteral("the close button of the pop-up")));
    QTRY_VERIFY(!popup->property("visible").toBool());
    // Asked once more after the pop-up was opened and closed, because a click on the button is
    // another moment at which the page handles the title and the note.
    QCOMPARE(pageAnswer(webView(), QStringLiteral("typeof window.pwned")).toString(), QStringLiteral("undefined"));
}

// "Избранное" of the left menu: the catalogue's favourites tabs; in "ВСЕ" the new folder, whose page holds the card
// with the title, note and words as text.
void TestFavoritesAcceptance::folderPageShowsTheCardAsTyped()
{
    QVERIFY2(!m_folderUuid.isEmpty(), "no folder was made by the steps before");
    CHECKED(showFavoritesCatalogue());
    QStringList tabs;
    for (int i = 0; i < 3; ++i) {
        const QByteArray name = "catalogTab" + QByteArray::number(i);
        tabs << inside(panel(), name.constData())->property("text").toString();
    }
    // "ВСЕ" first, then the books tab of the interface's language.
    QCOMPARE(tabs.first(), QStringLiteral("ВСЕ"));
    // The second and third tab are compared as a set, since their order follows the language of
    // the interface. The first one is checked by itself above.
    QCOMPARE(QSet<QString>(tabs.begin() + 1, tabs.end()),
             (QSet<QString>{QStringLiteral("КНИГИ RU"), QStringLiteral("КНИГИ EN")}));
    QTRY_VERIFY(catalogTab(QStringLiteral("ВСЕ"))->property("checked").toBool());
    // The count beside the title comes from the one favourite made so far, and would differ if the
    // dialog had stored it twice.
    QTRY_COMPARE(header(), QStringLiteral("Избранное (1)"));

    QQuickItem *tree = inside(panel(), "allFavoritesTree");
    TreeViewProxyModel *rows = nullptr;
    int row = -1;
    // The row may appear after the tree does, so tree, model and row are awaited together. The row
    // is found by the folder's uuid and not by its name.
    QTRY_VERIFY(tree && tree->isVisible() && (rows = rowsOf(tree))
                && (row = rowOf(rows, KC::FavoriteFolder, m_folderUuid)) >= 0);
    QCOMPARE(rowData(rows, row, "display").toString(), g_folderName);
    QQuickItem *drawn = nullptr;
    QTRY_VERIFY((drawn = rowItem(tree, row)) && drawn->isVisible());
    QCOMPARE(inside(drawn, "label")->property("text").toString(), g_folderName);
    CHECKED(m_program.click(drawn, QStringLiteral("the folder's row")));

    Cards cards;
    const QString cardId = QStringLiteral("favorite-") + m_favoriteUuid;
    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) { return read.find(cardId); }, cards,
                         QStringLiteral("the folder's page")));
    QCOMPARE(cards.cards.size(), 1);
    CHECKED(verifyCardAsTyped(cards, m_favoriteUuid));
    // The title of the page names the folder, which tells this page apart from another favourites
    // page on which the same card could be shown.
    QCOMPARE(pageAnswer(webView(), QStringLiteral("document.querySelector(\".favorite-page-title\").textContent"))
                 .toString(),
             g_folderName);
    CHECKED(keepPicture(QStringLiteral("06-folder-page")));
}

// "КНИГИ RU": the tree of the books with favourites leads down to the section, whose page holds the card.
void TestFavoritesAcceptance::sectionPageOfTheBooksTabShowsTheCard()
{
    QVERIFY2(!m_favoriteUuid.isEmpty(), "no favourite was made by the steps before");
    CHECKED(showFavoritesCatalogue());
    CHECKED(selectCatalogTab(QStringLiteral("КНИГИ RU"), "russianFavoritesTree"));
    QQuickItem *tree = inside(panel(), "russianFavoritesTree");
    TreeViewProxyModel *rows = rowsOf(tree);
    QTRY_VERIFY(rows->rowCount() > 0);
    // The one favourite's path is all the tree holds: each row opened in turn until the section shows.
    int section = -1;
    // Each turn opens one closed row and looks for the section again. With just the top row at
    // first, opening it shows the next level, opening that the one below, and so on until the
    // section's row is there. The limit of 20 keeps a tree that never shows the section from
    // running the loop forever.
    for (int step = 0; step < 20 && (section = rowOf(rows, KC::Section, m_sectionCode)) < 0; ++step) {
        int closed = -1;
        for (int row = 0; row < rows->rowCount() && closed < 0; ++row) {
            // Takes the first row that has children and is not open yet. As opened rows are
            // skipped, each turn makes progress, and when no such row is left the section can't
            // appear any more, which fails at once with its own message.
            if (rowData(rows, row, "hasChildren").toBool() && !rows->isExpanded(rows->index(row, 0)))
                closed = row;
        }
        QVERIFY2(closed >= 0, "every row of the books tree is open, and the section is not there");
        QQuickItem *drawn = nullptr;
        QTRY_VERIFY((drawn = rowItem(tree, closed)) && drawn->isVisible());
        CHECKED(m_program.click(inside(drawn, "branchMark"), QStringLiteral("the branch mark of ")
                                                                 + rowData(rows, closed, "display").toString()));
        QTRY_VERIFY(rows->isExpanded(rows->index(closed, 0)));
    }
    QVERIFY(section >= 0);
    // The section must stand under the right book. The book's row is searched for by its number,
    // in the same tree and after the rows have been opened.
    QVERIFY(rowOf(rows, KC::Book, QString::number(m_bookId)) >= 0);
    QQuickItem *drawn = nullptr;
    QTRY_VERIFY((drawn = rowItem(tree, section)) && drawn->isVisible());
    CHECKED(m_program.click(drawn, QStringLiteral("the section's row")));

    Cards cards;
    const QString cardId = QStringLiteral("favorite-") + m_favoriteUuid;
    // The page already open may hold this card as well, so the card alone does not show that the
    // click worked. The tab must also report the section that was clicked.
    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) {
        return m_program.tabStatus->sectionCode() == m_sectionCode && read.find(cardId);
    }, cards, QStringLiteral("the section's page")));
    QCOMPARE(cards.cards.size(), 1);
    CHECKED(verifyCardAsTyped(cards, m_favoriteUuid));
    CHECKED(keepPicture(QStringLiteral("07-section-page")));
}

// A word of the note typed into the search bar finds the favourite; the folder's name typed into "Поиск по каталогу"
// leaves the folder alone in "ВСЕ".
void TestFavoritesAcceptance::searchBarAndFilterFindTheFavourite()
{
    QVERIFY2(!m_favoriteUuid.isEmpty(), "no favourite was made by the steps before");
    CHECKED(showFavoritesCatalogue());
    CHECKED(activateMainWindow());
    // The word occurs in the note and not in the title, so a hit proves that the notes are
    // searched.
    CHECKED(m_program.typeQuery(g_noteWord));
    CHECKED(m_program.pressEnter());
    Cards cards;
    const QString cardId = QStringLiteral("favorite-") + m_favoriteUuid;
    CHECKED(waitForCards(UrlCreator::FavoritesSearch, [&](const Cards &read) { return read.find(cardId); }, cards,
                         QStringLiteral("the search page of \"%1\"").arg(g_noteWord)));
    QCOMPARE(cards.cards.size(), 1);
    CHECKED(verifyCardAsTyped(cards, m_favoriteUuid));
    CHECKED(keepPicture(QStringLiteral("08-search")));

    CHECKED(selectCatalogTab(QStringLiteral("ВСЕ"), "allFavoritesTree"));
    QQuickItem *field = m_program.tabItem("filterField");
    QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("Поиск по каталогу"));
    CHECKED(m_program.click(field, QStringLiteral("the filter field")));
    QTRY_VERIFY(field->hasActiveFocus());
    m_program.typeKeys(g_folderName);
    QCOMPARE(field->property("text").toString(), g_folderName);
    QTest::keyClick(m_program.window, Qt::Key_Return);
    QQuickItem *tree = inside(panel(), "allFavoritesTree");
    TreeViewProxyModel *rows = rowsOf(tree);
    // The filter is applied after Return, not at once. The tree has to be in its search mode with
    // exactly this text before the rows are counted, otherwise the full tree could be counted.
    QTRY_VERIFY_WITH_TIMEOUT(tree->property("searchMode").toBool()
                                 && tree->property("searchText").toString() == g_folderName,
                             20000);
    QTRY_COMPARE(rows->rowCount(), 1);
    // The one row left must be the folder itself, in row 0. A count of one would also be met by a
    // different row.
    QCOMPARE(rowOf(rows, KC::FavoriteFolder, m_folderUuid), 0);
    QQuickItem *drawn = nullptr;
    QTRY_VERIFY((drawn = rowItem(tree, 0)) && drawn->isVisible());
    // The label is rich text while the filter is on, and the font tag in it is the emphasis of the
    // matching part. The plain name alone would mean that the match is not shown.
    QVERIFY2(inside(drawn, "label")->property("text").toString().contains(QStringLiteral("<font")),
             qPrintable(inside(drawn, "label")->property("text").toString()));
    CHECKED(keepPicture(QStringLiteral("09-filter")));

    QQuickItem *clear = inside(field, "clearButton");
    // The button is clicked when it is fully opaque, that is, when its appearing is over.
    QTRY_VERIFY(clear && clear->isVisible() && clear->opacity() == 1.0);
    CHECKED(m_program.click(clear, QStringLiteral("the clear button of the filter")));
    QTRY_VERIFY(!tree->property("searchMode").toBool());
    // More than the single row the filter left, which shows that the tree is complete again and
    // not merely out of its search mode.
    QTRY_VERIFY(rows->rowCount() >= 2);
}

// The card's menu on the folder's page: "Редактировать" opens the dialog on the favourite; "Всё избранное" and
// "Сохранить" move it out of the folder, and the page, not read again, drops its card.
void TestFavoritesAcceptance::editMovesTheFavouriteOutOfTheFolder()
{
    QVERIFY2(!m_favoriteUuid.isEmpty(), "no favourite was made by the steps before");
    CHECKED(showFavoritesCatalogue());
    CHECKED(selectCatalogTab(QStringLiteral("ВСЕ"), "allFavoritesTree"));
    QQuickItem *tree = inside(panel(), "allFavoritesTree");
    TreeViewProxyModel *rows = rowsOf(tree);
    int row = -1;
    QTRY_VERIFY((row = rowOf(rows, KC::FavoriteFolder, m_folderUuid)) >= 0);
    QQuickItem *drawn = nullptr;
    QTRY_VERIFY((drawn = rowItem(tree, row)) && drawn->isVisible());
    CHECKED(m_program.click(drawn, QStringLiteral("the folder's row")));
    Cards cards;
    const QString cardId = QStringLiteral("favorite-") + m_favoriteUuid;
    // The favourite's card can be on other favourites pages too. Requiring the folder's uuid in
    // the address makes sure that the page about to be marked and edited is the folder's own.
    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) {
        return m_program.tabStatus->url().toString().contains(m_folderUuid, Qt::CaseInsensitive)
               && read.find(cardId);
    }, cards, QStringLiteral("the folder's page")));
    // Set before the menu is opened and read at the end as fresh. It has to come after the wait,
    // for a page loaded later would not carry the mark.
    m_program.markDocument();

    QPointer<QObject> menu;
    CHECKED(openCardMenu(QStringLiteral("#%1 button.favorite-item-menu-button").arg(cardId),
                         {QStringLiteral("Скопировать в буфер обмена"), QStringLiteral("Редактировать"),
                          QStringLiteral("Удалить"), QStringLiteral("Экспорт")},
                         menu));
    CHECKED(keepPicture(QStringLiteral("10-card-menu")));
    CHECKED(choose(menu, QStringLiteral("Редактировать")));
    QTRY_VERIFY(!menu);

    // Editing from a card goes through the main window's dialog, unlike adding from the reader,
    // which uses the tab's. Hence the different loader of the same name.
    QObject *loader = mainLoader("favoriteDlgLoader");
    QVERIFY(loader);
    QQuickWindow *dialog = nullptr;
    QTRY_VERIFY((dialog = loader->property("item").value<QQuickWindow *>()) && dialog->isVisible());
    CHECKED(waitForDialog(dialog, QStringLiteral("the favourite dialog in edit")));
    QCOMPARE(dialog->title(), QStringLiteral("Редактировать избранное"));
    QCOMPARE(dialogItem(dialog, "titleField")->property("text").toString(), g_title);
    QCOMPARE(dialogItem(dialog, "noteField")->property("text").toString(), g_note);
    QVariant answer;
    QMetaObject::invokeMethod(dialog, "getFavoriteFolderUuid", Q_RETURN_ARG(QVariant, answer));
    // The dialog must open with the favourite's present folder chosen. Otherwise saving without
    // touching the tree would already move the favourite.
    QCOMPARE(QUuid::fromString(answer.toString()), QUuid::fromString(m_folderUuid));

    QQuickItem *folders = dialogItem(dialog, "favoritesCatalogTree");
    TreeViewProxyModel *folderRows = rowsOf(folders);
    QVERIFY(rowData(folderRows, 0, "isRootCatalogItem").toBool());
    QTRY_VERIFY((drawn = rowItem(folders, 0)) && drawn->isVisible());
    CHECKED(m_program.click(drawn, QStringLiteral("\"Всё избранное\"")));
    QTRY_COMPARE(folders->property("currentIndex").toInt(), 0);
    CHECKED(keepDialogPicture(dialog, QStringLiteral("11-edit-dialog")));
    QSignalSpy changed(app()->favoriteHelper(), &FavoriteHelper::favoritesChanged);
    CHECKED(m_program.click(dialogItem(dialog, "saveButton"), QStringLiteral("\"Сохранить\"")));
    QTRY_VERIFY(!dialog->isVisible());
    QTRY_COMPARE(changed.size(), 1);
    // A null uuid stands for no folder, which is what the choice of "Всё избранное" has to store.
    QVERIFY(app()->db()->selectFavoriteFolderUuid(QUuid::fromString(m_favoriteUuid)).isNull());
    // Saving writes the dialog's title and note along with the folder, so both are compared again
    // to show that the move left them as they were typed.
    const QVariantMap info = app()->favoriteHelper()->getFavoriteInfo(m_favoriteUuid).toMap();
    QCOMPARE(info.value(QStringLiteral("title")).toString(), g_title);
    QCOMPARE(info.value(QStringLiteral("note")).toString(), g_note);
    CHECKED(activateMainWindow());

    // The same document, without the card.
    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) { return !read.find(cardId); }, cards,
                         QStringLiteral("the folder's page without the card")));
    // The card is gone and the mark is still on the window, so the page removed the card itself.
    // Without this check a full reload would pass as well.
    QVERIFY2(!cards.fresh, "the folder's page was loaded again");
    QCOMPARE(cards.cards.size(), 0);
    CHECKED(keepPicture(QStringLiteral("12-moved")));
}

// On the page of "ВСЕ" the card's "Удалить", answered "Да": the card, the favourite's count and its book's rows go,
// and the book shows the words unmarked.
void TestFavoritesAcceptance::deleteOnTheAllFavouritesPage()
{
    QVERIFY2(!m_favoriteUuid.isEmpty(), "no favourite was made by the steps before");
    CHECKED(showFavoritesCatalogue());
    CHECKED(selectCatalogTab(QStringLiteral("ВСЕ"), "allFavoritesTree"));
    const QString cardId = QStringLiteral("favorite-") + m_favoriteUuid;
    const QString folderCardId = QStringLiteral("favoriteFolder-") + m_folderUuid;
    Cards cards;
    // Waits for both cards on the page of "ВСЕ": the favourite lies at the top level since the
    // move, and the empty folder stands beside it.
    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) {
        return m_program.tabStatus->bookOfCatalog() == KC::AllFavorites && read.find(cardId) && read.find(folderCardId);
    }, cards, QStringLiteral("the page of all favourites")));
    // The folder lost its favourite in the step before.
    QCOMPARE(cards.find(folderCardId)->name, g_folderName);
    // The word follows the Russian rules for numbers: "0 элементов", "1 элемент", "2 элемента".
    // The tests compare the whole text, so a right number with a wrong ending fails too.
    QCOMPARE(cards.find(folderCardId)->count, QStringLiteral("0 элементов"));
    CHECKED(verifyCardAsTyped(cards, m_favoriteUuid));
    QTRY_COMPARE(header(), QStringLiteral("Избранное (1)"));

    QPointer<QObject> menu;
    CHECKED(openCardMenu(QStringLiteral("#%1 button.favorite-item-menu-button").arg(cardId),
                         {QStringLiteral("Скопировать в буфер обмена"), QStringLiteral("Редактировать"),
                          QStringLiteral("Удалить"), QStringLiteral("Экспорт")},
                         menu));
    CHECKED(choose(menu, QStringLiteral("Удалить")));
    QTRY_VERIFY(!menu);
    QObject *items = pageItemMenu();
    QVERIFY(items);
    // The question is a window kept by the menu object of the main window. Being a window, it has
    // to be awaited as shown and active before its buttons are clicked.
    auto *question = items->property("deleteQuestion").value<QQuickWindow *>();
    CHECKED(waitForDialog(question, QStringLiteral("the question of the deletion")));
    QCOMPARE(question->property("text").toString(), QStringLiteral("Удалить избранное?"));
    QCOMPARE(dialogItem(question, "rejectButton")->property("text").toString(), QStringLiteral("Нет"));
    QQuickItem *yes = dialogItem(question, "acceptButton");
    QCOMPARE(yes->property("text").toString(), QStringLiteral("Да"));
    CHECKED(keepDialogPicture(question, QStringLiteral("13-delete-question")));
    // Choosing "Удалить" must not delete anything by itself. The favourite is still stored while
    // the question is open, and goes only with the answer "Да".
    QVERIFY(app()->db()->hasFavorite(QUuid::fromString(m_favoriteUuid)));
    CHECKED(m_program.click(yes, QStringLiteral("\"Да\"")));
    QTRY_VERIFY(!question->isVisible());
    // Closing the question and deleting are two events, and the second may follow the first, so
    // the database is polled and not asked once.
    QTRY_VERIFY(!app()->db()->hasFavorite(QUuid::fromString(m_favoriteUuid)));
    CHECKED(activateMainWindow());

    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) { return !read.find(cardId); }, cards,
                         QStringLiteral("the page of all favourites without the card")));
    // The deletion concerns the favourite alone, so the empty folder has to keep its card on the
    // same page.
    QVERIFY(cards.find(folderCardId));
    // The number beside the catalogue's title follows at once.
    QTRY_COMPARE(header(), QStringLiteral("Избранное (0)"));
    CHECKED(keepPicture(QStringLiteral("14-deleted")));

    // No Russian book holds a favourite now: the books tree and its page are empty.
    CHECKED(selectCatalogTab(QStringLiteral("КНИГИ RU"), "russianFavoritesTree"));
    // The tree shows the books that hold favourites, so removing the last favourite must take the
    // book and its sections out of it, not leave an empty branch.
    QTRY_COMPARE(rowsOf(inside(panel(), "russianFavoritesTree"))->rowCount(), 0);
    // An empty page satisfies the condition on the cards at once, so the condition on the tab's
    // catalogue is what makes sure that this is the page of the books.
    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) {
        return m_program.tabStatus->bookOfCatalog() == KC::FavoritesByBooks && read.cards.isEmpty();
    }, cards, QStringLiteral("the page of the Russian books without favourites")));

    // The book, opened again where the favourite was, marks nothing.
    QMetaObject::invokeMethod(m_program.tab, "openUrl", Q_ARG(QVariant, QVariant(m_readerAddress)));
    CHECKED(waitForReader(m_sectionCode));
    const QVariantMap unmarked = marks();
    // Asked once and without waiting, because waitForReader has already let the operations of the
    // page come to an end. The spans are counted for the whole section, so a mark left under
    // another id would be noticed too.
    QCOMPARE(unmarked.value(QStringLiteral("spans")).toInt(), 0);
    QCOMPARE(unmarked.value(QStringLiteral("buttons")).toInt(), 0);
    QVERIFY(!unmarked.value(QStringLiteral("own")).toBool());
    CHECKED(keepPicture(QStringLiteral("15-book-unmarked")));
}

// A folder's card on the page of "ВСЕ" counts what the folder holds as the reader changes it: a favourite deleted
// from its card's menu (the page patched, not read again), one moved out of the folder, one added into it.
void TestFavoritesAcceptance::folderCardsCountWhatTheyHold()
{
    QVERIFY2(m_start.isValid() && m_end.isValid(), "no passage was selected by the steps before");
    FavoriteHelper *helper = app()->favoriteHelper();
    // The null uuid given as the first argument puts the folder at the top level, where it has a
    // card of its own on the page of "ВСЕ".
    const std::shared_ptr<FavoriteFolder> folder = helper->createFolder(QUuid(), QStringLiteral("Папка для счёта"));
    QVERIFY(folder);
    const QString folderUuid = uuidText(folder->uuid());
    const QString deleted = addFavorite(QStringLiteral("Первое в папке"), QString(), folderUuid);
    const QString moved = addFavorite(QStringLiteral("Второе в папке"), QString(), folderUuid);
    QVERIFY(!deleted.isEmpty() && !moved.isEmpty());
    // Declared before the guard because the guard captures it by reference and must find it alive
    // when it runs. It is empty until the third favourite is made, and the guard passes over an
    // empty one.
    QString added;
    // Runs however the test is left, also when a check macro returns early. Each thing is looked
    // up before it is removed, since the test deletes one of the favourites itself. Nothing may
    // remain, because later tests expect an empty tree of books.
    const auto cleanUp = qScopeGuard([&] {
        for (const QString &favorite : {deleted, moved, added}) {
            if (!favorite.isEmpty() && app()->db()->hasFavorite(QUuid::fromString(favorite)))
                helper->deleteFavorite(favorite);
        }
        if (app()->db()->hasFavoriteFolder(folder->uuid()))
            helper->removeFolder(folderUuid);
    });

    CHECKED(showFavoritesCatalogue());
    CHECKED(activateMainWindow());
    CHECKED(selectCatalogTab(QStringLiteral("ВСЕ"), "allFavoritesTree"));
    const QString folderCard = QStringLiteral("favoriteFolder-") + folderUuid;
    const QString deletedCard = QStringLiteral("favorite-") + deleted;
    // Checks the catalogue, the presence of the folder's card and its count in this order, so that
    // the pointer from find is not used when it is null.
    const auto counts = [&](const Cards &read, const QString &count) {
        return m_program.tabStatus->bookOfCatalog() == KC::AllFavorites && read.find(folderCard)
               && read.find(folderCard)->count == count;
    };
    Cards cards;
    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) {
        return counts(read, QStringLiteral("2 элемента")) && read.find(deletedCard);
    }, cards, QStringLiteral("the folder's card counting two")));
    // Marks the page before the deletion, so that the following count can be shown to have changed
    // in the same document.
    m_program.markDocument();

    QPointer<QObject> menu;
    CHECKED(openCardMenu(QStringLiteral("#%1 button.favorite-item-menu-button").arg(deletedCard),
                         {QStringLiteral("Скопировать в буфер обмена"), QStringLiteral("Редактировать"),
                          QStringLiteral("Удалить"), QStringLiteral("Экспорт")},
                         menu));
    CHECKED(choose(menu, QStringLiteral("Удалить")));
    QTRY_VERIFY(!menu);
    auto *question = pageItemMenu()->property("deleteQuestion").value<QQuickWindow *>();
    CHECKED(waitForDialog(question, QStringLiteral("the question of the deletion")));
    CHECKED(m_program.click(dialogItem(question, "acceptButton"), QStringLiteral("\"Да\"")));
    QTRY_VERIFY(!question->isVisible());
    CHECKED(activateMainWindow());
    // Both changes are demanded of one reading: the deleted card is gone and the folder counts "1
    // элемент". A page that drops the card but keeps the old count would wait here until the time
    // is up.
    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) {
        return !read.find(deletedCard) && counts(read, QStringLiteral("1 элемент"));
    }, cards, QStringLiteral("the folder's card counting one after the deletion")));
    QVERIFY2(!cards.fresh, "the page was loaded again");
    CHECKED(keepPicture(QStringLiteral("16-count-after-deletion")));

    // Moved out of the folder, as its dialog saves it.
    helper->updateFavorite(moved, QStringLiteral("Второе в папке"), QString(), QString());
    // The last argument of the update above, an empty string, names no folder, so the folder loses
    // its second favourite. The count must follow a change made through the helper, without any
    // click on the page.
    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) {
        return counts(read, QStringLiteral("0 элементов"));
    }, cards, QStringLiteral("the folder's card counting none after the move")));

    added = addFavorite(QStringLiteral("Третье в папке"), QString(), folderUuid);
    QVERIFY(!added.isEmpty());
    // The favourite lies in the folder, and yet its own card must be on this page as well as the
    // new count on the folder's card.
    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) {
        return counts(read, QStringLiteral("1 элемент")) && read.find(QStringLiteral("favorite-") + added);
    }, cards, QStringLiteral("the folder's card counting one after the addition")));
    CHECKED(keepPicture(QStringLiteral("17-count-after-addition")));
}

// --- the menus of the favourites pages ---------------------------------------------------------------------------

void TestFavoritesAcceptance::pageItemMenuEntries_data()
{
    QTest::addColumn<QString>("element"); // folder, book or favourite
    QTest::addColumn<QString>("entry");
    // What follows the entry: the text dialog, the question of the deletion, the export's question or the clipboard.
    QTest::addColumn<QString>("outcome");
    // The question the dialog asks; %1 the name of the folder or book.
    QTest::addColumn<QString>("question");

    // Each row names the kind of card, the entry to choose, the branch of the test that checks the
    // result, and the question expected on the way. The name of the row also ends up in the names
    // of its pictures.
    QTest::newRow("folder: rename") << "folder" << "Переименовать" << "rename" << "Введите новое название:";
    // The name left as the dialog showed it, while a sync stored another device's rename: it stays.
    QTest::newRow("folder: rename, name left") << "folder" << "Переименовать" << "keep" << "Введите новое название:";
    // The same outcome serves folders and books. What differs is decided by the element: whether
    // the folder itself goes too, and what is left in the tree.
    QTest::newRow("folder: delete") << "folder" << "Удалить" << "delete" << "Удалить папку и всё содержимое?";
    QTest::newRow("folder: export") << "folder" << "Экспорт" << "export"
                                    << "Вы хотите экпортировать папку \"%1\"?";
    QTest::newRow("book: delete") << "book" << "Удалить" << "delete" << "Удалить избранное этой книги?";
    QTest::newRow("book: export") << "book" << "Экспорт" << "export"
                                  << "Вы хотите экпортировать всё избранное из книги \"%1\"?";
    // Copying asks nothing, so the question stays empty and is not looked at by that branch.
    QTest::newRow("favourite: copy") << "favourite" << "Скопировать в буфер обмена" << "copy" << "";
    QTest::newRow("favourite: export") << "favourite" << "Экспорт" << "export"
                                       << "Вы хотите экспортировать избранное?";
}

// Each entry of the menu a card's button opens, by the kind of the card: the folder's "Переименовать" through the
// text dialog, "Удалить" after its question, "Экспорт" to the export's question, "Скопировать в буфер обмена" to the
// clipboard. The page and the catalogue follow what was done.
void TestFavoritesAcceptance::pageItemMenuEntries()
{
    QFETCH(QString, element);
    QFETCH(QString, entry);
    QFETCH(QString, outcome);
    QFETCH(QString, question);
    QVERIFY2(m_start.isValid() && m_end.isValid(), "no passage was selected by the steps before");

    // A folder holding a favourite, over the passage of the first steps.
    FavoriteHelper *helper = app()->favoriteHelper();
    // Made anew for each row, because several rows delete or rename it. The name is also the one
    // the rename dialog must show at first.
    const std::shared_ptr<FavoriteFolder> folder = helper->createFolder(QUuid(), QStringLiteral("Папка меню"));
    QVERIFY(folder);
    const QString folderUuid = uuidText(folder->uuid());
    const QString favorite = addFavorite(QStringLiteral("Для меню"), QStringLiteral("пометка"), folderUuid);
    QVERIFY(!favorite.isEmpty());
    // The branches end with their own return and some delete the favourite or the folder
    // themselves, so the cleaning is done here and asks first what still exists.
    const auto cleanUp = qScopeGuard([&] {
        if (app()->db()->hasFavorite(QUuid::fromString(favorite)))
            helper->deleteFavorite(favorite);
        if (app()->db()->hasFavoriteFolder(folder->uuid()))
            helper->removeFolder(folderUuid);
    });

    CHECKED(showFavoritesCatalogue());
    CHECKED(activateMainWindow());
    QString cardId;
    QString button;
    QStringList entries;
    const char *treeName = "allFavoritesTree";
    if (element == QLatin1String("book")) {
        CHECKED(selectCatalogTab(QStringLiteral("КНИГИ RU"), "russianFavoritesTree"));
        treeName = "russianFavoritesTree";
        // A book's card is reached by the call on its button. The number stands there without
        // quotes, whereas a favourite's uuid is quoted in its call. cardId stays empty in this
        // case, which cardOf takes as the sign to search by the call.
        button = QStringLiteral("button[onclick=\"g_tabWebChannel.favoriteBookMenuClicked(%1)\"]").arg(m_bookId);
        entries = QStringList{QStringLiteral("Удалить"), QStringLiteral("Экспорт")};
    } else {
        CHECKED(selectCatalogTab(QStringLiteral("ВСЕ"), "allFavoritesTree"));
        cardId = element == QLatin1String("folder") ? QStringLiteral("favoriteFolder-") + folderUuid
                                                    : QStringLiteral("favorite-") + favorite;
        button = QStringLiteral("#%1 button.favorite-item-menu-button").arg(cardId);
        entries = element == QLatin1String("folder")
                      ? QStringList{QStringLiteral("Переименовать"), QStringLiteral("Удалить"),
                                    QStringLiteral("Экспорт")}
                      : QStringList{QStringLiteral("Скопировать в буфер обмена"), QStringLiteral("Редактировать"),
                                    QStringLiteral("Удалить"), QStringLiteral("Экспорт")};
    }
    const KC::CatalogTab pageTab = element == QLatin1String("book") ? KC::FavoritesByBooks : KC::AllFavorites;
    const QString expectedMenu = element == QLatin1String("book")
                                     ? QStringLiteral("g_tabWebChannel.favoriteBookMenuClicked(%1)").arg(m_bookId)
                                     : QString();
    Cards cards;
    // Finds the card by its id, or a book's card by its menu call when there is no id. The pointer
    // leads into the reading passed in and must not be kept past the next wait.
    const auto cardOf = [&](const Cards &read) -> const Card * {
        if (!cardId.isEmpty())
            return read.find(cardId);
        for (const Card &card : read.cards) {
            if (card.menu == expectedMenu)
                return &card;
        }
        return nullptr;
    };
    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) {
        return m_program.tabStatus->bookOfCatalog() == pageTab && cardOf(read);
    }, cards, QStringLiteral("the page with the card")));
    // Copied now, because cards is overwritten by later waits. The export's question names the
    // folder or the book as the card shows it.
    const QString name = cardOf(cards)->name;
    QVERIFY(!name.isEmpty());

    QPointer<QObject> menu;
    CHECKED(openCardMenu(button, entries, menu));
    // Makes a file name of the row's name: the colon is dropped and blanks become hyphens, so
    // "folder: delete" gives "folder-delete".
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(':')).replace(QLatin1Char(' '),
                                                                                                     QLatin1Char('-'));
    CHECKED(keepPicture(QStringLiteral("menu-") + tag));
    CHECKED(choose(menu, entry));
    QTRY_VERIFY(!menu);

    QObject *items = pageItemMenu();
    QVERIFY(items);
    if (outcome == QLatin1String("copy")) {
        // The copied text is title, quoted words and note with an empty line between the parts,
        // and the note under its own heading "Заметка:". The clipboard is polled, since it may be
        // filled after the menu has closed.
        const QString copied = QStringLiteral("Для меню\n\n") + m_selection + QStringLiteral("\n\nЗаметка:\nпометка");
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), copied);
        return;
    }
    if (outcome == QLatin1String("export")) {
        QQuickWindow *dialog = nullptr;
        QTRY_VERIFY((dialog = exportDialog()) && dialog->isVisible());
        CHECKED(waitForDialog(dialog, QStringLiteral("the export's question")));
        QCOMPARE(dialog->title(), QStringLiteral("Экспорт избранного"));
        // The name is put in only when the question has a place for it. QString::arg on a text
        // without a marker prints a warning, and cleanup holds the row to the warnings.
        QCOMPARE(dialog->property("text").toString(), question.contains(QLatin1String("%1")) ? question.arg(name)
                                                                                            : question);
        // The folder and the book each hold the one favourite; a single favourite has no count.
        QCOMPARE(dialog->property("message").toString(),
                 element == QLatin1String("favourite") ? QString() : QStringLiteral("Всего элементов: 1."));
        QCOMPARE(dialogItem(dialog, "acceptButton")->property("text").toString(), QStringLiteral("Да"));
        CHECKED(keepDialogPicture(dialog, QStringLiteral("menu-") + tag + QStringLiteral("-question")));
        QQuickItem *cancel = dialogItem(dialog, "rejectButton");
        QCOMPARE(cancel->property("text").toString(), QStringLiteral("Отмена"));
        // Answered with "Отмена", so the test ends at the question and goes no further into the
        // export. The favourite and the folder are left to the guard.
        CHECKED(m_program.click(cancel, QStringLiteral("\"Отмена\"")));
        QTRY_VERIFY(!dialog->isVisible());
        CHECKED(activateMainWindow());
        return;
    }
    if (outcome == QLatin1String("keep")) {
        auto *dialog = items->property("renameDialog").value<QQuickWindow *>();
        CHECKED(waitForDialog(dialog, QStringLiteral("the rename dialog")));
        QCOMPARE(dialogItem(dialog, "input")->property("text").toString(), QStringLiteral("Папка меню"));
        const QString elsewhere = QStringLiteral("Папка с другого устройства");
        // The name changes in the store while the dialog still shows the old one. Accepting
        // without typing must then not write the old name back, so the check below expects the
        // newer name.
        helper->renameFolder(folderUuid, elsewhere);
        CHECKED(m_program.click(dialogItem(dialog, "acceptButton"), QStringLiteral("\"Переименовать\"")));
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(app()->db()->selectFavoriteFolder(folder->uuid())->name(), elsewhere);
        CHECKED(activateMainWindow());
        return;
    }
    if (outcome == QLatin1String("rename")) {
        auto *dialog = items->property("renameDialog").value<QQuickWindow *>();
        CHECKED(waitForDialog(dialog, QStringLiteral("the rename dialog")));
        QCOMPARE(dialog->title(), QStringLiteral("Переименовать"));
        QCOMPARE(dialog->property("message").toString(), question);
        QQuickItem *input = dialogItem(dialog, "input");
        QTRY_VERIFY(input->hasActiveFocus());
        QCOMPARE(input->property("text").toString(), QStringLiteral("Папка меню"));
        // Selects the old name so that typing replaces it. Without this the new text would be
        // added to it.
        QTest::keyClick(dialog, Qt::Key_A, Qt::ControlModifier);
        // The tags make the later comparison of the card meaningful. Its name is read as
        // textContent: markup taken as elements would read "Новое имя папки", and text written as
        // text keeps the tags.
        const QString renamed = QStringLiteral("Новое имя <b>папки</b>");
        m_program.typeKeys(renamed, dialog);
        QCOMPARE(input->property("text").toString(), renamed);
        CHECKED(keepDialogPicture(dialog, QStringLiteral("menu-") + tag + QStringLiteral("-dialog")));
        QQuickItem *accept = dialogItem(dialog, "acceptButton");
        QCOMPARE(accept->property("text").toString(), QStringLiteral("Переименовать"));
        CHECKED(m_program.click(accept, QStringLiteral("\"Переименовать\"")));
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(app()->db()->selectFavoriteFolder(folder->uuid())->name(), renamed);
        CHECKED(activateMainWindow());
        CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) {
            return read.find(cardId) && read.find(cardId)->name == renamed;
        }, cards, QStringLiteral("the renamed folder's card")));
        TreeViewProxyModel *rows = rowsOf(inside(panel(), treeName));
        // The row is looked for first and its text read after that, so -1 is not used as a row.
        // The tree must follow the renaming like the card does, and may do so a little later.
        QTRY_VERIFY(rowOf(rows, KC::FavoriteFolder, folderUuid) >= 0
                    && rowData(rows, rowOf(rows, KC::FavoriteFolder, folderUuid), "display").toString() == renamed);
        CHECKED(keepPicture(QStringLiteral("menu-") + tag + QStringLiteral("-done")));
        return;
    }

    // The deletion, once "Да" answers its question.
    auto *dialog = items->property("deleteQuestion").value<QQuickWindow *>();
    CHECKED(waitForDialog(dialog, QStringLiteral("the question of the deletion")));
    QCOMPARE(dialog->property("text").toString(), question);
    CHECKED(keepDialogPicture(dialog, QStringLiteral("menu-") + tag + QStringLiteral("-question")));
    QVERIFY(app()->db()->hasFavorite(QUuid::fromString(favorite)));
    QQuickItem *yes = dialogItem(dialog, "acceptButton");
    QCOMPARE(yes->property("text").toString(), QStringLiteral("Да"));
    CHECKED(m_program.click(yes, QStringLiteral("\"Да\"")));
    QTRY_VERIFY(!dialog->isVisible());
    QTRY_VERIFY(!app()->db()->hasFavorite(QUuid::fromString(favorite)));
    // Deleting a folder takes the folder and what it holds, while deleting the favourites of a
    // book leaves the folder they were in. For the folder's row false is expected here, for the
    // book's row true.
    QCOMPARE(app()->db()->hasFavoriteFolder(folder->uuid()), element != QLatin1String("folder"));
    CHECKED(activateMainWindow());
    // The condition waits for an absence, and a book's card is again recognised by its menu call,
    // as there is no id to look for.
    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) { return !cardOf(read); }, cards,
                         QStringLiteral("the page without the card")));
    TreeViewProxyModel *rows = rowsOf(inside(panel(), treeName));
    // For a folder its own row must be gone, whatever else the tree holds. For a book the tree
    // must be empty, which is right only because the other tests remove the favourites they make.
    if (element == QLatin1String("folder"))
        QTRY_COMPARE(rowOf(rows, KC::FavoriteFolder, folderUuid), -1);
    else
        QTRY_COMPARE(rows->rowCount(), 0);
    CHECKED(keepPicture(QStringLiteral("menu-") + tag + QStringLiteral("-done")));
}

void TestFavoritesAcceptance::menuAnsweredOnAnotherTabDoesNothing_data()
{
    QTest::addColumn<QString>("entry");
    // Whether the tab changes while the menu is open, or while the dialog the entry opened is.
    QTest::addColumn<bool>("inDialog");

    // In the first row the tab changes with the menu still open, so the menu's entry itself is the
    // late answer. In the other two the entry is chosen on the right tab and the late answer is
    // the dialog's button.
    QTest::newRow("entry chosen") << "Удалить" << false;
    QTest::newRow("deletion answered") << "Удалить" << true;
    QTest::newRow("rename answered") << "Переименовать" << true;
}

// A folder's menu opened on one tab, and the tab changed before the answer: the answer comes to nothing, whether it
// is the menu's entry or the dialog that entry opened.
void TestFavoritesAcceptance::menuAnsweredOnAnotherTabDoesNothing()
{
    QFETCH(QString, entry);
    QFETCH(bool, inDialog);

    FavoriteHelper *helper = app()->favoriteHelper();
    const QString name = QStringLiteral("Папка вкладки");
    const std::shared_ptr<FavoriteFolder> folder = helper->createFolder(QUuid(), name);
    QVERIFY(folder);
    const QString folderUuid = uuidText(folder->uuid());
    // Declared before the guard that closes the second tab. Guards run in reverse order, so the
    // tab is closed first and the folder removed after it.
    const auto cleanUp = qScopeGuard([&] {
        if (app()->db()->hasFavoriteFolder(folder->uuid()))
            helper->removeFolder(folderUuid);
    });

    CHECKED(showFavoritesCatalogue());
    CHECKED(activateMainWindow());
    CHECKED(selectCatalogTab(QStringLiteral("ВСЕ"), "allFavoritesTree"));
    const QString cardId = QStringLiteral("favoriteFolder-") + folderUuid;
    Cards cards;
    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) { return read.find(cardId); }, cards,
                         QStringLiteral("the page of all favourites")));

    // A second tab, made with "+", then the first one again.
    QObject *tabs = m_program.tabControl;
    // The indexes 0 and 1 used below are right only when the test starts with a single tab.
    QCOMPARE(tabs->property("count").toInt(), 1);
    CHECKED(m_program.click(tabs->property("plusButton").value<QQuickItem *>(), QStringLiteral("\"+\"")));
    QTRY_COMPARE(tabs->property("count").toInt(), 2);
    QTRY_COMPARE(tabs->property("currentIndex").toInt(), 1);
    // Brings the program back to one tab for the next row and for the test that follows, also when
    // a check fails halfway.
    const auto closeSecondTab = qScopeGuard([&] {
        QMetaObject::invokeMethod(tabs, "closeTab", Q_ARG(QVariant, 1));
    });
    QMetaObject::invokeMethod(tabs, "selectTab", Q_ARG(QVariant, 0));
    // The folder's page was opened in the first tab, and it must be the current one again before
    // the menu is opened from its card.
    QTRY_COMPARE(tabs->property("currentTab").value<QObject *>(), m_program.tab.data());
    QTRY_VERIFY_WITH_TIMEOUT(webView()->isVisible() && m_program.pageIdle(), 60000);

    QPointer<QObject> menu;
    CHECKED(openCardMenu(QStringLiteral("#%1 button.favorite-item-menu-button").arg(cardId),
                         {QStringLiteral("Переименовать"), QStringLiteral("Удалить"), QStringLiteral("Экспорт")},
                         menu));
    QObject *items = pageItemMenu();
    QVERIFY(items);
    auto *question = items->property("deleteQuestion").value<QQuickWindow *>();
    auto *rename = items->property("renameDialog").value<QQuickWindow *>();
    // The tab changes as a click on its button changes it; the page of the first one stays as it was.
    const auto otherTab = [&] {
        QMetaObject::invokeMethod(tabs, "selectTab", Q_ARG(QVariant, 1));
        QTRY_COMPARE(tabs->property("currentIndex").toInt(), 1);
    };
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    if (!inDialog) {
        CHECKED(otherTab());
        // A menu that closes together with its tab leaves nothing to choose, so this row is
        // skipped rather than passed. The QPointer is asked first, as the menu may have been
        // destroyed.
        if (!menu || !menu->property("visible").toBool())
            QSKIP("The menu closes itself when its tab is hidden: there is nothing left to answer on another tab");
        // Still open, over the page of the tab shown now.
        auto *shownTab = tabs->property("currentTab").value<QObject *>();
        CHECKED(m_program.keepPicture(shownTab->property("webView").value<QQuickItem *>(),
                                      QStringLiteral("fav-stale-") + tag + QStringLiteral(".png"), true));
        CHECKED(choose(menu, entry));
        QTRY_VERIFY(!menu);
        // The round trip through the page of the tab shown lets anything the choice set off arrive.
        QCOMPARE(pageAnswer(webView(), QStringLiteral("1")).toInt(), 1);
        // On another tab the entry must not even bring up its question. The database is checked at
        // the end for both ways of the test.
        QVERIFY(!question->isVisible());
    } else {
        CHECKED(choose(menu, entry));
        QTRY_VERIFY(!menu);
        QQuickWindow *dialog = entry == QStringLiteral("Удалить") ? question : rename;
        CHECKED(waitForDialog(dialog, entry));
        CHECKED(otherTab());
        // The rename dialog gets a new text before it is accepted. With the old name left in
        // place, nothing would be stored in any case, and the unchanged name at the end would
        // prove nothing.
        if (dialog == rename) {
            QQuickItem *input = dialogItem(dialog, "input");
            QTRY_VERIFY(input->hasActiveFocus());
            QTest::keyClick(dialog, Qt::Key_A, Qt::ControlModifier);
            m_program.typeKeys(QStringLiteral("Не та вкладка"), dialog);
        }
        CHECKED(keepDialogPicture(dialog, QStringLiteral("stale-") + tag));
        // Shows that the dialog was really accepted and not closed in some other way. The
        // unchanged folder then means that the answer was given and came to nothing.
        QSignalSpy accepted(dialog, SIGNAL(accepted()));
        CHECKED(m_program.click(dialogItem(dialog, "acceptButton"), QStringLiteral("the dialog's accept button")));
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(accepted.size(), 1);
    }
    // The two checks cover the three rows: after a deletion the folder must still exist, and after
    // a renaming it must still have its first name.
    QVERIFY(app()->db()->hasFavoriteFolder(folder->uuid()));
    QCOMPARE(app()->db()->selectFavoriteFolder(folder->uuid())->name(), name);
    CHECKED(activateMainWindow());
}

// A right click on a favourites page with nothing selected offers "Экспорт всего избранного", which asks the
// export's question of every favourite.
void TestFavoritesAcceptance::pageMenuExportsAllFavourites()
{
    QVERIFY2(m_start.isValid() && m_end.isValid(), "no passage was selected by the steps before");
    // The favourite makes sure that there is something to export, whatever the tests before left
    // behind. The empty folder puts it at the top level.
    const QString favorite = addFavorite(QStringLiteral("Для экспорта"), QString(), QString());
    QVERIFY(!favorite.isEmpty());
    const auto cleanUp = qScopeGuard([&] { app()->favoriteHelper()->deleteFavorite(favorite); });

    CHECKED(showFavoritesCatalogue());
    CHECKED(activateMainWindow());
    CHECKED(selectCatalogTab(QStringLiteral("ВСЕ"), "allFavoritesTree"));
    Cards cards;
    CHECKED(waitForCards(UrlCreator::Favorites, [&](const Cards &read) {
        return read.find(QStringLiteral("favorite-") + favorite);
    }, cards, QStringLiteral("the page of all favourites")));
    // A selection left on the page would bring up the menu for selected text, so it is removed
    // first. The "true" at the end gives the script a plain value to answer with.
    pageAnswer(webView(), QStringLiteral("window.getSelection().removeAllRanges(); true"));

    // The tab reports the choice with a signal of its own, so the spy tells whether the entry
    // reached the tab before the dialog is looked for.
    QSignalSpy asked(m_program.tab, SIGNAL(exportAllFavoritesClicked()));
    CHECKED(m_program.clickInPageAt(elementFinder(QStringLiteral(".favorite-page-title")),
                                    QStringLiteral("the title of the page"), Qt::RightButton));
    QPointer<QObject> menu(waitForMenu());
    QVERIFY2(menu, "no menu opens on the page");
    const QStringList entries = entriesOf(menu);
    // Checks for the entry that must be there and the one that must not, and leaves the rest of
    // the menu open, unlike the tests of the cards' menus, which compare the complete list.
    QVERIFY2(entries.contains(QStringLiteral("Экспорт всего избранного")), qPrintable(entries.join(", ")));
    QVERIFY2(!entries.contains(QStringLiteral("Добавить в избранное")), qPrintable(entries.join(", ")));
    CHECKED(keepPicture(QStringLiteral("export-all-menu")));
    CHECKED(choose(menu, QStringLiteral("Экспорт всего избранного")));
    QTRY_VERIFY(!menu);
    QTRY_COMPARE(asked.size(), 1);

    QQuickWindow *dialog = nullptr;
    QTRY_VERIFY((dialog = exportDialog()) && dialog->isVisible());
    CHECKED(waitForDialog(dialog, QStringLiteral("the export's question")));
    QCOMPARE(dialog->property("text").toString(), QStringLiteral("Вы хотите экспортировать всё избранное?"));
    // Just the beginning is compared, because the number depends on what is stored at this moment
    // and not on this test alone.
    QVERIFY2(dialog->property("message").toString().startsWith(QStringLiteral("Всего элементов: ")),
             qPrintable(dialog->property("message").toString()));
    CHECKED(keepDialogPicture(dialog, QStringLiteral("export-all-question")));
    CHECKED(m_program.click(dialogItem(dialog, "rejectButton"), QStringLiteral("\"Отмена\"")));
    QTRY_VERIFY(!dialog->isVisible());
    CHECKED(activateMainWindow());
}

int main(int argc, char **argv)
{
    // The setup of the application and the run of the tests are left to the shared function, and
    // its result becomes the exit code, by which a test runner sees a failure.
    return kestrova::test::runProgramTest<TestFavoritesAcceptance>(argc, argv);
}

#include "tst_favoritesacceptance.moc"
