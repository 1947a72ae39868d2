/*
 * Walks the zip once and sorts its entries by the parts of their path. Tree and word files are
 * parsed on the spot, while definitions are passed on as raw bytes with ids made from their path.
 * The parsers and the path keys share one id manager, so tree, words and definitions may come in
 * any order.
 */
#include "update/GlossariesArchive.h"

#include "core/Exception.h"
#include "core/GlossariesIdMngr.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryWord.h"
#include "update/ArchiveEntryReader.h"
#include "update/GlossaryTreeParser.h"
#include "update/GlossaryWordParser.h"

#include <quazip/quazip.h>

#include <QStringList>

void readGlossariesArchive(QuaZip &zip, const std::shared_ptr<GlossariesIdMngr> &ids,
                           const GlossariesArchiveVisitor &visitor)
{
    ArchiveEntryReader reader(zip, ArchiveLimits::glossariesArchive());
    bool treeSeen = false;
    int n = 0;
    // Skipped entries are numbered too, since continue still runs ++n.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++n) {
        visitor.entry(n);
        if (zip.getZipError() != UNZ_OK)
            throw Exception(QStringLiteral("Unknown error. Error code: %1").arg(zip.getZipError()));
        const QString name = zip.getCurrentFileName();
        const QStringList parts = name.split(QLatin1Char('/'));
        // A directory entry ends in a slash, so "kestrova/words/" has an empty last part and is
        // skipped.
        if (parts.size() < 2 || parts.first() != QLatin1String("kestrova") || parts.last().isEmpty())
            continue;
        if (parts.size() == 2 && parts[1] == QLatin1String("glossary_tree.xml")) {
            visitor.tree(GlossaryTreeParser(ids, reader.readCurrent(name)).parse());
            treeSeen = true;
        } else if (parts.size() == 3 && parts[1] == QLatin1String("words")) {
            visitor.word(std::shared_ptr<const GlossaryWord>(GlossaryWordParser(ids, reader.readCurrent(name)).parse()));
        } else if (parts.size() == 5 && parts[1] == QLatin1String("glossary")) {
            // The last dot counts: "a.b.html" gives the key "a.b".
            const qsizetype dot = parts[4].lastIndexOf(QLatin1Char('.'));
            if (dot < 0)
                throw Exception("ERROR 0x54124785");
            KestrovaDB::GlossaryWordData data;
            data.categoryId = ids->getCategoryId(parts[2]);
            data.glossaryId = ids->getGlossaryId(parts[3]);
            data.wordId = ids->getWordId(parts[4].left(dot));
            data.data = reader.readCurrent(name);
            visitor.definition(std::move(data));
        }
    }
    // goToNextFile() returns false both at the end and on an error; only the error code tells a
    // complete walk from a broken one.
    if (zip.getZipError() != UNZ_OK)
        throw Exception(QStringLiteral("Unknown error. Error code: %1").arg(zip.getZipError()));
    if (!treeSeen)
        throw Exception("\"glossary_tree.xml\" not found in archive!");
}
