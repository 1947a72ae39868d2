// The word-by-word and glossary pages of the whole program on the real engine, against the stand-in service with
// the demo library: reached as a reader reaches them (verse links, the word links of a verse, the glossary
// catalogue, its letters and phrases), read back from their documents and held against what the program stored
// (the word-by-word links of the stored sections, the glossary tree and word tables).

#include "ProgramSession.h"

#include "common/LogWatch.h"

#include "app/Settings.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryWord.h"
#include "core/KestrovaConstants.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "database/LibraryTables.h"
#include "models/CatalogTreeHelper.h"
#include "models/TreeViewProxyModel.h"
#include "pages/UrlCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "indexing/SearchStop.h"
#include "search/ContentType.h"
#include "search/FTSearchSettings.h"
#include "search/GlossarySearchSettings.h"
#include "search/HiddenSearchResults.h"
#include "search/SearchResults2.h"
#include "search/SearchSettingsCreator.h"
#include "search/SearchStatus.h"
#include "search/WBWSearchSettings.h"
#include "tabs/GlossarySearchPageStatus.h"
#include "tabs/TabStatus.h"
#include "tabs/WBWSearchPageStatus.h"

#include "SampleLibrary.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QDeadlineTimer>
#include <QTextDocumentFragment>
#include <QThread>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using KC = KestrovaConstants;
using kestrova::test::app;
using kestrova::test::centreInWindow;
using kestrova::test::jsValue;
using kestrova::test::pageAnswer;

namespace {

// The word-by-word texts searched: those of the English editions, whose Sanskrit words are written in Latin
// letters with diacritics.
const KC::Language g_language = KC::English;

// Turns a value the page answered with into one compact line for failure messages. Only a map or a
// list makes a JSON document, so a page answer of null, or a bare string or number, prints as an
// empty text.
QString json(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

// The text with its non-spacing marks taken off, as the exact-match field and the tab title take them off.
QString withoutMarks(const QString &text)
{
    // Form D splits a letter with diacritics into its base letter and combining marks: "ṛ" becomes
    // "r" and a dot below. Without this step a precomposed letter counts as a plain letter and the
    // loop below would let its diacritic through.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        // Only non-spacing marks go. Spacing marks, digits, punctuation and the halves of
        // surrogate pairs are kept, so a text without such marks comes through with its characters
        // unchanged.
        if (c.category() != QChar::Mark_NonSpacing)
            kept += c;
    }
    // What is left is composed again, so that a composed text with nothing to strip comes out
    // equal to itself. chooseWord relies on that: it takes "unchanged by this function" to mean
    // "written without diacritics".
    return kept.normalized(QString::NormalizationForm_C);
}

// The form in which words are compared throughout the tests: marks off, then lower case, so
// "Kṛṣṇa" and "krsna" both give "krsna". Spaces and punctuation stay, which lets chooseWord look
// at what stands beside a match.
QString plain(const QString &text)
{
    return withoutMarks(text).toLower();
}

// The runs of letters of a text, without marks and lower-cased.
QStringList plainWords(const QString &text)
{
    // The words come back in text order with duplicates kept. Whatever is not a letter ends a
    // word, hyphens, apostrophes and digits included: "Kṛṣṇa-bhakti" gives "krsna" and "bhakti".
    QStringList words;
    QString word;
    for (const QChar c : plain(text)) {
        if (c.isLetter()) {
            word += c;
            continue;
        }
        // Two separators in a row, or one at the start of the text, leave the word empty here; the
        // check keeps empty strings out of the list.
        if (!word.isEmpty())
            words.append(word);
        word.clear();
    }
    // A text that ends on a letter has no separator to close its last word, so the word is added
    // after the loop.
    if (!word.isEmpty())
        words.append(word);
    return words;
}

// Works on its own copy of the text. The ampersand is replaced last: "&amp;lt;" has to become the
// literal "&lt;", whereas replacing "&amp;" first would produce a new entity that the later
// replacements turn into "<".
QString htmlUnescaped(QString text)
{
    return text.replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#39;"), QLatin1String("'"))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// "<book id>/<section code>" of a page address that opens a book at a section.
QString sectionOf(const QString &address, int *srItemId = nullptr)
{
    // getIds fills all six values at once, so each needs a variable, though only the book, the
    // section code and the result item are used. The item is handed out through the optional
    // pointer and is 0 when the address leaves it untouched.
    int bookId = 0;
    int authorId = 0;
    int item = 0;
    QString code;
    QUuid folder;
    QUuid favourite;
    UrlCreatorImpl::fromString(address).getIds(&bookId, &authorId, &code, &item, &folder, &favourite);
    if (srItemId)
        *srItemId = item;
    // The same key that storedLinks builds from the database, so the sections read from page links
    // and those read from the library can be compared as plain strings.
    return QStringLiteral("%1/%2").arg(bookId).arg(code);
}

// One word link of a stored word-by-word text.
struct StoredLink
{
    QString section;   // "<book id>/<section code>"
    QString text;      // the link's text as stored
    QString following; // the text after the link up to the next one: separator, translation, joiner
    // Decided once for the whole paragraph a link stands in, because the last pair of a paragraph
    // has no joiner after it to tell the notation by.
    bool parenthesised = false;
};

// Every word link of the stored sections of the language.
std::vector<StoredLink> storedLinks(KestrovaDB &db, KC::Language language)
{
    // Captures the address and the link text. The lazy quantifier ends a match at the nearest
    // closing tags instead of running on to the last link of the paragraph, and the option lets a
    // link text span a line break.
    static const QRegularExpression link(QStringLiteral("<i><a href=\"([^\"]*)\">(.*?)</a></i>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    // The start of a word-by-word search address in this language. Links that lead elsewhere, or
    // to another language, fail the prefix test below and are not collected.
    const QString host = QStringLiteral("kestrova://wbwsearch.") + KC::languageToShortString(language);
    std::vector<StoredLink> links;
    // The section's data comes from the parts table and its book id from the sections table. Both
    // are needed, since a section is identified everywhere in these tests by book and code
    // together.
    QSqlQuery q = db.exec(QStringLiteral("SELECT s.bookId, p.sectionCode, p.data FROM %1 AS p INNER JOIN %2 AS s "
                                         "ON p.sectionCode=s.code")
                              .arg(partsTable(language), sectionsTable(language)),
                          true);
    while (q.next()) {
        const QString section = QStringLiteral("%1/%2").arg(q.value(0).toInt()).arg(q.value(1).toString());
        for (const std::shared_ptr<const BookEntity> &entity : KestrovaDB::unpackData(q.value(2).toByteArray())) {
            // A section unpacks into entities of several kinds. Word links in the others are
            // passed over, as only the word-by-word text is what the search pages are held
            // against.
            if (entity->type != BookEntity::WordByWord)
                continue;
            for (const QString &html : entity->paragraphs) {
                // The parenthesised notation joins its pairs with " , ", the others with ";".
                const bool parenthesised = html.contains(QLatin1String(" , <i><a href="));
                // All matches of the paragraph are gathered before any is used, because the text
                // that follows a link ends where the next match begins.
                std::vector<QRegularExpressionMatch> matches;
                for (QRegularExpressionMatchIterator it = link.globalMatch(html); it.hasNext();)
                    matches.push_back(it.next());
                for (std::size_t i = 0; i < matches.size(); ++i) {
                    // The address is unescaped before the test, since it stands in an HTML
                    // attribute. A link skipped here still limits the text of the link before it,
                    // as the limits are taken from the full list of matches.
                    if (!htmlUnescaped(matches[i].captured(1)).startsWith(host))
                        continue;
                    const qsizetype end = matches[i].capturedEnd(0);
                    // For a paragraph of the shape "A - x; B - y" with A and B linked, the text
                    // kept for A is " - x; " and the text kept for B runs to the end of the
                    // paragraph. The joiner is left in, so comparisons look for the translation
                    // inside this text.
                    const qsizetype next = i + 1 < matches.size() ? matches[i + 1].capturedStart(0) : html.size();
                    links.push_back({section, matches[i].captured(2), html.mid(end, next - end), parenthesised});
                }
            }
        }
    }
    return links;
}

// A word picked by chooseWord for the tests to search. One built by default, with an empty form,
// means that no word fitted, and initTestCase tests for exactly that.
struct WordChoice
{
    QString form;      // as a link of the notation writes it, with diacritics
    QString plainForm; // without them, lower-cased
    // Counted over the links of both notations, including links in which the word is one of
    // several, because a search for the word has to list all those sections.
    int sections = 0;
};

// The word linked in the most sections among those a text of the notation links, written with diacritics and
// found only as a whole word wherever its letters stand in a link, so that any reading of the links into words
// agrees on where it is.
WordChoice chooseWord(const std::vector<StoredLink> &links, bool parenthesised, int minimumSections,
                      const QString &besides)
{
    // Two tallies are kept side by side: the sections each plain word is linked in, from every
    // link, and the spelling of those words that could be chosen. The first must not be filtered,
    // or the counts would miss sections.
    QHash<QString, QSet<QString>> sections;
    QHash<QString, QString> forms;
    for (const StoredLink &link : links) {
        const QStringList words = plainWords(link.text);
        // Counted before the conditions below are applied, so a link in the other notation or one
        // of several words still adds its section to each of its words.
        for (const QString &word : words)
            sections[word].insert(link.section);
        const QString form = link.text.trimmed();
        // A candidate stands alone in its link, has at least four letters, belongs to the notation
        // asked for and loses something when its marks are stripped. The first spelling met is
        // kept. For example "kṛṣṇa" passes with the plain form "krsna", while "ca" is too short
        // and "bhakti" has no mark.
        if (link.parenthesised != parenthesised || words.size() != 1 || words.first().size() < 4
            || withoutMarks(form) == form || forms.contains(words.first()))
            continue;
        // Stray punctuation beside a single word, as in "kṛṣṇa,", still gives one plain word
        // above, but such a text would not do as the word to type, so every character has to be a
        // letter or a mark.
        if (std::all_of(form.begin(), form.end(), [](QChar c) { return c.isLetter() || c.isMark(); }))
            forms.insert(words.first(), form);
    }
    QStringList candidates = forms.keys();
    // Most sections first, and alphabetical order among equals. The tie rule matters because the
    // order in which a QHash lists its keys may differ from run to run, and the choice should not.
    std::sort(candidates.begin(), candidates.end(), [&](const QString &a, const QString &b) {
        return sections[a].size() != sections[b].size() ? sections[a].size() > sections[b].size() : a < b;
    });
    // True when each occurrence of the word in each link has whitespace or the end of the text on
    // both sides. With "yoga", the link "karma-yoga" fails, since a hyphen stands before the
    // match: one reading splits there and another does not, so the expected sections would depend
    // on the reading.
    const auto wholeWordOnly = [&links](const QString &word) {
        for (const StoredLink &link : links) {
            const QString text = plain(link.text);
            // The search moves on by one character, not by the length of the word, so overlapping
            // occurrences are examined too.
            for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
                const qsizetype end = at + word.size();
                if ((at > 0 && !text.at(at - 1).isSpace()) || (end < text.size() && !text.at(end).isSpace()))
                    return false;
            }
        }
        return true;
    };
    for (const QString &word : std::as_const(candidates)) {
        // The candidates are sorted by falling section count, so once one is below the minimum all
        // the later ones are as well.
        if (sections[word].size() < minimumSections)
            break;
        // The word given as besides is passed over, which keeps the second choice different from
        // the first.
        if (word != besides && wholeWordOnly(word))
            return {forms[word], word, int(sections[word].size())};
    }
    return {};
}

// What a word-by-word results page shows.
struct WordHit
{
    // The element id of the verse in the page, which is the id of the search result. The verse's
    // link carries the same number as its item id, and verifyWordPage insists that the two agree.
    int id = 0;
    bool hidden = false;
    // In the "<book id>/<section code>" form of StoredLink, taken from the verse link's address.
    QString section;
    int srItemId = 0;
    QString linkText;
    QString origin;
    // The text in front of the verses with the page's separator cut off. It is repeated in each
    // hit under that translation, so one hit is enough to look for a stored link.
    QString translation;
};

// One reading of the page by readWordPage. The flags describe the state of the document and are
// polled until they hold; the other fields mean something only after that.
struct WordPage
{
    // False when the script gave no answer at all, which differs from a document that answers but
    // has no content yet.
    bool valid = false;
    // True when the document lacks the mark set by markDocument, that is, when it was loaded after
    // the mark was set.
    bool fresh = false;
    bool shown = false;
    bool content = false;
    // Empty on a page with results; a search that finds nothing writes its message here.
    QString heading;
    QStringList titles;
    QList<WordHit> hits;
    QStringList faults; // of the page's own structure
};

// Answers with the state of the page as plain data. The placeholder takes true or false: with
// false the bodies stay empty and only the origins are read, which keeps repeated polling of a
// very wide result page cheap. When the content element is missing, the flags still come back, so
// the caller can tell a page still loading from no answer.
const char *const g_wordPageScript = R"(
(function(full) {
    var content = document.getElementById("content");
    var state = {
        fresh: window.wordSearchShownBefore === undefined,
        shown: !document.querySelector("div.invisible"),
        content: Boolean(content),
        heading: "",
        items: []
    };
    if (!content)
        return state;
    var heading = content.querySelector("h2");
    state.heading = heading ? heading.textContent : "";
    Array.from(content.getElementsByClassName("wbw-search-item")).forEach(function(item) {
        var title = item.querySelector(".wbw-search-item-title");
        var entry = { title: title ? title.textContent : null, bodies: [] };
        if (full) {
            entry.bodies = Array.from(item.getElementsByClassName("wbw-search-item-body")).map(function(body) {
                // The translation is written as the library stores it, markup included; the verses follow it
                // as spans of their own ids.
                var isVerse = function(node) { return node.nodeType === Node.ELEMENT_NODE && node.tagName === "SPAN" && node.id; };
                var lead = "";
                for (var node = body.firstChild; node && !isVerse(node); node = node.nextSibling)
                    lead += node.textContent;
                var spans = Array.from(body.children).filter(isVerse);
                return {
                    lead: lead,
                    spans: spans.map(function(span) {
                        var link = span.querySelector("a");
                        return { id: span.id, hidden: span.classList.contains("hide"),
                                 href: link ? link.getAttribute("href") : "", text: link ? link.textContent : "" };
                    })
                };
            });
        }
        state.items.push(entry);
    });
    return state;
})(%1)
)";

// The glossary page of one glossary, with or without a letter.
struct GlossaryPage
{
    bool valid = false;
    // As in WordPage: without the mark that markDocument leaves on the document shown before.
    bool fresh = false;
    bool shown = false;
    QString header;
    QString alphabet;
    QStringList letters; // those with a link
    QString text;
    // The table of phrases stands on the page of a letter and is absent from the page of the whole
    // glossary.
    bool table = false;
    QStringList phrases;
};

// Answers null while there is no content element, which reaches the caller as an empty map and so
// as an invalid page. A part that is missing is answered as null or as an empty list, and reads as
// an empty text or list in the C++ code.
const char *const g_glossaryPageScript = R"(
(function() {
    var content = document.getElementById("content");
    if (!content)
        return null;
    var header = content.querySelector(".glossary-base-header");
    var alphabet = content.querySelector(".glossary-base-alphabet");
    var text = content.querySelector(".glossary-base-text1");
    var table = content.querySelector(".glossay-base-table");
    var texts = function(list) { return Array.from(list).map(function(e) { return e.textContent; }); };
    return {
        fresh: window.wordSearchShownBefore === undefined,
        shown: !document.querySelector("div.invisible"),
        header: header ? header.textContent : null,
        alphabet: alphabet ? alphabet.textContent : null,
        letters: alphabet ? texts(alphabet.querySelectorAll("a")) : [],
        text: text ? text.textContent : null,
        table: Boolean(table),
        phrases: table ? texts(table.querySelectorAll("a.glossary-base-word")) : []
    };
})()
)";

// A glossary results page, each definition block with the text the definition stored for it reads as.
const char *const g_glossaryResultsScript = R"(
(function(definitions) {
    var content = document.getElementById("content");
    var state = {
        fresh: window.wordSearchShownBefore === undefined,
        shown: !document.querySelector("div.invisible"),
        content: Boolean(content),
        heading: "",
        header: null,
        count: null,
        blocks: []
    };
    if (!content)
        return state;
    var heading = content.querySelector("h2");
    state.heading = heading ? heading.textContent : "";
    var header = content.querySelector(".glossary-pageHeader");
    state.header = header ? header.textContent : null;
    var count = content.querySelector(".glossary-definitions");
    state.count = count ? count.textContent : null;
    var reader = document.createElement("template");
    Array.from(content.getElementsByClassName("glossary-category")).forEach(function(block) {
        var name = block.querySelector(":scope > .glossary-category-name");
        state.blocks.push({
            id: block.id,
            name: name ? name.textContent : null,
            glossaries: Array.from(block.querySelectorAll(":scope > .glossary-glossary")).map(function(glossary) {
                var title = glossary.querySelector(":scope > a.glossary-glossary-name");
                var stored = definitions[glossary.id];
                var definition = null;
                if (stored !== undefined) {
                    reader.innerHTML = stored;
                    definition = reader.content.textContent;
                }
                return { id: glossary.id, name: title ? title.textContent : null, text: glossary.textContent,
                         definition: definition };
            })
        });
    });
    return state;
})(%1)
)";

