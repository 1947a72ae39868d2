// The book queries of the library database on a generated library: 300 books, 500 editions in three
// languages, 200 sections each, so 100,000 sections and 100,000 book parts written in one transaction.
#include "core/Book.h"
#include "core/BookBase.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/KestrovaText.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <memory>
#include <set>
#include <vector>

namespace {

using KC = KestrovaConstants;

constexpr int g_books = 300;
constexpr int g_chapters = 10;
constexpr int g_versesPerChapter = 19; // with its chapter, 200 sections per edition
constexpr int g_categories = 12;
constexpr int g_authors = 40;
// Book ids are this plus the index, 1000 to 1299. The editions of one book in different languages
// share its id, so a lookup needs the language as well.
constexpr int g_firstBookId = 1000;

// 250 Russian, 150 English and 100 Sanskrit editions: 500 editions of 200 sections.
bool hasEdition(int index, KC::Language language)
{
    // The ranges overlap and leave no gap: 0 to 249 is Russian and 250 to 299 is English, so each
    // book has at least one edition. Index 150 passes all three tests.
    switch (language) {
    case KC::Russian:
        return index < 250;
    case KC::English:
        return index >= 150;
    case KC::Sanskrit:
        return index % 3 == 0;
    default:
        return false;
    }
}

// Deterministic text, so every run measures the same library.
class TextSource
{
public:
    // The seed fixes the whole sequence. The languages share this one state, so an added or moved
    // words() call changes the text drawn after it.
    explicit TextSource(quint32 seed)
        : m_state(seed)
    {
    }

    QString words(KC::Language language, int count)
    {
        static const char *const russian[] = {"душа", "преданность", "служение", "истина", "знание", "Господь",
                                              "мудрец", "путь", "сердце", "вечный", "радость", "слово"};
        static const char *const english[] = {"soul", "devotion", "service", "truth", "knowledge", "Lord",
                                              "sage", "path", "heart", "eternal", "joy", "word"};
        static const char *const sanskrit[] = {"ātmā", "bhakti", "sevā", "satya", "jñāna", "bhagavān",
                                               "ṛṣi", "mārga", "hṛdaya", "nitya", "ānanda", "vāk"};
        // Any language but Russian and English gets the Sanskrit list. The modulo below must match
        // the length of the lists, 12 words each.
        const char *const *list = language == KC::Russian ? russian : language == KC::English ? english : sanskrit;
        QString text;
        // Room for nine UTF-16 units per word with its space. The Russian words average a little
        // over six letters, and a longer text only makes the string grow.
        text.reserve(count * 9);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text += QLatin1Char(' ');
            text += QString::fromUtf8(list[next() % 12]);
        }
        return text;
    }

    quint32 next()
    {
        // The unsigned product wraps modulo 2^32. The lowest bits of such a generator repeat with
        // short periods, so the shift drops eight of them: seed 1 gives the state 1015568748, the
        // result is 3967065, and words() takes index 3967065 % 12 = 9.
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }

private:
    quint32 m_state;
};

// Works from the index alone and draws no text, so ids and links do not depend on TextSource.
// Every fourth book gets an archiBookId: index 8 gives 3, index 9 gives 0.
BookBase makeBase(int index)
{
    BookBase base;
    base.id = g_firstBookId + index;
    base.archiBookId = index % 4 == 0 ? 1 + index / 4 : 0;
    base.slug = QStringLiteral("book-%1").arg(index);
    base.name = base.slug;
    base.cover = QStringLiteral("http://127.0.0.1/covers/%1.jpg").arg(base.id);
    for (KC::Language language : KC::getAllLanguages()) {
        if (hasEdition(index, language))
            base.languages.push_back(language);
    }
    // The offsets 7 and 5 are not multiples of 40 and 12, so a commentator is never the book's
    // author and the second category never repeats the first: index 15 gives author 16,
    // commentator 23 and categories 4 and 9.
    base.authors = {1 + index % g_authors};
    if (index % 5 == 0)
        base.commentators = {1 + (index + 7) % g_authors};
    base.categories = {1 + index % g_categories};
    if (index % 3 == 0)
        base.categories.push_back(1 + (index + 5) % g_categories);
    return base;
}

