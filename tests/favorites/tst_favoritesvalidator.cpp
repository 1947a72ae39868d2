/*
 * Tests how a stored favourite is tied to its place in a book: finding a section by slug, filling
 * in section codes and indexes, and comparing a quote with the text its two positions enclose. The
 * slug tests use m_db, a small library copied from a template before each row; the others take a
 * fresh demo library into m_library. There a favourite is usually made first through
 * FavoriteHelper, from the reader's HTML, and then given to a validator, which needs init for a
 * book and language before check. Expected passages are cut from the same HTML, and log lines show
 * which comparison step was reached.
 */
#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "DemoLibrary.h"
#include "LibraryFixture.h"

#include "app/ApplicationServices.h"
#include "core/BookEntity.h"
#include "core/BookPart.h"
#include "core/Favorite.h"
#include "core/KestrovaText.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "database/LibraryTables.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesValidator.h"
#include "pages/BookMngr.h"
#include "pages/HTMLCreator.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using kestrova::test::MessageLog;
using KC = KestrovaConstants;
using namespace LibraryFixture;

namespace {

// A book of the demo library in English and Russian, and one more book.
constexpr int g_book = 1002;
// Its section codes begin with 1003, so a validator set to this book has to refuse codes and
// favourites that belong to g_book.
constexpr int g_otherBook = 1003;
// A section of g_book whose English text the tests replace with one paragraph of character references.
const QString g_entitiesSection = QStringLiteral("1002.1.4");
const QString g_entitiesParagraph =
    QStringLiteral("<p>Salt &amp; pepper &lt;mild&gt; &#8212; to&nbsp;taste.</p>");

// A place in a section's HTML: where the needle starts, moved by delta; no needle is offset 0.
struct Spot
{
    // The section code, such as "1002.1"; its first number is the id of the book.
    QString code;
    // The first occurrence in the section's HTML counts, so a later "<p>" can't be reached with
    // the needle "<p>" alone.
    QString needle;
    // Counted from the first character of the needle, not from its end: with "<p>" a delta of 3
    // lands just behind the tag, and a negative delta lands ahead of the needle.
    int delta = 0;
};

// A section as the reader page has it.
struct ReaderSection
{
    QString html;
    // Place of the section in the book; comparing two of them tells which section comes first.
    quint64 index = 0;
};

// Opens g_book anew on each call, so the HTML owes nothing to what a validator under test keeps.
// The code must name a section of g_book in that language, because the result of the lookup is
// used without a check.
ReaderSection readerSection(const std::shared_ptr<KestrovaDB> &db, KC::Language language, const QString &code)
{
    BookMngr book(db);
    book.openBook(language, g_book);
    const auto item = book.getItem(static_cast<unsigned long>(book.findSection(code)));
    return {ApplicationServices::htmlCreator()->getBookSection(book.bookInfo(), item, nullptr), item->sectionIndex};
}

// The needle must be in the HTML: indexOf gives -1 for an absent one, and the result would be
// delta - 1, a number that looks like a position. check() verifies both needles before it cuts
// anything.
int offsetOf(const QString &html, const Spot &spot)
{
    return spot.needle.isEmpty() ? 0 : int(html.indexOf(spot.needle)) + spot.delta;
}

// What the reader shows of the fragments: the text of each section on lines of its own.
QString shownText(const QStringList &fragments)
{
    QString text;
    for (const QString &fragment : fragments) {
        // A line feed goes in only between sections: none ahead of the first text, and none where
        // the text so far already ends in one, so "a" and "b" give "a\nb" and "a\n" and "b" give
        // the same.
        if (!text.isEmpty() && !text.endsWith(u'\n'))
            text += u'\n';
        text += KestrovaText::getPlainText(fragment, int(fragment.size()));
    }
    return text;
}

} // namespace

// Lets addColumn and QFETCH carry a Spot in a test table. The macro specialises a Qt template, so
// it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Spot)

