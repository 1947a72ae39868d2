#pragma once

#include "core/ArchiBook.h"
#include "core/Publisher.h"
#include "core/SectionsCatalogPositions.h"
#include "database/KestrovaDB.h"
#include "models/CatalogCategoriesModel.h"

#include "SampleLibrary.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

// The generated library the benchmarks run on: the arguments that choose it, and the library file an update
// leaves.
namespace kestrova::bench {

// The size and the seed, the first two arguments after the program (default large, seed 1); nothing, with the
// usage line on the error stream, for a size of another name.
inline std::optional<SampleLibraryOptions> sampleOptions(const QStringList &arguments, const char *usage)
{
    const auto size = SampleLibraryOptions::sizeFromName(arguments.value(1, QStringLiteral("large")));
    if (!size) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return std::nullopt;
    }
    SampleLibraryOptions options;
    options.size = *size;
    options.seed = arguments.size() > 2 ? arguments.value(2).toUInt() : 1;
    return options;
}

// The runs, the third argument: at least one.
inline int runsArgument(const QStringList &arguments, int byDefault = 5)
{
    return std::max(1, arguments.value(3, QString::number(byDefault)).toInt());
}

// Numbers every section below parent in the order the catalogue shows it, as the update does.
inline void walkCatalogue(const QAbstractItemModel &model, const QModelIndex &parent,
                          SectionsCatalogPositions &positions, int &counter)
{
    const int rows = model.rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (model.data(index, CatalogModelBase::Type).toInt() == KestrovaConstants::Section)
            positions.insert(model.data(index, CatalogModelBase::Id).toString(), counter++);
        if (model.hasChildren(index))
            walkCatalogue(model, index, positions, counter);
    }
}

// The catalogue order of the language's sections: the catalogue model walked whole, its levels read all at
// once or as they are opened.
inline SectionsCatalogPositions catalogPositions(const std::shared_ptr<KestrovaDB> &db,
                                                 KestrovaConstants::Language language, bool loadAll)
{
    CatalogCategoriesModel model(db, nullptr);
    model.setLanguage(language);
    model.setLoadAll(loadAll);
    model.reload(false);
    SectionsCatalogPositions positions;
    int counter = 0;
    walkCatalogue(model, QModelIndex(), positions, counter);
    return positions;
}

// The library as an update leaves it: the catalogues with the books, the works and publishers the update
// loads too, which the full-text search's name matching reads, and the catalogue order of the sections, which
// the results sorted by catalogue follow.
inline void writeUpdatedLibrary(const SampleLibrary &sample, KestrovaDB &db)
{
    sample.writeLibrary(db);
    std::vector<std::shared_ptr<ArchiBook>> works;
    for (const QJsonValue &value : sample.catalogue(QStringLiteral("archi_books"))) {
        works.push_back(std::make_shared<ArchiBook>());
        works.back()->fromJson(value.toObject());
    }
    db.insert(works);
    std::vector<std::shared_ptr<Publisher>> publishers;
    for (const QJsonValue &value : sample.catalogue(QStringLiteral("publishers"))) {
        publishers.push_back(std::make_shared<Publisher>());
        publishers.back()->fromJson(value.toObject());
    }
    db.insert(publishers);

    // The model only reads the library while it walks it.
    const std::shared_ptr<KestrovaDB> held(std::shared_ptr<KestrovaDB>(), &db);
    for (const KestrovaConstants::Language language : KestrovaConstants::getAllLanguages())
        db.setSectionsCatalogPositions(language, catalogPositions(held, language, true));
}

} // namespace kestrova::bench
