/*
 * Makes a sample book library from a seed and a few options, keeps it in memory or in a directory,
 * and hands it out as JSON arrays, ZIP archives and database rows. generate and generateTo both
 * run Data::build and differ in the sink that takes each finished book archive. load fills the
 * same Data from the files written earlier, but leaves the book archives on disk for bookArchive
 * to read on demand. crossReferences, writeBookRecords and writeLibrary rebuild the catalogue from
 * the stored options, so these must stay the ones the library was made with. Copies of a
 * SampleLibrary share one Data.
 */
#include "SampleLibrary.h"

#include "SampleBookWriter.h"
#include "SampleCatalogue.h"
#include "SampleGlossaries.h"
#include "SampleImages.h"
#include "SampleZip.h"

#include "core/Category.h"
#include "core/Exception.h"
#include "core/HandOver.h"
#include "core/KestrovaText.h"
#include "core/Person.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <semaphore>
#include <set>
#include <type_traits>
#include <vector>

namespace {

// Starts with a slash because it is appended straight to a directory and also handed out as it
// stands by glossariesArchivePath.
const QString glossariesPath = QStringLiteral("/storage/desktop-dictionaries-update/glossaries.zip");
const QString libraryFile = QStringLiteral("library.json");
const QString libraryFormat = QStringLiteral("kestrova-sample-library");

// The writers and bookArchive both take the path from here, so they cannot drift apart; id 7 gives
// "<dir>/books/download/7.zip".
QString archivePath(const QString &dir, int bookId)
{
    return dir + QStringLiteral("/books/download/%1.zip").arg(bookId);
}

// Replaces the file as a whole: QSaveFile writes to a temporary file and puts it in place at
// commit, so a failed write leaves an earlier file of that name untouched.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // mkpath also succeeds when the folder is there already, so repeated writes into one folder
    // pass.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw Exception(QStringLiteral("Sample library: cannot create the folder of %1").arg(path));
    QSaveFile file(path);
    // The order of the tests matters: commit is reached only after every byte was accepted, and
    // without it the temporary file is discarded.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Sample library: cannot write %1: %2").arg(path, file.errorString()));
}

// What `make` gives for each item, in the items' order, made by the calling thread and the global pool's idle
// threads; the first failure is thrown here once all have stopped. Not QtConcurrent's mapped kernels: they gather
// the results under Qt's own locks, out of the thread checker's sight, which would then take every result for a
// race with the thread that reads it.
template <typename Item, typename Make>
auto mapInParallel(const QList<Item> &items, const Make &make)
{
    // One slot per item exists before any thread starts, so each thread writes its own element
    // without a lock and the vector never reallocates. The result type must be
    // default-constructible, and not bool, whose vector packs several elements into shared words.
    std::vector<std::invoke_result_t<const Make &, const Item &>> results(items.size());
    std::atomic<qsizetype> next = 0;
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            // The atomic increment gives each index to exactly one thread. With three items and
            // two threads, one may take 0 and 2 and the other 1; they then draw 3 and 4 and stop.
            for (qsizetype i = next++; i < items.size(); i = next++)
                results[std::size_t(i)] = make(items.at(i));
        } catch (...) {
            // Moving the index to the end makes the other threads stop after the item they are on.
            next = items.size();
            // Several items may fail at the same time; the first to get the lock is kept and the
            // others are dropped.
            const std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    // Only threads free at once help: waiting for one the pool has not started could wait for good.
    std::counting_semaphore<> helped(0);
    // Counts the helpers that really started, since exactly that many releases must be awaited
    // below.
    qsizetype helpers = 0;
    // tryStart returns false instead of queueing when the pool has no free thread, which ends the
    // loop. More helpers than items would find nothing to do.
    while (helpers < items.size()
           && QThreadPool::globalInstance()->tryStart(HandOver::carried([&work, &helped] {
                  // work lets no exception out, so the release after it is always reached;
                  // otherwise the caller would wait forever.
                  work();
                  helped.release();
              })))
        ++helpers;
    // The calling thread takes items too, so the whole list gets done even when no helper started,
    // for instance when this runs on a busy pool.
    work();
    // The helpers hold references to the locals of this call, so it must not return or throw
    // before each has released. The semaphore also makes their results and any failure visible to
    // this thread.
    for (qsizetype i = 0; i < helpers; ++i)
        helped.acquire();
    // Needs no lock, as the helpers have finished with it.
    if (failure)
        std::rethrow_exception(failure);
    return results;
}

