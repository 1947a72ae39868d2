#pragma once

#include <QHashFunctions> // std::hash<QString>
#include <QString>

#include <unordered_map>

class CborReader;
class CborWriter;

// Turns the text keys of the glossaries archive into the small integer ids every table and record
// uses. Per kind, new keys get 1, 2, 3 ... in the order they are first asked for.
class GlossariesIdMngr
{
public:
    // Hand out an id for a key seen for the first time.
    int getCategoryId(const QString &key);
    int getGlossaryId(const QString &key);
    int getWordId(const QString &key);

    // Only look up; a key without an id throws.
    int getCategoryId(const QString &key) const;
    int getGlossaryId(const QString &key) const;
    int getWordId(const QString &key) const;

private:
    friend CborWriter &operator<<(CborWriter &writer, const GlossariesIdMngr &manager);
    friend CborReader &operator>>(CborReader &reader, GlossariesIdMngr &manager);

    std::unordered_map<QString, int> m_categoryIds;
    std::unordered_map<QString, int> m_glossaryIds;
    std::unordered_map<QString, int> m_wordIds;
    int m_lastCategoryId = 0;
    int m_lastGlossaryId = 0;
    int m_lastWordId = 0;
};

CborWriter &operator<<(CborWriter &writer, const GlossariesIdMngr &manager);
CborReader &operator>>(CborReader &reader, GlossariesIdMngr &manager);
