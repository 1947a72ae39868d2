#pragma once

#include "core/KestrovaConstants.h"
#include "pages/BookMngr.h"
#include "tabs/PageStatus.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class FavoriteLogic;
class FindTextHelper;
class SearchInBookStatus;
class SearchResults2;
struct BookSection;

Q_MOC_INCLUDE("tabs/SearchInBookStatus.h")

// The reader page of a tab: the cursor over the open book from which the page logic pulls section HTML in
// batches, the favourites of the book, and the section the reader is at, which drives the tab's item path
// and title and the view bar's steppers. Follows the library: a book that leaves it is closed, a book whose
// content changed is reloaded once no update runs.
class OpenBookStatus : public PageStatus
{
    Q_OBJECT
    Q_MOC_INCLUDE("favorites/FavoriteLogic.h")
    Q_PROPERTY(FavoriteLogic *favoriteLogic READ favoriteLogic CONSTANT)
    Q_PROPERTY(KestrovaConstants::CatalogTab bookOfCatalog READ bookOfCatalog NOTIFY bookOfCatalogChanged)
    Q_PROPERTY(bool isBookOpen READ isBookOpen NOTIFY isBookOpenChanged)
    Q_PROPERTY(SearchInBookStatus *searchInBookStatus READ searchInBookStatus WRITE setSearchInBookStatus NOTIFY
                   searchInBookStatusChanged)
    Q_PROPERTY(KestrovaConstants::Language anotherBookLanguage READ getAnotherBookLanguage
                   NOTIFY anotherBookLanguageChanged)
    Q_PROPERTY(int archiBookCount READ getArchiBookCount NOTIFY currentSectionChanged)
    Q_PROPERTY(int hasPreviouesSection READ hasPreviouesSection NOTIFY currentSectionChanged)
    Q_PROPERTY(int hasNextSection READ hasNextSection NOTIFY currentSectionChanged)
    Q_PROPERTY(int hasPreviouesChapter READ hasPreviouesChapter NOTIFY currentSectionChanged)
    Q_PROPERTY(int hasNextChapter READ hasNextChapter NOTIFY currentSectionChanged)
    Q_PROPERTY(int hasPreviouesPoem READ hasPreviouesPoem NOTIFY currentSectionChanged)
    Q_PROPERTY(int hasNextPoem READ hasNextPoem NOTIFY currentSectionChanged)
    Q_PROPERTY(int numberCodeSection READ numberCodeSection NOTIFY currentSectionChanged)
    Q_PROPERTY(int numberCodeChapter READ numberCodeChapter NOTIFY currentSectionChanged)
    Q_PROPERTY(int numberCodePoem READ numberCodePoem NOTIFY currentSectionChanged)

public:
    using Range = std::pair<size_t, size_t>;
    static constexpr size_t NoIndex = ~size_t(0);

    explicit OpenBookStatus(QObject *parent = nullptr);
    ~OpenBookStatus() override;

    UrlCreator::QueryType type() const override;
    void initialize() override;
    void initializePage() override;

    FavoriteLogic *favoriteLogic() const { return m_favoriteLogic; }
    KestrovaConstants::CatalogTab bookOfCatalog() const { return m_bookOfCatalog; }
    bool isBookOpen() const;
    const BookMngr &bookMngr() const { return m_bookMngr; }
    const std::shared_ptr<const BookSection> &currentSection() const { return m_currentSection; }
    size_t currentSectionIndex() const { return m_currentSectionIndex; }

    Q_INVOKABLE bool openBook();
    Q_INVOKABLE void closeBook();
    // A section map ("html", "needUpdateFavoriteButtonsPosition"), or an invalid value past either end.
    Q_INVOKABLE QVariant getNextSection();
    Q_INVOKABLE QVariant getPreviousSection();
    // What the page really holds, so that the next fetch continues from there.
    Q_INVOKABLE void setStartPartIndex(int index);
    Q_INVOKABLE void setLastPartIndex(int index);
    Q_INVOKABLE bool seekSection(const QString &sectionCode);
    Q_INVOKABLE bool commitVisibleSection(const QString &sectionCode, int sectionIndex = -1);
    Q_INVOKABLE void updateCurrentSection(const QString &sectionCode, int sectionIndex = -1);
    // Whether the address can be shown by scrolling this page instead of loading it.
    Q_INVOKABLE bool canSeekSection(UrlCreator *urlCreator);
    // Reopens a book whose content changed; the code of the section to show, empty when nothing was done.
    Q_INVOKABLE QString refreshUpdatedBook(const QString &preferredSectionCode);

