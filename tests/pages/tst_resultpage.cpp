// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"
#include "indexing/QueryFixture.h"

#include "common/PageAddress.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/Settings.h"
#include "core/ArchiBook.h"
#include "core/BookBase.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "core/Person.h"
#include "database/KestrovaDB.h"
#include "indexing/QueryCollector.h"
#include "indexing/QueryParser.h"
#include "pages/ArchiBookInfo.h"
#include "pages/HTMLCreator.h"
#include "pages/HTMLCreatorSRSettings.h"
#include "pages/SRPage.h"
#include "pages/UrlCreatorImpl.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchStatus.h"
#include "search/HiddenSearchResults.h"
#include "search/NameMatches.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRSection.h"
#include "search/SearchSettings.h"

#include <QJSEngine>
#include <QSet>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <tuple>
#include <memory>
#include <vector>

using KC = KestrovaConstants;
using kestrova::test::address;

namespace {

// A Russian book of one section whose title holds the query word; the section's first entity holds one
// paragraph without it, the second the paragraphs of the excerpt cases after that same paragraph.
constexpr int g_pondBook = 300;
// Both the UPDATE in addPondBook and the FTSRSection in makeHits use this code, so it has to equal
// the code the library fixture gives the book's first section. With another value the UPDATE would
// match no row and the excerpt paragraphs would not reach the database.
const QString g_sectionCode = QStringLiteral("300-1");
const QString g_sectionTitle = QStringLiteral("Лотос у воды");
const QString g_quietPond = QStringLiteral("<p>Тихий пруд</p>");
// Lower case on purpose of the checks: the title and some paragraphs write the word differently,
// and the marked excerpt is expected to keep the spelling of the text, not that of the query.
const QString g_query = QStringLiteral("лотос");

// Builds the expected marking from the creator's own tag constants, so a change of the highlight
// markup needs no change of the expected strings here.
QString marked(const QString &word)
{
    return HTMLCreator::m_qsHighlightTagOpen + word + HTMLCreator::m_qsHighlightTagClose;
}

// What a paragraph starting with the query word and going on with dots, tags and references (none of
// which the analyzer takes for a word) gives before the cut: "...", the marked word, then the rest of the
// paragraph unchanged. The places below are places in that excerpt.
QString excerptLead()
{
    return QStringLiteral("...") + marked(g_query);
}

// One long paragraph in two forms: the excerpt it should give before the cut, and the paragraph to
// store in the book. They differ only at the start, where the excerpt has "..." and the marked
// word and the paragraph has the bare query word.
struct Layout
{
    QString excerpt;
    QString paragraph;
};

// Gives a text whose excerpt has exactly `length` characters. Each insert overwrites dots at its
// place instead of pushing text along, so the places of the others stay true: layout(600, {{590,
// "</b>"}}) has the tag at 590 to 593 and dots from 594 to 599. An insert must start after the
// lead and end within `length`.
Layout layout(int length, const QList<QPair<int, QString>> &inserts)
{
    const QString lead = excerptLead();
    // The length must be at least that of the lead, highlight tags included, or the count of dots
    // turns negative.
    QString excerpt = lead + QString(length - lead.size(), u'.');
    for (const auto &[at, insert] : inserts)
        excerpt.replace(at, insert.size(), insert);
    // An insert running past the end would make the excerpt longer than asked for, and every place
    // counted from it would then mean something else.
    Q_ASSERT(excerpt.size() == length);
    // The paragraph is the excerpt with its lead swapped for the plain word, so a place in the
    // excerpt is not the same place in the paragraph.
    return {excerpt, g_query + excerpt.mid(lead.size())};
}

// One row of the excerpt test: the row's name, the paragraph stored in the book, and the complete
// excerpt expected for it, with the closing "..." where there is one.
struct ExcerptCase
{
    QString name;
    QString paragraph;
    QString excerpt;
};

// The single source for two users: addPondBook stores these paragraphs in the book and
// excerpts_data turns them into rows. The order counts, because a case is found again by its
// number: case i is paragraph i + 1 of the second entity. Other tests ask for paragraphs 1 and 2
// directly, so new cases belong after the first two.
std::vector<ExcerptCase> excerptCases()
{
    const QString open = HTMLCreator::m_qsHighlightTagOpen;
    const QString close = HTMLCreator::m_qsHighlightTagClose;
    // These two are written out by hand because they don't fit the layout. A paragraph without a
    // hit gives a single "...", not one at each end. In the second the italic tags vanish while
    // the text inside them stays and is marked.
    std::vector<ExcerptCase> cases{
        {QStringLiteral("no hit in the paragraph"), g_quietPond, QStringLiteral("...")},
        {QStringLiteral("the paragraph's own tags are removed"), QStringLiteral("<p>Белый <i>лотос</i> у воды</p>"),
         QStringLiteral("...Белый ") + marked(QStringLiteral("лотос")) + QStringLiteral(" у воды...")},
    };
    // Adds the closing "..." to the expected text, so the rows below give only what remains of the
    // excerpt after the cut.
    const auto add = [&cases](const char *name, const Layout &text, const QString &excerpt) {
        cases.push_back({QString::fromUtf8(name), text.paragraph, excerpt + QStringLiteral("...")});
    };
    Layout text = layout(200, {});
    add("short: the whole paragraph", text, text.excerpt);
    // The limit is inclusive. The tag at 590 would be a place to cut, but with exactly 600
    // characters no cut is looked for.
    text = layout(600, {{590, "</b>"}});
    add("600 characters are not cut", text, text.excerpt);
    // One character more and the cut applies. The '<' at 590 is the first bracket from 590 on, and
    // the text ends before it, at 590 characters rather than 600.
    text = layout(601, {{590, "</b>"}});
    add("601 characters with '<' at 590", text, text.excerpt.left(590));
    // Two tags lie in the range that is searched, and the first one decides: the text ends before
    // the tag at 590 and the one at 600 plays no part.
    text = layout(700, {{590, "<b>"}, {600, "</b>"}});
    add("'<' at 590 cuts before the tag", text, text.excerpt.left(590));
    // The tag has 13 characters and fills 583 to 595, so its '<' lies before the searched range
    // and its '>' inside it. Meeting '>' first means the place is inside a tag; the cut goes after
    // it, keeping 596 characters, and the tag stays whole.
    text = layout(700, {{583, "</blockquote>"}});
    add("'>' at 595 cuts after it", text, text.excerpt.left(596));
    // The tag fills 586 to 589, so its '>' is one place short of 590. With no bracket found, the
    // cut falls back to 600.
    text = layout(700, {{586, "</b>"}});
    add("a tag ending before 590 is not looked at", text, text.excerpt.left(600));
    // The far end of the searched range: both tags begin at 750 or later, so they count as not
    // found and the cut is the plain 600.
    text = layout(800, {{750, "<b>"}, {760, "</b>"}});
    add("a tag from 750 on is not looked at", text, text.excerpt.left(600));
    // With the row above this fixes the range as 590 to 749. A tag found late makes the excerpt
    // longer than 600 characters, here 749.
    text = layout(800, {{749, "</b>"}});
    add("'<' at 749, the last place looked at", text, text.excerpt.left(749));
    // After the cut nothing but text can follow this opening tag, so the excerpt is taken back to
    // 572, before the tag. Otherwise a highlight would start that has nothing to end it.
    text = layout(700, {{572, open}});
    add("an opening highlight tag left at the end is removed", text, text.excerpt.left(572));
    // The "</b>" at 540 is there so that the opening highlight is not the last tag and is
    // therefore kept. No bracket lies from 590 on, so the cut is at 600, and the closing highlight
    // tag is put after it.
    text = layout(700, {{500, open}, {540, "</b>"}});
    add("an unclosed highlight is closed", text, text.excerpt.left(600) + close);
    // The same as the row above but with a real closing highlight tag at 540, so opening and
    // closing tags already match and nothing is added.
    text = layout(700, {{500, open}, {540, close}});
    add("a closed highlight gets no second close", text, text.excerpt.left(600));
    // Closing belongs to the cut. This text of 300 characters keeps its open highlight just as it
    // stands.
    text = layout(300, {{200, open}, {250, "</b>"}});
    add("an uncut excerpt is never closed", text, text.excerpt);
    // Removing a last opening tag does not depend on the cut. The dots behind the tag, from 253 to
    // 299, go with it, so 250 of the 300 characters remain.
    text = layout(300, {{250, "<b>"}});
    add("an opening tag at the end is removed without a cut", text, text.excerpt.left(250));
    // The reference fills 597 to 602, so a cut at 600 would leave "&#1" at the end. The cut moves
    // back to the ampersand at 597.
    text = layout(700, {{597, "&#160;"}});
    add("a numeric reference across 600", text, text.excerpt.left(597));
    // The same for a named reference, which fills 598 to 602; a plain cut would leave "&a".
    text = layout(700, {{598, "&amp;"}});
    add("a named reference across 600", text, text.excerpt.left(598));
    // The reference fills 595 to 599, so its semicolon is the last character kept and the cut
    // needs no move.
    text = layout(700, {{595, "&amp;"}});
    add("a reference ending at 599 stays whole", text, text.excerpt.left(600));
    // The reference starts exactly at the cut, so none of it is in the first 600 characters.
    text = layout(700, {{600, "&#160;"}});
    add("a reference from 600 on", text, text.excerpt.left(600));
    // The space after the ampersand tells it from a reference. The cut stays at 600 and the
    // excerpt ends in "& ", although a semicolon follows at 600.
    text = layout(700, {{598, "& ;"}});
    add("a lone ampersand is no reference", text, text.excerpt.left(600));
    return cases;
}

// Handed to ThreadLibrary by initTestCase to fill the test library. The fixture first makes the
// book with its one section, then the UPDATE replaces that section's text with the two entities,
// so the order of the two steps can't be turned round.
void addPondBook(KestrovaDB &db)
{
    LibraryFixture::addBook(db, g_pondBook, KC::Russian, {g_sectionTitle}, LibraryFixture::g_gita);
    // The quiet paragraph takes number 0, which moves every excerpt case up by one.
    // firstDocumentOfSection also needs it there, to compare the same paragraph in both entities.
    std::vector<QString> paragraphs{g_quietPond};
    for (const ExcerptCase &excerptCase : excerptCases())
        paragraphs.push_back(excerptCase.paragraph);
    // The first entity exists so that the section's first document is not one of the excerpt
    // cases: that document also brings the title into its excerpt, which would upset the expected
    // places.
    const std::vector<std::shared_ptr<const BookEntity>> entities{
        std::make_shared<const BookEntity>(BookEntity::Literary, std::map<QString, QString>{},
                                           std::vector<QString>{g_quietPond}),
        std::make_shared<const BookEntity>(BookEntity::Literary, std::map<QString, QString>{}, std::move(paragraphs))};
    // The language number is part of the table's name, and a name can't be bound as a value, so it
    // goes in through arg while the data and the code are bound.
    QSqlQuery part =
        db.query(QStringLiteral("UPDATE BookParts%1 SET data=? WHERE sectionCode=?").arg(int(KC::Russian)));
    // The values are bound by position and must follow the order of the question marks: first the
    // packed data, then the section code.
    part.addBindValue(db.packData(entities));
    part.addBindValue(g_sectionCode);
    db.exec(part);
}

// A full-text result set for the query over the pond book, its hits made by hand.
struct Hits
{
    // The objects a hit hangs on, from the result set down to the entities. The tests hold them
    // through this struct and add hits with item().
    std::shared_ptr<FTSearchResults> results;
    std::shared_ptr<FTSRBook> book;
    std::shared_ptr<FTSRSection> section;
    // In the order of the section's entities, so place 0 is the one with the quiet paragraph alone
    // and place 1 the one with the excerpt cases.
    std::vector<std::shared_ptr<FTSREntity>> entities;

