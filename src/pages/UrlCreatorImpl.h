#pragma once

#include "core/KestrovaConstants.h"
#include "core/ParentHierarchyItem.h"
#include "pages/UrlCreator.h"

#include <QDebug>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

struct BookSection;
struct Glossary;
class ItemPathCached;
class KestrovaDB;
class SearchSettings;

// The place of a section in its work: section, chapter and the range of poems it holds.
struct SectionAddress
{
    int section = 0;
    int chapter = 0;
    int firstPoem = 0;
    int lastPoem = 0;

    static std::optional<SectionAddress> from(const BookSection &section);
};

// The one section among the candidates that corresponds to the source, or null when none or several do.
std::shared_ptr<BookSection> findCorrespondingSection(const BookSection &source,
                                                      const std::vector<std::shared_ptr<BookSection>> &candidates);
std::shared_ptr<const BookSection> findCorrespondingSection(
    const BookSection &source, const std::vector<std::shared_ptr<const BookSection>> &candidates);

// One page address of the program's scheme in parsed form: page kind, language, catalogue tab and path,
// search ids, the request of a search page and the target of a redirect. A plain value: copies share
// nothing, so a copy may go to a page job on another thread. Page addresses come from pages too, so
// parsing never throws: what does not parse gives the empty address.
class UrlCreatorImpl
{
public:
    static const QString schemeName;
    static const QString original;
    static const QString translation;
    static const QString originalChoise;
    static const QString m_true;
    static const QString m_false;

    UrlCreatorImpl();
    ~UrlCreatorImpl();
    UrlCreatorImpl(const UrlCreatorImpl &other);
    // A copy that holds the given request, shared.
    UrlCreatorImpl(const UrlCreatorImpl &other, const std::shared_ptr<SearchSettings> &searchSettings);
    UrlCreatorImpl(UrlCreatorImpl &&other) noexcept;
    UrlCreatorImpl &operator=(const UrlCreatorImpl &other);
    UrlCreatorImpl &operator=(UrlCreatorImpl &&other) noexcept;

    void clear();
    bool empty() const;
    bool isValid() const;

    UrlCreator::QueryType queryType = UrlCreator::InvalidQuery;
    KestrovaConstants::Language language() const { return m_language; }
    void setLanguage(KestrovaConstants::Language language);
    KestrovaConstants::CatalogTab catalogTab = KestrovaConstants::InvalidCatalogTab;
    int searchId = 0;
    int tabId = 0;
    bool findInAnotherLanguageIfNotExists = false;

    const std::shared_ptr<SearchSettings> &searchSettings() const { return m_searchSettings; }
    // Turns the address into the search page of the request, which it holds shared. Throws for a request
    // of no page kind.
    void setSearch(const std::shared_ptr<SearchSettings> &searchSettings);
    void setSearchSort(KestrovaConstants::SearchSort searchSort);
    const QString &redirect() const { return m_redirect; }
    void setRedirect(const QString &target);

    QUrl toUrl(int tabId) const;
    QUrl toUrl() const;
    QString toString(int tabId) const;
    QString toString() const;
    static UrlCreatorImpl fromUrl(const QUrl &url);
    static UrlCreatorImpl fromString(const QString &text);

    static QString queryTypeToString(UrlCreator::QueryType queryType);
    static UrlCreator::QueryType queryTypeFromString(const QString &text);

    // The catalogue path, outermost item first, in its two forms.
    const QVariantList &itemPath() const;
    const std::vector<ParentHierarchyItem> &parentHierarchyItems() const;
    void setItemPath(const QVariantList &itemPath);
    void setItemPath(const std::vector<ParentHierarchyItem> &items);
    void setItemPath(std::vector<ParentHierarchyItem> &&items);
    int getBookId() const;
    int getAuthorId() const;
    QString getSectionCode() const;
    void getIds(int *bookId, int *authorId, QString *sectionCode, int *srItemId, QUuid *favoriteFolderUuid,
                QUuid *favoriteUuid) const;

    void setPath(const std::shared_ptr<KestrovaDB> &db, KestrovaConstants::Language language,
                 KestrovaConstants::CatalogTab catalogTab, KestrovaConstants::CatalogItemType type,
                 std::vector<ParentHierarchyItem> &&items);
    void createPath(const std::shared_ptr<KestrovaDB> &db, KestrovaConstants::Language language,
                    KestrovaConstants::CatalogTab catalogTab, const QVariant &id,
                    KestrovaConstants::CatalogItemType type);
    void createPath(const std::shared_ptr<KestrovaDB> &db, KestrovaConstants::Language language,
                    KestrovaConstants::CatalogTab catalogTab, const std::shared_ptr<const Glossary> &glossary);
    void createSRItemPath(const std::shared_ptr<KestrovaDB> &db, KestrovaConstants::Language language,
                          KestrovaConstants::CatalogTab catalogTab, const QString &sectionCode, int srItemId);
    // Each of these falls back to the tab that places every item when the first cannot place it.
    void tryCreateCategoryPath(const std::shared_ptr<KestrovaDB> &db, KestrovaConstants::Language language,
                               const QVariant &id, KestrovaConstants::CatalogItemType type);
    void tryCreateCategorySRItemPath(const std::shared_ptr<KestrovaDB> &db, KestrovaConstants::Language language,
                                     const QString &sectionCode, int srItemId);
    void tryCreateGlossariesPath(const std::shared_ptr<KestrovaDB> &db, KestrovaConstants::Language language,
                                 const std::shared_ptr<const Glossary> &glossary);
    // The found item of the document, below the section the path leads to.
    void addSRItem(int srItemId);
    void tryCreateFavoritePath(const std::shared_ptr<KestrovaDB> &db, KestrovaConstants::Language language,
                               const QVariant &id, KestrovaConstants::CatalogItemType type,
                               const QUuid &favoriteUuid);

    // A slug address becomes the address of the book and section it names.
    void processSlugMode(const std::shared_ptr<KestrovaDB> &db);
    // A book section address becomes its slug form, which outlives library updates.
    void toSlugMode(const std::shared_ptr<KestrovaDB> &db);
    // Moves a section address to the corresponding section of the same book in another language.
    void findBookWithDifferentLanguage(const std::shared_ptr<KestrovaDB> &db,
                                       KestrovaConstants::Language newLanguage);
    // Makes this a slug address from a book link of the maker's web site; false, unchanged, for any other.
    bool fromWebBookUrl(const QUrl &url);
    static void parseGlossaryQuery(std::shared_ptr<const Glossary> &glossary, int &categoryId, int &glossaryId,
                                   QChar &letter, const std::vector<ParentHierarchyItem> &items);

private:
    bool parse(const QUrl &url);
    void setKindFromItemType(KestrovaConstants::CatalogItemType type);

    KestrovaConstants::Language m_language = KestrovaConstants::InvalidLanguage;
    std::unique_ptr<ItemPathCached> m_itemPath;
    std::shared_ptr<SearchSettings> m_searchSettings;
    QString m_redirect;
};

QDebug operator<<(QDebug debug, const UrlCreatorImpl &url);