// Throws when the file cannot be opened, so load fails on a missing file; bookArchive opens its
// file itself because it answers with empty bytes instead.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Sample library: cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

// The keys must match those of statsFromJson. 64-bit counts go in as double, which is exact up to
// 2^53.
QJsonObject statsJson(const SampleLibraryStats &stats)
{
    auto intMap = [](const QMap<QString, int> &map) {
        QJsonObject object;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), it.value());
        return object;
    };
    QJsonObject characters;
    for (auto it = stats.charactersPerLanguage.cbegin(); it != stats.charactersPerLanguage.cend(); ++it)
        characters.insert(it.key(), double(it.value()));
    return QJsonObject{{QStringLiteral("books"), stats.books},
                       {QStringLiteral("categories"), stats.categories},
                       {QStringLiteral("persons"), stats.persons},
                       {QStringLiteral("publishers"), stats.publishers},
                       {QStringLiteral("archi_books"), stats.archiBooks},
                       {QStringLiteral("glossary_words"), stats.glossaryWords},
                       {QStringLiteral("images"), stats.images},
                       {QStringLiteral("archive_bytes"), double(stats.archiveBytes)},
                       {QStringLiteral("books_per_language"), intMap(stats.booksPerLanguage)},
                       {QStringLiteral("sections_per_language"), intMap(stats.sectionsPerLanguage)},
                       {QStringLiteral("characters_per_language"), characters}};
}

// Reverse of statsJson. A missing key reads as 0 or an empty map, not as an error.
SampleLibraryStats statsFromJson(const QJsonObject &object)
{
    SampleLibraryStats stats;
    stats.books = object.value(QStringLiteral("books")).toInt();
    stats.categories = object.value(QStringLiteral("categories")).toInt();
    stats.persons = object.value(QStringLiteral("persons")).toInt();
    stats.publishers = object.value(QStringLiteral("publishers")).toInt();
    stats.archiBooks = object.value(QStringLiteral("archi_books")).toInt();
    stats.glossaryWords = object.value(QStringLiteral("glossary_words")).toInt();
    stats.images = object.value(QStringLiteral("images")).toInt();
    stats.archiveBytes = qint64(object.value(QStringLiteral("archive_bytes")).toDouble());
    const QJsonObject books = object.value(QStringLiteral("books_per_language")).toObject();
    for (auto it = books.begin(); it != books.end(); ++it)
        stats.booksPerLanguage.insert(it.key(), it.value().toInt());
    const QJsonObject sections = object.value(QStringLiteral("sections_per_language")).toObject();
    for (auto it = sections.begin(); it != sections.end(); ++it)
        stats.sectionsPerLanguage.insert(it.key(), it.value().toInt());
    const QJsonObject characters = object.value(QStringLiteral("characters_per_language")).toObject();
    for (auto it = characters.begin(); it != characters.end(); ++it)
        stats.charactersPerLanguage.insert(it.key(), qint64(it.value().toDouble()));
    return stats;
}

// Stores the resolved number of books, not the raw field: a Demo library with books = 0 is saved
// with 20. A loaded library thus keeps its number even if the defaults of the sizes change.
QJsonObject optionsJson(const SampleLibraryOptions &options)
{
    return QJsonObject{{QStringLiteral("seed"), double(options.seed)},
                       {QStringLiteral("size"), SampleLibraryOptions::sizeName(options.size)},
                       {QStringLiteral("books"), options.bookCount()},
                       {QStringLiteral("base_time"), double(options.baseTime)},
                       {QStringLiteral("base_url"), options.baseUrl}};
}

