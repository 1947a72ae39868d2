#pragma once

#include "update/DatabaseBooksSaver.h"

#include "BenchCommon.h"
#include "SampleAccountLibrary.h"

#include <quazip/quazip.h>

#include <QBuffer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <memory>
#include <vector>

// The import of book archives as the update makes it, shared by the import and update benchmarks.
namespace kestrova::bench {

struct Archive
{
    int bookId = 0;
    QByteArray bytes;
};

inline void process(DatabaseBooksSaver &saver, const Archive &archive)
{
    QByteArray bytes = archive.bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    saver.processBook(zip, archive.bookId);
}

inline std::unique_ptr<DatabaseBooksSaver> makeSaver(const SampleAccountLibrary &library)
{
    auto saver = std::make_unique<DatabaseBooksSaver>(library.db(), [](int) {}, [](const std::vector<int> &) {});
    saver->init();
    return saver;
}

// Every archive through the saver into a fresh library, the saver deciding its batches, then the final
// write and the word-by-word index's commit; in ms.
inline qint64 importAll(const QString &dataDir, const std::vector<Archive> &archives)
{
    SampleAccountLibrary library(dataDir);
    auto saver = makeSaver(library);
    QElapsedTimer clock;
    clock.start();
    for (const Archive &archive : archives)
        process(*saver, archive);
    saver->saveBufferedBooks();
    saver->completeUpdate();
    return clock.elapsed();
}

} // namespace kestrova::bench
