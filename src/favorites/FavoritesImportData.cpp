#include "favorites/FavoritesImportData.h"

#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/KestrovaConstants.h"
#include "core/SelectedPosition.h"
#include "database/KestrovaDB.h"
#include "favorites/JsonTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QUuid>

#include <cmath>
#include <limits>

namespace {

const QString g_favoriteCatalogs = QStringLiteral("favoriteCatalogs");
const QString g_favorites = QStringLiteral("favorites");
const QString g_offset = QStringLiteral("offset");
const QString g_sectionSlug = QStringLiteral("sectionSlug");

QJsonValue uuidValue(const QUuid &uuid)
{
    return uuid.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(uuid.toString(QUuid::WithoutBraces));
}

// A text read from the library may be present but null (a NULL column): it goes out as null as well.
QJsonValue textValue(const std::optional<QString> &text)
{
    return text && !text->isNull() ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

bool hasSlug(const SelectedPosition &position)
{
    return position.sectionSlug() && !position.sectionSlug()->isEmpty();
}

QUuid readUuid(const QJsonValue &cell)
{
    return QUuid::fromString(cell.toString());
}

JsonTable folderTable()
{
    JsonTable table;
    table.addColumn(QStringLiteral("uuid"), QJsonValue::String);
    table.addColumn(QStringLiteral("name"), QJsonValue::String);
    table.addColumn(QStringLiteral("parentUuid"), QJsonValue::String);
    return table;
}

JsonTable favoriteTable()
{
    JsonTable table;
    table.addColumn(QStringLiteral("uuid"), QJsonValue::String);
    table.addColumn(QStringLiteral("catalogUuid"), QJsonValue::String);
    table.addColumn(QStringLiteral("bookId"), QJsonValue::Double);
    table.addColumn(QStringLiteral("language"), QJsonValue::String);
    table.addColumn(QStringLiteral("startSelectedPosition"), QJsonValue::Object);
    table.addColumn(QStringLiteral("endSelectedPosition"), QJsonValue::Object);
    table.addColumn(QStringLiteral("title"), QJsonValue::String);
    table.addColumn(QStringLiteral("note"), QJsonValue::String);
    table.addColumn(QStringLiteral("favoriteText"), QJsonValue::String);
    return table;
}

// A position of the file is read as the exchange reads one, and then its offset must be a count of characters:
// present, whole, not below 0 and within an int. Anything else is a damaged file, which the import must say
// rather than look the passage up elsewhere and blame the book.
void readFilePosition(const QJsonValue &value, SelectedPosition &position)
{
    FavoritesImportData::selectedPositionFromJson(value, position);
    const QJsonValue offset = value.toObject().value(g_offset);
    const double number = offset.toDouble(-1);
    if (!offset.isDouble() || !(number >= 0 && number <= std::numeric_limits<int>::max())
        || std::trunc(number) != number) {
        throw Exception(QCoreApplication::translate("Kestrova", "Неверный формат файла избранного(0xF4512476)",
                                                    "FavoritesImportData"));
    }
}

FavoritesImportData::Folders readFolders(const QJsonObject &object)
{
    const JsonTable table(object);
    const unsigned uuidColumn = table.columnIndex(QStringLiteral("uuid"), QJsonValue::String);
    const unsigned nameColumn = table.columnIndex(QStringLiteral("name"), QJsonValue::String);
    const unsigned parentColumn = table.columnIndex(QStringLiteral("parentUuid"), QJsonValue::String);
    FavoritesImportData::Folders folders;
    folders.reserve(size_t(table.rowCount()));
    for (qsizetype i = 0; i < table.rowCount(); ++i) {
        const JsonTableRow row = table.row(unsigned(i));
        auto folder = std::make_shared<FavoriteFolder>();
        folder->setUuid(readUuid(row.value(uuidColumn)));
        if (folder->uuid().isNull()) {
            throw Exception(QCoreApplication::translate("Kestrova", "Неверный формат файла избранного(0xF4512474)",
                                                        "FavoritesImportData"));
        }
        folder->setName(row.value(nameColumn).toString());
        const QJsonValue parent = row.value(parentColumn);
        if (!parent.isNull()) {
            folder->setParentUuid(readUuid(parent));
            if (folder->parentUuid().isNull()) {
                throw Exception(QCoreApplication::translate("Kestrova", "Неверный формат файла избранного(0xF4512480)",
                                                            "FavoritesImportData"));
            }
        }
        folders.push_back(std::move(folder));
    }
    return folders;
}

FavoritesImportData::Favorites readFavorites(const QJsonObject &object)
{
    const JsonTable table(object);
    const unsigned uuidColumn = table.columnIndex(QStringLiteral("uuid"), QJsonValue::String);
    const unsigned folderColumn = table.columnIndex(QStringLiteral("catalogUuid"), QJsonValue::String);
    const unsigned bookColumn = table.columnIndex(QStringLiteral("bookId"), QJsonValue::Double);
    const unsigned languageColumn = table.columnIndex(QStringLiteral("language"), QJsonValue::String);
    const unsigned startColumn = table.columnIndex(QStringLiteral("startSelectedPosition"), QJsonValue::Object);
    const unsigned endColumn = table.columnIndex(QStringLiteral("endSelectedPosition"), QJsonValue::Object);
    const unsigned titleColumn = table.columnIndex(QStringLiteral("title"), QJsonValue::String);
    const unsigned noteColumn = table.columnIndex(QStringLiteral("note"), QJsonValue::String);
    const unsigned textColumn = table.columnIndex(QStringLiteral("favoriteText"), QJsonValue::String);
    FavoritesImportData::Favorites favorites;
    favorites.reserve(size_t(table.rowCount()));
    for (qsizetype i = 0; i < table.rowCount(); ++i) {
        const JsonTableRow row = table.row(unsigned(i));
        auto favorite = std::make_shared<Favorite>();
        favorite->setUuid(readUuid(row.value(uuidColumn)));
        if (favorite->uuid().isNull()) {
            throw Exception(QCoreApplication::translate("Kestrova", "Неверный формат файла избранного(0xF4510074)",
                                                        "FavoritesImportData"));
        }
        const QJsonValue folder = row.value(folderColumn);
        if (!folder.isNull()) {
            favorite->setFolderUuid(readUuid(folder));
            if (favorite->folderUuid().isNull()) {
                throw Exception(QCoreApplication::translate("Kestrova", "Неверный формат файла избранного(0xF4512483)",
                                                            "FavoritesImportData"));
            }
        }
        // 2.5, 2^31 and null are no book id: toInt answers 0 for every value that is not a whole int; a
        // negative one names no book either.
        favorite->setBookId(row.value(bookColumn).toInt(0));
        favorite->setLanguage(KestrovaConstants::languageFromShortString(row.value(languageColumn).toString()));
        readFilePosition(row.value(startColumn), favorite->startSelectedPosition());
        readFilePosition(row.value(endColumn), favorite->endSelectedPosition());
        favorite->setTitle(row.value(titleColumn).toString());
        const QJsonValue note = row.value(noteColumn);
        if (!note.isNull())
            favorite->setNote(note.toString());
        const QJsonValue text = row.value(textColumn);
        if (!text.isNull())
            favorite->setFavoriteText(text.toString());
        if (favorite->bookId() <= 0 || favorite->language() == KestrovaConstants::InvalidLanguage) {
            throw Exception(QCoreApplication::translate("Kestrova", "Неверный формат файла избранного(0xF4512473)",
                                                        "FavoritesImportData"));
        }
        favorites.push_back(std::move(favorite));
    }
    return favorites;
}

} // namespace

FavoritesImportData::FavoritesImportData(Folders &&favoriteFolders, Favorites &&favorites)
    : m_favoriteFolders(std::move(favoriteFolders))
    , m_favorites(std::move(favorites))
{
}

void FavoritesImportData::save(const std::shared_ptr<KestrovaDB> &db, const QString &path) const
{
    JsonTable folders = folderTable();
    for (const std::shared_ptr<FavoriteFolder> &folder : m_favoriteFolders) {
        folders.addRow(QJsonArray{folder->uuid().toString(QUuid::WithoutBraces), folder->name(),
                                  uuidValue(folder->parentUuid())});
    }

    JsonTable favorites = favoriteTable();
    for (const std::shared_ptr<Favorite> &favorite : m_favorites) {
        KestrovaDB::SelectFavorites missing;
        if (!hasSlug(favorite->startSelectedPosition()) || !hasSlug(favorite->endSelectedPosition()))
            missing |= KestrovaDB::SelectSlugs;
        if (!favorite->title())
            missing |= KestrovaDB::SelectTitle;
        if (!favorite->note())
            missing |= KestrovaDB::SelectNote;
        if (!favorite->favoriteText())
            missing |= KestrovaDB::SelectFavoriteText;
        if (missing) {
            if (!db)
                throw Exception("FavoritesImportData::save: no library database");
            db->selectFavoriteTexts(favorite, missing);
        }
        favorites.addRow(QJsonArray{
            favorite->uuid().toString(QUuid::WithoutBraces),
            uuidValue(favorite->folderUuid()),
            favorite->bookId(),
            KestrovaConstants::languageToShortString(favorite->language()),
            selectedPositionToJson(favorite->startSelectedPosition()),
            selectedPositionToJson(favorite->endSelectedPosition()),
            favorite->title().value_or(QString()),
            textValue(favorite->note()),
            textValue(favorite->favoriteText()),
        });
    }

    const QByteArray bytes =
        QJsonDocument(QJsonObject{{g_favoriteCatalogs, folders.toObject()}, {g_favorites, favorites.toObject()}})
            .toJson(QJsonDocument::Compact);

    // The new text goes to a temporary file renamed over the old one: a failed write keeps the old file whole.
    // Unbuffered, and written until all is taken: QSaveFile::commit overlooks a short write of its own buffer
    // (a full disk, the file size limit) and would put a cut file in place; a short write returns no error
    // text, the next write gives the system's reason.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        throw Exception(QCoreApplication::translate("Kestrova", "Не удалось открыть файл \"%1\" для записи. Ошибка: %2",
                                                    "FavoritesImportData").arg(path, file.errorString()));
    }
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 step = file.write(bytes.constData() + written, bytes.size() - written);
        if (step <= 0)
            break;
        written += step;
    }
    if (written != bytes.size() || !file.commit()) {
        throw Exception(QCoreApplication::translate("Kestrova", "Не удалось записать файл \"%1\". Ошибка: %2",
                                                    "FavoritesImportData").arg(path, file.errorString()));
    }
}

