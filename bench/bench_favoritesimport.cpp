// The favourites import on a generated library: an exchange file of 1,000 favourites read and imported, beside
// what it cannot do without.
//
//   bench_favoritesimport [tiny|demo|large] [seed] [runs]      (default large, seed 1, 5 runs)
//
// Before any clock runs, in a private temporary directory (the process's home points into it too): the library
// is generated and written into a template library file. On a copy of it, 100 books are picked (one edition
// each, the languages taken in turn), and in each 10 sections spread over the book whose slug names that
// section alone and whose text is long enough. Each section gets one favourite: a passage of its text as the
// reader shows it (the page builder's HTML, plain-text offsets mapped onto it with KestrovaText), quoted as the
// program quotes it; the favourites hang in six folders three deep and at the top level. Every favourite is
// checked with a FavoritesValidator before it is kept, and the file is written with FavoritesImportData::save.
//
// Each run works on fresh copies of the template, registered for the thread as the program has its library,
// with a favourites service on the copy's connection; copying and opening are not timed:
//   - the import: FavoritesImporter::loadFavorites and import("") (goal: at most 1.5 x the anchor);
//   - the anchor: the page builder writing the 1,000 sections once as the validator writes them (per book the
//     book record and the section order, per section its record and text, BookMngr::createItem and
//     HTMLCreator::getBookSection), then the inserts alone: the same folders and favourites, renumbered and with
//     their sections restored before the clock, inserted and journalled in one transaction;
//   - the import's steps apart, done as the importer does them on a copy of their own: reading the file,
//     copying the records, slug lookups, validator init per book, section HTML, checks, renumbering, the
//     transaction and the announcement;
//   - the slug lookups apart, query by query, and for comparison only the slug query on a copy given an index
//     on (bookId, slug), with the plans the library chooses.
// The kinds of run take turns at going first within a run. Every figure is the median of `runs` runs after one
// unmeasured run.

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/FavoriteItemSync.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesImportData.h"
#include "favorites/FavoritesImporter.h"
#include "favorites/FavoritesValidator.h"
#include "pages/BookMngr.h"
#include "pages/HTMLCreator.h"

#include "BenchCommon.h"
#include "BenchFavorites.h"
#include "BenchSample.h"
#include "SampleLibrary.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

using KC = KestrovaConstants;
using namespace kestrova::bench;

constexpr int g_books = 100;
constexpr int g_sectionsPerBook = 10;
constexpr int g_minimumPlainLength = 80;
constexpr int g_passageLength = 240;
constexpr double g_goalRatio = 1.5;

QStringList g_errors;

QString ms(double value)
{
    return kestrova::bench::ms(value, 2);
}

// A copy of the template library file, registered for this thread as the program has its library, with a
// favourites service on its connection.
class LibraryCopy
{
public:
    // `prepare` may change the copied file before the registered connection opens it.
    explicit LibraryCopy(const QString &templatePath, const std::function<void(const QString &path)> &prepare = {})
    {
        m_settings.setValue(QStringLiteral("Locations/Data"), m_dir.path());
        m_locations = std::make_unique<LocationInfo>(&m_settings, nullptr);
        m_ok = QFile::copy(templatePath, m_locations->getDBFilePath());
        if (!m_ok)
            return;
        if (prepare)
            prepare(m_locations->getDBFilePath());
        ApplicationServices::setLocationInfo(m_locations.get());
        m_manager = std::make_unique<DBThreadMngr>(std::this_thread::get_id());
        ApplicationServices::setDBThreadMngr(m_manager.get());
        m_db = KestrovaDB::getThreadDB();
        m_helper = std::make_unique<FavoriteHelper>(m_db, nullptr);
        ApplicationServices::setFavoriteHelper(m_helper.get());
    }

    ~LibraryCopy()
    {
        ApplicationServices::setFavoriteHelper(nullptr);
        m_helper.reset();
        m_db.reset();
        ApplicationServices::setDBThreadMngr(nullptr);
        m_manager.reset();
        ApplicationServices::setLocationInfo(nullptr);
    }

    LibraryCopy(const LibraryCopy &) = delete;
    LibraryCopy &operator=(const LibraryCopy &) = delete;

    bool ok() const { return m_ok && m_db; }
    const std::shared_ptr<KestrovaDB> &db() const { return m_db; }
    FavoriteHelper *helper() const { return m_helper.get(); }