    // The view bar's steppers: section, chapter and verse numbers of the current section.
    int numberCodeSection() const;
    int numberCodeChapter() const;
    int numberCodePoem() const;
    int hasPreviouesSection() const;
    int hasNextSection() const;
    int hasPreviouesChapter() const;
    int hasNextChapter() const;
    int hasPreviouesPoem() const;
    int hasNextPoem() const;
    Q_INVOKABLE void goToPreviousSection();
    Q_INVOKABLE void goToNextSection();
    Q_INVOKABLE void goToPreviousChapter();
    Q_INVOKABLE void goToNextChapter();
    Q_INVOKABLE void goToPreviousPoem();
    Q_INVOKABLE void goToNextPoem();
    Q_INVOKABLE QVariantList getSectionNumbers() const;
    Q_INVOKABLE QVariantList getChapterNumbers() const;
    Q_INVOKABLE QVariantList getPoemNumbers() const;
    Q_INVOKABLE void goToSection(int numberCodeSection);
    Q_INVOKABLE void goToChapter(int numberCodeChapter);
    Q_INVOKABLE void goToPoem(int numberCodePoem);

    // The book-information panel: {"bookName", "authors", "commentators", "categories"}, the people as
    // {"id", "name"} and the categories as readable catalogue paths; invalid, with the error shown, on failure.
    Q_INVOKABLE QVariant getBookInfo();
    // The same book in another language holding the current section; InvalidLanguage when none.
    Q_INVOKABLE KestrovaConstants::Language getAnotherBookLanguage();
    // The other-editions panel: {"archiBookId", "archiBookName", "books"}, each book {"id", "name", "languages"};
    // empty without an open book of a work and a current section.
    Q_INVOKABLE QVariantMap getArchiBookInfo();
    // The other books of the work holding the current section.
    int getArchiBookCount() const;

    // The selection with a line naming its source, on the clipboard.
    Q_INVOKABLE void copyWithSource(const QString &sectionCode, const QString &selectedText, const QString &note);

    // Rebuilds the sections of the inclusive ranges and hands them to the page; throws.
    void reloadSections(const std::vector<Range> &ranges);

    // The hit navigator of the search whose hits the book shows, made for the book when needed. Throws when
    // the tab has no full-text results naming the book.
    std::shared_ptr<FindTextHelper> findTextHelper(int bookId);
    void resetFindTextHelper();
    // The navigator as it stands, without making one.
    const std::shared_ptr<FindTextHelper> &cachedFindTextHelper() const { return m_findTextHelper; }

    // The search inside the book that the page logic binds; its finished hits are the ones marked.
    SearchInBookStatus *searchInBookStatus() const;
    void setSearchInBookStatus(SearchInBookStatus *status);
    // The mark a result item points at within its section, counted over the section's marks in page order;
    // -1 when it cannot be told (the reader then stays at the section's first hit).
    Q_INVOKABLE int getMatchIndex(const QString &sectionCode, int srItemId) const;

signals:
    void searchInBookStatusChanged();
    void bookOfCatalogChanged();
    void currentSectionChanged();
    void isBookOpenChanged();
    void anotherBookLanguageChanged();
    void bookAccessRevoked();
    void bookContentReloadRequested();
    void needReloadSections(const QVariant &v);

public slots:
    void processCurrentUrl();
    // Merges every request within 100 ms into one rebuild.
    void reloadTabTitle();
    void revalidateBookAccess();
    void invalidateBookContent(int bookId);
    void requestBookContentReload();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    enum class Level { Section, Chapter, Poem };

    bool showsOpenBook() const;
    void rebuildTabTitle();
    void checkTimer();
    void reloadCurrentSection(size_t index, bool titleNow);
    void setCurrentSection(const std::shared_ptr<const BookSection> &section, size_t index);
    void clearOtherLanguages();
    QVariant sectionMap(const std::shared_ptr<const BookMngr::Item> &item);
    void getSection(QString &html, bool &needUpdate, const std::shared_ptr<const BookMngr::Item> &item);
    void takeBookOfCatalog(KestrovaConstants::CatalogTab catalogTab);
    void scrollToSection(const QString &sectionCode);
    bool hasCurrentIndex() const;
    int hasPrevious(Level level) const;
    int hasNext(Level level) const;
    void goToPrevious(Level level, const char *name);
    void goToNext(Level level, const char *name);
    void goToNumber(Level level, int number, const char *name);
    // The numbers at the level within the run of sections that shares the current one's group.
    QVariantList groupNumbers(Level level) const;
    void revokeAccess();
    void resetSearchInBook();

    int m_titleTimerId = 0;
    bool m_needReloadTitle = false;
    FavoriteLogic *m_favoriteLogic = nullptr;
    KestrovaConstants::CatalogTab m_bookOfCatalog = KestrovaConstants::InvalidCatalogTab;
    BookMngr m_bookMngr;
    std::shared_ptr<const BookSection> m_currentSection;
    size_t m_currentSectionIndex = NoIndex;
    int m_otherLanguageBookId = 0;
    std::map<KestrovaConstants::Language, std::vector<std::shared_ptr<BookSection>>> m_otherLanguageSections;
    bool m_bookContentInvalid = false;
    bool m_bookContentReloadPending = false;
    std::shared_ptr<FindTextHelper> m_findTextHelper;
    // The result set the navigator was made from: another set highlighted needs another navigator.
    std::weak_ptr<const SearchResults2> m_findTextHelperResults;
    QPointer<SearchInBookStatus> m_searchInBookStatus;
};
