/*
 * Turns the XML of a catalogue record into a BookBase, one child element at a time. parse()
 * creates the record and passes readData() to the base class's readDocument() as a callback. The
 * elements may come in any order, and a repeated one overwrites the earlier value.
 */
#include "update/BookBaseParser.h"

#include <QLatin1String>

BookBaseParser::BookBaseParser(const QByteArray &data)
    : XMLParser(data)
{
}

std::shared_ptr<BookBase> BookBaseParser::parse()
{
    auto base = std::make_shared<BookBase>();
    readDocument([&] { readData(base); });
    return base;
}

// Only the id is required: a record with a wrong id would be stored under another book, while any other
// unreadable value only leaves a field empty.
void BookBaseParser::readData(const std::shared_ptr<BookBase> &base)
{
    // Each branch has to consume its element up to the end tag. Otherwise the next call would meet
    // that end tag, return false and end the loop before the remaining fields are read.
    while (reader.readNextStartElement()) {
        // The name is a view into the reader and holds only until the next read, so the
        // comparisons come before the branch that reads on.
        const QStringView name = reader.name();
        if (name == QLatin1String("id"))
            base->id = readInt(true);
        else if (name == QLatin1String("archi_book_id"))
            base->archiBookId = readInt(false);
        else if (name == QLatin1String("is_article"))
            base->isArticle = readBool(false);
        else if (name == QLatin1String("slug"))
            base->slug = reader.readElementText();
        else if (name == QLatin1String("name"))
            base->name = reader.readElementText();
        else if (name == QLatin1String("cover"))
            base->cover = reader.readElementText();
        else if (name == QLatin1String("authors"))
            base->authors = readIntArray(false);
        else if (name == QLatin1String("commentators"))
            base->commentators = readIntArray(false);
        else if (name == QLatin1String("categories"))
            base->categories = readIntArray(false);
        else if (name == QLatin1String("languages"))
            base->languages = readLanguages(false);
        else if (name == QLatin1String("related_books"))
            base->relatedBooks = readIntArray(false);
        else if (name == QLatin1String("other_publications"))
            base->otherPublications = readIntArray(false);
        else
            skipUnknownElement();
    }
}
