#pragma once

#include "core/BookEntity.h"
#include "core/KestrovaConstants.h"
#include "pages/BookMngr.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <boost/shared_ptr.hpp>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace Lucene {
class Analyzer;
class Highlighter;
class TextFragment;
template <class TYPE>
class Collection;
} // namespace Lucene

class Favorite;
class FavoriteLogic;
class FavoritesFoundBook;
class FavoritesFoundFolder;
class FavoritesSearchSettings;
class FoundFavorite;
class FindTextHelper;
class FTSRItem;
class FTSearchStatus;
class GlossarySearchResults;
class HiddenSearchResults;
class SRItem;
struct AuthorMatch;
struct AuthorMatchElement;
struct BookNameMatch;
struct BookNameMatchElement;
struct ShortNameMatch;
struct ShortNameMatchElement;
struct SRElement;
class SRPage;
class KestrovaDB;
class SearchResults2;
class UrlCreatorImpl;
class WBWSearchResults;
struct BookInfo;
struct HTMLCreatorSRSettings;

// Writes the HTML of every page a tab shows, as UTF-8 bytes. One object is shared by the GUI thread and
// the page jobs of the thread pool: every operation is const and keeps nothing between calls, and each
// takes the connection of the thread it runs on.
class HTMLCreator
{
public:
    // The frame of one page.
    struct InitPageSetitngs
    {
        int reserveSize = 10240; // times 256 bytes
        bool contentInner = true;
        bool displayToggles = false;
        QByteArray pageClass;
        std::vector<QByteArray> scripts;
        QByteArray onClick;
    };

    // One section to write; the entities may be copies carrying search hit markup.
    struct BookSectionData
    {
        BookSectionData(const std::shared_ptr<BookInfo> &bookInfo, const BookMngr::Item &item,
                        FavoriteLogic *favoriteLogic, int reserveSize);

        const std::shared_ptr<BookInfo> &bookInfo;
        const BookMngr::Item &item;
        FavoriteLogic *favoriteLogic;
        QString title;
        int reserveSize;
        std::vector<std::shared_ptr<const BookEntity>> entities;
    };

    // The author whose comments the library names by two slugs.
    static const QString commentAuthorSlug;
    static const QString commentAuthorShortSlug;

    HTMLCreator();

    // The calling thread's connection.
    std::shared_ptr<KestrovaDB> getDB() const;

    // The script elements of the channel's client and the common script, which every page's head names first.
    static QByteArray commonScriptElements();
    // The element of one of the program's page scripts, by its file name.
    static QByteArray scriptElement(const QByteArray &file);
    void initPage(QByteArray &page, const InitPageSetitngs &settings) const;
    void openDivContent(QByteArray &page) const;
    void closeDivContent(QByteArray &page) const;
    void endPage(QByteArray &page) const;

    // The reader page without text; the sections are filled in by its script.
    QByteArray getBookBase() const;
    QByteArray getNewTabPage(const UrlCreatorImpl &url) const;
    // The cover page of one edition: the book, its other editions and its imprint.
    QByteArray getBookCoverPage(const UrlCreatorImpl &url) const;

    // One section of the open book as the reader shows it, with the marks of the tab's favourites when a
    // favourites logic is given.
    QString getBookSection(const std::shared_ptr<BookInfo> &bookInfo, const std::shared_ptr<const BookMngr::Item> &item,
                           FavoriteLogic *favoriteLogic) const;
    QString getBookSection(const BookSectionData &data) const;

    // The document of a full-text results address: the sort bar, then every block and item the page holds.
    // Throws Exception for an address without a search request.
    QByteArray getSearchBase(const UrlCreatorImpl &url, const std::shared_ptr<const SRPage> &page) const;

    // One full-text hit of a results page: its readable path and its marked excerpt, then the HTML for the
    // settings' tab. Throws Exception for an item of another kind.
    std::shared_ptr<SRElement> prepareSearchResult(const std::shared_ptr<const SRItem> &item,
                                                   const std::shared_ptr<const HTMLCreatorSRSettings> &settings) const;
    void processSearchResult2(QString &path, QString &excerpt, const std::shared_ptr<const FTSRItem> &item,
                              const std::shared_ptr<const HTMLCreatorSRSettings> &settings) const;
    QString getSearchResult(const std::shared_ptr<const SRElement> &element,
                            const std::shared_ptr<const HTMLCreatorSRSettings> &settings) const;
    // The blocks of the authors, book names and verses the query named, for a tab.
    std::shared_ptr<AuthorMatchElement> prepareAuthorMatch(KestrovaConstants::Language language,
                                                           const std::shared_ptr<const AuthorMatch> &match) const;
    QString getAuthorMatch(const std::shared_ptr<const AuthorMatchElement> &element, int tabId) const;
    std::shared_ptr<BookNameMatchElement> prepareBookNameMatch(const std::shared_ptr<const BookNameMatch> &match) const;
    QString getBookNameMatch(const std::shared_ptr<const BookNameMatchElement> &element, int tabId) const;
    std::shared_ptr<ShortNameMatchElement> prepareShortNameMatch(const std::shared_ptr<const ShortNameMatch> &match) const;
    QString getShortNameMatch(const std::shared_ptr<const ShortNameMatchElement> &element, int tabId) const;

