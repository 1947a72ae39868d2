#pragma once

#include "core/GlossariesIdMngr.h"
#include "core/GlossaryWord.h"
#include "update/XMLParser.h"

#include <memory>
#include <vector>

// Reads one word file of the glossaries archive: the word's written forms and the categories and
// glossaries that explain it, every text key turned into an id by the manager shared with the tree file.
class GlossaryWordParser : public XMLParser
{
public:
    GlossaryWordParser(const std::shared_ptr<GlossariesIdMngr> &idMngr, const QByteArray &data);

    // A new word for every call; empty when the root is not "data". Throws Exception when the file is
    // malformed. Keys met for the first time are given ids in the manager on the way.
    std::shared_ptr<GlossaryWord> parse();

private:
    void readData();
    void readWords();
    void readWhere();
    void readCategory(std::vector<GlossaryWord::WordCategory> &list);
    void readGlossaries(GlossaryWord::WordCategory &category);
    void skipElement();
    QString readText();

    std::shared_ptr<GlossariesIdMngr> m_idMngr;
    std::shared_ptr<GlossaryWord> m_word;
};
