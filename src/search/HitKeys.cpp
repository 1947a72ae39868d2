// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "Lucene.h"
#include "IndexReader.h"
#include "Term.h"
#include "TermDocs.h"

#include "search/HitKeys.h"

#include "indexing/FieldTerms.h"
#include "indexing/IndexFieldNames.h"

#include <boost/weak_ptr.hpp>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>

namespace {

// A stored index number as the indexer writes it: decimal digits only, within int. -1 otherwise.
int32_t indexNumber(const std::wstring &text)
{
    // Ten digits are enough for 2147483647 and cannot overflow the 64-bit sum. "2147483647" is
    // accepted, while "2147483648" gives -1.
    if (text.empty() || text.size() > 10)
        return -1;
    int64_t value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return -1;
        value = value * 10 + (c - L'0');
    }
    return value > 2147483647 ? -1 : int32_t(value);
}

// Calls visit(term text, documents, count) for every batch of documents holding a term of the field.
void forEachTerm(const Lucene::IndexReaderPtr &reader, const std::wstring &field, const std::function<void()> &poll,
                 const std::function<void(const std::wstring &, const Lucene::Collection<int32_t> &, int32_t)> &visit)
{
    // Both buffers are reused for every batch, so a visitor may read only the first count entries;
    // those behind them can be left from an earlier batch.
    Lucene::Collection<int32_t> numbers = Lucene::Collection<int32_t>::newInstance(1024);
    Lucene::Collection<int32_t> freqs = Lucene::Collection<int32_t>::newInstance(1024);
    forEachFieldTerm(reader, field, [&](const Lucene::TermPtr &term, const Lucene::TermDocsPtr &docs) {
        // poll gets a turn before each term and after each batch, so a term held by very many
        // documents does not keep it waiting.
        if (poll)
            poll();
        docs->seek(term);
        for (int32_t read = docs->read(numbers, freqs); read > 0; read = docs->read(numbers, freqs)) {
            visit(term->text(), numbers, read);
            if (poll)
                poll();
        }
    });
}

// Writes each term's number into the slots of the documents holding it. A document without a term
// keeps its starting value, a malformed term writes -1, and of several terms in one document the
// last visited wins.
void fillNumbers(const Lucene::IndexReaderPtr &reader, const std::wstring &field, const std::function<void()> &poll,
                 std::vector<int32_t> &values)
{
    forEachTerm(reader, field, poll, [&](const std::wstring &text, const Lucene::Collection<int32_t> &docs, int32_t count) {
        const int32_t value = indexNumber(text);
        for (int32_t i = 0; i < count; ++i) {
            if (docs[i] >= 0 && std::size_t(docs[i]) < values.size())
                values[std::size_t(docs[i])] = value;
        }
    });
}

// The weak pointer lets a reader be destroyed although its keys are cached. The address is a quick
// first test only: a new reader may be given the address of a destroyed one, so the locked pointer
// has to match as well.
struct CacheEntry
{
    boost::weak_ptr<Lucene::IndexReader> reader;
    const Lucene::IndexReader *address = nullptr;
    std::shared_ptr<const HitKeys> keys;
};

// Guards g_cache. It is not held while keys are built, so a slow build does not block searches on
// other readers.
std::mutex g_cacheMutex;
std::vector<CacheEntry> g_cache;

} // namespace

// Lays out one slot per document number in each array. Without a term, the book id stays 0 and the
// other keys stay -1.
HitKeys::HitKeys(const Lucene::IndexReaderPtr &reader, const std::function<void()> &poll)
{
    const auto size = std::size_t(std::max(reader->maxDoc(), 0));
    m_bookIds.assign(size, 0);
    m_sections.assign(size, -1);
    m_entities.assign(size, -1);
    m_paragraphs.assign(size, -1);
    fillNumbers(reader, BookFieldName::bookId, poll, m_bookIds);
    fillNumbers(reader, FTFieldName::entityIndex, poll, m_entities);
    fillNumbers(reader, FTFieldName::paragraphIndex, poll, m_paragraphs);
    forEachTerm(reader, BookFieldName::sectionCode, poll,
                [&](const std::wstring &text, const Lucene::Collection<int32_t> &docs, int32_t count) {
                    // Section codes are stored once and documents hold an index into them. The
                    // batches of one term come in a row, so comparing with the last code is
                    // enough: a code with 1500 documents may arrive in several batches but adds
                    // one entry.
                    if (m_sectionCodes.empty() || m_sectionCodes.back() != QString::fromStdWString(text))
                        m_sectionCodes.push_back(QString::fromStdWString(text));
                    const auto index = int32_t(m_sectionCodes.size() - 1);
                    for (int32_t i = 0; i < count; ++i) {
                        if (docs[i] >= 0 && std::size_t(docs[i]) < size)
                            m_sections[std::size_t(docs[i])] = index;
                    }
                });
}

// Gives searches on the same reader one shared set of keys, built on first use. The caller's
// shared pointer keeps the keys alive even after their cache entry is removed.
std::shared_ptr<const HitKeys> HitKeys::of(const Lucene::IndexReaderPtr &reader, const std::function<void()> &poll)
{
    // Under the cache's lock.
    const auto cached = [&]() -> std::shared_ptr<const HitKeys> {
        for (const CacheEntry &entry : g_cache) {
            if (entry.address == reader.get() && entry.reader.lock() == reader)
                return entry.keys;
        }
        return nullptr;
    };
    {
        const std::lock_guard lock(g_cacheMutex);
        // Readers that have gone take their keys along.
        g_cache.erase(std::remove_if(g_cache.begin(), g_cache.end(),
                                     [](const CacheEntry &entry) { return entry.reader.expired(); }),
                      g_cache.end());
        if (std::shared_ptr<const HitKeys> keys = cached())
            return keys;
    }
    // Built outside the lock: two searches of a new reader may both build, and one result is kept.
    std::shared_ptr<const HitKeys> keys(new HitKeys(reader, poll));
    const std::lock_guard lock(g_cacheMutex);
    // Looks again because another thread may have stored keys for this reader during the build;
    // adding a second entry would duplicate them.
    if (std::shared_ptr<const HitKeys> kept = cached())
        return kept;
    g_cache.push_back({reader, reader.get(), keys});
    return keys;
}
