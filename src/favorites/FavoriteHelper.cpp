/*
 * Takes requests that carry uuids as text and positions as variant maps, and turns them into
 * database writes followed by a signal. A change writes the item and its journal entry inside one
 * DBTransaction, commits, and only then emits, so listeners hear of nothing that was not stored.
 * The invokable methods catch exceptions, show them and return an empty value, while the methods
 * taking a QUuid throw to their caller. Deletions read the records before removing them, because
 * the signals carry those records. The folder search stands apart: its result is published under a
 * mutex and read from the calling thread's own connection.
 */
#include "favorites/FavoriteHelper.h"

#include "app/ApplicationServices.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/FavoriteItemSync.h"
#include "core/KestrovaText.h"
#include "core/SelectedPosition.h"
#include "database/DBNormalizedText.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoritesValidator.h"

#include <QDateTime>
#include <QVariantMap>

#include <algorithm>

namespace {

// The message is read as UTF-8, so Cyrillic text thrown by the methods below comes through whole.
QString text(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Ends the catch blocks of the invokable methods. They are called through Qt's meta-object system,
// which does not carry exceptions, so a failure becomes a message here instead of travelling
// further.
void showError(const std::exception &e)
{
    ApplicationServices::qShowError(QString(), text(e));
}

// Empty text, or text that is no uuid, gives the null uuid: the top level.
QUuid uuidOf(const QString &text)
{
    return text.isEmpty() ? QUuid() : QUuid::fromString(text);
}

// The reverse of uuidOf: the top level goes out as an empty string and comes back as the null
// uuid. Text without braces can be parsed again, since QUuid::fromString takes both forms.
QString plain(const QUuid &uuid)
{
    return uuid.isNull() ? QString() : uuid.toString(QUuid::WithoutBraces);
}

} // namespace

FavoriteHelper::FavoriteHelper(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : QObject(parent)
    , m_db(db)
{
    registerMetaTypes();
}

FavoriteHelper::~FavoriteHelper() = default;

// Queued connections need these types at run time. The names must match the aliases as the signals
// spell them. Registering again is harmless, so the constructor can call this for each helper.
void FavoriteHelper::registerMetaTypes()
{
    qRegisterMetaType<FavoriteConstArray>("FavoriteConstArray");
    qRegisterMetaType<FavoriteFolderConstArray>("FavoriteFolderConstArray");
    qRegisterMetaType<ChangedFavorites>("ChangedFavorites");
}

// The mutex covers only the search result, so the clock is to be set on the thread that makes the
// edits.
void FavoriteHelper::setWallClock(WallClock clock)
{
    m_wallClock = std::move(clock);
}

qint64 FavoriteHelper::now() const
{
    return m_wallClock ? m_wallClock() : QDateTime::currentMSecsSinceEpoch();
}

// With the clock at 1000 and a stored stamp of 1500 the result is 1501; with the clock at 2000 it
// is 2000. The result is therefore strictly greater than the previous stamp, even for two edits
// within one millisecond.
qint64 FavoriteHelper::timeOfChangeAfter(qint64 previous) const
{
    return std::max(now(), previous + 1);
}

// --- lookups -------------------------------------------------------------------------------------------

QVariant FavoriteHelper::getBookSectionName(int bookId, KestrovaConstants::Language language,
                                            const QString &sectionCode) const
{
    try {
        const std::shared_ptr<BookInfo> book = m_db->selectBookInfo(bookId, language);
        const auto [section, sectionBookId] = m_db->selectBookSection(sectionCode, language);
        // The section was looked up by code and language alone, so it may belong to another book;
        // without this check its name would be joined to the wrong title.
        if (sectionBookId != bookId)
            throw Exception("Error 0x8123f451: Wrong bookId");
        // A book "A" with a section "B" gives "A • B"; a section without a name leaves just "A".
        QString path = book->name;
        if (!section->name.isEmpty())
            path += QStringLiteral(" • ") + section->name;
        return QVariantMap{{QStringLiteral("bookName"), book->name}, {QStringLiteral("sectionPath"), path}};
    } catch (const std::exception &e) {
        showError(e);
        return QVariant();
    }
}

// Empty text for the ignored favourite becomes the null uuid. A failed query also answers false,
// after its message, so false alone does not prove that the title is free.
bool FavoriteHelper::hasFavoriteWithTitle(const QString &title, const QString &ignoreFavoriteUuid)
{
    try {
        const bool found = m_db->hasFavoriteWithTitle(title, uuidOf(ignoreFavoriteUuid));
        qDebug("hasFavoriteWithTitle=%d", int(found));
        return found;
    } catch (const std::exception &e) {
        showError(e);
        return false;
    }
}

QVariant FavoriteHelper::getFavoriteTitleAndNote(const QString &favoriteUuid)
{
    try {
        const auto [title, note] = m_db->selectFavoriteTitleAndNote(QUuid::fromString(favoriteUuid));
        return QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("note"), note}};
    } catch (const std::exception &e) {
        showError(e);
        return QVariant();
    }
}

