#pragma once

#include "core/KestrovaConstants.h"

#include <QObject>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <mutex>
#include <string>

namespace Lucene {
class Analyzer;
class FSDirectory;
class IndexReader;
class IndexWriter;
} // namespace Lucene

class EnglishAnalyzer;
namespace kestrova {
class RussianAnalyzer;
}

// The holder of one index directory: its one reader, shared with the searches, and its one writer, opened
// and closed under the holder's own mutex and then one mutex shared by every index of the process.
class SearchIndex : public QObject
{
    Q_OBJECT

public:
    // Whether an operation takes the holder's own mutex.
    enum LockMode { NoLock = 0, Lock = 1 };
    enum OpenMode { NotOpen = 0, ReadOnly = 1, ReadWrite = 2, Write = 3, Create = 4 };

    explicit SearchIndex(QObject *parent = nullptr);
    ~SearchIndex() override;

    virtual QString indexDir() const = 0;
    // A read-only prepared library, whose indexes may only be read.
    virtual bool immutableLibrary() const;
    virtual bool optimizeError() const = 0;
    virtual void setOptimizeError(bool value) = 0;

    void initSearchIndex();
    // Closes what is open and opens anew; Lucene++ errors pass through and leave the holder closed.
    void open(LockMode lockMode, int openMode);
    // Never throws.
    void close(LockMode lockMode);
    // The shared reader; a writer's near-real-time one while a writer is open.
    boost::shared_ptr<Lucene::IndexReader> getReader();
    // For the holder's own thread: the held reader without the mutex.
    boost::shared_ptr<Lucene::IndexReader> pGetReader();
    // The next getReader makes a new reader; the old one stays with whoever holds it.
    void deleteReader();
    // Closes unless a search still holds the reader or the writer.
    void closeIfNotUsed();
    boost::shared_ptr<Lucene::FSDirectory> openDirectory();
    void setWriterSettings();
    // Once: after a failure no other is tried until the index is created anew.
    void optimizeIndex();
    boost::shared_ptr<Lucene::Analyzer> getAnalyzer(KestrovaConstants::Language language);
    // With the HTML-tag filter on for text.
    boost::shared_ptr<Lucene::Analyzer> getAnalyzer(KestrovaConstants::Language language, const std::wstring &text);

    int openMode() const { return m_openMode; }
    // Merge threads of a writer on a machine with this many logical processors.
    static int mergeThreadCount(int idealThreadCount);
    // Whether Lucene++ found the index damaged: corrupt, or a file cut short. A missing index and a lock
    // held elsewhere are not damage.
    static bool isDamage(const std::exception &error);

    static std::mutex m_searchIndexMutex;

protected:
    // Opens the index for reading, or makes it anew: when it is missing (with its directory) or, outside a
    // prepared library, damaged. onLost runs before a new index takes the place of one that is gone.
    // True when the index was made anew.
    bool openOrCreate(const char *name, const std::function<void()> &onLost);
    // Opens a new empty index in place of a damaged one, whose files a writer could not even replace.
    void createOverDamaged();
    const boost::shared_ptr<Lucene::IndexWriter> &writer() const { return m_writer; }
    // Throws unless a writer may take documents: a prepared library or no writer open.
    void requireWriter() const;

private:
    void closeUnlocked();

    int m_openMode = NotOpen;
    std::mutex m_mutex;
    boost::shared_ptr<Lucene::IndexWriter> m_writer;
    boost::shared_ptr<Lucene::IndexReader> m_reader;
    boost::shared_ptr<kestrova::RussianAnalyzer> m_russianAnalyzer;
    boost::shared_ptr<EnglishAnalyzer> m_englishAnalyzer;
};