// Builds the sections first, then one part for each from the finished list, tied to it by the
// section code. The call advances text, so repeating it with the same index and language gives
// other words.
std::shared_ptr<Book> makeEdition(int index, KC::Language language, TextSource &text)
{
    auto book = std::make_shared<Book>();
    BookInfo &info = *book->info;
    info.id = g_firstBookId + index;
    info.language = language;
    info.name = text.words(language, 5) + QStringLiteral(". Том %1").arg(index);
    // The first letter comes from the word list, so Russian short names begin with at most nine
    // different letters, which keeps the letters few in BM_CatalogueLetters.
    info.shortName = text.words(language, 2) + QLatin1Char(' ') + QString::number(index % 25);
    info.annotation = QStringLiteral("<p>") + text.words(language, 60) + QStringLiteral("</p>");
    info.translatorId = 1 + index % g_authors;
    info.publisherId = 1 + index % 3;
    info.publishingYear = 1970 + index % 50;
    info.pagesCount = 200 + index;
    info.bookCopies = 10000;
    info.downloadFiles = {{QStringLiteral("http://127.0.0.1/f/%1.pdf").arg(info.id), QStringLiteral("PDF"),
                           QStringLiteral("pdf"), 1000000, 1}};

    const QString prefix = QStringLiteral("b%1.").arg(info.id);
    // Nested-set numbering: a chapter takes left before its verses and right after them, so its
    // range encloses theirs. Chapter 1 has left 1, its 19 verses take the pairs 2-3 to 38-39, its
    // right is 40, and chapter 2 starts at 41. The order counter numbers the sections alone, 1 to
    // 200.
    int position = 1;
    int order = 1;
    for (int chapter = 1; chapter <= g_chapters; ++chapter) {
        auto head = std::make_shared<BookSection>();
        head->code = prefix + QString::number(chapter);
        head->left = position++;
        head->depth = 1;
        head->index = order++;
        head->slug = QString::number(chapter);
        head->name = text.words(language, 3);
        head->title = head->name;
        head->numberCodeSection = chapter;
        book->sections.push_back(head);
        for (int verse = 1; verse <= g_versesPerChapter; ++verse) {
            auto section = std::make_shared<BookSection>();
            // Every seventh text is a range, as books have them.
            const QString number = verse % 7 == 0 ? QStringLiteral("%1-%2").arg(verse).arg(verse + 1)
                                                  : QString::number(verse);
            // In chapter 1 of book 1000 verse 7 becomes b1000.1.7-8 and verse 8 still follows as
            // b1000.1.8: a range overlaps the next text, but no code repeats within an edition.
            section->code = head->code + QLatin1Char('.') + number;
            section->parentCode = head->code;
            section->left = position++;
            section->right = position++;
            section->depth = 2;
            section->index = order++;
            section->slug = head->slug + QLatin1Char('/') + number;
            section->name = QStringLiteral("Text ") + number;
            section->title = section->name;
            section->numberCodeSection = chapter;
            section->numberCodePoem = verse;
            book->sections.push_back(section);
        }
        // Known only once the verses are numbered. The head is already in book->sections, which
        // points to the same object, so the value arrives there too.
        head->right = position++;
    }

    for (const auto &section : book->sections) {
        auto part = std::make_shared<BookPart>();
        part->sectionCode = section->code;
        part->title = section->title;
        // Chapter heads skip these three entities and carry only the comment below, so an edition
        // has 10 short parts and 190 full ones.
        if (section->depth == 2) {
            part->entities.push_back(std::make_shared<const BookEntity>(
                BookEntity::Sanskrit, std::map<QString, QString>{}, std::vector<QString>{text.words(KC::Sanskrit, 16)}));
            // A braced list is evaluated left to right, so the two words() calls draw in a fixed
            // order; as plain function arguments their order would be unspecified.
            part->entities.push_back(std::make_shared<const BookEntity>(
                BookEntity::WordByWord, std::map<QString, QString>{},
                std::vector<QString>{text.words(KC::Sanskrit, 8), text.words(language, 16)}));
            part->entities.push_back(std::make_shared<const BookEntity>(
                BookEntity::Literary, std::map<QString, QString>{}, std::vector<QString>{text.words(language, 30)}));
        }
        part->entities.push_back(std::make_shared<const BookEntity>(
            BookEntity::Comment, std::map<QString, QString>{{QStringLiteral("id"), section->code}},
            std::vector<QString>{QStringLiteral("<p>") + text.words(language, 80) + QStringLiteral("</p>"),
                                 QStringLiteral("<p>") + text.words(language, 60) + QStringLiteral("</p>")}));
        book->parts.push_back(std::move(part));
    }
    return book;
}

