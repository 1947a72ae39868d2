#include "indexing/SearchIndex.h"

#include "core/Exception.h"
#include "indexing/EnglishAnalyzer.h"
#include "indexing/RussianAnalyzer.h"

#include <QDir>
#include <QThread>

#include <lucene++/LuceneHeaders.h>
#include <lucene++/ConcurrentMergeScheduler.h>

std::mutex SearchIndex::m_searchIndexMutex;

namespace {

constexpr int g_noFieldLengthLimit = 2147483647;
constexpr double g_ramBufferMB = 128.0;
constexpr int g_mergeFactor = 20;

// Lucene++ makes several of its process-wide defaults (the default similarity, the field cache, stop-word sets)
// on first use without a lock, and two index threads meeting one first could both make it and free it twice.
// Writing, merging, reading and searching a small index once, on one thread, makes those the program reaches
// before any index thread uses them.
void makeLuceneDefaults(const Lucene::AnalyzerPtr &russian, const Lucene::AnalyzerPtr &english)
{
    const Lucene::String field = L"text";
    const auto directory = Lucene::newLucene<Lucene::RAMDirectory>();
    const auto writer = Lucene::newLucene<Lucene::IndexWriter>(directory, english, true, g_noFieldLengthLimit);
    for (const Lucene::AnalyzerPtr &analyzer : {russian, english}) {
        const auto document = Lucene::newLucene<Lucene::Document>();
        document->add(Lucene::newLucene<Lucene::Field>(field, L"ёлки trees", Lucene::Field::STORE_YES,
                                                       Lucene::Field::INDEX_ANALYZED));
        writer->addDocument(document, analyzer);
        writer->commit();
    }
    writer->optimize();
    writer->close();

    const auto searcher = Lucene::newLucene<Lucene::IndexSearcher>(directory, true);
    const auto query = Lucene::newLucene<Lucene::BooleanQuery>();
    query->add(Lucene::newLucene<Lucene::TermQuery>(Lucene::newLucene<Lucene::Term>(field, L"tree")),
               Lucene::BooleanClause::SHOULD);
    query->add(Lucene::newLucene<Lucene::PrefixQuery>(Lucene::newLucene<Lucene::Term>(field, L"ёлк")),
               Lucene::BooleanClause::SHOULD);
    searcher->search(query, 10);
    searcher->close();
}

} // namespace

SearchIndex::SearchIndex(QObject *parent)
    : QObject(parent)
{
}

SearchIndex::~SearchIndex()
{
    close(Lock);
}

bool SearchIndex::immutableLibrary() const
{
    return false;
}

void SearchIndex::initSearchIndex()
{
    // The library fills some of its shared tables (stop-word sets among them) on first use without a lock: the
    // first analyzers are made, and used, on one thread while the others wait, before any index opens them.
    static std::once_flag luceneDefaults;
    std::call_once(luceneDefaults, [] {
        makeLuceneDefaults(Lucene::newLucene<kestrova::RussianAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT),
                           Lucene::newLucene<EnglishAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT));
    });
    m_russianAnalyzer = Lucene::newLucene<kestrova::RussianAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT);
    m_englishAnalyzer = Lucene::newLucene<EnglishAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT);
}

void SearchIndex::open(LockMode lockMode, int openMode)
{
    std::unique_lock<std::mutex> own(m_mutex, std::defer_lock);
    if (lockMode == Lock)
        own.lock();
    if (immutableLibrary() && openMode != ReadOnly)
        throw Exception("Prepared library indexes are read-only");
    closeUnlocked();

    const std::lock_guard<std::mutex> shared(m_searchIndexMutex);
    switch (openMode) {
    case ReadOnly:
    case ReadWrite:
        m_reader = Lucene::IndexReader::open(openDirectory(), openMode == ReadOnly);
        break;
    case Write:
        m_writer = Lucene::newLucene<Lucene::IndexWriter>(openDirectory(), m_englishAnalyzer, g_noFieldLengthLimit);
        setWriterSettings();
        break;
    case Create:
        m_writer =
            Lucene::newLucene<Lucene::IndexWriter>(openDirectory(), m_englishAnalyzer, true, g_noFieldLengthLimit);
        setWriterSettings();
        setOptimizeError(false);
        break;
    default:
        throw Exception("Invalid open mode");
    }
    m_openMode = openMode;
}

void SearchIndex::close(LockMode lockMode)
{
    std::unique_lock<std::mutex> own(m_mutex, std::defer_lock);
    if (lockMode == Lock)
        own.lock();
    closeUnlocked();
}

void SearchIndex::closeUnlocked()
{
    const std::lock_guard<std::mutex> shared(m_searchIndexMutex);
    if (m_writer) {
        try {
            m_writer->close();
        } catch (const std::exception &e) {
            qWarning("Close index writer error: %s", e.what());
        } catch (...) {
            qWarning("Close index writer error");
        }
        m_writer.reset();
    }
    if (m_reader) {
        try {
            m_reader->close();
        } catch (const std::exception &e) {
            qWarning("Close index reader error: %s", e.what());
        } catch (...) {
            qWarning("Close index reader error");
        }
        m_reader.reset();
    }
    m_openMode = NotOpen;
}

