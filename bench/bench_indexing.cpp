// The full-text writers on a generated library, beside raw Lucene++ on the same paragraphs.
//
//   bench_indexing [tiny|demo|large] [seed]      (default large, seed 1)
//
// The library is generated and written into a library file in a private directory before any clock
// runs. Each measured run is a process of its own (this program started again), so that its peak memory
// is its own:
//   - each language's writer alone: the program's IndexWriterThread with its worker, started by init()
//     with no index directory, so that it rebuilds from every book of the language; timed from init()
//     to the writer going inactive with an empty queue table, that is after its optimize and commit;
//   - each language with raw Lucene++: StandardAnalyzer, one text field and the stored book id, one
//     document per paragraph as the writer makes them, the books read from the library file one by one
//     as the writer reads them, the same writer buffer and merge settings, then optimize and commit;
//     once with the text stored (as a plain paragraph index keeps it) and once without (the program
//     keeps its texts in the library file, so its index holds none);
//   - the three writers started at once.
// MB/s counts the UTF-8 bytes of the texts the documents carry (the section title, two line breaks and
// the first paragraph, then each paragraph), counted from the library records; MB are 10^6 bytes.

#include <lucene++/LuceneHeaders.h>
#include <lucene++/ConcurrentMergeScheduler.h>

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/BookEntity.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/KestrovaText.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "indexing/IndexWriterThread.h"
#include "indexing/SearchIndex.h"

#include "BenchCommon.h"
#include "BenchSample.h"
#include "BenchSignedInLibrary.h"
#include "SampleLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using kestrova::bench::say;
using kestrova::bench::loadAverage;
using kestrova::bench::bookIds;
using kestrova::bench::forEachDocumentText;
using kestrova::bench::SignedInLibrary;

using KC = KestrovaConstants;

const std::vector<KC::Language> g_languages = {KC::English, KC::Russian, KC::Sanskrit};
// The program's own writer settings (SearchIndex), given to the Lucene++ run as well.
constexpr double g_ramBufferMB = 128.0;
constexpr int g_mergeFactor = 20;
// A run that takes longer has gone wrong.
constexpr int g_runLimitMs = 40 * 60 * 1000;

QString code(KC::Language language)
{
    return KC::languageToShortString(language);
}

double megabytes(qint64 bytes)
{
    return double(bytes) / 1e6;
}

qint64 utf8Size(const QString &text)
{
    qint64 size = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            size += 1;
        else if (u < 0x800)
            size += 2;
        else if (QChar::isHighSurrogate(u))
            size += 4; // the pair's four bytes; its low half adds nothing
        else if (!QChar::isLowSurrogate(u))
            size += 3;
    }
    return size;
}

qint64 peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

qint64 directoryBytes(const QString &path)
{
    qint64 bytes = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}


// ---- the measured runs, each in a process of its own ------------------------------------------------

// Prints "done <language> <ms>" for each writer and "peak <kB>".
int runWriters(const QString &dataDir, const std::vector<KC::Language> &languages)
{
    SignedInLibrary library(dataDir);
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    std::vector<std::unique_ptr<IndexWriterThread>> writers;
    std::map<KC::Language, qint64> done;
    QElapsedTimer clock;
    for (KC::Language language : languages) {
        writers.push_back(std::make_unique<IndexWriterThread>(language));
        IndexWriterThread *writer = writers.back().get();
        QObject::connect(writer, &IndexWriterThread::activeChanged, writer, [&, writer, language] {
            // The worker goes inactive after the flush that empties its queue table, and also when it
            // stops for another reason: only the first with an empty queue is the end.
            if (writer->active() || done.count(language) || db->selectBookForIndexingCount(language) != 0)
                return;
            done[language] = clock.elapsed();
            if (done.size() == languages.size())
                QCoreApplication::quit();
        });
    }
    QTimer::singleShot(g_runLimitMs, [] { QCoreApplication::exit(7); });
    clock.start();
    for (const auto &writer : writers)
        writer->init();
    const int result = QCoreApplication::exec();
    const qint64 peak = peakKilobytes();
    writers.clear();
    for (const auto &[language, ms] : done)
        say(QStringLiteral("done %1 %2").arg(code(language)).arg(ms));
    say(QStringLiteral("peak %1").arg(peak));
    return result;
}