    int count(const QString &table) const { return rowCount(m_db, table); }

private:
    QTemporaryDir m_dir;
    Settings m_settings;
    std::unique_ptr<LocationInfo> m_locations;
    std::unique_ptr<DBThreadMngr> m_manager;
    std::shared_ptr<KestrovaDB> m_db;
    std::unique_ptr<FavoriteHelper> m_helper;
    bool m_ok = false;
};

// The file's records, and what the picking saw.
struct Picked
{
    FavoritesImportData data;
    int editionsTried = 0;
    int sectionsRendered = 0;
    int sharedSlugs = 0;     // sections passed over: their slug names more than one section
    int shortTexts = 0;      // sections passed over: no text, or too little
    int unmapped = 0;        // sections passed over: the offsets did not map onto the HTML
    int refusedByCheck = 0;  // passages the validator refused although quoted as the program quotes them
    std::map<KC::Language, int> booksByLanguage;
};

// The folders of the file: three deep under one top folder, two under another, one alone.
std::vector<std::shared_ptr<FavoriteFolder>> makeFolders()
{
    const std::vector<std::pair<QString, int>> shape{{QStringLiteral("Reading"), -1}, {QStringLiteral("Verses"), 0},
                                                    {QStringLiteral("Commentary"), 1}, {QStringLiteral("Quotes"), -1},
                                                    {QStringLiteral("Later"), 3}, {QStringLiteral("Loose ends"), -1}};
    std::vector<std::shared_ptr<FavoriteFolder>> folders;
    for (const auto &[name, parent] : shape) {
        auto folder = std::make_shared<FavoriteFolder>();
        folder->setUuid(QUuid::createUuid());
        folder->setName(name);
        if (parent >= 0)
            folder->setParentUuid(folders[size_t(parent)]->uuid());
        folders.push_back(std::move(folder));
    }
    return folders;
}

// The book's sections, 10 spread over it, each with a favourite quoting a passage of it as the reader shows it.
void pickBook(const std::shared_ptr<KestrovaDB> &db, int bookId, KC::Language language, Picked &picked,
              std::vector<std::shared_ptr<Favorite>> &favorites)
{
    const std::shared_ptr<const HTMLCreator> creator = ApplicationServices::htmlCreator();
    BookMngr reader(db);
    reader.openBook(language, bookId);
    const size_t sections = reader.sections().size();
    if (sections < size_t(g_sectionsPerBook))
        return;
    FavoritesValidator validator(db);
    if (!validator.init(bookId, language))
        return;

    std::vector<std::shared_ptr<Favorite>> taken;
    std::set<size_t> used;
    const size_t stride = sections / size_t(g_sectionsPerBook);
    for (int slot = 0; slot < g_sectionsPerBook; ++slot) {
        // From the slot's first section on, the first that serves, wrapping round the book.
        for (size_t step = 0; step < sections; ++step) {
            const size_t position = (size_t(slot) * stride + step) % sections;
            if (used.count(position))
                continue;
            const std::shared_ptr<const BookMngr::Item> item = reader.getItem(static_cast<unsigned long>(position));
            const QString &slug = item->section->slug;
            if (!item->part || slug.isEmpty()) {
                ++picked.shortTexts;
                continue;
            }
            if (db->getSectionCodesBySlug(language, bookId, slug).size() != 1) {
                ++picked.sharedSlugs;
                continue;
            }
            const QString html = creator->getBookSection(reader.bookInfo(), item, nullptr);
            ++picked.sectionsRendered;
            const int plainLength = int(KestrovaText::getPlainText(html, int(html.size())).size());
            if (plainLength < g_minimumPlainLength) {
                ++picked.shortTexts;
                continue;
            }
            const int startOffset = plainLength / 5;
            const int endOffset = std::min(startOffset + g_passageLength, plainLength * 4 / 5);
            const int from = KestrovaText::getPosition(html, startOffset, KestrovaText::ZeroAfterLeadingTags);
            const int to = KestrovaText::getPosition(html, endOffset, KestrovaText::ZeroIsInvalid);
            if (from == -1 || to == -1 || to <= from) {
                ++picked.unmapped;
                continue;
            }

            auto favorite = std::make_shared<Favorite>();
            favorite->setUuid(QUuid::createUuid());
            favorite->setBookId(bookId);
            favorite->setLanguage(language);
            favorite->startSelectedPosition().setSectionSlug(slug);
            favorite->startSelectedPosition().setOffset(startOffset);
            favorite->endSelectedPosition().setSectionSlug(slug);
            favorite->endSelectedPosition().setOffset(endOffset);
            favorite->setFavoriteText(KestrovaText::getPlainText(html.mid(from, to - from), to - from));

            // Checked on a copy with its sections restored, as the import checks it; the file keeps slugs only.
            auto restored = std::make_shared<Favorite>(*favorite);
            FavoritesValidator::restoreFavoriteSection(db, *restored);
            if (!validator.check(restored)) {
                ++picked.refusedByCheck;
                continue;
            }
            used.insert(position);
            taken.push_back(std::move(favorite));
            break;
        }
    }
    if (taken.size() != size_t(g_sectionsPerBook))
        return;
    favorites.insert(favorites.end(), taken.begin(), taken.end());
    ++picked.booksByLanguage[language];
}