    // Makes a hit for a paragraph of one of the two entities and adds it to that entity, as a
    // search would. No check is made that the query occurs there, which lets tests ask for a
    // paragraph without a hit. The document number comes back as the id of the item's div. An
    // entity number above 1 throws from at().
    std::shared_ptr<const FTSRItem> item(std::size_t entity, unsigned long paragraph, int docNumber)
    {
        const auto made = std::make_shared<FTSRItem>(section, entities.at(entity), paragraph, docNumber, 1.0);
        entities.at(entity)->addItem(made);
        return made;
    }
};

// Puts together what a finished search would leave behind: a parsed query, its collected span
// queries and an empty result tree for the pond book. No search is run. The small index is there
// because both the parser and the collected queries take a reader.
Hits makeHits()
{
    // The same analyzer serves the index, the status and the parser, so the query word is reduced
    // to the same form as the words of the text.
    const Lucene::AnalyzerPtr analyzer = QueryFixture::analyzer(true);
    const Lucene::IndexReaderPtr reader = QueryFixture::buildIndex(analyzer, {{g_pondBook, L"лотос у воды"}});
    const auto request = std::make_shared<FTSearchSettings>(KC::Russian, ContentType(ContentType::A), g_query);
    const auto status = std::make_shared<FTSearchStatus>(request, reader);
    status->analyzer = analyzer;
    const auto parser = Lucene::newLucene<kestrova::QueryParser>(Lucene::LuceneVersion::LUCENE_CURRENT, L"A", analyzer);
    parser->useAnalyzedPrefixQuery = true;
    parser->setDefaultOperator(kestrova::QueryParser::AND_OPERATOR);
    // The collector has to be attached before parse, which is when the query's parts come by, and
    // is initialised with the reader only after the parse, when it holds them.
    parser->setQueryCollector(status->spanQueries);
    parser->setFrequencyReader(reader);
    status->query = parser->parse(g_query.toStdWString());
    status->spanQueries->init(request, reader);

    Hits hits;
    hits.results = FTSearchResults::create(status);
    hits.book = std::make_shared<FTSRBook>(status, g_pondBook);
    hits.section = std::make_shared<FTSRSection>(hits.book, g_sectionCode);
    hits.book->addSection(hits.section);
    // The entity numbers must match the order in which addPondBook stored the entities, since a
    // hit finds its text by entity and paragraph.
    for (unsigned long index : {0ul, 1ul}) {
        const auto entity = std::make_shared<FTSREntity>(index);
        hits.section->addItem(entity);
        hits.entities.push_back(entity);
    }
    return hits;
}

// Fills in only the four fields given; the others keep their defaults. The short name may be left
// out, and the books of a work in shortNameMatch have a short name but an empty name.
std::shared_ptr<const BookInfo> bookInfo(int id, KC::Language language, const QString &name,
                                         const QString &shortName = QString())
{
    auto info = std::make_shared<BookInfo>();
    info->id = id;
    info->language = language;
    info->name = name;
    info->shortName = shortName;
    return info;
}

// An empty name leaves the person without a Russian entry at all, which is not the same as an
// entry holding an empty string.
std::shared_ptr<const Person> person(int id, const QString &russianName)
{
    auto made = std::make_shared<Person>();
    made->id = id;
    if (!russianName.isEmpty())
        made->spiritualName[KC::Russian] = russianName;
    return made;
}

// An author with `works` works, the first in English and Russian, the others in Russian only.
std::shared_ptr<const AuthorMatch> authorMatch(int personId, int works)
{
    auto match = std::make_shared<AuthorMatch>();
    auto author = std::make_shared<Person>();
    author->id = personId;
    // Two names, so that the test can tell that the block made for Russian takes the Russian one.
    author->spiritualName[KC::Russian] = QStringLiteral("Шри Гопала Даса");
    author->spiritualName[KC::English] = QStringLiteral("Śrī Gopāla Dāsa");
    match->person = author;
    // The address carries no tab id. The one found in the finished links can therefore come only
    // from the tab number given to getAuthorMatch. The same holds for the other addresses built in
    // these helpers.
    match->url =
        address(QStringLiteral("kestrova://openbook.ru/Author-%1?catalogTab=Authors&searchId=5").arg(personId));
    match->booksCount = 6;
    // The three counts add up to booksCount and differ from each other, so two swapped languages
    // would show. The block is expected to list English, Russian, Sanskrit, an order other than
    // the one written here.
    match->booksCountByLanguage = {{KC::Sanskrit, 1}, {KC::Russian, 3}, {KC::English, 2}};
    for (int work = 0; work < works; ++work) {
        AuthorMatch::BookGroup group;
        group.bookId = 400 + work;
        group.name = QStringLiteral("Труд %1").arg(work + 1);
        // Takes the group by reference, so its id must be set before the first call. The language
        // shows in the host, as in openbook.en, and the id in the path.
        const auto edition = [&group](KC::Language language, const QString &name) {
            const QString text = QStringLiteral("kestrova://openbook.%1/Book-%2?searchId=5");
            return BookEdition{bookInfo(group.bookId, language, name),
                               address(text.arg(KC::languageToShortString(language)).arg(group.bookId))};
        };
        // The English edition goes in before the Russian one, which gives the first work two links
        // and a separator between them. This is the extra link counted in authorBlock.
        if (work == 0)
            group.items.push_back(edition(KC::English, QStringLiteral("Work")));
        group.items.push_back(edition(KC::Russian, group.name));
        match->books.push_back(group);
    }
    return match;
}

// A match for book 100 with two authors. Each language in the list gives one more edition with its
// own address; `related` is the number shown for related books, and with 0 no such line is
// expected.
std::shared_ptr<const BookNameMatch> bookNameMatch(const QList<int> &otherLanguages, int related)
{
    auto match = std::make_shared<BookNameMatch>();
    auto base = std::make_shared<BookBase>();
    base->id = 100;
    match->bookBase = base;
    match->bookInfo = bookInfo(100, KC::Russian, QStringLiteral("Шримад-Бхагаватам"));
    match->url = address(QStringLiteral("kestrova://openbook.ru/Category-2/Book-100?catalogTab=Categories&searchId=5"));
    match->authors = {person(10, QStringLiteral("Шри Гопала Даса")), person(12, QStringLiteral("Бхакти"))};
    for (int language : otherLanguages) {
        const auto code = KC::languageToShortString(KC::Language(language));
        const UrlCreatorImpl url = address(QStringLiteral("kestrova://openbook.%1/Book-100?searchId=5").arg(code));
        // The edition's name is just the language code, a text that the block is not expected to
        // show: its link is labelled with the language.
        match->otherLanguages.push_back({KC::Language(language), bookInfo(100, KC::Language(language), code), url});
    }
    match->archiBookCount = related;
    return match;
}

// The section's text in one language: two diacritic entities and a literary one, each naming the language.
std::shared_ptr<const BookPart> versePart(KC::Language language)
{
    const QString code = KC::languageToShortString(language);
    auto part = std::make_shared<BookPart>();
    const auto entity = [](BookEntity::Type type, const QString &paragraph) {
        return std::make_shared<const BookEntity>(type, std::map<QString, QString>{}, std::vector<QString>{paragraph});
    };
    // The first diacritic entity and the comment must not appear in the verse block. Expected are
    // the second diacritic entity on the left, with its line break kept, and the literary one on
    // the right, without its italic tags. For Russian that is "ru<br>2" and "lit ru".
    part->entities = {entity(BookEntity::Diacritic, QStringLiteral("<p>earlier</p>")),
                      entity(BookEntity::Diacritic, QStringLiteral("<p>") + code + QStringLiteral("<br>2</p>")),
                      entity(BookEntity::Literary, QStringLiteral("<p>lit <i>") + code + QStringLiteral("</i></p>")),
                      entity(BookEntity::Comment, QStringLiteral("<p>comment</p>"))};
    return part;
}

// editionItems: -1 for a book of no work, else the number of the work's books holding the section.
std::shared_ptr<const ShortNameMatch> shortNameMatch(const QString &code, const QList<int> &languages,
                                                     bool firstWithoutText, int editionItems)
{
    auto match = std::make_shared<ShortNameMatch>();
    match->bookInfo = bookInfo(100, KC::Russian, QStringLiteral("Шримад-Бхагаватам"), QStringLiteral("ШБ"));
    match->url = address(QStringLiteral("kestrova://openbook.ru/Book-100/Section-1.1?searchId=5"));
    match->title = QStringLiteral("ШБ • 1.2");
    // The order of the languages is the order of the blocks and of the switch, so the first one is
    // what the reader sees first.
    for (int i = 0; i < languages.size(); ++i) {
        const auto language = KC::Language(languages.at(i));
        auto section = std::make_shared<BookSection>();
        section->code = code;
        // A language without text stays in the list with a null part. It gives no text block, but
        // it still counts for the language switch.
        match->sections.push_back({language, section, i == 0 && firstWithoutText ? nullptr : versePart(language)});
    }
    // Three situations: -1 leaves the match without work information, 0 gives information with no
    // books, and a larger number gives that many. The block should leave out the list of other
    // books in the first two.
    if (editionItems >= 0) {
        auto info = std::make_shared<ArchiBookInfo>(std::make_shared<const ArchiBook>());
        for (int i = 0; i < editionItems; ++i) {
            // The first book has two languages and the rest have one, so both a row with a
            // separator and a row without one are seen.
            std::vector<KC::Language> itemLanguages{KC::Russian};
            if (i == 0)
                itemLanguages = {KC::English, KC::Russian};
            // The address always names the Russian host, yet the first book's English link is
            // expected to lead to the English one: the creator has to set the language for each
            // link itself.
            const QString text = QStringLiteral("kestrova://openbookslug.ru/Book-b%1/Section-1.2?searchId=5").arg(i);
            info->items.emplace_back(bookInfo(500 + i, KC::Russian, QString(), QStringLiteral("Книга %1").arg(i + 1)),
                                     std::move(itemLanguages), std::make_shared<const UrlCreatorImpl>(address(text)));
        }
        match->archiBookInfo = info;
    }
    return match;
}

// Undoes the HTML escaping of an attribute value. The ampersand must come last: "&amp;lt;" stands
// for the text "&lt;", and turning "&amp;" first would make it "<".
QString decoded(QString text)
{
    return text.replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#39;"), QLatin1String("'"))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// The raw values of one attribute of every element, in document order.
QStringList rawAttributes(const QString &html, const QString &name)
{
    // The pattern asks for white space before the name, so "id" does not match inside a longer
    // name such as "data-id". Values must be in double quotes and may contain line breaks, which
    // the onclick scripts do. The name goes into the pattern as it is and so may hold no pattern
    // characters.
    QStringList values;
    const QRegularExpression pattern(QStringLiteral("\\s%1=\"([^\"]*)\"").arg(name));
    for (auto match = pattern.globalMatch(html); match.hasNext();)
        values << match.next().captured(1);
    return values;
}

// The values as a browser reads them, each checked to hold no bare ampersand first.
QStringList attributes(const QString &html, const QString &name)
{
    // Matches an ampersand that starts none of the five references decoded() knows. Other
    // references, such as "&nbsp;", count as bare as well, so this is for attribute values and not
    // for text.
    static const QRegularExpression bare(QStringLiteral("&(?!(amp|quot|lt|gt|#39);)"));
    QStringList values;
    for (const QString &raw : rawAttributes(html, name)) {
        if (raw.contains(bare))
            qWarning("Attribute %s not escaped: %s", qPrintable(name), qPrintable(raw));
        // The marker text takes the place of the value, so the caller's comparison fails and shows
        // it. QVERIFY can't be used here, since it returns without a value on failure.
        values << (raw.contains(bare) ? QStringLiteral("<not escaped>") : decoded(raw));
    }
    return values;
}

// Expects an address already decoded, because in "&amp;tabId=4" the item's name would be read as
// "amp;tabId". Without a tab id the result is empty.
QString tabIdOf(const QString &href)
{
    return QUrlQuery(QUrl(href)).queryItemValue(QStringLiteral("tabId"));
}

// Compares only the numbers of opening and closing tags. A wrong order would pass, which is why
// the tests also compare the markup itself.
bool divsBalanced(const QString &html)
{
    return html.count(QLatin1String("<div")) == html.count(QLatin1String("</div>"));
}

// Runs an onclick script as the page would, its page functions recording the calls.
QVariantList runScript(const QString &script)
{
    // A new engine for each script, so the list of calls starts empty and nothing declared by one
    // script, such as its `array`, reaches the next.
    QJSEngine engine;
    // At the top level of a script `this` is the global object, and so it is inside a function
    // called without an object. The comparison with `element` is therefore true just when the
    // script passes its own `this`, which on a page would be the clicked button.
    engine.evaluate(QStringLiteral(
        "var calls = [];"
        "function shortNameMatchAnyLangClicked(array, element, id) {"
        "    calls.push({ name: 'shortNameMatchAnyLangClicked', array: array, id: id, element: element === this }); }"
        "function authorMatchExpandBooks(id) { calls.push({ name: 'authorMatchExpandBooks', id: id }); }"
        "function authorMatchCollapseBooks(id) { calls.push({ name: 'authorMatchCollapseBooks', id: id }); }"));
    const QJSValue result = engine.evaluate(script);
    // A script that fails gives an empty list, and the callers' checks of the number of calls then
    // fail; the warning says why.
    if (result.isError()) {
        qWarning("Script failed: %s in %s", qPrintable(result.toString()), qPrintable(script));
        return {};
    }
    return engine.globalObject().property(QStringLiteral("calls")).toVariant().toList();
}

// Returns the message of an Exception thrown by the call, or an empty string when nothing is
// thrown. Exceptions of other types pass through and reach the test.
QString failure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// The query holds an ampersand, a space and quotes, so the address is put to the test twice: these
// characters must survive the URL, and the address must then survive the HTML attribute.
UrlCreatorImpl searchAddress(KC::SearchSort sort, int tabId)
{
    auto request = std::make_shared<FTSearchSettings>(KC::Russian, ContentType(ContentType::A),
                                                      QStringLiteral("лотос & \"пруд\""));
    // The categories give the address more items, so searchBase can see that changing the sort
    // order leaves the rest alone.
    request->categories = {3, 1};
    request->searchSort = sort;
    UrlCreatorImpl result;
    result.setSearch(request);
    result.tabId = tabId;
    return result;
}

// Every language but English gets the Russian label, so the verse tests may use only these two.
QString switchLabel(int language)
{
    return language == KC::English ? QStringLiteral("Показать на английском языке")
                                   : QStringLiteral("Показать на русском языке");
}

// The first of the closing tags ends the content div. In a page without stored results this text
// follows g_contentStart directly; in a restored one the blocks and items stand between the two.
const QByteArray g_pageEnd = "</div>\n</div>\n</body>\n</html>\n";
const QByteArray g_contentStart = "<div id=\"content\">\n";

} // namespace

// The full-text results page: each hit as an item with its marked excerpt, the blocks of what the query
// named, the page that keeps them for a tab and writes them again when the tab comes back or is copied.
class TestResultPage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once before the first test and cleanupTestCase once after the
    // last, so the library, the settings and the creator are shared by all tests. The hits are
    // not: each test makes its own with makeHits.
    void initTestCase();
    void cleanupTestCase();

