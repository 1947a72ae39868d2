// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"

#include "common/TestMain.h"

#include "ThreadLibrary.h"

#include "core/BookBase.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/Person.h"
#include "indexing/BookIndexDocuments.h"
#include "indexing/CachedDocument.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/RussianAnalyzer.h"
#include "pages/ArchiBookInfo.h"
#include "pages/UrlCreatorImpl.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchStatus.h"
#include "search/NameMatches.h"
#include "search/NameMatching.h"
#include "search/SearchStatus.h"

#include <QRegularExpression>

namespace {

using KC = KestrovaConstants;
using namespace LibraryFixture;

constexpr int g_bookless = 12; // an author by role and name, without a single book

// The library of the fixture with the cases name matching has to tell apart: an author without books, an
// article that lists a Russian edition the library lacks, a passage whose English text is missing, a passage
// the English edition numbers differently, and a Sanskrit book of the same work holding that passage.
void adjustLibrary(KestrovaDB &db)
{
    // The person gets the name as written and its normalised form, so the name itself is there to
    // be looked up. authorMatches expects no match for this query, which shows that an author with
    // no books is left out of the results.
    db.exec(QStringLiteral("INSERT INTO Persons(id, slug, roles, spiritalName_ru, spiritalNameLC_ru) "
                           "VALUES(%1, 'nikto', 'author;', 'Бхакти Никто', '%2')")
                .arg(g_bookless)
                .arg(KestrovaText::normalizeText(KC::Russian, QStringLiteral("Бхакти Никто"))));
    // The language list now promises a Russian edition that has no row behind it. Both
    // authorMatches and bookNameMatches expect book 103 in English alone, so editions have to come
    // from the rows found and not from this list.
    db.exec(QStringLiteral("UPDATE BookBase SET languages='en;ru;' WHERE id=%1").arg(g_article));
    // The section row stays and only its text goes. The lookup of "ШБ 2/4-6" must therefore drop
    // English because the part is missing, even though a section is still there to be found.
    db.exec(QStringLiteral("DELETE FROM BookParts1 WHERE sectionCode='2.4-6'"));
    // The slug is what ties a passage to its counterpart in another edition. With "12/5-7-en" in
    // English against "12/5-7" in Russian, the pair no longer meets, and shortNameMatches expects
    // a warning for language 1 instead of an English section.
    db.exec(QStringLiteral("UPDATE BookSections1 SET slug='12/5-7-en' WHERE bookId=%1 AND code='12.5–7'")
                .arg(g_gitaBook));
    // The Sanskrit section keeps its own code, st1.1, and shares only the slug with the Russian
    // passage. This is why the expected editions of "БГ 12/5-7" are "101:ru 102:st".
    db.exec(QStringLiteral("UPDATE BookSections3 SET slug='12/5-7' WHERE bookId=%1 AND code='st1.1'")
                .arg(g_sanskritBook));
}

// Builds the smallest document the short-name search can hit: two stored identifiers to read back
// and a name to search by. The ids are indexed as single unanalysed terms, while the short name
// goes through the writer's analyzer and is found by its tokens.
Lucene::DocumentPtr handMadeDocument(const std::wstring &bookId, const std::wstring &code,
                                     const std::wstring &shortName)
{
    const Lucene::DocumentPtr document = Lucene::newLucene<Lucene::Document>();
    document->add(Lucene::newLucene<Lucene::Field>(BookFieldName::bookId, bookId, Lucene::Field::STORE_YES,
                                                   Lucene::Field::INDEX_NOT_ANALYZED));
    // An empty code leaves the field out altogether instead of storing an empty value.
    // malformedInput depends on such a document.
    if (!code.empty())
        document->add(Lucene::newLucene<Lucene::Field>(BookFieldName::sectionCode, code, Lucene::Field::STORE_YES,
                                                       Lucene::Field::INDEX_NOT_ANALYZED));
    document->add(Lucene::newLucene<Lucene::Field>(FTFieldName::shortName, shortName, Lucene::Field::STORE_YES,
                                                   Lucene::Field::INDEX_ANALYZED));
    return document;
}

// The Russian full-text index of books 100 and 101 as the indexer writes it, each section's short name made
// from the book's pattern ("ШБ 1/1/1", "БГ 12/5-7"); section 1.1.1 has two paragraphs. Besides: a passage
// of a book the library no longer holds, and a document that lost its section code.
Lucene::IndexReaderPtr buildRussianIndex(const std::shared_ptr<KestrovaDB> &db, const Lucene::AnalyzerPtr &analyzer)
{
    // The index lives in memory. The reader returned at the end keeps the directory alive, so the
    // local pointer may go out of scope.
    const auto directory = Lucene::newLucene<Lucene::RAMDirectory>();
    // The analyzer passed here is the one the tests later hand to each status, so that indexed
    // names and typed queries break into the same tokens. The unlimited field length keeps long
    // texts from being cut off.
    const auto writer = Lucene::newLucene<Lucene::IndexWriter>(directory, analyzer, true,
                                                               Lucene::IndexWriter::MaxFieldLengthUNLIMITED);
    // One document object serves both books. Handing it on is fine because addDocument has taken
    // in the content by the time it returns.
    CachedDocument document;
    document.init();
    const std::pair<int, const char *> patterns[] = {{g_bhagavatamBook, "ШБ :section_slug"},
                                                     {g_gitaBook, "БГ :section_slug"}};
    for (const auto &[bookId, pattern] : patterns) {
        const std::shared_ptr<BookInfo> info = db->selectBookInfo(bookId, KC::Russian);
        // The pattern is set on the loaded record only and the database keeps its own value. It
        // must be in place before the documents are emitted, since the short names are made from
        // it.
        info->searchMacrosSection = QString::fromUtf8(pattern);
        const std::vector<std::shared_ptr<BookSection>> sections = db->selectBookSections(bookId, KC::Russian);
        // Runs parallel to sections: one part is pushed for each section, in the same order, so
        // that equal positions belong together.
        std::vector<std::shared_ptr<BookPart>> parts;
        for (const std::shared_ptr<BookSection> &section : sections) {
            parts.push_back(db->selectBookPart(section->code, KC::Russian, true));
            // The second paragraph gives section 1.1.1 more than one indexed document with the
            // same short name. The query "ШБ 1/1/1" then hits the section repeatedly, and
            // shortNameMatches checks that it is still reported once.
            if (section->code == QLatin1String("1.1.1"))
                parts.back()->entities.push_back(
                    std::make_shared<const BookEntity>(BookEntity::Literary, std::map<QString, QString>{},
                                                       std::vector<QString>{QStringLiteral("<p>второй</p>")}));
        }
        // The first callback has nothing to do here. The second receives each finished document
        // and writes it at once, ignoring the string passed with it.
        emitBookIndexDocuments(
            KC::Russian, document, db->selectBookBase(bookId), info, sections, parts, [] {},
            [&](const Lucene::DocumentPtr &filled, const std::wstring &) { writer->addDocument(filled); });
    }
    // It carries the same short name as the real verse, so "ШБ 1/1/1" hits it too. The expected
    // result names book 100 alone, which means a hit whose book cannot be found is passed over
    // without an error.
    writer->addDocument(handMadeDocument(L"999", L"1.1.1", L"ШБ 1/1/1"));
    // Book 100 does exist, so the missing code is the one thing wrong with this hit. The name "ШБ
    // 9/9" is used by no expected match and keeps the document out of the other tests' results.
    writer->addDocument(handMadeDocument(L"100", std::wstring(), L"ШБ 9/9"));
    // Closing commits the documents. The reader opened next sees only what was committed before it
    // was opened, so the order matters.
    writer->close();
    return Lucene::IndexReader::open(directory, true);
}

// The scope fields keep the values the constructor gives them. scopedRequestNamesNothing fills
// them in afterwards, before it makes a status from the settings.
std::shared_ptr<FTSearchSettings> request(KC::Language language, const QString &query)
{
    return std::make_shared<FTSearchSettings>(language, ContentType(false, false, false), query);
}

QString shortCode(KC::Language language)
{
    return KC::languageToShortString(language);
}

// Gives a line such as "101:en,ru=Bhagavad-gītā As It Is". Editions are written in the order the
// match holds them, so comparing the text checks their order as well. The last two values go in
// with one call, so a percent sign in a language list or a title is not taken for a placeholder.
QString describe(const AuthorMatch::BookGroup &group)
{
    QStringList languages;
    for (const BookEdition &edition : group.items)
        languages << shortCode(edition.bookInfo->language);
    return QStringLiteral("%1:%2=%3").arg(group.bookId).arg(languages.join(QLatin1Char(',')), group.name);
}

// The total counts editions and not books. For the fixture's author the text is "7 en=3 ru=2
// st=2": four books with 3, 2, 1 and 1 editions make 7, and the three languages add up to the same
// number.
QString describeCounts(const AuthorMatch &match)
{
    QString text = QString::number(match.booksCount);
    for (const auto &[language, count] : match.booksCountByLanguage)
        text += QStringLiteral(" %1=%2").arg(shortCode(language)).arg(count);
    return text;
}

// Writes four fields divided by bars: book id, sections by language, title, and editions of the
// work. A match whose book belongs to no work has a null archiBookInfo, and its text ends in a
// bare bar, as in "100|ru:2 en:2|Том 9 • Песнь вторая|".
QString describe(const ShortNameMatch &match)
{
    QStringList sections;
    for (const ShortNameMatch::LanguageSection &entry : match.sections)
        sections << shortCode(entry.language) + QLatin1Char(':') + entry.section->code;
    QStringList editions;
    if (match.archiBookInfo) {
        for (const ArchiBookInfoItem &item : match.archiBookInfo->items) {
            QStringList languages;
            for (const KC::Language language : item.languages)
                languages << shortCode(language);
            editions << QStringLiteral("%1:%2").arg(item.bookInfo->id).arg(languages.join(QLatin1Char(',')));
        }
    }
    return QStringLiteral("%1|%2|%3|%4")
        .arg(QString::number(match.bookBase->id), sections.join(QLatin1Char(' ')), match.title,
             editions.join(QLatin1Char(' ')));
}

// A status for records put together by hand: no request of its own, no library fingerprint.
class PlainStatus : public SearchStatus
{
public:
    // The base class gets a null request, so this status suits only results that are filled by
    // hand and asked about book ids, as in booksNamedByMatches.
    PlainStatus()
        : SearchStatus(nullptr)
    {
    }
    KC::SearchType searchType() const override { return KC::FullText; }
};

} // namespace

