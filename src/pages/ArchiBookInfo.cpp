/*
 * Gathers the books of a work that hold a given section and picks one edition of each to show. The
 * editions are first read language by language into a map keyed by language and book id, while a
 * set collects the ids. A second pass over that set lists each book's languages, chooses its
 * edition and, on request, derives its link from a template built once beforehand.
 */
#include "pages/ArchiBookInfo.h"

#include "core/ArchiBook.h"
#include "core/BookBase.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "database/KestrovaDB.h"
#include "pages/UrlCreatorImpl.h"

#include <map>
#include <set>

using KC = KestrovaConstants;

ArchiBookInfoItem::ArchiBookInfoItem(const std::shared_ptr<const BookInfo> &bookInfo,
                                     std::vector<KC::Language> &&languages, std::shared_ptr<const UrlCreatorImpl> &&url)
    : bookInfo(bookInfo)
    , languages(std::move(languages))
    , url(std::move(url))
{
}

ArchiBookInfo::ArchiBookInfo(const std::shared_ptr<const ArchiBook> &archiBook)
    : archiBook(archiBook)
{
}

std::shared_ptr<ArchiBookInfo> ArchiBookInfo::get(const std::shared_ptr<KestrovaDB> &db, KC::Language language,
                                                  int archiBookId, int bookId,
                                                  const std::shared_ptr<const BookSection> &section, bool createUrls,
                                                  int searchId)
{
    auto answer = std::make_shared<ArchiBookInfo>(db->selectArchiBook(archiBookId, language));

    // Language, then book id: the edition of each book in each language that holds the section.
    std::map<KC::Language, std::map<int, std::shared_ptr<const BookInfo>>> editions;
    // Being ordered and free of repeats, the set yields one item per book, in ascending id order,
    // however many languages hold it.
    std::set<int> bookIds;
    for (const KC::Language each : KC::getAllLanguages()) {
        for (const std::shared_ptr<BookInfo> &edition :
             db->selectBooksInfoByArchiBook(answer->archiBook->id, each, section->slug)) {
            editions[each].emplace(edition->id, edition);
            bookIds.insert(edition->id);
        }
    }

    UrlCreatorImpl base;
    if (createUrls) {
        base.queryType = UrlCreator::OpenBook;
        base.setLanguage(language);
        base.searchId = searchId;
        // The path starts from the caller's own book; the loop below replaces that entry for each
        // listed book.
        base.setItemPath(std::vector<ParentHierarchyItem>{{KC::Book, bookId}, {KC::Section, section->code}});
        base.toSlugMode(db);
    }

    for (const int id : bookIds) {
        const std::shared_ptr<BookBase> bookBase = db->selectBookBase(id);
        std::vector<KC::Language> languages;
        std::shared_ptr<const BookInfo> shown;
        std::shared_ptr<const BookInfo> english;
        for (const auto &[each, books] : editions) {
            const auto found = books.find(id);
            if (found == books.end())
                continue;
            languages.push_back(each);
            if (!shown && each != language && each != KC::English)
                shown = found->second; // the lowest language, when neither of the two below is there
            if (each == KC::English)
                english = found->second;
        }
        // The asked language wins, then English, then the loop's fallback. Each id came from some
        // edition, so one of the three is set. Indexing may add an empty map for the asked
        // language; later ids find nothing in it, so it does not enter their language lists.
        if (const auto asked = editions[language].find(id); asked != editions[language].end())
            shown = asked->second;
        else if (english)
            shown = english;

        std::shared_ptr<const UrlCreatorImpl> url;
        if (createUrls) {
            // A copy per book keeps the template unchanged for the next id.
            auto link = std::make_shared<UrlCreatorImpl>(base);
            std::vector<ParentHierarchyItem> path = link->parentHierarchyItems();
            for (ParentHierarchyItem &item : path) {
                if (item.type == KC::Book) {
                    item.id = bookBase->slug;
                    break;
                }
            }
            link->setItemPath(std::move(path));
            url = std::move(link);
        }
        answer->items.emplace_back(shown, std::move(languages), std::move(url));
    }
    return answer;
}