    void excerpts_data();
    void excerpts();
    void firstDocumentOfSection();
    void itemMarkup_data();
    void itemMarkup();
    void otherKindsOfItems();

    void authorBlock_data();
    void authorBlock();
    void bookNameBlock_data();
    void bookNameBlock();
    void verseBlock_data();
    void verseBlock();

    void restoredPageOrder();
    void verseBlockTheLibraryFails();
    void collectorStates_data();
    void collectorStates();
    void copyForAnotherTab();

    void searchBase_data();
    void searchBase();
    void searchBaseNeedsRequest();

private:
    // Holds the test library with the pond book, from which the creator reads the titles and
    // paragraphs of the hits.
    std::unique_ptr<ThreadLibrary> m_library;
    std::shared_ptr<const HTMLCreator> m_creator;
    // ApplicationServices gets a plain pointer to this member and doesn't own it, so
    // cleanupTestCase takes the pointer back before the object goes.
    Settings m_settings;
};

void TestResultPage::initTestCase()
{
    // The library is filled and the settings are set before the creator is made, so both are in
    // place from its first use on.
    m_library = std::make_unique<ThreadLibrary>(&addPondBook);
    ApplicationServices::setSettings(&m_settings);
    m_creator = std::make_shared<const HTMLCreator>();
}