// The element the expression names, scrolled into the middle of the view: where its first line is drawn, and
// whether a click there reaches it. The element is kept, and the page notes whether the pointer is over it.
const char *const g_targetScript = R"(
(function(element) {
    if (!element)
        return { hit: false, state: "no element" };
    window.wordSearchTarget = element;
    window.wordSearchHover = false;
    if (!window.wordSearchFollowsPointer) {
        window.wordSearchFollowsPointer = true;
        document.addEventListener("mousemove", function(event) {
            var target = window.wordSearchTarget;
            window.wordSearchHover = Boolean(target) && (event.target === target || target.contains(event.target));
        }, true);
    }
    element.scrollIntoView({ block: "center", inline: "nearest" });
    var boxes = element.getClientRects();
    if (boxes.length === 0 || boxes[0].width <= 0 || boxes[0].height <= 0)
        return { hit: false, state: "not drawn" };
    var box = boxes[0];
    var x = box.left + Math.min(box.width / 2, 12), y = box.top + box.height / 2;
    var at = document.elementFromPoint(x, y);
    return { hit: Boolean(at) && (at === element || element.contains(at)), x: x, y: y,
             state: at ? at.tagName + " " + at.className : "nothing there" };
})(%1)
)";

// Where the element the target script chose stands now, without touching what the page saw of the pointer.
const char *const g_targetPlaceScript = R"(
(function() {
    var target = window.wordSearchTarget;
    var boxes = target ? target.getClientRects() : [];
    if (boxes.length === 0 || boxes[0].width <= 0 || boxes[0].height <= 0)
        return {};
    var box = boxes[0];
    return { x: box.left + Math.min(box.width / 2, 12), y: box.top + box.height / 2 };
})()
)";

// One category block as the results page should show it, built by expectedBlocks from the stored
// tree and compared with the page by verifyGlossaryResults.
struct GlossaryBlock
{
    // The id of the category the block stands for, which the page uses as the element id of the
    // block.
    int id = 0;
    QString name;
    QStringList glossaries; // their element ids, "<category id> <glossary id>"
    // The names of the glossaries, in the same order as their element ids above.
    QStringList names;
};

// The count line of a glossary results page: the number of glossaries and the Russian word for it.
QString definitionsText(int count)
{
    // The remainder by 100 is tested first, because 11 to 19 take the plural whatever their last
    // digit. So 1 and 21 give "определение", 3 and 22 give "определения", while 5, 11 and 112 give
    // "определений".
    const int hundreds = count % 100;
    const int tens = count % 10;
    const char *word = hundreds >= 11 && hundreds <= 19 ? "определений"
                       : tens >= 2 && tens <= 4        ? "определения"
                       : tens == 1                     ? "определение"
                                                       : "определений";
    return QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(word);
}

// Zero takes the singular too, as the page writes it: "0 definition", "1 definition", "2
// definitions".
QString englishDefinitions(qint64 count)
{
    return QString::number(count) + (count < 2 ? QStringLiteral(" definition") : QStringLiteral(" definitions"));
}

} // namespace

// All tests share one running program. initTestCase signs in, reads the stored links and
// glossaries and picks words that suit every test; each test then opens an address or clicks
// through the page, waits for a new document and compares it with the stored data. QtTest runs the
// slots in the order they are declared, which puts sign-out at the end, and cleanup puts back the
// settings the tests change.
class TestWordSearchView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void wordPageListsEveryLinkingSection_data();
    void wordPageListsEveryLinkingSection();
    void verseAndWordLinksComeBackToTheKeptPage();
    void changedLibrarySearchesAgain();
    void oneLetterQueriesGiveTheirPage_data();
    void oneLetterQueriesGiveTheirPage();
    void glossaryPagesFromTheCatalogue();
    void phrasesOfALetterStandApart();
    void tickedCategoryLimitsTheDefinitions();
    // Signs out: the last.
    void signOutStopsTheWorkOfTheSearches();

private:
    using Allowed = std::function<bool(int categoryId, int glossaryId)>;

    // Asked of the tab each time instead of being kept, as are the content view and its page
    // logic, so a helper works on the object the tab holds at that moment.
    QQuickItem *webView() const { return m_program.tab->property("webView").value<QQuickItem *>(); }
    QObject *contentView() const { return m_program.tab->property("contentView").value<QObject *>(); }
    QObject *pageLogic() const { return contentView()->property("pageLogic").value<QObject *>(); }
    // Null whenever the tab shows a page of another kind, so the waiting helpers can call it
    // during a navigation and simply try again.
    WBWSearchPageStatus *wordPage() const
    {
        return qobject_cast<WBWSearchPageStatus *>(m_program.tabStatus->pageStatus());
    }
    GlossarySearchPageStatus *glossaryResultsPage() const
    {
        return qobject_cast<GlossarySearchPageStatus *>(m_program.tabStatus->pageStatus());
    }
    // The title the tab's button shows.
    QString shownTabTitle() const;
    // A page counts as settled when the view has finished loading and no script started by the
    // program is still running. Loading alone is not enough, since scripts may still change the
    // document afterwards.
    bool pageIdle() const
    {
        return !webView()->property("loading").toBool() && contentView()->property("activeScriptCount").toInt() == 0;
    }
    // openUrl belongs to the QML tab and is called by name with its argument wrapped in a
    // QVariant. The call starts a navigation; the caller has to wait for the page.
    void open(const QString &address)
    {
        QMetaObject::invokeMethod(m_program.tab, "openUrl", Q_ARG(QVariant, QVariant(address)));
    }
    // The document shown is marked, so that only the one a navigation brings counts as fresh.
    void markDocument() { pageAnswer(webView(), QStringLiteral("window.wordSearchShownBefore = true; true")); }
    // Starts the step back in the view's history and returns at once. A caller that needs to
    // recognise the document it leads to calls markDocument first.
    void goBack() { QMetaObject::invokeMethod(webView(), "goBack"); }
    // Scrolls the element the script expression names into the view and clicks it where the page draws it.
    void clickInPage(const QString &element, const QString &what);

    static std::shared_ptr<WBWSearchSettings> wordRequest(const QString &origin, KC::OriginalChoise choise);
    QString addressOf(const std::shared_ptr<SearchSettings> &request) const;
    // With full set to false only the state, the heading and the origins are read, and the list of
    // hits stays empty.
    WordPage readWordPage(bool full) const;
    // Until the tab shows a fresh word-by-word page of the request, its search finished and the page shown.
    void waitForWordPage(const std::shared_ptr<const SearchSettings> &request, WordPage &page, bool full = true);
    // The page lists exactly the sections whose stored texts link the word, each origin with its translations.
    void verifyWordPage(const WordPage &page, const QString &plainWord);
    // The ids given must be exactly the hidden ones: a verse hidden beyond them fails the test
    // just as a visible one among them does.
    void verifyHidden(const WordPage &page, const QSet<int> &hidden);
    void waitForReader(int srItemId, const QString &section);
    // A visible verse of the page, one whose stored text links the word exactly as written when asked.
    const WordHit *verse(const WordPage &page, bool writtenAsTheWord) const;

    // A null letter stands for the page of the whole glossary, without a letter chosen.
    void waitForGlossaryPage(QChar letter, GlossaryPage &page);
    void waitForGlossaryResults(const std::shared_ptr<const SearchSettings> &request);
    // The definitions of the chosen word the rule allows, by category block in tree order.
    QList<GlossaryBlock> expectedBlocks(const Allowed &allowed) const;
    void verifyGlossaryResults(const std::shared_ptr<const SearchSettings> &request, const Allowed &allowed);
    void showGlossaryCatalogue();
    // Beside a result page the panel shows the result tree; its return button brings the catalogue back.
    void leaveResultMode();
    QQuickItem *glossaryTree() const;
    TreeViewProxyModel *glossaryRows() const;
    // The row of the item in the tree as it is expanded; with a category row given, among that row's children.
    int glossaryRow(KC::CatalogItemType type, int id, int underRow = -1) const;
    // Expands the categories from the top of the tree down to this one; answers its row.
    int expandCategory(int categoryId) const;
    QQuickItem *glossaryRowItem(int row) const;
    const Glossary *glossaryOf(int categoryId, int glossaryId) const;

    kestrova::test::ProgramSession m_program;

    // The word-by-word links of the library, and a word of each notation.
    std::vector<StoredLink> m_links;
    WordChoice m_dashWord;
    WordChoice m_parenthesisedWord;

    // The glossary tree as stored, the chosen word with the phrase that names it, the glossary opened from the
    // catalogue (under its category, holding the phrase under the letter), and a category none of whose
    // glossaries stands elsewhere, in which the word is defined too.
    std::shared_ptr<GlossaryTree> m_glossaryTree;
    // Every category of the tree by its id, filled once by initTestCase. The glossaries and
    // parents reached from here belong to m_glossaryTree, and glossaryOf hands out bare pointers
    // into it.
    std::map<int, std::shared_ptr<const GlossaryCategory>> m_categories;
    std::shared_ptr<const GlossaryWord> m_glossaryWord;
    QString m_phrase;
    QChar m_letter;
    int m_openedCategory = 0;
    int m_openedGlossary = 0;
    int m_tickedCategory = 0;

    // The owner stored in the library when the tests began. One test replaces it to make the
    // library count as changed.
    QVariant m_owner;
    bool m_advancedSearch = false;
};