// What a full-text query names besides its text hits: which lookups its shape calls for, and the author,
// book-name and short-name matches they find in a small library and a Russian index built as the indexer
// builds it.
class TestNameMatching : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void queryShapeChoosesLookups_data();
    void queryShapeChoosesLookups();
    void authorMatches_data();
    void authorMatches();
    void bookNameMatches_data();
    void bookNameMatches();
    void shortNameMatches_data();
    void shortNameMatches();
    void scopedRequestNamesNothing_data();
    void scopedRequestNamesNothing();
    void booksNamedByMatches_data();
    void booksNamedByMatches();
    void malformedInput();

private:
    // Each call makes a fresh status, so no search id is carried over from one search to the next.
    // The analyzer is set by hand because no query is parsed on this path, and a short-name search
    // throws without it.
    std::shared_ptr<FTSearchStatus> status(const std::shared_ptr<FTSearchSettings> &settings) const
    {
        auto status = std::make_shared<FTSearchStatus>(settings, m_reader);
        status->analyzer = m_analyzer;
        return status;
    }

    std::unique_ptr<ThreadLibrary> m_library;
    Lucene::AnalyzerPtr m_analyzer;
    Lucene::IndexReaderPtr m_reader;
    Lucene::IndexSearcherPtr m_searcher;
};