class TestFavoritesValidator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sectionBySlug_data();
    void sectionBySlug();
    void restoreFavoriteSection_data();
    void restoreFavoriteSection();

    void initForABook_data();
    void initForABook();
    void check_data();
    void check();
    void checkPreconditions_data();
    void checkPreconditions();
    void sectionHtmlOfTheCurrentBook();
    void oneValidatorForTwoLanguages();

private:
    // A favourite made by the favourites service from positions in the reader's HTML; null when refused.
    std::shared_ptr<const Favorite> addFavorite(KC::Language language, const Spot &start, const Spot &end,
                                                const QString &text);

    // Keeps the template file for the whole run; the copies that rows may change live in
    // m_copyDir.
    QTemporaryDir m_dir;
    QString m_template;
    std::unique_ptr<QTemporaryDir> m_copyDir;
    std::shared_ptr<KestrovaDB> m_db;

    std::unique_ptr<DemoLibrary> m_demo;
    // Set by the test itself, not by init(), and needed before the first addFavorite call of a
    // row.
    std::shared_ptr<KestrovaDB> m_library;
    std::unique_ptr<FavoriteHelper> m_helper;
    // Messages from the error receiver. They gather over the whole run and are printed when a
    // favourite was refused.
    QStringList m_errors;
};

void TestFavoritesValidator::initTestCase()
{
    KestrovaText::initTextTables();
    m_template = m_dir.filePath(QStringLiteral("template.db"));
    // Book 200 has two sections under one slug.
    createFile(m_template, [](KestrovaDB &db) {
        addBook(db, 200, KC::Russian, {QStringLiteral("Первый"), QStringLiteral("Второй")});
        // The condition names the book alone, so both sections get the slug 'twice' and a lookup
        // by it can't settle on one.
        db.exec(QStringLiteral("UPDATE BookSections2 SET slug='twice' WHERE bookId=200"));
    });
    m_demo = std::make_unique<DemoLibrary>();
    // A refused favourite comes back from addFavorite as a bare null; the messages caught here are
    // what tells why.
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
}

void TestFavoritesValidator::init()
{
    // Qt Test calls init before every data row, so a row that overwrites stored indexes works on
    // its own copy and the next row starts from the template again.
    m_copyDir = std::make_unique<QTemporaryDir>();
    m_db = openCopy(m_template, m_copyDir->path());
}

void TestFavoritesValidator::cleanup()
{
    // Users go before what they use: the helper was made with m_library, and the database is let
    // go before the directory that holds its file, since some platforms won't remove a file that
    // is still open.
    m_helper.reset();
    m_library.reset();
    m_db.reset();
    m_copyDir.reset();
}

std::shared_ptr<const Favorite> TestFavoritesValidator::addFavorite(KC::Language language, const Spot &start,
                                                                    const Spot &end, const QString &text)
{
    // Made on first use, because m_library exists only once the test has taken its copy. cleanup()
    // drops the helper after each row, so it can't outlive the library it was made for.
    if (!m_helper)
        m_helper = std::make_unique<FavoriteHelper>(m_library, nullptr);
    // Index, HTML and offset come from one reading of the section, so the offset is a position in
    // exactly the HTML that is passed along.
    const auto position = [&](const Spot &spot) {
        const ReaderSection section = readerSection(m_library, language, spot.code);
        return QVariantMap{{QStringLiteral("sectionCode"), spot.code},
                           {QStringLiteral("sectionIndex"), section.index},
                           {QStringLiteral("html"), section.html},
                           {QStringLiteral("offset"), offsetOf(section.html, spot)}};
    };
    // The spy has to be listening before the call, or a signal sent during addFavorite would be
    // missed.
    QSignalSpy added(m_helper.get(), &FavoriteHelper::favoritesAdded);
    m_helper->addFavorite(g_book, language, position(start), position(end), QStringLiteral("Title"),
                          QStringLiteral("Note"), text, QString());
    // No signal, or more than one, counts as a refusal. The caller must test for null, as QVERIFY
    // can't be used in a function that returns a value.
    if (added.size() != 1)
        return nullptr;
    // The signal's first argument is an array of favourites; its front is taken as the one just
    // made.
    return added.first().first().value<FavoriteConstArray>().front();
}

