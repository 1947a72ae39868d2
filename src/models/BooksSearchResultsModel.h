#pragma once

#include "core/KestrovaConstants.h"
#include "models/SearchResultsModel.h"

#include <memory>
#include <vector>

struct BookSection;
class SRBook;
class SRSection;
class TreeViewProxyModel;

// The results of a full-text or word-by-word search by book: under each found book its found sections in
// the book's own section tree, the ancestors without hits included, each with the hits of its branch.
// A book's sections are built whole, the first time the view or a caller needs them.
class BooksSearchResultsModel : public SearchResultsModel
{
    Q_OBJECT
    Q_MOC_INCLUDE("models/TreeViewProxyModel.h")

public:
    struct BookItem : KestrovaModelItem
    {
        explicit BookItem(const std::shared_ptr<const SRBook> &srBook)
            : srBook(srBook)
        {
        }

        KestrovaConstants::CatalogItemType type = KestrovaConstants::Book;
        std::shared_ptr<const SRBook> srBook;
    };

    struct SectionItem : KestrovaModelItem
    {
        // A found section; its own hits start the count.
        SectionItem(const std::shared_ptr<const SRBook> &srBook, const std::shared_ptr<const SRSection> &srSection);
        // An ancestor that only stands in the tree for the found sections below it.
        SectionItem(const std::shared_ptr<const SRBook> &srBook, const std::shared_ptr<const BookSection> &bookSection);

        KestrovaConstants::CatalogItemType type = KestrovaConstants::Section;
        std::shared_ptr<const SRBook> srBook;
        std::shared_ptr<const SRSection> srSection;
        std::shared_ptr<const BookSection> bookSection;
        qint32 freq = 0;
    };

    BooksSearchResultsModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    explicit BooksSearchResultsModel(QObject *parent = nullptr);
    ~BooksSearchResultsModel() override;

    using SearchResultsModel::getBranchIds;

    // Puts the page's hidden results back into the ticks of a tree just reloaded: every row ticked, then each
    // branch whose bottom sections' hits are hidden unticked, and the tree collapsed again.
    void restoreCheckState(TreeViewProxyModel *proxyModel, PageStatus *searchPageStatus) override;

    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    void loadRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items) override;
    void loadChildCount(const std::shared_ptr<TreeModelItem> &item) const override;
    void loadChilds(const std::shared_ptr<TreeModelItem> &item) const override;
    QVariantList getBranchIds(const std::shared_ptr<KestrovaModelItem> &item) const override;

private:
    void loadSections(const std::shared_ptr<TreeModelItem> &item) const;
    void sortSections(std::vector<std::shared_ptr<TreeModelItem>> &items) const;
    int getSectionFreqAndSetChildLoaded(const std::shared_ptr<TreeModelItem> &item) const;
};
