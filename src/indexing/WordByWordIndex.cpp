/*
 * Keeps a Lucene index of word pairs, where each pair becomes one document holding the original
 * and the translation. An import runs initIndexing, then index for each batch, then
 * finishIndexing; index throws without the reusable document that the first makes and the last
 * drops. Deletions and additions go through the one writer of the base class, which is opened for
 * writing when a call finds it in another mode. Commits are explicit: the two pDelete helpers
 * leave them to their callers.
 */
#include "indexing/WordByWordIndex.h"

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "core/BookBase.h"
#include "core/BookPart.h"
#include "core/Exception.h"
#include "database/KestrovaDB.h"
#include "indexing/CachedDocument.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/StringReader.h"
#include "indexing/WordByWordDataForIndex.h"

#include <lucene++/LuceneHeaders.h>

namespace {

Lucene::TermPtr term(const std::wstring &field, const std::wstring &text)
{
    return Lucene::newLucene<Lucene::Term>(field, text);
}

} // namespace

WordByWordIndex::WordByWordIndex(QObject *parent)
    : LibraryIndex(QStringLiteral("WBWIndexOptimizeError"), parent)
{
}

WordByWordIndex::~WordByWordIndex() = default;

QString WordByWordIndex::getIndexDir()
{
    return ApplicationServices::locationInfo()->getWordByWordIndexDir();
}

QString WordByWordIndex::indexDir() const
{
    return getIndexDir();
}

void WordByWordIndex::init()
{
    initSearchIndex();
    openOrCreate("WordByWordIndex", [this] { requestFullReload(); });
}

void WordByWordIndex::requestFullReload()
{
    const std::shared_ptr<KestrovaDB> library = db();
    // One language with books is enough, since the reset is not tied to a language. A library
    // without books leaves its update status alone, so an empty one does not ask for a reload.
    for (const KestrovaConstants::Language language : KestrovaConstants::getAllLanguages()) {
        if (library->selectBookInfoCount(language) != 0) {
            qWarning("WordByWordIndex: the index is lost; the next library update loads every book again");
            library->resetUpdateStatus(true);
            return;
        }
    }
}

void WordByWordIndex::initIndexing()
{
    m_cachedDocument = std::make_unique<CachedDocument>();
    m_cachedDocument->init();
    // The list outlives finishIndexing, so a second import uses it again. The original text is
    // listed twice with different flags and the translation once, which gives index three passes
    // over each pair.
    if (m_contentTypes.empty()) {
        m_contentTypes = {ContentType(false, false, false, WBWFieldName::origin),
                          ContentType(true, false, false, WBWFieldName::origin),
                          ContentType(false, false, false, WBWFieldName::translate)};
    }
}

void WordByWordIndex::index(const std::vector<std::shared_ptr<const WordByWordDataForIndex>> &data)
{
    qInfo("WordByWordIndex::index");
    if (immutableLibrary())
        throw Exception("Prepared library indexes are read-only");
    // Nothing in index leaves write mode, so in a run of batches only the first has to open the
    // index.
    if (openMode() != Write)
        open(Lock, Write);
    if (!m_cachedDocument)
        throw Exception("not initialized");
    CachedDocument &document = *m_cachedDocument;
    for (const std::shared_ptr<const WordByWordDataForIndex> &record : data) {
        const std::wstring bookId = Lucene::StringUtils::toString(record->bookBase->id);
        const std::wstring language = KestrovaConstants::languageToShortString(record->language).toStdWString();
        // Category ids 3, 7 and 12 become "3 7 12". The field is analyzed, unlike the other book
        // fields, so that the string can be split at its spaces.
        std::wstring categories;
        for (const int category : record->bookBase->categories) {
            if (!categories.empty())
                categories += L' ';
            categories += Lucene::StringUtils::toString(category);
        }
        // The book's old pairs go first, so a book loaded again replaces them instead of doubling
        // them. This runs once per record, before its pairs are added: if two records in a batch
        // name the same book and language, the later one wins.
        pDeleteBook(record->language, record->bookBase->id);
        const boost::shared_ptr<Lucene::Analyzer> analyzer = getAnalyzer(record->language);
        for (const auto &[part, items] : record->items) {
            const std::wstring sectionCode = part->sectionCode.toStdWString();
            for (const WordByWordDataForIndex::Item &item : items) {
                const auto origin = boost::make_shared<const std::wstring>(item.origin.toStdWString());
                const auto translate = boost::make_shared<const std::wstring>(item.translate.toStdWString());
                // Language and book id are indexed whole, without analysis, because pDeleteBook
                // finds a book's documents by exact terms on these two fields.
                document.set(WBWFieldName::language, language, Lucene::Field::STORE_YES,
                             Lucene::Field::INDEX_NOT_ANALYZED);
                document.set(BookFieldName::bookId, bookId, Lucene::Field::STORE_YES, Lucene::Field::INDEX_NOT_ANALYZED);
                document.set(BookFieldName::sectionCode, sectionCode, Lucene::Field::STORE_YES,
                             Lucene::Field::INDEX_NOT_ANALYZED);
                // The document object is reused for every pair, so a book without categories has
                // to drop the field, or its pairs would carry the ids of the book before it.
                if (!categories.empty())
                    document.set(FieldName::categories, categories, Lucene::Field::STORE_YES,
                                 Lucene::Field::INDEX_ANALYZED);
                else
                    document.remove(FieldName::categories);
                // Lucene does not store a field that is fed from a reader, so the texts are stored
                // here, in fields of their own that are not indexed.
                document.set(WBWFieldName::sourceOrigin, *origin, Lucene::Field::STORE_YES, Lucene::Field::INDEX_NO);
                document.set(WBWFieldName::sourceTranslate, *translate, Lucene::Field::STORE_YES,
                             Lucene::Field::INDEX_NO);
                for (const ContentType &type : m_contentTypes) {
                    boost::shared_ptr<const std::wstring> text;
                    if (type.suffix == WBWFieldName::origin)
                        text = origin;
                    else if (type.suffix == WBWFieldName::translate)
                        text = translate;
                    else
                        throw Exception("unknown field");
                    // With M standing for luceneMatch, "ab cd" becomes "M ab cd M", which marks
                    // where the whole text starts and ends. This makes a new string, so the shared
                    // one stays unmarked for the plain field.
                    if (type.exactMatch)
                        text = boost::make_shared<const std::wstring>(luceneMatch + L' ' + *text + L' ' + luceneMatch);
                    // A reader is used up once it is read, so each field gets a new one for each
                    // pair; the plain fields still share the text itself.
                    document.set(type.toString(), Lucene::newLucene<kestrova::StringReader>(text),
                                 Lucene::Field::TERM_VECTOR_NO);
                }
                requireWriter();
                writer()->addDocument(document.document(), analyzer);
            }
        }
    }
    // A saved book is not downloaded again: its pairs must be on disk with it.
    commit();
}

