#include "update/GlossaryWordParser.h"

#include <QLatin1String>

#include <utility>

GlossaryWordParser::GlossaryWordParser(const std::shared_ptr<GlossariesIdMngr> &idMngr, const QByteArray &data)
    : XMLParser(data)
    , m_idMngr(idMngr)
{
}

std::shared_ptr<GlossaryWord> GlossaryWordParser::parse()
{
    m_word = std::make_shared<GlossaryWord>();
    readDocument([this] { readData(); });
    return m_word;
}

void GlossaryWordParser::readData()
{
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (name == QLatin1String("id"))
            m_word->id = m_idMngr->getWordId(readText());
        else if (name == QLatin1String("words"))
            readWords();
        else if (name == QLatin1String("where"))
            readWhere();
        else if (name == QLatin1String("introduction"))
            skipElement(); // known to the format though never shown, so it earns no warning
        else
            skipUnknownElement();
    }
}

// Each list replaces the previous one whole, as any repeated element does, rather than adding to it.
void GlossaryWordParser::readWords()
{
    std::vector<QString> words;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("word"))
            words.push_back(readText());
        else
            skipUnknownElement();
    }
    m_word->words = std::move(words);
}

void GlossaryWordParser::readWhere()
{
    std::vector<GlossaryWord::WordCategory> categories;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("category"))
            readCategory(categories);
        else
            skipUnknownElement();
    }
    m_word->categories = std::move(categories);
}

void GlossaryWordParser::readCategory(std::vector<GlossaryWord::WordCategory> &list)
{
    GlossaryWord::WordCategory &category = list.emplace_back();
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (name == QLatin1String("category_id"))
            category.categoryId = m_idMngr->getCategoryId(readText());
        else if (name == QLatin1String("glossaries"))
            readGlossaries(category);
        else
            skipUnknownElement();
    }
}

void GlossaryWordParser::readGlossaries(GlossaryWord::WordCategory &category)
{
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("glossary"))
            category.glossaryIds.push_back(m_idMngr->getGlossaryId(readText()));
        else
            skipUnknownElement();
    }
}

// Whole, like an unknown element: what the introduction holds must not be taken for the word's own data,
// nor its end tag for the end of "data".
void GlossaryWordParser::skipElement()
{
    reader.skipCurrentElement();
    if (reader.hasError())
        throwError();
}

// A key cut short by malformed XML must not be given an id: the manager outlives this file.
QString GlossaryWordParser::readText()
{
    QString text = reader.readElementText();
    if (reader.hasError())
        throwError();
    return text;
}