void TestNameMatching::initTestCase()
{
    // The library comes first: the index is built from the database of this thread, and it has to
    // see the changes adjustLibrary makes.
    m_library = std::make_unique<ThreadLibrary>(adjustLibrary);
    m_analyzer = Lucene::newLucene<kestrova::RussianAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT);
    m_reader = buildRussianIndex(KestrovaDB::getThreadDB(), m_analyzer);
    m_searcher = Lucene::newLucene<Lucene::IndexSearcher>(m_reader);
}

void TestNameMatching::cleanupTestCase()
{
    // A searcher made from an existing reader does not close that reader, so both are closed here,
    // the searcher first. The library goes last.
    m_searcher->close();
    m_reader->close();
    m_library.reset();
}

// The rows mark each limit from both sides. Author and book-name lookups need four letters,
// counted over the whole query: "dasa" passes, "das" does not, and "a bc de fg hi" does. Authors
// allow five words and book names ten. Short names need letters and a digit in at most three
// words.
void TestNameMatching::queryShapeChoosesLookups_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("lookups"); // a: authors, b: book names, s: short names

    QTest::newRow("one word of seven letters") << "Gopalas" << "ab";
    QTest::newRow("four letters") << "dasa" << "ab";
    QTest::newRow("three letters") << "das" << "";
    QTest::newRow("Cyrillic letters") << "Гопала" << "ab";
    QTest::newRow("two letters, a blank, a digit") << "bg 2" << "s";
    QTest::newRow("Cyrillic abbreviation and a verse") << "ШБ 1.1.1" << "s";
    // Four words are one too many for a short name, though letters and digits are both present.
    // The next row, with two words, passes all three tests.
    QTest::newRow("two names and two numbers") << "bhakti dasa 12 13" << "ab";
    QTest::newRow("name and a number") << "gopala 12" << "abs";
    QTest::newRow("five words") << "a bc de fg hi" << "ab";
    QTest::newRow("six words of letters") << "one two three four five six" << "b";
    QTest::newRow("ten words") << "a b c d e f g h i j" << "b";
    QTest::newRow("eleven words") << "a b c d e f g h i j k" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks only") << "  " << "";
    QTest::newRow("digits only") << "12 13" << "";
    QTest::newRow("three words") << "sb 1 2" << "s";
    // Words are counted by the blanks between them, so the empty piece after the last blank makes
    // four. The two letters are too few for a name lookup, and nothing is left to search.
    QTest::newRow("a trailing blank is one more word") << "sb 1 2 " << "";
    QTest::newRow("Arabic-Indic digit") << QStringLiteral("bg \u0663") << "s";
    QTest::newRow("Devanagari digit") << QStringLiteral("bg \u0967") << "s";
    // Unicode classes the superscript as a number but not as a decimal digit, unlike the digits of
    // the two rows before it.
    QTest::newRow("superscript two is no decimal digit") << QStringLiteral("bg \u00b2") << "";
    // The operator words count only when they stand alone. The three rows with "and", "or" and
    // "not" would otherwise be ordinary names.
    QTest::newRow("and inside a word") << "bhakti android" << "ab";
    QTest::newRow("hyphen and dot") << "gopala-dasa 1.2" << "abs";
    QTest::newRow("and") << "gopala and dasa" << "";
    QTest::newRow("AND in capitals") << "gopala AND dasa" << "";
    QTest::newRow("or") << "gopala or 12" << "";
    QTest::newRow("not") << "gopala not 12" << "";
    // Without the added character the query is "gopala 12", which calls for all three lookups. The
    // single operator character is therefore what turns them all off.
    for (const char *character : {"\"", "'", "%", "&", "*", "?", "|"})
        QTest::addRow("operator %s", character) << QStringLiteral("gopala%1 12").arg(QLatin1String(character)) << "";
}