// The section code is that of the selection's start, even when the selection ends in another
// section. A missing title or note comes out as an empty string, and a favourite at the top level
// has an empty folderUuid.
QVariant FavoriteHelper::getFavoriteInfo(const QString &favoriteUuid) const
{
    try {
        // Or-ing the two flags gives an integer, hence the cast back to SelectFavorites. Title and
        // note have to be asked for; the deletions below pass no flag and do without them.
        const std::shared_ptr<Favorite> favorite = m_db->selectFavorite(
            QUuid::fromString(favoriteUuid), KestrovaDB::SelectFavorites(KestrovaDB::SelectTitle | KestrovaDB::SelectNote));
        return QVariantMap{{QStringLiteral("uuid"), plain(favorite->uuid())},
                           {QStringLiteral("folderUuid"), plain(favorite->folderUuid())},
                           {QStringLiteral("bookId"), favorite->bookId()},
                           {QStringLiteral("language"), int(favorite->language())},
                           {QStringLiteral("sectionCode"), favorite->startSelectedPosition().sectionCode()},
                           {QStringLiteral("title"), favorite->title().value_or(QString())},
                           {QStringLiteral("note"), favorite->note().value_or(QString())}};
    } catch (const std::exception &e) {
        qWarning("getFavoriteInfo: %s", e.what());
        showError(e);
        return QVariant();
    }
}

QString FavoriteHelper::getFolderName(const QString &favoriteFolderUuid) const
{
    try {
        return m_db->selectFavoriteFolder(QUuid::fromString(favoriteFolderUuid))->name();
    } catch (const std::exception &e) {
        showError(e);
        return QString();
    }
}

// --- favourites ----------------------------------------------------------------------------------------

void FavoriteHelper::addFavorite(int bookId, KestrovaConstants::Language language,
                                 const QVariant &startSelectedPositionV, const QVariant &endSelectedPositionV,
                                 const QString &favoriteTitle, const QString &favoriteNote,
                                 const QString &favoriteText, const QString &favoriteFolder)
{
    try {
        addFavoriteImpl(bookId, language, startSelectedPositionV, endSelectedPositionV, favoriteTitle, favoriteNote,
                        favoriteText, favoriteFolder);
    } catch (const std::exception &e) {
        showError(e);
    }
}

// Copies into the position what the map holds and leaves the rest as it was. A value that is no
// map changes neither the position nor the html; a map of another size is only logged, since each
// key is looked up by itself.
void FavoriteHelper::selectedPositionFromVariant(const QVariant &value, SelectedPosition &position, QString &html)
{
    if (!value.canConvert<QVariantMap>()) {
        qWarning("selectedPositionFromVariant: Is not map");
        return;
    }
    const QVariantMap map = value.toMap();
    if (map.size() != 4)
        qWarning() << "selectedPositionFromVariant: Map size != 4. Map:" << value;

    QString sectionCode = position.sectionCode();
    if (SelectedPosition::getValue(map, "sectionCode", sectionCode))
        position.setSectionCode(sectionCode);
    int offset = position.offset();
    if (SelectedPosition::getValue(map, "offset", offset))
        position.setOffset(offset);
    // The index is set only when the map supplies it. Storing the local 0 regardless would name
    // the first section.
    qulonglong sectionIndex = 0;
    if (SelectedPosition::getValue(map, "sectionIndex", sectionIndex))
        position.setSectionIndex(sectionIndex);
    if (!SelectedPosition::getValue(map, "html", html))
        html.clear();
}

