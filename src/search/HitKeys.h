#pragma once

// Lucene++ headers need its base declarations before them.
#include "Lucene.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// What the result records, the orders and the counts need of every document of one full-text index reader:
// its book id, section, entity index and paragraph index. They are read once per reader from the indexed
// fields ("bid", "s", "ei", "pi", each one untokenised term per document), so that a search reads no stored
// document for the hits it does not show. Shared read-only by every searcher of the reader.
class HitKeys
{
public:
    // The keys of the reader, built on first use and kept while the reader lives. `poll` is called between
    // the terms and batches of documents read while building; what it throws ends the building, and keeps
    // nothing for the reader.
    static std::shared_ptr<const HitKeys> of(const Lucene::IndexReaderPtr &reader,
                                             const std::function<void()> &poll = {});

    // 0 when the document has no book id (a damaged document: its stored fields tell what is wrong).
    // No book has id 0: a document without a readable one is read from its stored fields, which fail it.
    int bookId(int doc) const { return inRange(doc) ? std::max(m_bookIds[std::size_t(doc)], 0) : 0; }
    // The section as an index into the reader's section codes; -1 when the document has none.
    int section(int doc) const { return inRange(doc) ? m_sections[std::size_t(doc)] : -1; }
    // -1 when the document has none, or one that is no decimal number.
    int entityIndex(int doc) const { return inRange(doc) ? m_entities[std::size_t(doc)] : -1; }
    int paragraphIndex(int doc) const { return inRange(doc) ? m_paragraphs[std::size_t(doc)] : -1; }
    const QString &sectionCode(int section) const { return m_sectionCodes[std::size_t(section)]; }
    int sectionCount() const { return int(m_sectionCodes.size()); }

private:
    HitKeys(const Lucene::IndexReaderPtr &reader, const std::function<void()> &poll);
    bool inRange(int doc) const { return doc >= 0 && std::size_t(doc) < m_bookIds.size(); }

    std::vector<int32_t> m_bookIds;
    std::vector<int32_t> m_sections;
    std::vector<int32_t> m_entities;
    std::vector<int32_t> m_paragraphs;
    std::vector<QString> m_sectionCodes;
};
