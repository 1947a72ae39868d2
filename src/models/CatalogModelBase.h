#pragma once

#include "core/KestrovaConstants.h"
#include "models/TreeModelBase.h"

#include <QChar>
#include <QVariantList>

#include <functional>
#include <memory>
#include <set>
#include <vector>

struct BookInfo;
struct BookSection;

// What the catalogue trees beside the page have in common: language, normal and search mode, the roles
// QML reads, tick boxes by row type, catalogue paths, the book and section levels, and the reporting of a
// failed level load, which shows the error once and leaves the level to be tried again.
class CatalogModelBase : public KestrovaModelBase
{
    Q_OBJECT
    Q_PROPERTY(KestrovaConstants::Language language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(KestrovaConstants::CatalogTab mode READ mode CONSTANT)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged)

public:
    enum Role {
        Type = Qt::UserRole,
        IsBook,
        GetIndex,
        Id,
        Display,
        BookId,
    };
    Q_ENUM(Role)

    struct CatalogItem : KestrovaModelItem
    {
        KestrovaConstants::CatalogItemType type = KestrovaConstants::InvalidCatalogItemType;
        int bookId = 0;
    };

    struct CatalogBookItem : CatalogItem
    {
        std::shared_ptr<BookInfo> book;
        std::shared_ptr<BookSection> section;
    };

    CatalogModelBase(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    explicit CatalogModelBase(QObject *parent);
    using TreeModelBase::loadRootItems;

    KestrovaConstants::Language language() const { return m_language; }
    void setLanguage(KestrovaConstants::Language language);
    virtual KestrovaConstants::CatalogTab mode() const = 0;
    int totalCount() const { return m_totalCount; }
    void setTotalCount(int count);
    bool searchMode() const { return m_searchMode; }

    // Whether a level failed to load since the last reload; a failed level reads as empty, so a walk of
    // the whole tree must not take its result for the catalogue.
    bool loadFailed() const { return m_loadFailed; }

    Q_INVOKABLE void reload(bool searchMode);
    Q_INVOKABLE QVariantList getParentHierarchy(const QVariant &id, KestrovaConstants::CatalogItemType type);
    Q_INVOKABLE QVariantList getParentHierarchyByIndex(QModelIndex index);

    std::vector<int> getSelectedBooks(const QList<QModelIndex> &indexes) const;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void languageChanged();
    void totalCountChanged();

protected:
    void loadRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items) final;
    void loadChildCount(const std::shared_ptr<TreeModelItem> &item) const final;
    void loadChilds(const std::shared_ptr<TreeModelItem> &item) const final;

    // The catalogue's own levels; failures are reported by the callers above.
    virtual void fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items) = 0;
    virtual int countChilds(const CatalogItem &item) const = 0;
    virtual void fillChilds(const std::shared_ptr<CatalogItem> &item) const = 0;

    // A new row of the catalogue's one item class.
    virtual std::shared_ptr<CatalogItem> makeItem() const = 0;

    KestrovaDB &db() const;

    // The book and section levels of the three book catalogues.
    int countBookSections(const CatalogItem &item) const;
    void fillBookSections(const std::shared_ptr<CatalogItem> &item,
                          const std::vector<std::shared_ptr<BookSection>> &sections) const;
    std::vector<std::shared_ptr<BookSection>> selectBookSections(const CatalogItem &item) const;
    // The roles of book and section rows; an invalid QVariant for others.
    QVariant bookData(const CatalogBookItem &item, const QModelIndex &index, int role) const;
    QVariant letterData(QChar letter, int role) const;
    std::shared_ptr<CatalogBookItem> makeBookRow(const std::shared_ptr<BookInfo> &book,
                                                 const std::shared_ptr<TreeModelItem> &parent) const;

    template <typename Item>
    static std::shared_ptr<Item> itemCast(const std::shared_ptr<TreeModelItem> &item)
    {
        return std::dynamic_pointer_cast<Item>(item);
    }

private:
    void reportFailure(const TreeModelItem *level, const std::exception &e) const;

    KestrovaConstants::Language m_language = KestrovaConstants::InvalidLanguage;
    bool m_searchMode = false;
    int m_totalCount = -1;
    mutable bool m_loadFailed = false;
    // Levels whose failure was shown since the last reload: one message per fault, not one per repaint.
    mutable std::set<std::weak_ptr<const TreeModelItem>, std::owner_less<>> m_reportedLevels;
    mutable bool m_rootReported = false;
};

// The base of the catalogues whose first level is a letter.
class CatalogLettersModel : public CatalogModelBase
{
    Q_OBJECT

public:
    struct LetterItem : CatalogBookItem
    {
        QChar letter;
    };

    using CatalogModelBase::CatalogModelBase;

protected:
    // One letter row per letter, in ascending order, of the catalogue's own item class.
    void appendLetterRows(const std::set<QChar> &letters, std::vector<std::shared_ptr<TreeModelItem>> &items) const;
};