void TestResultPage::cleanupTestCase()
{
    // The reverse of the setup: the pointer to the settings is withdrawn first, then the library
    // is closed.
    ApplicationServices::setSettings(nullptr);
    m_library.reset();
}

void TestResultPage::excerpts_data()
{
    QTest::addColumn<int>("paragraph");
    QTest::addColumn<QString>("excerpt");
    const std::vector<ExcerptCase> cases = excerptCases();
    // The number is i + 1 because paragraph 0 of the entity is the quiet one. Row 0, the paragraph
    // without a hit, is thus paragraph 1.
    for (std::size_t i = 0; i < cases.size(); ++i)
        QTest::newRow(qPrintable(cases[i].name)) << int(i + 1) << cases[i].excerpt;
}

void TestResultPage::excerpts()
{
    QFETCH(int, paragraph);
    QFETCH(QString, excerpt);
    Hits hits = makeHits();
    // Taken from the second entity, so the hit is not the section's first document and the title
    // stays out of the excerpt; the places counted in the layout would be wrong otherwise.
    const auto item = hits.item(1, paragraph, 1000 + paragraph);
    const auto settings = HTMLCreatorSRSettings::create(1, hits.results);
    const std::shared_ptr<SRElement> element = m_creator->prepareSearchResult(item, settings);
    QCOMPARE(element->excerpt, excerpt);
    QCOMPARE(element->item, item);
    QVERIFY(!element->hidden);
    // Only the section's first document marks its path.
    QVERIFY(!item->readablePath.isEmpty());
    QCOMPARE(element->path, item->readablePath);
}

// The section's first document also holds the section title: the title takes part in the excerpt, and the
// path, which ends in the title, is marked too.
void TestResultPage::firstDocumentOfSection()
{
    Hits hits = makeHits();
    const auto settings = HTMLCreatorSRSettings::create(1, hits.results);
    // Entity 0 and paragraph 0 are what make this the section's first document. The low document
    // number plays no part in the expected texts.
    const auto first = hits.item(0, 0, 1);
    const auto element = m_creator->prepareSearchResult(first, settings);
    // The title comes first, parted from the paragraph by an empty line, and its capital letter is
    // kept inside the highlight. The hit lies in the title alone; the paragraph has none.
    QCOMPARE(element->excerpt, QStringLiteral("...") + marked(QStringLiteral("Лотос"))
                                   + QStringLiteral(" у воды\n\nТихий пруд..."));
    QVERIFY2(first->readablePath.endsWith(g_sectionTitle), qPrintable(first->readablePath));
    const QString word = QStringLiteral("Лотос");
    QCOMPARE(element->path, QString(first->readablePath).replace(word, marked(word)));

    // The same paragraph as a later document: neither title nor marked path.
    const auto later = hits.item(1, 0, 2);
    const auto plain = m_creator->prepareSearchResult(later, settings);
    QCOMPARE(plain->excerpt, QStringLiteral("..."));
    QCOMPARE(plain->path, later->readablePath);
    // The two unmarked paths are equal, so the difference between the two results comes from the
    // marking and not from the place in the book.
    QCOMPARE(plain->path, first->readablePath);
}

void TestResultPage::itemMarkup_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("tabId");
    QTest::newRow("shown") << false << 1;
    QTest::newRow("hidden") << true << 1;
    QTest::newRow("hidden, another tab") << true << 3;
}

void TestResultPage::itemMarkup()
{
    QFETCH(bool, hidden);
    QFETCH(int, tabId);
    Hits hits = makeHits();
    const auto settings = HTMLCreatorSRSettings::create(tabId, hits.results);
    const auto item = hits.item(1, 2, 77); // the paragraph with its own tags
    const std::shared_ptr<SRElement> element = m_creator->prepareSearchResult(item, settings);
    // Set after the element is prepared: the flag is read when the markup is written, so one
    // element can be written shown or hidden.
    element->hidden = hidden;
    const QString html = m_creator->getSearchResult(element, settings);

    QCOMPARE(tabIdOf(item->url), QString::number(tabId));
    // Makes sure that the address has an ampersand at all; without one the escaping checked below
    // would have nothing to do.
    QVERIFY(item->url.contains(u'&'));
    // The whole markup of an item, compared character by character. The path is unmarked because
    // this is not the first document, and the hidden state adds nothing but the class.
    QCOMPARE(html, QStringLiteral("<div id=\"77\"") + (hidden ? QStringLiteral(" class=\"hide\"") : QString())
                       + QStringLiteral("><a href=\"") + item->url.toHtmlEscaped()
                       + QStringLiteral("\"><h2 class=\"search-item-title\">Book 300</h2>")
                       + QStringLiteral("<div class=\"search-item-path\">")
                       + item->readablePath + QStringLiteral("</div><div class=\"search-item-body\">...Белый ")
                       + marked(QStringLiteral("лотос")) + QStringLiteral(" у воды...</div></a></div>"));
    QCOMPARE(attributes(html, QStringLiteral("href")), QStringList{item->url});
    QVERIFY(divsBalanced(html));
}

void TestResultPage::otherKindsOfItems()
{
    Hits hits = makeHits();
    const auto settings = HTMLCreatorSRSettings::create(1, hits.results);
    // An item of another kind, which the creator can't turn into a result of this page. It answers
    // with an exception instead of an empty element.
    const auto wordByWord = std::make_shared<const WBWSRItem>(hits.section, 5, 1.0);
    QCOMPARE(failure([&] { m_creator->prepareSearchResult(wordByWord, settings); }),
             QStringLiteral("NOT SUPPORTED ERROR 0x524688521"));

    SRPage page(m_creator, 1, hits.results);
    page.appendSRItem(hits.item(1, 2, 6), false);
    QCOMPARE(failure([&] { page.appendSRItem(wordByWord, false); }), QStringLiteral("NOT SUPPORTED ERROR 0x524688521"));
    // The refused item must leave no trace: the page still has the one entry added before, not a
    // half-made second one.
    QCOMPARE(page.items.size(), std::size_t(1));
    QCOMPARE(page.items.back().element->item->docNumber, 6);
}

void TestResultPage::authorBlock_data()
{
    QTest::addColumn<int>("works");
    QTest::addColumn<QStringList>("itemClasses");
    // The first three works are shown and every further one gets the class "hide". Three works is
    // the last case without hidden ones, four the first with them.
    const QString shown = QStringLiteral("flex author-book-item");
    const QString hidden = shown + QStringLiteral(" hide");
    QTest::newRow("one work") << 1 << QStringList{shown};
    QTest::newRow("three works: nothing hidden") << 3 << QStringList{shown, shown, shown};
    QTest::newRow("four works: the fourth hidden") << 4 << QStringList{shown, shown, shown, hidden};
    QTest::newRow("five works") << 5 << QStringList{shown, shown, shown, hidden, hidden};
}

