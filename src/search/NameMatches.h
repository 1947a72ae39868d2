#pragma once

#include "core/KestrovaConstants.h"
#include "pages/UrlCreatorImpl.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

struct ArchiBookInfo;
struct BookBase;
struct BookInfo;
struct BookPart;
struct BookSection;
struct Person;

// What a full-text query names besides the text hits: an author, a book by its short title, or a passage
// by a book's short name and number. The result page shows these above the hits; they are made once by the
// name matching of a search and then only read. Every address carries the search id of their result set.

// One edition of a book: the book in one language and its place in that language's catalogue.
struct BookEdition
{
    std::shared_ptr<const BookInfo> bookInfo;
    UrlCreatorImpl url;
};

// A person whose spiritual name equals the query, with all the person's books.
struct AuthorMatch
{
    // One book of the author, in every language the library has it in.
    struct BookGroup
    {
        int bookId = 0;
        // The title shown above the editions: the name in the search language, else the first edition's.
        QString name;
        // Ascending language.
        std::vector<BookEdition> items;
    };

    std::shared_ptr<const Person> person;
    // The person in the Authors tab.
    UrlCreatorImpl url;
    // One per book and language.
    int booksCount = 0;
    std::map<KestrovaConstants::Language, int> booksCountByLanguage;
    // Ascending book id.
    std::vector<BookGroup> books;

    bool hasBook(int bookId) const;
};

// A book whose short title equals the query.
struct BookNameMatch
{
    struct OtherLanguage
    {
        KestrovaConstants::Language language = KestrovaConstants::InvalidLanguage;
        std::shared_ptr<const BookInfo> bookInfo;
        UrlCreatorImpl url;
    };

    std::shared_ptr<const BookBase> bookBase;
    // The book in the search language.
    std::shared_ptr<const BookInfo> bookInfo;
    UrlCreatorImpl url;
    // With their spiritual names in the search language.
    std::vector<std::shared_ptr<const Person>> authors;
    // The book's other languages the library holds, in the order of the book's language list.
    std::vector<OtherLanguage> otherLanguages;
    // The other books of the same work; 0 when the book belongs to none.
    int archiBookCount = 0;
};

// A section found by its short name (a book's short name and a number, as readers cite a verse).
struct ShortNameMatch
{
    struct LanguageSection
    {
        KestrovaConstants::Language language = KestrovaConstants::InvalidLanguage;
        std::shared_ptr<const BookSection> section;
        std::shared_ptr<const BookPart> part;
    };

    std::shared_ptr<const BookBase> bookBase;
    // The book in the search language.
    std::shared_ptr<const BookInfo> bookInfo;
    // The section in the search language's catalogue.
    UrlCreatorImpl url;
    // The editions of the book's work that hold the section; empty when the book belongs to no work.
    std::shared_ptr<const ArchiBookInfo> archiBookInfo;
    // The book's short name, then " • " and the name of each section from the top of the book down.
    QString title;
    // The found section in the search language, then at most one other language.
    std::vector<LanguageSection> sections;

    // The found book, another book its record lists, or an edition of its work.
    bool namesBook(int bookId) const;
};