void TestFavoritesValidator::sectionBySlug_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<QString>("slug");
    QTest::addColumn<bool>("withoutStoredIndex");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("error");

    QTest::newRow("stored index") << g_bhagavatamBook << "1/1/2-3" << false << "1.1.2-3" << 3 << QString();
    QTest::newRow("first section") << g_bhagavatamBook << "1" << false << "1" << 0 << QString();
    // Every stored index of the book is set to 0 first, so the expected 5 can only come from the
    // section's place in the book.
    QTest::newRow("no stored index: place in the book") << g_bhagavatamBook << "2/4-6" << true << "2.4-6" << 5
                                                        << QString();
    QTest::newRow("unknown slug") << g_bhagavatamBook << "9/9" << false << QString() << 0
                                  << "Раздел книги не найден! (ERROR 0xE7841469)";
    // The same error as for a slug that exists nowhere: the search keeps to the given book.
    QTest::newRow("slug of another book") << g_gitaBook << "1/1/1" << false << QString() << 0
                                          << "Раздел книги не найден! (ERROR 0xE7841469)";
    // A slug shared by two sections has a message of its own, so the user isn't told that the
    // section is missing.
    QTest::newRow("slug of two sections") << 200 << "twice" << false << QString() << 0
                                          << "Невозможно создать избранное для этого раздела книги!";
}

void TestFavoritesValidator::sectionBySlug()
{
    QFETCH(int, bookId);
    QFETCH(QString, slug);
    QFETCH(bool, withoutStoredIndex);
    QFETCH(QString, code);
    QFETCH(int, index);
    QFETCH(QString, error);
    if (withoutStoredIndex)
        m_db->exec(QStringLiteral("UPDATE BookSections2 SET [index]=0 WHERE bookId=%1").arg(bookId));
    QString foundCode;
    // No row expects 99, so a call that leaves the index unset fails the comparison, even where
    // the right answer is 0.
    unsigned long long foundIndex = 99;
    try {
        FavoritesValidator::getUniqueSectionCodeAndIndex(m_db, KC::Russian, bookId, slug, foundCode, foundIndex);
    } catch (const std::exception &e) {
        // In a row that expects success, error is empty, so an unexpected exception fails here and
        // shows its text.
        QCOMPARE(QString::fromUtf8(e.what()), error);
        return;
    }
    // Getting this far means nothing was thrown, which is right only for a row without an expected
    // error.
    QVERIFY(error.isEmpty());
    QCOMPARE(foundCode, code);
    QCOMPARE(foundIndex, static_cast<unsigned long long>(index));
    // The lookup that returns just the code must agree with the one that also gives the index.
    QCOMPARE(FavoritesValidator::getUniqueSectionCode(m_db, KC::Russian, bookId, slug), code);
}

void TestFavoritesValidator::restoreFavoriteSection_data()
{
    QTest::addColumn<QString>("startSlug");
    QTest::addColumn<QString>("endSlug");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QList<int>>("indexes");
    QTest::newRow("one section") << "1/1/1" << "1/1/1" << QStringList{"1.1.1", "1.1.1"} << QList<int>{2, 2};
    QTest::newRow("two sections") << "1/1/1" << "2/4-6" << QStringList{"1.1.1", "2.4-6"} << QList<int>{2, 5};
}

