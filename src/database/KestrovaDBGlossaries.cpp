/*
 * Persists glossaries in the application database: the tree and the id manager as CBOR blobs under
 * two settings keys, the words and their per-glossary data as packed blobs in tables. Each word's
 * blob is written once to GlossaryWords, while GlossaryWordsReferences gets one row per category
 * and glossary that lists it, so listing by letter goes through the references and joins back to
 * the blob. Writing and searching have to agree on the letter code, which firstLetterOf supplies
 * for inserts and letterCode for lookups. The bytes in GlossaryWordsData are kept apart, with
 * their own insert, select and delete.
 */
#include "database/KestrovaDB.h"

#include "core/CborReader.h"
#include "core/CborWriter.h"
#include "core/Exception.h"
#include "core/GlossariesIdMngr.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryWord.h"
#include "core/KestrovaText.h"
#include "database/DBException.h"
#include "database/DBTransaction.h"
#include "database/Rows.h"

#include <utility>

namespace {

const QString g_keyGlossaryTree = QStringLiteral("GlossaryTree");
const QString g_keyGlossariesIdMngr = QStringLiteral("GlossariesIdMngr");

// The rows of one glossary, optionally only those under one first letter; ids and the letter are bound.
const QString g_letterWordsQuery = QStringLiteral(
    "SELECT w.data FROM GlossaryWords w INNER JOIN GlossaryWordsReferences r ON r.categoryId=:categoryId AND "
    "r.glossaryId=:glossaryId AND r.firstLetter=:firstLetter AND r.wordId=w.id");

// Works for a type that has a CborWriter stream operator; decode needs the matching CborReader
// operator and a default constructor. Both operators have to handle fields in the same form, or
// stored blobs stop being readable.
template <typename Record>
QByteArray encode(const Record &record)
{
    QByteArray bytes;
    CborWriter writer(&bytes);
    writer << record;
    return bytes;
}

template <typename Record>
std::shared_ptr<Record> decode(const QByteArray &bytes)
{
    auto record = std::make_shared<Record>();
    CborReader reader(bytes);
    reader >> *record;
    return record;
}

// The letter a word is listed under: the first UTF-16 unit of its first form's normal form, or NULL for a
// word without a written form.
QVariant firstLetterOf(const GlossaryWord &word)
{
    // The typed null QVariant is bound as SQL NULL. A comparison with NULL is never true, so such
    // a word is missed by letter searches but still found by id and included in counts that have
    // no letter filter.
    if (word.words.empty() || word.words.front().isEmpty())
        return QVariant(QMetaType::fromType<int>());
    const QString normal = KestrovaText::normalizeText(KestrovaConstants::English, word.words.front());
    if (normal.isEmpty())
        throw Exception("ERROR 0x87587413");
    return int(normal.at(0).unicode());
}

// Lowercases the letter so that either case finds the same rows: 'A' (65) and 'a' (97) both give
// 97. The result is compared for equality with the stored code, so a change to the normalization
// in firstLetterOf has to be matched here, and existing rows would need to be rebuilt.
int letterCode(QChar letter)
{
    return int(letter.toLower().unicode());
}

void bindLetterFilter(QSqlQuery &query, int categoryId, int glossaryId, QChar letter)
{
    query.bindValue(QStringLiteral(":categoryId"), categoryId);
    query.bindValue(QStringLiteral(":glossaryId"), glossaryId);
    query.bindValue(QStringLiteral(":firstLetter"), letterCode(letter));
}

} // namespace

std::shared_ptr<GlossaryTree> KestrovaDB::getGlossaryTree() const
{
    return decode<GlossaryTree>(getSettingsValue(g_keyGlossaryTree).toByteArray());
}

void KestrovaDB::setGlossaryTree(const GlossaryTree &tree)
{
    setSettingsValue(g_keyGlossaryTree, encode(tree));
}

std::shared_ptr<GlossariesIdMngr> KestrovaDB::getGlossariesIdMngr() const
{
    return decode<GlossariesIdMngr>(getSettingsValue(g_keyGlossariesIdMngr).toByteArray());
}

void KestrovaDB::setGlossariesIdMngr(const GlossariesIdMngr &manager)
{
    setSettingsValue(g_keyGlossariesIdMngr, encode(manager));
}

