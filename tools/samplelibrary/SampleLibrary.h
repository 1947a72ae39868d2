#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class KestrovaDB;

// What to generate. The same options give the same bytes, archives included.
struct SampleLibraryOptions
{
    enum class Size { Tiny, Demo, Large };

    quint32 seed = 1;
    Size size = Size::Tiny;
    // Number of books; 0 takes the size's own number (tiny 3, demo 20, large 300).
    int books = 0;
    // Change times of the books lie after this moment (seconds since the epoch), so a list asked
    // "?time=" with an earlier time holds every book and one with a later time only some.
    qint64 baseTime = 1704067200;
    // The address the service is reached at. Cover and download-file addresses inside the book
    // archives are absolute (the program fetches covers only from absolute addresses), so they carry
    // it; person photos are relative paths and do not.
    QString baseUrl = QStringLiteral("http://127.0.0.1:8765");

    static std::optional<Size> sizeFromName(const QString &name); // "tiny", "demo", "large"
    static QString sizeName(Size size);
    int bookCount() const; // `books`, or the size's own number
};

// One book as the service offers it.
struct SampleBook
{
    int id = 0;
    QString name;          // the "name" of the book list entry
    QString slug;
    qint64 changeTime = 0; // seconds since the epoch; "/books/books?time=T" lists it when changeTime > T
    QStringList languages; // "en", "ru", "st" in that order
    QString subscribeLevel; // the lowest subscription level the book is offered to
};

// A cross-reference link of a book text (an element of class "link-to-poem" naming a book and a section by
// their slugs): where it stands and the section it names.
struct SampleCrossReference
{
    int bookId = 0;
    QString sectionCode;
    int targetBookId = 0;
    QString targetBookSlug;
    QString targetSectionCode;
    QString targetSectionSlug;
};

// A library bundle: the archive ("manifest.json" and "books/<id>.zip") and the manifest the service
// answers, its "archive" member included.
struct SampleBundle
{
    QByteArray archive;
    QJsonObject manifest;
};

// Counts printed by the generator and shown by summary().
struct SampleLibraryStats
{
    int books = 0;
    int categories = 0;
    int persons = 0;
    int publishers = 0;
    int archiBooks = 0;
    int glossaryWords = 0;
    int images = 0;
    qint64 archiveBytes = 0;
    QMap<QString, int> booksPerLanguage;       // language code -> books
    QMap<QString, int> sectionsPerLanguage;    // language code -> sections
    QMap<QString, qint64> charactersPerLanguage; // language code -> characters of entity texts
};

// A generated sample library, held in memory or read from a directory written by save/generateTo.
//
// Directory layout (paths mirror the service's URL paths where there is one):
//   library.json                                           options and counts
//   base/categories.json, persons.json, publishers.json, archi_books.json   the catalogue "data" arrays
//   books/books.json                                       every book with change time, languages, level
//   books/download/<id>.zip                                book archives
//   storage/desktop-dictionaries-update/glossaries.zip(.md5)
//   storage/covers/..., storage/persons/...                images, at their URL paths
class SampleLibrary
{
public:
    SampleLibrary();

    // Everything in memory.
    static SampleLibrary generate(const SampleLibraryOptions &options);
    // Writes the library to `dir` book by book (a large library never sits in memory whole); the
    // result reads its book archives from there. Throws Exception when the directory cannot be written.
    static SampleLibrary generateTo(const SampleLibraryOptions &options, const QString &dir);
    // Reads a directory written by save or generateTo; book archives are read from disk when asked for.
    // Throws Exception when the directory does not hold a library.
    static SampleLibrary load(const QString &dir);
    bool save(const QString &dir) const;

    const SampleLibraryOptions &options() const;

    // The "data" array of "/base/<kind>", kind one of "categories", "persons", "publishers",
    // "archi_books"; an empty array for any other kind.
    QJsonArray catalogue(const QString &kind) const;
    static QStringList catalogueKinds();

    QList<SampleBook> books() const;
    // Subscription levels, lowest first. An account is offered the books whose level is at or below its
    // own; an empty or unknown account level counts as the lowest.
    static QStringList subscribeLevels();
    static bool isOffered(const SampleBook &book, const QString &accountLevel);
    // The books offered to the level that changed after `time` (every offered book for time 0).
    QList<SampleBook> booksChangedAfter(qint64 time, const QString &accountLevel) const;
    // The "data" array of "/books/books?time=": objects with "id" and "name".
    static QJsonArray bookList(const QList<SampleBook> &books);

    // The cross-references of every book's texts, in the order of the books and of their sections. The first
    // section without sections below it of every book carries one, to such a section of the next book (the last
    // book's to the first's), so that even a tiny library has them; other such sections now and then. A link
    // carries the same target in every language of its book, which need not be a language of the target book.
    QList<SampleCrossReference> crossReferences() const;

    // The raw ZIP of "/books/download/<id>"; empty for an unknown id.
    QByteArray bookArchive(int bookId) const;

    QByteArray glossariesArchive() const;
    // The archive's MD5 as 32 lower-case hexadecimal digits, nothing after them.
    QByteArray glossariesMd5File() const;
    static QString glossariesArchivePath(); // "/storage/desktop-dictionaries-update/glossaries.zip"
    static QString glossariesMd5Path();     // the same followed by ".md5"

    // URL path -> image bytes, for every cover and photo the catalogue records and book files name.
    QHash<QString, QByteArray> images() const;

    // Writes every book into a library file whose tables exist (KestrovaDB::init): per book its BookBase
    // row with the reference lists, and per language of the book its BookInfo row, its sections and one
    // BookParts row per section whose entities carry the paragraphs of the book file's text ("<p>...</p>"
    // each; a verse, a word-by-word text or a quote is one paragraph) and the entity's attributes. The
    // texts are those the book archives carry, made again from the options, as the program's import
    // stores them: character references decoded and word-by-word texts linked; so a library read back
    // from a directory writes the same records. One transaction: an error leaves the file as it was and
    // throws.
    void writeBookRecords(KestrovaDB &db) const;
    // The library as an update leaves it for the catalogues: the categories and persons, every book as
    // writeBookRecords writes it, and each category flagged for the languages of the books at or below
    // it. One transaction.
    void writeLibrary(KestrovaDB &db) const;

    // A bundle of the given books (ids not in the library are left out); `archiveUrl` becomes the
    // manifest's "archive"."url".
    SampleBundle bundle(const QList<int> &bookIds, qint64 booksUpdateTime, const QString &archiveUrl) const;

    const SampleLibraryStats &stats() const;
    QString summary() const;

private:
    struct Data;
    std::shared_ptr<Data> d;
};