// Written to books.json and read back by bookFromJson, so a new field has to be added to both. The
// languages are an array, which keeps their order.
QJsonObject bookJson(const SampleBook &book)
{
    return QJsonObject{{QStringLiteral("id"), book.id},
                       {QStringLiteral("name"), book.name},
                       {QStringLiteral("slug"), book.slug},
                       {QStringLiteral("change_time"), double(book.changeTime)},
                       {QStringLiteral("languages"), QJsonArray::fromStringList(book.languages)},
                       {QStringLiteral("subscribe_level"), book.subscribeLevel}};
}

SampleBook bookFromJson(const QJsonObject &object)
{
    SampleBook book;
    book.id = object.value(QStringLiteral("id")).toInt();
    book.name = object.value(QStringLiteral("name")).toString();
    book.slug = object.value(QStringLiteral("slug")).toString();
    book.changeTime = qint64(object.value(QStringLiteral("change_time")).toDouble());
    for (const QJsonValue &language : object.value(QStringLiteral("languages")).toArray())
        book.languages.append(language.toString());
    book.subscribeLevel = object.value(QStringLiteral("subscribe_level")).toString();
    return book;
}

// Gives 64 lower-case hexadecimal digits.
QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

// Filled either by build or by load. An empty archiveDir tells bookArchive to look in archives;
// otherwise it reads from that directory.
struct SampleLibrary::Data
{
    SampleLibraryOptions options;
    SampleLibraryStats stats;
    // Keyed by the names catalogueKinds returns.
    QHash<QString, QJsonArray> catalogues;
    QList<SampleBook> books;
    QHash<int, QByteArray> archives; // in memory; empty when they are read from archiveDir
    QString archiveDir;
    QByteArray glossaries;
    QByteArray glossariesMd5;
    // Keyed by path; the same string, appended to the directory, is where the image is stored.
    QHash<QString, QByteArray> images;

    // Makes everything; each finished book archive goes to `sink`.
    void build(const std::function<void(int, const QByteArray &)> &sink);
    void writeAllButArchives(const QString &dir) const;
};