void TestResultPage::authorBlock()
{
    QFETCH(int, works);
    QFETCH(QStringList, itemClasses);
    // Two steps: the element is prepared for a language without a tab, then written for tab 7. A
    // copied page relies on this split to write the same element for another tab.
    const auto element = m_creator->prepareAuthorMatch(KC::Russian, authorMatch(10, works));
    const QString html = m_creator->getAuthorMatch(element, 7);

    const QString head = QStringLiteral("<div class=\"priority-author priority-results\" id=\"authorMatch10\">"
                                        "<div class=\"match-title\"><a href=\"");
    QVERIFY2(html.startsWith(head), qPrintable(html));
    QVERIFY(html.contains(QStringLiteral("\">Шри Гопала Даса</a></div><div class=\"author-stats\">"
                                         "<div class=\"author-stat\">Книги: <b>6</b></div>"
                                         "<div class=\"author-stat\">На английском: <b>2</b></div>"
                                         "<div class=\"author-stat\">На русском: <b>3</b></div>"
                                         "<div class=\"author-stat\">На санскрите: <b>1</b></div></div>"
                                         "<div class=\"author-books\"><div><div><div class=\"flex author-book-item\">"
                                         "Труд 1")
                              + m_creator->m_qsGroupSeparator + QStringLiteral("<div><a href=\"")));

    QStringList classes;
    static const QRegularExpression item(QStringLiteral("class=\"(flex author-book-item[^\"]*)\""));
    for (auto match = item.globalMatch(html); match.hasNext();)
        classes << match.next().captured(1);
    QCOMPARE(classes, itemClasses);
    // The first work's two editions, the second after a separator.
    QVERIFY(html.contains(QStringLiteral("\">eng</a></div><div><span>&nbsp;|&nbsp;</span><a href=\"")));
    // Each work has one Russian edition, so the label occurs once per work, hidden works included.
    QCOMPARE(html.count(QStringLiteral("\">") + m_creator->m_qsRussianLabel + QStringLiteral("</a></div>")), works);

    QStringList hrefs = attributes(html, QStringLiteral("href"));
    // One link for the author, one per work for the Russian edition, and one for the first work's
    // English edition. Five works give 1 + 5 + 1 = 7.
    QCOMPARE(hrefs.size(), 1 + works + 1);
    QCOMPARE(UrlCreatorImpl::fromString(hrefs.first()).getAuthorId(), 10);
    for (const QString &href : hrefs)
        QCOMPARE(tabIdOf(href), QStringLiteral("7"));

    const QStringList clicks = attributes(html, QStringLiteral("onclick"));
    // Up to three works nothing is hidden, so there is nothing to expand and neither button may
    // appear.
    if (works <= 3) {
        QVERIFY(!html.contains(QStringLiteral("<button")));
        QVERIFY(clicks.isEmpty());
    } else {
        QVERIFY(html.contains(QStringLiteral("<div><div><button type=\"button\" data-button-type=\"expand\" "
                                             "class=\"link\" onclick=\"")));
        QVERIFY(html.contains(QStringLiteral("\">Смотреть весь список</button></div><div><button type=\"button\" "
                                             "data-button-type=\"collapse\" class=\"link hide\" onclick=\"")));
        QVERIFY(html.contains(QStringLiteral("\">Свернуть</button></div></div></div></div></div>")));
        QCOMPARE(clicks.size(), 2);
        // The scripts are run rather than compared as text. Both must pass the id of the block's
        // own div, or the page function would look for an element that isn't there.
        const QVariantList expand = runScript(clicks.at(0));
        const QVariantList collapse = runScript(clicks.at(1));
        QCOMPARE(expand.size(), 1);
        QCOMPARE(collapse.size(), 1);
        QCOMPARE(expand.first().toMap().value(QStringLiteral("name")).toString(),
                 QStringLiteral("authorMatchExpandBooks"));
        QCOMPARE(expand.first().toMap().value(QStringLiteral("id")).toString(), QStringLiteral("authorMatch10"));
        QCOMPARE(collapse.first().toMap().value(QStringLiteral("name")).toString(),
                 QStringLiteral("authorMatchCollapseBooks"));
        QCOMPARE(collapse.first().toMap().value(QStringLiteral("id")).toString(), QStringLiteral("authorMatch10"));
    }
    QVERIFY(html.endsWith(QStringLiteral("</div></div></div>")));
    QVERIFY(divsBalanced(html));
}

void TestResultPage::bookNameBlock_data()
{
    QTest::addColumn<QList<int>>("otherLanguages");
    QTest::addColumn<int>("related");
    QTest::addColumn<QStringList>("editionLabels");
    QTest::newRow("neither other editions nor related books") << QList<int>() << 0 << QStringList();
    QTest::newRow("other editions") << QList<int>{KC::English, KC::Sanskrit} << 0
                                    << QStringList{QStringLiteral("На английском"), QStringLiteral("На санскрите")};
    QTest::newRow("related books") << QList<int>() << 3 << QStringList();
    QTest::newRow("both") << QList<int>{KC::English} << 2 << QStringList{QStringLiteral("На английском")};
}

void TestResultPage::bookNameBlock()
{
    QFETCH(QList<int>, otherLanguages);
    QFETCH(int, related);
    QFETCH(QStringList, editionLabels);
    const auto element = m_creator->prepareBookNameMatch(bookNameMatch(otherLanguages, related));
    const QString html = m_creator->getBookNameMatch(element, 4);

    const QString head = QStringLiteral("<div id=\"bookNameMatch100\" class=\"priority-results\">"
                                        "<div class=\"match-title\"><a href=\"");
    QVERIFY2(html.startsWith(head), qPrintable(html));
    QVERIFY(html.contains(
        QStringLiteral("\">Шримад-Бхагаватам</a></div><div class=\"author\">Шри Гопала Даса, Бхакти</div>")));
    // The box for further information is left out when it would be empty. Either other editions or
    // related books are enough for it.
    const bool info = !otherLanguages.isEmpty() || related != 0;
    QCOMPARE(html.contains(QStringLiteral("book-info")), info);

    // The drawing of the icon is left open, since only the markup around it matters here. The
    // first group is the link's address, still escaped, and the second its label.
    static const QRegularExpression globe(QStringLiteral(
        "<div class=\"book-info-item\"><svg width=\"16\" height=\"16\" viewBox=\"-1 -1 18 18\" "
        "xmlns=\"http://www.w3.org/2000/svg\" class=\"book-info-icon\"><path d=\"[^\"]+\" fill=\"currentColor\">"
        "</path></svg><a href=\"([^\"]*)\" class=\"book-info-link\">([^<]*)</a></div>"));
    QStringList labels;
    QStringList languages;
    for (auto match = globe.globalMatch(html); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        const QUrl href(decoded(found.captured(1)));
        // The language is the last part of the host: "openbook.en" gives "en". Together with the
        // labels this ties each link to the right edition, in the order given.
        languages << href.host().section(u'.', 1);
        QCOMPARE(tabIdOf(href.toString()), QStringLiteral("4"));
        labels << found.captured(2);
    }
    QCOMPARE(labels, editionLabels);
    QStringList codes;
    for (int language : otherLanguages)
        codes << KC::languageToShortString(KC::Language(language));
    QCOMPARE(languages, codes);

    static const QRegularExpression book(QStringLiteral(
        "<div class=\"book-info-item\"><svg width=\"14\" height=\"16\" fill=\"none\" "
        "xmlns=\"http://www.w3.org/2000/svg\" class=\"book-info-icon\"><path d=\"[^\"]+\" stroke=\"currentColor\" "
        "stroke-linecap=\"round\" stroke-linejoin=\"round\"></path></svg>Связи:&nbsp;<b>(\\d+)</b></div>"));
    const QRegularExpressionMatch relatedMatch = book.match(html);
    QCOMPARE(relatedMatch.hasMatch(), related != 0);
    if (related != 0)
        QCOMPARE(relatedMatch.captured(1), QString::number(related));
    // With the information box there is one more div to close at the end.
    QVERIFY(html.endsWith(info ? QStringLiteral("</div></div></div>") : QStringLiteral("</div></div>")));
    QVERIFY(divsBalanced(html));
    for (const QString &href : attributes(html, QStringLiteral("href")))
        QCOMPARE(tabIdOf(href), QStringLiteral("4"));
}

void TestResultPage::verseBlock_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QList<int>>("languages");
    QTest::addColumn<bool>("firstWithoutText");
    QTest::addColumn<int>("editionItems");

    // The code becomes part of an HTML id and of a string in the onclick script. The quote, the
    // line break and "</script>" each break one of these if written as they are, so the script
    // must escape them for itself and the attribute once more.
    const QString awkward = QStringLiteral("1\"/2\n3</script>");
    QTest::newRow("one language, no work") << QStringLiteral("1.2") << QList<int>{KC::Russian} << false << -1;
    QTest::newRow("two languages, two books of the work")
        << QStringLiteral("1.2") << QList<int>{KC::Russian, KC::English} << false << 2;
    QTest::newRow("English first") << QStringLiteral("1.2") << QList<int>{KC::English, KC::Russian} << false << 1;
    QTest::newRow("a code with a quote, a slash and a line break")
        << awkward << QList<int>{KC::Russian, KC::English} << false << 2;
    QTest::newRow("a work without other books") << QStringLiteral("1.2") << QList<int>{KC::Russian, KC::English}
                                                << false << 0;
    // The second language must then be the visible one, since hiding all but the first of the list
    // would leave the block blank.
    QTest::newRow("the first language without text")
        << QStringLiteral("1.2") << QList<int>{KC::Russian, KC::English} << true << -1;
}

