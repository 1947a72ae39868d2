/*
 * Numbers text keys separately for categories, glossaries and words, each kind with its own map
 * and its own last id. The non-const getters go through issueId, which may add a key; the const
 * ones go through findId, which leaves the maps as they are. The stream operators save the maps
 * together with the last ids, so numbering goes on after a load where it stopped.
 */
#include "core/GlossariesIdMngr.h"

#include "core/CborReader.h"
#include "core/CborWriter.h"
#include "core/Exception.h"

#include <limits>

namespace {

// These numbers are written into the stored map, so changing one would make existing data read
// into the wrong field or not at all.
enum IdMngrKey : qint32 {
    CategoryIdsKey = 1,
    GlossaryIdsKey = 2,
    WordIdsKey = 3,
    LastCategoryIdKey = 4,
    LastGlossaryIdKey = 5,
    LastWordIdKey = 6
};

// With "a" as 1 and "b" as 2, asking for "b" returns 2 and leaves lastId alone, while asking for
// "c" raises lastId to 3 and stores it.
int issueId(std::unordered_map<QString, int> &ids, int &lastId, const QString &key)
{
    if (const auto it = ids.find(key); it != ids.end())
        return it->second;
    // The last id may come from a stored blob; counting past the largest int would wrap into ids
    // that are already taken.
    if (lastId == std::numeric_limits<int>::max())
        throw Exception("Glossary id overflow!");
    // The counter moves before the insert, so an insert that throws skips a number and cannot lead
    // to one being issued twice.
    ++lastId;
    ids.emplace(key, lastId);
    return lastId;
}

int findId(const std::unordered_map<QString, int> &ids, const QString &key, const char *notFound)
{
    const auto it = ids.find(key);
    if (it == ids.end())
        throw Exception(notFound);
    return it->second;
}

} // namespace

int GlossariesIdMngr::getCategoryId(const QString &key)
{
    return issueId(m_categoryIds, m_lastCategoryId, key);
}

int GlossariesIdMngr::getGlossaryId(const QString &key)
{
    return issueId(m_glossaryIds, m_lastGlossaryId, key);
}

int GlossariesIdMngr::getWordId(const QString &key)
{
    return issueId(m_wordIds, m_lastWordId, key);
}

// Constness alone selects between the two overloads: a call on a non-const manager issues ids, so
// a pure lookup has to go through a const reference.
int GlossariesIdMngr::getCategoryId(const QString &key) const
{
    return findId(m_categoryIds, key, "Glossary id not found!");
}

int GlossariesIdMngr::getGlossaryId(const QString &key) const
{
    return findId(m_glossaryIds, key, "Glossary id not found!");
}

int GlossariesIdMngr::getWordId(const QString &key) const
{
    return findId(m_wordIds, key, "Word id not found!");
}

CborWriter &operator<<(CborWriter &writer, const GlossariesIdMngr &manager)
{
    // The 6 counts the key and value pairs below; a new field has to raise it too.
    writer.startMap(6);
    writer << CategoryIdsKey << manager.m_categoryIds;
    writer << GlossaryIdsKey << manager.m_glossaryIds;
    writer << WordIdsKey << manager.m_wordIds;
    writer << LastCategoryIdKey << manager.m_lastCategoryId;
    writer << LastGlossaryIdKey << manager.m_lastGlossaryId;
    writer << LastWordIdKey << manager.m_lastWordId;
    writer.endMap();
    return writer;
}

CborReader &operator>>(CborReader &reader, GlossariesIdMngr &manager)
{
    readKeyedMap<qint32>(reader, [&](qint32 key) {
        switch (key) {
        case CategoryIdsKey:
            reader >> manager.m_categoryIds;
            return true;
        case GlossaryIdsKey:
            reader >> manager.m_glossaryIds;
            return true;
        case WordIdsKey:
            reader >> manager.m_wordIds;
            return true;
        case LastCategoryIdKey:
            reader >> manager.m_lastCategoryId;
            return true;
        case LastGlossaryIdKey:
            reader >> manager.m_lastGlossaryId;
            return true;
        case LastWordIdKey:
            reader >> manager.m_lastWordId;
            return true;
        default:
            return false;
        }
    });
    return reader;
}