// Prints "done <language> <ms>", "read <ms>" (the library selects within that), "documents <n>",
// "bytes <n>" and "peak <kB>".
int runLucene(const QString &dataDir, KC::Language language, const QString &indexDir, bool storeText)
{
    SignedInLibrary library(dataDir);
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    const std::vector<int> ids = bookIds(*db, language);
    qint64 documents = 0;
    qint64 bytes = 0;
    QElapsedTimer clock;
    clock.start();
    const auto writer = Lucene::newLucene<Lucene::IndexWriter>(
        Lucene::FSDirectory::open(indexDir.toStdWString()),
        Lucene::newLucene<Lucene::StandardAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT), true,
        Lucene::IndexWriter::MaxFieldLengthUNLIMITED);
    if (auto scheduler = boost::dynamic_pointer_cast<Lucene::ConcurrentMergeScheduler>(writer->getMergeScheduler()))
        scheduler->setMaxThreadCount(SearchIndex::mergeThreadCount(QThread::idealThreadCount()));
    writer->setRAMBufferSizeMB(g_ramBufferMB);
    writer->setMergeFactor(g_mergeFactor);
    const Lucene::AbstractField::Store store = storeText ? Lucene::Field::STORE_YES : Lucene::Field::STORE_NO;
    qint64 readNs = 0;
    QElapsedTimer reading;
    for (int id : ids) {
        const std::wstring bookId = Lucene::StringUtils::toString(id);
        reading.start();
        const auto sections = db->selectBookSections(id, language);
        const auto stored = db->selectBookParts(id, language);
        readNs += reading.nsecsElapsed();
        forEachDocumentText(sections, stored, [&](const QString &text) {
                                const auto document = Lucene::newLucene<Lucene::Document>();
                                document->add(Lucene::newLucene<Lucene::Field>(L"bookId", bookId, Lucene::Field::STORE_YES,
                                                                               Lucene::Field::INDEX_NOT_ANALYZED));
                                document->add(Lucene::newLucene<Lucene::Field>(L"text", text.toStdWString(), store,
                                                                               Lucene::Field::INDEX_ANALYZED));
                                writer->addDocument(document);
                                ++documents;
                                bytes += utf8Size(text);
                            });
    }
    writer->optimize();
    writer->commit();
    const qint64 ms = clock.elapsed();
    const qint64 peak = peakKilobytes();
    writer->close();
    say(QStringLiteral("done %1 %2").arg(code(language)).arg(ms));
    say(QStringLiteral("read %1").arg(readNs / 1000000));
    say(QStringLiteral("documents %1").arg(documents));
    say(QStringLiteral("bytes %1").arg(bytes));
    say(QStringLiteral("peak %1").arg(peak));
    return 0;
}

int child(const QStringList &arguments)
{
    // After the program and "--child": "writers", "lucene" or "lucene-bare" (text not stored), the data
    // directory, the languages ("en,ru,st") and, for Lucene++, the index directory.
    const QString mode = arguments.value(2);
    const QString dataDir = arguments.value(3);
    std::vector<KC::Language> languages;
    for (const QString &name : arguments.value(4).split(QLatin1Char(','), Qt::SkipEmptyParts))
        languages.push_back(KC::languageFromShortString(name));
    if (mode == QLatin1String("writers") && !languages.empty())
        return runWriters(dataDir, languages);
    if (mode.startsWith(QLatin1String("lucene")) && languages.size() == 1)
        return runLucene(dataDir, languages.front(), arguments.value(5), mode == QLatin1String("lucene"));
    return 2;
}

// ---- the parent: preparation, runs and the table -----------------------------------------------------

struct RunResult
{
    bool ok = false;
    std::map<QString, qint64> doneMs; // by language code
    qint64 readMs = -1;
    qint64 documents = 0;
    qint64 bytes = 0;
    qint64 peakKilobytes = -1;

    qint64 ms() const { return doneMs.empty() ? -1 : doneMs.begin()->second; }
};

RunResult runChild(const QStringList &arguments)
{
    RunResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + arguments);
    if (!process.waitForFinished(g_runLimitMs + 60000)) {
        process.kill();
        process.waitForFinished();
        std::fprintf(stderr, "run %s did not end\n", qPrintable(arguments.join(QLatin1Char(' '))));
        return result;
    }
    for (const QByteArray &raw : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = raw.trimmed().split(' ');
        if (words.first() == "done" && words.size() == 3)
            result.doneMs[QString::fromLatin1(words.at(1))] = words.at(2).toLongLong();
        else if (words.first() == "read" && words.size() == 2)
            result.readMs = words.at(1).toLongLong();
        else if (words.first() == "documents" && words.size() == 2)
            result.documents = words.at(1).toLongLong();
        else if (words.first() == "bytes" && words.size() == 2)
            result.bytes = words.at(1).toLongLong();
        else if (words.first() == "peak" && words.size() == 2)
            result.peakKilobytes = words.at(1).toLongLong();
    }
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.ok)
        std::fprintf(stderr, "run %s ended with %d\n", qPrintable(arguments.join(QLatin1Char(' '))), process.exitCode());
    return result;
}