// The sink runs on the calling thread, one book at a time in the order of the plans, so it needs
// no locking. What it throws ends the build, which is how a failed disk write stops generateTo.
void SampleLibrary::Data::build(const std::function<void(int, const QByteArray &)> &sink)
{
    const SampleCatalogue catalogue(options);
    // These four keys must be the ones catalogueKinds lists: writeAllButArchives looks them up by
    // that list and would write an empty array for a key that is not here.
    catalogues.insert(QStringLiteral("categories"), catalogue.categoriesJson());
    catalogues.insert(QStringLiteral("persons"), catalogue.personsJson());
    catalogues.insert(QStringLiteral("publishers"), catalogue.publishersJson());
    catalogues.insert(QStringLiteral("archi_books"), catalogue.archiBooksJson());
    // Cleared first because the totals per language and the archive size are added up below.
    stats = {};
    stats.categories = int(catalogue.categories().size());
    stats.persons = int(catalogue.persons().size());
    stats.publishers = catalogue.publisherCount();
    stats.archiBooks = catalogue.archiBookCount();

    books.clear();
    for (const SampleBookPlan &plan : catalogue.plans())
        books.append(plan.book);
    stats.books = int(books.size());

    // Books are independent of each other: write them in parallel, a batch at a time, so that a large
    // library written to disk never holds more than one batch in memory.
    const SampleBookWriter writer(catalogue, options);
    const QList<SampleBookPlan> &plans = catalogue.plans();
    // Twice the thread count keeps the threads busy while bounding memory: 8 threads give batches
    // of 16, and a single thread gives the minimum of 4.
    const int batch = std::max(4, 2 * QThread::idealThreadCount());
    for (int first = 0; first < plans.size(); first += batch) {
        // mid cuts the last slice short: 20 plans in batches of 16 give slices of 16 and 4.
        const QList<SampleBookPlan> slice = plans.mid(first, batch);
        const std::vector<SampleBookResult> results =
            mapInParallel(slice, [&writer](const SampleBookPlan &plan) { return writer.write(plan); });
        // Merging happens here, after the threads are done, so the totals need no lock and the
        // order does not depend on which book was finished first.
        for (const SampleBookResult &result : results) {
            // sections maps a language to the book's number of sections in it. A book in two
            // languages counts once under each, so the sum over booksPerLanguage can exceed
            // stats.books.
            for (auto it = result.sections.cbegin(); it != result.sections.cend(); ++it) {
                stats.booksPerLanguage[it.key()] += 1;
                stats.sectionsPerLanguage[it.key()] += it.value();
            }
            for (auto it = result.characters.cbegin(); it != result.characters.cend(); ++it)
                stats.charactersPerLanguage[it.key()] += it.value();
            stats.archiveBytes += result.archive.size();
            sink(result.bookId, result.archive);
        }
    }

    // The starting value is the one for Demo. The statistics record the count that create reports,
    // not this request.
    int glossaryWords = 120;
    if (options.size == SampleLibraryOptions::Size::Tiny)
        glossaryWords = 10;
    else if (options.size == SampleLibraryOptions::Size::Large)
        glossaryWords = 800;
    const SampleGlossaries::Result glossary = SampleGlossaries::create(options.seed, glossaryWords);
    glossaries = glossary.archive;
    glossariesMd5 = glossary.md5;
    stats.glossaryWords = glossary.words;

    // Unlike the books, the images are made in one go and stay in memory, after generateTo as
    // well.
    const QList<SampleImagePlan> imagePlans = catalogue.images();
    const std::vector<QByteArray> encoded = mapInParallel(imagePlans, [](const SampleImagePlan &image) {
        return image.photo ? SampleImages::photo(image.seed, image.path, image.width, image.height)
                           : SampleImages::cover(image.seed, image.path, image.width, image.height);
    });
    images.clear();
    // Results come back in the order of the plans, so index i pairs a path with its bytes.
    for (int i = 0; i < imagePlans.size(); ++i)
        images.insert(imagePlans.at(i).path, encoded.at(std::size_t(i)));
    // Counted from the hash: two plans with the same path are one image, the later one.
    stats.images = int(images.size());
}

// Expects the book archives to be in place already, since the file it writes last marks the
// directory as complete. Throws at the first file that cannot be written.
void SampleLibrary::Data::writeAllButArchives(const QString &dir) const
{
    // The order of a QHash varies between runs; sorting keeps library.json the same for the same
    // options.
    QStringList imagePaths = images.keys();
    imagePaths.sort();
    QJsonObject library{{QStringLiteral("format"), libraryFormat},
                        {QStringLiteral("version"), 1},
                        {QStringLiteral("options"), optionsJson(options)},
                        {QStringLiteral("stats"), statsJson(stats)},
                        {QStringLiteral("images"), QJsonArray::fromStringList(imagePaths)}};
    for (const QString &kind : SampleLibrary::catalogueKinds())
        writeFile(dir + QStringLiteral("/base/%1.json").arg(kind), QJsonDocument(catalogues.value(kind)).toJson(QJsonDocument::Compact));
    QJsonArray bookArray;
    for (const SampleBook &book : books)
        bookArray.append(bookJson(book));
    writeFile(dir + QStringLiteral("/books/books.json"), QJsonDocument(bookArray).toJson(QJsonDocument::Indented));
    writeFile(dir + glossariesPath, glossaries);
    writeFile(dir + glossariesPath + QStringLiteral(".md5"), glossariesMd5);
    for (const QString &path : std::as_const(imagePaths))
        writeFile(dir + path, images.value(path));
    // Last: a directory with this file is complete.
    writeFile(dir + QLatin1Char('/') + libraryFile, QJsonDocument(library).toJson(QJsonDocument::Indented));
}