Picked pick(const std::shared_ptr<KestrovaDB> &db)
{
    Picked picked;
    std::vector<std::shared_ptr<Favorite>> favorites;
    const std::vector<KC::Language> languages(KC::getAllLanguages().begin(), KC::getAllLanguages().end());
    std::map<int, std::set<KC::Language>> editions;
    for (const KC::Language language : languages) {
        for (const int id : kestrova::bench::bookIds(*db, language))
            editions[id].insert(language);
    }
    int turn = 0;
    for (const auto &[bookId, has] : editions) {
        if (favorites.size() >= size_t(g_books * g_sectionsPerBook))
            break;
        // The languages in turn, so that every one has its share of the books.
        for (size_t k = 0; k < languages.size(); ++k) {
            const KC::Language language = languages[(size_t(turn) + k) % languages.size()];
            if (!has.count(language))
                continue;
            ++picked.editionsTried;
            const size_t before = favorites.size();
            pickBook(db, bookId, language, picked, favorites);
            if (favorites.size() > before) {
                ++turn;
                break;
            }
        }
    }

    std::vector<std::shared_ptr<FavoriteFolder>> folders = makeFolders();
    for (size_t i = 0; i < favorites.size(); ++i) {
        Favorite &favorite = *favorites[i];
        // Every seventh favourite is in no folder: it lands in the target folder.
        const size_t slot = i % (folders.size() + 1);
        if (slot < folders.size())
            favorite.setFolderUuid(folders[slot]->uuid());
        favorite.setTitle(QStringLiteral("Favourite %1").arg(i + 1));
        // Every favourite carries its note: one missing would be looked up in the library by save.
        favorite.setNote(i % 3 == 0 ? QStringLiteral("") : QStringLiteral("A note on favourite %1").arg(i + 1));
    }
    picked.data = FavoritesImportData(std::move(folders), std::move(favorites));
    return picked;
}

struct ImportRun
{
    double total = 0;
    double load = 0;
    bool ok = false;
    int folders = 0;
    int favorites = 0;
    int journalled = 0;
};

ImportRun importOnce(const QString &templatePath, const QString &file)
{
    ImportRun run;
    const LibraryCopy copy(templatePath);
    if (!copy.ok())
        return run;
    g_errors.clear();
    FavoritesImporter importer;
    QElapsedTimer clock;
    clock.start();
    const bool loaded = importer.loadFavorites(QUrl::fromLocalFile(file));
    run.load = elapsedMs(clock);
    const bool imported = loaded && importer.import(QString());
    run.total = elapsedMs(clock);
    run.folders = copy.count(QStringLiteral("FavoritesCatalog"));
    run.favorites = copy.count(QStringLiteral("Favorites"));
    run.journalled =
        copy.count(QStringLiteral("FavoritesToSync")) + copy.count(QStringLiteral("FavoritesCatalogToSync"));
    run.ok = imported && g_errors.isEmpty();
    return run;
}

struct AnchorRun
{
    double reads = 0;  // book records, section orders, section records and texts
    double render = 0; // createItem and getBookSection
    double inserts = 0;
    qint64 htmlCharacters = 0;
    bool ok = false;

    double total() const { return reads + render + inserts; }
};