void KestrovaDB::deleteGlossaryWords()
{
    // shared_from_this requires this object to be owned by a shared_ptr already. The commit is
    // reached only after both deletes succeed, so that references aren't left pointing at removed
    // words.
    DBTransaction transaction(shared_from_this());
    QSqlQuery q = query();
    exec(q, QStringLiteral("DELETE FROM GlossaryWords"));
    exec(q, QStringLiteral("DELETE FROM GlossaryWordsReferences"));
    transaction.commit();
}

// Writes all words and their references in one transaction, so an exception on any word leaves the
// commit unreached. A word with category 1 in glossaries 3 and 4 and category 2 in glossary 7
// yields one GlossaryWords row and three reference rows.
void KestrovaDB::insertGlossaryWords(const std::vector<std::shared_ptr<const GlossaryWord>> &words)
{
    static const QString wordQuery =
        createInsertQuery(QStringLiteral("GlossaryWords"), {QStringLiteral("id"), QStringLiteral("data")}, {});
    static const QString referenceQuery = createInsertQuery(
        QStringLiteral("GlossaryWordsReferences"),
        {QStringLiteral("categoryId"), QStringLiteral("glossaryId"), QStringLiteral("firstLetter"), QStringLiteral("wordId")},
        {});

    DBTransaction transaction(shared_from_this());
    QSqlQuery wordInsert = query(wordQuery);
    QSqlQuery referenceInsert = query(referenceQuery);
    for (const auto &pointer : words) {
        // A null pointer is not skipped: it is written as a default-constructed word.
        const GlossaryWord empty;
        const GlossaryWord &word = pointer ? *pointer : empty;
        wordInsert.bindValue(QStringLiteral(":id"), word.id);
        wordInsert.bindValue(QStringLiteral(":data"), pack(encode(word), Compressed));
        exec(wordInsert);

        const QVariant letter = firstLetterOf(word);
        for (const GlossaryWord::WordCategory &category : word.categories) {
            referenceInsert.bindValue(QStringLiteral(":categoryId"), category.categoryId);
            referenceInsert.bindValue(QStringLiteral(":wordId"), word.id);
            referenceInsert.bindValue(QStringLiteral(":firstLetter"), letter);
            // Bound values survive exec, so only the glossary id has to be rebound for each row.
            for (int glossaryId : category.glossaryIds) {
                referenceInsert.bindValue(QStringLiteral(":glossaryId"), glossaryId);
                exec(referenceInsert);
            }
        }
    }
    transaction.commit();
}

std::shared_ptr<const GlossaryWord> KestrovaDB::selectGlossaryWord(int id)
{
    QSqlQuery q = query(QStringLiteral("SELECT data FROM GlossaryWords WHERE id=:id"), true);
    q.bindValue(QStringLiteral(":id"), id);
    exec(q);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Glossary word not found!"));
    return decode<GlossaryWord>(unpack(q.value(0).toByteArray()));
}

qint64 KestrovaDB::selectGlossaryWordsCount()
{
    QSqlQuery q = exec(QStringLiteral("SELECT COUNT(*) FROM GlossaryWords"), true);
    if (!Rows::next(*this, q))
        throw Exception("ERROR 0x54286581");
    return q.value(0).toLongLong();
}

// Streams the words in id order without holding them all at once. With batchSize 100 and 250
// words, the callback receives 100, 100 and 50; an empty table causes no call. A batchSize of zero
// or less delivers words one at a time, as the size check follows each push.
void KestrovaDB::selectAllGlossaryWords(
    int batchSize, const std::function<void(std::vector<std::shared_ptr<const GlossaryWord>> &&)> &batch)
{
    QSqlQuery q = exec(QStringLiteral("SELECT data FROM GlossaryWords ORDER BY id"), true);
    std::vector<std::shared_ptr<const GlossaryWord>> words;
    while (Rows::next(*this, q)) {
        words.push_back(decode<GlossaryWord>(unpack(q.value(0).toByteArray())));
        if (int(words.size()) >= batchSize)
            batch(std::exchange(words, {}));
    }
    // Delivers the last, partly filled batch.
    if (!words.empty())
        batch(std::move(words));
}