// The match is exact and case-sensitive. The caller decides what an unknown name means; load falls
// back to Demo.
std::optional<SampleLibraryOptions::Size> SampleLibraryOptions::sizeFromName(const QString &name)
{
    if (name == QLatin1String("tiny"))
        return Size::Tiny;
    if (name == QLatin1String("demo"))
        return Size::Demo;
    if (name == QLatin1String("large"))
        return Size::Large;
    return std::nullopt;
}

QString SampleLibraryOptions::sizeName(Size size)
{
    // Without a default branch, compilers can warn when a new size is not handled here.
    switch (size) {
    case Size::Tiny:
        return QStringLiteral("tiny");
    case Size::Demo:
        return QStringLiteral("demo");
    case Size::Large:
        return QStringLiteral("large");
    }
    return {};
}

// A positive number overrides the size: books = 5 with Large gives 5. Zero and negative numbers
// take the size's own.
int SampleLibraryOptions::bookCount() const
{
    if (books > 0)
        return books;
    switch (size) {
    case Size::Tiny:
        return 3;
    case Size::Demo:
        return 20;
    case Size::Large:
        return 300;
    }
    return 3;
}

// Data is created here, so the static makers can fill it at once; until then the library is empty.
SampleLibrary::SampleLibrary() : d(std::make_shared<Data>()) {}

// archiveDir stays empty, so bookArchive serves the archives collected by the sink.
SampleLibrary SampleLibrary::generate(const SampleLibraryOptions &options)
{
    SampleLibrary library;
    library.d->options = options;
    Data &data = *library.d;
    data.build([&data](int id, const QByteArray &archive) { data.archives.insert(id, archive); });
    return library;
}

// The order makes an interrupted run recognisable: library.json goes first and comes back last, so
// after an exception the directory has none and load refuses it.
SampleLibrary SampleLibrary::generateTo(const SampleLibraryOptions &options, const QString &dir)
{
    SampleLibrary library;
    library.d->options = options;
    Data &data = *library.d;
    // An older library in the same place must not look complete while the new one is written.
    QFile::remove(dir + QLatin1Char('/') + libraryFile);
    data.build([&dir](int id, const QByteArray &archive) { writeFile(archivePath(dir, id), archive); });
    // From here on bookArchive reads from the directory; the archives were never put into the
    // hash.
    data.archiveDir = dir;
    data.writeAllButArchives(dir);
    return library;
}

// Reads catalogues, glossaries and images into memory at once, so a missing file among them throws
// here and not at first use.
SampleLibrary SampleLibrary::load(const QString &dir)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readFile(dir + QLatin1Char('/') + libraryFile), &error);
    // After a failed parse the document is empty and so is this object, so it can be taken before
    // the error is checked.
    const QJsonObject library = document.object();
    if (error.error != QJsonParseError::NoError || library.value(QStringLiteral("format")).toString() != libraryFormat)
        throw Exception(QStringLiteral("Sample library: %1 holds no library").arg(dir));

    SampleLibrary result;
    Data &data = *result.d;
    const QJsonObject options = library.value(QStringLiteral("options")).toObject();
    data.options.seed = quint32(options.value(QStringLiteral("seed")).toDouble());
    // An unknown size name becomes Demo. The saved book count is already the resolved number, so a
    // positive one still decides bookCount.
    data.options.size = SampleLibraryOptions::sizeFromName(options.value(QStringLiteral("size")).toString())
                            .value_or(SampleLibraryOptions::Size::Demo);
    data.options.books = options.value(QStringLiteral("books")).toInt();
    data.options.baseTime = qint64(options.value(QStringLiteral("base_time")).toDouble());
    data.options.baseUrl = options.value(QStringLiteral("base_url")).toString();
    data.stats = statsFromJson(library.value(QStringLiteral("stats")).toObject());

    for (const QString &kind : catalogueKinds())
        data.catalogues.insert(kind, QJsonDocument::fromJson(readFile(dir + QStringLiteral("/base/%1.json").arg(kind))).array());
    for (const QJsonValue &book : QJsonDocument::fromJson(readFile(dir + QStringLiteral("/books/books.json"))).array())
        data.books.append(bookFromJson(book.toObject()));
    data.glossaries = readFile(dir + glossariesPath);
    data.glossariesMd5 = readFile(dir + glossariesPath + QStringLiteral(".md5"));
    // The list in library.json decides which images are read; other files in the image folders are
    // ignored.
    for (const QJsonValue &path : library.value(QStringLiteral("images")).toArray())
        data.images.insert(path.toString(), readFile(dir + path.toString()));
    data.archiveDir = dir;
    return result;
}