void TestNameMatching::queryShapeChoosesLookups()
{
    QFETCH(QString, query);
    QFETCH(QString, lookups);

    const NameMatching::Searches searches = NameMatching::chooseSearches(query);
    QString chosen;
    if (searches.authors)
        chosen += QLatin1Char('a');
    if (searches.bookNames)
        chosen += QLatin1Char('b');
    if (searches.shortNames)
        chosen += QLatin1Char('s');
    QCOMPARE(chosen, lookups);
    // The summary has to agree with the three flags: true as soon as one of them is set, and false
    // for the rows with an empty column.
    QCOMPARE(searches.any(), !lookups.isEmpty());
}

// The groups column holds the describe() texts of the author's books joined by bars, and counts
// holds the describeCounts() text. Empty columns mean that no author is expected.
void TestNameMatching::authorMatches_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("groups");
    QTest::addColumn<QString>("counts");

    // Books 102 and 103 have no Russian title and fall back to the one they have. The request's
    // language changes the titles but not the books or the counts: the English row below has the
    // same ids, languages and numbers.
    QTest::newRow("Russian: titles in Russian where the book has one")
        << int(KC::Russian) << "Шри Гопала Даса"
        << "100:en,ru,st=Шримад-Бхагаватам. Песнь 1|101:en,ru=Бхагавад-гита как она есть|102:st=Gītā-mūla|"
           "103:en=Notes of a Life"
        << "7 en=3 ru=2 st=2";
    QTest::newRow("English, typed without diacritics")
        << int(KC::English) << "sri gopala dasa"
        << "100:en,ru,st=Śrīmad-Bhāgavatam. Canto 1|101:en,ru=Bhagavad-gītā As It Is|102:st=Gītā-mūla|"
           "103:en=Notes of a Life"
        << "7 en=3 ru=2 st=2";
    QTest::newRow("an author without books") << int(KC::Russian) << "Бхакти Никто" << QString() << QString();
    // This is the end of the name "Шри Гопала Даса", which the first row finds. A part of an
    // author's name is not enough for a match.
    QTest::newRow("nobody of that name") << int(KC::Russian) << "Гопала Даса" << QString() << QString();
}