struct TextCount
{
    qint64 documents = 0;
    qint64 bytes = 0;
};

TextCount countTexts(KestrovaDB &db, KC::Language language)
{
    TextCount count;
    for (int id : bookIds(db, language)) {
        forEachDocumentText(db.selectBookSections(id, language), db.selectBookParts(id, language), [&](const QString &text) {
            ++count.documents;
            count.bytes += utf8Size(text);
        });
    }
    return count;
}

// Milliseconds to open a reader on a finished index (the median of five opens, the files cached), and
// its documents.
std::pair<double, int> openReader(const QString &dir)
{
    std::vector<double> times;
    int documents = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        const Lucene::IndexReaderPtr reader = Lucene::IndexReader::open(Lucene::FSDirectory::open(dir.toStdWString()), true);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        documents = reader->numDocs();
        reader->close();
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], documents};
}

// One index made from a language's texts: by the program or by Lucene++.
struct IndexRun
{
    RunResult run;
    qint64 bytes = 0;            // on disk
    std::pair<double, int> open{-1, 0}; // ms, documents
};

struct LanguageFigures
{
    TextCount text;
    IndexRun program;
    IndexRun lucene; // text stored
    IndexRun bare;   // text not stored
};

double rate(qint64 bytes, qint64 ms)
{
    return ms > 0 ? megabytes(bytes) / (double(ms) / 1000.0) : -1.0;
}

QString fixed(double value, int decimals = 2)
{
    return value < 0 ? QStringLiteral("-") : QString::number(value, 'f', decimals);
}

double ratio(double a, double b)
{
    return a >= 0 && b > 0 ? a / b : -1.0;
}

void row(const QString &label, const std::vector<QString> &cells, const QString &note = QString())
{
    QString line = QStringLiteral("  %1").arg(label, -46);
    for (const QString &cell : cells)
        line += QStringLiteral("%1").arg(cell, 14);
    if (!note.isEmpty())
        line += QStringLiteral("   ") + note;
    say(line);
}