// --- the program, signed in with the demo library, and what it stored ---------------------------------------

void TestWordSearchView::initTestCase()
{
    CHECKED(m_program.startWithDemoLibrary(SampleLibraryOptions().seed));
    const std::shared_ptr<KestrovaDB> db = app()->db();
    // Both values are taken before any test runs, as cleanup writes them back after each one.
    m_owner = db->getSettingsValue(QStringLiteral("DBOwned"), QString());
    m_advancedSearch = app()->settings()->advancedSearch();

    // A word of each notation, linked by several verses.
    m_links = storedLinks(*db, g_language);
    QVERIFY2(!m_links.empty(), "no stored section links a word");
    // At least three sections, since verseAndWordLinksComeBackToTheKeptPage hides two verses and
    // still needs a third to click.
    m_dashWord = chooseWord(m_links, false, 3, QString());
    QVERIFY2(!m_dashWord.form.isEmpty(), "no word of a dash notation text fits");
    // Two sections are enough here, as this word is searched but no verses are hidden for it.
    // Leaving out the first word keeps the rows of the data-driven test from searching the same
    // word twice.
    m_parenthesisedWord = chooseWord(m_links, true, 2, m_dashWord.plainForm);
    QVERIFY2(!m_parenthesisedWord.form.isEmpty(), "no word of a parenthesised text fits");
    qInfo("%zu word links; dash notation: \"%s\" in %d sections; parenthesised: \"%s\" in %d sections", m_links.size(),
          qUtf8Printable(m_dashWord.form), m_dashWord.sections, qUtf8Printable(m_parenthesisedWord.form),
          m_parenthesisedWord.sections);

    // The glossaries.
    m_glossaryTree = db->getGlossaryTree();
    QVERIFY(m_glossaryTree && !m_glossaryTree->categories.empty());
    // A glossary may stand in several categories. Counting its holders is what later separates the
    // categories that share a glossary from those that do not.
    std::map<int, std::set<int>> holders; // glossary id -> the categories it stands in
    // Visits the tree depth first. A std::function is used because the lambda has to call itself
    // by name.
    std::function<void(const std::shared_ptr<const GlossaryCategory> &)> walk =
        [&](const std::shared_ptr<const GlossaryCategory> &category) {
            m_categories[category->id] = category;
            for (const std::shared_ptr<Glossary> &glossary : category->glossaries)
                holders[glossary->id].insert(category->id);
            for (const std::shared_ptr<GlossaryCategory> &child : category->categories)
                walk(child);
        };
    for (const std::shared_ptr<GlossaryCategory> &root : m_glossaryTree->categories)
        walk(root);
    // Ticking one of these should leave a single block. The rule that
    // tickedCategoryLimitsTheDefinitions applies accepts a place by its category or by its
    // glossary, so a glossary shared with another category could bring that category's block in as
    // well.
    std::set<int> lone; // categories without sub-categories whose glossaries stand nowhere else
    for (const auto &[id, category] : m_categories) {
        // The test for glossaries is needed beside all_of, which is true for an empty list and
        // would let a category without glossaries count as a fit.
        if (category->categories.empty() && !category->glossaries.empty()
            && std::all_of(category->glossaries.begin(), category->glossaries.end(),
                           [&](const std::shared_ptr<Glossary> &glossary) {
                               return holders[glossary->id].size() == 1;
                           }))
            lone.insert(id);
    }
    QVERIFY2(!lone.empty(), "every glossary category shares a glossary");

    std::vector<std::shared_ptr<const GlossaryWord>> words;
    // The words arrive in batches and are all kept, because the spellings have to be counted over
    // the whole library before any word can be chosen.
    db->selectAllGlossaryWords(200, [&](std::vector<std::shared_ptr<const GlossaryWord>> &&batch) {
        words.insert(words.end(), batch.begin(), batch.end());
    });
    QHash<QString, int> spellings; // plain form -> the number of words written so
    for (const std::shared_ptr<const GlossaryWord> &word : words) {
        // The forms of one word are gathered in a set first. Two forms that differ only in marks
        // or case then count once, and the word is not mistaken for two words sharing a spelling.
        QSet<QString> own;
        for (const QString &form : word->words)
            own.insert(plain(form));
        for (const QString &form : std::as_const(own))
            ++spellings[form];
    }
    for (const std::shared_ptr<const GlossaryWord> &word : words) {
        // The first form has to belong to one word only. A search for a phrase written the same in
        // two words could find both, while the expected blocks are built from a single word.
        if (word->words.empty() || spellings.value(plain(word->words.front())) != 1)
            continue;
        const QString first = plain(word->words.front());
        // An empty form gives a null character, which lies below "a" and is rejected by the range
        // test along with digits and letters outside the alphabet shown on the glossary page.
        const QChar letter = first.isEmpty() ? QChar() : first.front();
        if (letter < QLatin1Char('a') || letter > QLatin1Char('z'))
            continue;
        // Zero means not found yet. A word is usable when it has a place in a category of its own
        // glossaries, to be ticked, and another place, to be opened from the catalogue.
        int ticked = 0;
        int category = 0;
        int glossary = 0;
        for (const GlossaryWord::WordCategory &place : word->categories) {
            if (place.glossaryIds.empty() || !m_categories.count(place.categoryId))
                continue;
            // The first place in such a category is taken for ticking. A second one falls through
            // to the code below and can serve as the opened category.
            if (lone.count(place.categoryId) && !ticked) {
                ticked = place.categoryId;
                continue;
            }
            if (category)
                continue;
            for (const int id : place.glossaryIds) {
                // The word's record names the glossary for this category, but the catalogue shows
                // what the tree holds, so the glossary must stand under the category there as
                // well.
                if (holders[id].count(place.categoryId)) {
                    category = place.categoryId;
                    glossary = id;
                    break;
                }
            }
        }
        // The two categories must differ, otherwise ticking one would leave out nothing and the
        // test of the limit would prove nothing.
        if (!ticked || !category || ticked == category)
            continue;
        // The glossary test clicks the phrase in the list of this letter, so the word has to be
        // among those the library lists there.
        const std::vector<std::shared_ptr<const GlossaryWord>> listed = db->selectGlossaryWords(category, glossary,
                                                                                               letter);
        if (std::none_of(listed.begin(), listed.end(), [&](const auto &other) { return other->id == word->id; }))
            continue;
        // The first word that meets every condition is taken and the search ends. The members set
        // here belong together and none of them can be changed alone.
        m_glossaryWord = word;
        m_phrase = word->words.front();
        m_letter = letter;
        m_openedCategory = category;
        m_openedGlossary = glossary;
        m_tickedCategory = ticked;
        break;
    }
    QVERIFY2(m_glossaryWord, "no glossary word is defined both in a category of its own glossaries and elsewhere");
    qInfo("Glossary word %d \"%s\" under the letter %s of glossary %d in category %d; ticked category %d",
          m_glossaryWord->id, qUtf8Printable(m_phrase), qUtf8Printable(QString(m_letter)), m_openedGlossary,
          m_openedCategory, m_tickedCategory);
}

// Runs after every test, passed or failed. The settings are put back before the checks, because a
// failing QVERIFY2 leaves the function at once and the next test would start with changed
// settings.
void TestWordSearchView::cleanup()
{
    // After sign-out there may be no library, hence the test for it. The owner is written only
    // when it differs.
    if (app()->db() && app()->db()->getSettingsValue(QStringLiteral("DBOwned"), QString()) != m_owner)
        app()->db()->setSettingsValue(QStringLiteral("DBOwned"), m_owner);
    app()->settings()->setAdvancedSearch(m_advancedSearch);
    QVERIFY2(m_program.warnings.isEmpty(), qPrintable(m_program.warnings.text()));
    QVERIFY2(m_program.errors.isEmpty(), qPrintable(m_program.errors.join(QLatin1Char('\n'))));
    m_program.warnings.clear();
    m_program.errors.clear();
}

void TestWordSearchView::cleanupTestCase()
{
    m_program.finish();
}

// --- helpers ---------------------------------------------------------------------------------------------------

QString TestWordSearchView::shownTabTitle() const
{
    // The tab's button is found by its properties: the item whose tabItem is this tab and which
    // has a tabTitle. If none is found, the answer is a text that no title equals, so the
    // comparison fails with a readable value.
    for (QQuickItem *item : m_program.window->findChildren<QQuickItem *>()) {
        if (item->property("tabItem").value<QObject *>() == m_program.tab && item->property("tabTitle").isValid())
            return item->property("tabTitle").toString();
    }
    return QStringLiteral("<no tab button>");
}

// Clicks as a person does, with real mouse events sent to the window. The element is given as a
// JavaScript expression that is evaluated again on every attempt. First the element must be drawn
// and not covered, then the page must report the pointer over it, and then comes the click.
void TestWordSearchView::clickInPage(const QString &element, const QString &what)
{
    QVariantMap target;
    // What a person clicks is on the screen: the tab shows the page some time after it has loaded.
    const auto reachable = [&] {
        // A hidden view is not asked at all; the wait goes on until the tab shows it.
        if (!webView()->isVisible())
            return false;
        target = pageAnswer(webView(), QString::fromLatin1(g_targetScript).arg(element)).toMap();
        return target.value(QStringLiteral("hit")).toBool();
    };
    // A loaded machine takes its time to lay out and show a page.
    QVERIFY2(QTest::qWaitFor(reachable, 30000), qPrintable(what + QStringLiteral(": ") + json(target)));
    // A document just shown may not take input yet: the pointer is moved over the element until the page itself
    // sees it there, then clicked. The element is looked up again each time, since a page still settling (a
    // late font, a scroll) moves it.
    QPoint at;
    // Counts the pointer moves, whose target shifts by one pixel and back. Repeating the same
    // position might not reach the page as a movement, and the page learns of the pointer only
    // from movements.
    int moves = 0;
    const auto hovered = [&] {
        // The place script leaves the hover note alone, unlike the target script, which resets it.
        // If the element is not drawn at this moment the answer is empty and the last known place
        // is used again.
        const QVariantMap now = pageAnswer(webView(), QString::fromLatin1(g_targetPlaceScript)).toMap();
        if (now.contains(QStringLiteral("x")))
            target = now;
        // The page answers in coordinates of its own view; the mouse events need those of the
        // window's scene.
        at = webView()
                 ->mapToScene(QPointF(target.value(QStringLiteral("x")).toDouble(),
                                      target.value(QStringLiteral("y")).toDouble()))
                 .toPoint();
        QTest::mouseMove(m_program.window, at + QPoint(0, moves++ % 2));
        return pageAnswer(webView(), QStringLiteral("window.wordSearchHover === true")).toBool();
    };
    QVERIFY2(QTest::qWaitFor(hovered, 30000), qPrintable(what + QStringLiteral(": the page never sees the pointer")));
    // The counter was raised after the last move, so one is taken off to click the very pixel the
    // page last saw the pointer on: after three moves the last offset was 2 % 2 = 0, and (3 - 1) %
    // 2 gives 0 again.
    QTest::mouseClick(m_program.window, Qt::LeftButton, {}, at + QPoint(0, (moves - 1) % 2));
}