void TestFavoritesValidator::restoreFavoriteSection()
{
    QFETCH(QString, startSlug);
    QFETCH(QString, endSlug);
    QFETCH(QStringList, codes);
    QFETCH(QList<int>, indexes);
    Favorite favorite;
    favorite.setBookId(g_bhagavatamBook);
    favorite.setLanguage(KC::English);
    favorite.startSelectedPosition().setSectionSlug(startSlug);
    favorite.startSelectedPosition().setOffset(4);
    favorite.endSelectedPosition().setSectionSlug(endSlug);
    favorite.endSelectedPosition().setOffset(9);
    // The favourite comes with slugs and offsets but no codes or indexes; this call has to fill in
    // both for the start and for the end, even when they share a section.
    FavoritesValidator::restoreFavoriteSection(m_db, favorite);
    const SelectedPosition &start = favorite.startSelectedPosition();
    const SelectedPosition &end = favorite.endSelectedPosition();
    QCOMPARE(QStringList({start.sectionCode(), end.sectionCode()}), codes);
    // A missing index turns into 99, which matches no row, so it can't pass for a real one.
    QCOMPARE(QList<int>({int(start.sectionIndex().value_or(99)), int(end.sectionIndex().value_or(99))}), indexes);
    // Offsets and slugs stay as they came.
    QCOMPARE(start.offset(), 4);
    QCOMPARE(end.offset(), 9);
    QCOMPARE(end.sectionSlug(), std::optional<QString>(endSlug));
}

void TestFavoritesValidator::initForABook_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("withoutSections");
    QTest::addColumn<bool>("found");

    QTest::newRow("book in the language") << g_book << int(KC::Russian) << false << true;
    QTest::newRow("language the book lacks") << 1004 << int(KC::Russian) << false << false;
    QTest::newRow("unknown book") << 99999 << int(KC::English) << false << false;
    // Not a missing book but a broken library: the caller must hear of it.
    QTest::newRow("library without its section table") << g_book << int(KC::English) << true << false;
}

void TestFavoritesValidator::initForABook()
{
    QFETCH(int, bookId);
    QFETCH(int, language);
    QFETCH(bool, withoutSections);
    QFETCH(bool, found);
    m_library = m_demo->freshCopy();
    QVERIFY(m_library);
    if (withoutSections)
        m_library->exec(QStringLiteral("DROP TABLE %1").arg(sectionsTable(KC::English)));
    MessageLog log;
    FavoritesValidator validator(m_library);

    if (withoutSections) {
        // With the table gone the query fails, and the DBException has to leave init rather than
        // turn into false, which would read as "no such book".
        QVERIFY_THROWS_EXCEPTION(DBException, validator.init(bookId, KC::Language(language)));
        QCOMPARE(log.count(QtInfoMsg, QStringLiteral("FavoritesValidator: init failed")), 0);
        return;
    }
    // A book that can't be found is an ordinary answer: false, with one info line and no
    // exception.
    QCOMPARE(validator.init(bookId, KC::Language(language)), found);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("FavoritesValidator: init failed: Book info not found")),
             found ? 0 : 1);
}

