#include "core/ParentHierarchyItem.h"

#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Category.h"
#include "core/Exception.h"
#include "core/GlossaryContainer.h"
#include "core/GlossaryTreeMngr.h"
#include "core/Person.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"

#include <QVariantMap>
#include <QtDebug>

#include <algorithm>
#include <set>
#include <unordered_set>

using KC = KestrovaConstants;

namespace {

const QString g_typeKey = QStringLiteral("type");
const QString g_idKey = QStringLiteral("id");

bool isTextId(KC::CatalogItemType type)
{
    return type == KC::Section || type == KC::FavoriteFolder || type == KC::FavoriteItemId;
}

QChar letterOf(const QVariant &id)
{
    if (id.metaType() == QMetaType::fromType<QChar>())
        return id.value<QChar>();
    if (id.metaType() == QMetaType::fromType<QString>() || !id.canConvert<QChar>()) {
        const QString text = id.toString();
        return text.isEmpty() ? QChar() : text.at(0);
    }
    return id.toChar();
}

QString typeText(KC::CatalogItemType type)
{
    return type == KC::InvalidCatalogItemType ? QString() : KC::catalogItemTypeToString(type);
}

const QString &textIn(const LanguageString &text, KC::Language language)
{
    const auto found = text.find(language);
    return found == text.cend() ? LanguageString::m_emptyString : found->second;
}

// The chain of a book's sections up to the top one; the codes come from imported books, so a chain that
// returns to itself has no place in the catalogue.
void appendSectionAncestors(KestrovaDB &db, KC::Language language, std::vector<ParentHierarchyItem> &items)
{
    std::set<QString> seen{items.back().id.toString()};
    for (;;) {
        const QString parent = db.selectParentSection(items.back().id.toString(), language);
        if (parent.isEmpty())
            break;
        if (!seen.insert(parent).second)
            throw DBNotFound(QStringLiteral("Section path has a cycle (code=\"%1\")").arg(parent));
        items.emplace_back(KC::Section, parent);
    }
    items.emplace_back(KC::Book, db.selectSectionBookId(items.back().id.toString(), language));
}

void appendCategoryAncestors(KestrovaDB &db, std::vector<ParentHierarchyItem> &items)
{
    std::unordered_set<int> seen{items.back().id.toInt()};
    for (;;) {
        const int parent = db.selectParentCategory(items.back().id.toInt());
        if (parent == 0)
            break;
        if (!seen.insert(parent).second)
            throw DBNotFound(QStringLiteral("Category path has a cycle (id=%1)").arg(parent));
        items.emplace_back(KC::Category, parent);
    }
}

void appendFolderAncestors(KestrovaDB &db, std::vector<ParentHierarchyItem> &items)
{
    std::set<QUuid> seen{items.back().id.toUuid()};
    for (;;) {
        const QUuid parent = db.selectParentFavoriteFolder(items.back().id.toUuid());
        if (parent.isNull())
            break;
        if (!seen.insert(parent).second) {
            throw DBNotFound(
                QStringLiteral("Favorite folder path has a cycle (uuid=%1)").arg(parent.toString(QUuid::WithoutBraces)));
        }
        items.emplace_back(KC::FavoriteFolder, parent.toString(QUuid::WithoutBraces));
    }
}

} // namespace

ParentHierarchyItem::ParentHierarchyItem(KestrovaConstants::CatalogItemType type, const QVariant &id)
    : type(type)
    , id(id)
{
}

std::vector<ParentHierarchyItem> ParentHierarchyItem::getParentHierarchyItems(
    const std::shared_ptr<KestrovaDB> &db, KestrovaConstants::Language language, KestrovaConstants::CatalogTab catalogTab,
    const QVariant &id, KestrovaConstants::CatalogItemType itemType, const std::vector<int> &usedCategoryIds,
    bool *moreCategories)
{
    std::vector<ParentHierarchyItem> items;
    items.reserve(10);
    items.emplace_back(itemType, id);
    if (itemType == KC::Glossary)
        throw Exception("ERROR 0x58465451");

    if (itemType == KC::Section)
        appendSectionAncestors(*db, language, items);

    if (items.back().type == KC::Book) {
        const int bookId = items.back().id.toInt();
        switch (catalogTab) {
        case KC::Categories:
        case KC::FavoritesByBooks: {
            const auto unused = [&usedCategoryIds](int categoryId) {
                return std::find(usedCategoryIds.cbegin(), usedCategoryIds.cend(), categoryId) == usedCategoryIds.cend();
            };
            const std::vector<int> categories = db->selectBookCategories(bookId, language);
            const auto chosen = std::find_if(categories.cbegin(), categories.cend(), unused);
            if (moreCategories)
                *moreCategories = chosen != categories.cend() && std::any_of(chosen + 1, categories.cend(), unused);
            if (chosen == categories.cend())
                throw DBNotFound(QStringLiteral("Book category not found!"));
            items.emplace_back(KC::Category, *chosen);
            break;
        }
        case KC::Authors: {
            const std::vector<int> authors = db->selectBookAuthors(bookId, language);
            if (authors.empty())
                throw DBNotFound(QStringLiteral("Book authors not found!"));
            items.emplace_back(KC::Author, authors.back());
            break;
        }
        case KC::Names:
            items.emplace_back(KC::Letter, db->selectBookInfoShortNameFirstLetter(bookId, language));
            break;
        case KC::InvalidCatalogTab:
            break;
        default:
            throw Exception("Unknown error 0x87962234");
        }
    }

    switch (catalogTab) {
    case KC::Categories:
    case KC::FavoritesByBooks:
        if (items.back().type == KC::Category)
            appendCategoryAncestors(*db, items);
        break;
    case KC::Authors:
        if (items.back().type == KC::Author)
            items.emplace_back(KC::Letter, db->selectPersonSpiritalNameFirstLetter(items.back().id.toInt(), language));
        break;
    case KC::AllFavorites:
        if (items.back().type == KC::FavoriteFolder)
            appendFolderAncestors(*db, items);
        break;
    default:
        break;
    }

    std::reverse(items.begin(), items.end());
    return items;
}