// Only the check matters: a slug that names no section, or several, cannot anchor a favourite.
void FavoriteHelper::checkSectionSlug(KestrovaConstants::Language language, int bookId, SelectedPosition &position)
{
    position.setSectionSlug(m_db->getBookSectionSlug(language, bookId, position.sectionCode()));
    FavoritesValidator::getUniqueSectionCode(m_db, language, bookId, *position.sectionSlug());
}

// Builds the record, checks both ends of the selection, converts their offsets and only then opens
// the transaction. Any throw before that leaves the database untouched, and addFavorite shows the
// message.
void FavoriteHelper::addFavoriteImpl(int bookId, KestrovaConstants::Language language,
                                     const QVariant &startSelectedPositionV, const QVariant &endSelectedPositionV,
                                     const QString &favoriteTitle, const QString &favoriteNote,
                                     const QString &favoriteText, const QString &favoriteFolder)
{
    const QUuid uuid = QUuid::createUuid();
    qDebug() << "FavoriteHelper::addFavorite: uuid=" << uuid << "bookId =" << bookId << "language =" << language
             << "selectedStartPosition =" << startSelectedPositionV << "selectedEndPosition =" << endSelectedPositionV
             << "favoriteTitle =" << favoriteTitle << "favoriteNote =" << favoriteNote
             << "favoriteFolder =" << favoriteFolder << "favoriteText:" << favoriteText;

    auto favorite = std::make_shared<Favorite>();
    favorite->setUuid(uuid);
    favorite->setFolderUuid(uuidOf(favoriteFolder));
    favorite->setBookId(bookId);
    favorite->setLanguage(language);
    favorite->setTitle(favoriteTitle);
    favorite->setNote(favoriteNote);
    favorite->setFavoriteText(favoriteText);
    favorite->setTimeOfChange(now());

    // References into the favourite itself: what is parsed, checked and converted below lands
    // directly in the record that gets stored.
    SelectedPosition &start = favorite->startSelectedPosition();
    SelectedPosition &end = favorite->endSelectedPosition();
    QString startHtml;
    QString endHtml;
    selectedPositionFromVariant(startSelectedPositionV, start, startHtml);
    selectedPositionFromVariant(endSelectedPositionV, end, endHtml);
    qDebug() << "\nstartSelectedPosition:" << start << "html:" << startHtml << "\nendSelectedPosition:" << end
             << "html:" << endHtml;

    // Offsets can be compared only within one section, since each counts from the start of its own
    // HTML. For a selection over two sections the end may well have the smaller offset.
    const bool oneSection = start.sectionCode() == end.sectionCode();
    checkSectionSlug(language, bookId, start);
    if (oneSection) {
        // An empty or reversed selection is refused: start 120 with end 120 fails, end 121 passes.
        // This works on the offsets as reported, before the conversion below.
        if (end.offset() <= start.offset()) {
            qWarning("ERROR 0x858f96f2");
            throw Exception(tr("Не удалось создать закладку"));
        }
        // The start's slug has just been checked for this same section, so a second lookup is
        // spared.
        end.setSectionSlug(start.sectionSlug());
    } else {
        checkSectionSlug(language, bookId, end);
    }

    qDebug("processSelected...");
    // Each offset is converted with the HTML of its own end, and -1 means that no position was
    // found. The user sees the same message for either end; the code in the log tells which one
    // failed.
    const int startOffset = KestrovaText::getAbsolutePosition(startHtml, start.offset());
    if (startOffset == -1) {
        qWarning("ERROR 0x858f961c");
        throw Exception(tr("Не удалось создать закладку"));
    }
    const int endOffset = KestrovaText::getAbsolutePosition(endHtml, end.offset());
    if (endOffset == -1) {
        qWarning("ERROR 0x858f961d");
        throw Exception(tr("Не удалось создать закладку"));
    }
    // The absolute offsets replace the reported ones only after both conversions have succeeded.
    // From here on the reported offsets are gone, so nothing that needs them may be moved below.
    start.setOffset(startOffset);
    end.setOffset(endOffset);
    qDebug() << "oneSection =" << (oneSection ? "true" : "false") << start << end;

    // The favourite and its journal entry stand or fall together: a favourite without the entry
    // would not reach the account sync, and an entry without the favourite would announce an item
    // that is not there.
    DBTransaction transaction(m_db);
    m_db->insertFavorite(*favorite);
    m_db->upsertFavoriteToSync(FavoriteItemSync(uuid, FavoriteSyncAction::Upsert));
    transaction.commit();
    emit favoritesAdded({favorite});
}