// A request for the chosen language with the word and the kind of match. The same object serves
// twice: to build the address that is opened, and to recognise the results that belong to it.
std::shared_ptr<WBWSearchSettings> TestWordSearchView::wordRequest(const QString &origin, KC::OriginalChoise choise)
{
    auto request = std::make_shared<WBWSearchSettings>(g_language);
    request->origin = origin;
    request->originalChoise = choise;
    return request;
}

// Writes the request as the address of a search in this tab, by way of the tab's status id.
QString TestWordSearchView::addressOf(const std::shared_ptr<SearchSettings> &request) const
{
    UrlCreatorImpl address;
    address.setSearch(request);
    return address.toString(m_program.tabStatus->id());
}

// Reads the page once and never fails the test itself. It runs over and over while the page is
// still being written, so what looks wrong is only noted in faults, and waitForWordPage judges the
// last reading.
WordPage TestWordSearchView::readWordPage(bool full) const
{
    WordPage page;
    const QVariantMap state =
        pageAnswer(webView(), QString::fromLatin1(g_wordPageScript).arg(full ? "true" : "false")).toMap();
    if (state.isEmpty())
        return page;
    page.valid = true;
    page.fresh = state.value(QStringLiteral("fresh")).toBool();
    page.shown = state.value(QStringLiteral("shown")).toBool();
    page.content = state.value(QStringLiteral("content")).toBool();
    page.heading = state.value(QStringLiteral("heading")).toString();
    // The separator the page writes between a translation and its verses.
    const QString separator = QStringLiteral("\u00a0\u2014\u00a0");
    for (const QVariant &itemValue : state.value(QStringLiteral("items")).toList()) {
        const QVariantMap item = itemValue.toMap();
        const QString title = item.value(QStringLiteral("title")).toString();
        // Each origin has one item that gathers all its translations; the same title in a second
        // item means that the grouping went wrong.
        if (page.titles.contains(title))
            page.faults << QStringLiteral("the origin \"%1\" stands in two items").arg(title);
        page.titles << title;
        QStringList translations;
        for (const QVariant &bodyValue : item.value(QStringLiteral("bodies")).toList()) {
            const QVariantMap body = bodyValue.toMap();
            QString translation = body.value(QStringLiteral("lead")).toString();
            // The separator is checked before it is cut off. It is three characters long, a dash
            // between two no-break spaces, and chop removes that many from the end without looking
            // at them.
            if (!translation.endsWith(separator))
                page.faults << QStringLiteral("no separator after the translation \"%1\"").arg(translation);
            translation.chop(separator.size());
            // Only the translations of this item are compared. The same translation under another
            // origin is normal.
            if (translations.contains(translation))
                page.faults << QStringLiteral("\"%1\" stands twice under \"%2\"").arg(translation, title);
            translations << translation;
            const QVariantList spans = body.value(QStringLiteral("spans")).toList();
            if (spans.isEmpty())
                page.faults << QStringLiteral("\"%1\" of \"%2\" has no verse").arg(translation, title);
            for (const QVariant &spanValue : spans) {
                const QVariantMap span = spanValue.toMap();
                WordHit hit;
                bool numeric = false;
                // toInt gives 0 for a text that is not a number, so the flag is what tells a real
                // id from a missing one.
                hit.id = span.value(QStringLiteral("id")).toString().toInt(&numeric);
                if (!numeric)
                    page.faults << QStringLiteral("a verse without a result id: ") + json(span);
                hit.hidden = span.value(QStringLiteral("hidden")).toBool();
                // Takes two values from the link: the section as the result, and the result id
                // through the pointer.
                hit.section = sectionOf(span.value(QStringLiteral("href")).toString(), &hit.srItemId);
                hit.linkText = span.value(QStringLiteral("text")).toString();
                hit.origin = title;
                hit.translation = translation;
                page.hits << hit;
            }
        }
    }
    return page;
}

void TestWordSearchView::waitForWordPage(const std::shared_ptr<const SearchSettings> &request, WordPage &page,
                                         bool full)
{
    // Names the stage the wait has reached, so that a timeout reports which condition was not met.
    QString waitingFor;
    const auto settled = [&] {
        // The cheap tests come first and the document is read last. The order also matters for
        // meaning: the document is worth reading only when the tab is on the right kind of page,
        // idle, finished, and holding results.
        WBWSearchPageStatus *state = wordPage();
        waitingFor = QStringLiteral("the word-by-word page loaded and its search finished");
        if (!state || !pageIdle() || state->status() != KC::SearchFinished)
            return false;
        const std::shared_ptr<const SearchResults2> &results = state->searchResults();
        waitingFor = QStringLiteral("the results of the request");
        // A page may briefly carry the results of an earlier request. The settings stored with the
        // results are compared with the request, and only a match lets the document be read.
        if (!results || !results->status || !results->status->settings
            || results->status->settings->compare(request) != 0)
            return false;
        page = readWordPage(full);
        waitingFor = QStringLiteral("the new document shown");
        // All four must hold together. Without the freshness test the old document, still in the
        // view, could pass for the new one.
        return page.valid && page.fresh && page.shown && page.content;
    };
    QVERIFY2(QTest::qWaitFor(settled, 180000),
             qPrintable(QStringLiteral("The word-by-word page does not settle: waiting for %1 (tab at %2)")
                            .arg(waitingFor, m_program.tabStatus->url().toString())));
    // The faults of the last reading, made when the page had settled; those noted in earlier,
    // unfinished readings were overwritten with it.
    QVERIFY2(page.faults.isEmpty(), qPrintable(page.faults.join(QLatin1Char('\n'))));
}

// Compares the page with the stored links in both directions: every verse listed must come from a
// stored link, and every stored link of the word must be listed. Checking one direction alone
// would miss either surplus or lost results.
void TestWordSearchView::verifyWordPage(const WordPage &page, const QString &plainWord)
{
    // What the stored texts link, and the verse links the library's records name for their sections.
    QSet<QString> expected;
    std::vector<const StoredLink *> linking;
    for (const StoredLink &link : m_links) {
        // Whole words are compared, so for "yoga" a link "yogena" does not count while
        // "karma-yoga" does, as it splits into two words.
        if (plainWords(link.text).contains(plainWord)) {
            expected.insert(link.section);
            linking.push_back(&link);
        }
    }
    // With nothing expected the set comparisons below could pass on an empty page, so an unknown
    // word is stopped here.
    QVERIFY(!expected.isEmpty());
    QSet<QString> expectedTexts;
    const std::shared_ptr<KestrovaDB> db = app()->db();
    for (const QString &section : std::as_const(expected)) {
        // The part before the first slash is the book id, and everything after it is the code. A
        // key such as "12/ab/3" therefore gives 12 and "ab/3".
        const std::shared_ptr<BookInfo> book = db->selectBookInfo(section.section(QLatin1Char('/'), 0, 0).toInt(),
                                                                 g_language);
        const std::shared_ptr<BookSection> record =
            db->selectBookSection(section.section(QLatin1Char('/'), 1), g_language).first;
        QVERIFY2(book && record, qPrintable(section));
        // The label a verse link should carry: the short name of the book, a no-break space and
        // the section's number.
        expectedTexts.insert(book->shortName + QChar(0x00a0) + record->numberCodesToString());
    }

    // Sets, because one section may be listed under several origins or translations; here it
    // matters which sections appear, not how often.
    QSet<QString> shown;
    QSet<QString> shownTexts;
    for (const WordHit &hit : page.hits) {
        shown.insert(hit.section);
        shownTexts.insert(hit.linkText);
        // The reader is opened with the result id of the link. If it differed from the id of the
        // verse, the reader would be tied to another result.
        QVERIFY2(hit.srItemId == hit.id, qPrintable(QStringLiteral("the verse link of result %1 names result %2")
                                                        .arg(hit.id)
                                                        .arg(hit.srItemId)));
    }
    const QSet<QString> missing = expected - shown;
    const QSet<QString> extra = shown - expected;
    QVERIFY2(missing.isEmpty() && extra.isEmpty(),
             qPrintable(QStringLiteral("\"%1\": sections linking it but not listed: %2; listed but not linking it: %3")
                            .arg(plainWord, QStringList(missing.begin(), missing.end()).join(QLatin1Char(' ')),
                                 QStringList(extra.begin(), extra.end()).join(QLatin1Char(' ')))));
    QCOMPARE(shownTexts, expectedTexts);

    // Every origin must hold the word, including origins of several words in which it is only one.
    for (const QString &title : page.titles)
        QVERIFY2(plainWords(title).contains(plainWord), qPrintable(QStringLiteral("the origin \"%1\"").arg(title)));
    // Each origin with the translations its links are followed by in the verses listed under it, and every link
    // of the word there.
    // The page writes a translation as the library stores it, markup included: what is compared is the text a
    // reader sees of both.
    const auto seen = [](const QString &text) { return QString(text).replace(QChar::Nbsp, u' ').simplified(); };
    // A stored link and a verse match when the section is the same, the link text is the item's
    // title and the translation occurs in the text after the link. It is a search within the text,
    // because that text also holds the separator and the joiner: " - knowledge; " contains
    // "knowledge".
    const auto pairs = [&](const StoredLink &link, const WordHit &hit) {
        return link.section == hit.section && link.text.trimmed() == hit.origin
               && seen(QTextDocumentFragment::fromHtml(link.following).toPlainText()).contains(seen(hit.translation));
    };
    // From the page to the library: each verse listed must be backed by a stored link.
    for (const WordHit &hit : page.hits) {
        QVERIFY2(std::any_of(linking.begin(), linking.end(), [&](const StoredLink *link) { return pairs(*link, hit); }),
                 qPrintable(QStringLiteral("section %1 does not link \"%2\" followed by \"%3\"")
                                .arg(hit.section, hit.origin, hit.translation)));
    }
    // From the library to the page: each stored link of the word needs its verse. A section that
    // links the word twice with different translations must therefore appear under both.
    for (const StoredLink *link : linking) {
        QVERIFY2(std::any_of(page.hits.begin(), page.hits.end(), [&](const WordHit &hit) { return pairs(*link, hit); }),
                 qPrintable(QStringLiteral("section %1 links \"%2\" before \"%3\", which the page leaves out")
                                .arg(link->section, link->text, link->following)));
    }
}

void TestWordSearchView::verifyHidden(const WordPage &page, const QSet<int> &hidden)
{
    QSet<int> shownHidden;
    for (const WordHit &hit : page.hits) {
        if (hit.hidden)
            shownHidden.insert(hit.id);
    }
    QCOMPARE(shownHidden, hidden);
}

void TestWordSearchView::waitForReader(int srItemId, const QString &section)
{
    const QString code = section.section(QLatin1Char('/'), 1);
    const int bookId = section.section(QLatin1Char('/'), 0, 0).toInt();
    // The tab's own state is compared first, then the document is asked. The typeof test comes
    // before the call because the document may not have the function yet, and calling it then
    // would be an error instead of a plain "not yet".
    const auto opened = [&] {
        TabStatus *tab = m_program.tabStatus;
        return tab->pageType() == UrlCreator::OpenBook && tab->srItemId() == srItemId && tab->bookId() == bookId
               && tab->sectionCode() == code && pageIdle()
               && pageAnswer(webView(), QStringLiteral("typeof findSection === \"function\""
                                                       " && Boolean(findSection(%1))")
                                            .arg(jsValue(code)))
                      .toBool();
    };
    QVERIFY2(QTest::qWaitFor(opened, 30000),
             qPrintable(QStringLiteral("the reader does not show section %1 for result %2; the tab shows %3")
                            .arg(section)
                            .arg(srItemId)
                            .arg(m_program.tabStatus->url().toString())));
}

