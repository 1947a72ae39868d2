#pragma once

#include "core/Book.h"
#include "core/KestrovaConstants.h"
#include "indexing/WordByWordDataForIndex.h"
#include "update/WordByWordLinker.h"
#include "update/WordByWordParser.h"
#include "update/XMLParser.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Decodes the HTML character references of NUL-terminated UTF-8 text from src into dest and returns the
// decoded length in bytes; the output is never longer than the input, so a null src decodes dest in place.
std::size_t decode_html_entities_utf8(char *dest, const char *src);

// Reads one language's book file ("book_<language>.xml") into a new Book: its description, section tree
// and entity texts, collecting on the way the word-by-word pairs of the file for the index.
class BookParser : public XMLParser
{
public:
    BookParser(KestrovaConstants::Language language, const QByteArray &data, int bookId);

    // A new book for every call. Throws Exception when the file is malformed, and passes on any failure
    // of a word-by-word parser other than its refusal.
    std::shared_ptr<Book> parse();

    // The pairs of the last parse(), one list per part that has a word-by-word entity.
    const std::shared_ptr<WordByWordDataForIndex> &wordByWordData() const { return m_wordByWordData; }

private:
    void readData();
    void readProperties();
    void readDownloadFiles();
    void readContent();
    void readSections();
    void readSection();
    void readParts();
    void readPart();
    void readEntity(const std::shared_ptr<BookPart> &part, BookEntity::Type type);
    void processWordByWord(const std::shared_ptr<BookPart> &part, QString &text);
    std::vector<QString> cutIntoParagraphs(const QString &text) const;

    WordByWordLinker m_linker;
    const QString m_paragraphSeparator = QStringLiteral("<p>");
    KestrovaConstants::Language m_language;
    int m_bookId;
    std::shared_ptr<Book> m_book;
    std::uint32_t m_sectionIndex = 0;
    bool m_sectionIndexWarned = false;
    std::shared_ptr<WordByWordDataForIndex> m_wordByWordData;
};