void TestResultPage::verseBlock()
{
    QFETCH(QString, code);
    QFETCH(QList<int>, languages);
    QFETCH(bool, firstWithoutText);
    QFETCH(int, editionItems);
    const auto match = shortNameMatch(code, languages, firstWithoutText, editionItems);
    const auto element = m_creator->prepareShortNameMatch(match);
    const QString html = m_creator->getShortNameMatch(element, 9);
    const QString id = QStringLiteral("shortNameMatch") + code;

    QVERIFY2(html.startsWith(QStringLiteral("<div class=\"search-priority-book-section priority-results\" id=\"")),
             qPrintable(html));
    // value(0) gives an empty string when there is no id, so the comparison fails instead of the
    // test program stopping.
    QCOMPARE(attributes(html, QStringLiteral("id")).value(0), id);
    QVERIFY(html.contains(QStringLiteral("\">ШБ • 1.2</a></div><div class=\"short-name-match-content\">")));

    // One text block per language with a text, all but the first hidden.
    QStringList expected;
    for (int i = 0; i < languages.size(); ++i) {
        if (i == 0 && firstWithoutText)
            continue;
        const QString language = KC::languageToShortString(KC::Language(languages.at(i)));
        // Whether a block is hidden depends on the blocks already expected, not on i. With a first
        // language without text, the second gets no "hide". Both values go into one arg call, so
        // %2 is filled in all three places at once.
        expected << QStringLiteral("<div class=\"short-name-match-content-inner%1\" data-language=\"%2\">"
                                   "<div class=\"short-name-match-content-left\">%2<br>2</div>"
                                   "<div class=\"short-name-match-content-right\">lit %2</div></div>")
                        .arg(expected.isEmpty() ? QString() : QStringLiteral(" hide"), language);
    }
    QStringList blocks;
    // Stops at the first two closing tags in a row, which end the right column and the block; the
    // end of the left column is followed by another opening tag.
    static const QRegularExpression inner(QStringLiteral("<div class=\"short-name-match-content-inner.*?</div></div>"));
    for (auto match = inner.globalMatch(html); match.hasNext();)
        blocks << match.next().captured(0);
    QCOMPARE(blocks, expected);

    // The switch names the next language; its script gets the block's id as the exact text.
    const QStringList clicks = attributes(html, QStringLiteral("onclick"));
    // The languages are counted here, not the texts: the row whose first language has no text
    // still has its switch.
    QCOMPARE(clicks.size(), languages.size() >= 2 ? 1 : 0);
    if (languages.size() >= 2) {
        QVERIFY(html.contains(QStringLiteral("<button type=\"button\" class=\"link dashed "
                                             "switch-content-language-button\" data-current-index=\"0\" onclick=\"")));
        const QString button = QStringLiteral("\">") + switchLabel(languages.at(1)) + QStringLiteral("</button></div>");
        QVERIFY(html.contains(button));
        const QString script = clicks.first();
        QVERIFY2(script.startsWith(QStringLiteral("var array = [ ")), qPrintable(script));
        QVERIFY(script.contains(QStringLiteral(" ];\nshortNameMatchAnyLangClicked(array, this, ")));
        const QVariantList calls = runScript(script);
        QCOMPARE(calls.size(), 1);
        const QVariantMap call = calls.first().toMap();
        // The id has gone through script and attribute escaping and back, and must come out equal
        // to the div's id, line break and quotes included.
        QCOMPARE(call.value(QStringLiteral("id")).toString(), id);
        QVERIFY(call.value(QStringLiteral("element")).toBool());
        const QVariantList array = call.value(QStringLiteral("array")).toList();
        QCOMPARE(array.size(), languages.size());
        // Each entry pairs its own language with a text that offers the next, and the last one
        // leads back to the first. With Russian and English, entry 0 is "ru" offering English and
        // entry 1 is "en" offering Russian.
        for (int i = 0; i < languages.size(); ++i) {
            const QVariantMap entry = array.at(i).toMap();
            QCOMPARE(entry.value(QStringLiteral("text")).toString(),
                     switchLabel(languages.at((i + 1) % languages.size())));
            QCOMPARE(entry.value(QStringLiteral("language")).toString(),
                     KC::languageToShortString(KC::Language(languages.at(i))));
        }
    }

    // The other books of the work holding the verse, each with a link per language.
    QCOMPARE(html.contains(QStringLiteral("short-name-match-translations")), editionItems > 0);
    if (editionItems > 0) {
        QVERIFY(html.contains(QStringLiteral("<div class=\"short-name-match-translations\"><div class=\""
                                             "short-name-match-translations-title\"><b>Этот стих в других книгах</b>"
                                             "&nbsp;<span class=\"gray-text-color\">(%1)</span></div><div><div>"
                                             "<div class=\"flex\">Книга 1")
                                  .arg(editionItems)
                              + m_creator->m_qsGroupSeparator + QStringLiteral("<div><a href=\"")));
        QVERIFY(html.contains(QStringLiteral("\">eng</a> | <a href=\"")));
        // The last alternative accepts any label, so it is the host of the address that tells the
        // language here.
        static const QRegularExpression link(QStringLiteral("<a href=\"([^\"]*)\">(eng|рус|san|[^<]*)</a>"));
        QStringList linkLanguages;
        // Searching starts at the list of other books, because the link in the block's title comes
        // before it and would be counted otherwise.
        for (auto match = link.globalMatch(html.mid(html.indexOf(QStringLiteral("short-name-match-translations"))));
             match.hasNext();) {
            const QUrl href(decoded(match.next().captured(1)));
            QCOMPARE(tabIdOf(href.toString()), QStringLiteral("9"));
            linkLanguages << href.host().section(u'.', 1);
        }
        // The first book has an English and a Russian link, each later one a Russian link. Two
        // books give en, ru, ru.
        QStringList expectedLanguages{QStringLiteral("en"), QStringLiteral("ru")};
        for (int i = 1; i < editionItems; ++i)
            expectedLanguages << QStringLiteral("ru");
        QCOMPARE(linkLanguages, expectedLanguages);
        QVERIFY(html.endsWith(QStringLiteral("</div></div></div></div></div></div>")));
    }
    QVERIFY(divsBalanced(html));
    for (const QString &href : attributes(html, QStringLiteral("href")))
        QCOMPARE(tabIdOf(href), QStringLiteral("9"));
}

// A restored page writes the author blocks, the book-name blocks, the verse blocks and then every item,
// each as rendered when it was made, with nothing between them.
void TestResultPage::restoredPageOrder()
{
    Hits hits = makeHits();
    hits.results->addAuthorMatch(authorMatch(10, 1));
    hits.results->addAuthorMatch(authorMatch(11, 4));
    hits.results->addBookNameMatch(bookNameMatch({KC::English}, 1));
    hits.results->addShortNameMatch(shortNameMatch(QStringLiteral("1.2"), {KC::Russian, KC::English}, false, 1));
    // The page writes the author and book-name blocks while it is being constructed, from what the
    // results hold at that time, so the matches are added before.
    const auto page = std::make_shared<SRPage>(m_creator, 3, hits.results);
    QCOMPARE(page->tabId(), 3);
    QCOMPARE(page->searchResults(), std::shared_ptr<const SearchResults2>(hits.results));
    QVERIFY(page->settings->analyzer);
    QCOMPARE(page->authorMatches.size(), std::size_t(2));
    QCOMPARE(page->bookNameMatches.size(), std::size_t(1));
    // A verse block is made when the page first shows it.
    QVERIFY(page->shortNameMatches.empty());
    QCOMPARE(page->shortNameMatchCount(), std::size_t(1));
    QVERIFY(!page->isEmpty());
    // Asking for a block makes it and keeps it in shortNameMatches. Until then only the count,
    // taken from the results, tells that there is one.
    QCOMPARE(page->shortNameMatch(0).element->match, hits.results->shortNameMatches[0]);
    QCOMPARE(page->shortNameMatches.size(), std::size_t(1));
    // A number past the count throws and is not taken for a block still to be made.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, page->shortNameMatch(1));
    QVERIFY(page->items.empty());

    QByteArray expected;
    // The expected bytes are gathered in the order in which the page should write them, each block
    // also compared with a new rendering for the same tab.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto &entry = page->authorMatches[i];
        QCOMPARE(entry.element->match, hits.results->authorMatches[i]);
        QCOMPARE(entry.element->language, KC::Russian);
        QCOMPARE(entry.html, m_creator->getAuthorMatch(entry.element, 3));
        QCOMPARE(entry.utf8, entry.html.toUtf8());
        expected += entry.utf8;
    }
    for (const auto &entry : page->bookNameMatches) {
        QCOMPARE(entry.html, m_creator->getBookNameMatch(entry.element, 3));
        QCOMPARE(entry.utf8, entry.html.toUtf8());
        expected += entry.utf8;
    }
    for (const auto &entry : page->shortNameMatches) {
        QCOMPARE(entry.html, m_creator->getShortNameMatch(entry.element, 3));
        QCOMPARE(entry.utf8, entry.html.toUtf8());
        expected += entry.utf8;
    }
    QByteArray priority;
    page->appendPriorityContent(priority);
    QCOMPARE(priority, expected);

    QByteArray items;
    // The document numbers go down, 41 before 40, so the check of the content shows that items
    // keep the order in which they were added and are not sorted.
    for (const auto &[paragraph, doc, hidden] : {std::tuple{2ul, 41, false}, std::tuple{1ul, 40, true}}) {
        const auto item = hits.item(1, paragraph, doc);
        const SRPageEntry<SRElement> &entry = page->appendSRItem(item, hidden);
        QCOMPARE(&entry, &page->items.back());
        QCOMPARE(entry.element->item, std::shared_ptr<const SRItem>(item));
        QCOMPARE(entry.element->hidden, hidden);
        QCOMPARE(entry.html, m_creator->getSearchResult(entry.element, page->settings));
        QVERIFY(entry.html.startsWith(QStringLiteral("<div id=\"%1\"%2>")
                                          .arg(doc)
                                          .arg(hidden ? QStringLiteral(" class=\"hide\"") : QString())));
        // Made with the entry, so a page job on another thread only reads it.
        QCOMPARE(entry.utf8, entry.html.toUtf8());
        items += entry.utf8;
    }
    QByteArray content;
    // appendContent writes the items alone; the blocks above them come from appendPriorityContent.
    // Only getSearchBase puts the two together.
    page->appendContent(content);
    QCOMPARE(content, items);

    const UrlCreatorImpl url = searchAddress(KC::ByRelevance, 3);
    const QByteArray fresh = m_creator->getSearchBase(url, nullptr);
    const QByteArray restored = m_creator->getSearchBase(url, page);
    // The restored page must equal the fresh one up to and including the opening of the content
    // div; the stored bytes go in right there, before the closing tags.
    const qsizetype contentAt = fresh.indexOf(g_contentStart) + g_contentStart.size();
    QCOMPARE(restored, fresh.left(contentAt) + expected + items + g_pageEnd);

    // Clearing drops blocks and items but keeps the settings object. A cleared page then gives the
    // same output as no page at all.
    const auto settings = page->settings;
    page->clear();
    QVERIFY(page->isEmpty());
    QCOMPARE(page->settings, settings);
    QCOMPARE(m_creator->getSearchBase(url, page), fresh);
}