void TestNameMatching::authorMatches()
{
    QFETCH(int, language);
    QFETCH(QString, query);
    QFETCH(QString, groups);
    QFETCH(QString, counts);

    // On a thread of its own, as on the pool: the connection is that thread's.
    const std::shared_ptr<FTSearchStatus> searchStatus = status(request(KC::Language(language), query));
    std::shared_ptr<FTSearchResults> results;
    // The result is handed out through the captured pointer. The checks below rely on the helper
    // returning only after the search has ended.
    kestrova::test::runOnOtherThread(
        [&] { results = NameMatching::searchByNameAuthorsEtc(searchStatus, m_searcher); });

    QVERIFY(results->searchId > 0);
    // The search writes its id back into the status. The links checked below carry the same id,
    // which ties an opened book to this search.
    QCOMPARE(searchStatus->searchId, results->searchId);
    if (groups.isEmpty()) {
        QVERIFY(results->authorMatches.empty());
        return;
    }
    QCOMPARE(results->authorMatches.size(), size_t(1));
    const AuthorMatch &match = *results->authorMatches.front();
    QCOMPARE(match.person->id, g_author);
    QCOMPARE(match.url.catalogTab, KC::Authors);
    QCOMPARE(match.url.getAuthorId(), g_author);
    QCOMPARE(match.url.language(), KC::Language(language));
    QCOMPARE(match.url.searchId, results->searchId);
    QCOMPARE(describeCounts(match), counts);

    QStringList described;
    for (const AuthorMatch::BookGroup &group : match.books) {
        described << describe(group);
        for (const BookEdition &edition : group.items) {
            // Each edition opens the book's cover in its own language, keeping the search.
            QCOMPARE(edition.url.language(), edition.bookInfo->language);
            QCOMPARE(edition.url.getBookId(), group.bookId);
            QCOMPARE(edition.url.queryType, UrlCreator::OpenBookCover);
            QCOMPARE(edition.url.searchId, results->searchId);
        }
    }
    QCOMPARE(described.join(QLatin1Char('|')), groups);
}

void TestNameMatching::bookNameMatches_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("bookId");
    QTest::addColumn<QString>("otherLanguages");
    QTest::addColumn<int>("archiBookCount");

    // otherLanguages leaves out the language asked for, so a Russian match on a book in three
    // languages lists "en st". A bookId of 0 stands for no match.
    QTest::newRow("book in three languages") << int(KC::Russian) << "Том 9" << g_bhagavatamBook << "en st" << 0;
    // The count leaves out the matched book itself: two books of the work give 1, and a book that
    // belongs to no work gives 0.
    QTest::newRow("one of two books of a work") << int(KC::English) << "Volume 10" << g_gitaBook << "ru" << 1;
    // One word of "Notes of a Life" finds the book, whatever its case. The Russian edition that
    // the book lists has no row and must not appear among the other languages.
    QTest::newRow("listed language without a row") << int(KC::English) << "notes" << g_article << "" << 0;
    QTest::newRow("title of another language") << int(KC::English) << "Том 9" << 0 << "" << 0;
}

void TestNameMatching::bookNameMatches()
{
    QFETCH(int, language);
    QFETCH(QString, query);
    QFETCH(int, bookId);
    QFETCH(QString, otherLanguages);
    QFETCH(int, archiBookCount);

    const std::shared_ptr<FTSearchStatus> searchStatus = status(request(KC::Language(language), query));
    const std::shared_ptr<FTSearchResults> results = FTSearchResults::create(searchStatus);
    // Called directly and not through searchByNameAuthorsEtc, because "Том 9" has only three
    // letters and chooseSearches would not ask for book names. The direct call also needs results
    // created beforehand, which it fills.
    NameMatching::searchByName(KestrovaDB::getThreadDB(), searchStatus, results);

    if (bookId == 0) {
        QVERIFY(results->bookNameMatches.empty());
        return;
    }
    QCOMPARE(results->bookNameMatches.size(), size_t(1));
    const BookNameMatch &match = *results->bookNameMatches.front();
    QCOMPARE(match.bookBase->id, bookId);
    QCOMPARE(match.bookInfo->id, bookId);
    QCOMPARE(match.bookInfo->language, KC::Language(language));
    QCOMPARE(match.url.getBookId(), bookId);
    QCOMPARE(match.url.language(), KC::Language(language));
    QCOMPARE(match.url.searchId, results->searchId);
    QCOMPARE(match.archiBookCount, archiBookCount);
    QCOMPARE(match.authors.size(), size_t(1));
    QCOMPARE(match.authors.front()->id, g_author);
    QVERIFY(!match.authors.front()->spiritualName.getByLanguageOrAny(KC::Language(language)).isEmpty());

    QStringList described;
    for (const BookNameMatch::OtherLanguage &other : match.otherLanguages) {
        described << shortCode(other.language);
        QCOMPARE(other.bookInfo->id, bookId);
        QCOMPARE(other.bookInfo->language, other.language);
        QCOMPARE(other.url.language(), other.language);
        QCOMPARE(other.url.getBookId(), bookId);
        QCOMPARE(other.url.searchId, results->searchId);
    }
    // The joined text checks the order of the other languages too, and an empty one proves that
    // there are none.
    QCOMPARE(described.join(QLatin1Char(' ')), otherLanguages);
}

