#include "favorites/FavoritesSyncApi.h"

#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "favorites/FavoritesImportData.h"
#include "update/UpdateConnectionRetry.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtDebug>

#include <cmath>
#include <limits>

namespace {

const QString g_uuid = QStringLiteral("uuid");
const QString g_uuids = QStringLiteral("uuids");
const QString g_timeOfChange = QStringLiteral("timeOfChange");
const QString g_data = QStringLiteral("data");
const QString g_name = QStringLiteral("name");
const QString g_parentUuid = QStringLiteral("parentUuid");
const QString g_folders = QStringLiteral("folders");
const QString g_item = QStringLiteral("item");
const QString g_bookId = QStringLiteral("bookId");
const QString g_startSelectedPosition = QStringLiteral("startSelectedPosition");
const QString g_endSelectedPosition = QStringLiteral("endSelectedPosition");
const QString g_favoriteText = QStringLiteral("favoriteText");
const QString g_folderUuid = QStringLiteral("folderUuid");
const QString g_language = QStringLiteral("language");
const QString g_note = QStringLiteral("note");
const QString g_title = QStringLiteral("title");
const QString g_status = QStringLiteral("status");
const QString g_deviceId = QStringLiteral("device_id");
const QString g_startedTime = QStringLiteral("started_time");
const QString g_completedTime = QStringLiteral("completed_time");

const QString g_statusNotFound = QStringLiteral("STATUS_NOT_FOUND");
const QString g_foldersNotFound = QStringLiteral("FAVORITES_FOLDERS_NOT_FOUND");
const QString g_itemsNotFound = QStringLiteral("FAVORITES_ITEMS_NOT_FOUND");

const char *const g_startMismatch = "ERRPR 0xA74C7942";
const char *const g_completeMismatch = "ERRPR 0xA74C7943";

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

QJsonValue uuidOrNull(const QUuid &uuid)
{
    return uuid.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(uuidText(uuid));
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray uuidsBody(const std::vector<QUuid> &uuids)
{
    QJsonArray array;
    for (const QUuid &uuid : uuids)
        array.append(uuidText(uuid));
    return compact(QJsonObject{{g_uuids, array}});
}

// A JSON number truncated towards zero; whole numbers beyond a double's exact range keep every digit.
qint64 truncatedNumber(const QJsonValue &value)
{
    const double number = value.toDouble();
    if (number >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (number <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return value.toInteger(qint64(std::trunc(number)));
}

// Braces are accepted; a text that gives no uuid gives the null one.
QUuid uuidFromValue(const QJsonValue &value)
{
    return QUuid::fromString(value.toString());
}

QJsonObject parseDataText(const QJsonValue &data, const QString &parseErrorPrefix, const char *notObject)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw Exception(parseErrorPrefix + error.errorString());
    if (!document.isObject())
        throw Exception(notObject);
    return document.object();
}

void getSelectedPosition(const QJsonObject &object, const QString &key, SelectedPosition &position)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        throw Exception(QStringLiteral("Get favorite selected position error(%1) 0xD5417891").arg(key));
    FavoritesImportData::selectedPositionFromJson(found.value(), position);
}

} // namespace

FavoritesSyncApi::FavoritesSyncApi(KestrovaAPI *api, QObject *parent)
    : IFavoritesSyncApi(parent)
    , m_api(api)
{
    connect(m_api, &KestrovaAPI::received, this, &FavoritesSyncApi::onReceived);
}

FavoritesSyncApi::~FavoritesSyncApi() = default;

void FavoritesSyncApi::setPending(int requestId, SuccessHandler success, ErrorHandler error)
{
    m_requestId = requestId;
    m_onSuccess = std::move(success);
    m_onError = std::move(error);
}

// --- requests ---------------------------------------------------------------------------------------------

void FavoritesSyncApi::getFavoritesSyncStatus()
{
    setPending(
        m_api->get(QStringLiteral("/favorites/status/get")),
        [this] { emit getFavoritesSyncStatusFinished(dataToSyncStatusInfo(dataToArray())); },
        [this](const QString &error) {
            if (replyCodeIs(g_statusNotFound))
                emit getFavoritesSyncStatusFinished(SyncStatusInfo());
            else
                emit getFavoritesSyncStatusError(error);
        });
}

void FavoritesSyncApi::startSynchronization()
{
    setPending(
        m_api->post(QStringLiteral("/favorites/status/started"), QByteArray(), KestrovaAPI::applicationJson),
        [this] {
            const SyncStatusInfo info = dataToSyncStatusInfo(dataToArray());
            // Another installation may have started a run at the same moment: the run is ours only when the
            // server names this one.
            if (info.status == Started && info.deviceId == m_api->deviceId()) {
                emit startSynchronizationFinished();
            } else {
                qWarning("%s", g_startMismatch);
                emit startSynchronizationError(QString::fromLatin1(g_startMismatch));
            }
        },
        [this](const QString &error) { emit startSynchronizationError(error); });
}

void FavoritesSyncApi::completeSynchronization(const std::optional<qint64> &completedTime)
{
    qDebug() << "FavoritesSyncApi::completeSynchronization: completedTime:" << completedTime.value_or(-1);
    const QJsonValue time = completedTime ? QJsonValue(*completedTime) : QJsonValue(QJsonValue::Null);
    setPending(
        m_api->post(QStringLiteral("/favorites/status/completed"), compact(QJsonObject{{"completedTime", time}}),
                    KestrovaAPI::applicationJson),
        [this] {
            const SyncStatusInfo info = dataToSyncStatusInfo(dataToArray());
            if (info.status == Completed) {
                emit completeSynchronizationFinished(info);
            } else {
                qWarning("%s", g_completeMismatch);
                emit completeSynchronizationError(QString::fromLatin1(g_completeMismatch));
            }
        },
        [this](const QString &error) { emit completeSynchronizationError(error); });
}

void FavoritesSyncApi::setSynchronizationError(const QString &message)
{
    setPending(m_api->post(QStringLiteral("/favorites/status/error"), compact(QJsonObject{{"message", message}}),
                           KestrovaAPI::applicationJson),
               [this] { emit setSynchronizationErrorFinished(); },
               [this](const QString &) { emit setSynchronizationErrorFinished(); });
}

void FavoritesSyncApi::getTimeOfChangeInfo(const QString &path, const QString &notFoundCode,
                                           void (IFavoritesSyncApi::*finished)(const FavoriteTimeOfChangeInfoMap &),
                                           void (IFavoritesSyncApi::*failed)(const QString &))
{
    setPending(
        m_api->get(path), [this, finished] { emit(this->*finished)(timeOfChangeInfoMapFromArray(dataToArray())); },
        [this, notFoundCode, finished, failed](const QString &error) {
            if (replyCodeIs(notFoundCode))
                emit(this->*finished)(FavoriteTimeOfChangeInfoMap());
            else
                emit(this->*failed)(error);
        });
}

void FavoritesSyncApi::getFolderModificationTimeInfo()
{
    getTimeOfChangeInfo(QStringLiteral("/favorites/folders/get-time-info"), g_foldersNotFound,
                        &IFavoritesSyncApi::getFolderModificationTimeInfoFinished,
                        &IFavoritesSyncApi::getFolderModificationTimeInfoError);
}

void FavoritesSyncApi::getFavoriteModificationTimeInfo()
{
    getTimeOfChangeInfo(QStringLiteral("/favorites/items/get-time-info"), g_itemsNotFound,
                        &IFavoritesSyncApi::getFavoriteModificationTimeInfoFinished,
                        &IFavoritesSyncApi::getFavoriteModificationTimeInfoError);
}

void FavoritesSyncApi::getFolders(const std::vector<QUuid> &uuids)
{
    setPending(
        m_api->post(QStringLiteral("/favorites/folders/get"), uuidsBody(uuids), KestrovaAPI::applicationJson),
        [this] { emit getFoldersFinished(foldersFromJson(dataToArray())); },
        [this](const QString &error) { emit getFoldersError(error); });
}

void FavoritesSyncApi::addFolders(const FavoriteFolderConstArray &folders)
{
    QJsonArray items;
    for (const auto &folder : folders)
        items.append(toItem(*folder));
    setPending(m_api->post(QStringLiteral("/favorites/folders/add"), compact(QJsonObject{{g_folders, items}}),
                           KestrovaAPI::applicationJson),
               [this] { emit addFoldersFinished(); }, [this](const QString &error) { emit addFoldersError(error); });
}

void FavoritesSyncApi::updateFolders(const FavoriteFolderConstArray &folders)
{
    QJsonArray items;
    for (const auto &folder : folders)
        items.append(toItem(*folder));
    setPending(m_api->post(QStringLiteral("/favorites/folders/update"), compact(QJsonObject{{g_folders, items}}),
                           KestrovaAPI::applicationJson),
               [this] { emit updateFoldersFinished(); },
               [this](const QString &error) { emit updateFoldersError(error); });
}

void FavoritesSyncApi::deleteFolders(const std::vector<QUuid> &uuids)
{
    setPending(m_api->deleteResource(QStringLiteral("/favorites/folders/delete"), uuidsBody(uuids),
                                     KestrovaAPI::applicationJson),
               [this] { emit deleteFoldersFinished(); },
               [this](const QString &error) { emit deleteFoldersError(error); });
}

void FavoritesSyncApi::getFavorite(const QUuid &uuid)
{
    setPending(m_api->get(QStringLiteral("/favorites/items/get/") + uuidText(uuid)),
               [this] { emit getFavoriteFinished(favoriteFromItem(dataToObject())); },
               [this](const QString &error) { emit getFavoriteError(error); });
}

void FavoritesSyncApi::addFavorite(const std::shared_ptr<const Favorite> &favorite)
{
    // Built before anything changes: a favourite that cannot be written leaves the pending request alone.
    const QByteArray body = compact(QJsonObject{{g_item, toItem(*favorite)}});
    setPending(m_api->post(QStringLiteral("/favorites/items/add"), body, KestrovaAPI::applicationJson),
               [this] { emit addFavoriteFinished(); }, [this](const QString &error) { emit addFavoriteError(error); });
}

void FavoritesSyncApi::updateFavorite(const std::shared_ptr<const Favorite> &favorite)
{
    const QByteArray body = compact(QJsonObject{{g_item, toItem(*favorite)}});
    setPending(m_api->post(QStringLiteral("/favorites/items/update"), body, KestrovaAPI::applicationJson),
               [this] { emit updateFavoriteFinished(); },
               [this](const QString &error) { emit updateFavoriteError(error); });
}

void FavoritesSyncApi::deleteFavorites(const std::vector<QUuid> &uuids)
{
    setPending(m_api->deleteResource(QStringLiteral("/favorites/items/delete"), uuidsBody(uuids),
                                     KestrovaAPI::applicationJson),
               [this] { emit deleteFavoritesFinished(); },
               [this](const QString &error) { emit deleteFavoritesError(error); });
}

// --- answers ----------------------------------------------------------------------------------------------

void FavoritesSyncApi::onReceived(int requestId)
{
    if (m_requestId == -1 || requestId != m_requestId)
        return;
    m_requestId = -1;
    // A slot of the signal emitted below may start the next request and so replace the handlers while
    // one of them runs: run copies.
    const SuccessHandler onSuccess = m_onSuccess;
    const ErrorHandler onError = m_onError;
    m_turnedAway.reset();
    try {
        m_result = m_api->getResult(requestId);
        if (!m_result)
            throw Exception("Api getResult error");
        if (m_result->isSuccess()) {
            onSuccess();
        } else {
            // Read as the library update reads it: without a wait that can be read, the usual one.
            if (const std::optional<int> wait = rateLimitDelay(m_result->reply(), QDateTime::currentMSecsSinceEpoch(),
                                                               int(retryAfterFallback().count())))
                m_turnedAway = std::chrono::milliseconds(*wait);
            const QString text = m_result->getErrorText();
            qWarning("FavoritesSyncApi::onReceived: Error: code=%s; text: %s", qUtf8Printable(m_result->getCode()),
                     qUtf8Printable(text));
            onError(QStringLiteral("Response error: ") + text);
        }
    } catch (const std::exception &e) {
        qWarning("FavoritesSyncApi::onReceived: Error: %s", e.what());
        emit unknownError(QString::fromUtf8(e.what()));
    }
    m_api->removeResult(requestId);
    m_result = nullptr;
}

bool FavoritesSyncApi::replyCodeIs(const QString &code) const
{
    return m_result && m_result->getCode() == code;
}

QJsonObject FavoritesSyncApi::dataToObject() const
{
    if (!m_result)
        throw Exception("ERROR 0xF5479427");
    const QJsonValue data = m_result->getData();
    if (!data.isObject())
        throw Exception("ERROR 0xF5479428");
    return data.toObject();
}

QJsonArray FavoritesSyncApi::dataToArray() const
{
    if (!m_result)
        throw Exception("ERROR 0xF5479429");
    const QJsonValue data = m_result->getData();
    if (!data.isArray())
        throw Exception("ERROR 0xF5479430");
    return data.toArray();
}

// --- JSON forms -------------------------------------------------------------------------------------------

IFavoritesSyncApi::SyncStatus FavoritesSyncApi::statusFromString(const QString &text)
{
    if (text == QLatin1String("error"))
        return Error;
    if (text == QLatin1String("started"))
        return Started;
    if (text == QLatin1String("completed"))
        return Completed;
    qWarning("Unknown favorites sync status: %s", qUtf8Printable(text));
    return Invalid;
}

IFavoritesSyncApi::SyncStatusInfo FavoritesSyncApi::dataToSyncStatusInfo(const QJsonArray &array)
{
    if (array.size() != 1)
        throw Exception("ERROR 0xF5479431");
    const QJsonValue element = array.first();
    if (!element.isObject() || element.toObject().isEmpty())
        throw Exception("ERROR 0xF5479432");
    const QJsonObject object = element.toObject();

    SyncStatusInfo info;
    info.status = statusFromString(object.value(g_status).toString());
    info.deviceId = object.value(g_deviceId).toString().toUtf8();
    const QJsonValue completed = object.value(g_completedTime);
    if (!completed.isUndefined() && !completed.isNull()) {
        if (const qint64 time = truncatedNumber(completed))
            info.favoritesSyncTime = time;
        else
            qWarning("FavoritesSyncApi::dataToSyncStatusInfo: get completed_time error");
    }
    const QJsonValue started = object.value(g_startedTime);
    if (!started.isUndefined() && !started.isNull()) {
        if (const qint64 time = truncatedNumber(started))
            info.startedTime = time;
        else
            qWarning("FavoritesSyncApi::dataToSyncStatusInfo: get started_time error");
    }
    return info;
}

FavoriteTimeOfChangeInfo FavoritesSyncApi::timeOfChangeInfoFromObject(const QJsonValue &value)
{
    if (!value.isObject())
        throw Exception("ERROR 0xFA477844");
    const QJsonObject object = value.toObject();
    const QUuid uuid = uuidFromValue(object.value(g_uuid));
    if (uuid.isNull())
        throw Exception("ERROR 0xFA477841");
    const auto time = object.constFind(g_timeOfChange);
    if (time == object.constEnd())
        throw Exception("ERROR 0xFA477843");
    if (!time.value().isDouble())
        throw Exception("ERROR 0xFA477842");
    return FavoriteTimeOfChangeInfo(uuid, truncatedNumber(time.value()));
}

FavoriteTimeOfChangeInfoMap FavoritesSyncApi::timeOfChangeInfoMapFromArray(const QJsonArray &array)
{
    FavoriteTimeOfChangeInfoMap infos;
    for (const QJsonValue &value : array) {
        const FavoriteTimeOfChangeInfo info = timeOfChangeInfoFromObject(value);
        infos.try_emplace(info.uuid(), info);
    }
    return infos;
}

std::shared_ptr<FavoriteFolder> FavoritesSyncApi::folderFromItem(const QJsonValue &value)
{
    if (!value.isObject())
        throw Exception("Get favorite folder error 0xC3417890");
    const QJsonObject item = value.toObject();
    auto folder = std::make_shared<FavoriteFolder>();
    const QUuid uuid = uuidFromValue(item.value(g_uuid));
    if (uuid.isNull())
        throw Exception("Get favorite folder uuid error 0xC3417891");
    folder->setUuid(uuid);
    const QJsonValue time = item.value(g_timeOfChange);
    if (!time.isDouble())
        throw Exception("Get favorite folder timeOfChange error 0xC3417892");
    folder->setTimeOfChange(truncatedNumber(time));
    const QJsonValue dataText = item.value(g_data);
    if (!dataText.isString())
        throw Exception("Get favorite folder data error 0xC3417893");
    const QJsonObject data = parseDataText(dataText, QStringLiteral("Get favorite folder data error(0xAB415193): "),
                                           "Get favorite folder data error 0xEB415194");
    const auto parent = data.constFind(g_parentUuid);
    if (parent == data.constEnd())
        throw Exception("Get favorite folder parentUuid error 0xC3417894");
    if (!parent.value().isNull()) {
        const QUuid parentUuid = uuidFromValue(parent.value());
        if (parentUuid.isNull())
            throw Exception("Get favorite folder parentUuid error 0xC3417895");
        folder->setParentUuid(parentUuid);
    }
    folder->setName(getString(data, g_name));
    return folder;
}

FavoriteFolderConstArray FavoritesSyncApi::foldersFromJson(const QJsonArray &array)
{
    FavoriteFolderConstArray folders;
    folders.reserve(array.size());
    for (const QJsonValue &value : array)
        folders.push_back(folderFromItem(value));
    return folders;
}

FavoritePtr FavoritesSyncApi::favoriteFromItem(const QJsonObject &item)
{
    auto favorite = std::make_shared<Favorite>();
    const QUuid uuid = uuidFromValue(item.value(g_uuid));
    if (uuid.isNull())
        throw Exception("Get favorite uuid error 0xFB417891");
    favorite->setUuid(uuid);
    const QJsonValue time = item.value(g_timeOfChange);
    if (!time.isDouble())
        throw Exception("Get favorite timeOfChange error 0xFB417892");
    favorite->setTimeOfChange(truncatedNumber(time));
    const QJsonValue dataText = item.value(g_data);
    if (!dataText.isString())
        throw Exception("Get favorite data error 0xFB417893");
    const QJsonObject data = parseDataText(dataText, QStringLiteral("Get favorite data error(0xFB415193): "),
                                           "Get favorite data error 0xFB415194");

    const auto folder = data.constFind(g_folderUuid);
    if (folder == data.constEnd())
        throw Exception("Get favorite folderUuid error 0xFB417894");
    if (!folder.value().isNull()) {
        const QUuid folderUuid = uuidFromValue(folder.value());
        if (folderUuid.isNull())
            throw Exception("Get favorite folderUuid error 0xFB417895");
        favorite->setFolderUuid(folderUuid);
    }
    const QJsonValue bookId = data.value(g_bookId);
    // A book id no book can have would otherwise wrap round into another book's.
    const qint64 bookNumber = bookId.isDouble() ? truncatedNumber(bookId) : 0;
    if (bookNumber < 1 || bookNumber > std::numeric_limits<int>::max())
        throw Exception("Get favorite bookId error 0xFB417896");
    favorite->setBookId(int(bookNumber));
    const QJsonValue language = data.value(g_language);
    if (!language.isString())
        throw Exception("Get favorite language error 0xFB417896");
    favorite->setLanguage(KestrovaConstants::languageFromShortString(language.toString()));
    getSelectedPosition(data, g_startSelectedPosition, favorite->startSelectedPosition());
    getSelectedPosition(data, g_endSelectedPosition, favorite->endSelectedPosition());
    favorite->setTitle(getString(data, g_title));
    favorite->setFavoriteText(getString(data, g_favoriteText));
    favorite->setNote(getStringOpt(data, g_note));
    return favorite;
}

QJsonObject FavoritesSyncApi::toItem(const QUuid &uuid, qint64 timeOfChange, const QJsonObject &data)
{
    return QJsonObject{
        {g_uuid, uuidText(uuid)},
        {g_timeOfChange, timeOfChange},
        {g_data, QString::fromUtf8(compact(data))},
    };
}

QJsonObject FavoritesSyncApi::toItem(const FavoriteFolder &folder)
{
    return toItem(folder.uuid(), folder.timeOfChange(),
                  QJsonObject{{g_name, folder.name()}, {g_parentUuid, uuidOrNull(folder.parentUuid())}});
}

QJsonObject FavoritesSyncApi::toItem(const Favorite &favorite)
{
    if (!favorite.title() || !favorite.favoriteText())
        throw Exception("ERROR 0x4F781473");
    const QJsonObject data{
        {g_bookId, favorite.bookId()},
        {g_endSelectedPosition, FavoritesImportData::selectedPositionToJson(favorite.endSelectedPosition())},
        {g_favoriteText, *favorite.favoriteText()},
        {g_folderUuid, uuidOrNull(favorite.folderUuid())},
        {g_language, KestrovaConstants::languageToShortString(favorite.language())},
        {g_note, favorite.note() ? QJsonValue(*favorite.note()) : QJsonValue(QJsonValue::Null)},
        {g_startSelectedPosition, FavoritesImportData::selectedPositionToJson(favorite.startSelectedPosition())},
        {g_title, *favorite.title()},
    };
    return toItem(favorite.uuid(), favorite.timeOfChange(), data);
}

QString FavoritesSyncApi::getString(const QJsonObject &object, const QString &key)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        throw Exception(QStringLiteral("Get favorite string error(%1) 0xD5417894").arg(key));
    if (found.value().isNull())
        throw Exception(QStringLiteral("Get favorite string error(%1) 0xD5417896").arg(key));
    if (!found.value().isString())
        throw Exception(QStringLiteral("Get favorite string error(%1) 0xD5417895").arg(key));
    return found.value().toString();
}

std::optional<QString> FavoritesSyncApi::getStringOpt(const QJsonObject &object, const QString &key)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        throw Exception(QStringLiteral("Get favorite string error(%1) 0xD5417892").arg(key));
    if (found.value().isNull())
        return std::nullopt;
    if (!found.value().isString())
        throw Exception(QStringLiteral("Get favorite string error(%1) 0xD5417893").arg(key));
    return found.value().toString();
}
