#pragma once

#include "core/KestrovaConstants.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <memory>
#include <vector>

class GlossaryTreeMngr;
class KestrovaDB;
struct Glossary;

// One step of a catalogue path: the chain of catalogue items from the root of a catalogue tab down to an
// item. A path travels as a vector (root first), as a list of {"type", "id"} maps for QML, and as the
// path text of a page URL ("/Category-12/Book-345/Section-1.2").
struct ParentHierarchyItem
{
    ParentHierarchyItem() = default;
    ParentHierarchyItem(KestrovaConstants::CatalogItemType type, const QVariant &id);

    KestrovaConstants::CatalogItemType type = KestrovaConstants::InvalidCatalogItemType;
    // QChar for a letter, int for a category, author, book, search-result item and glossary, QString for a
    // section code and the uuids; every id is text in the slug form of the open-book URL.
    QVariant id;

    // The path of an item as the tab shows it. For a book under Categories the first of its categories
    // not in usedCategoryIds is taken; moreCategories tells whether another unused one is left.
    static std::vector<ParentHierarchyItem> getParentHierarchyItems(const std::shared_ptr<KestrovaDB> &db,
                                                                    KestrovaConstants::Language language,
                                                                    KestrovaConstants::CatalogTab catalogTab,
                                                                    const QVariant &id,
                                                                    KestrovaConstants::CatalogItemType itemType,
                                                                    const std::vector<int> &usedCategoryIds,
                                                                    bool *moreCategories);
    // The path of a glossary in a glossary tab; the category chain comes from the holder's current tree.
    static std::vector<ParentHierarchyItem> getParentHierarchyItems(const std::shared_ptr<KestrovaDB> &db,
                                                                    KestrovaConstants::Language language,
                                                                    KestrovaConstants::CatalogTab catalogTab,
                                                                    const std::shared_ptr<const Glossary> &glossary,
                                                                    GlossaryTreeMngr &glossaryTreeMngr);

    static QVariantList parentHierarchyItemsToVariant(const std::vector<ParentHierarchyItem> &items);
    static std::vector<ParentHierarchyItem> parentHierarchyItemsFromVariant(const QList<QVariant> &list);
    // asText: the slug form of the open-book URL, where every id is written and read as text.
    static QString parentHierarchyItemsToPath(const std::vector<ParentHierarchyItem> &items, bool asText);
    // A malformed path gives an empty path and *ok false.
    static std::vector<ParentHierarchyItem> parentHierarchyItemsFromPath(const QString &path, bool asText, bool *ok);
    // The same over the path's parts, already split at "/"; `path` is what a malformed part is reported with.
    static std::vector<ParentHierarchyItem> parentHierarchyItemsFromSegments(const QStringList &segments, bool asText,
                                                                             bool *ok, const QString &path);
    // The text after "<type>-" of one item of a path.
    static QString idText(const ParentHierarchyItem &item, bool asText);

    // Fills the out-parameters that are not null; the book, author and item ids nearest the root win, the
    // deepest section and folder win.
    static void getIds(int *bookId, int *authorId, QString *sectionCode, int *srItemId, QUuid *folderUuid,
                       QUuid *favoriteItemUuid, const std::vector<ParentHierarchyItem> &items);
    static void getIds(int *bookId, int *authorId, QString *sectionCode, int *srItemId, QUuid *folderUuid,
                       QUuid *favoriteItemUuid, const QList<QVariant> &items);

    // The names along the path, for people, joined by " • ".
    static QString toReadablePath(const std::shared_ptr<KestrovaDB> &db, KestrovaConstants::Language language,
                                  const std::vector<ParentHierarchyItem> &items);
};