void WordByWordIndex::pDeleteBook(KestrovaConstants::Language language, int bookId)
{
    // Both clauses are MUST, so a document goes only when language and book id both match. Pairs
    // under the same id in another language stay.
    auto query = Lucene::newLucene<Lucene::BooleanQuery>();
    query->add(Lucene::newLucene<Lucene::TermQuery>(term(
                   WBWFieldName::language, KestrovaConstants::languageToShortString(language).toStdWString())),
               Lucene::BooleanClause::MUST);
    query->add(Lucene::newLucene<Lucene::TermQuery>(term(BookFieldName::bookId, Lucene::StringUtils::toString(bookId))),
               Lucene::BooleanClause::MUST);
    requireWriter();
    writer()->deleteDocuments(query);
}

void WordByWordIndex::pDeleteBooks(const std::vector<int> &bookIds)
{
    requireWriter();
    // Lucene deletes a document that has any one of these terms. There is no language term here,
    // so a book id goes in all languages, unlike in pDeleteBook.
    Lucene::Collection<Lucene::TermPtr> terms = Lucene::Collection<Lucene::TermPtr>::newInstance();
    for (const int bookId : bookIds)
        terms.add(term(BookFieldName::bookId, Lucene::StringUtils::toString(bookId)));
    writer()->deleteDocuments(terms);
}

void WordByWordIndex::deleteBooks(const std::vector<int> &bookIds)
{
    qInfo("WordByWordIndex::deleteBooks");
    if (immutableLibrary())
        throw Exception("Prepared library indexes are read-only");
    try {
        if (openMode() != Write)
            open(Lock, Write);
        pDeleteBooks(bookIds);
        commit();
    } catch (const std::exception &e) {
        qInfo("WordByWordIndex::deleteBooks: %s", e.what());
        // After a failure the index is closed before the error goes on to the caller, so that a
        // later call starts by opening it again.
        close(Lock);
        throw;
    }
    qInfo("WordByWordIndex::deleteBooks: Ok!");
}

void WordByWordIndex::commit()
{
    requireWriter();
    writer()->commit();
}

void WordByWordIndex::finishIndexing()
{
    qInfo("WordByWordIndex::finishIndexing");
    // The document goes even when the rest is skipped: from here on index throws until
    // initIndexing has run again.
    m_cachedDocument.reset();
    if (openMode() != Write) {
        qInfo("WordByWordIndex::finishIndexing: Skipped!");
        return;
    }
    try {
        optimizeIndex();
        commit();
        qInfo("WordByWordIndex::finishIndexing: Ok!");
    } catch (const std::exception &e) {
        // The error stops here and is not passed on, because index has already committed the pairs
        // batch by batch.
        qCritical("WordByWordIndex::finishIndexing: Indexing completion error: %s", e.what());
    }
}