namespace {
// Each value stands for one sequence of calls on a collector, played in collectorStates. The rows
// carry them as int, which needs no registration of the type with Qt.
enum CollectorSetup {
    Fresh,
    OwnPage,
    CopyPending,
    CopyFromPageless,
    InitKeepsCopy,
    SetPageDropsCopy,
    FinishedCopy,
    Cleared,
    FocusIdOnly,
    FocusOffsetOnly
};
// Where the collector should take its creator settings from: nowhere, which throws, its own page,
// or the page it is about to copy.
enum SettingsFrom { Throws, FromPage, FromCopySource };
} // namespace

void TestResultPage::collectorStates_data()
{
    // After the setup, the columns tell whether the collector has a page of its own and a pending
    // source, where its settings come from, whether it counts as empty, and which focus it holds.
    QTest::addColumn<int>("setup");
    QTest::addColumn<bool>("page");
    QTest::addColumn<bool>("copySource");
    QTest::addColumn<int>("settingsFrom");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("focusId");
    QTest::addColumn<int>("focusOffset");

    QTest::newRow("fresh") << int(Fresh) << false << false << int(Throws) << true << QString() << 0;
    QTest::newRow("own page") << int(OwnPage) << true << false << int(FromPage) << false << QString() << 0;
    QTest::newRow("copy pending") << int(CopyPending) << false << true << int(FromCopySource) << false << "item7" << 40;
    QTest::newRow("copy from a collector without a page")
        << int(CopyFromPageless) << false << false << int(Throws) << false << "item7" << 40;
    QTest::newRow("a new page keeps the pending copy")
        << int(InitKeepsCopy) << true << true << int(FromPage) << false << "item7" << 40;
    QTest::newRow("a page set drops the pending copy")
        << int(SetPageDropsCopy) << true << false << int(FromPage) << false << "item7" << 40;
    QTest::newRow("copy finished") << int(FinishedCopy) << true << false << int(FromPage) << false << "item7" << 40;
    QTest::newRow("cleared") << int(Cleared) << false << false << int(Throws) << true << QString() << 0;
    QTest::newRow("only a focus id") << int(FocusIdOnly) << false << false << int(Throws) << false << "item3" << 0;
    QTest::newRow("only an offset") << int(FocusOffsetOnly) << false << false << int(Throws) << false << QString() << 5;
}

void TestResultPage::collectorStates()
{
    QFETCH(int, setup);
    QFETCH(bool, page);
    QFETCH(bool, copySource);
    QFETCH(int, settingsFrom);
    QFETCH(bool, empty);
    QFETCH(QString, focusId);
    QFETCH(int, focusOffset);

    Hits hits = makeHits();
    // The source of most copies: a page for tab 1 and a focus. The collector under test uses tab 2
    // throughout, so the page's tab id tells whose page it is.
    SRContentCollector withPage;
    withPage.initSRPage(m_creator, 1, hits.results);
    withPage.focusElementId = QStringLiteral("item7");
    withPage.focusYOffset = 40;
    // A collector with a focus but no page, as for a tab that has a position and no results yet.
    SRContentCollector pageless;
    pageless.focusElementId = QStringLiteral("item7");
    pageless.focusYOffset = 40;

    SRContentCollector collector;
    switch (CollectorSetup(setup)) {
    case Fresh:
        break;
    case OwnPage:
        collector.initSRPage(m_creator, 2, hits.results);
        break;
    case CopyPending:
        collector.startCopy(withPage);
        break;
    // The collector's own page is given up by startCopy even though the source has none to offer.
    // The focus is taken over all the same.
    case CopyFromPageless:
        collector.initSRPage(m_creator, 2, hits.results);
        collector.startCopy(pageless);
        break;
    // The opposite order of calls from the case above: a page made after startCopy leaves the
    // source in place, so the copy can still be finished. Meanwhile the settings come from the new
    // page.
    case InitKeepsCopy:
        collector.startCopy(withPage);
        collector.initSRPage(m_creator, 2, hits.results);
        break;
    // Unlike initSRPage, setSRPage ends the pending copy, since the page it brings is taken as the
    // tab's result. The focus taken over by startCopy stays.
    case SetPageDropsCopy:
        collector.startCopy(withPage);
        collector.setSRPage(std::make_shared<SRPage>(m_creator, 2, hits.results));
        break;
    // finishCopy makes the page for tab 2 from the source and lets go of the source.
    case FinishedCopy:
        collector.startCopy(withPage);
        collector.finishCopy(2, std::make_shared<const HiddenSearchResults>());
        break;
    // All three things are set before the clear, the page, the pending source and the focus, so
    // one left behind would show.
    case Cleared:
        collector.startCopy(withPage);
        collector.initSRPage(m_creator, 2, hits.results);
        collector.clear();
        break;
    case FocusIdOnly:
        collector.focusElementId = QStringLiteral("item3");
        break;
    case FocusOffsetOnly:
        collector.focusYOffset = 5;
        break;
    }

    QCOMPARE(bool(collector.page), page);
    QCOMPARE(bool(collector.copySource), copySource);
    QCOMPARE(collector.canFinishCopy(), copySource);
    // The source is shared, not copied: the collector holds the very page of the other one until
    // the copy is finished.
    if (copySource)
        QCOMPARE(collector.copySource, std::shared_ptr<const SRPage>(withPage.page));
    if (page) {
        QVERIFY(collector.page != withPage.page);
        QCOMPARE(collector.page->tabId(), 2);
    }
    // A focus id or an offset alone already makes the collector count as not empty, though it has
    // nothing to write.
    QCOMPARE(collector.isEmpty(), empty);
    QCOMPARE(collector.focusElementId, focusId);
    QCOMPARE(collector.focusYOffset, focusOffset);
    switch (SettingsFrom(settingsFrom)) {
    case Throws:
        QCOMPARE(failure([&] { collector.htmlCreatorSRSettings(); }), QStringLiteral("ERROR 0x55412365"));
        break;
    case FromPage:
        QCOMPARE(collector.htmlCreatorSRSettings(), collector.page->settings);
        break;
    case FromCopySource:
        QCOMPARE(collector.htmlCreatorSRSettings(), withPage.page->settings);
        break;
    }
}

// A verse block whose records the library fails, made when the page first shows it, reports that once and
// stays out of the page; the blocks after it still come, and a copy for another tab leaves it out too.
void TestResultPage::verseBlockTheLibraryFails()
{
    Hits hits = makeHits();
    hits.results->addShortNameMatch(shortNameMatch(QStringLiteral("1.2"), {KC::Russian}, false, -1));
    // Added as a place and a function that loads the match when it is needed. The other two
    // matches are given ready made.
    hits.results->addShortNameMatch(ShortNamePlace{}, []() -> std::shared_ptr<const ShortNameMatch> {
        throw Exception("the section is gone");
    });
    hits.results->addShortNameMatch(shortNameMatch(QStringLiteral("1.3"), {KC::Russian}, false, -1));
    const auto page = std::make_shared<SRPage>(m_creator, 3, hits.results);
    QCOMPARE(page->shortNameMatchCount(), std::size_t(3));
    QVERIFY(page->shortNameMatches.empty());

    // Asking for block 1 makes block 0 on the way, so two entries are there afterwards, the second
    // one for the failed block.
    QVERIFY_THROWS_EXCEPTION(Exception, page->shortNameMatch(1));
    QCOMPARE(page->shortNameMatches.size(), std::size_t(2));
    // The second request finds the entry without an element and returns it instead of loading and
    // throwing again. Callers have to check the element before they use it.
    QVERIFY(!page->shortNameMatch(1).element);
    const SRPageEntry<ShortNameMatchElement> last = page->shortNameMatch(2);
    QCOMPARE(last.element->match, hits.results->shortNameMatches[2]);
    QByteArray priority;
    page->appendPriorityContent(priority);
    QCOMPARE(priority, page->shortNameMatches[0].utf8 + last.utf8);

    SRContentCollector first;
    first.setSRPage(page);
    SRContentCollector second;
    second.startCopy(first);
    second.finishCopy(4, std::make_shared<HiddenSearchResults>());
    // The failed block keeps its place in the copy, so the numbers of the blocks still match those
    // of the results; it merely writes nothing.
    QCOMPARE(second.page->shortNameMatches.size(), std::size_t(3));
    QVERIFY(!second.page->shortNameMatches[1].element);
    QByteArray copied;
    second.page->appendPriorityContent(copied);
    QCOMPARE(copied, second.page->shortNameMatches[0].utf8 + second.page->shortNameMatches[2].utf8);
}