std::vector<ParentHierarchyItem> ParentHierarchyItem::getParentHierarchyItems(
    const std::shared_ptr<KestrovaDB> &, KestrovaConstants::Language, KestrovaConstants::CatalogTab catalogTab,
    const std::shared_ptr<const Glossary> &glossary, GlossaryTreeMngr &glossaryTreeMngr)
{
    std::vector<ParentHierarchyItem> items;
    items.reserve(10);
    items.emplace_back(KC::Glossary, glossary->id);
    switch (catalogTab) {
    case KC::Glossaries:
        if (const std::shared_ptr<const GlossaryCategory> parent = glossary->parent.lock()) {
            items.emplace_back(KC::Category, parent->id);
            std::shared_ptr<const GlossaryContainer> container;
            glossaryTreeMngr.pGetGlossaryTreeAndGlossaryContainer(nullptr, &container);
            std::shared_ptr<const GlossaryCategory> category = container->getGlossaryCategory(parent->id);
            std::set<const GlossaryCategory *> seen;
            while (category && (category = category->parent.lock())) {
                if (!seen.insert(category.get()).second)
                    throw Exception("Glossary tree has a cycle ERROR 0x87761236");
                items.emplace_back(KC::Category, category->id);
            }
        }
        break;
    case KC::GlossariesNames:
        items.emplace_back(KC::Letter,
                           glossary->shortNameLC.isEmpty() ? QChar() : glossary->shortNameLC.at(0).toUpper());
        break;
    default:
        throw Exception("Unknown error 0x87761235");
    }
    std::reverse(items.begin(), items.end());
    return items;
}

QVariantList ParentHierarchyItem::parentHierarchyItemsToVariant(const std::vector<ParentHierarchyItem> &items)
{
    QVariantList list;
    list.reserve(qsizetype(items.size()));
    for (const ParentHierarchyItem &item : items)
        list.append(QVariantMap{{g_typeKey, int(item.type)}, {g_idKey, item.id}});
    return list;
}

std::vector<ParentHierarchyItem> ParentHierarchyItem::parentHierarchyItemsFromVariant(const QList<QVariant> &list)
{
    std::vector<ParentHierarchyItem> items;
    items.reserve(std::size_t(list.size()));
    for (const QVariant &element : list) {
        const QVariantMap map = element.toMap();
        const auto type = static_cast<KC::CatalogItemType>(map.value(g_typeKey).toInt());
        const QVariant id = map.value(g_idKey);
        if (type == KC::Letter)
            items.emplace_back(type, letterOf(id));
        else if (type == KC::Book && id.metaType() == QMetaType::fromType<QString>())
            items.emplace_back(type, id.toString());
        else if (isTextId(type))
            items.emplace_back(type, id.toString());
        else
            items.emplace_back(type, id.toInt());
    }
    return items;
}

QString ParentHierarchyItem::parentHierarchyItemsToPath(const std::vector<ParentHierarchyItem> &items, bool asText)
{
    QString path;
    path.reserve(100);
    for (const ParentHierarchyItem &item : items)
        path += QLatin1Char('/') + typeText(item.type) + QLatin1Char('-') + idText(item, asText);
    return path;
}

QString ParentHierarchyItem::idText(const ParentHierarchyItem &item, bool asText)
{
    if (asText || isTextId(item.type))
        return item.id.toString();
    if (item.type == KC::Letter)
        return letterOf(item.id);
    if (item.type == KC::InvalidCatalogItemType)
        qCritical("parentHierarchyItemsToPath: Invalid item type");
    return QString::number(item.id.toInt());
}