// Reports an Exception as a warning and false instead of passing it on. The library itself is
// unchanged: its archives still come from where they came from before, not from the new directory.
bool SampleLibrary::save(const QString &dir) const
{
    try {
        // Removed first for the same reason as in generateTo: a save that fails halfway must not
        // pass for a complete library.
        QFile::remove(dir + QLatin1Char('/') + libraryFile);
        // Fetches and writes one archive at a time, so saving a library kept on disk does not load
        // it whole.
        for (const SampleBook &book : std::as_const(d->books))
            writeFile(archivePath(dir, book.id), bookArchive(book.id));
        d->writeAllButArchives(dir);
        return true;
    } catch (const Exception &e) {
        qWarning("%s", e.what());
        return false;
    }
}

const SampleLibraryOptions &SampleLibrary::options() const
{
    return d->options;
}

QJsonArray SampleLibrary::catalogue(const QString &kind) const
{
    return d->catalogues.value(kind);
}

// The names are the keys of the catalogues and the file names under "base", so renaming one makes
// directories written before unreadable.
QStringList SampleLibrary::catalogueKinds()
{
    return {QStringLiteral("categories"), QStringLiteral("persons"), QStringLiteral("publishers"), QStringLiteral("archi_books")};
}

QList<SampleBook> SampleLibrary::books() const
{
    return d->books;
}

// The position in the list is the rank that isOffered compares.
QStringList SampleLibrary::subscribeLevels()
{
    return {QStringLiteral("free"), QStringLiteral("basic"), QStringLiteral("premium")};
}

bool SampleLibrary::isOffered(const SampleBook &book, const QString &accountLevel)
{
    const QStringList levels = subscribeLevels();
    // indexOf gives -1 for an unknown account level, which max raises to 0, "free". A "basic"
    // account has rank 1, so it gets "free" and "basic" books but not "premium", rank 2.
    return std::max<qsizetype>(0, levels.indexOf(accountLevel)) >= levels.indexOf(book.subscribeLevel);
}

QList<SampleBook> SampleLibrary::booksChangedAfter(qint64 time, const QString &accountLevel) const
{
    QList<SampleBook> result;
    for (const SampleBook &book : std::as_const(d->books)) {
        // The comparison is strict: a book changed exactly at `time` is not listed, so asking
        // again with the newest change time already seen does not repeat that book.
        if (book.changeTime > time && isOffered(book, accountLevel))
            result.append(book);
    }
    return result;
}

QJsonArray SampleLibrary::bookList(const QList<SampleBook> &books)
{
    QJsonArray array;
    for (const SampleBook &book : books)
        array.append(QJsonObject{{QStringLiteral("id"), book.id}, {QStringLiteral("name"), book.name}});
    return array;
}

// Nothing of this is stored. The catalogue is made again from the options on each call, which is
// why it also works on a loaded library.
QList<SampleCrossReference> SampleLibrary::crossReferences() const
{
    const SampleCatalogue catalogue(d->options);
    const SampleBookWriter writer(catalogue, d->options);
    QList<SampleCrossReference> references;
    for (const SampleBookPlan &plan : catalogue.plans())
        references += writer.crossReferences(plan);
    return references;
}