int parent(const QStringList &arguments)
{
    const std::optional<SampleLibraryOptions> chosen =
        kestrova::bench::sampleOptions(arguments, "bench_indexing [tiny|demo|large] [seed]");
    if (!chosen)
        return 2;
    const SampleLibraryOptions &options = *chosen;

    const kestrova::bench::ScratchDir root;
    const QString dataDir = root.folder(QStringLiteral("data"));

    const QString loadBefore = loadAverage();
    QElapsedTimer preparing;
    preparing.start();
    std::map<KC::Language, LanguageFigures> figures;
    int books = 0;
    {
        SignedInLibrary library(dataDir);
        books = kestrova::bench::generateInto(
            library, options, [](const SampleLibrary &sample, KestrovaDB &db) { sample.writeBookRecords(db); });
        const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
        for (KC::Language language : g_languages)
            figures[language].text = countTexts(*db, language);
    }
    const qint64 libraryBytes = QFileInfo(dataDir + QStringLiteral("/Kestrova.db")).size();
    say(QStringLiteral("bench_indexing: sample library \"%1\" (seed %2), %3 books, library file %4 MB, prepared in %5 s "
                       "(not timed); %6 logical processors, %7 merge threads per writer")
            .arg(SampleLibraryOptions::sizeName(options.size))
            .arg(options.seed)
            .arg(books)
            .arg(fixed(megabytes(libraryBytes), 1))
            .arg(fixed(preparing.elapsed() / 1000.0, 1))
            .arg(QThread::idealThreadCount())
            .arg(SearchIndex::mergeThreadCount(QThread::idealThreadCount())));

    const auto indexDir = [&](KC::Language language) {
        return dataDir + QStringLiteral("/Index_%1").arg(int(language));
    };
    const auto luceneDir = [&](KC::Language language) {
        return root.filePath(QStringLiteral("lucene_%1").arg(code(language)));
    };
    const auto luceneRun = [&](const QString &mode, KC::Language language) {
        IndexRun index;
        index.run = runChild({mode, dataDir, code(language), luceneDir(language)});
        index.bytes = directoryBytes(luceneDir(language));
        if (index.run.ok)
            index.open = openReader(luceneDir(language));
        const TextCount &text = figures[language].text;
        if (index.run.bytes != text.bytes || index.run.documents != text.documents)
            std::fprintf(stderr, "%s %s: other texts than counted (%lld of %lld bytes)\n", qPrintable(mode),
                         qPrintable(code(language)), static_cast<long long>(index.run.bytes),
                         static_cast<long long>(text.bytes));
        QDir(luceneDir(language)).removeRecursively();
        return index;
    };

    for (KC::Language language : g_languages) {
        LanguageFigures &f = figures[language];
        QDir(indexDir(language)).removeRecursively();
        f.program.run = runChild({QStringLiteral("writers"), dataDir, code(language)});
        f.program.bytes = directoryBytes(indexDir(language));
        if (f.program.run.ok)
            f.program.open = openReader(indexDir(language));
        f.lucene = luceneRun(QStringLiteral("lucene"), language);
        f.bare = luceneRun(QStringLiteral("lucene-bare"), language);
    }

    QStringList all;
    for (KC::Language language : g_languages) {
        QDir(indexDir(language)).removeRecursively();
        all.append(code(language));
    }
    const RunResult together = runChild({QStringLiteral("writers"), dataDir, all.join(QLatin1Char(','))});
    std::map<KC::Language, qint64> togetherIndex;
    for (KC::Language language : g_languages)
        togetherIndex[language] = directoryBytes(indexDir(language));

    const auto cells = [&](const std::function<QString(const LanguageFigures &)> &cell) {
        std::vector<QString> values;
        for (KC::Language language : g_languages)
            values.push_back(cell(figures[language]));
        return values;
    };
    std::vector<QString> header;
    for (KC::Language language : g_languages)
        header.push_back(code(language));
    const auto ms = [](const IndexRun &index) { return index.run.ms(); };
    const auto mbs = [](const LanguageFigures &f, const IndexRun &index) { return rate(f.text.bytes, index.run.ms()); };

    say(QString());
    row(QStringLiteral("one writer alone"), header);
    row(QStringLiteral("documents (one per paragraph)"), cells([](const LanguageFigures &f) { return QString::number(f.text.documents); }));
    row(QStringLiteral("text handed over, MB of UTF-8"), cells([](const LanguageFigures &f) { return fixed(megabytes(f.text.bytes)); }));
    say(QStringLiteral("  time to the end of optimize and commit, s"));
    row(QStringLiteral("  program"), cells([&](const LanguageFigures &f) { return fixed(ms(f.program) / 1000.0); }));
    row(QStringLiteral("  Lucene++, text stored"), cells([&](const LanguageFigures &f) { return fixed(ms(f.lucene) / 1000.0); }));
    row(QStringLiteral("  Lucene++, text not stored"), cells([&](const LanguageFigures &f) { return fixed(ms(f.bare) / 1000.0); }));
    row(QStringLiteral("  of which reading the library, s"),
        cells([&](const LanguageFigures &f) { return fixed(f.lucene.run.readMs / 1000.0); }), QStringLiteral("the same reads in every run"));
    say(QStringLiteral("  speed, MB/s"));
    row(QStringLiteral("  program"), cells([&](const LanguageFigures &f) { return fixed(mbs(f, f.program)); }), QStringLiteral("goal >= 6"));
    row(QStringLiteral("  Lucene++, text stored"), cells([&](const LanguageFigures &f) { return fixed(mbs(f, f.lucene)); }),
        QStringLiteral("expected 11-13"));
    row(QStringLiteral("  Lucene++, text not stored"), cells([&](const LanguageFigures &f) { return fixed(mbs(f, f.bare)); }));
    row(QStringLiteral("  program / Lucene++ stored"),
        cells([&](const LanguageFigures &f) { return fixed(ratio(mbs(f, f.program), mbs(f, f.lucene))); }));
    row(QStringLiteral("  program / Lucene++ not stored"),
        cells([&](const LanguageFigures &f) { return fixed(ratio(mbs(f, f.program), mbs(f, f.bare))); }));
    say(QStringLiteral("  index on disk, MB (times the text)"));
    const auto onDisk = [](const LanguageFigures &f, const IndexRun &index) {
        return QStringLiteral("%1 (%2)").arg(fixed(megabytes(index.bytes), 1), fixed(ratio(index.bytes, f.text.bytes)));
    };
    row(QStringLiteral("  program"), cells([&](const LanguageFigures &f) { return onDisk(f, f.program); }));
    row(QStringLiteral("  Lucene++, text stored"), cells([&](const LanguageFigures &f) { return onDisk(f, f.lucene); }),
        QStringLiteral("expected 1.15-1.31 times"));
    row(QStringLiteral("  Lucene++, text not stored"), cells([&](const LanguageFigures &f) { return onDisk(f, f.bare); }));
    row(QStringLiteral("  program / Lucene++ stored"),
        cells([&](const LanguageFigures &f) { return fixed(ratio(f.program.bytes, f.lucene.bytes)); }), QStringLiteral("goal <= 2"));
    row(QStringLiteral("  program / Lucene++ not stored"),
        cells([&](const LanguageFigures &f) { return fixed(ratio(f.program.bytes, f.bare.bytes)); }));
    say(QStringLiteral("  peak memory of the run (VmHWM), MB"));
    const auto peak = [](const IndexRun &index) { return fixed(index.run.peakKilobytes / 1024.0, 0); };
    row(QStringLiteral("  program"), cells([&](const LanguageFigures &f) { return peak(f.program); }));
    row(QStringLiteral("  Lucene++, text stored"), cells([&](const LanguageFigures &f) { return peak(f.lucene); }));
    row(QStringLiteral("  Lucene++, text not stored"), cells([&](const LanguageFigures &f) { return peak(f.bare); }));
    row(QStringLiteral("  program / Lucene++ stored"), cells([&](const LanguageFigures &f) {
            return fixed(ratio(f.program.run.peakKilobytes, f.lucene.run.peakKilobytes));
        }));
    say(QStringLiteral("  opening a reader on the finished index, ms (median of 5, files cached)"));
    row(QStringLiteral("  program"), cells([](const LanguageFigures &f) { return fixed(f.program.open.first, 2); }));
    row(QStringLiteral("  Lucene++, text stored"), cells([](const LanguageFigures &f) { return fixed(f.lucene.open.first, 2); }));
    row(QStringLiteral("  Lucene++, text not stored"), cells([](const LanguageFigures &f) { return fixed(f.bare.open.first, 2); }));
    row(QStringLiteral("documents in the program's index"),
        cells([](const LanguageFigures &f) { return QString::number(f.program.open.second); }));

    say(QString());
    qint64 totalBytes = 0;
    qint64 aloneMs = 0;
    for (KC::Language language : g_languages) {
        totalBytes += figures[language].text.bytes;
        aloneMs += ms(figures[language].program);
    }
    qint64 wallMs = -1;
    for (const auto &[name, doneMs] : together.doneMs)
        wallMs = std::max(wallMs, doneMs);
    if (!together.ok || together.doneMs.size() != g_languages.size())
        wallMs = -1;
    row(QStringLiteral("three writers started together"), header);
    std::vector<QString> finished;
    std::vector<QString> sizes;
    for (KC::Language language : g_languages) {
        const auto it = together.doneMs.find(code(language));
        finished.push_back(it == together.doneMs.end() ? QStringLiteral("-") : fixed(it->second / 1000.0));
        sizes.push_back(fixed(megabytes(togetherIndex[language]), 1));
    }
    row(QStringLiteral("finished after, s"), finished);
    row(QStringLiteral("index on disk, MB"), sizes);
    say(QStringLiteral("  wall time %1 s (one after another: %2 s); %3 MB of text at %4 MB/s in total; peak memory %5 MB")
            .arg(fixed(wallMs / 1000.0), fixed(aloneMs / 1000.0), fixed(megabytes(totalBytes)), fixed(rate(totalBytes, wallMs)),
                 fixed(together.peakKilobytes / 1024.0, 0)));
    say(QString());
    say(QStringLiteral("load average (1, 5, 15 min) at the start %1, at the end %2").arg(loadBefore, loadAverage()));

    bool ok = together.ok;
    for (KC::Language language : g_languages) {
        const LanguageFigures &f = figures[language];
        ok = ok && f.program.run.ok && f.lucene.run.ok && f.bare.run.ok;
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const bool isChild = argc >= 2 && qstrcmp(argv[1], "--child") == 0;
    if (!isChild) {
        // The runs share a private home with this process: settings and every file they write.
        kestrova::bench::usePrivateHome();
    }
    QCoreApplication app(argc, argv);
    // The writers log every book; the table is what this program is for. Warnings stay.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const QStringList arguments = QCoreApplication::arguments();
    return isChild ? child(arguments) : parent(arguments);
}