// The file's records as the import stores them: sections restored, renumbered to the top level.
FavoritesImporter::Renumbered storedRecords(const std::shared_ptr<KestrovaDB> &db, const FavoritesImportData &data)
{
    FavoritesImportData restored;
    restored.favoriteFolders() = data.favoriteFolders();
    for (const std::shared_ptr<Favorite> &favorite : data.favorites()) {
        auto copy = std::make_shared<Favorite>(*favorite);
        FavoritesValidator::restoreFavoriteSection(db, *copy);
        restored.favorites().push_back(std::move(copy));
    }
    return FavoritesImporter::renumber(restored, QUuid(), QDateTime::currentMSecsSinceEpoch());
}

AnchorRun anchorOnce(const QString &templatePath, const FavoritesImportData &data)
{
    AnchorRun run;
    const LibraryCopy copy(templatePath);
    if (!copy.ok())
        return run;
    const std::shared_ptr<KestrovaDB> &db = copy.db();
    const std::shared_ptr<const HTMLCreator> creator = ApplicationServices::htmlCreator();

    // Which sections of which book, before the clock: the file names them by slug, the anchor by code.
    std::map<std::pair<int, KC::Language>, std::vector<QString>> codes;
    for (const std::shared_ptr<Favorite> &favorite : data.favorites()) {
        codes[{favorite->bookId(), favorite->language()}].push_back(FavoritesValidator::getUniqueSectionCode(
            db, favorite->language(), favorite->bookId(), *favorite->startSelectedPosition().sectionSlug()));
    }
    const FavoritesImporter::Renumbered records = storedRecords(db, data);
    const FavoriteFolderConstArray folders(records.folders.begin(), records.folders.end());
    const FavoriteConstArray favorites(records.favorites.begin(), records.favorites.end());

    QElapsedTimer clock;
    for (const auto &[book, sectionCodes] : codes) {
        const auto [bookId, language] = book;
        clock.start();
        const std::shared_ptr<BookInfo> bookInfo = db->selectBookInfo(bookId, language);
        const BookMngrSectionsIndexes order(db, bookId, language);
        run.reads += elapsedMs(clock);
        for (const QString &code : sectionCodes) {
            clock.start();
            const std::pair<std::shared_ptr<BookSection>, int> section = db->selectBookSection(code, language);
            const std::shared_ptr<BookPart> part = db->selectBookPart(code, language, false);
            run.reads += elapsedMs(clock);
            clock.start();
            const std::shared_ptr<const BookMngr::Item> item =
                BookMngr::createItem(language, order, section.first, part);
            run.htmlCharacters += creator->getBookSection(bookInfo, item, nullptr).size();
            run.render += elapsedMs(clock);
        }
    }

    clock.start();
    storeJournalled(db, records.folders, records.favorites, folders, favorites);
    run.inserts = elapsedMs(clock);
    run.ok = copy.count(QStringLiteral("Favorites")) == int(data.favorites().size());
    return run;
}

// The import's steps, each on its own clock, done as FavoritesImporter::import does them.
struct Steps
{
    double load = 0;
    double copies = 0;
    double slugs = 0;
    double init = 0;
    double html = 0;
    double checks = 0;
    double renumber = 0;
    double transaction = 0;
    double announce = 0;
    int sectionsWritten = 0;
    bool ok = false;

    double total() const { return load + copies + slugs + init + html + checks + renumber + transaction + announce; }
};