void TestNameMatching::shortNameMatches_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("matches"); // book|sections by language|title|editions of the work
    QTest::addColumn<QString>("warning");

    QTest::newRow("two paragraphs of one section, the book of no work")
        << "ШБ 1/1/1"
        << QStringList{"100|ru:1.1.1 en:1.1.1|Том 9 • Песнь первая • Вопросы мудрецов • Текст 1|"} << QString();
    // Section 2 is expected alone, although the index also holds "ШБ 2/4-6" from the same part of
    // the book. A short name has to match as a whole and not by its beginning.
    QTest::newRow("a top-level section") << "ШБ 2"
                                         << QStringList{"100|ru:2 en:2|Том 9 • Песнь вторая|"} << QString();
    QTest::newRow("the other language's text is missing")
        << "ШБ 2/4-6" << QStringList{"100|ru:2.4-6|Том 9 • Песнь вторая • Тексты 4–6|"} << QString();
    // English drops out of both the sections and the editions of book 101, since its slug no
    // longer agrees. Book 102 is listed through the shared slug, and the missing counterpart costs
    // a warning but not the match.
    QTest::newRow("the other edition numbers the passage differently, a work with editions")
        << "БГ 12/5-7" << QStringList{"101|ru:12.5–7|том 10 • Глава двенадцатая • Тексты 5–7|101:ru 102:st"}
        << "Short name search: no corresponding section in language 1: Corresponding section is unavailable";
    // Two letters, a blank and a digit pass chooseSearches, but the open bracket is not valid
    // query syntax. The search has to warn and return no matches instead of throwing.
    QTest::newRow("a text only the program's parser takes") << "ШБ (1" << QStringList()
                                                            << "Short name search: query not parsed";
}

void TestNameMatching::shortNameMatches()
{
    QFETCH(QString, query);
    QFETCH(QStringList, matches);
    QFETCH(QString, warning);

    // Registering the message also makes the test fail if it never comes. The text is escaped to
    // be taken literally, and as a pattern it may stand anywhere within the logged line.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    const std::shared_ptr<FTSearchStatus> searchStatus = status(request(KC::Russian, query));
    const std::shared_ptr<FTSearchResults> results = NameMatching::searchByNameAuthorsEtc(searchStatus, m_searcher);

    // The search reads where each match lies and makes no block; a block made later lies there too.
    QCOMPARE(results->shortNameMatches.madeCount(), std::size_t(0));
    for (std::size_t i = 0; i < results->shortNameMatches.size(); ++i) {
        const ShortNamePlace &place = results->shortNameMatches.place(i);
        const ShortNamePlace made = ShortNamePlace::of(*results->shortNameMatches.at(i));
        QCOMPARE(place.bookId, made.bookId);
        QCOMPARE(place.sectionCode, made.sectionCode);
        QCOMPARE(place.bookBase, made.bookBase);
        QVERIFY(place.editions == made.editions);
        QVERIFY(place.editionsInLanguage == made.editionsInLanguage);
    }
    // Asking for each match once makes exactly one block for each. The loop that follows runs over
    // matches that are already made.
    QCOMPARE(results->shortNameMatches.madeCount(), results->shortNameMatches.size());

    QStringList described;
    for (const std::shared_ptr<const ShortNameMatch> &match : results->shortNameMatches) {
        described << describe(*match);
        QCOMPARE(match->bookInfo->language, KC::Russian);
        // The first section is the one in the language of the request, and the link opens that
        // one.
        QCOMPARE(match->url.getSectionCode(), match->sections.front().section->code);
        QCOMPARE(match->url.language(), KC::Russian);
        QCOMPARE(match->url.queryType, UrlCreator::OpenBook);
        QCOMPARE(match->url.searchId, results->searchId);
        for (const ShortNameMatch::LanguageSection &entry : match->sections) {
            // A language is listed only if its text was found, so the part is never null here and
            // belongs to the same section.
            QVERIFY(entry.part);
            QCOMPARE(entry.part->sectionCode, entry.section->code);
        }
        if (match->archiBookInfo) {
            for (const ArchiBookInfoItem &item : match->archiBookInfo->items)
                QCOMPARE(item.url->searchId, results->searchId);
        }
    }
    QCOMPARE(described, matches);
}