std::shared_ptr<FavoritesImportData> FavoritesImportData::load(const QString &path)
{
    const QString openFailed = QCoreApplication::translate("Kestrova", "Не удалось открыть файл \"%1\". Ошибка: %2",
                                                           "FavoritesImportData");
    // A pipe or a device would be read for ever, and a huge file whole into memory: neither is opened.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        throw Exception(openFailed.arg(path, QCoreApplication::translate("Kestrova", "это не обычный файл",
                                                                         "FavoritesImportData")));
    }
    if (info.exists() && info.size() > maximumFileSize) {
        throw Exception(openFailed.arg(path, QCoreApplication::translate("Kestrova", "файл больше 64 МиБ",
                                                                         "FavoritesImportData")));
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(openFailed.arg(path, file.errorString()));
    // The file may have grown since it was looked at.
    const QByteArray bytes = file.read(maximumFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw Exception(openFailed.arg(path, file.errorString()));
    if (bytes.size() > maximumFileSize) {
        throw Exception(openFailed.arg(path, QCoreApplication::translate("Kestrova", "файл больше 64 МиБ",
                                                                         "FavoritesImportData")));
    }
    file.close();
    return parse(bytes, path);
}

std::shared_ptr<FavoritesImportData> FavoritesImportData::parse(const QByteArray &bytes, const QString &path)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        throw Exception(QCoreApplication::translate("Kestrova", "Не удалось распарсить файл \"%1\". Ошибка: %2",
                                                    "FavoritesImportData").arg(path, error.errorString()));
    }
    if (!document.isObject()) {
        throw Exception(QCoreApplication::translate("Kestrova", "Неверный формат файла избранного",
                                                    "FavoritesImportData"));
    }
    const QJsonObject root = document.object();

    const auto folderTable = root.constFind(g_favoriteCatalogs);
    const bool hasFolders = folderTable != root.constEnd();
    Folders folders;
    if (hasFolders)
        folders = readFolders(folderTable->toObject());

    const auto favoriteTable = root.constFind(g_favorites);
    if (favoriteTable == root.constEnd()) {
        qWarning("ERROR 0xF9612473");
        throw Exception(QCoreApplication::translate("Kestrova", "Неверный формат файла избранного",
                                                    "FavoritesImportData"));
    }
    Favorites favorites = readFavorites(favoriteTable->toObject());

    if (!hasFolders) {
        qWarning("ERROR 0xF9612473");
        throw Exception(QCoreApplication::translate("Kestrova", "Неверный формат файла избранного",
                                                    "FavoritesImportData"));
    }
    return std::make_shared<FavoritesImportData>(std::move(folders), std::move(favorites));
}

QJsonObject FavoritesImportData::selectedPositionToJson(const SelectedPosition &position)
{
    if (!hasSlug(position))
        throw Exception("ERROR 0xC4876413");
    return QJsonObject{{g_offset, position.offset()}, {g_sectionSlug, *position.sectionSlug()}};
}

void FavoritesImportData::selectedPositionFromJson(const QJsonValue &value, SelectedPosition &position)
{
    if (!value.isObject()) {
        throw Exception(QCoreApplication::translate("Kestrova", "Неверный формат файла избранного(0xF4512471)",
                                                    "FavoritesImportData"));
    }
    const QJsonObject object = value.toObject();
    const QJsonValue slug = object.value(g_sectionSlug);
    if (!slug.isString() || slug.toString().isEmpty()) {
        throw Exception(QCoreApplication::translate("Kestrova", "Неверный формат файла избранного(0xF4512472)",
                                                    "FavoritesImportData"));
    }
    position.setSectionSlug(slug.toString());
    position.setOffset(object.value(g_offset).toInt(0));
}