Steps stepsOnce(const QString &templatePath, const QString &file)
{
    Steps steps;
    const LibraryCopy copy(templatePath);
    if (!copy.ok())
        return steps;
    const std::shared_ptr<KestrovaDB> &db = copy.db();
    QElapsedTimer clock;

    clock.start();
    const std::shared_ptr<FavoritesImportData> loaded = FavoritesImportData::load(file);
    steps.load = elapsedMs(clock);

    clock.start();
    FavoritesImportData restored;
    restored.favoriteFolders() = loaded->favoriteFolders();
    std::map<int, std::map<KC::Language, std::vector<std::shared_ptr<Favorite>>>> byBook;
    for (const std::shared_ptr<Favorite> &favorite : loaded->favorites()) {
        auto copied = std::make_shared<Favorite>(*favorite);
        byBook[copied->bookId()][copied->language()].push_back(copied);
        restored.favorites().push_back(std::move(copied));
    }
    steps.copies = elapsedMs(clock);

    bool allChecked = true;
    FavoritesValidator validator(db);
    for (const auto &[bookId, languages] : byBook) {
        for (const auto &[language, favorites] : languages) {
            clock.start();
            const bool found = validator.init(bookId, language);
            steps.init += elapsedMs(clock);
            if (!found) {
                allChecked = false;
                continue;
            }
            for (const std::shared_ptr<Favorite> &favorite : favorites) {
                clock.start();
                FavoritesValidator::restoreFavoriteSection(db, *favorite);
                steps.slugs += elapsedMs(clock);
                clock.start();
                validator.getBookSectionHtml(favorite->startSelectedPosition().sectionCode());
                if (favorite->endSelectedPosition().sectionCode() != favorite->startSelectedPosition().sectionCode())
                    validator.getBookSectionHtml(favorite->endSelectedPosition().sectionCode());
                steps.html += elapsedMs(clock);
                ++steps.sectionsWritten;
                clock.start();
                allChecked = validator.check(favorite) && allChecked;
                steps.checks += elapsedMs(clock);
            }
        }
    }

    clock.start();
    const FavoritesImporter::Renumbered records =
        FavoritesImporter::renumber(restored, QUuid(), QDateTime::currentMSecsSinceEpoch());
    const FavoriteFolderConstArray folders(records.folders.begin(), records.folders.end());
    const FavoriteConstArray favorites(records.favorites.begin(), records.favorites.end());
    steps.renumber = elapsedMs(clock);

    clock.start();
    storeJournalled(db, records.folders, records.favorites, folders, favorites);
    steps.transaction = elapsedMs(clock);

    clock.start();
    emit copy.helper()->favoriteFoldersAdded(folders);
    emit copy.helper()->favoritesAdded(favorites);
    steps.announce = elapsedMs(clock);

    steps.ok = allChecked && copy.count(QStringLiteral("Favorites")) == int(loaded->favorites().size());
    return steps;
}

// The slug lookups taken apart, and for comparison the slug query on a copy with an index on (bookId, slug).
struct SlugLookups
{
    SectionLookups queries;
    double codesByBookAndSlug = 0;
    QString comparisonPlan;
};

// Only for comparison: the slug query on a copy given an index on (bookId, slug), and in `plan` how the library
// answers it there.
double codesWithBookSlugIndex(const QString &templatePath, const FavoritesImportData &data, QString &plan)
{
    // Made on a connection of its own, so that the timed one starts as cold as in the other runs.
    const LibraryCopy copy(templatePath, [](const QString &path) {
        auto db = std::make_shared<KestrovaDB>();
        db->open(path, 60000, QStringLiteral("DELETE"));
        addBookSlugIndexes(*db);
    });
    if (!copy.ok())
        return -1;
    const double total = timeCodesBySlug(copy.db(), data.favorites());
    if (!data.favorites().empty())
        plan = slugQueryPlan(copy.db(), *data.favorites().front());
    return total;
}

SlugLookups slugLookupsOnce(const QString &templatePath, const FavoritesImportData &data)
{
    SlugLookups lookups;
    const LibraryCopy copy(templatePath);
    if (!copy.ok())
        return lookups;
    lookups.queries = timeSectionLookups(copy.db(), data.favorites());
    lookups.codesByBookAndSlug = codesWithBookSlugIndex(templatePath, data, lookups.comparisonPlan);
    return lookups;
}