void TestFavoritesValidator::check_data()
{
    QTest::addColumn<Spot>("start");
    QTest::addColumn<Spot>("end");
    // The sections the passage covers whole, between its first and its last.
    QTest::addColumn<QStringList>("whole");
    // The favourite's quote: "shown" (the reader's text between the positions), "lines as spaces", "nbsp as
    // space", "changed"; the record may then be altered: "swapped offsets", "unknown code".
    QTest::addColumn<QString>("quote");
    QTest::addColumn<QString>("alteration");
    QTest::addColumn<bool>("accepted");
    // The last step the check took: "text", "document", "squeezed", "failed", "error".
    QTest::addColumn<QString>("stage");

    // The delta 3 is the length of "<p>", so this start lies on the first character of the
    // paragraph; the end at 43 leaves 40 characters of HTML between them.
    const Spot paragraphStart{"1002.1", "<p>", 3};
    const Spot paragraphMiddle{"1002.1", "<p>", 43};
    const Spot paragraphTail{"1002.1", "</p>", -30};
    // Starts 20 characters ahead of a paragraph break. The end uses 27, which is the 7 characters
    // of "</p><p>" plus 20, so the passage has 20 characters on each side of the break.
    const Spot breakBefore{"1002.1.1", "</p><p>", -20};
    const Spot breakAfter{"1002.1.1", "</p><p>", 27};
    // Starts on the reference itself, not on a decoded "&", and ends three characters before
    // "</p>", inside "taste.". The offsets count HTML characters, where "&nbsp;" is six long.
    const Spot entitiesStart{g_entitiesSection, "&amp;", 0};
    const Spot entitiesEnd{g_entitiesSection, "</p>", -3};

    QTest::newRow("one section") << paragraphStart << paragraphMiddle << QStringList() << "shown" << QString() << true
                                 << "text";
    QTest::newRow("from the section's start") << Spot{"1002.1", QString(), 0} << paragraphMiddle << QStringList()
                                              << "shown" << QString() << true << "text";
    // The needle is 21 characters long, so 29 ends the passage 8 characters into the text behind
    // "<div>". The section in the middle belongs to the passage as a whole.
    QTest::newRow("three sections") << paragraphTail << Spot{"1002.1.2-3", "type-diacritic\"><div>", 29}
                                    << QStringList{"1002.1.1"} << "shown" << QString() << true << "text";
    // Nothing of the last section is covered, so the passage is the tail of the first one alone.
    // The end still draws a warning, yet the favourite is accepted.
    QTest::newRow("end at offset 0 of the next section")
        << paragraphTail << Spot{"1002.1.1", QString(), 0} << QStringList() << "shown" << QString() << true << "text";
    QTest::newRow("character references") << entitiesStart << entitiesEnd << QStringList() << "shown" << QString()
                                          << true << "text";
    // The first comparison keeps U+00A0 apart from a space. The plain text of a QTextDocument has
    // an ordinary space there, so the quote matches at the second step.
    QTest::newRow("no-break space quoted as a space")
        << entitiesStart << entitiesEnd << QStringList() << "nbsp as space" << QString() << true << "document";
    // Neither of the first two steps accepts a space in place of a line feed; the third compares
    // without line breaks and spaces.
    QTest::newRow("line feeds quoted as spaces") << breakBefore << breakAfter << QStringList() << "lines as spaces"
                                                 << QString() << true << "squeezed";
    QTest::newRow("text changed") << breakBefore << breakAfter << QStringList() << "changed" << QString() << false
                                  << "failed";
    QTest::newRow("end before start") << paragraphStart << paragraphMiddle << QStringList() << "shown"
                                      << "swapped offsets" << false << "failed";
    // The start lies in a later section than the end, so no fragment is expected and the quote has
    // nothing to match.
    QTest::newRow("sections in reverse order") << Spot{"1002.1.2-3", "type-diacritic\"><div>", 29} << paragraphTail
                                               << QStringList() << "shown" << QString() << false << "failed";
    QTest::newRow("unknown section code") << paragraphStart << paragraphMiddle << QStringList() << "shown"
                                          << "unknown code" << false << "error";
}

