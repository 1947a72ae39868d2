#include "common/FuzzSupport.h"

#include <core/BookEntity.h>
#include <core/BookInfo.h>
#include <core/CborReader.h>
#include <core/DataStreamContainers.h>
#include <core/GlossaryWord.h>
#include <core/SectionsCatalogPositions.h>
#include <database/KestrovaDB.h>
#include <update/DatabaseUpdateStatus.h>

#include <QDataStream>

namespace {

// A settings value or column holding a bare data stream, read as the database reads it.
template <typename Record>
void readStream(const QByteArray &bytes)
{
    Fuzz::run([&] {
        QDataStream stream(bytes);
        stream.setVersion(g_storedDataStreamVersion);
        Record record;
        stream >> record;
    });
}

} // namespace

// Every blob the library database keeps for itself: a book part's packed entities (plain or compressed), a
// packed glossary word, and the bare data streams of download files, catalogue positions and the update
// status. Any stored value could be damaged into any other, so every input is read as each.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    Fuzz::run([&] { KestrovaDB::unpackData(QByteArray(bytes)); });
    Fuzz::run([&] {
        const QByteArray payload = KestrovaDB::unpack(QByteArray(bytes));
        CborReader reader(payload);
        GlossaryWord word;
        reader >> word;
    });
    readStream<std::vector<BookInfo::File>>(bytes);
    readStream<SectionsCatalogPositions>(bytes);
    Fuzz::run([&] {
        DatabaseUpdateStatus status;
        DatabaseUpdateStatus::fromBlob(bytes, status);
    });
    return 0;
}