// Answers with a pointer into the page's list, or null if no verse fits. Reading the page again
// replaces the list, so the callers copy the hit before they go on.
const WordHit *TestWordSearchView::verse(const WordPage &page, bool writtenAsTheWord) const
{
    for (const WordHit &hit : page.hits) {
        if (hit.hidden)
            continue;
        if (!writtenAsTheWord)
            return &hit;
        // The verse has to contain a link that is exactly the chosen word with its diacritics. A
        // verse found only through a longer link or another spelling would have no such link to
        // click in the reader.
        for (const StoredLink &link : m_links) {
            if (link.section == hit.section && link.text.trimmed() == m_dashWord.form)
                return &hit;
        }
    }
    return nullptr;
}

void TestWordSearchView::waitForGlossaryPage(QChar letter, GlossaryPage &page)
{
    const auto settled = [&] {
        TabStatus *tab = m_program.tabStatus;
        if (tab->pageType() != UrlCreator::Glossary || !pageIdle())
            return false;
        // The address tells which page is meant: a path that ends in a letter is the page of that
        // letter, any other ending is the page of the glossary.
        const std::vector<ParentHierarchyItem> path = UrlCreatorImpl::fromUrl(tab->url()).parentHierarchyItems();
        const bool lettered = !path.empty() && path.back().type == KC::Letter;
        // The page must have a letter exactly when one was asked for, and then the same one. With
        // a null letter and a path ending in the glossary both sides are false and the page is
        // accepted; with "k" asked for and a path ending in "b" the letters differ and the wait
        // goes on.
        if (lettered != !letter.isNull() || (lettered && path.back().id.toChar() != letter))
            return false;
        const QVariantMap state = pageAnswer(webView(), QString::fromLatin1(g_glossaryPageScript)).toMap();
        // Cleared on each attempt, so nothing of an earlier reading stays in the page the caller
        // receives.
        page = {};
        page.valid = !state.isEmpty();
        page.fresh = state.value(QStringLiteral("fresh")).toBool();
        page.shown = state.value(QStringLiteral("shown")).toBool();
        page.header = state.value(QStringLiteral("header")).toString();
        page.alphabet = state.value(QStringLiteral("alphabet")).toString();
        page.letters = state.value(QStringLiteral("letters")).toStringList();
        page.text = state.value(QStringLiteral("text")).toString();
        page.table = state.value(QStringLiteral("table")).toBool();
        page.phrases = state.value(QStringLiteral("phrases")).toStringList();
        return page.valid && page.fresh && page.shown;
    };
    QVERIFY2(QTest::qWaitFor(settled, 30000),
             qPrintable(QStringLiteral("the glossary page does not settle; the tab shows %1 (page type %2, loading %3, "
                                       "%4 scripts running): %5")
                            .arg(m_program.tabStatus->url().toString())
                            .arg(int(m_program.tabStatus->pageType()))
                            .arg(webView()->property("loading").toBool())
                            .arg(contentView()->property("activeScriptCount").toInt())
                            .arg(json(pageAnswer(webView(), QString::fromLatin1(g_glossaryPageScript))))));
}

// Null when the category is unknown or does not hold the glossary. The pointer belongs to the tree
// kept in m_glossaryTree and is valid as long as that is.
const Glossary *TestWordSearchView::glossaryOf(int categoryId, int glossaryId) const
{
    const auto category = m_categories.find(categoryId);
    if (category == m_categories.end())
        return nullptr;
    for (const std::shared_ptr<Glossary> &glossary : category->second->glossaries) {
        if (glossary->id == glossaryId)
            return glossary.get();
    }
    return nullptr;
}

QList<GlossaryBlock> TestWordSearchView::expectedBlocks(const Allowed &allowed) const
{
    // Outer groups by the category's parent (or the category itself at the top), ordered by tree position; in
    // each the blocks of its sub-categories first, then its own; glossaries by tree position.
    struct Group
    {
        // A std::map walks its keys in rising order, so using the tree position as the key gives
        // the blocks in page order without a separate sort.
        std::map<int, std::vector<const Glossary *>> subcategories; // by order
        std::vector<const Glossary *> own;
        std::map<int, int> subcategoryIds;                          // order -> id
    };
    std::map<int, Group> groups; // by the outer category's order
    std::map<int, int> outerIds; // order -> id
    // The word's record lists its places in no order relied on here; the grouping sorts them. A
    // place whose category is missing from the tree is left out.
    for (const GlossaryWord::WordCategory &place : m_glossaryWord->categories) {
        const auto found = m_categories.find(place.categoryId);
        if (found == m_categories.end())
            continue;
        const std::shared_ptr<const GlossaryCategory> category = found->second;
        const std::shared_ptr<const GlossaryCategory> parent = category->parent.lock();
        // A category at the top has no parent and is its own outer group. Its glossaries then go
        // to the group's own list, while those of a sub-category go to that sub-category's list.
        const std::shared_ptr<const GlossaryCategory> outer = parent ? parent : category;
        for (const int glossaryId : place.glossaryIds) {
            const Glossary *glossary = glossaryOf(place.categoryId, glossaryId);
            // Tested before the group is created, so a category with nothing allowed leaves no
            // empty block behind.
            if (!glossary || !allowed(place.categoryId, glossaryId))
                continue;
            Group &group = groups[outer->order];
            outerIds[outer->order] = outer->id;
            std::vector<const Glossary *> &target = parent ? group.subcategories[category->order] : group.own;
            if (parent)
                group.subcategoryIds[category->order] = category->id;
            // A glossary named twice for the same category is listed once.
            if (std::find(target.begin(), target.end(), glossary) == target.end())
                target.push_back(glossary);
        }
    }
    // Takes the glossaries by value, since it sorts them and the groups are read through const
    // references.
    const auto block = [](int id, const QString &name, std::vector<const Glossary *> glossaries) {
        std::sort(glossaries.begin(), glossaries.end(),
                  [](const Glossary *a, const Glossary *b) { return a->order < b->order; });
        GlossaryBlock made{id, name, {}, {}};
        for (const Glossary *glossary : glossaries) {
            made.glossaries << QString::fromUtf8(glossary->getCategoryPairId());
            made.names << glossary->name;
        }
        return made;
    };
    QList<GlossaryBlock> blocks;
    for (const auto &[order, group] : groups) {
        const std::shared_ptr<const GlossaryCategory> outer = m_categories.at(outerIds.at(order));
        // A sub-category's block is titled with both names, as in "Outer: Child". The outer
        // category's own block follows and bears its name alone.
        for (const auto &[childOrder, glossaries] : group.subcategories) {
            const std::shared_ptr<const GlossaryCategory> child = m_categories.at(group.subcategoryIds.at(childOrder));
            blocks << block(child->id, outer->name + QStringLiteral(": ") + child->name, glossaries);
        }
        if (!group.own.empty())
            blocks << block(outer->id, outer->name, group.own);
    }
    return blocks;
}

// Waits for the results of the request, then holds every part of the page against the stored word:
// header, count, blocks, glossaries, definitions and title. The rule tells which places of the
// word the request may show, so the same check serves limited and unlimited searches.
void TestWordSearchView::verifyGlossaryResults(const std::shared_ptr<const SearchSettings> &request,
                                               const Allowed &allowed)
{
    // The definitions the library stores for the word, by their blocks' element ids.
    QJsonObject definitions;
    const std::shared_ptr<KestrovaDB> db = app()->db();
    // The definitions of all places are collected, whatever the rule allows. The script looks each
    // one up by the id of the element it finds on the page.
    for (const GlossaryWord::WordCategory &place : m_glossaryWord->categories) {
        for (const int glossaryId : place.glossaryIds) {
            definitions.insert(QStringLiteral("%1 %2").arg(place.categoryId).arg(glossaryId),
                               QString::fromUtf8(db->selectGlossaryWordData(place.categoryId, glossaryId,
                                                                            m_glossaryWord->id)));
        }
    }
    CHECKED(waitForGlossaryResults(request));
    // The stored definitions travel into the script, which lets the browser itself turn their
    // markup into text. Comparing with that text avoids a second, slightly different reading of
    // the HTML in C++.
    const QVariantMap state =
        pageAnswer(webView(), QString::fromLatin1(g_glossaryResultsScript).arg(jsValue(definitions))).toMap();
    QVERIFY(!state.isEmpty());
    // An empty heading: the page found something and shows no message in its place.
    QCOMPARE(state.value(QStringLiteral("heading")).toString(), QString());
    QStringList forms;
    for (const QString &form : m_glossaryWord->words)
        forms << form;
    QCOMPARE(state.value(QStringLiteral("header")).toString(), forms.join(QStringLiteral(", ")));

    const QList<GlossaryBlock> expected = expectedBlocks(allowed);
    QVERIFY(!expected.isEmpty());
    // Glossaries are counted, not blocks' entries. With the element ids "5 7" and "9 7" the
    // glossary 7 stands in two categories but counts once, and the line reads "1 определение".
    QSet<int> glossaryIds;
    for (const GlossaryBlock &block : expected) {
        for (const QString &pair : block.glossaries)
            glossaryIds.insert(pair.section(QLatin1Char(' '), 1).toInt());
    }
    QCOMPARE(state.value(QStringLiteral("count")).toString(), definitionsText(int(glossaryIds.size())));

    const QVariantList blocks = state.value(QStringLiteral("blocks")).toList();
    QStringList shownIds;
    QStringList expectedIds;
    for (const QVariant &value : blocks)
        shownIds << value.toMap().value(QStringLiteral("id")).toString();
    for (const GlossaryBlock &block : expected)
        expectedIds << QString::number(block.id);
    // Checks the number of blocks and their order together. The loop after it depends on this, as
    // it uses the same index for the shown and the expected blocks.
    QCOMPARE(shownIds, expectedIds);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QVariantMap block = blocks[i].toMap();
        QCOMPARE(block.value(QStringLiteral("name")).toString(), expected[i].name);
        QStringList shownGlossaries;
        QStringList shownNames;
        for (const QVariant &value : block.value(QStringLiteral("glossaries")).toList()) {
            const QVariantMap glossary = value.toMap();
            shownGlossaries << glossary.value(QStringLiteral("id")).toString();
            shownNames << glossary.value(QStringLiteral("name")).toString();
            // The glossary's name, then its definition as stored.
            const QString definition = glossary.value(QStringLiteral("definition")).toString();
            // Empty when the element's id is not among the stored places or nothing is stored for
            // it. The comparison below would then check nothing but the name.
            QVERIFY2(!definition.isEmpty(), qPrintable(json(glossary)));
            QCOMPARE(glossary.value(QStringLiteral("text")).toString(),
                     glossary.value(QStringLiteral("name")).toString() + definition);
        }
        QCOMPARE(shownGlossaries, expected[i].glossaries);
        QCOMPARE(shownNames, expected[i].names);
    }
    // The title carries the phrase that was searched, not all the forms the header lists.
    const QString title = m_phrase + QStringLiteral(" - Поиск");
    QCOMPARE(glossaryResultsPage()->tabTitle(), title);
    // Checked on the tab's button as well as on the page status, so a title that never reaches the
    // window is noticed.
    QCOMPARE(shownTabTitle(), title);
}

// Proceeds as waitForWordPage does: page kind, idle, search finished, results of this request,
// then the document. Only the state of the document is asked for here; verifyGlossaryResults reads
// the content once the page has settled.
void TestWordSearchView::waitForGlossaryResults(const std::shared_ptr<const SearchSettings> &request)
{
    QString waitingFor;
    const auto settled = [&] {
        GlossarySearchPageStatus *state = glossaryResultsPage();
        waitingFor = QStringLiteral("the glossary results page loaded and its search finished");
        if (!state || !pageIdle() || state->status() != KC::SearchFinished)
            return false;
        const std::shared_ptr<const SearchResults2> &results = state->searchResults();
        waitingFor = QStringLiteral("the results of the request");
        if (!results || !results->status || !results->status->settings
            || results->status->settings->compare(request) != 0)
            return false;
        waitingFor = QStringLiteral("the new document shown");
        const QVariantMap shown =
            pageAnswer(webView(), QStringLiteral("({ fresh: window.wordSearchShownBefore === undefined,"
                                                 "   shown: !document.querySelector(\"div.invisible\"),"
                                                 "   content: Boolean(document.getElementById(\"content\")) })"))
                .toMap();
        return shown.value(QStringLiteral("fresh")).toBool() && shown.value(QStringLiteral("shown")).toBool()
               && shown.value(QStringLiteral("content")).toBool();
    };
    QVERIFY2(QTest::qWaitFor(settled, 60000),
             qPrintable(QStringLiteral("The glossary results page does not settle: waiting for %1 (tab at %2)")
                            .arg(waitingFor, m_program.tabStatus->url().toString())));
}