struct Library
{
    // Must stay declared before db: members are destroyed in reverse order, so the reference to
    // the database is dropped before the directory is removed.
    QTemporaryDir dir;
    std::shared_ptr<KestrovaDB> db;
    // Filled as the editions are inserted, so the read benchmarks can take their ids from here and
    // find each one in that language.
    std::map<KC::Language, std::vector<int>> editions; // book ids per language
    int sections = 0;
    int parts = 0;
    double insertSeconds = 0; // the one write transaction, data generation not counted
};

std::unique_ptr<Library> g_library;

std::unique_ptr<Library> buildLibrary()
{
    auto library = std::make_unique<Library>();
    library->db = std::make_shared<KestrovaDB>();
    library->db->open(library->dir.filePath(QStringLiteral("Kestrova.db")), 300000, QStringLiteral("WAL"));
    library->db->init();

    TextSource text(1);
    QElapsedTimer timer;
    qint64 insertNs = 0;
    DBTransaction transaction(library->db);
    for (int index = 0; index < g_books; ++index) {
        std::vector<std::shared_ptr<Book>> editions;
        const BookBase base = makeBase(index);
        for (KC::Language language : base.languages)
            editions.push_back(makeEdition(index, language, text));

        // Restarting the clock here leaves the makeEdition() calls above untimed. The intervals of
        // the 300 books add up in insertNs, with the commit below as the last one.
        timer.start();
        library->db->insert(base);
        for (const auto &edition : editions) {
            library->db->insert(edition);
            library->editions[edition->info->language].push_back(edition->id());
            library->sections += int(edition->sections.size());
            library->parts += int(edition->parts.size());
        }
        insertNs += timer.nsecsElapsed();
    }
    timer.start();
    transaction.commit();
    insertNs += timer.nsecsElapsed();
    library->insertSeconds = double(insertNs) / 1e9;
    return library;
}

// Built on first use and kept, so a run filtered to a single read benchmark still gets its data,
// while after BM_FillLibrary that library is reused. Benchmarks call this before their timed loop,
// which keeps a build out of their figures.
Library &library()
{
    if (!g_library)
        g_library = buildLibrary();
    return *g_library;
}

KC::Language languageOf(const benchmark::State &state)
{
    return KC::Language(state.range(0));
}

void labelLanguage(benchmark::State &state)
{
    state.SetLabel(KC::languageToShortString(languageOf(state)).toStdString());
}

// The fill: base records, then every edition's description, sections and parts, in one transaction.
void BM_FillLibrary(benchmark::State &state)
{
    for (auto _ : state) {
        // Drops the old library first; the assignment alone would keep two databases open until
        // the new one was ready.
        g_library.reset();
        g_library = buildLibrary();
        state.SetIterationTime(g_library->insertSeconds);
    }
    const Library &lib = *g_library;
    state.counters["editions"] = double(lib.editions.at(KC::Russian).size() + lib.editions.at(KC::English).size()
                                        + lib.editions.at(KC::Sanskrit).size());
    state.counters["sections"] = lib.sections;
    state.counters["parts"] = lib.parts;
    state.counters["parts/s"] = double(lib.parts) / lib.insertSeconds;
    // In WAL mode committed pages can still sit in the -wal file, so both sizes count. QFileInfo
    // gives 0 for a file that does not exist.
    state.counters["fileMB"] = double(QFileInfo(lib.dir.filePath(QStringLiteral("Kestrova.db"))).size()
                                      + QFileInfo(lib.dir.filePath(QStringLiteral("Kestrova.db-wal"))).size())
                               / 1e6;
}
// Manual time reports insertSeconds instead of the loop's own time, which would include generating
// the text. One iteration is enough, as each rebuilds the whole library.
BENCHMARK(BM_FillLibrary)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