void TestFavoritesValidator::check()
{
    QFETCH(Spot, start);
    QFETCH(Spot, end);
    QFETCH(QStringList, whole);
    QFETCH(QString, quote);
    QFETCH(QString, alteration);
    QFETCH(bool, accepted);
    QFETCH(QString, stage);

    m_library = m_demo->freshCopy();
    QVERIFY(m_library);
    // One section's text replaced by a paragraph of character references, as a book file may carry them.
    auto part = std::make_shared<BookPart>();
    part->sectionCode = g_entitiesSection;
    part->entities.push_back(std::make_shared<const BookEntity>(BookEntity::Text, std::map<QString, QString>(),
                                                                std::vector<QString>{g_entitiesParagraph}));
    // The section's own parts have to go first, or the new paragraph would stand beside the old
    // text. Both changes come before any HTML of this row is built.
    m_library->exec(QStringLiteral("DELETE FROM %1 WHERE sectionCode='%2'")
                        .arg(partsTable(KC::English), g_entitiesSection));
    m_library->insert(KC::English, {part});

    // The fragments the positions enclose, found in the reader's HTML by the test itself.
    const ReaderSection first = readerSection(m_library, KC::English, start.code);
    const ReaderSection last = readerSection(m_library, KC::English, end.code);
    QVERIFY(first.html.contains(start.needle) && last.html.contains(end.needle));
    // A start is counted in characters of text: it lies right after the text before it, ahead of the tags
    // between, and a start at offset 0 lies after the section's opening tags.
    int from = offsetOf(first.html, start);
    // Takes off the run of tags that ends at the position: with "ab<p>" before it the start moves
    // back by 3 to sit behind "ab", and the fragment then begins with "<p>".
    from -= int(QRegularExpression(QStringLiteral("(<[^>]*>)*$")).match(first.html.left(from)).capturedLength());
    // Zero here means that nothing but tags came before the start. In "<div><p>Text" the start 8
    // first falls to 0 and is then put back to 8, behind the opening tags.
    if (from == 0)
        from = int(QRegularExpression(QStringLiteral("^(<[^>]*>)*")).match(first.html).capturedLength());
    const int to = offsetOf(last.html, end);
    QStringList fragments;
    // Earlier to later section: the rest of the first, the whole ones between, then the head of
    // the last. An end at 0 adds no fragment, not even an empty one, since the lists are compared
    // item by item.
    if (first.index < last.index) {
        fragments << first.html.mid(from);
        for (const QString &code : whole)
            fragments << readerSection(m_library, KC::English, code).html;
        if (to > 0)
            fragments << last.html.left(to);
    } else if (first.index == last.index) {
        // The length is taken from the adjusted start, so tags put back in front don't shift the
        // end. If the first section comes after the last, neither branch runs and the list stays
        // empty.
        fragments << first.html.mid(from, to - from);
    }

    // Positions in reverse enclose nothing; the quote still holds a passage.
    QString text = fragments.isEmpty() ? QStringLiteral("a quoted passage") : shownText(fragments);
    if (quote == QLatin1String("lines as spaces")) {
        // Without a line feed in the passage the replacement would change nothing, and the row
        // would pass without testing its case.
        QVERIFY(text.contains(u'\n'));
        text.replace(u'\n', u' ');
    } else if (quote == QLatin1String("nbsp as space")) {
        QVERIFY(text.contains(QChar::Nbsp));
        text.replace(QChar::Nbsp, u' ');
    } else if (quote == QLatin1String("changed")) {
        // One character in the middle is overwritten, so the length stays the same and only the
        // content can give the change away.
        text[text.size() / 2] = u'#';
    }
    // The service takes the quote as given, altered or not; comparing it with the book is left to
    // the validator.
    const std::shared_ptr<const Favorite> made = addFavorite(KC::English, start, end, text);
    QVERIFY2(made, qPrintable(m_errors.join('\n')));

    // The quote as read from a file, and the record as the library holds it, without its quote.
    auto withQuote = std::make_shared<Favorite>(*made);
    // check() must reach the same verdict for this record, so the quote has to be fetched from the
    // library when the favourite doesn't carry it.
    const std::shared_ptr<Favorite> withoutQuote = m_library->selectFavorite(made->uuid(), {});
    QVERIFY(!withoutQuote->favoriteText());
    // The records are altered only now, after the service made them from real sections. The list
    // copies the pointers, not the favourites, so the checks below see the changes.
    for (const std::shared_ptr<Favorite> &favorite : {withQuote, withoutQuote}) {
        if (alteration == QLatin1String("swapped offsets")) {
            const int startOffset = favorite->startSelectedPosition().offset();
            favorite->startSelectedPosition().setOffset(favorite->endSelectedPosition().offset());
            favorite->endSelectedPosition().setOffset(startOffset);
            // With the end ahead of the start no passage is left, though text keeps the quote that
            // was made from the original positions.
            fragments.clear();
        } else if (alteration == QLatin1String("unknown code")) {
            favorite->startSelectedPosition().setSectionCode(QStringLiteral("1002.9.9"));
            favorite->endSelectedPosition().setSectionCode(QStringLiteral("1002.9.9"));
        }
    }
    const QString uuid = made->uuid().toString();
    const QString searchFailed = QStringLiteral("search text failed. favorite uuid: ") + uuid;

    FavoritesValidator validator(m_library);
    QVERIFY(validator.init(g_book, KC::English));
    // A code that names no section gives no fragments to compare, so that row goes straight to
    // check().
    if (stage != QLatin1String("error")) {
        MessageLog log;
        QCOMPARE(validator.getRawFavoriteText(withQuote), fragments);
        // A position that maps to nothing is said; a passage whose sections come in reverse is merely empty.
        const bool unmapped = (to == 0 && first.index < last.index) || alteration == QLatin1String("swapped offsets");
        // Two cases warn: an end at offset 0 of a later section, and swapped offsets. Reversed
        // sections give an empty passage without a warning.
        QCOMPARE(log.count(QtWarningMsg, searchFailed), unmapped ? 1 : 0);
    }

    // A new log for each favourite keeps the counts apart, so every expected line is counted for
    // one check alone.
    for (const std::shared_ptr<Favorite> &favorite : {withQuote, withoutQuote}) {
        MessageLog log;
        QCOMPARE(validator.check(favorite), accepted);
        // The steps build on one another: "document" means the second comparison was needed, and
        // "squeezed" and "failed" mean both the second and the third were.
        const bool second = stage != QLatin1String("text") && stage != QLatin1String("error");
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("Process favorite text by QTextDocument")), second ? 1 : 0);
        const bool third = stage == QLatin1String("squeezed") || stage == QLatin1String("failed");
        QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Не удалось проверить текст избранного при импорте. Пробуем "
                                                     "выполнить проверку текстов без переносов строк и пробелов")),
                 third ? 1 : 0);
        const QString failed = QStringLiteral("FavoritesValidator: check failed: check favorite(uuid=%1) text error")
                                   .arg(uuid);
        QCOMPARE(log.count(QtInfoMsg, failed), stage == QLatin1String("failed") ? 1 : 0);
        if (stage == QLatin1String("failed")) {
            // The raw line joins the fragments with nothing between them, while the plain-text
            // variant below puts a line feed between sections.
            QCOMPARE(log.count(QtInfoMsg, QStringLiteral("rawFavoriteText: ") + fragments.join(QString())), 1);
            QCOMPARE(log.count(QtInfoMsg, QStringLiteral("favoriteText: ") + text), 1);
            QCOMPARE(log.count(QtInfoMsg, QStringLiteral("kestrovaTextVariant: ") + shownText(fragments)), 1);
            QCOMPARE(log.count(QtInfoMsg, QStringLiteral("textDocumentVariant: ")), 1);
        }
        // An unknown section is not thrown to the caller: check() returns false and leaves one
        // line that names the favourite and the code.
        if (stage == QLatin1String("error")) {
            QCOMPARE(log.count(QtInfoMsg, QStringLiteral("FavoritesValidator: check favorite(uuid=%1) failed: Section "
                                                         "\"1002.9.9\" not found(Error 0x88454170)")
                                              .arg(uuid)),
                     1);
        }
    }
}