// Reads the file anew on each call when the library lives in a directory. A file that cannot be
// opened gives empty bytes, just like an unknown id.
QByteArray SampleLibrary::bookArchive(int bookId) const
{
    if (d->archiveDir.isEmpty())
        return d->archives.value(bookId);
    QFile file(archivePath(d->archiveDir, bookId));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray SampleLibrary::glossariesArchive() const
{
    return d->glossaries;
}

QByteArray SampleLibrary::glossariesMd5File() const
{
    return d->glossariesMd5;
}

QString SampleLibrary::glossariesArchivePath()
{
    return glossariesPath;
}

QString SampleLibrary::glossariesMd5Path()
{
    return glossariesPath + QStringLiteral(".md5");
}

QHash<QString, QByteArray> SampleLibrary::images() const
{
    return d->images;
}

void SampleLibrary::writeBookRecords(KestrovaDB &db) const
{
    // The stored short titles and section names carry their search forms, made from these tables.
    KestrovaText::initTextTables();
    const SampleCatalogue catalogue(d->options);
    const SampleBookWriter writer(catalogue, d->options);
    const QList<SampleBookPlan> &plans = catalogue.plans();
    // writeLibrary calls this inside its own transaction, so the two nest. An exception below
    // skips the commit.
    DBTransaction transaction(db.shared_from_this());
    // The texts are made in parallel a batch at a time, as the archives are; the rows go in on this
    // thread, the one of the connection.
    const int batch = std::max(4, 2 * QThread::idealThreadCount());
    for (int first = 0; first < plans.size(); first += batch) {
        const QList<SampleBookPlan> slice = plans.mid(first, batch);
        const std::vector<SampleBookRecords> records =
            mapInParallel(slice, [&writer](const SampleBookPlan &plan) { return writer.records(plan); });
        for (const SampleBookRecords &book : records) {
            // The shared row of the book goes in before the rows of its languages.
            db.insert(*book.base);
            for (const std::shared_ptr<Book> &language : book.books)
                db.insert(language);
        }
    }
    transaction.commit();
}

// The order counts: the category flags at the end are worked out by querying the books inserted
// before them, all within one transaction.
void SampleLibrary::writeLibrary(KestrovaDB &db) const
{
    DBTransaction transaction(db.shared_from_this());
    std::vector<std::shared_ptr<Category>> categories;
    for (const QJsonValue &value : catalogue(QStringLiteral("categories"))) {
        categories.push_back(std::make_shared<Category>());
        categories.back()->fromJson(value.toObject());
    }
    db.insert(categories);
    std::vector<std::shared_ptr<Person>> persons;
    for (const QJsonValue &value : catalogue(QStringLiteral("persons"))) {
        persons.push_back(std::make_shared<Person>());
        persons.back()->fromJson(value.toObject());
    }
    db.insert(persons);
    writeBookRecords(db);
    for (const KestrovaConstants::Language language : KestrovaConstants::getAllLanguages()) {
        std::set<int> flagged;
        // Climbs from each category with books to its ancestors until the parent is 0 or already
        // flagged. With 12 and 13 both under 5, a top category, 12 adds 12 and 5, while 13 adds
        // itself and stops at 5, whose ancestors are in the set already. The same test ends the
        // climb if parents form a loop.
        for (int id : db.selectCategoryIdsWithBooks(language)) {
            while (id != 0 && flagged.insert(id).second)
                id = db.selectParentCategory(id);
        }
        // A language without books needs no update.
        if (!flagged.empty())
            db.updateCategoriesBooksExists(flagged, language, true);
    }
    transaction.commit();
}

// Goes through the library's books, not the request, so unknown and repeated ids drop out. Asking
// for 9, 2, 9, 99 from a library with books 1 to 20 gives 2 and 9.
SampleBundle SampleLibrary::bundle(const QList<int> &bookIds, qint64 booksUpdateTime, const QString &archiveUrl) const
{
    QList<int> ids;
    for (const SampleBook &book : std::as_const(d->books)) {
        if (bookIds.contains(book.id))
            ids.append(book.id);
    }
    // Sorted so that "scope", the hash of the joined ids ("2,9"), is the same whatever the order
    // of the request.
    std::sort(ids.begin(), ids.end());
    QStringList idTexts;
    QJsonArray books;
    QList<SampleZip::Entry> entries;
    for (int id : std::as_const(ids)) {
        // Fetched once and used for the size, the hash and the entry, so the manifest describes
        // exactly the bytes packed.
        const QByteArray archive = bookArchive(id);
        const QString path = QStringLiteral("books/%1.zip").arg(id);
        idTexts.append(QString::number(id));
        books.append(QJsonObject{{QStringLiteral("id"), id},
                                 {QStringLiteral("path"), path},
                                 {QStringLiteral("bytes"), double(archive.size())},
                                 {QStringLiteral("sha256"), sha256Hex(archive)}});
        entries.append({path, archive});
    }
    QJsonObject manifest{{QStringLiteral("format"), QStringLiteral("kestrova-book-bundle")},
                         {QStringLiteral("version"), 1},
                         {QStringLiteral("scope"), sha256Hex(idTexts.join(QLatin1Char(',')).toUtf8())},
                         {QStringLiteral("books_update_time"), double(booksUpdateTime)},
                         {QStringLiteral("book_count"), int(ids.size())},
                         {QStringLiteral("books"), books}};
    // The manifest goes in as the first entry, at this point without its "archive" member.
    entries.prepend({QStringLiteral("manifest.json"), QJsonDocument(manifest).toJson(QJsonDocument::Compact)});
    SampleBundle bundle;
    // Book archives are compressed already.
    bundle.archive = SampleZip::create(entries, 0);
    const QString sha = sha256Hex(bundle.archive);
    // Added only now because it holds the hash and size of the archive, which contains the
    // manifest itself; the packed copy therefore cannot carry it.
    manifest.insert(QStringLiteral("archive"), QJsonObject{{QStringLiteral("url"), archiveUrl},
                                                           {QStringLiteral("sha256"), sha},
                                                           {QStringLiteral("file"), sha + QStringLiteral(".zip")},
                                                           {QStringLiteral("bytes"), double(bundle.archive.size())}});
    bundle.manifest = manifest;
    return bundle;
}

const SampleLibraryStats &SampleLibrary::stats() const
{
    return d->stats;
}

QString SampleLibrary::summary() const
{
    const SampleLibraryStats &s = d->stats;
    // Each arg call fills the lowest-numbered marker left, so the calls must follow the order of
    // %1 to %10.
    QString text = QStringLiteral("Sample library (seed %1, size %2): %3 books, %4 categories, %5 persons, %6 publishers, "
                                  "%7 works, %8 glossary words, %9 images, book archives %10 bytes")
                       .arg(d->options.seed)
                       .arg(SampleLibraryOptions::sizeName(d->options.size))
                       .arg(s.books)
                       .arg(s.categories)
                       .arg(s.persons)
                       .arg(s.publishers)
                       .arg(s.archiBooks)
                       .arg(s.glossaryWords)
                       .arg(s.images)
                       .arg(s.archiveBytes);
    // QMap iterates in key order, so the languages are listed by code. A language absent from one
    // of the other two maps shows 0.
    for (auto it = s.booksPerLanguage.cbegin(); it != s.booksPerLanguage.cend(); ++it) {
        text += QStringLiteral("\n  %1: %2 books, %3 sections, %4 characters")
                    .arg(it.key())
                    .arg(it.value())
                    .arg(s.sectionsPerLanguage.value(it.key()))
                    .arg(s.charactersPerLanguage.value(it.key()));
    }
    return text;
}