#define KESTROVA_PER_LANGUAGE(name)                                                                            \
    BENCHMARK(name)->Arg(KC::Russian)->Arg(KC::English)->Arg(KC::Sanskrit)->Unit(benchmark::kMicrosecond)

// The root level of the catalogue by category: every book of the language, grouped.
void BM_CatalogueWholeLanguage(benchmark::State &state)
{
    KestrovaDB &db = *library().db;
    std::size_t books = 0;
    for (auto _ : state) {
        const auto groups = db.selectBooksInfoByCategory(languageOf(state));
        // Set back on each pass, so the counter shows the records of one query. It sums group
        // sizes, so a book placed in two groups counts twice.
        books = 0;
        for (const auto &group : groups)
            books += group.second.size();
        benchmark::DoNotOptimize(groups);
    }
    state.counters["records"] = double(books);
    labelLanguage(state);
}
KESTROVA_PER_LANGUAGE(BM_CatalogueWholeLanguage);

void BM_CatalogueCategory(benchmark::State &state)
{
    KestrovaDB &db = *library().db;
    int category = 0;
    for (auto _ : state) {
        // Cycles through ids 1 to 12, so the time is a mean over categories of unequal size:
        // across all 300 books, categories 3, 6, 9 and 12 hold 50 each and the others 25.
        auto books = db.selectBooksInfoByCategory(1 + category++ % g_categories, languageOf(state), nullptr);
        benchmark::DoNotOptimize(books);
    }
    labelLanguage(state);
}
KESTROVA_PER_LANGUAGE(BM_CatalogueCategory);

void BM_CatalogueAuthor(benchmark::State &state)
{
    KestrovaDB &db = *library().db;
    int author = 0;
    for (auto _ : state) {
        // Cycles through ids 1 to 40. An author has 6 or 7 of the Russian editions, 3 or 4 of the
        // English and 2 or 3 of the Sanskrit.
        auto books = db.selectBooksInfoByAuthor(1 + author++ % g_authors, languageOf(state));
        benchmark::DoNotOptimize(books);
    }
    labelLanguage(state);
}
KESTROVA_PER_LANGUAGE(BM_CatalogueAuthor);

// The name tree: its letters, then the books of each letter in turn.
void BM_CatalogueLetters(benchmark::State &state)
{
    KestrovaDB &db = *library().db;
    // Read here only for the counter, outside the timing. The loop asks again, so one iteration
    // costs the letters query plus one query per letter.
    const std::set<QChar> letters = db.selectBookInfoShortNameFirstLetters(languageOf(state));
    for (auto _ : state) {
        for (const QChar &letter : db.selectBookInfoShortNameFirstLetters(languageOf(state))) {
            auto books = db.selectBookInfo(languageOf(state), letter);
            benchmark::DoNotOptimize(books);
        }
    }
    state.counters["letters"] = double(letters.size());
    labelLanguage(state);
}
KESTROVA_PER_LANGUAGE(BM_CatalogueLetters);

// What the tick states ask for a category: ids and counts only.
void BM_CatalogueIdsAndCounts(benchmark::State &state)
{
    KestrovaDB &db = *library().db;
    int category = 0;
    for (auto _ : state) {
        // Advanced once per pass, so both queries ask about the same category.
        const int id = 1 + category++ % g_categories;
        auto ids = db.selectBooksInfoIdsByCategory(id, languageOf(state));
        benchmark::DoNotOptimize(ids);
        benchmark::DoNotOptimize(db.selectBooksInfoCountByCategory(id, languageOf(state), nullptr));
    }
    labelLanguage(state);
}
KESTROVA_PER_LANGUAGE(BM_CatalogueIdsAndCounts);