void FavoriteHelper::updateFavorite(const QString &favoriteUuid, const QString &favoriteTitle,
                                    const QString &favoriteNote, const QString &favoriteFolder)
{
    try {
        updateFavoriteImpl(favoriteUuid, favoriteTitle, favoriteNote, favoriteFolder);
    } catch (const std::exception &e) {
        showError(e);
    }
}

// Compares the request with the stored favourite and writes just the fields that differ. A request
// that changes nothing leaves the time of change, the journal and the listeners alone.
void FavoriteHelper::updateFavoriteImpl(const QString &favoriteUuid, const QString &favoriteTitle,
                                        const QString &favoriteNote, const QString &favoriteFolder)
{
    qDebug() << "FavoriteHelper::updateFavorite: favoriteUuid =" << favoriteUuid << "favoriteTitle =" << favoriteTitle
             << "favoriteNote =" << favoriteNote << "favoriteFolder =" << favoriteFolder;
    const QUuid uuid = QUuid::fromString(favoriteUuid);
    // QUuid::fromString gives the null uuid for malformed text as well as for empty text, so this
    // one check covers both.
    if (uuid.isNull())
        throw Exception("ERROR 0xF1477494");
    const std::shared_ptr<Favorite> before =
        m_db->selectFavorite(uuid, KestrovaDB::SelectFavorites(KestrovaDB::SelectTitle | KestrovaDB::SelectNote));

    const QUuid folder = uuidOf(favoriteFolder);
    const bool folderChanged = folder != before->folderUuid();
    // An absent title is not equal to an empty one: saving an empty title over a missing one
    // counts as a change. The note below behaves the same way.
    const bool titleChanged = before->title() != favoriteTitle;
    const bool noteChanged = before->note() != favoriteNote;
    if (!folderChanged && !titleChanged && !noteChanged) {
        qDebug("FavoriteHelper::updateFavorite: not changed");
        return;
    }

    KestrovaDB::UpdateFavoriteData data;
    // Based on the stored stamp, so the edit is newer than the version it was made from even when
    // this device's clock runs behind.
    data.timeOfChange = timeOfChangeAfter(before->timeOfChange());
    if (folderChanged)
        data.catalogUuid = folder;
    if (titleChanged)
        data.title = favoriteTitle;
    if (noteChanged)
        data.note = favoriteNote;
    {
        // The inner block ends the transaction object's life before the signal goes out, so slots
        // run outside it.
        DBTransaction transaction(m_db);
        m_db->updateFavorite(uuid, data);
        m_db->journalFavoriteChange(uuid);
        transaction.commit();
    }

    // Edits a copy, because listeners receive both states and the stored one must stay as it was
    // read.
    auto after = std::make_shared<Favorite>(*before);
    after->setFolderUuid(folder);
    after->setTitle(favoriteTitle);
    after->setNote(favoriteNote);
    emit favoritesChanged({ChangedFavorite{before, after}});
}

void FavoriteHelper::deleteFavorite(const QString &favoriteUuid)
{
    try {
        const QUuid uuid = QUuid::fromString(favoriteUuid);
        DBTransaction transaction(m_db);
        // Read before the deletion, since the signal hands the record to listeners that need its
        // book and positions to find what to take down.
        const std::shared_ptr<const Favorite> favorite = m_db->selectFavorite(uuid, KestrovaDB::SelectFavorites());
        m_db->deleteFavorite(uuid);
        m_db->upsertFavoriteToSync(FavoriteItemSync(uuid, FavoriteSyncAction::Delete));
        transaction.commit();
        emit favoritesDeleted({favorite});
    } catch (const std::exception &e) {
        showError(e);
    }
}

