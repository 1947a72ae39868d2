#pragma once

#include "core/KestrovaConstants.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>

class KestrovaDB;

// A small hand-made library written straight into the tables, so the query tests of every family read
// the same data: three languages, a category tree two deep, an author with a spiritual name and a
// translator, a three-level section tree with range codes, a Sanskrit-only book, a slug with a quote,
// and nested favourite folders with favourites across three books and two languages.
namespace LibraryFixture {

// Categories: Scriptures (root) > Bhagavatam, Gita; Biographies (root).
constexpr int g_scriptures = 1;
constexpr int g_bhagavatam = 2;
constexpr int g_gita = 3;
constexpr int g_biographies = 4;

constexpr int g_author = 10;     // with a spiritual name in three languages
constexpr int g_translator = 11; // Russian translator, no spiritual name
constexpr int g_publisher = 20;
constexpr int g_archiBook = 30;

// Book 100: ru, en, st; three-level tree 1 > 1.1 > 1.1.1, 1.1.2-3; 2 > 2.4-6. Category Bhagavatam.
// Book 101: ru, en; sections 12 > 12.5–7 (en dash), slug with a quote. Category Gita.
// Book 102: Sanskrit only; sections st1 > st1.1. Category Scriptures.
// Book 103: an English-only article; section a1. Category Biographies.
constexpr int g_bhagavatamBook = 100;
constexpr int g_gitaBook = 101;
constexpr int g_sanskritBook = 102;
constexpr int g_article = 103;
inline const QString g_quotedSlug = QStringLiteral("gopala's-gita");

// Folders: Reading (top) > Verses (child of Reading); Notes (top).
inline const QUuid g_folderReading = QUuid(QStringLiteral("{6f1c6c56-0d8a-4b3f-9d19-3d0f1b1e0001}"));
inline const QUuid g_folderVerses = QUuid(QStringLiteral("{6f1c6c56-0d8a-4b3f-9d19-3d0f1b1e0002}"));
inline const QUuid g_folderNotes = QUuid(QStringLiteral("{6f1c6c56-0d8a-4b3f-9d19-3d0f1b1e0003}"));
// Favourites: in Reading (book 100, ru, 1.1.1), in Verses (book 100, ru, 2.4-6; book 101, en, 12.5–7),
// in Notes (book 103, en, a1), and one in no folder (book 101, ru, 12).
inline const QUuid g_favoriteReading = QUuid(QStringLiteral("{9a7e1d20-5c4b-4e6a-8f31-000000000001}"));
inline const QUuid g_favoriteVersesRange = QUuid(QStringLiteral("{9a7e1d20-5c4b-4e6a-8f31-000000000002}"));
inline const QUuid g_favoriteVersesGita = QUuid(QStringLiteral("{9a7e1d20-5c4b-4e6a-8f31-000000000003}"));
inline const QUuid g_favoriteNotes = QUuid(QStringLiteral("{9a7e1d20-5c4b-4e6a-8f31-000000000004}"));
inline const QUuid g_favoriteLoose = QUuid(QStringLiteral("{9a7e1d20-5c4b-4e6a-8f31-000000000005}"));

// Adds a book of one language in the category: one top-level section per text (codes "<id>-1", "<id>-2", ...), whose
// title is the text and whose one paragraph is the text in a paragraph tag.
void addBook(KestrovaDB &db, int id, KestrovaConstants::Language language, const QStringList &texts,
             int categoryId = g_scriptures);

// Adds count folders, each holding one favourite of the Bhagavatam book, journalled as added here and not yet
// synchronised, as the favourites service leaves them; their uuids are numbered from 0.
void addUnsyncedFavorites(KestrovaDB &db, int count);

// Writes the whole fixture into an initialised library (KestrovaText's tables must be initialised).
void fill(KestrovaDB &db);

// Writes a new library file at path: the schema, the fixture and what `more` adds, in one transaction.
// The file is closed again, so copies of it are whole. Written once per test program, it spares every
// test the schema creation.
void createFile(const QString &path, const std::function<void(KestrovaDB &)> &more = {});
// Copies the library file at source into directory and opens the copy.
std::shared_ptr<KestrovaDB> openCopy(const QString &source, const QString &directory);

} // namespace LibraryFixture