void TestFavoritesValidator::checkPreconditions_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("error");
    QTest::newRow("no book set") << 0 << int(KC::InvalidLanguage) << "ERROR 0xF4517950";
    QTest::newRow("favourite of another language") << g_book << int(KC::Russian) << "ERROR 0xF4517951";
    QTest::newRow("favourite of another book") << g_otherBook << int(KC::English) << "ERROR 0xF4517952";
}

void TestFavoritesValidator::checkPreconditions()
{
    QFETCH(int, bookId);
    QFETCH(int, language);
    QFETCH(QString, error);
    m_library = m_demo->freshCopy();
    QVERIFY(m_library);
    // The quote "x" need not match the book, because each row is expected to fail before any text
    // is compared.
    const auto favorite = addFavorite(KC::English, {"1002.1", "<p>", 3}, {"1002.1", "<p>", 20}, QStringLiteral("x"));
    QVERIFY2(favorite, qPrintable(m_errors.join('\n')));
    FavoritesValidator validator(m_library);
    // Book 0 stands for a validator on which init was never called.
    if (bookId != 0)
        QVERIFY(validator.init(bookId, KC::Language(language)));
    MessageLog log;
    QString thrown;
    try {
        validator.check(favorite);
    } catch (const std::exception &e) {
        thrown = QString::fromUtf8(e.what());
    }
    QCOMPARE(thrown, error);
    // The caller shows these; the validator's own failure line is for what happens after them.
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("FavoritesValidator: check")), 0);
}