void FavoriteHelper::deleteBookFavorites(int bookId, KestrovaConstants::Language language)
{
    try {
        deleteBookFavoritesImpl(bookId, language);
    } catch (const std::exception &e) {
        showError(e);
    }
}

// Deletes all favourites of one book in one language as a single transaction and a single signal,
// so listeners refresh once and not once for each favourite.
void FavoriteHelper::deleteBookFavoritesImpl(int bookId, KestrovaConstants::Language language)
{
    qDebug() << "FavoriteHelper::deleteBookFavorites: bookId =" << bookId << "language =" << language;
    const std::vector<std::shared_ptr<Favorite>> favorites = m_db->selectFavorites(bookId, language);
    qDebug("FavoriteHelper::deleteBookFavorites: found %d favorites", int(favorites.size()));
    // Nothing to delete is no failure.
    if (favorites.empty())
        return;
    // The same list drives the deletion and the journal, so the two cannot name different
    // favourites.
    std::vector<QUuid> uuids;
    for (const std::shared_ptr<Favorite> &favorite : favorites)
        uuids.push_back(favorite->uuid());
    DBTransaction transaction(m_db);
    m_db->deleteFavorites(uuids);
    m_db->upsertFavoritesToSync(uuids, FavoriteSyncAction::Delete);
    transaction.commit();
    emit favoritesDeleted(FavoriteConstArray(favorites.begin(), favorites.end()));
}

// --- folders -------------------------------------------------------------------------------------------

std::shared_ptr<FavoriteFolder> FavoriteHelper::createFolder(const QUuid &parentUuid, const QString &name)
{
    // A null parent puts the folder at the top level. The record returned is the same object the
    // listeners receive. Nothing is caught here: a failed write throws to the caller, and no
    // signal is sent.
    auto folder = std::make_shared<FavoriteFolder>();
    folder->setUuid(QUuid::createUuid());
    folder->setName(name);
    folder->setParentUuid(parentUuid);
    folder->setTimeOfChange(now());
    DBTransaction transaction(m_db);
    m_db->insertFavoriteFolder(*folder);
    m_db->upsertFavoriteFolderToSync(FavoriteItemSync(folder->uuid(), FavoriteSyncAction::Upsert));
    transaction.commit();
    emit favoriteFoldersAdded({folder});
    return folder;
}

void FavoriteHelper::renameFolder(const QString &favoriteFolderUuid, const QString &newName)
{
    try {
        qDebug() << "FavoriteHelper::renameFolder: favoriteFolderUuid =" << favoriteFolderUuid
                 << "newName =" << newName;
        renameFolder(QUuid::fromString(favoriteFolderUuid), newName);
    } catch (const std::exception &e) {
        showError(e);
    }
}

std::shared_ptr<FavoriteFolder> FavoriteHelper::renameFolder(const QUuid &folderUuid, const QString &newName)
{
    // Read now, not taken from a view: a run may have applied another device's move since the view read it.
    const std::shared_ptr<FavoriteFolder> folder = m_db->selectFavoriteFolder(folderUuid);
    // An unchanged name must not be written: a fresh time of change would let this copy win over a
    // real edit made on another device.
    if (folder->name() == newName) {
        qDebug("FavoriteHelper::renameFolder: not changed");
        return folder;
    }
    folder->setName(newName);
    updateFavoriteFolder(folder);
    return folder;
}

// Stamps the caller's own object, so after success it carries the time that was stored. Since the
// whole record is written, any outdated field in it would overwrite the newer one in the database.
void FavoriteHelper::updateFavoriteFolder(const std::shared_ptr<FavoriteFolder> &folder)
{
    const qint64 previous = folder->timeOfChange();
    // Stamped after the stored version even when the caller's record is older than it.
    qint64 stored = previous;
    // A folder that is not stored has no stamp to read, and the caller's own is used. Otherwise
    // the later of the two counts: a record stamped 100, a stored 250 and a clock at 200 give 251.
    if (m_db->hasFavoriteFolder(folder->uuid()))
        stored = std::max(stored, m_db->selectFavoriteFolder(folder->uuid())->timeOfChange());
    folder->setTimeOfChange(timeOfChangeAfter(stored));
    try {
        {
            DBTransaction transaction(m_db);
            m_db->updateFavoriteFolder(*folder);
            m_db->journalFavoriteFolderChange(folder->uuid());
            transaction.commit();
        }
        emit favoriteFoldersChanged({folder});
    } catch (...) {
        // Puts the old stamp back, so that after a failure the caller does not hold a record with
        // a time of change that was not stored.
        folder->setTimeOfChange(previous);
        throw;
    }
}

