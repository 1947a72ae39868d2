#pragma once

#include <QString>

#include <vector>

class CborReader;
class CborWriter;

// A glossary term: its written forms and the glossaries, by category, that explain it.
struct GlossaryWord
{
    struct WordCategory
    {
        int categoryId = 0;
        std::vector<int> glossaryIds; // glossaries of that category that hold the word
    };

    int id = 0;
    std::vector<QString> words;
    std::vector<WordCategory> categories;

    // A form equal to text ignoring case, or with the same search normal form.
    bool containsWord(const QString &text) const;
};

CborWriter &operator<<(CborWriter &writer, const GlossaryWord &word);
CborReader &operator>>(CborReader &reader, GlossaryWord &word);
CborWriter &operator<<(CborWriter &writer, const GlossaryWord::WordCategory &category);
CborReader &operator>>(CborReader &reader, GlossaryWord::WordCategory &category);
