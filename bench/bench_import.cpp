// The book archive import on a generated library: every archive through the book saver into a fresh library
// file with a real word-by-word index, as a library update feeds it.
//
//   bench_import [tiny|demo|large] [seed]      (default large, seed 1)
//
// The archives are generated into memory before any clock runs. Three runs, each on fresh files:
//   - import: processBook for every archive in id order, the saver writing its batches as it decides, then
//     the final write and completeUpdate (the index's optimize and commit);
//   - parsing: processBook for every archive with the buffer dropped after each, so nothing is written;
//   - index: the word-by-word pairs of the same books, parsed beforehand, given to the index in batches of
//     51 books, then its optimize and commit.
// The database share is the import's time less the other two. MB/s counts the archives' uncompressed
// entry bytes; MB are 10^6 bytes.

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/KestrovaText.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "indexing/WordByWordDataForIndex.h"
#include "indexing/WordByWordIndex.h"
#include "update/BookBaseParser.h"
#include "update/BookParser.h"
#include "update/DatabaseBooksSaver.h"

#include "BenchImport.h"
#include "BenchSample.h"
#include "SampleAccountLibrary.h"
#include "SampleLibrary.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using KC = KestrovaConstants;

using namespace kestrova::bench;
using Library = SampleAccountLibrary;

qint64 parseAll(const QString &dataDir, const std::vector<Archive> &archives)
{
    Library library(dataDir);
    auto saver = makeSaver(library);
    QElapsedTimer clock;
    clock.start();
    for (const Archive &archive : archives) {
        process(*saver, archive);
        saver->clear();
    }
    return clock.elapsed();
}

// The word-by-word batches of every book file, as the saver hands them to the index.
std::vector<std::vector<std::shared_ptr<const WordByWordDataForIndex>>> batchesOf(const std::vector<Archive> &archives)
{
    std::vector<std::vector<std::shared_ptr<const WordByWordDataForIndex>>> batches(1);
    int books = 0;
    for (const Archive &archive : archives) {
        QByteArray bytes = archive.bytes;
        QBuffer buffer(&bytes);
        QuaZip zip(&buffer);
        if (!zip.open(QuaZip::mdUnzip))
            continue;
        std::shared_ptr<BookBase> base;
        std::vector<std::shared_ptr<WordByWordDataForIndex>> data;
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            const QString name = zip.getCurrentFileName();
            QuaZipFile file(&zip);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray entry = file.readAll();
            if (name.startsWith(QLatin1String("base"))) {
                base = BookBaseParser(entry).parse();
            } else if (name.startsWith(QLatin1String("book_"))) {
                BookParser parser(KC::languageFromShortString(name.mid(5).section(QLatin1Char('.'), 0, 0)), entry,
                                  archive.bookId);
                parser.parse();
                data.push_back(parser.wordByWordData());
            }
        }
        for (const auto &record : data) {
            record->setBookBase(base);
            batches.back().push_back(record);
        }
        if (++books % 51 == 0)
            batches.emplace_back();
    }
    return batches;
}

qint64 indexAll(const QString &dataDir, const std::vector<Archive> &archives)
{
    const auto batches = batchesOf(archives);
    Library library(dataDir);
    library.wordByWordIndex().initIndexing();
    QElapsedTimer clock;
    clock.start();
    for (const auto &batch : batches)
        library.wordByWordIndex().index(batch);
    library.wordByWordIndex().finishIndexing();
    return clock.elapsed();
}

qint64 uncompressedSize(const QByteArray &archive)
{
    QByteArray bytes = archive;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return 0;
    qint64 size = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (zip.getCurrentFileInfo(&info))
            size += qint64(info.uncompressedSize);
    }
    return size;
}

} // namespace

int main(int argc, char **argv)
{
    usePrivateHome();
    QCoreApplication app(argc, argv);
    // The saver and the index log every batch; the table is what this program is for. Warnings stay.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    KestrovaText::initTextTables();

    const QStringList arguments = QCoreApplication::arguments();
    const std::optional<SampleLibraryOptions> chosen =
        kestrova::bench::sampleOptions(arguments, "bench_import [tiny|demo|large] [seed]");
    if (!chosen)
        return 2;
    const SampleLibraryOptions &options = *chosen;

    QElapsedTimer preparing;
    preparing.start();
    std::vector<Archive> archives;
    qint64 zipped = 0;
    qint64 unzipped = 0;
    {
        const SampleLibrary sample = SampleLibrary::generate(options);
        for (const SampleBook &book : sample.books()) {
            archives.push_back({book.id, sample.bookArchive(book.id)});
            zipped += archives.back().bytes.size();
            unzipped += uncompressedSize(archives.back().bytes);
        }
    }
    std::sort(archives.begin(), archives.end(), [](const Archive &a, const Archive &b) { return a.bookId < b.bookId; });
    say(QStringLiteral("bench_import: sample library \"%1\" (seed %2), %3 archives, %4 MB zipped, %5 MB unzipped, "
                       "prepared in %6 s (not timed); %7 logical processors")
            .arg(SampleLibraryOptions::sizeName(options.size))
            .arg(options.seed)
            .arg(archives.size())
            .arg(fixed(zipped / 1e6, 1))
            .arg(fixed(unzipped / 1e6, 1))
            .arg(fixed(preparing.elapsed() / 1000.0, 1))
            .arg(QThread::idealThreadCount()));

    const ScratchDir dirs;
    try {
        const qint64 total = importAll(dirs.folder(QStringLiteral("import")), archives);
        const qint64 parsing = parseAll(dirs.folder(QStringLiteral("parse")), archives);
        const qint64 indexing = indexAll(dirs.folder(QStringLiteral("index")), archives);
        const qint64 database = std::max<qint64>(0, total - parsing - indexing);
        const double seconds = std::max<qint64>(1, total) / 1000.0;
        say(QStringLiteral("import  %1 s   %2 archives/s   %3 MB/s")
                .arg(fixed(seconds, 2), fixed(archives.size() / seconds, 1), fixed(unzipped / 1e6 / seconds, 2)));
        const auto share = [total](qint64 part) { return fixed(100.0 * part / std::max<qint64>(1, total), 0) + '%'; };
        say(QStringLiteral("  parsing   %1 s  %2").arg(fixed(parsing / 1000.0, 2), share(parsing)));
        say(QStringLiteral("  database  %1 s  %2").arg(fixed(database / 1000.0, 2), share(database)));
        say(QStringLiteral("  index     %1 s  %2").arg(fixed(indexing / 1000.0, 2), share(indexing)));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_import: %s\n", e.what());
        return 1;
    }
    return 0;
}