// The scope columns are copied into the request as they stand, with 0 and empty lists meaning no
// limit. Any scope brings matches to 0, even one that contains the verse, because the combined
// search names nothing within a scope. verseInScope tells what the short-name search finds when
// called directly.
void TestNameMatching::scopedRequestNamesNothing_data()
{
    QTest::addColumn<int>("searchInBook");
    QTest::addColumn<std::vector<int>>("categories");
    QTest::addColumn<std::vector<int>>("books");
    QTest::addColumn<QStringList>("sections");
    QTest::addColumn<int>("matches"); // of each kind that the query calls for, without a scope
    // Short names looked up on their own keep to the scope: verse 1.1.1 of book 100 (category 2) is in it.
    QTest::addColumn<bool>("verseInScope");

    QTest::newRow("whole library") << 0 << std::vector<int>{} << std::vector<int>{} << QStringList() << 1 << true;
    QTest::newRow("in the verse's book")
        << g_bhagavatamBook << std::vector<int>{} << std::vector<int>{} << QStringList() << 0 << true;
    QTest::newRow("in another book") << g_gitaBook << std::vector<int>{} << std::vector<int>{} << QStringList() << 0
                                     << false;
    QTest::newRow("in the verse's category")
        << 0 << std::vector<int>{g_bhagavatam} << std::vector<int>{} << QStringList() << 0 << true;
    QTest::newRow("in another category")
        << 0 << std::vector<int>{g_gita} << std::vector<int>{} << QStringList() << 0 << false;
    QTest::newRow("in books") << 0 << std::vector<int>{} << std::vector<int>{g_gitaBook, g_bhagavatamBook}
                              << QStringList() << 0 << true;
    // Naming section 1.1 does not take in verse 1.1.1 below it, so even the direct search finds
    // nothing.
    QTest::newRow("in the parent section")
        << 0 << std::vector<int>{} << std::vector<int>{} << QStringList{"1.1"} << 0 << false;
}

void TestNameMatching::scopedRequestNamesNothing()
{
    QFETCH(int, searchInBook);
    QFETCH(std::vector<int>, categories);
    QFETCH(std::vector<int>, books);
    QFETCH(QStringList, sections);
    QFETCH(int, matches);
    QFETCH(bool, verseInScope);

    // An author's name, and then a verse.
    const std::shared_ptr<FTSearchSettings> settings = request(KC::Russian, QStringLiteral("Шри Гопала Даса"));
    settings->searchInBook = searchInBook;
    settings->categories = categories;
    settings->books = books;
    settings->sections = sections;
    const std::shared_ptr<FTSearchResults> results = NameMatching::searchByNameAuthorsEtc(status(settings), m_searcher);
    QCOMPARE(int(results->authorMatches.size()), matches);
    // The author's name is no book title, and without a digit it does not call for short names.
    // These two lists stay empty in the unscoped row as well.
    QVERIFY(results->bookNameMatches.empty());
    QVERIFY(results->shortNameMatches.empty());

    const std::shared_ptr<FTSearchSettings> verse = request(KC::Russian, QStringLiteral("ШБ 1/1/1"));
    verse->searchInBook = searchInBook;
    verse->categories = categories;
    verse->books = books;
    verse->sections = sections;
    const std::shared_ptr<FTSearchStatus> verseStatus = status(verse);
    QCOMPARE(int(NameMatching::searchByNameAuthorsEtc(verseStatus, m_searcher)->shortNameMatches.size()), matches);

    const std::shared_ptr<FTSearchResults> direct = FTSearchResults::create(verseStatus);
    // Going past the combined search shows that searchByShortName applies the scope to its own
    // hits. With book 100 as the scope, the combined search gives 0 and this call gives 1.
    NameMatching::searchByShortName(KestrovaDB::getThreadDB(), m_searcher, verseStatus, direct);
    QCOMPARE(direct->shortNameMatches.size(), size_t(verseInScope ? 1 : 0));
}

// The named column lists ids that must be recognised and notNamed ids that must not be. Neither
// has to be complete. The 0 in the first two rows makes sure that an unset id does not pass for a
// named book.
void TestNameMatching::booksNamedByMatches_data()
{
    QTest::addColumn<QString>("matches"); // a: author of 103, b: book name 100, s: short name in 101
    QTest::addColumn<QList<int>>("named");
    QTest::addColumn<QList<int>>("notNamed");

    QTest::newRow("no matches") << "" << QList<int>{} << QList<int>{100, 101, 0};
    QTest::newRow("only an author match") << "a" << QList<int>{103} << QList<int>{100, 101, 0};
    QTest::newRow("only a book name") << "b" << QList<int>{100} << QList<int>{101, 103};
    QTest::newRow("a short name: its book, the books its record lists and the work's editions")
        << "s" << QList<int>{101, 104, 105, 102} << QList<int>{100, 103};
    QTest::newRow("all three") << "abs" << QList<int>{100, 101, 102, 103} << QList<int>{106};
}