bool KestrovaDB::glossaryWordsFirstLetterExists(int categoryId, int glossaryId, QChar letter)
{
    // Wrapping the shared query keeps its placeholders, so bindLetterFilter still applies. EXISTS
    // returns a row even when nothing matches, which is why a missing row is treated as an error
    // and not as false.
    QSqlQuery q = query(QStringLiteral("SELECT EXISTS(%1)").arg(g_letterWordsQuery), true);
    bindLetterFilter(q, categoryId, glossaryId, letter);
    exec(q);
    if (!Rows::next(*this, q))
        throw Exception("ERROR 0x54286579");
    return q.value(0).toBool();
}

// Counts reference rows without reading word blobs. A null letter means the whole glossary,
// including words stored with a NULL letter.
qint64 KestrovaDB::selectGlossaryWordsCount(int categoryId, int glossaryId, QChar letter)
{
    QString sql = QStringLiteral(
        "SELECT COUNT(*) FROM GlossaryWordsReferences WHERE categoryId=:categoryId AND glossaryId=:glossaryId");
    if (!letter.isNull())
        sql += QStringLiteral(" AND firstLetter=:firstLetter");
    QSqlQuery q = query(sql, true);
    q.bindValue(QStringLiteral(":categoryId"), categoryId);
    q.bindValue(QStringLiteral(":glossaryId"), glossaryId);
    // Bound under the same condition that added the placeholder to the SQL text.
    if (!letter.isNull())
        q.bindValue(QStringLiteral(":firstLetter"), letterCode(letter));
    exec(q);
    if (!Rows::next(*this, q))
        throw Exception("ERROR 0x54748579");
    return q.value(0).toLongLong();
}

std::vector<std::shared_ptr<const GlossaryWord>> KestrovaDB::selectGlossaryWords(int categoryId, int glossaryId,
                                                                                QChar letter)
{
    // The query has no ORDER BY, so callers can't rely on the order of the result.
    QSqlQuery q = query(g_letterWordsQuery, true);
    bindLetterFilter(q, categoryId, glossaryId, letter);
    exec(q);
    std::vector<std::shared_ptr<const GlossaryWord>> words;
    while (Rows::next(*this, q))
        words.push_back(decode<GlossaryWord>(unpack(q.value(0).toByteArray())));
    return words;
}

void KestrovaDB::deleteGlossaryWordsData()
{
    exec(QStringLiteral("DELETE FROM GlossaryWordsData"));
}

void KestrovaDB::insertGlossaryWordsData(const std::vector<GlossaryWordData> &rows)
{
    if (rows.empty())
        return;
    static const QString dataQuery = createInsertQuery(
        QStringLiteral("GlossaryWordsData"),
        {QStringLiteral("glossaryCategoryId"), QStringLiteral("glossaryId"), QStringLiteral("glossaryWordId"),
         QStringLiteral("data")},
        {});
    QSqlQuery q = query(dataQuery);
    for (const GlossaryWordData &row : rows) {
        q.bindValue(QStringLiteral(":glossaryCategoryId"), row.categoryId);
        q.bindValue(QStringLiteral(":glossaryId"), row.glossaryId);
        q.bindValue(QStringLiteral(":glossaryWordId"), row.wordId);
        // The data is packed as given, with no CBOR step, and selectGlossaryWordData returns it
        // after unpack alone.
        q.bindValue(QStringLiteral(":data"), pack(row.data, Compressed));
        exec(q);
    }
}

QByteArray KestrovaDB::selectGlossaryWordData(int categoryId, int glossaryId, int wordId)
{
    QSqlQuery q = query(QStringLiteral("SELECT data FROM GlossaryWordsData WHERE glossaryCategoryId=:categoryId AND "
                                       "glossaryId=:glossaryId AND glossaryWordId=:wordId"),
                        true);
    q.bindValue(QStringLiteral(":categoryId"), categoryId);
    q.bindValue(QStringLiteral(":glossaryId"), glossaryId);
    q.bindValue(QStringLiteral(":wordId"), wordId);
    exec(q);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Glossary word data not found!"));
    return unpack(q.value(0).toByteArray());
}