void FavoriteHelper::removeFolder(const QString &favoriteFolderUuid)
{
    try {
        removeFolder(QUuid::fromString(favoriteFolderUuid));
    } catch (const std::exception &e) {
        showError(e);
    }
}

void FavoriteHelper::removeFolder(const QUuid &folderUuid)
{
    // The null uuid is the parent of every top-level folder: walking it would delete everything.
    if (folderUuid.isNull())
        throw Exception(tr("Папка избранного не найдена"));

    // Opened before the walk, so that the tree is read and deleted within the same transaction.
    DBTransaction transaction(m_db);
    std::vector<QUuid> folderUuids{folderUuid};
    std::vector<QUuid> favoriteUuids;
    // The vector is both the result and the queue: children are appended and visited later by the
    // same loop. For A holding B and C, with D in B, it grows from A to A, B, C and then A, B, C,
    // D.
    for (size_t i = 0; i < folderUuids.size(); ++i) {
        // A copy, not a reference: push_back below may reallocate the vector and leave a reference
        // dangling. The loop counts by index for the same reason.
        const QUuid current = folderUuids[i];
        for (const QUuid &child : m_db->selectFavoriteFolderUuids(current))
            folderUuids.push_back(child);
        for (const QUuid &favorite : m_db->selectFavoriteUuidsByFolder(current))
            favoriteUuids.push_back(favorite);
    }
    FavoriteConstArray favorites;
    if (!favoriteUuids.empty()) {
        // The records are fetched while they still exist, for the signal after the commit. The
        // folders below are read before their deletion likewise.
        const auto selected = m_db->selectFavorites(favoriteUuids, KestrovaDB::SelectFavorites());
        favorites.assign(selected.begin(), selected.end());
        m_db->deleteFavorites(favoriteUuids);
        m_db->upsertFavoritesToSync(favoriteUuids, FavoriteSyncAction::Delete);
    }
    const auto selectedFolders = m_db->selectFavoriteFolders(std::optional<std::vector<QUuid>>(folderUuids));
    const FavoriteFolderConstArray folders(selectedFolders.begin(), selectedFolders.end());
    m_db->deleteFavoriteFolders(folderUuids);
    m_db->upsertFavoriteFoldersToSync(folderUuids, FavoriteSyncAction::Delete);
    transaction.commit();
    // Favourites are announced before folders, so a listener has dropped the contents by the time
    // it hears that the folder is gone. An empty list sends no signal.
    if (!favorites.empty())
        emit favoritesDeleted(favorites);
    if (!folders.empty())
        emit favoriteFoldersDeleted(folders);
}

// --- folder-name search --------------------------------------------------------------------------------

void FavoriteHelper::search(const QString &text)
{
    // Held through the whole query, so searchResult and resetSearch wait until a running search
    // has finished.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Dropped first: if the query throws, readers find no result instead of the one for the
    // previous text.
    m_searchResult.reset();
    auto result = std::make_shared<SearchResust>();
    // A database connection belongs to the thread that opened it, so m_db cannot be used when the
    // search runs on another thread.
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    result->folders = db->selectFavoriteFolders(KestrovaText::getLanguage(text), DBNormalizedText(text));
    m_searchResult = result;
}

void FavoriteHelper::resetSearch()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_searchResult.reset();
}

std::shared_ptr<FavoriteHelper::SearchResust> FavoriteHelper::searchResult()
{
    // Hands out a shared pointer copied under the lock. A reader keeps its result alive even if a
    // reset or a new search replaces it meanwhile.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_searchResult;
}