// Looked up again on each call, and null while the panel or its tree does not exist, so that it
// can be polled during a wait.
QQuickItem *TestWordSearchView::glossaryTree() const
{
    QQuickItem *panel = m_program.tab->findChild<QQuickItem *>(QStringLiteral("bookCatalog"));
    return panel ? panel->findChild<QQuickItem *>(QStringLiteral("glossariesTree")) : nullptr;
}

TreeViewProxyModel *TestWordSearchView::glossaryRows() const
{
    QQuickItem *tree = glossaryTree();
    return tree ? qobject_cast<TreeViewProxyModel *>(tree->property("proxyModel").value<QObject *>()) : nullptr;
}

void TestWordSearchView::leaveResultMode()
{
    QQuickItem *panel = m_program.tab->findChild<QQuickItem *>(QStringLiteral("bookCatalog"));
    QVERIFY(panel);
    // Nothing to do when the catalogue is shown already, so callers may use this without knowing
    // which of the two the panel shows.
    if (!panel->property("resultMode").toBool())
        return;
    QQuickItem *button = panel->findChild<QQuickItem *>(QStringLiteral("returnButton"));
    QTRY_VERIFY(button && button->isVisible());
    QTest::mouseClick(m_program.window, Qt::LeftButton, {}, centreInWindow(button));
    // The click only starts the change; the callers need the catalogue, so the wait ends when the
    // panel has left the result mode.
    QTRY_VERIFY(!panel->property("resultMode").toBool());
}

// Leaves the glossary tree visible and filled. The row helpers below use the tree's model without
// testing it for null, so the tests call this before them.
void TestWordSearchView::showGlossaryCatalogue()
{
    CHECKED(leaveResultMode());
    m_program.tabStatus->setCatalog(KC::GlossaryCatalog);
    QCOMPARE(m_program.tabStatus->catalogTab(), KC::Glossaries);
    QTRY_VERIFY(glossaryTree() && glossaryTree()->isVisible() && glossaryRows() && glossaryRows()->rowCount() > 0);
    QTRY_VERIFY(m_program.tab->property("presentationCatalogReady").toBool());
}

// Finds a row among those the tree shows as it is expanded now; rows inside a collapsed category
// are not found. Without a parent row the whole list is searched at any depth and the first match
// is taken.
int TestWordSearchView::glossaryRow(KC::CatalogItemType type, int id, int underRow) const
{
    const TreeViewProxyModel *rows = glossaryRows();
    const int depth = underRow < 0 ? -1 : rows->getData(rows->index(underRow, 0), QStringLiteral("depth")).toInt();
    for (int row = underRow + 1; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row, 0);
        const int rowDepth = rows->getData(index, QStringLiteral("depth")).toInt();
        // The list is flat, and the rows of a subtree follow their parent with a greater depth.
        // With the parent at row 4 and depth 1, rows 5 (depth 2) and 6 (depth 3) belong to it, and
        // a row 7 of depth 1 ends the search.
        if (underRow >= 0 && rowDepth <= depth)
            break;
        // Below a given parent only its direct children count. A glossary can stand in several
        // categories, so its id alone would not tell which of its rows is meant.
        if (rows->getData(index, QStringLiteral("type")).toInt() == type
            && rows->getData(index, QStringLiteral("id")).toInt() == id && (underRow < 0 || rowDepth == depth + 1))
            return row;
    }
    return -1;
}

int TestWordSearchView::expandCategory(int categoryId) const
{
    // The ids from the top category down to the one asked for. The loop climbs from the bottom, so
    // each id is put in front.
    QList<int> chain;
    for (std::shared_ptr<const GlossaryCategory> category = m_categories.at(categoryId); category;
         category = category->parent.lock())
        chain.prepend(category->id);
    TreeViewProxyModel *rows = glossaryRows();
    int row = -1;
    for (const int id : std::as_const(chain)) {
        // Each category is sought under the one expanded just before, since its row appears only
        // then. The first is sought in the whole tree. Expanding adds rows below the category, so
        // the row numbers found so far stay right.
        row = glossaryRow(KC::Category, id, row);
        if (row < 0)
            return -1;
        // Only collapsed categories are touched, which leaves a tree that is already open as it
        // is.
        if (!rows->isExpanded(rows->index(row, 0)))
            rows->expand(rows->index(row, 0));
    }
    return row;
}

// An item view creates items only for rows in or near the visible area, so the row is brought to
// the middle before its item is asked for. The item may still be null at that moment, and the
// tests ask again until it is there.
QQuickItem *TestWordSearchView::glossaryRowItem(int row) const
{
    QQuickItem *tree = glossaryTree();
    QMetaObject::invokeMethod(tree, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /* Center */));
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(tree, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
    return item;
}

// --- word-by-word pages -----------------------------------------------------------------------------------------

void TestWordSearchView::wordPageListsEveryLinkingSection_data()
{
    // The text typed into the search, the plain form by which the expected sections are found, and
    // the name of a picture to keep, empty for the rows that keep none.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("plainWord");
    QTest::addColumn<QString>("picture");

    QTest::newRow("dash notation, with diacritics")
        << m_dashWord.form << m_dashWord.plainForm << QStringLiteral("wordsearch-word-by-word.png");
    // The same expected word as in the row before: leaving the diacritics out of the query must
    // not change what is found.
    QTest::newRow("dash notation, without diacritics")
        << withoutMarks(m_dashWord.form) << m_dashWord.plainForm << QString();
    QTest::newRow("parenthesised notation, with diacritics")
        << m_parenthesisedWord.form << m_parenthesisedWord.plainForm << QString();
    QTest::newRow("parenthesised notation, without diacritics")
        << withoutMarks(m_parenthesisedWord.form) << m_parenthesisedWord.plainForm << QString();
}

// The word matched as a whole word, its diacritics and case aside: every section of the language whose stored
// text links it, and nothing else, each origin with the translations the texts give it.
void TestWordSearchView::wordPageListsEveryLinkingSection()
{
    QFETCH(QString, typed);
    QFETCH(QString, plainWord);
    QFETCH(QString, picture);

    const std::shared_ptr<WBWSearchSettings> request = wordRequest(typed, KC::ExactWord);
    // Marking comes before opening. In the other order the mark could land in the new document,
    // which would then never count as fresh.
    markDocument();
    open(addressOf(request));
    WordPage page;
    CHECKED(waitForWordPage(request, page));
    QCOMPARE(page.heading, QString());
    CHECKED(verifyWordPage(page, plainWord));
    // The page comes from a search that was run for it, not from kept results, so this test covers
    // the search itself.
    QVERIFY(!wordPage()->resultsPageRestored());

    // The title: the word as typed, without its diacritics.
    QVERIFY(plainWords(typed) == QStringList{plainWord});
    const QString title = withoutMarks(typed) + QStringLiteral(" - Поиск");
    QCOMPARE(wordPage()->tabTitle(), title);
    QCOMPARE(shownTabTitle(), title);

    // The picture is taken only after all the checks, so it shows a page known to be right.
    if (!picture.isEmpty())
        CHECKED(m_program.keepPicture(webView(), picture, true));
}

// A verse of the page opens the reader at its section; the word's own link in that verse leads, through the
// exact-word redirect, to the same page, written again from the kept results with the verses hidden through the
// page state still hidden; and so does going back to the page.
void TestWordSearchView::verseAndWordLinksComeBackToTheKeptPage()
{
    const std::shared_ptr<WBWSearchSettings> request = wordRequest(m_dashWord.form, KC::ExactWord);
    markDocument();
    open(addressOf(request));
    WordPage page;
    CHECKED(waitForWordPage(request, page));
    QVERIFY(!wordPage()->resultsPageRestored());
    // Kept for later: the same search id on the pages reached afterwards shows that they use these
    // very results.
    const int searchId = wordPage()->getSearchId();
    QVERIFY(searchId != 0);

    // Two verses hidden as the results tree hides them: in the page, then in the page state.
    const WordHit *target = verse(page, true);
    QVERIFY2(target, "no verse listed links the word as written");
    // A copy, because the wait below reads the page again and replaces the list the pointer leads
    // into.
    const WordHit chosen = *target;
    QVariantList unticked;
    QSet<int> hidden;
    for (const WordHit &hit : std::as_const(page.hits)) {
        // The chosen verse has to stay visible, as it is clicked next. Of the others, the first
        // two with different ids are hidden.
        if (hit.id != chosen.id && hidden.size() < 2 && !hidden.contains(hit.id)) {
            unticked << hit.id;
            hidden.insert(hit.id);
        }
    }
    QCOMPARE(hidden.size(), 2);
    QMetaObject::invokeMethod(pageLogic(), "branchUnchecked", Q_ARG(QVariant, QVariant(unticked)));
    // Waits for exactly the two verses to be hidden. The page is read into the same variable, so
    // it is current when the wait ends.
    const auto hiddenInThePage = [&] {
        if (!pageIdle())
            return false;
        page = readWordPage(true);
        QSet<int> now;
        for (const WordHit &hit : std::as_const(page.hits)) {
            if (hit.hidden)
                now.insert(hit.id);
        }
        return now == hidden;
    };
    QTRY_VERIFY_WITH_TIMEOUT(hiddenInThePage(), 10000);
    // Hiding has to reach the page status too, not just the document: a page written again takes
    // the hidden verses from there, and that is what the rest of the test depends on.
    for (const int id : std::as_const(hidden))
        QVERIFY(wordPage()->hiddenSearchResults() && wordPage()->hiddenSearchResults()->isHidden(id));

    // The verse: the reader at its section.
    CHECKED(clickInPage(QStringLiteral("document.getElementById(%1).querySelector(\"a\")")
                            .arg(jsValue(QString::number(chosen.id))),
                        QStringLiteral("the verse link")));
    CHECKED(waitForReader(chosen.id, chosen.section));

    // The word's link in the verse, written as the page's request names it.
    const QString code = chosen.section.section(QLatin1Char('/'), 1);
    // The addresses of all links in the section, in document order. The position found in this
    // list is used below to click the same link, so both places must use the same selector.
    const QVariantList links =
        pageAnswer(webView(),
                   QStringLiteral("Array.from(findSection(%1).querySelectorAll(\"a[href]\")).map(function(a) {"
                                  "    return a.getAttribute(\"href\"); })")
                       .arg(jsValue(code)))
            .toList();
    int index = -1;
    for (int i = 0; i < links.size() && index < 0; ++i) {
        const UrlCreatorImpl address = UrlCreatorImpl::fromString(links[i].toString());
        const auto settings = std::dynamic_pointer_cast<const WBWSearchSettings>(address.searchSettings());
        // The first link that is a word-by-word search for exactly the chosen word. The cast gives
        // null for other kinds of search, hence the test of the settings before they are read.
        if (address.queryType == UrlCreator::WBWSearch && settings && settings->origin == m_dashWord.form)
            index = i;
    }
    QVERIFY2(index >= 0, qPrintable(QStringLiteral("section %1 in the reader has no link of \"%2\": %3")
                                        .arg(chosen.section, m_dashWord.form, json(links))));
    const auto linkAddress = UrlCreatorImpl::fromString(links[index].toString());
    // The stored link names no kind of match. As the page reached below is addressed as an exact
    // word search, this shows that a redirect has added it.
    QCOMPARE(int(std::static_pointer_cast<const WBWSearchSettings>(linkAddress.searchSettings())->originalChoise),
             int(KC::InvalidOriginalChoise));
    markDocument();
    CHECKED(clickInPage(
        QStringLiteral("findSection(%1).querySelectorAll(\"a[href]\")[%2]").arg(jsValue(code)).arg(index),
        QStringLiteral("the word link of the verse")));
    CHECKED(waitForWordPage(request, page));
    // The address the tab ended up with, which should be that of the exact word search although
    // the link clicked did not say so.
    const UrlCreatorImpl reached = UrlCreatorImpl::fromUrl(m_program.tabStatus->url());
    const auto reachedSettings = std::dynamic_pointer_cast<const WBWSearchSettings>(reached.searchSettings());
    QVERIFY2(reachedSettings, qPrintable(m_program.tabStatus->url().toString()));
    QCOMPARE(int(reachedSettings->originalChoise), int(KC::ExactWord));
    QCOMPARE(reachedSettings->origin, m_dashWord.form);
    // Three signs that nothing was searched again: the page says it was restored, the search id is
    // the first one and there is no searcher.
    QVERIFY(wordPage()->resultsPageRestored());
    QCOMPARE(wordPage()->getSearchId(), searchId);
    QVERIFY(!wordPage()->searcher());
    CHECKED(verifyHidden(page, hidden));
    // The verses are compared in full again, since a page written from kept results must list the
    // same as the first one, hidden verses included.
    CHECKED(verifyWordPage(page, m_dashWord.plainForm));

    // Back through the reader to the page first opened.
    goBack();
    CHECKED(waitForReader(chosen.id, chosen.section));
    // Set while the reader is shown, so the results page that comes next is recognised as a new
    // document.
    markDocument();
    goBack();
    CHECKED(waitForWordPage(request, page));
    QVERIFY(wordPage()->resultsPageRestored());
    QCOMPARE(wordPage()->getSearchId(), searchId);
    QVERIFY(!wordPage()->searcher());
    CHECKED(verifyHidden(page, hidden));
}