boost::shared_ptr<Lucene::IndexReader> SearchIndex::getReader()
{
    const std::lock_guard<std::mutex> own(m_mutex);
    if (m_reader)
        return m_reader;
    if (m_writer) {
        m_reader = m_writer->getReader();
        return m_reader;
    }
    qWarning("getReader: Try open for read...");
    open(NoLock, ReadOnly);
    if (!m_reader)
        throw Exception("Open base index error");
    return m_reader;
}

boost::shared_ptr<Lucene::IndexReader> SearchIndex::pGetReader()
{
    if (m_reader)
        return m_reader;
    return getReader();
}

void SearchIndex::deleteReader()
{
    const std::lock_guard<std::mutex> own(m_mutex);
    m_reader.reset();
}

void SearchIndex::closeIfNotUsed()
{
    qDebug("SearchIndex::closeIfNotUsed");
    const std::lock_guard<std::mutex> own(m_mutex);
    if (m_reader.use_count() > 1 || m_writer.use_count() > 1)
        return;
    closeUnlocked();
}

boost::shared_ptr<Lucene::FSDirectory> SearchIndex::openDirectory()
{
    return Lucene::FSDirectory::open(indexDir().toStdWString());
}

int SearchIndex::mergeThreadCount(int idealThreadCount)
{
    const int half = idealThreadCount / 2;
    return half < 2 ? 1 : half;
}

bool SearchIndex::isDamage(const std::exception &error)
{
    const auto *lucene = dynamic_cast<const Lucene::LuceneException *>(&error);
    if (!lucene)
        return false;
    if (lucene->getType() == Lucene::LuceneException::CorruptIndex)
        return true;
    return lucene->getType() == Lucene::LuceneException::IO
           && QString::fromStdWString(lucene->getError()).contains(QLatin1String("past EOF"), Qt::CaseInsensitive);
}

bool SearchIndex::openOrCreate(const char *name, const std::function<void()> &onLost)
{
    try {
        open(Lock, ReadOnly);
        qDebug("%s opened", name);
        return false;
    } catch (const Lucene::NoSuchDirectoryException &) {
        if (immutableLibrary())
            throw;
        onLost();
        openDirectory()->createDir();
        open(Lock, Create);
        qDebug("%s created with directory", name);
    } catch (const Lucene::FileNotFoundException &) {
        if (immutableLibrary())
            throw;
        onLost();
        open(Lock, Create);
        qDebug("%s created", name);
    } catch (const std::exception &e) {
        if (immutableLibrary() || !isDamage(e))
            throw;
        qWarning("%s damaged, made anew: %s", name, e.what());
        onLost();
        createOverDamaged();
    }
    return true;
}

void SearchIndex::createOverDamaged()
{
    close(Lock);
    // The directory belongs to the index alone; a writer that creates an index still reads the old commit.
    QDir directory(indexDir());
    directory.removeRecursively();
    QDir().mkpath(directory.path());
    open(Lock, Create);
}

void SearchIndex::setWriterSettings()
{
    if (auto scheduler = boost::dynamic_pointer_cast<Lucene::ConcurrentMergeScheduler>(m_writer->getMergeScheduler()))
        scheduler->setMaxThreadCount(mergeThreadCount(QThread::idealThreadCount()));
    m_writer->setRAMBufferSizeMB(g_ramBufferMB);
    m_writer->setMergeFactor(g_mergeFactor);
}

void SearchIndex::optimizeIndex()
{
    if (immutableLibrary())
        throw Exception("Prepared library indexes are read-only");
    if (optimizeError()) {
        qWarning("Index optimize skipped");
        return;
    }
    try {
        qInfo("Optimize index...");
        if (m_openMode != Write && m_openMode != Create)
            throw Exception("Index writer: Not open for write!");
        m_writer->optimize();
        qInfo("Index optimize finished");
    } catch (const std::exception &e) {
        qWarning("Index optimize error: %s", e.what());
        close(Lock);
        setOptimizeError(true);
    }
}

boost::shared_ptr<Lucene::Analyzer> SearchIndex::getAnalyzer(KestrovaConstants::Language language)
{
    if (language == KestrovaConstants::Russian) {
        m_russianAnalyzer->disableHTMLTagsFilter();
        return m_russianAnalyzer;
    }
    m_englishAnalyzer->disableHTMLTagsFilter();
    return m_englishAnalyzer;
}

boost::shared_ptr<Lucene::Analyzer> SearchIndex::getAnalyzer(KestrovaConstants::Language language,
                                                             const std::wstring &text)
{
    if (language == KestrovaConstants::Russian) {
        m_russianAnalyzer->enableHTMLTagsFilter(text);
        return m_russianAnalyzer;
    }
    m_englishAnalyzer->enableHTMLTagsFilter(text);
    return m_englishAnalyzer;
}

void SearchIndex::requireWriter() const
{
    if (immutableLibrary())
        throw Exception("Prepared library indexes are read-only");
    if (m_openMode < Write || !m_writer)
        throw Exception("Index writer: Not open for write!");
}
