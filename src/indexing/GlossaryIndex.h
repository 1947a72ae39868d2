#pragma once

#include "indexing/LibraryIndex.h"
#include "search/ContentType.h"

#include <memory>
#include <vector>

class CachedDocument;
struct GlossaryWord;

// The index of the glossary words, one document per word, rebuilt whole when the library update installs
// new glossaries. It must always hold the stored words: one found missing, damaged or with another number of
// documents (an install cut off) is made anew from them when opened.
class GlossaryIndex : public LibraryIndex
{
    Q_OBJECT

public:
    explicit GlossaryIndex(QObject *parent = nullptr);
    ~GlossaryIndex() override;

    QString indexDir() const override;

    static QString getIndexDir();

    void init();
    void initIndexing();
    void deleteAll();
    void index(const std::vector<std::shared_ptr<const GlossaryWord>> &words);
    void finishIndexing();

private:
    void refillIfIncomplete();

    std::unique_ptr<CachedDocument> m_cachedDocument;
    ContentType m_contentType;
};