// How the library answers the slug query: its plan, the sections of the picked books and how many sections of
// their language share each picked slug.
QStringList slugQueryShape(const std::shared_ptr<KestrovaDB> &db, const FavoritesImportData &data)
{
    QStringList lines;
    if (data.favorites().empty())
        return lines;
    lines << QStringLiteral("plan of the slug query: %1").arg(slugQueryPlan(db, *data.favorites().front()));

    double bookSections = 0;
    double slugSharers = 0;
    std::set<std::pair<int, KC::Language>> books;
    for (const std::shared_ptr<Favorite> &favorite : data.favorites()) {
        const QString sections = QStringLiteral("BookSections%1").arg(int(favorite->language()));
        if (books.insert({favorite->bookId(), favorite->language()}).second) {
            QSqlQuery count = db->exec(
                QStringLiteral("SELECT count(*) FROM %1 WHERE bookId=%2").arg(sections).arg(favorite->bookId()), true);
            bookSections += count.next() ? count.value(0).toDouble() : 0;
        }
        QSqlQuery sharers = db->query(QStringLiteral("SELECT count(*) FROM %1 WHERE slug=?").arg(sections), true);
        sharers.addBindValue(favorite->startSelectedPosition().sectionSlug().value_or(QString()));
        db->exec(sharers);
        slugSharers += sharers.next() ? sharers.value(0).toDouble() : 0;
    }
    lines << QStringLiteral("the picked editions have %1 sections on average; a picked slug is carried by %2 "
                            "sections of its language on average")
                 .arg(fixed(bookSections / double(books.size()), 0))
                 .arg(fixed(slugSharers / double(data.favorites().size()), 1));
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    // The program runs in a GUI application: the wait cursor and the text document of the validator's second
    // reading need one.
    prepareGuiProcess();
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    KestrovaText::initTextTables();

    const QStringList arguments = QCoreApplication::arguments();
    const std::optional<SampleLibraryOptions> chosen =
        kestrova::bench::sampleOptions(arguments, "bench_favoritesimport [tiny|demo|large] [seed] [runs]");
    if (!chosen)
        return 2;
    const SampleLibraryOptions &options = *chosen;
    const int runs = kestrova::bench::runsArgument(arguments);

    ApplicationServices::setErrorReceiver([](const QString &, const QString &message) { g_errors << message; });
    ApplicationServices::setInformationReceiver([](const QString &, const QString &) {});
    ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());

    WarningLog::install([](const QString &message) { return message.section(u':', 0, 0); });
    const kestrova::bench::ScratchDir scratch;
    const QString templatePath = scratch.filePath(QStringLiteral("template.db"));
    const QString file = scratch.filePath(QStringLiteral("favourites.json"));

    QElapsedTimer preparing;
    preparing.start();
    int books = 0;
    {
        const SampleLibrary sample = SampleLibrary::generate(options);
        books = sample.stats().books;
        auto db = std::make_shared<KestrovaDB>();
        // One file and no journal beside it: the template is copied whole for every run.
        db->open(templatePath, 60000, QStringLiteral("DELETE"));
        db->init();
        sample.writeLibrary(*db);
    }
    const double generatedS = preparing.elapsed() / 1000.0;

    Picked picked;
    {
        const LibraryCopy copy(templatePath);
        if (!copy.ok()) {
            say(QStringLiteral("FAILED: the library file could not be copied"));
            return 1;
        }
        picked = pick(copy.db());
        try {
            picked.data.save(copy.db(), file);
        } catch (const std::exception &e) {
            say(QStringLiteral("FAILED: the exchange file could not be written: %1").arg(QString::fromUtf8(e.what())));
            return 1;
        }
    }
    const double preparedS = preparing.elapsed() / 1000.0;

    const int favoriteCount = int(picked.data.favorites().size());
    QStringList languages;
    for (const auto &[language, count] : picked.booksByLanguage)
        languages << QStringLiteral("%1 %2").arg(KC::languageToShortString(language)).arg(count);
    say(QStringLiteral("bench_favoritesimport: sample library \"%1\" (seed %2), %3 books, library file %4 MB; prepared "
                       "in %5 s, not timed (generated and written %6 s, favourites picked and checked %7 s); medians "
                       "of %8 runs after one unmeasured run, each on fresh copies; %9 logical processors; load average "
                       "%10")
            .arg(SampleLibraryOptions::sizeName(options.size))
            .arg(options.seed)
            .arg(books)
            .arg(fixed(QFileInfo(templatePath).size() / 1e6, 1))
            .arg(fixed(preparedS, 1))
            .arg(fixed(generatedS, 1))
            .arg(fixed(preparedS - generatedS, 1))
            .arg(runs)
            .arg(QThread::idealThreadCount())
            .arg(loadAverage()));
    say(QStringLiteral("exchange file: %1 favourites, each in its own section, over %2 books (%3), %4 per book; %5 "
                       "folders three deep; %6 bytes")
            .arg(favoriteCount)
            .arg(favoriteCount / g_sectionsPerBook)
            .arg(languages.join(QStringLiteral(", ")))
            .arg(g_sectionsPerBook)
            .arg(picked.data.favoriteFolders().size())
            .arg(QFileInfo(file).size()));
    say(QStringLiteral("  picking: %1 editions tried, %2 sections written; passed over: %3 with a shared slug, %4 "
                       "without enough text, %5 whose offsets did not map; %6 passages refused by the validator")
            .arg(picked.editionsTried)
            .arg(picked.sectionsRendered)
            .arg(picked.sharedSlugs)
            .arg(picked.shortTexts)
            .arg(picked.unmapped)
            .arg(picked.refusedByCheck));
    WarningLog::report(QStringLiteral("while the library was written and the favourites picked"));
    if (favoriteCount < g_books * g_sectionsPerBook)
        say(QStringLiteral("  NOTE: the library gave fewer than %1 favourites").arg(g_books * g_sectionsPerBook));
    if (favoriteCount == 0) {
        say(QStringLiteral("FAILED: no favourite could be made"));
        return 1;
    }

    std::vector<ImportRun> imports;
    std::vector<AnchorRun> anchors;
    std::vector<Steps> stepRuns;
    std::vector<SlugLookups> lookupRuns;
    QStringList failures;
    for (int i = 0; i <= runs; ++i) {
        ImportRun imported;
        AnchorRun anchor;
        Steps steps;
        SlugLookups lookups;
        // Each kind of run goes first in its turn: the one after a copy's removal is not always the same.
        const std::vector<std::function<void()>> kinds{
            [&] { imported = importOnce(templatePath, file); },
            [&] { anchor = anchorOnce(templatePath, picked.data); },
            [&] { steps = stepsOnce(templatePath, file); },
            [&] { lookups = slugLookupsOnce(templatePath, picked.data); },
        };
        for (size_t k = 0; k < kinds.size(); ++k)
            kinds[(size_t(i) + k) % kinds.size()]();
        if (!imported.ok)
            failures << QStringLiteral("import run %1: %2").arg(i).arg(g_errors.join(QStringLiteral("; ")));
        if (imported.favorites != favoriteCount || imported.folders != int(picked.data.favoriteFolders().size())
            || imported.journalled != favoriteCount + imported.folders)
            failures << QStringLiteral("import run %1 stored %2 folders, %3 favourites, %4 journal entries")
                            .arg(i)
                            .arg(imported.folders)
                            .arg(imported.favorites)
                            .arg(imported.journalled);
        if (!anchor.ok)
            failures << QStringLiteral("anchor run %1 did not store the favourites").arg(i);
        if (!steps.ok)
            failures << QStringLiteral("steps run %1: a check failed or the favourites were not stored").arg(i);
        if (i == 0)
            continue;
        imports.push_back(imported);
        anchors.push_back(anchor);
        stepRuns.push_back(steps);
        lookupRuns.push_back(lookups);
    }

    const double importMs = medianOf(imports, [](const ImportRun &r) { return r.total; });
    const double loadMs = medianOf(imports, [](const ImportRun &r) { return r.load; });
    const double anchorMs = medianOf(anchors, [](const AnchorRun &r) { return r.total(); });
    const double readsMs = medianOf(anchors, [](const AnchorRun &r) { return r.reads; });
    const double renderMs = medianOf(anchors, [](const AnchorRun &r) { return r.render; });
    const double insertsMs = medianOf(anchors, [](const AnchorRun &r) { return r.inserts; });
    const double ratio = anchorMs > 0 ? importMs / anchorMs : 0;

    say(QString());
    say(QStringLiteral("import, loadFavorites + import(\"\") of %1 favourites: %2 (reading the file %3, importing %4)")
            .arg(favoriteCount)
            .arg(ms(importMs))
            .arg(ms(loadMs))
            .arg(ms(importMs - loadMs)));
    say(QStringLiteral("anchor: %1 = the %2 sections written once %3 (reads %4: per book its record and section "
                       "order, per section its record and text; createItem + getBookSection %5; %6 characters) + "
                       "the inserts alone in one transaction %7")
            .arg(ms(anchorMs))
            .arg(favoriteCount)
            .arg(ms(readsMs + renderMs))
            .arg(ms(readsMs))
            .arg(ms(renderMs))
            .arg(anchors.empty() ? 0 : anchors.back().htmlCharacters)
            .arg(ms(insertsMs)));
    QStringList importTimes;
    QStringList anchorTimes;
    for (size_t r = 0; r < imports.size(); ++r) {
        importTimes << fixed(imports[r].total, 0);
        anchorTimes << fixed(anchors[r].total(), 0);
    }
    say(QStringLiteral("  run by run (ms): import %1; anchor %2")
            .arg(importTimes.join(QStringLiteral(", ")), anchorTimes.join(QStringLiteral(", "))));
    say(QStringLiteral("import / anchor = %1x (goal at most %2x)").arg(fixed(ratio, 2)).arg(fixed(g_goalRatio, 1)));

    const auto stepMedian = [&](double Steps::*field) {
        return medianOf(stepRuns, [field](const Steps &s) { return s.*field; });
    };
    const double stepsTotal = medianOf(stepRuns, [](const Steps &s) { return s.total(); });
    const std::vector<std::pair<QString, double Steps::*>> parts{
        {QStringLiteral("reading the file (FavoritesImportData::load)"), &Steps::load},
        {QStringLiteral("copying the records, grouping by book"), &Steps::copies},
        {QStringLiteral("slug lookups (restoreFavoriteSection)"), &Steps::slugs},
        {QStringLiteral("validator init per book"), &Steps::init},
        {QStringLiteral("section HTML (reads + page builder, once per section)"), &Steps::html},
        {QStringLiteral("checks (positions, plain text, comparison)"), &Steps::checks},
        {QStringLiteral("renumbering"), &Steps::renumber},
        {QStringLiteral("the transaction (inserts, journal, commit)"), &Steps::transaction},
        {QStringLiteral("the announcement on the favourites service"), &Steps::announce},
    };
    say(QStringLiteral("the import's steps apart, done as the importer does them: %1 in all (%2 of %3 books)")
            .arg(ms(stepsTotal))
            .arg(stepRuns.empty() ? 0 : stepRuns.back().sectionsWritten)
            .arg(favoriteCount / g_sectionsPerBook));
    for (const auto &[label, field] : parts) {
        const double value = stepMedian(field);
        say(QStringLiteral("  %1: %2 (%3%)")
                .arg(label, ms(value))
                .arg(fixed(stepsTotal > 0 ? 100.0 * value / stepsTotal : 0, 1)));
    }

    say(QStringLiteral("the slug lookups apart, query by query on a copy of their own: codes by slug %1, section "
                       "record %2, book order list %3 (%4 times)")
            .arg(ms(medianOf(lookupRuns, [](const SlugLookups &l) { return l.queries.codesBySlug; })))
            .arg(ms(medianOf(lookupRuns, [](const SlugLookups &l) { return l.queries.sectionRecord; })))
            .arg(ms(medianOf(lookupRuns, [](const SlugLookups &l) { return l.queries.orderList; })))
            .arg(lookupRuns.empty() ? 0 : lookupRuns.back().queries.orderLists));
    say(QStringLiteral("  for comparison only, codes by slug on a copy given an index on (bookId, slug), which the "
                       "library's schema does not have: %1 (plan: %2)")
            .arg(ms(medianOf(lookupRuns, [](const SlugLookups &l) { return l.codesByBookAndSlug; })))
            .arg(lookupRuns.empty() ? QString() : lookupRuns.back().comparisonPlan));
    {
        const LibraryCopy copy(templatePath);
        if (copy.ok()) {
            for (const QString &line : slugQueryShape(copy.db(), picked.data))
                say(QStringLiteral("  %1").arg(line));
        }
    }
    WarningLog::report(QStringLiteral("during the runs"));
    for (const QString &failure : failures)
        say(QStringLiteral("FAILED: %1").arg(failure));

    kestrova::bench::Verdicts verdicts;
    verdicts.check(failures.isEmpty() && ratio > 0 && ratio <= g_goalRatio,
                   QStringLiteral("import of %1 favourites %2 <= %3 x anchor %4 (%5x)")
                       .arg(favoriteCount)
                       .arg(ms(importMs))
                       .arg(fixed(g_goalRatio, 1))
                       .arg(ms(anchorMs))
                       .arg(fixed(ratio, 2)));
    verdicts.report();
    say(QStringLiteral("load average at the end %1").arg(loadAverage()));

    ApplicationServices::setHtmlCreator(nullptr);
    return verdicts.missed.isEmpty() ? 0 : 1;
}
