/*
 * Fills a library database with a small fixed set of rows and hands tests their own copies of it.
 * createFile makes the schema, then runs fill and the caller's extra step in one transaction;
 * openCopy copies the finished file and opens the copy, so a test may change its data freely. The
 * rows go in as direct SQL through insertRow, apart from addUnsyncedFavorites, which uses the
 * database class's own inserts. Normalised columns are computed with KestrovaText while filling,
 * so its tables must be initialised first.
 */
#include "LibraryFixture.h"

#include "core/BookEntity.h"
#include "core/DataStreamContainers.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/KestrovaText.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"

#include <QBuffer>
#include <QFile>
#include <QDataStream>
#include <QSqlQuery>
#include <QVariantList>

namespace LibraryFixture {

namespace {

using KC = KestrovaConstants;

// Columns and values come from the same QVariantMap, which iterates in key order, so the n-th
// bound value belongs to the n-th column. Values are bound and need no escaping; table and column
// names go into the SQL text as they are and must be plain literals.
void insertRow(KestrovaDB &db, const QString &table, const QVariantMap &values)
{
    QStringList columns;
    QStringList placeholders;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        columns << it.key();
        placeholders << QStringLiteral("?");
    }
    QSqlQuery q = db.query(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                               .arg(table, columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        q.addBindValue(it.value());
    db.exec(q);
}

// Gives the text for the LC columns by the same normalisation the tests use when they check
// shortNameLC and nameLC.
QString lc(KC::Language language, const QString &text)
{
    return KestrovaText::normalizeText(language, text);
}

// left/right and leftEn/rightEn are two separate nested-set numberings of one tree. A null parent
// makes a root, at depth 0. The Sanskrit name is the English one, normalised by the Sanskrit
// rules.
void category(KestrovaDB &db, int id, QVariant parent, int depth, int left, int right, int leftEn, int rightEn,
              const QString &ru, const QString &en)
{
    insertRow(db, QStringLiteral("Categories"),
              {{"id", id}, {"parentId", parent}, {"depth", depth}, {"left", left}, {"right", right},
               {"leftEn", leftEn}, {"rightEn", rightEn}, {"name_ru", ru}, {"name_en", en}, {"name_st", en},
               {"nameLC_ru", lc(KC::Russian, ru)}, {"nameLC_en", lc(KC::English, en)},
               {"nameLC_st", lc(KC::Sanskrit, en)}, {"booksExists_ru", 1}, {"booksExists_en", 1},
               {"booksExists_st", 1}});
}

// Writes the language-independent record with one author and one category; further links need rows
// of their own. An archiBookId of 0 is stored as 0 here. The languages text closes each short code
// with a semicolon, as in "ru;en;".
void bookBase(KestrovaDB &db, int id, int archiBookId, bool article, const QString &slug, const QString &languages,
              int categoryId)
{
    insertRow(db, QStringLiteral("BookBase"),
              {{"id", id}, {"archiBookId", archiBookId}, {"isArticle", article ? 1 : 0}, {"slug", slug},
               {"name", slug}, {"cover", QStringLiteral("http://127.0.0.1/covers/%1.jpg").arg(id)},
               {"languages", languages}});
    insertRow(db, QStringLiteral("BookBaseAuthors"), {{"bookId", id}, {"authorId", g_author}});
    insertRow(db, QStringLiteral("BookBaseCategories"), {{"bookId", id}, {"categoryId", categoryId}});
}

// The table name ends in the numeric language: English is 1, Russian 2 and Sanskrit 3, so a
// Russian edition goes to BookInfo2. No cover is written, and only Russian gets a translator; the
// others get 0.
void bookInfo(KestrovaDB &db, KC::Language language, int id, const QString &name, const QString &shortName)
{
    insertRow(db, QStringLiteral("BookInfo%1").arg(int(language)),
              {{"id", id}, {"name", name}, {"shortName", shortName}, {"shortNameLC", lc(language, shortName)},
               {"annotation", QStringLiteral("<p>%1</p>").arg(name)}, {"translatorId", language == KC::Russian ? g_translator : 0},
               {"publisherId", g_publisher}, {"publishingYear", 2020}, {"ISBN", QStringLiteral("978-0-00-000%1").arg(id)},
               {"pagesCount", 300}, {"bookCopies", 1000}});
}

// code, parent and slug are borrowed pointers to UTF-8 text, so their bytes must live until
// sections() has returned. A nullptr parent marks a top-level section.
struct Section
{
    const char *code;
    const char *parent;
    int left;
    int right;
    int depth;
    int index;
    const char *slug;
    QString name;
};

// Builds the stored form of a part: a list with one entity holding one paragraph, serialised and
// then packed. The stream version has to be the stored one, because a reader set to another
// version could decode the same bytes differently.
QByteArray partData(const QString &text)
{
    const std::vector<std::shared_ptr<const BookEntity>> entities{std::make_shared<const BookEntity>(
        BookEntity::Type(1), std::map<QString, QString>{}, std::vector<QString>{QStringLiteral("<p>%1</p>").arg(text)})};
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(g_storedDataStreamVersion);
    out << entities;
    return KestrovaDB::pack(payload, KestrovaDB::Compressed);
}

// Writes two rows per section, one for its place in the tree and one for its text. The part row
// names no book and is tied to the section by the code alone.
void sections(KestrovaDB &db, KC::Language language, int bookId, const std::vector<Section> &list)
{
    for (const Section &s : list) {
        const QString code = QString::fromUtf8(s.code);
        // A top-level section gets a typed null, which binds as SQL NULL rather than as an empty
        // string. index is an SQL keyword and needs the brackets.
        insertRow(db, QStringLiteral("BookSections%1").arg(int(language)),
                  {{"code", code}, {"bookId", bookId},
                   {"parentCode", s.parent ? QVariant(QString::fromUtf8(s.parent)) : QVariant(QMetaType::fromType<QString>())},
                   {"left", s.left}, {"right", s.right}, {"depth", s.depth}, {"[index]", s.index},
                   {"slug", QString::fromUtf8(s.slug)}, {"name", s.name}, {"nameLC", lc(language, s.name)},
                   {"title", s.name}});
        insertRow(db, QStringLiteral("BookParts%1").arg(int(language)),
                  {{"sectionCode", code}, {"title", s.name}, {"data", partData(s.name)}});
    }
}

// Start and end lie in one section, at offsets 3 and 12. The section index counts from 0 here,
// while the sections count from 1: section 1.1.1 has index 3 and its favourite 2. A null folder
// uuid is stored as NULL.
void favorite(KestrovaDB &db, const QUuid &uuid, const QUuid &folder, int bookId, KC::Language language,
              const char *slug, const char *code, int index, const QString &title, qint64 time)
{
    const QString text = QString::fromUtf8(code);
    insertRow(db, QStringLiteral("Favorites"),
              {{"uuid", uuid.toString(QUuid::WithoutBraces)},
               {"catalogUuid", folder.isNull() ? QVariant(QMetaType::fromType<QString>())
                                               : QVariant(folder.toString(QUuid::WithoutBraces))},
               {"bookId", bookId}, {"language", int(language)}, {"startSectionSlug", QString::fromUtf8(slug)},
               {"startSectionCode", text}, {"startSectionIndex", index}, {"startOffset", 3},
               {"endSectionSlug", QString::fromUtf8(slug)}, {"endSectionCode", text}, {"endSectionIndex", index},
               {"endOffset", 12}, {"title", title}, {"note", QStringLiteral("note: ") + title},
               {"favoriteText", QStringLiteral("marked text of ") + text}, {"timeOfChange", time}});
}

void folder(KestrovaDB &db, const QUuid &uuid, const QUuid &parent, const QString &name, qint64 time)
{
    insertRow(db, QStringLiteral("FavoritesCatalog"),
              {{"uuid", uuid.toString(QUuid::WithoutBraces)},
               {"parentUuid", parent.isNull() ? QVariant(QMetaType::fromType<QString>())
                                              : QVariant(parent.toString(QUuid::WithoutBraces))},
               {"name", name}, {"timeOfChange", time}});
}

} // namespace

// Opens no transaction of its own; createFile wraps the call in one.
void fill(KestrovaDB &db)
{
    // Russian order (left/right) and English order (leftEn/rightEn) differ: Biographies sorts first in English.
    category(db, g_scriptures, QVariant(), 0, 1, 6, 3, 8, QStringLiteral("Писания"), QStringLiteral("Scriptures"));
    // A child lies inside its parent in both numberings: Scriptures spans 1 to 6 in Russian and 3
    // to 8 in English, and this category takes 2 to 3 and 4 to 5.
    category(db, g_bhagavatam, g_scriptures, 1, 2, 3, 4, 5, QStringLiteral("Шримад-Бхагаватам"),
             QStringLiteral("Śrīmad-Bhāgavatam"));
    category(db, g_gita, g_scriptures, 1, 4, 5, 6, 7, QStringLiteral("Бхагавад-гита"), QStringLiteral("Bhagavad-gītā"));
    category(db, g_biographies, QVariant(), 0, 7, 8, 1, 2, QStringLiteral("Жизнеописания"), QStringLiteral("Biographies"));

    insertRow(db, QStringLiteral("Persons"),
              {{"id", g_author}, {"slug", QStringLiteral("gopala-dasa")}, {"photo", QStringLiteral("/photos/10.jpg")},
               {"roles", QStringLiteral("author;")}, {"birthdayYear", 1896},
               {"name_ru", QStringLiteral("Гопал")}, {"name_en", QStringLiteral("Gopal")},
               {"lastName_ru", QStringLiteral("Дасов")}, {"lastName_en", QStringLiteral("Dasov")},
               {"spiritalName_ru", QStringLiteral("Шри Гопала Даса")}, {"spiritalName_en", QStringLiteral("Śrī Gopāla Dāsa")},
               {"spiritalName_st", QStringLiteral("Śrī Gopāla Dāsa")},
               {"spiritalNameLC_ru", lc(KC::Russian, QStringLiteral("Шри Гопала Даса"))},
               {"spiritalNameLC_en", lc(KC::English, QStringLiteral("Śrī Gopāla Dāsa"))},
               {"spiritalNameLC_st", lc(KC::Sanskrit, QStringLiteral("Śrī Gopāla Dāsa"))}});
    insertRow(db, QStringLiteral("Persons"),
              {{"id", g_translator}, {"slug", QStringLiteral("ivan-orlov")}, {"roles", QStringLiteral("translator;")},
               {"name_ru", QStringLiteral("Иван")}, {"lastName_ru", QStringLiteral("Орлов")},
               {"name_en", QStringLiteral("Ivan")}, {"lastName_en", QStringLiteral("Orlov")}});
    insertRow(db, QStringLiteral("Publishers"),
              {{"id", g_publisher}, {"name_ru", QStringLiteral("Кестрова")}, {"name_en", QStringLiteral("Kestrova Press")}});
    insertRow(db, QStringLiteral("ArchiBooks"),
              {{"id", g_archiBook}, {"name_ru", QStringLiteral("Гита")}, {"name_en", QStringLiteral("Gita")}});

    bookBase(db, g_bhagavatamBook, 0, false, QStringLiteral("sb"), QStringLiteral("ru;en;st;"), g_bhagavatam);
    bookBase(db, g_gitaBook, g_archiBook, false, g_quotedSlug, QStringLiteral("ru;en;"), g_gita);
    bookBase(db, g_sanskritBook, g_archiBook, false, QStringLiteral("gita-mula"), QStringLiteral("st;"), g_scriptures);
    bookBase(db, g_article, 0, true, QStringLiteral("life-notes"), QStringLiteral("en;"), g_biographies);

    // Bounds run through the whole book: 1 spans 1 to 8 and holds 1.1 at 2 to 7, whose children
    // take 3 to 4 and 5 to 6; 2 follows at 9 to 12. The index runs from 1 to 6 in reading order
    // through all depths.
    for (KC::Language language : {KC::Russian, KC::English, KC::Sanskrit}) {
        const bool ru = language == KC::Russian;
        bookInfo(db, language, g_bhagavatamBook, ru ? QStringLiteral("Шримад-Бхагаватам. Песнь 1") : QStringLiteral("Śrīmad-Bhāgavatam. Canto 1"),
                 ru ? QStringLiteral("Том 9") : QStringLiteral("Volume 9"));
        sections(db, language, g_bhagavatamBook,
                 {{"1", nullptr, 1, 8, 1, 1, "1", ru ? QStringLiteral("Песнь первая") : QStringLiteral("Canto One")},
                  {"1.1", "1", 2, 7, 2, 2, "1/1", ru ? QStringLiteral("Вопросы мудрецов") : QStringLiteral("Questions by the Sages")},
                  {"1.1.1", "1.1", 3, 4, 3, 3, "1/1/1", QStringLiteral("Текст 1")},
                  {"1.1.2-3", "1.1", 5, 6, 3, 4, "1/1/2-3", QStringLiteral("Тексты 2–3")},
                  {"2", nullptr, 9, 12, 1, 5, "2", ru ? QStringLiteral("Песнь вторая") : QStringLiteral("Canto Two")},
                  {"2.4-6", "2", 10, 11, 2, 6, "2/4-6", QStringLiteral("Тексты 4–6")}});
    }
    // The code of the verse range holds an en dash and its slug a hyphen, so neither can be
    // derived from the other by swapping dots and slashes.
    for (KC::Language language : {KC::Russian, KC::English}) {
        const bool ru = language == KC::Russian;
        bookInfo(db, language, g_gitaBook, ru ? QStringLiteral("Бхагавад-гита как она есть") : QStringLiteral("Bhagavad-gītā As It Is"),
                 ru ? QStringLiteral("том 10") : QStringLiteral("volume 10"));
        sections(db, language, g_gitaBook,
                 {{"12", nullptr, 1, 4, 1, 1, "12", ru ? QStringLiteral("Глава двенадцатая") : QStringLiteral("Chapter Twelve")},
                  {"12.5–7", "12", 2, 3, 2, 2, "12/5-7", QStringLiteral("Тексты 5–7")}});
    }
    // The codes start with st because book 100 already uses 1 and 1.1 in Sanskrit, and a code must
    // be unique within a language. The slugs do repeat those of book 100.
    bookInfo(db, KC::Sanskrit, g_sanskritBook, QStringLiteral("Gītā-mūla"), QStringLiteral("Gītā"));
    sections(db, KC::Sanskrit, g_sanskritBook,
             {{"st1", nullptr, 1, 4, 1, 1, "1", QStringLiteral("Prathamo 'dhyāyaḥ")},
              {"st1.1", "st1", 2, 3, 2, 2, "1/1", QStringLiteral("Dharma-kṣetre kuru-kṣetre")}});
    bookInfo(db, KC::English, g_article, QStringLiteral("Notes of a Life"), QStringLiteral("Notes"));
    sections(db, KC::English, g_article, {{"a1", nullptr, 1, 2, 1, 1, "a1", QStringLiteral("Early Years")}});

    folder(db, g_folderReading, QUuid(), QStringLiteral("Чтение"), 1000);
    folder(db, g_folderVerses, g_folderReading, QStringLiteral("Stihi ātman"), 2000);
    folder(db, g_folderNotes, QUuid(), QStringLiteral("Notes"), 3000);
    favorite(db, g_favoriteReading, g_folderReading, g_bhagavatamBook, KC::Russian, "1/1/1", "1.1.1", 2,
             QStringLiteral("Первый стих"), 1100);
    favorite(db, g_favoriteVersesRange, g_folderVerses, g_bhagavatamBook, KC::Russian, "2/4-6", "2.4-6", 5,
             QStringLiteral("Диапазон"), 2100);
    favorite(db, g_favoriteVersesGita, g_folderVerses, g_gitaBook, KC::English, "12/5-7", "12.5–7", 1,
             QStringLiteral("Gītā range"), 2200);
    favorite(db, g_favoriteNotes, g_folderNotes, g_article, KC::English, "a1", "a1", 0, QStringLiteral("Early"), 3100);
    favorite(db, g_favoriteLoose, QUuid(), g_gitaBook, KC::Russian, "12", "12", 0, QStringLiteral("Глава"), 4100);
}

namespace {

// Pads the number to the twelve digits of the last uuid group, 7 giving 000000000007. The 0001
// before it keeps these uuids apart from the fixture's own folders.
QUuid unsyncedFolder(int number)
{
    return QUuid(QStringLiteral("{6f1c6c56-0d8a-4b3f-0001-%1}").arg(number, 12, 10, QLatin1Char('0')));
}

QUuid unsyncedFavorite(int number)
{
    return QUuid(QStringLiteral("{9a7e1d20-5c4b-4e6a-0002-%1}").arg(number, 12, 10, QLatin1Char('0')));
}

} // namespace

// Builds the objects first, then stores folders, favourites, both sync journals and the sync flag
// in one transaction, committed only after the last call has returned. db must be held by a
// shared_ptr, since shared_from_this() throws otherwise.
void addUnsyncedFavorites(KestrovaDB &db, int count)
{
    std::vector<std::shared_ptr<FavoriteFolder>> folders;
    std::vector<std::shared_ptr<Favorite>> favorites;
    for (int i = 0; i < count; ++i) {
        auto folder = std::make_shared<FavoriteFolder>();
        folder->setUuid(unsyncedFolder(i));
        folder->setName(QStringLiteral("Папка %1").arg(i));
        folder->setTimeOfChange(1000 + i);
        folders.push_back(folder);
        auto favorite = std::make_shared<Favorite>();
        favorite->setUuid(unsyncedFavorite(i));
        favorite->setFolderUuid(folder->uuid());
        favorite->setBookId(g_bhagavatamBook);
        favorite->setLanguage(KC::Russian);
        // Start and end get the same position, with an offset that cycles from 0 to 9: favourite
        // 23 has offset 3 at both ends.
        for (SelectedPosition *position : {&favorite->startSelectedPosition(), &favorite->endSelectedPosition()}) {
            position->setSectionSlug(QStringLiteral("1/1/1"));
            position->setSectionCode(QStringLiteral("1.1.1"));
            position->setOffset(i % 10);
        }
        favorite->setTitle(QStringLiteral("Избранное %1").arg(i));
        favorite->setTimeOfChange(2000 + i);
        favorites.push_back(favorite);
    }
    DBTransaction transaction(db.shared_from_this());
    db.insertFavoriteFolders(folders);
    db.insertFavorites(favorites);
    db.upsertFavoriteFoldersToSync(std::vector<std::shared_ptr<const FavoriteFolder>>(folders.begin(), folders.end()),
                                   FavoriteSyncAction::Upsert);
    db.upsertFavoritesToSync(favorites, FavoriteSyncAction::Upsert);
    db.setNeedFavoritesSync(true);
    transaction.commit();
}

// Two texts for book 500 give the codes 500-1 and 500-2. An empty list still writes the base
// record and the edition, without sections.
void addBook(KestrovaDB &db, int id, KC::Language language, const QStringList &texts, int categoryId)
{
    bookBase(db, id, 0, false, QStringLiteral("book-%1").arg(id),
             KestrovaConstants::languageToShortString(language) + QLatin1Char(';'), categoryId);
    bookInfo(db, language, id, QStringLiteral("Book %1").arg(id), QStringLiteral("B%1").arg(id));
    // The codes own the bytes that the Section entries point to, so they must stay alive until
    // sections() has returned.
    std::vector<QByteArray> codes;
    for (int i = 0; i < texts.size(); ++i)
        codes.push_back(QByteArray::number(id) + '-' + QByteArray::number(i + 1));
    std::vector<Section> list;
    // Siblings without children take adjacent pairs: the first text gets 1 and 2, the third 5 and
    // 6.
    for (int i = 0; i < texts.size(); ++i)
        list.push_back({codes[i].constData(), nullptr, 2 * i + 1, 2 * i + 2, 1, i + 1, codes[i].constData(), texts[i]});
    sections(db, language, id, list);
}

// In WAL mode the last connection to close moves the log into the main file, so openCopy needs to
// copy that one file only. The transaction is declared after db and so ends before this reference
// to the connection goes.
void createFile(const QString &path, const std::function<void(KestrovaDB &)> &more)
{
    auto db = std::make_shared<KestrovaDB>();
    db->open(path, 60000, QStringLiteral("WAL"));
    db->init();
    DBTransaction filling(db);
    fill(*db);
    // The default argument is an empty std::function, which would throw when called.
    if (more)
        more(*db);
    filling.commit();
}

// QFile::copy refuses to overwrite, so a directory that already holds a Kestrova.db ends the
// program through qFatal. init() is not called, because the copy brings its schema along.
std::shared_ptr<KestrovaDB> openCopy(const QString &source, const QString &directory)
{
    const QString path = directory + QStringLiteral("/Kestrova.db");
    if (!QFile::copy(source, path))
        qFatal("The library copy failed");
    auto db = std::make_shared<KestrovaDB>();
    db->open(path, 60000, QStringLiteral("WAL"));
    return db;
}

} // namespace LibraryFixture
