#pragma once

#include "models/CatalogModelBase.h"

struct Person;

// Authors of the language's books by the first letter of their spiritual names, then each author's
// books and their sections; in search mode the found authors stand at the root.
class CatalogAuthorsModel : public CatalogLettersModel
{
    Q_OBJECT

public:
    struct CatalogAuthorsItem : LetterItem
    {
        std::shared_ptr<Person> author;
    };

    CatalogAuthorsModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    explicit CatalogAuthorsModel(QObject *parent = nullptr);

    KestrovaConstants::CatalogTab mode() const override { return KestrovaConstants::Authors; }
    QVariant data(const QModelIndex &index, int role) const override;

protected:
    std::shared_ptr<CatalogItem> makeItem() const override;
    void fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items) override;
    int countChilds(const CatalogItem &item) const override;
    void fillChilds(const std::shared_ptr<CatalogItem> &item) const override;

private:
    std::shared_ptr<CatalogAuthorsItem> makeAuthorRow(const std::shared_ptr<Person> &author) const;
};
