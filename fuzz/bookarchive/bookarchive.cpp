#include "common/FuzzSupport.h"

#include <core/Book.h>
#include <core/BookBase.h>
#include <core/DataStreamContainers.h>
#include <update/BookBaseParser.h>
#include <update/BookParser.h>
#include <update/DatabaseBooksSaver.h>

#include <quazip/quazip.h>

#include <QBuffer>
#include <QDataStream>

namespace {

// A downloaded book archive as the update worker hands it over: the saver unzips it, parses its entries and
// buffers the parsed book. Without a database it only buffers, and the buffer goes with the saver.
void importArchive(const QByteArray &bytes)
{
    Fuzz::run([&] {
        QByteArray data = bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QuaZip zip(&buffer);
        DatabaseBooksSaver saver(nullptr, [](int) {}, [](const std::vector<int> &) {});
        saver.processBook(zip, 0);
    });
}

void parseBase(const QByteArray &bytes)
{
    Fuzz::run([&] { BookBaseParser(bytes).parse(); });
}

// The book's rows as they are written: the description with its download files, the sections with their
// numbering, every part's entities in the stored form, and the word-by-word pairs for the index.
void walkBook(const Book &book, const WordByWordDataForIndex &wordByWord)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(g_storedDataStreamVersion);
    stream << book.info->downloadFiles;
    for (const auto &[code, section] : book.getSectionMap())
        stream << code << section->numberCodesToString();
    for (const std::shared_ptr<BookPart> &part : book.parts) {
        stream << part->entities;
        for (const std::shared_ptr<const BookEntity> &entity : part->entities)
            stream << entity->paragraphsDataSize() << entity->joinParagraphs();
    }
    for (const auto &[part, items] : wordByWord.items) {
        for (const WordByWordDataForIndex::Item &item : items)
            stream << part->sectionCode << item.origin << item.translate;
    }

    QDataStream back(payload);
    back.setVersion(g_storedDataStreamVersion);
    std::vector<BookInfo::File> files;
    back >> files;
}

void parseBook(KestrovaConstants::Language language, const QByteArray &bytes)
{
    Fuzz::run([&] {
        BookParser parser(language, bytes, 1);
        const std::shared_ptr<Book> book = parser.parse();
        walkBook(*book, *parser.wordByWordData());
    });
}

} // namespace

// An input that starts as a ZIP file does is an archive, whole. ZIP bytes mutate poorly, so any other
// first byte hands the rest straight to one of the XML readers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] == 'P') {
        importArchive(Fuzz::bytes(data, size));
        return 0;
    }
    const QByteArray bytes = Fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        parseBase(bytes);
        break;
    case 1:
        parseBook(KestrovaConstants::English, bytes);
        break;
    case 2:
        parseBook(KestrovaConstants::Russian, bytes);
        break;
    default:
        parseBook(KestrovaConstants::Sanskrit, bytes);
        break;
    }
    return 0;
}
