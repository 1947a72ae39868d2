// The favourites of a section subtree on big books: a 3,000-section and a 20,000-section Russian edition
// (parts, chapters, texts), among 20 books of 200 sections, with a favourite on every 40th text.
#include "core/BookSection.h"
#include "core/Favorite.h"
#include "core/KestrovaText.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

namespace {

using KC = KestrovaConstants;

constexpr KC::Language g_language = KC::Russian;
constexpr int g_favoriteEvery = 40;
constexpr int g_smallBooks = 20;

// The shape of one edition's tree: parts, each of the same number of chapters, and the remaining sections
// shared out as texts over the chapters.
struct TreeShape
{
    // Counts the whole tree, parts and chapters included; makeEdition turns what is left into
    // texts. It must be at least parts + parts * chaptersPerPart, and there must be at least one
    // chapter, since the texts are divided by the chapter count.
    int sections;
    int parts;
    int chaptersPerPart;
};

// The key repeats the section count because the benchmark looks its edition up by that number.
const std::map<int, TreeShape> g_bigBooks = {
    {3000, {3000, 10, 10}},   // 110 parts and chapters, 2,890 texts
    {20000, {20000, 12, 20}}, // 252 parts and chapters, 19,748 texts
};

const TreeShape g_smallBook = {200, 5, 4};
// Big books are numbered from 1 in library(), so the small ones, 1000 to 1019, cannot collide with
// them.
constexpr int g_firstSmallBookId = 1000;

// Where a subtree select starts.
enum Start { Top = 0, Part = 1, Chapter = 2 };

struct Edition
{
    int bookId = 0;
    std::vector<std::shared_ptr<BookSection>> sections;
    QString middlePart;
    QString middleChapter;
};

// Builds the tree in reading order with one running counter for left and right: a part or chapter
// takes its left when opened and its right once everything below it is numbered. In a small book
// the first part has left 1 and its first chapter left 2; that chapter's 9 texts use up 3 to 20,
// so its right is 21, and after four such chapters the part closes with 82.
Edition makeEdition(int bookId, const TreeShape &shape)
{
    Edition edition;
    edition.bookId = bookId;
    const int chapters = shape.parts * shape.chaptersPerPart;
    const int texts = shape.sections - shape.parts - chapters;
    int position = 1;
    int order = 1;
    // Leaves right unset, so the caller has to assign it. The index counts sections from 1 in the
    // order they are added.
    const auto add = [&](const QString &code, const QString &parentCode, int depth) {
        auto section = std::make_shared<BookSection>();
        section->code = code;
        section->parentCode = parentCode;
        section->left = position++;
        section->depth = depth;
        section->index = order++;
        section->slug = code;
        section->name = QStringLiteral("Раздел ") + code;
        section->title = section->name;
        edition.sections.push_back(section);
        return section;
    };

    int chapterNumber = 0;
    for (int part = 1; part <= shape.parts; ++part) {
        const QString partCode = QStringLiteral("b%1.%2").arg(bookId).arg(part);
        auto partSection = add(partCode, QString(), 1);
        for (int chapter = 1; chapter <= shape.chaptersPerPart; ++chapter, ++chapterNumber) {
            const QString chapterCode = partCode + QLatin1Char('.') + QString::number(chapter);
            auto chapterSection = add(chapterCode, partCode, 2);
            // The first texts % chapters chapters take one extra text, so the total comes out
            // exactly: 2,890 texts over 100 chapters give 29 to the first 90 and 28 to the other
            // 10. This needs chapterNumber to run on across parts.
            const int count = texts / chapters + (chapterNumber < texts % chapters ? 1 : 0);
            for (int text = 1; text <= count; ++text)
                add(chapterCode + QLatin1Char('.') + QString::number(text), chapterCode, 3)->right = position++;
            chapterSection->right = position++;
            // With 10 parts of 10 chapters this picks chapter 6 of part 6. The middle chapter lies
            // inside the middle part, so the chapter select covers a subset of the part select.
            if (part == shape.parts / 2 + 1 && chapter == shape.chaptersPerPart / 2 + 1)
                edition.middleChapter = chapterCode;
        }
        partSection->right = position++;
        if (part == shape.parts / 2 + 1)
            edition.middlePart = partCode;
    }
    return edition;
}

std::vector<std::shared_ptr<Favorite>> makeFavorites(const Edition &edition)
{
    std::vector<std::shared_ptr<Favorite>> favorites;
    int texts = 0;
    for (const auto &section : edition.sections) {
        // The counter advances for texts only, because the depth test short-circuits. Texts 0, 40,
        // 80 and so on are taken, which gives 73 favourites for 2,890 texts.
        if (section->depth != 3 || texts++ % g_favoriteEvery != 0)
            continue;
        auto favorite = std::make_shared<Favorite>();
        favorite->setUuid(QUuid::createUuid());
        favorite->setBookId(edition.bookId);
        favorite->setLanguage(g_language);
        // Both ends lie in the same section; only the end gets an explicit offset.
        for (SelectedPosition *position : {&favorite->startSelectedPosition(), &favorite->endSelectedPosition()}) {
            position->setSectionSlug(section->slug);
            position->setSectionCode(section->code);
            position->setSectionIndex(quint64(section->index));
        }
        favorite->endSelectedPosition().setOffset(40);
        favorite->setTitle(section->name);
        favorite->setTimeOfChange(1700000000000);
        favorites.push_back(std::move(favorite));
    }
    return favorites;
}

struct Library
{
    // Declared before db so that it is destroyed after it: the library's hold on the database is
    // released before the directory is deleted.
    QTemporaryDir dir;
    std::shared_ptr<KestrovaDB> db;
    std::map<int, Edition> bigBooks; // by section count
};

// A global rather than a function static, so that main can destroy it while the application object
// still exists.
std::unique_ptr<Library> g_library;

Library &library()
{
    if (g_library)
        return *g_library;
    g_library = std::make_unique<Library>();
    Library &lib = *g_library;
    lib.db = std::make_shared<KestrovaDB>();
    lib.db->open(lib.dir.filePath(QStringLiteral("Kestrova.db")), 300000, QStringLiteral("WAL"));
    lib.db->init();

    DBTransaction transaction(lib.db);
    const auto write = [&lib](const Edition &edition) {
        lib.db->insert(edition.bookId, g_language, edition.sections);
        lib.db->insertFavorites(makeFavorites(edition));
    };
    for (int index = 0; index < g_smallBooks; ++index)
        write(makeEdition(g_firstSmallBookId + index, g_smallBook));
    int bookId = 1;
    // The map iterates by ascending key, so the 3,000-section book gets id 1 and the
    // 20,000-section one id 2.
    for (const auto &[sections, shape] : g_bigBooks) {
        Edition edition = makeEdition(bookId++, shape);
        write(edition);
        lib.bigBooks.emplace(sections, std::move(edition));
    }
    transaction.commit();
    return lib;
}

void BM_FavoritesOfSubtree(benchmark::State &state)
{
    // The first call builds the whole library, which stays outside the timed loop; later calls
    // reuse it. A size missing from g_bigBooks makes at() throw.
    const Edition &edition = library().bigBooks.at(int(state.range(0)));
    const Start start = Start(state.range(1));
    const QString code = start == Top ? QString() : start == Part ? edition.middlePart : edition.middleChapter;
    KestrovaDB &db = *library().db;
    std::size_t favorites = 0;
    for (auto _ : state) {
        // The result is destroyed at the end of each iteration, so freeing the favourites is part
        // of the measured time.
        const auto selected = db.selectFavorites(edition.bookId, g_language, code);
        favorites = selected.size();
        benchmark::DoNotOptimize(selected);
    }
    state.counters["favorites"] = double(favorites);
    state.SetLabel(start == Top ? "whole book" : start == Part ? "part" : "chapter");
}
// Registers six runs, each size with each start. The sizes must be keys of g_bigBooks.
BENCHMARK(BM_FavoritesOfSubtree)
    ->ArgsProduct({{3000, 20000}, {Top, Part, Chapter}})
    ->ArgNames({"sections", "start"})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The SQL driver plugin wants an application object.
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    KestrovaText::initTextTables();
    // Removes the flags it recognises from argv, so whatever remains is reported as an error
    // below.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closes the database before app goes out of scope, as the SQL driver depends on the
    // application object.
    g_library.reset();
    return 0;
}