// One edition read whole: description, 200 sections and 200 unpacked parts.
void BM_SelectBook(benchmark::State &state)
{
    Library &lib = library();
    const std::vector<int> &ids = lib.editions.at(languageOf(state));
    std::size_t next = 0;
    std::int64_t parts = 0;
    for (auto _ : state) {
        const auto book = lib.db->selectBook(ids[next++ % ids.size()], languageOf(state));
        // Summed over all passes and not set back, since SetItemsProcessed takes the total of the
        // run to work out parts per second.
        parts += std::int64_t(book->parts.size());
        benchmark::DoNotOptimize(book);
    }
    state.SetItemsProcessed(parts);
    labelLanguage(state);
}
BENCHMARK(BM_SelectBook)->Arg(KC::Russian)->Arg(KC::English)->Arg(KC::Sanskrit)->Unit(benchmark::kMillisecond);

// The index writer's read: all parts of a book.
void BM_ReadBookParts(benchmark::State &state)
{
    Library &lib = library();
    const std::vector<int> &ids = lib.editions.at(languageOf(state));
    std::size_t next = 0;
    std::int64_t parts = 0;
    for (auto _ : state) {
        // Moves on to another edition with each read and wraps after the last, so the figure does
        // not rest on one book read over and over.
        const auto read = lib.db->selectBookParts(ids[next++ % ids.size()], languageOf(state));
        parts += std::int64_t(read.size());
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(parts);
    labelLanguage(state);
}
BENCHMARK(BM_ReadBookParts)->Arg(KC::Russian)->Arg(KC::English)->Arg(KC::Sanskrit)->Unit(benchmark::kMillisecond);

// The book cursor's read: one part by its section code.
void BM_ReadPartByCode(benchmark::State &state)
{
    Library &lib = library();
    const std::vector<int> &ids = lib.editions.at(KC::Russian);
    std::vector<QString> codes;
    // Every 25th of the 250 Russian editions gives 10 books, about 2,000 codes at 200 each,
    // gathered before the timing starts. A code begins with its book id, so code and language are
    // enough to name a part.
    for (std::size_t i = 0; i < ids.size(); i += 25) {
        for (const QString &code : lib.db->selectBookSectionCodes(ids[i], KC::Russian))
            codes.push_back(code);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        auto part = lib.db->selectBookPart(codes[next++ % codes.size()], KC::Russian, true);
        benchmark::DoNotOptimize(part);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadPartByCode)->Unit(benchmark::kMicrosecond);

// The catalogue tree of an open book: the children of each chapter in turn.
void BM_SectionChildren(benchmark::State &state)
{
    Library &lib = library();
    const std::vector<int> &ids = lib.editions.at(KC::Russian);
    std::size_t next = 0;
    for (auto _ : state) {
        const int bookId = ids[next++ % ids.size()];
        // One iteration is this query plus one for each section it returns, so the time is that of
        // walking a whole book, not of a single query.
        for (const auto &chapter : lib.db->selectBookSections(bookId, KC::Russian, QString())) {
            auto children = lib.db->selectBookSections(bookId, KC::Russian, chapter->code);
            benchmark::DoNotOptimize(children);
        }
    }
}
BENCHMARK(BM_SectionChildren)->Unit(benchmark::kMicrosecond);

// Every section of a language, grouped by book.
void BM_AllSectionsOfALanguage(benchmark::State &state)
{
    KestrovaDB &db = *library().db;
    std::size_t sections = 0;
    for (auto _ : state) {
        const auto all = db.selectBookSections(languageOf(state));
        // Counts one pass only; 250 Russian editions of 200 sections make 50,000.
        sections = 0;
        for (const auto &book : all)
            sections += book.second.size();
        benchmark::DoNotOptimize(all);
    }
    state.counters["sections"] = double(sections);
    labelLanguage(state);
}
BENCHMARK(BM_AllSectionsOfALanguage)->Arg(KC::Russian)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The SQL driver plugin wants an application object.
    QCoreApplication app(argc, argv);
    // Every whole-book write and read logs a debug line.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Book lists sort with the collator of the interface locale.
    QLocale::setDefault(QLocale(QLocale::Russian));
    KestrovaText::initTextTables();
    // Initialize takes its own flags out of argv, so whatever is left afterwards is unknown and
    // ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closes the library while app still exists; left to static destruction, the database would
    // outlive the application object.
    g_library.reset();
    return 0;
}
