#pragma once

#include "core/Category.h"
#include "core/KestrovaConstants.h"
#include "core/Person.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"

#include "SampleLibrary.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>
#include <set>
#include <vector>

namespace kestrova::test {

// A generated library as an update leaves it for the catalogue: its categories and persons, every book,
// and each category flagged for the languages of the books at or below it.
inline void writeGeneratedLibrary(const std::shared_ptr<KestrovaDB> &db, const SampleLibrary &sample)
{
    DBTransaction transaction(db);
    std::vector<std::shared_ptr<Category>> categories;
    for (const QJsonValue &value : sample.catalogue(QStringLiteral("categories"))) {
        categories.push_back(std::make_shared<Category>());
        categories.back()->fromJson(value.toObject());
    }
    db->insert(categories);
    std::vector<std::shared_ptr<Person>> persons;
    for (const QJsonValue &value : sample.catalogue(QStringLiteral("persons"))) {
        persons.push_back(std::make_shared<Person>());
        persons.back()->fromJson(value.toObject());
    }
    db->insert(persons);
    sample.writeBookRecords(*db);
    for (const KestrovaConstants::Language language : KestrovaConstants::getAllLanguages()) {
        std::set<int> marked;
        for (int id : db->selectCategoryIdsWithBooks(language)) {
            while (id != 0 && marked.insert(id).second)
                id = db->selectParentCategory(id);
        }
        if (!marked.empty())
            db->updateCategoriesBooksExists(marked, language, true);
    }
    transaction.commit();
}

} // namespace kestrova::test