    // The origin words of a word-by-word search with their translations, each followed by the verses it was
    // found in as links for the tab. Spans of hidden hits get the class the page script toggles.
    QByteArray getWBWSearchPage(const std::shared_ptr<const WBWSearchResults> &results, int tabId,
                                const std::shared_ptr<const HiddenSearchResults> &hidden) const;
    // One glossary: its alphabet, its size and, for a chosen letter, the phrases that start with it. Throws
    // Exception when the address names no glossary of the tree or a letter its path does not end in.
    QByteArray getGlossaryPage(const UrlCreatorImpl &url) const;
    // The definitions a glossary search found, by category and glossary; in-page links are made absolute to
    // url, the address the page is served under.
    QByteArray getGlossarySearchPage(const std::shared_ptr<const GlossarySearchResults> &results, QUrl url) const;

    // The transliteration converter: two text areas, the two encoding lists and the "ṃ" switch. The address is
    // not read; the conversion runs in the program, called by the page's script.
    QByteArray getConverterPage(const UrlCreatorImpl &url) const;

    // One edition of a book on the author page with the address of its cover page; one book with its title.
    using PersonBookEdition = std::tuple<std::shared_ptr<BookInfo>, UrlCreatorImpl>;
    using PersonBookGroup = std::tuple<QString, std::vector<PersonBookEdition>>;
    // The author page of the address's person: photo, spiritual name, edition counts, description, and the
    // books the person wrote and commented on, each with links to its editions. Throws DBNotFound for a
    // person the library does not hold.
    QByteArray getAuthorPage(const UrlCreatorImpl &url) const;
    // Collects the books fetch gives per language into groups by book, in ascending book id, and adds their
    // editions to the counts.
    void processPersonBooks(std::vector<PersonBookGroup> &groups, int &total,
                            std::map<KestrovaConstants::Language, int> &perLanguage,
                            KestrovaConstants::Language pageLanguage,
                            const std::function<std::vector<std::shared_ptr<BookInfo>>(KestrovaConstants::Language)>
                                &fetch) const;
    // Appends the section of one list of groups; nothing for an empty list.
    void processPersonBooks(QByteArray &page, const QString &title, const std::vector<PersonBookGroup> &groups) const;
    // The editions of a book as links named by their language, "|" between them; `unknownTag` is logged for an
    // edition in a language that has no name here.
    void writeEditionLinks(QByteArray &page, const std::vector<PersonBookEdition> &editions,
                           const char *unknownTag) const;

    // The favourites page: a header with the folder's, book's or section's name and two empty columns, which
    // the page's script fills with the cards below. Throws DBNotFound for a book, section or folder the path
    // names and the library does not hold.
    QByteArray getFavoritesPage(const std::shared_ptr<const FavoritesSearchSettings> &settings) const;
    // One card of the favourites page, its links for the tab.
    QString getFavoritesItem(int tabId, const FavoritesFoundFolder &folder) const;
    QString getFavoritesItem(int tabId, const FavoritesFoundBook &book) const;
    QString getFavoritesItem(int tabId, const FoundFavorite &favorite) const;
    // The element ids of a folder card and of a favourite card, by which cards are replaced and removed.
    static QString getFavoriteFolderItemId(const QUuid &uuid);
    static QString getFavoriteItemId(const QUuid &uuid);

    // The section with every hit of the full-text results marked, counting the marks per paragraph into the
    // find-in-text cursor; plain when the cursor knows no hits in it.
    QString getBookSectionSearchResults(const std::shared_ptr<BookInfo> &bookInfo,
                                        const std::shared_ptr<const BookMngr::Item> &item, FavoriteLogic *favoriteLogic,
                                        const std::shared_ptr<const HTMLCreatorSRSettings> &settings,
                                        const std::shared_ptr<const SearchResults2> &results,
                                        const std::shared_ptr<FindTextHelper> &findTextHelper) const;

    // The text marked for every index field the query uses, the fields' marks merged, with the fragments the
    // highlighter chose; both empty when nothing in the text matches. textOnly keeps the fragments as made.
    void getTextFragments(std::wstring &merged, Lucene::Collection<boost::shared_ptr<Lucene::TextFragment>> &fragments,
                          bool textOnly, const boost::shared_ptr<Lucene::Highlighter> &highlighter,
                          const std::shared_ptr<const HTMLCreatorSRSettings> &settings, const QString &text) const;
    // The settings' own analyzer, its tag filter set for the text.
    boost::shared_ptr<Lucene::Analyzer> getAnalyzer(const std::shared_ptr<const HTMLCreatorSRSettings> &settings,
                                                    const std::wstring &text) const;
    void mergeFragments(std::wstring &merged, Lucene::Collection<boost::shared_ptr<Lucene::TextFragment>> &fragments,
                        bool textOnly) const;
    // The marked text as a string, its marks added to count.
    QString processMarkedUpText(int &count, const std::wstring &marked) const;

    static const std::wstring m_highlightTagOpen;
    static const std::wstring m_highlightTagClose;
    static const QString m_qsHighlightTagOpen;
    static const QString m_qsHighlightTagClose;

    // The label of an entity type for a book of the language; empty when it has none.
    static QString entityTypeLabel(KestrovaConstants::Language bookLanguage, BookEntity::Type type);

    const QByteArray m_groupSeparator;
    const QString m_qsGroupSeparator;
    const QString m_qsRussianLabel;
    const QByteArray m_russianLabel;

private:
    // The highlighter of a search's query, marking with the highlight tags.
    static boost::shared_ptr<Lucene::Highlighter> makeHighlighter(const FTSearchStatus &status);
    // The short labels of edition links, by book language.
    std::array<QString, 3> editionLabels() const;
    QString commentPlusLabel(const BookSectionData &data, const BookEntity &entity) const;
    void applyFavorites(const BookSectionData &data, const std::vector<std::shared_ptr<Favorite>> &favorites,
                        QString &output, int contentStart, int &contentEnd) const;

    static std::map<KestrovaConstants::Language, std::map<BookEntity::Type, QString>> m_entityTypeLabels;
};