void TestNameMatching::booksNamedByMatches()
{
    QFETCH(QString, matches);
    QFETCH(QList<int>, named);
    QFETCH(QList<int>, notNamed);

    const std::shared_ptr<FTSearchResults> results = FTSearchResults::create(std::make_shared<PlainStatus>());
    if (matches.contains(QLatin1Char('a'))) {
        auto author = std::make_shared<AuthorMatch>();
        // The group has an id and no editions, which is enough for the book to count as named.
        author->books.push_back({g_article, QStringLiteral("Notes"), {}});
        results->addAuthorMatch(author);
    }
    if (matches.contains(QLatin1Char('b'))) {
        auto book = std::make_shared<BookNameMatch>();
        auto base = std::make_shared<BookBase>();
        base->id = g_bhagavatamBook;
        book->bookBase = base;
        results->addBookNameMatch(book);
    }
    // One short-name match names four books by three routes: 101 is its own, 104 and 105 come from
    // the lists of its record, and 102 from the editions of the work. Each record is filled in
    // before it is added.
    if (matches.contains(QLatin1Char('s'))) {
        auto passage = std::make_shared<ShortNameMatch>();
        auto base = std::make_shared<BookBase>();
        base->id = g_gitaBook;
        base->relatedBooks = {104};
        base->otherPublications = {105};
        passage->bookBase = base;
        auto editions = std::make_shared<ArchiBookInfo>(nullptr);
        auto edition = std::make_shared<BookInfo>();
        edition->id = g_sanskritBook;
        // The edition has no link. Only the book's id matters for this question.
        editions->items.emplace_back(edition, std::vector<KC::Language>{KC::Sanskrit}, nullptr);
        passage->archiBookInfo = editions;
        results->addShortNameMatch(passage);
    }

    for (const int bookId : named)
        QVERIFY2(results->isAuthorOrBookNameOrShortNameMatch(bookId), qPrintable(QString::number(bookId)));
    for (const int bookId : notNamed)
        QVERIFY2(!results->isAuthorOrBookNameOrShortNameMatch(bookId), qPrintable(QString::number(bookId)));

    // Matches taken over by a re-sorted search name the same books.
    const std::shared_ptr<FTSearchResults> resorted = FTSearchResults::create(std::make_shared<PlainStatus>());
    // The matches arrive here as whole lists and not one by one, so this checks that the named
    // books are worked out on this path as well.
    resorted->setAuthorMatchArray(results->authorMatches);
    resorted->setBookNameMatchArray(results->bookNameMatches);
    resorted->setShortNameMatchArray(results->shortNameMatches);
    for (const int bookId : named)
        QVERIFY(resorted->isAuthorOrBookNameOrShortNameMatch(bookId));
}

void TestNameMatching::malformedInput()
{
    // A status without a full-text request.
    const auto bare = std::make_shared<FTSearchStatus>(nullptr, m_reader);
    // With no request there is no query to choose lookups by, and the search has to throw instead
    // of returning empty results.
    QVERIFY_THROWS_EXCEPTION(Exception, NameMatching::searchByNameAuthorsEtc(bare, m_searcher));

    // An index document that lost its section code.
    try {
        // The message is compared too, so the exception must come from reading the hit and not
        // from some other step. The query has the shape of a short name and reaches the document
        // without a code.
        NameMatching::searchByNameAuthorsEtc(status(request(KC::Russian, QStringLiteral("ШБ 9/9"))), m_searcher);
        QFAIL("a hit without a section code was taken");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Read bookId or section code failed"));
    }

    // A status whose query was never parsed has no analyzer for the short names.
    auto unparsed = std::make_shared<FTSearchStatus>(request(KC::Russian, QStringLiteral("ШБ 1/1/1")), m_reader);
    QVERIFY_THROWS_EXCEPTION(Exception, NameMatching::searchByNameAuthorsEtc(unparsed, m_searcher));
}

// The test class is declared in this source file and uses Q_OBJECT, so the generated moc code has
// to be included after it for the slots to be found and the program to link.
KESTROVA_TEST_MAIN(TestNameMatching)
#include "tst_namematching.moc"
