#pragma once

#include "core/KestrovaConstants.h"

#include <memory>
#include <vector>

class KestrovaDB;
class UrlCreatorImpl;
struct ArchiBook;
struct BookInfo;
struct BookSection;

// One book of a work that holds a section: the edition to show, the languages it holds the section in
// and, when asked for, the address that opens the section in this book.
struct ArchiBookInfoItem
{
    ArchiBookInfoItem(const std::shared_ptr<const BookInfo> &bookInfo, std::vector<KestrovaConstants::Language> &&languages,
                      std::shared_ptr<const UrlCreatorImpl> &&url);

    std::shared_ptr<const BookInfo> bookInfo;
    std::vector<KestrovaConstants::Language> languages;
    std::shared_ptr<const UrlCreatorImpl> url;
};

// The books of a work that hold one section, by ascending book id.
struct ArchiBookInfo
{
    explicit ArchiBookInfo(const std::shared_ptr<const ArchiBook> &archiBook);

    // The work's books holding the section (named by its slug) in any language, shown in `language` where
    // they can be. Links, when asked for, are slug addresses of that language carrying the search id.
    static std::shared_ptr<ArchiBookInfo> get(const std::shared_ptr<KestrovaDB> &db,
                                              KestrovaConstants::Language language, int archiBookId, int bookId,
                                              const std::shared_ptr<const BookSection> &section, bool createUrls,
                                              int searchId);

    std::shared_ptr<const ArchiBook> archiBook;
    std::vector<ArchiBookInfoItem> items;
};
