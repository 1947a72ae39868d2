#pragma once

#include "core/ArchiBook.h"
#include "core/Publisher.h"
#include "database/KestrovaDB.h"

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

// The library as an update leaves it: the catalogues with the books, and the works and publishers the update
// loads too, which the full-text search's name matching reads.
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
}

} // namespace kestrova::bench