std::vector<ParentHierarchyItem> ParentHierarchyItem::parentHierarchyItemsFromPath(const QString &path, bool asText,
                                                                                   bool *ok)
{
    return parentHierarchyItemsFromSegments(path.split(QLatin1Char('/'), Qt::SkipEmptyParts), asText, ok, path);
}

std::vector<ParentHierarchyItem> ParentHierarchyItem::parentHierarchyItemsFromSegments(const QStringList &segments,
                                                                                       bool asText, bool *ok,
                                                                                       const QString &path)
{
    if (ok)
        *ok = true;
    std::vector<ParentHierarchyItem> items;
    items.reserve(std::size_t(segments.size()));
    for (const QString &segment : segments) {
        const qsizetype dash = segment.indexOf(QLatin1Char('-'));
        if (dash < 0) {
            qWarning() << "parentHierarchyItemsFromPath: ERROR 1. path:" << path;
            items.clear();
            if (ok)
                *ok = false;
            break;
        }
        const QString typeName = segment.left(dash);
        const QString idText = segment.mid(dash + 1);
        const KC::CatalogItemType type = KC::catalogItemTypeFromString(typeName);
        if (asText) {
            items.emplace_back(type, idText);
            continue;
        }
        if (type == KC::InvalidCatalogItemType) {
            qCritical("parentHierarchyItemsFromPath: Invalid item type: %s", qUtf8Printable(typeName));
            continue;
        }
        if (type == KC::Letter)
            items.emplace_back(type, idText.isEmpty() ? QChar() : idText.at(0));
        else if (isTextId(type))
            items.emplace_back(type, idText);
        else
            items.emplace_back(type, idText.toInt());
    }
    return items;
}

void ParentHierarchyItem::getIds(int *bookId, int *authorId, QString *sectionCode, int *srItemId, QUuid *folderUuid,
                                 QUuid *favoriteItemUuid, const std::vector<ParentHierarchyItem> &items)
{
    if (bookId)
        *bookId = 0;
    if (authorId)
        *authorId = 0;
    if (sectionCode)
        sectionCode->clear();
    if (srItemId)
        *srItemId = 0;
    if (folderUuid)
        *folderUuid = QUuid();
    if (favoriteItemUuid)
        *favoriteItemUuid = QUuid();

    for (auto item = items.crbegin(); item != items.crend(); ++item) {
        switch (item->type) {
        case KC::Author:
            if (authorId)
                *authorId = item->id.toInt();
            break;
        case KC::Book:
            if (bookId)
                *bookId = item->id.toInt();
            break;
        case KC::SRItemId:
            if (srItemId)
                *srItemId = item->id.toInt();
            break;
        case KC::FavoriteItemId:
            if (favoriteItemUuid)
                *favoriteItemUuid = QUuid::fromString(item->id.toString());
            break;
        case KC::Section:
            if (sectionCode && sectionCode->isEmpty())
                *sectionCode = item->id.toString();
            break;
        case KC::FavoriteFolder:
            if (folderUuid && folderUuid->isNull())
                *folderUuid = QUuid::fromString(item->id.toString());
            break;
        default:
            break;
        }
    }
}

void ParentHierarchyItem::getIds(int *bookId, int *authorId, QString *sectionCode, int *srItemId, QUuid *folderUuid,
                                 QUuid *favoriteItemUuid, const QList<QVariant> &items)
{
    getIds(bookId, authorId, sectionCode, srItemId, folderUuid, favoriteItemUuid, parentHierarchyItemsFromVariant(items));
}

QString ParentHierarchyItem::toReadablePath(const std::shared_ptr<KestrovaDB> &db, KestrovaConstants::Language language,
                                            const std::vector<ParentHierarchyItem> &items)
{
    static const QString separator = QStringLiteral(" \u2022 ");
    QString path;
    path.reserve(qsizetype(items.size()) * 50);
    bool first = true;
    for (const ParentHierarchyItem &item : items) {
        QString name;
        switch (item.type) {
        case KC::Letter:
            name = item.id.toString().toUpper();
            break;
        case KC::Category:
            name = textIn(db->selectCategory(item.id.toInt(), language)->name, language);
            break;
        case KC::Author:
            name = textIn(db->selectPersonSpiritalName(language, item.id.toInt())->spiritualName, language);
            break;
        case KC::Book:
            name = db->selectBookInfo(item.id.toInt(), language)->name;
            break;
        case KC::Section:
            name = db->selectBookSection(item.id.toString(), language).first->title;
            break;
        case KC::SRItemId:
        case KC::FavoriteItemId:
            continue;
        default:
            throw Exception("toReadablePath: Invalid type");
        }
        if (!first)
            path += separator;
        path += name;
        first = false;
    }
    return path;
}