// The same address, opened from the reader, is written again from the kept results while the library stays the
// one searched, and searched again once it has changed. The library is changed by its owner, a part of its
// fingerprint, as a library update would change the books present.
void TestWordSearchView::changedLibrarySearchesAgain()
{
    const std::shared_ptr<WBWSearchSettings> request = wordRequest(m_dashWord.form, KC::ExactWord);
    const QString address = addressOf(request);
    WordPage page;
    // The page may be shown already, and opening the address a view shows does nothing.
    WBWSearchPageStatus *shown = wordPage();
    // The test before this one may have left the same page open. Its results are compared with the
    // request to find out.
    const std::shared_ptr<const SearchResults2> kept = shown ? shown->searchResults() : nullptr;
    if (kept && kept->status && kept->status->settings && kept->status->settings->compare(request) == 0) {
        // In that case no navigation will bring a new document, so the mark is taken off the one
        // shown, and the wait accepts it as it stands.
        pageAnswer(webView(), QStringLiteral("delete window.wordSearchShownBefore; true"));
    } else {
        markDocument();
        open(address);
    }
    CHECKED(waitForWordPage(request, page));
    const int searchId = wordPage()->getSearchId();
    const WordHit *target = verse(page, false);
    QVERIFY(target);
    // Copied because the page variable is read anew several times while this verse is clicked
    // twice.
    const WordHit chosen = *target;

    // Leads from the results page to the reader. It is needed before each opening, since the
    // address of the page being shown would not be opened again.
    const auto toTheVerse = [&] {
        CHECKED(clickInPage(QStringLiteral("document.getElementById(%1).querySelector(\"a\")")
                                .arg(jsValue(QString::number(chosen.id))),
                            QStringLiteral("the verse link")));
        CHECKED(waitForReader(chosen.id, chosen.section));
    };
    CHECKED(toTheVerse());
    markDocument();
    open(address);
    CHECKED(waitForWordPage(request, page));
    // The library is still the one searched, so the kept results are used and the search id stays.
    QVERIFY(wordPage()->resultsPageRestored());
    QCOMPARE(wordPage()->getSearchId(), searchId);

    CHECKED(toTheVerse());
    // Changed while the reader is shown, so the next opening of the address is the first to meet
    // the changed library.
    app()->db()->setSettingsValue(QStringLiteral("DBOwned"), QStringLiteral("someone-else@example.org"));
    markDocument();
    open(address);
    CHECKED(waitForWordPage(request, page));
    // The opposite of the first return: not restored, with a new and valid search id, and results
    // that match the library as it is now.
    QVERIFY(!wordPage()->resultsPageRestored());
    QVERIFY(wordPage()->getSearchId() != 0);
    QVERIFY2(wordPage()->getSearchId() != searchId, "the changed library was not searched again");
    QVERIFY(wordPage()->searchResults()->status->isLibraryCurrent());
    CHECKED(verifyWordPage(page, m_dashWord.plainForm));
    // Verses hidden earlier belonged to the old search. A new search starts with all of them
    // visible.
    for (const WordHit &hit : std::as_const(page.hits))
        QVERIFY(!hit.hidden);
    // Put back at once; cleanup does the same when the test ends before it gets here.
    app()->db()->setSettingsValue(QStringLiteral("DBOwned"), m_owner);
}

void TestWordSearchView::oneLetterQueriesGiveTheirPage_data()
{
    // The kind of match, the letter searched and whether anything is to be found.
    QTest::addColumn<int>("choise");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<bool>("found");

    QTest::newRow("contains k") << int(KC::Contains) << QStringLiteral("k") << true;
    QTest::newRow("a word starts with k") << int(KC::WordStartsWith) << QStringLiteral("k") << true;
    // A stop word of the language: the analysis leaves nothing to search for.
    QTest::newRow("contains a") << int(KC::Contains) << QStringLiteral("a") << false;
    QTest::newRow("a word starts with a") << int(KC::WordStartsWith) << QStringLiteral("a") << false;
}

// The widest matches the form offers, over the whole library: a page of what they find, no error.
void TestWordSearchView::oneLetterQueriesGiveTheirPage()
{
    QFETCH(int, choise);
    QFETCH(QString, letter);
    QFETCH(bool, found);

    const std::shared_ptr<WBWSearchSettings> request = wordRequest(letter, KC::OriginalChoise(choise));
    // The warning is expected for these rows and is announced before the search starts. QtTest
    // also fails the test if an announced message does not come.
    if (!found)
        QTest::ignoreMessage(QtWarningMsg, "Query is empty (0x26519562)");
    markDocument();
    open(addressOf(request));
    WordPage page;
    // Only the origins are read, since one letter matches a great many links and the verses are
    // not examined here.
    CHECKED(waitForWordPage(request, page, false));
    if (!found) {
        // An empty query ends in a normal page with this message and no items. The waiting helper
        // has already made sure that the search finished.
        QCOMPARE(page.heading, QStringLiteral("Ничего не найдено!"));
        QVERIFY(page.titles.isEmpty());
        return;
    }
    QCOMPARE(page.heading, QString());
    QVERIFY(!page.titles.isEmpty());
    qInfo("%lld origins", qlonglong(page.titles.size()));
    for (const QString &title : std::as_const(page.titles)) {
        const QStringList words = plainWords(title);
        // Contains looks for the letter anywhere in the origin; the other kind needs a word that
        // begins with it. For "k", the origin "bhakti" passes the first test and fails the second.
        const bool matches = choise == KC::Contains
                                 ? plain(title).contains(letter)
                                 : std::any_of(words.begin(), words.end(),
                                               [&](const QString &word) { return word.startsWith(letter); });
        QVERIFY2(matches, qPrintable(QStringLiteral("the origin \"%1\"").arg(title)));
    }
}

// --- glossary pages ---------------------------------------------------------------------------------------------

// The glossary catalogue's row opens the glossary's page with its alphabet; a letter lists its phrases; a phrase
// shows its definitions in that glossary, by category.
void TestWordSearchView::glossaryPagesFromTheCatalogue()
{
    CHECKED(showGlossaryCatalogue());
    const std::shared_ptr<KestrovaDB> db = app()->db();
    const Glossary *glossary = glossaryOf(m_openedCategory, m_openedGlossary);
    QVERIFY(glossary);

    // The glossary's row appears only when its categories are expanded. The category's row is
    // kept, because the glossary is then sought among its children.
    const int categoryRow = expandCategory(m_openedCategory);
    QVERIFY(categoryRow >= 0);
    int row = -1;
    QTRY_VERIFY((row = glossaryRow(KC::Glossary, m_openedGlossary, categoryRow)) >= 0);
    QQuickItem *item = nullptr;
    // The list may still be scrolling or creating the item, so both the item and its visibility
    // are waited for before the click.
    QTRY_VERIFY((item = glossaryRowItem(row)) && item->isVisible());
    markDocument();
    QTest::mouseClick(m_program.window, Qt::LeftButton, {}, centreInWindow(item));
    GlossaryPage page;
    CHECKED(waitForGlossaryPage(QChar(), page));
    const std::vector<ParentHierarchyItem> path =
        UrlCreatorImpl::fromUrl(m_program.tabStatus->url()).parentHierarchyItems();
    // The path of the address ends in the category and the glossary. Both are checked, since the
    // same glossary could have been reached through another category.
    QVERIFY(path.size() >= 2);
    QCOMPARE(int(path.back().type), int(KC::Glossary));
    QCOMPARE(path.back().id.toInt(), m_openedGlossary);
    QCOMPARE(int(path[path.size() - 2].type), int(KC::Category));
    QCOMPARE(path[path.size() - 2].id.toInt(), m_openedCategory);

    QCOMPARE(page.header, glossary->shortName);
    // All letters are written, whether or not they lead anywhere; which of them are links is
    // checked next.
    QCOMPARE(page.alphabet, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    QStringList letters;
    // The library is asked with the small letter and the page shows the capital. A letter is a
    // link exactly when a word of this glossary begins with it.
    for (char16_t c = u'a'; c <= u'z'; ++c) {
        if (db->glossaryWordsFirstLetterExists(m_openedCategory, m_openedGlossary, QChar(c)))
            letters << QString(QChar(c).toUpper());
    }
    QCOMPARE(page.letters, letters);
    QCOMPARE(page.text, QStringLiteral("The %1 glossary, contains %2")
                            .arg(glossary->shortName,
                                 englishDefinitions(db->selectGlossaryWordsCount(m_openedCategory, m_openedGlossary,
                                                                                 QChar()))));
    // No phrases are listed until a letter is chosen.
    QVERIFY(!page.table);

    // The letter of the phrase: the phrases of the glossary's words under it, each once, in the locale's order.
    const QString upper = QString(m_letter.toUpper());
    markDocument();
    CHECKED(clickInPage(QStringLiteral("Array.from(document.querySelectorAll(\".glossary-base-alphabet a\"))"
                                       ".find(function(a) { return a.textContent === %1; })")
                            .arg(jsValue(upper)),
                        QStringLiteral("the letter ") + upper));
    CHECKED(waitForGlossaryPage(m_letter, page));
    const std::vector<std::shared_ptr<const GlossaryWord>> words =
        db->selectGlossaryWords(m_openedCategory, m_openedGlossary, m_letter);
    QStringList phrases;
    for (const std::shared_ptr<const GlossaryWord> &word : words) {
        for (const QString &form : word->words)
            phrases << form;
    }
    // The order of the current locale, as the page uses it. The sort is stable, so phrases the
    // locale holds equal keep the library's order.
    std::stable_sort(phrases.begin(), phrases.end(),
                     [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; });
    const auto same = [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) == 0; };
    // Removes neighbours the locale considers equal and keeps the first. It works because the sort
    // has put equal phrases next to each other.
    phrases.erase(std::unique(phrases.begin(), phrases.end(), same), phrases.end());
    QCOMPARE(page.header, glossary->shortName);
    QCOMPARE(page.letters, letters);
    // The number in the text is that of the words, while the list shows their forms: two words
    // with three forms between them give "2 definitions" above three phrases.
    QCOMPARE(page.text, QStringLiteral("The %1 glossary, starting with the letter \u201c%2\u201d, contains %3, "
                                       "select a phrase below for the definitions and references")
                            .arg(glossary->shortName, upper, englishDefinitions(qint64(words.size()))));
    QCOMPARE(page.phrases, phrases);
    QVERIFY(page.phrases.contains(m_phrase));
    CHECKED(m_program.keepPicture(webView(), QStringLiteral("wordsearch-glossary-letter.png"), true));

    // The phrase: its definitions in this glossary, under every category that holds the glossary.
    markDocument();
    CHECKED(clickInPage(QStringLiteral("Array.from(document.querySelectorAll(\"a.glossary-base-word\"))"
                                       ".find(function(a) { return a.textContent === %1; })")
                            .arg(jsValue(m_phrase)),
                        QStringLiteral("the phrase ") + m_phrase));
    // The request the phrase's link should stand for: the phrase, limited to this glossary and not
    // to a category.
    auto request = std::make_shared<GlossarySearchSettings>(KC::English);
    request->query = m_phrase;
    request->glossaries = {m_openedGlossary};
    // The category is ignored in the rule, so the definitions of the glossary are expected under
    // each category that holds it.
    CHECKED(verifyGlossaryResults(request, [this](int, int glossaryId) { return glossaryId == m_openedGlossary; }));
    CHECKED(m_program.keepPicture(webView(), QStringLiteral("wordsearch-glossary-results.png"), true));
}

