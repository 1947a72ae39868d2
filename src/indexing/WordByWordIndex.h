#pragma once

#include "core/KestrovaConstants.h"
#include "indexing/LibraryIndex.h"
#include "search/ContentType.h"

#include <memory>
#include <vector>

class CachedDocument;
struct WordByWordDataForIndex;

// The index of the word-by-word pairs of every book, one document per pair, written while books are
// imported. Each batch is committed at once, since a saved book is not downloaded again; the pairs exist
// only in the book archives, so an index found missing or damaged in a library with books asks the next
// library update to load every book again.
class WordByWordIndex : public LibraryIndex
{
    Q_OBJECT

public:
    explicit WordByWordIndex(QObject *parent = nullptr);
    ~WordByWordIndex() override;

    QString indexDir() const override;

    static QString getIndexDir();

    void init();
    void initIndexing();
    void index(const std::vector<std::shared_ptr<const WordByWordDataForIndex>> &data);
    void deleteBooks(const std::vector<int> &bookIds);
    void finishIndexing();

private:
    void pDeleteBook(KestrovaConstants::Language language, int bookId);
    void pDeleteBooks(const std::vector<int> &bookIds);
    void commit();
    // Before a new empty index replaces a lost one: the books' pairs must come again from their archives.
    void requestFullReload();

    std::unique_ptr<CachedDocument> m_cachedDocument;
    std::vector<ContentType> m_contentTypes;
};