void TestFavoritesValidator::sectionHtmlOfTheCurrentBook()
{
    m_library = m_demo->freshCopy();
    QVERIFY(m_library);
    const auto message = [](const std::function<void()> &call) {
        try {
            call();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    FavoritesValidator validator(m_library);
    QVERIFY(validator.init(g_book, KC::English));

    // Kept as a reference so that its address can be compared; it isn't used after the switch to
    // the other book.
    const QString &html = validator.getBookSectionHtml(QStringLiteral("1002.1.1"));
    QCOMPARE(html, readerSection(m_library, KC::English, QStringLiteral("1002.1.1")).html);
    // Equal addresses show that the second call hands out the HTML already built instead of
    // building it again.
    QCOMPARE(&validator.getBookSectionHtml(QStringLiteral("1002.1.1")), &html);

    // A code of a foreign book and a missing section of the current book are different errors, and
    // the first is told from the code's book number.
    QCOMPARE(message([&] { validator.getBookSectionHtml(QStringLiteral("1003.1")); }),
             QStringLiteral("Error 0xF4517953: Wrong bookId"));
    QVERIFY(message([&] { validator.getBookSectionHtml(QStringLiteral("1002.9.9")); })
                .startsWith(QLatin1String("Book section not found")));

    // A section built for the book before is not the current book's either.
    QVERIFY(validator.init(g_otherBook, KC::English));
    // "1002.1.1" was served a moment ago, so this fails if init keeps the old book's sections or
    // if a kept section is returned before the book is compared.
    QCOMPARE(message([&] { validator.getBookSectionHtml(QStringLiteral("1002.1.1")); }),
             QStringLiteral("Error 0xF4517953: Wrong bookId"));
}

void TestFavoritesValidator::oneValidatorForTwoLanguages()
{
    m_library = m_demo->freshCopy();
    QVERIFY(m_library);
    const Spot start{"1002.1", "<p>", 3};
    const Spot end{"1002.1", "<p>", 43};
    std::map<KC::Language, std::shared_ptr<const Favorite>> favorites;
    for (const KC::Language language : {KC::English, KC::Russian}) {
        const QString html = readerSection(m_library, language, start.code).html;
        const int from = offsetOf(html, start);
        // The quote is the 40 characters between offsets 3 and 43, taken as they stand in the HTML
        // of that language.
        favorites[language] = addFavorite(language, start, end, html.mid(from, offsetOf(html, end) - from));
        QVERIFY2(favorites[language], qPrintable(m_errors.join('\n')));
    }

    FavoritesValidator validator(m_library);
    // English comes back at the end, so state left over from Russian would show, as well as state
    // kept from the first round. The same section code has different HTML in each language.
    for (const KC::Language language : {KC::English, KC::Russian, KC::English}) {
        QVERIFY(validator.init(g_book, language));
        QVERIFY(validator.check(favorites[language]));
        QCOMPARE(validator.getBookSectionHtml(start.code), readerSection(m_library, language, start.code).html);
    }
}

// The class with Q_OBJECT is declared in this .cpp, so the moc output has to be included after it.
KESTROVA_GUI_TEST_MAIN(TestFavoritesValidator)
#include "tst_favoritesvalidator.moc"