// The phrases of a letter are read one by one: none is drawn against the next on its line.
void TestWordSearchView::phrasesOfALetterStandApart()
{
    std::vector<ParentHierarchyItem> path;
    // The loop climbs from the category to the top, and each step is put in front, so the path
    // reads from the top down, as the address needs it.
    for (std::shared_ptr<const GlossaryCategory> category = m_categories.at(m_openedCategory); category;
         category = category->parent.lock())
        path.insert(path.begin(), ParentHierarchyItem(KC::Category, category->id));
    path.emplace_back(KC::Glossary, m_openedGlossary);
    // The letter goes last. It is what makes the address that of a letter's page and what
    // waitForGlossaryPage looks for.
    path.emplace_back(KC::Letter, QVariant(m_letter));
    UrlCreatorImpl address;
    address.queryType = UrlCreator::Glossary;
    address.setLanguage(KC::English);
    address.catalogTab = KC::Glossaries;
    address.setItemPath(path);
    markDocument();
    open(address.toString());
    GlossaryPage page;
    CHECKED(waitForGlossaryPage(m_letter, page));
    // At least two phrases are needed, or there would be no neighbours to compare.
    QVERIFY(page.phrases.size() >= 2);

    // Compares each phrase with the one before it. A phrase broken over two lines has several
    // boxes, so the last box of the first is held against the first box of the second. They share
    // a line when their tops differ by less than half a height. On one line, a phrase that ends at
    // 120 and a next one that starts at 122 are 2 apart, under the limit of 3, and are reported.
    const QVariantMap layout = pageAnswer(webView(), QStringLiteral(R"(
(function() {
    var links = Array.from(document.querySelectorAll(".glossay-base-table a.glossary-base-word"));
    var touching = [];
    for (var i = 1; i < links.length; ++i) {
        var before = links[i - 1].getClientRects(), after = links[i].getClientRects();
        if (before.length === 0 || after.length === 0)
            continue;
        var last = before[before.length - 1], first = after[0];
        var sameLine = Math.abs(last.top - first.top) < last.height / 2;
        if (sameLine && first.left - last.right < 3)
            touching.push(links[i - 1].textContent + " | " + links[i].textContent);
    }
    return { count: links.length, touching: touching };
})()
)")).toMap();
    // The layout must have covered every phrase of the page, otherwise an empty list of touching
    // phrases would say little.
    QCOMPARE(layout.value(QStringLiteral("count")).toInt(), page.phrases.size());
    const QStringList touching = layout.value(QStringLiteral("touching")).toStringList();
    QVERIFY2(touching.isEmpty(), qPrintable(QStringLiteral("phrases drawn against each other: ")
                                            + touching.join(QStringLiteral("; "))));
}

// Searched with nothing ticked the word shows every definition; with one category ticked in the glossary tree,
// as the search form publishes the ticks, only that category's.
void TestWordSearchView::tickedCategoryLimitsTheDefinitions()
{
    CHECKED(showGlossaryCatalogue());
    // The search without any limit comes first. It shows that the word has definitions in several
    // categories, so the limited search has something to leave out.
    auto everywhere = std::make_shared<GlossarySearchSettings>(KC::English);
    everywhere->query = m_phrase;
    markDocument();
    open(addressOf(everywhere));
    CHECKED(verifyGlossaryResults(everywhere, [](int, int) { return true; }));
    QList<int> everyCategory;
    for (const GlossaryBlock &block : expectedBlocks([](int, int) { return true; }))
        everyCategory << block.id;
    // Without a second block beside the ticked category's, the limited result would equal the full
    // one and the test would pass for no reason.
    QVERIFY(everyCategory.contains(m_tickedCategory) && everyCategory.size() >= 2);

    app()->settings()->setAdvancedSearch(true);
    CHECKED(leaveResultMode());
    // A category at the top has no parent to expand. The value -1 makes glossaryRow search the
    // whole tree instead of one category's children.
    const int parentRow = m_categories.at(m_tickedCategory)->parent.lock()
                              ? expandCategory(m_categories.at(m_tickedCategory)->parent.lock()->id)
                              : -1;
    int row = -1;
    QTRY_VERIFY((row = glossaryRow(KC::Category, m_tickedCategory, parentRow)) >= 0);
    // Finds the check box anew on each attempt, as the item of a row may be created late or
    // replaced while the list scrolls.
    const auto tickBox = [&]() -> QQuickItem * {
        QQuickItem *item = glossaryRowItem(row);
        return item ? item->findChild<QQuickItem *>(QStringLiteral("checkBox")) : nullptr;
    };
    QQuickItem *box = nullptr;
    QTRY_VERIFY((box = tickBox()) && box->isVisible());
    QTest::mouseClick(m_program.window, Qt::LeftButton, {}, centreInWindow(box));
    TreeViewProxyModel *rows = glossaryRows();
    // The click has to reach the model, since the search form reads its scope from there and not
    // from the box drawn on the screen.
    QCOMPARE(rows->getData(rows->index(row, 0), QStringLiteral("checkState")).toInt(), int(Qt::Checked));

    // The search form of the tab, bound to the tree: its request carries the scope of the ticks.
    SearchSettingsCreator form;
    // Ties the form to the helper of the very tree that was ticked; without it the form would know
    // nothing of the tick.
    form.setCatalogTreeHelper(glossaryTree()->property("catalogTreeHelper").value<CatalogTreeHelper *>());
    form.setLanguage(KC::English);
    form.setSearchType(KC::GlossarySearch);
    form.setSearchFilter(true);
    form.setQuery(m_phrase);
    QVERIFY(form.hasValidSearchScope());
    UrlCreator published;
    // The form writes its request into an address object, and the test goes on with what stands
    // there, so the whole way from the tick to the address is covered.
    QVERIFY(form.setSearch(&published));
    const auto scoped = std::dynamic_pointer_cast<GlossarySearchSettings>(published.impl().searchSettings());
    QVERIFY(scoped);
    QCOMPARE(scoped->query, m_phrase);
    // The ticked category has to be named itself in the request. Further entries are not ruled out
    // here; their effect is checked below.
    QVERIFY(std::find(scoped->categories.begin(), scoped->categories.end(), m_tickedCategory)
            != scoped->categories.end());
    const std::set<int> categories(scoped->categories.begin(), scoped->categories.end());
    const std::set<int> glossaries(scoped->glossaries.begin(), scoped->glossaries.end());
    // How the scope of a request is read: with no category and no glossary everything is allowed,
    // otherwise a place is allowed if its category or its glossary is named.
    const Allowed allowed = [&](int categoryId, int glossaryId) {
        return (categories.empty() && glossaries.empty()) || categories.count(categoryId)
               || glossaries.count(glossaryId);
    };
    QList<int> scopedCategories;
    for (const GlossaryBlock &block : expectedBlocks(allowed))
        scopedCategories << block.id;
    // Checks the scope before the page is opened: applied to the stored word, it leaves the ticked
    // category alone. A fault in the form is thereby told apart from one in the search.
    QCOMPARE(scopedCategories, QList<int>{m_tickedCategory});

    markDocument();
    open(published.impl().toString(m_program.tabStatus->id()));
    CHECKED(verifyGlossaryResults(scoped, allowed));

    // The results have put the panel into its result mode again, and the button for clearing the
    // ticks belongs to the catalogue.
    CHECKED(leaveResultMode());
    QQuickItem *uncheckAll = m_program.tab->findChild<QQuickItem *>(QStringLiteral("uncheckAllButton"));
    QVERIFY(uncheckAll);
    QTest::mouseClick(m_program.window, Qt::LeftButton, {}, centreInWindow(uncheckAll));
    // The tree is left without ticks, and the box is read from the same row as before, since
    // clearing ticks does not move rows.
    QCOMPARE(rows->getData(rows->index(row, 0), QStringLiteral("checkState")).toInt(), int(Qt::Unchecked));
}

// --- sign-out ---------------------------------------------------------------------------------------------------

// Sign-out waits for the pool's jobs, which use the account's library: a full-text search held in its name
// matching in a second tab, and the page of a one-letter word-by-word search held as it begins to be written,
// both go on only once sign-out has stopped every search, and end there at their next step instead of running
// to their end.
void TestWordSearchView::signOutStopsTheWorkOfTheSearches()
{
    kestrova::test::LogWatch log;
    // The beginnings of two log lines that mark the points where the work is held. They must match
    // the program's messages, otherwise the waits below run out.
    const QString matching = QStringLiteral("Matching names for the query");
    const QString writing = QStringLiteral("Writing the word-by-word page of");

    QVariant made;
    QMetaObject::invokeMethod(m_program.tabControl, "addTab", Q_RETURN_ARG(QVariant, made));
    auto *second = made.value<QObject *>();
    QVERIFY(second);
    auto *secondStatus = second->property("tabStatus").value<TabStatus *>();
    QVERIFY(secondStatus);
    // Set before the search is started, so that the line cannot pass unnoticed.
    log.holdAt(matching);
    UrlCreatorImpl search;
    // A common word of the language, so that the search has names to match and reaches the point
    // where it is held.
    search.setSearch(std::make_shared<FTSearchSettings>(g_language, ContentType(false, false, false),
                                                         kestrova::test::commonWord(g_language)));
    search.tabId = secondStatus->id();
    QMetaObject::invokeMethod(second, "openUrl", Q_ARG(QVariant, QVariant(search.toString())));
    QTRY_VERIFY_WITH_TIMEOUT(log.count(matching) > 0, 60000);
    // The line has been logged and the work stands there, so the second search can be started
    // while the first is still unfinished.
    QVERIFY(log.waitHeld());

    // Added to the first hold, not put in its place: both pieces of work must be standing still
    // when sign-out begins.
    log.alsoHoldAt(writing);
    open(addressOf(wordRequest(QStringLiteral("k"), KC::Contains)));
    QTRY_VERIFY_WITH_TIMEOUT(log.count(writing) > 0, 60000);
    QVERIFY(log.waitHeld());
    // The second tab is still on its search page, so its held matching belongs to a page that is
    // open.
    QCOMPARE(secondStatus->pageType(), UrlCreator::FTSearch);

    // Both go on once every search is stopped, while sign-out waits for the pool. The GUI thread is inside
    // sign-out meanwhile, so the stop is watched from a thread of its own; it comes at sign-out's first step.
    const qsizetype mark = log.mark();
    std::thread opener([&log] {
        // An upper limit for the watching. If the stop never comes, the held work is released all
        // the same, and the test fails on its checks instead of hanging in sign-out.
        const QDeadlineTimer bound(120000);
        while (!SearchStop::allStopped() && !bound.hasExpired())
            std::this_thread::yield();
        // Releases both pieces of work together. By now the stop is set, so each should end at its
        // next step.
        log.open();
    });
    app()->logout();
    // Sign-out may finish after the call returns, so the test waits until the runtime is down and
    // no sign-out is in progress.
    QTRY_VERIFY_WITH_TIMEOUT(!app()->runtimeReady() && !app()->logoutInProgress(), 120000);
    // The thread uses the log object of this function, so it has to end before the function does.
    opener.join();
    // One message for each piece of work: the name matching says it stopped, and the page being
    // written ends with its request rejected. Together they show that neither ran to its end.
    QVERIFY(log.count(QStringLiteral("Name matching stopped"), mark) > 0);
    QVERIFY(log.count(QStringLiteral("Handle request error: Search rejected"), mark) > 0);
}

int main(int argc, char **argv)
{
    return kestrova::test::runProgramTest<TestWordSearchView>(argc, argv);
}

#include "tst_wordsearchview.moc"
