/*
 * Keeps one document per glossary word and compares the number of documents with the database when
 * opened, filling the index again if they differ. A fill runs in a fixed order: initIndexing()
 * makes the document object that index() needs, deleteAll() empties the index, index() adds each
 * batch, and finishIndexing() commits and drops the object.
 */
#include "indexing/GlossaryIndex.h"

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "core/Exception.h"
#include "core/GlossaryWord.h"
#include "database/KestrovaDB.h"
#include "indexing/CachedDocument.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/StringReader.h"

#include <lucene++/LuceneHeaders.h>

namespace {

constexpr int g_refillBatch = 1000;

} // namespace

GlossaryIndex::GlossaryIndex(QObject *parent)
    : LibraryIndex(QStringLiteral("GlossaryIndexOptimizeError"), parent)
{
}

GlossaryIndex::~GlossaryIndex() = default;

QString GlossaryIndex::getIndexDir()
{
    return ApplicationServices::locationInfo()->getGlossaryIndexDir();
}

QString GlossaryIndex::indexDir() const
{
    return getIndexDir();
}

void GlossaryIndex::init()
{
    initSearchIndex();
    openOrCreate("GlossaryIndex", [] {});
    if (!immutableLibrary())
        refillIfIncomplete();
}

// Every stored word has one document; an install cut off before its end, or an index made anew, leaves
// another number, and the search would miss words.
void GlossaryIndex::refillIfIncomplete()
{
    const qint64 stored = db()->selectGlossaryWordsCount();
    const qint64 indexed = openMode() == ReadOnly ? getReader()->numDocs() : writer()->numDocs();
    if (indexed == stored)
        return;
    qWarning("GlossaryIndex holds %lld of %lld words; filling it anew", indexed, stored);
    initIndexing();
    deleteAll();
    // The index was opened in Create mode by deleteAll(); the first batch makes index() reopen it
    // for writing if it is in another mode.
    db()->selectAllGlossaryWords(g_refillBatch, [this](std::vector<std::shared_ptr<const GlossaryWord>> &&words) {
        index(words);
    });
    finishIndexing();
}

void GlossaryIndex::initIndexing()
{
    m_cachedDocument = std::make_unique<CachedDocument>();
    m_cachedDocument->init();
    m_contentType = ContentType(true, false, false);
}

void GlossaryIndex::deleteAll()
{
    qDebug("GlossaryIndex::deleteAll");
    open(Lock, Create);
    qDebug("GlossaryIndex::deleteAll: Ok!");
}

// Adds without looking for an earlier document of the same word: a word passed twice gets two
// documents, and the count no longer equals the stored one. It throws unless initIndexing() came
// first.
void GlossaryIndex::index(const std::vector<std::shared_ptr<const GlossaryWord>> &words)
{
    if (openMode() != Write)
        open(Lock, Write);
    if (!m_cachedDocument)
        throw Exception("not initialized");
    const boost::shared_ptr<Lucene::Analyzer> analyzer = getAnalyzer(KestrovaConstants::English);
    for (const std::shared_ptr<const GlossaryWord> &word : words) {
        std::wstring categories;
        std::wstring glossaries;
        // Ids are joined with spaces so that analysis splits them into separate terms. Category 3
        // with glossaries 1 and 2, then category 5 with glossary 2, gives "3 5" and "1 2 2";
        // repeats are kept.
        for (const GlossaryWord::WordCategory &category : word->categories) {
            if (!categories.empty())
                categories += L' ';
            categories += Lucene::StringUtils::toString(category.categoryId);
            for (const int glossaryId : category.glossaryIds) {
                if (!glossaries.empty())
                    glossaries += L' ';
                glossaries += Lucene::StringUtils::toString(glossaryId);
            }
        }
        auto text = boost::make_shared<std::wstring>();
        for (const QString &form : word->words) {
            if (!text->empty())
                *text += L' ';
            *text += form.toStdWString();
        }

        CachedDocument &document = *m_cachedDocument;
        document.set(GlossaryFieldName::wordId, Lucene::StringUtils::toString(word->id), Lucene::Field::STORE_YES,
                     Lucene::Field::INDEX_NOT_ANALYZED);
        // One document object serves all the words, so a field without a value must be removed, or
        // this word would carry the categories of the one before it.
        if (!categories.empty())
            document.set(FieldName::categories, categories, Lucene::Field::STORE_YES, Lucene::Field::INDEX_ANALYZED);
        else
            document.remove(FieldName::categories);
        if (!glossaries.empty())
            document.set(GlossaryFieldName::glossaries, glossaries, Lucene::Field::STORE_YES,
                         Lucene::Field::INDEX_ANALYZED);
        else
            document.remove(GlossaryFieldName::glossaries);
        // All forms of the word go in as one text read through a reader, which Lucene indexes but
        // does not store; a hit leads back to its word through the stored id.
        document.set(m_contentType.toString(),
                     Lucene::newLucene<kestrova::StringReader>(boost::shared_ptr<const std::wstring>(text)),
                     Lucene::Field::TERM_VECTOR_NO);
        requireWriter();
        writer()->addDocument(document.document(), analyzer);
    }
}

void GlossaryIndex::finishIndexing()
{
    qInfo("GlossaryIndex::finishIndexing");
    // Released even when the commit is skipped or fails, so another round of index() needs
    // initIndexing() again.
    m_cachedDocument.reset();
    if (openMode() != Write) {
        qInfo("GlossaryIndex::finishIndexing: Skipped!");
        return;
    }
    try {
        optimizeIndex();
        requireWriter();
        writer()->commit();
        qInfo("GlossaryIndex::finishIndexing: Ok!");
    } catch (const std::exception &e) {
        // The error ends here, so the caller is not told; init() compares the counts again at the
        // next opening.
        qCritical("GlossaryIndex::finishIndexing: Indexing completion error: %s", e.what());
    }
}