// A duplicated tab takes over the page and makes it its own: addresses for the new tab, the new tab's
// hidden items, settings with an analyzer of their own; the first tab's page keeps what it wrote.
void TestResultPage::copyForAnotherTab()
{
    Hits hits = makeHits();
    hits.results->addAuthorMatch(authorMatch(10, 4));
    hits.results->addBookNameMatch(bookNameMatch({KC::English}, 1));
    hits.results->addShortNameMatch(shortNameMatch(QStringLiteral("1.2"), {KC::Russian, KC::English}, false, 2));

    SRContentCollector first;
    first.initSRPage(m_creator, 1, hits.results);
    const std::shared_ptr<SRPage> source = first.page;
    // Makes the verse block before the copy, so that there is one to take over.
    source->shortNameMatch(0);
    source->appendSRItem(hits.item(1, 2, 30), false);
    source->appendSRItem(hits.item(1, 1, 31), true);
    QByteArray sourceBytes;
    source->appendPriorityContent(sourceBytes);
    source->appendContent(sourceBytes);

    SRContentCollector second;
    second.startCopy(first);
    QCOMPARE(second.htmlCreatorSRSettings(), source->settings);
    auto hidden = std::make_shared<HiddenSearchResults>();
    // The reverse of the source page, where 30 is shown and 31 hidden, so a state carried over
    // from the old tab would be noticed on both items.
    hidden->setHidden(30, true);
    second.finishCopy(2, hidden);
    QVERIFY(!second.canFinishCopy());
    const std::shared_ptr<SRPage> copy = second.page;
    QVERIFY(copy && copy != source);
    QCOMPARE(second.htmlCreatorSRSettings(), copy->settings);

    QCOMPARE(copy->tabId(), 2);
    QCOMPARE(copy->htmlCreator, source->htmlCreator);
    QCOMPARE(copy->searchResults(), source->searchResults());
    QVERIFY(copy->settings != source->settings);
    QVERIFY(copy->settings->analyzer && copy->settings->analyzer != source->settings->analyzer);

    QCOMPARE(copy->authorMatches.size(), std::size_t(1));
    QCOMPARE(copy->bookNameMatches.size(), std::size_t(1));
    QCOMPARE(copy->shortNameMatches.size(), std::size_t(1));
    QCOMPARE(copy->items.size(), std::size_t(2));
    // The prepared elements are shared between the two pages; only the markup is written anew for
    // the other tab. The texts need not be read from the library again.
    QCOMPARE(copy->authorMatches[0].element, source->authorMatches[0].element);
    QCOMPARE(copy->shortNameMatches[0].element, source->shortNameMatches[0].element);
    QCOMPARE(copy->items[1].element, source->items[1].element);

    QStringList copyHtml;
    for (const auto &entry : copy->authorMatches)
        copyHtml << entry.html;
    for (const auto &entry : copy->bookNameMatches)
        copyHtml << entry.html;
    for (const auto &entry : copy->shortNameMatches)
        copyHtml << entry.html;
    for (const auto &entry : copy->items)
        copyHtml << entry.html;
    int links = 0;
    for (const QString &html : copyHtml) {
        for (const QString &href : attributes(html, QStringLiteral("href"))) {
            QCOMPARE(tabIdOf(href), QStringLiteral("2"));
            ++links;
        }
    }
    // Guards against a loop that finds nothing to check. Counted through the blocks there are 14
    // links: 6 for the author with four works, 2 for the book name, 4 for the verse and one for
    // each of the two items.
    QVERIFY(links > 10);

    // The hidden marks follow the new tab's hidden set.
    QVERIFY(copy->items[0].html.startsWith(QStringLiteral("<div id=\"30\" class=\"hide\"><a href=\"")));
    QVERIFY(copy->items[1].html.startsWith(QStringLiteral("<div id=\"31\"><a href=\"")));

    QByteArray copyBytes;
    copy->appendPriorityContent(copyBytes);
    copy->appendContent(copyBytes);
    QCOMPARE(QString::fromUtf8(copyBytes), copyHtml.join(QString()));

    // What the first tab's page wrote stays as it was.
    QByteArray sourceAgain;
    source->appendPriorityContent(sourceAgain);
    source->appendContent(sourceAgain);
    QCOMPARE(sourceAgain, sourceBytes);
    QVERIFY(source->items[1].html.startsWith(QStringLiteral("<div id=\"31\" class=\"hide\">")));
    for (const QString &href : attributes(QString::fromUtf8(sourceBytes), QStringLiteral("href")))
        QCOMPARE(tabIdOf(href), QStringLiteral("1"));
}

void TestResultPage::searchBase_data()
{
    QTest::addColumn<int>("current");
    QTest::newRow("by relevance") << int(KC::ByRelevance);
    QTest::newRow("by catalogue") << int(KC::ByCatalog);
    QTest::newRow("by match") << int(KC::ByMatch);
}

void TestResultPage::searchBase()
{
    QFETCH(int, current);
    const UrlCreatorImpl url = searchAddress(KC::SearchSort(current), 4);
    // Taken before the call, to show afterwards that writing the links for the other orders
    // changed neither the address nor the search request it holds.
    const QString before = url.toString();
    const std::shared_ptr<SearchSettings> request = url.searchSettings();

    const QByteArray page = m_creator->getSearchBase(url, nullptr);

    QCOMPARE(url.toString(), before);
    QCOMPARE(url.searchSettings(), request);
    QCOMPARE(int(request->searchSort), current);

    QByteArray expected;
    m_creator->initPage(expected, HTMLCreator::InitPageSetitngs());
    expected += "<div class=\"flex search-sort\">Сортировать по:&nbsp;";
    const std::pair<KC::SearchSort, const char *> orders[] = {
        {KC::ByRelevance, "релевантности"}, {KC::ByCatalog, "каталогу"}, {KC::ByMatch, "совпадениям"}};
    QStringList otherAddresses;
    for (const auto &[order, label] : orders) {
        if (order != orders[0].first)
            expected += "&nbsp;|&nbsp;";
        // The current order is an anchor without an address, marked for screen readers; the other
        // two are links.
        if (order == current) {
            expected += "<a aria-current=\"true\">";
        } else {
            // Works on a copy of the address, so that setSearchSort leaves `url` as it was for the
            // next turn of the loop.
            UrlCreatorImpl other(url);
            other.setSearchSort(order);
            otherAddresses << other.toString();
            expected += "<a href=\"" + other.toString().toHtmlEscaped().toUtf8()
                        + "\" class=\"search-sort-no-active\">";
        }
        expected += QByteArray(label) + "</a>";
    }
    expected += "</div>" + g_contentStart + g_pageEnd;
    QCOMPARE(QString::fromUtf8(page), QString::fromUtf8(expected));

    // The two other orders' links: the page's own address but for the sort item, written escaped.
    const QString bar = QString::fromUtf8(page.mid(page.indexOf("search-sort")));
    const QStringList hrefs = attributes(bar, QStringLiteral("href"));
    QCOMPARE(hrefs, otherAddresses);
    QCOMPARE(rawAttributes(bar, QStringLiteral("class")).count(QStringLiteral("search-sort-no-active")), 2);
    const QList<QPair<QString, QString>> ownItems = QUrlQuery(QUrl(before)).queryItems(QUrl::FullyDecoded);
    QSet<QString> sorts;
    for (const QString &href : hrefs) {
        QVERIFY(href.contains(u'&'));
        const QUrl link(href);
        QCOMPARE(link.host(), QUrl(before).host());
        const QList<QPair<QString, QString>> items = QUrlQuery(link).queryItems(QUrl::FullyDecoded);
        QCOMPARE(items.size(), ownItems.size());
        // Compared by position: the items must keep their order as well as their values, with the
        // sort item alone differing from the page's own.
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i].first, ownItems[i].first);
            if (items[i].first == QLatin1String("sort")) {
                QVERIFY(items[i].second != ownItems[i].second);
                sorts.insert(items[i].second);
            } else {
                QCOMPARE(items[i].second, ownItems[i].second);
            }
        }
    }
    // A set, so two links leading to the same order would leave only one entry.
    QCOMPARE(sorts.size(), 2);
    QCOMPARE(page.count("aria-current"), 1);
    QVERIFY(page.contains("<a aria-current=\"true\">"));
}

void TestResultPage::searchBaseNeedsRequest()
{
    const QString error = QStringLiteral("ERROR 0x77492350");
    // Both an empty address and one of a book lack a search request, without which there is no
    // query to sort; the same error is expected for them.
    QCOMPARE(failure([&] { m_creator->getSearchBase(UrlCreatorImpl(), nullptr); }), error);
    const UrlCreatorImpl book = address(QStringLiteral("kestrova://openbook.ru/Book-100/Section-1.1"));
    QCOMPARE(failure([&] { m_creator->getSearchBase(book, nullptr); }), error);
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the output of
// moc has to be included after it.
KESTROVA_TEST_MAIN(TestResultPage)
#include "tst_resultpage.moc"
