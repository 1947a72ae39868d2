#include "libraryservice/LibraryService.h"

#include "libraryservice/MultipartForm.h"
#include "libraryservice/ServiceStore.h"

#include "SampleLibrary.h"
#include "app/ApplicationIdentity.h"
#include "core/Exception.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using Reply = LibraryService::Reply;
using Method = QHttpServerRequest::Method;

// Also searched for in request headers after these are lower-cased, so both type names must stay
// in lower case.
const QByteArray jsonType = QByteArrayLiteral("application/json");
const QByteArray zipType = QByteArrayLiteral("application/zip");

Reply jsonReply(int status, const QJsonDocument &document)
{
    Reply reply;
    reply.status = status;
    reply.contentType = jsonType;
    reply.body = document.toJson(QJsonDocument::Compact);
    return reply;
}

// Undefined means "no data" and leaves the key out. An empty array or a JSON null still counts as
// data and is sent, so a client can tell an empty list from a bare acknowledgement.
Reply success(const QJsonValue &data = QJsonValue::Undefined)
{
    QJsonObject envelope{{"success", true}};
    if (!data.isUndefined())
        envelope.insert("data", data);
    return jsonReply(200, QJsonDocument(envelope));
}

// The keys "code" and "errors" appear only when they hold something. faultReply() leans on this
// when a fault carries no code of its own.
Reply failure(int status, const QString &message, const QString &code = QString(),
              const QJsonObject &errors = QJsonObject())
{
    QJsonObject envelope{{"success", false}, {"message", message}};
    if (!code.isEmpty())
        envelope.insert("code", code);
    if (!errors.isEmpty())
        envelope.insert("errors", errors);
    return jsonReply(status, QJsonDocument(envelope));
}

Reply noLibrary()
{
    return failure(503, QStringLiteral("Библиотека не загружена"), QStringLiteral("LIBRARY_UNAVAILABLE"));
}

Reply notFound()
{
    return failure(404, QStringLiteral("Не найдено"), QStringLiteral("NOT_FOUND"));
}

// Needed where deliver() writes the status line by hand, and as the default message of a status
// fault. A number outside the table gets the neutral word "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// English day and month names whatever the locale, as HTTP and RFC 2822 dates need them.
QByteArray englishDate(const QDateTime &time, const char *zone)
{
    // The format ends in a space, so the zone follows directly: "Mon, 01 Jan 2024 00:00:00 " +
    // "GMT". The time is turned to UTC first, which makes both "GMT" and "+0000" true for it.
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toLatin1() + zone;
}

QString methodName(Method method)
{
    switch (method) {
    case Method::Get: return QStringLiteral("GET");
    case Method::Post: return QStringLiteral("POST");
    case Method::Delete: return QStringLiteral("DELETE");
    case Method::Put: return QStringLiteral("PUT");
    default: return QStringLiteral("OTHER");
    }
}

bool isDecimal(const QString &text)
{
    // Eighteen digits stay below the qint64 maximum of 9223372036854775807, which has nineteen, so
    // toLongLong() cannot overflow after this test. Empty text, signs and spaces do not match.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    return digits.match(text).hasMatch();
}

// The uuid as the program writes it (lower case, no braces); braces are accepted on the way in.
QString normalisedUuid(const QJsonValue &value)
{
    // A value that is not a string gives empty text here, which parses to a null uuid and so to
    // the empty result that callers treat as invalid.
    const QUuid uuid = QUuid::fromString(value.toString());
    return uuid.isNull() ? QString() : uuid.toString(QUuid::WithoutBraces);
}

// JSON numbers are doubles here, so timeOfChange is exact up to 2^53.
QJsonObject itemJson(const ServiceStore::Item &item)
{
    return QJsonObject{{"uuid", item.uuid},
                       {"timeOfChange", static_cast<double>(item.timeOfChange)},
                       {"data", item.data}};
}

// Null unless the uuid, a numeric timeOfChange and a string data are all there. A value that is no
// object becomes an empty object and fails on the uuid.
std::optional<ServiceStore::Item> itemFrom(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const QString uuid = normalisedUuid(object.value("uuid"));
    const QJsonValue time = object.value("timeOfChange");
    const QJsonValue data = object.value("data");
    if (uuid.isEmpty() || !time.isDouble() || !data.isString())
        return std::nullopt;
    // A fraction is cut off, not rounded: 12.9 is stored as 12.
    return ServiceStore::Item{uuid, static_cast<qint64>(std::trunc(time.toDouble())), data.toString()};
}

// All or nothing: one malformed uuid refuses the whole list, so a request is not carried out in
// part. An empty array is valid and gives an empty list, which differs from null.
std::optional<QStringList> uuidsFrom(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList uuids;
    for (const QJsonValue &element : value.toArray()) {
        const QString uuid = normalisedUuid(element);
        if (uuid.isEmpty())
            return std::nullopt;
        uuids.append(uuid);
    }
    return uuids;
}

// The request's JSON object; an empty body counts as an empty object. Null with the answer to give otherwise.
std::optional<QJsonObject> jsonBody(const QHttpServerRequest &request, Reply *error)
{
    const QByteArray body = request.body();
    // Tested before the content type, so a POST without a body needs no Content-Type header.
    if (body.isEmpty())
        return QJsonObject();
    // A prefix test, which also accepts parameters after the type, as in "application/json;
    // charset=utf-8".
    if (!request.value("Content-Type").toLower().startsWith(jsonType)) {
        *error = failure(415, QStringLiteral("Тело запроса должно быть application/json"),
                         QStringLiteral("UNSUPPORTED_MEDIA_TYPE"));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = failure(400, QStringLiteral("Тело запроса не является объектом JSON"), QStringLiteral("BAD_REQUEST"));
        return std::nullopt;
    }
    return document.object();
}

// The errors object maps the field to a list of codes, for example {"uuids": ["invalid"]}, the
// same shape login() uses for its missing fields.
Reply invalidField(const QString &field)
{
    return failure(422, QStringLiteral("Неверные данные"), QStringLiteral("VALIDATION_ERROR"),
                   QJsonObject{{field, QJsonArray{QStringLiteral("invalid")}}});
}

// The clients get an array with a single object. Times that are not set are sent as JSON null
// instead of being left out, and the stored error message is not part of the answer.
QJsonArray statusArray(const ServiceStore::SyncStatus &status)
{
    auto optionalNumber = [](const std::optional<qint64> &value) {
        return value ? QJsonValue(static_cast<double>(*value)) : QJsonValue(QJsonValue::Null);
    };
    return QJsonArray{QJsonObject{{"status", status.status},
                                  {"device_id", QString::fromUtf8(status.deviceId)},
                                  {"started_time", optionalNumber(status.startedTime)},
                                  {"completed_time", optionalNumber(status.completedTime)}}};
}

// Another installation's run holds the account: its start is younger than the time after which the devices take
// a run as abandoned (seconds).
bool anotherRunUnderWay(const ServiceStore::SyncStatus &status, const QByteArray &device, qint64 now)
{
    constexpr qint64 abandonedAfterSeconds = 601;
    // With a start at 1000, the run still holds the account at 1600 (600 s) and no longer at 1601
    // (601 s). A status without a start time holds nothing, and a start time ahead of this clock
    // counts as young.
    return status.status == QLatin1String("started") && status.deviceId != device && status.startedTime
           && now - *status.startedTime < abandonedAfterSeconds;
}

// Reads an account's sync status, lets change alter it, stores it and answers it.
template <typename Change>
Reply changeSyncStatus(ServiceStore &store, int accountId, Change change)
{
    // An account that has no status yet begins with a default one, which the first change then
    // fills in.
    ServiceStore::SyncStatus status = store.syncStatus(accountId).value_or(ServiceStore::SyncStatus());
    // The change may return without touching anything. The old status is then stored again and
    // answered as it is, which is how a refused start shows the client who holds the account.
    change(status);
    store.setSyncStatus(accountId, status);
    return success(statusArray(status));
}

// The same archive with some entries edited: `edit` changes an entry's bytes in place and says whether it
// did. Empty when the archive cannot be read or no entry was edited.
QByteArray withEditedEntries(const QByteArray &archive,
                             const std::function<bool(const QString &name, QByteArray &data)> &edit)
{
    // QBuffer works on a non-const byte array, hence the copy; the caller's archive stays
    // untouched.
    QByteArray source = archive;
    QBuffer input(&source);
    QuaZip reader(&input);
    if (!reader.open(QuaZip::mdUnzip))
        return QByteArray();
    // All entries are read into memory before any is edited, because the result is a new archive
    // written from the start. The list keeps their order.
    QList<QPair<QString, QByteArray>> entries;
    for (bool more = reader.goToFirstFile(); more; more = reader.goToNextFile()) {
        QuaZipFile entry(&reader);
        if (!entry.open(QIODevice::ReadOnly))
            return QByteArray();
        entries.append({reader.getCurrentFileName(), entry.readAll()});
    }
    reader.close();

    bool edited = false;
    // The edit stands on the left of the "or" on purpose: with the operands swapped, the first
    // success would short-circuit the rest and later entries would stay unedited.
    for (auto &[name, data] : entries)
        edited = edit(name, data) || edited;
    // The empty result tells applyBodyFault() that the fault did not fit this archive, so it is
    // kept for a later answer.
    if (!edited)
        return QByteArray();

    QByteArray result;
    QBuffer output(&result);
    QuaZip writer(&output);
    // Entry names may go beyond ASCII; this has them written as UTF-8.
    writer.setUtf8Enabled(true);
    if (!writer.open(QuaZip::mdCreate))
        return QByteArray();
    for (const auto &[name, data] : entries) {
        QuaZipFile entry(&writer);
        QuaZipNewInfo info(name);
        // A fixed date instead of the present one, so the rewritten archive does not vary with the
        // moment it was made.
        info.dateTime = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
        if (!entry.open(QIODevice::WriteOnly, info) || entry.write(data) != data.size())
            return QByteArray();
        // Each entry must be closed before the next one is opened on the same writer.
        entry.close();
    }
    // Closing writes the archive's central directory into the buffer. Without it the result would
    // hold the entries but could not be opened as a zip.
    writer.close();
    return result;
}

// The first match of the pattern in an entry whose name begins with the prefix, replaced by what `replace`
// makes of the match.
bool editElement(const QString &name, QByteArray &data, QLatin1String prefix, const QRegularExpression &pattern,
                 const std::function<QString(const QString &)> &replace)
{
    // Returning false for a foreign name or for no match keeps withEditedEntries() from counting
    // the entry as edited.
    if (!name.startsWith(prefix))
        return false;
    QString text = QString::fromUtf8(data);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    // Match positions count UTF-16 units of the decoded text, not bytes, so the replacement is
    // made in the text and only then turned back to UTF-8. With Cyrillic text the two counts
    // differ.
    text.replace(match.capturedStart(), match.capturedLength(), replace(match.captured()));
    data = text.toUtf8();
    return true;
}

// The same archive with the catalogue record's id replaced; empty when the archive cannot be read.
QByteArray withBookId(const QByteArray &archive, int newId)
{
    static const QRegularExpression idElement(QStringLiteral("<id>[^<]*</id>"));
    return withEditedEntries(archive, [newId](const QString &name, QByteArray &data) {
        return editElement(name, data, QLatin1String("base"), idElement,
                           [newId](const QString &) { return QStringLiteral("<id>%1</id>").arg(newId); });
    });
}

// The same archive whose book files hold their first section twice, code and all.
QByteArray withDuplicateSection(const QByteArray &archive)
{
    // The lazy ".*?" ends at the first closing tag instead of the last one in the file, and the
    // dot option lets a section run over several lines.
    static const QRegularExpression section(QStringLiteral("<section>.*?</section>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return withEditedEntries(archive, [](const QString &name, QByteArray &data) {
        return editElement(name, data, QLatin1String("book_"), section,
                           [](const QString &found) { return found + found; });
    });
}

// The same archive whose book files name the given language, or none when it is empty.
QByteArray withBookLanguage(const QByteArray &archive, const QString &language)
{
    static const QRegularExpression element(QStringLiteral("<language>[^<]*</language>"));
    // The lambdas hold the language by reference; this works because withEditedEntries() runs them
    // before it returns.
    return withEditedEntries(archive, [&language](const QString &name, QByteArray &data) {
        return editElement(name, data, QLatin1String("book_"), element, [&language](const QString &) {
            return language.isEmpty() ? QString() : QStringLiteral("<language>%1</language>").arg(language);
        });
    });
}

// A book to mark changed: its id and the change time asked for (0 = the next second).
struct BookChange
{
    int id = 0;
    qint64 time = 0;
};

// Text that is not decimal is read as 0 and so fails the same range test as a real 0, which gives
// one error for both. The maximum is checked before callers cast to int: for an id, 2147483648 is
// refused instead of wrapping round.
qint64 wholeNumberFrom(const QString &text, const char *what, qint64 maximum)
{
    const QString trimmed = text.trimmed();
    const qint64 number = isDecimal(trimmed) ? trimmed.toLongLong() : 0;
    if (number < 1 || number > maximum)
        throw Exception(QStringLiteral("Changed book: %1 \"%2\" is not a whole number from 1 to %3")
                            .arg(QLatin1String(what), text, QString::number(maximum)));
    return number;
}

qint64 wholeNumberFrom(const QJsonValue &value, const char *what, qint64 maximum)
{
    // The -1 stands in for values that are not numbers and lies outside the range. A fraction such
    // as 1.5 differs from its truncated form and is refused, not cut.
    const double number = value.toDouble(-1);
    // Beyond 2^53 a double no longer holds every whole number, and the text form caps times there too.
    if (!value.isDouble() || number != std::trunc(number) || number < 1 || number > double(maximum))
        throw Exception(QStringLiteral("Changed book: \"%1\" must be a whole number from 1 to %2")
                            .arg(QLatin1String(what))
                            .arg(maximum));
    return static_cast<qint64>(number);
}

// The largest 32-bit int, since book ids are kept as int.
constexpr qint64 maximumBookId = 2147483647;
// 2^53 is 9007199254740992, the end of the range in which a double holds every whole number, so a
// time survives the trip through JSON unchanged.
constexpr qint64 maximumChangeTime = qint64(1) << 53;

// "ID" or "ID=TIME", the form of the command line and of a text body.
BookChange bookChangeFromText(const QString &text)
{
    // "12" gives one part and "12=500" two. "12=" also gives two, the second one empty, and is
    // refused as a bad time instead of being taken for a missing one.
    const QStringList parts = text.split('=');
    if (parts.size() > 2)
        throw Exception(QStringLiteral("Changed book: \"%1\" is not ID or ID=TIME").arg(text));
    BookChange change;
    change.id = static_cast<int>(wholeNumberFrom(parts.first(), "id", maximumBookId));
    // Without a time the field stays 0, which markBookChanged() turns into the next second. A
    // written "=0" is refused, as the range begins at 1.
    if (parts.size() == 2)
        change.time = wholeNumberFrom(parts.last(), "time", maximumChangeTime);
    return change;
}

// {"id": ID, "change_time": TIME}, the keys the control path answers with, so its list can be sent back.
BookChange bookChangeFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    if (!value.isObject() || !object.contains("id"))
        throw Exception("Changed book: each entry must be an object with \"id\"");
    // Unknown keys are refused so that a misspelt "change_time" does not quietly become "the next
    // second". "original_change_time" is accepted and ignored, because the control path puts it in
    // its own answers.
    for (const QString &key : object.keys()) {
        if (key != "id" && key != "change_time" && key != "original_change_time")
            throw Exception(QStringLiteral("Changed book: unknown key \"%1\"").arg(key));
    }
    BookChange change;
    change.id = static_cast<int>(wholeNumberFrom(object.value("id"), "id", maximumBookId));
    if (object.contains("change_time"))
        change.time = wholeNumberFrom(object.value("change_time"), "change_time", maximumChangeTime);
    return change;
}

} // namespace

// The demo accounts serve until setAccounts() replaces them.
LibraryService::LibraryService(QObject *parent) : QObject(parent), m_accounts(ServiceAccounts::demo()) {}

// Goes through stop() so that held connections are aborted while the members are still alive.
LibraryService::~LibraryService()
{
    stop();
}

// start() warns about unknown subscription levels only for the accounts present at that moment, so
// accounts set while the service runs are not checked until the next start.
void LibraryService::setAccounts(ServiceAccounts accounts)
{
    m_accounts = std::move(accounts);
}

// Only remembers the path. A store that is already open keeps its old one until start() sees the
// difference and opens another.
void LibraryService::setStatePath(const QString &path)
{
    m_statePath = path;
}

void LibraryService::setLibrary(std::shared_ptr<const SampleLibrary> library)
{
    m_library = std::move(library);
    // Cached bundles were built from the previous library. The marks in m_changedBooks are kept
    // and apply by id to the new one.
    m_bundles.clear();
}

QString LibraryService::glossariesArchivePath()
{
    return SampleLibrary::glossariesArchivePath();
}

QString LibraryService::glossariesMd5Path()
{
    return SampleLibrary::glossariesMd5Path();
}

// Holds the real port only while the service is listening; after stop() the port is 0.
QString LibraryService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// Returns the port in use, or 0 when listening failed. Calling it on a running service restarts
// that service.
quint16 LibraryService::start(quint16 port)
{
    stop();
    // A store opened earlier, for instance by a favourites call before the start, is kept if its
    // path is still the wanted one and dropped otherwise.
    if (m_store && m_storePath != m_statePath)
        m_store.reset();
    // Opened now because the handlers and checkAccess() use m_store directly instead of going
    // through store().
    store();
    m_server = std::make_unique<QHttpServer>();
    addRoutes();
    // With port 0 the system picks a free one, so the port that counts is the one listen()
    // returns.
    m_port = m_server->listen(QHostAddress::LocalHost, port);
    if (m_port == 0) {
        qWarning("LibraryService: cannot listen on 127.0.0.1:%d", port);
        m_server.reset();
    }
    // A bundle's manifest holds the URL of its archive, port included, so bundles made under an
    // earlier port would point to the wrong place.
    m_bundles.clear();
    // The library counts an unknown level as its lowest one; say so rather than hide books quietly.
    for (const ServiceAccount &account : m_accounts.accounts()) {
        if (!SampleLibrary::subscribeLevels().contains(account.subscribeLevel))
            qWarning("LibraryService: %s has the level \"%s\", which the library does not know; it is offered "
                     "the books of the lowest level", qPrintable(account.email), qPrintable(account.subscribeLevel));
    }
    return m_port;
}

// Ends the connections and the server, nothing more: faults, change marks, recorded requests and
// an open store are still there at the next start().
void LibraryService::stop()
{
    // The list holds guarded pointers, which turn null when a client has gone and its socket is
    // destroyed. The others are aborted, since unsent bytes of a stalled or endless answer are not
    // worth waiting for.
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_heldSockets)) {
        if (socket)
            socket->abort();
    }
    m_heldSockets.clear();
    m_server.reset();
    m_port = 0;
}

// Opens the store on first use, so the status and favourites accessors also work before start().
// The path used is noted for the comparison start() makes.
ServiceStore &LibraryService::store() const
{
    if (!m_store) {
        m_store = std::make_unique<ServiceStore>(m_statePath);
        m_storePath = m_statePath;
    }
    return *m_store;
}

std::optional<ServiceStore::SyncStatus> LibraryService::syncStatus(int accountId) const
{
    return store().syncStatus(accountId);
}

void LibraryService::setSyncStatus(int accountId, const ServiceStore::SyncStatus &status)
{
    store().setSyncStatus(accountId, status);
}

QList<ServiceStore::Item> LibraryService::favoriteFolders(int accountId) const
{
    return store().items(accountId, ServiceStore::ItemTable::Folders);
}

// Writes to the same store as the HTTP paths, but without the checks of jsonBody() and itemFrom():
// the caller answers for well-formed uuids.
void LibraryService::putFavoriteFolders(int accountId, const QList<ServiceStore::Item> &folders)
{
    store().upsertItems(accountId, ServiceStore::ItemTable::Folders, folders);
}

QList<ServiceStore::Item> LibraryService::favorites(int accountId) const
{
    return store().items(accountId, ServiceStore::ItemTable::Favorites);
}

// Order matters: where several faults of one phase match a path, findFault() takes the one added
// first.
void LibraryService::addFault(const ServiceFault &fault)
{
    m_faults.append(fault);
}

void LibraryService::addFault(const QString &text)
{
    addFault(ServiceFault::fromText(text));
}

void LibraryService::clearFaults()
{
    m_faults.clear();
}

// Everything is checked before anything is changed, so an exception leaves the earlier marks in
// force. Returns the time really used, which differs from the argument when that was 0.
qint64 LibraryService::markBookChanged(int bookId, qint64 changeTime)
{
    if (!m_library)
        throw Exception(QStringLiteral("Changed book: no library to mark book %1 in").arg(bookId));
    if (changeTime < 0)
        throw Exception(QStringLiteral("Changed book: the change time of book %1 is negative").arg(bookId));
    // Kept in a named list so that begin() and end() below belong to the same container.
    const QList<SampleBook> books = m_library->books();
    if (std::none_of(books.begin(), books.end(), [bookId](const SampleBook &book) { return book.id == bookId; }))
        throw Exception(QStringLiteral("Changed book: no book %1 in the library").arg(bookId));
    // A client keeps the second of its changed-list request and next asks for changes after it; a change
    // stamped with that same second would go unseen, so a change made now counts from the next second.
    if (changeTime == 0)
        changeTime = QDateTime::currentSecsSinceEpoch() + 1;
    // A second mark for the same book replaces the first, even with an earlier time.
    m_changedBooks.insert(bookId, changeTime);
    // The bundle's manifest carries the latest change time.
    m_bundles.clear();
    return changeTime;
}

qint64 LibraryService::markBookChanged(const QString &text)
{
    const BookChange change = bookChangeFromText(text.trimmed());
    return markBookChanged(change.id, change.time);
}

// The books fall back to the change times of the library itself, and the cached bundles go because
// their manifests were made with the marked ones.
void LibraryService::clearChangedBooks()
{
    m_changedBooks.clear();
    m_bundles.clear();
}

void LibraryService::setAppUpdate(const QString &version, const QString &url)
{
    m_appUpdateVersion = version;
    m_appUpdateUrl = url;
}

QString LibraryService::appUpdateUrl() const
{
    // An empty URL means the service's own release page. It is put together on each call because
    // the port may change between starts.
    return m_appUpdateUrl.isEmpty() ? baseUrl() + QStringLiteral("/app-update/release/linux") : m_appUpdateUrl;
}

// Needs a library; the callers test m_library first. Both the book list and the bundles are drawn
// from it, so a mark shows in both.
QList<SampleBook> LibraryService::offeredBooksChangedAfter(qint64 time, const QString &accountLevel) const
{
    QList<SampleBook> result;
    // Iterates by value because the change time is overwritten; the shared library stays as it is.
    for (SampleBook book : m_library->books()) {
        // A mark wins over the library's own time in either direction. A book of time 100 marked
        // 500 appears for a client asking after 300, and one marked 50 vanishes for a client
        // asking after 60.
        book.changeTime = m_changedBooks.value(book.id, book.changeTime);
        // Strictly later: a book whose change time equals the asked time is left out, which is why
        // markBookChanged() stamps with the next second.
        if (book.changeTime > time && SampleLibrary::isOffered(book, accountLevel))
            result.append(book);
    }
    return result;
}

void LibraryService::addRoute(const QString &rule, int methods, Access access, Handler handler)
{
    // A known path asked with another method does not match its route and ends in the fallback
    // handler set in addRoutes().
    m_server->route(rule, QHttpServerRequest::Methods::fromInt(methods),
                    [this, access, handler](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                        serve(request, std::move(responder), access, handler, QString());
                    });
}

void LibraryService::addArgumentRoute(const QString &rule, int methods, Access access, Handler handler)
{
    // The text matched by "<arg>" comes first, then the request and the responder; QHttpServer
    // expects the callback's parameters in this order.
    m_server->route(rule, QHttpServerRequest::Methods::fromInt(methods),
                    [this, access, handler](const QString &argument, const QHttpServerRequest &request,
                                            QHttpServerResponder &&responder) {
                        serve(request, std::move(responder), access, handler, argument);
                    });
}

void LibraryService::addRoutes()
{
    using Table = ServiceStore::ItemTable;
    const int get = int(Method::Get);
    const int post = int(Method::Post);
    const int remove = int(Method::Delete);
    // Turns a member function into a Handler. The inner parameter is generic, so const and
    // non-const members both fit.
    auto bind = [this](auto member) { return [this, member](const Context &context) { return (this->*member)(context); }; };

    // Public spares the client the token but not the headers: accept and device-id are still
    // required. Open asks for nothing at all.
    addRoute("/auth/login", post, Access::Public, bind(&LibraryService::login));
    addRoute("/user", get, Access::Account, bind(&LibraryService::user));
    addArgumentRoute("/base/<arg>", get, Access::Account, bind(&LibraryService::catalogue));
    addRoute("/books/books", get, Access::Account, bind(&LibraryService::bookList));
    addArgumentRoute("/books/download/<arg>", get, Access::Account, bind(&LibraryService::bookArchive));
    addRoute("/books/bundle", get, Access::Bundle, bind(&LibraryService::bundleManifest));
    addArgumentRoute("/books/bundle/<arg>", get, Access::Bundle, bind(&LibraryService::bundleArchive));
    addRoute(glossariesArchivePath(), get, Access::Open, [this](const Context &) { return glossaries(false); });
    addRoute(glossariesMd5Path(), get, Access::Open, [this](const Context &) { return glossaries(true); });
    addRoute("/api/health", get, Access::Open, [this](const Context &) { return aiHealth(); });
    addRoute("/api/chat", post, Access::Ai, bind(&LibraryService::aiChat));
    addArgumentRoute("/app-update/list/linux/<arg>", get, Access::Open, bind(&LibraryService::appUpdateList));
    addRoute("/app-update/release/linux", get, Access::Open, [this](const Context &) { return appUpdateRelease(); });

    addRoute("/favorites/status/get", get, Access::Account, bind(&LibraryService::syncStatusGet));
    addRoute("/favorites/status/started", post, Access::Account, bind(&LibraryService::syncStatusStarted));
    addRoute("/favorites/status/completed", post, Access::Account, bind(&LibraryService::syncStatusCompleted));
    addRoute("/favorites/status/error", post, Access::Account, bind(&LibraryService::syncStatusError));
    addRoute("/favorites/folders/get-time-info", get, Access::Account,
             [this](const Context &context) { return timeInfo(context, int(Table::Folders)); });
    addRoute("/favorites/items/get-time-info", get, Access::Account,
             [this](const Context &context) { return timeInfo(context, int(Table::Favorites)); });
    addRoute("/favorites/folders/get", post, Access::Account, bind(&LibraryService::foldersGet));
    // Add and update run the same upsert, so a client that repeats an add after a lost answer gets
    // no error for it from this handler.
    addRoute("/favorites/folders/add", post, Access::Account,
             [this](const Context &context) { return itemsPut(context, int(Table::Folders), "folders", true); });
    addRoute("/favorites/folders/update", post, Access::Account,
             [this](const Context &context) { return itemsPut(context, int(Table::Folders), "folders", true); });
    addRoute("/favorites/folders/delete", remove, Access::Account,
             [this](const Context &context) { return itemsDelete(context, int(Table::Folders)); });
    addArgumentRoute("/favorites/items/get/<arg>", get, Access::Account, bind(&LibraryService::favoriteGet));
    addRoute("/favorites/items/add", post, Access::Account,
             [this](const Context &context) { return itemsPut(context, int(Table::Favorites), "item", false); });
    addRoute("/favorites/items/update", post, Access::Account,
             [this](const Context &context) { return itemsPut(context, int(Table::Favorites), "item", false); });
    addRoute("/favorites/items/delete", remove, Access::Account,
             [this](const Context &context) { return itemsDelete(context, int(Table::Favorites)); });

    // The control paths answer before any fault, so a fault can always be switched off again.
    auto addControlRoute = [this, get, post, remove](const QString &path,
                                                     Reply (LibraryService::*member)(const Context &)) {
        // Bypasses serve(): control requests are neither recorded nor rate-limited, and they use
        // up no fault.
        m_server->route(path, QHttpServerRequest::Methods::fromInt(get | post | remove),
                        [this, member](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                            // The account stays null, since no token is checked here; the control
                            // handlers must not rely on it.
                            Context context{request, request.url().path(), QString(), nullptr};
                            Reply reply = request.remoteAddress().isLoopback()
                                              ? (this->*member)(context)
                                              : failure(403, QStringLiteral("Only from this machine"),
                                                        QStringLiteral("FORBIDDEN"));
                            // With a null fault the answer is always written the regular way, and
                            // requestServed is still emitted although requestReceived was not.
                            deliver(std::move(responder), std::move(reply), nullptr, methodName(request.method()),
                                    context.path);
                        });
    };
    addControlRoute("/control/faults", &LibraryService::controlFaults);
    addControlRoute("/control/changed", &LibraryService::controlChangedBooks);

    // Covers and photographs live at whatever paths the records name; everything else is unknown.
    m_server->setMissingHandler([this, bind](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        // Passes through serve() like the other paths, so faults and rate limits also reach
        // images, unknown paths and wrong methods.
        serve(request, std::move(responder), Access::Open, bind(&LibraryService::image), QString());
    });
}

// The order is fixed: record, rate limit, faults before the service, access check, handler, faults
// after it, body faults, delivery. The steps up to the handler each run only if no answer exists
// yet.
void LibraryService::serve(const QHttpServerRequest &request, QHttpServerResponder &&responder, Access access,
                           const Handler &handler, const QString &argument)
{
    // checkAccess() fills in the account; until then it is null.
    Context context{request, request.url().path(), argument, nullptr};
    const QString method = methodName(request.method());
    // Headers and body leave in separate writes; without this, Nagle's algorithm holds the body back
    // until the client's delayed acknowledgement, some 40 ms per answer.
    responder.socket()->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Recorded before anything can refuse the request, so attempts that end in a fault, a 401 or
    // no answer are listed too.
    m_received.append({method, context.path, request.value("device-id"), request.value("Content-Type"),
                       request.body()});
    // A service left running keeps only the newest requests.
    constexpr qsizetype keptRequests = 10000;
    if (m_received.size() > keptRequests)
        m_received.removeFirst();
    emit requestReceived(method, context.path);

    // Comes before the access check, so requests with a bad token count towards the limit as well.
    std::optional<Reply> reply = rateLimited(context.path);
    // A fault answers in place of the service, or leaves the request unanswered (true).
    const auto unanswered = [&](ServiceFault &fault) {
        // Used up before it acts, because the Silent and Drop branches leave without a regular
        // answer.
        consume(fault);
        switch (fault.kind) {
        case ServiceFault::Kind::Silent:
            // The connection stays open with nothing written, so the client runs into its own
            // timeout; stop() aborts it at the latest.
            hold(responder.socket());
            break;
        case ServiceFault::Kind::Drop:
            responder.socket()->disconnectFromHost();
            break;
        default:
            reply = faultReply(fault);
            return false;
        }
        // Status 0 tells listeners that the request was dealt with but got no answer.
        emit requestServed(method, context.path, 0);
        return true;
    };
    // Skipped when the rate limit has already answered, so that a limited request does not use up
    // such a fault.
    ServiceFault *before = reply ? nullptr : findFault(ServiceFault::Phase::Before, context.path);
    if (before && unanswered(*before))
        return;
    if (!reply)
        reply = checkAccess(access, context);
    if (!reply) {
        try {
            // Any standard exception becomes a 500 with a neutral message; its text goes to the
            // log only.
            reply = handler(context);
        } catch (const std::exception &error) {
            qWarning("LibraryService: %s %s failed: %s", qPrintable(method), qPrintable(context.path), error.what());
            reply = failure(500, QStringLiteral("Внутренняя ошибка сервиса"), QStringLiteral("SERVER_ERROR"));
        }
    }
    // Whatever the handler stored stays; only the answer is lost or replaced.
    ServiceFault *after = findFault(ServiceFault::Phase::After, context.path);
    if (after && unanswered(*after))
        return;

    // Body faults are kept for successful answers; an error reply passes through and leaves them
    // unused.
    if (reply->status >= 200 && reply->status < 300) {
        // A body fault that does not fit this answer (a list fault on an archive, say) is left for a later one.
        for (ServiceFault &fault : m_faults) {
            if (fault.phase() == ServiceFault::Phase::Body && fault.remaining != 0 && fault.matches(context.path)
                && applyBodyFault(fault, *reply)) {
                // A fault is used up only if it really altered the answer, and at most one is
                // applied to each.
                consume(fault);
                break;
            }
        }
    }
    // The pointer leads into m_faults and is read in deliver() before the event loop runs again;
    // what a timer needs later is copied there.
    ServiceFault *delivery = findFault(ServiceFault::Phase::Delivery, context.path);
    if (delivery)
        consume(*delivery);
    deliver(std::move(responder), std::move(*reply), delivery, method, context.path);
}

// Null means the request may go on. On the paths that need a session, context.account is then set,
// and handlers dereference it without a test.
std::optional<Reply> LibraryService::checkAccess(Access access, Context &context) const
{
    const QHttpServerRequest &request = context.request;
    switch (access) {
    case Access::Open:
        return std::nullopt;
    // The manifest is asked for as JSON and the archive as zip; the argument tells the two apart.
    // No device-id is required, but the token check after the switch still applies.
    case Access::Bundle: {
        const QByteArray wanted = context.argument.isEmpty() ? jsonType : zipType;
        if (!request.value("Accept").toLower().contains(wanted))
            return failure(406, QStringLiteral("Ожидается заголовок Accept: %1").arg(QString::fromLatin1(wanted)),
                           QStringLiteral("NOT_ACCEPTABLE"));
        break;
    }
    case Access::Ai: {
        // The chat page sends the session as a browser would, "Authorization: Bearer <token>".
        const QByteArray authorization = request.value("Authorization").trimmed();
        // The space belongs to the scheme, so "Bearerabc" yields no token. The comparison ignores
        // case, while the token itself is cut from the untouched header, as its case matters.
        const QByteArray scheme = QByteArrayLiteral("bearer ");
        const QByteArray token = authorization.toLower().startsWith(scheme)
                                     ? authorization.mid(scheme.size()).trimmed() : QByteArray();
        const int accountId = token.isEmpty() ? 0 : m_store->accountForToken(token);
        context.account = accountId ? m_accounts.byId(accountId) : nullptr;
        if (!context.account)
            return failure(401, QStringLiteral("Unauthenticated."), QStringLiteral("UNAUTHENTICATED"));
        // A known account without the right to the chat gets 403, so the page can tell it from a
        // session that has ended, which gets 401.
        if (!context.account->aiAccess)
            return failure(403, QStringLiteral("AI-чат недоступен для этого аккаунта"),
                           QStringLiteral("AI_ACCESS_DENIED"));
        return std::nullopt;
    }
    case Access::Public:
    case Access::Account:
        if (!request.value("accept").toLower().contains(jsonType))
            return failure(400, QStringLiteral("Ожидается заголовок accept: application/json"),
                           QStringLiteral("BAD_REQUEST"));
        if (request.value("device-id").trimmed().isEmpty())
            return failure(400, QStringLiteral("Ожидается заголовок device-id"), QStringLiteral("BAD_REQUEST"));
        if (access == Access::Public)
            return std::nullopt;
        break;
    }

    const QByteArray token = request.value("Api-Authorization");
    // A token holds no spaces, so one inside the value means that a scheme was sent along, as in
    // "Bearer abc". This gets its own message instead of a plain "unauthenticated".
    if (token.trimmed().contains(' '))
        return failure(401, QStringLiteral("Api-Authorization должен содержать только токен, без схемы"),
                       QStringLiteral("UNAUTHENTICATED"));
    const int accountId = m_store->accountForToken(token);
    // An id of 0 means the token is unknown. A token can also outlive its account when the account
    // list is replaced; both cases end in the same 401.
    context.account = accountId ? m_accounts.byId(accountId) : nullptr;
    if (!context.account)
        return failure(401, QStringLiteral("Unauthenticated."), QStringLiteral("UNAUTHENTICATED"));
    return std::nullopt;
}

// A sliding window for each limit: the times of recent accepted requests. The first pass prunes
// all matching windows and looks for a full one; the second records this request, and runs only
// when none was full.
std::optional<Reply> LibraryService::rateLimited(const QString &path)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ServiceFault *exceeded = nullptr;
    for (ServiceFault &fault : m_faults) {
        if (fault.kind != ServiceFault::Kind::RateLimit || fault.remaining == 0 || !fault.matches(path))
            continue;
        // A time leaves the window once it is exactly windowSeconds old: with 60 s, a request at 0
        // ms no longer counts at 60000 ms.
        while (!fault.window.empty() && fault.window.front() <= now - qint64(fault.windowSeconds) * 1000)
            fault.window.pop_front();
        // With a limit of 3, three requests pass and the fourth finds the window full. The loop
        // goes on so that the other windows are pruned too.
        if (!exceeded && fault.window.size() >= static_cast<size_t>(fault.limit))
            exceeded = &fault;
    }
    if (!exceeded) {
        // Only accepted requests are counted. A refused one prolongs no window, so a client that
        // keeps trying is let in again as soon as the oldest entry expires.
        for (ServiceFault &fault : m_faults) {
            if (fault.kind == ServiceFault::Kind::RateLimit && fault.remaining != 0 && fault.matches(path))
                fault.window.push_back(now);
        }
        return std::nullopt;
    }

    Reply reply = failure(429, exceeded->message.isEmpty() ? QStringLiteral("Too Many Attempts.") : exceeded->message,
                          QStringLiteral("TOO_MANY_REQUESTS"));
    // The oldest entry is the first to leave. With a 60 s window, an oldest request at 1000 ms and
    // the present at 2500 ms, 58500 ms remain.
    const qint64 waitMs = exceeded->window.front() + qint64(exceeded->windowSeconds) * 1000 - now;
    // Rounded up, since a shorter wait would end inside the window: 58500 ms gives 59 s, not 58.
    // At least 1 is sent, so the header does not invite an immediate retry.
    const qint64 seconds = std::max<qint64>(1, (waitMs + 999) / 1000);
    const QDateTime until = QDateTime::fromMSecsSinceEpoch(now + seconds * 1000);
    QByteArray value;
    switch (exceeded->retryAfter) {
    case ServiceFault::RetryAfter::Seconds:
        value = QByteArray::number(seconds);
        break;
    case ServiceFault::RetryAfter::Date:
        value = englishDate(until, "+0000");
        break;
    case ServiceFault::RetryAfter::HttpDate:
        value = englishDate(until, "GMT");
        break;
    case ServiceFault::RetryAfter::None:
        break;
    }
    // A fixed text replaces the computed value, which allows malformed headers, but it is ignored
    // when the fault asks for no header at all.
    if (exceeded->retryAfter != ServiceFault::RetryAfter::None && !exceeded->retryAfterText.isEmpty())
        value = exceeded->retryAfterText;
    if (!value.isEmpty())
        reply.headers.append({"Retry-After", value});
    return reply;
}

// Rate limits are left out because rateLimited() handles them. The pointer leads into m_faults and
// is valid until that list changes.
ServiceFault *LibraryService::findFault(ServiceFault::Phase phase, const QString &path)
{
    for (ServiceFault &fault : m_faults) {
        if (fault.phase() == phase && fault.kind != ServiceFault::Kind::RateLimit && fault.remaining != 0
            && fault.matches(path))
            return &fault;
    }
    return nullptr;
}

Reply LibraryService::faultReply(const ServiceFault &fault)
{
    // An error inside a successful HTTP answer: status 200 with "success": false. A client that
    // looks only at the status would miss it.
    if (fault.kind == ServiceFault::Kind::Envelope)
        return failure(200, fault.message.isEmpty() ? QStringLiteral("Сервис временно не может выполнить запрос")
                                                    : fault.message,
                       fault.code.isEmpty() ? QStringLiteral("SERVICE_ERROR") : fault.code);
    return failure(fault.status,
                   fault.message.isEmpty() ? QString::fromLatin1(reasonPhrase(fault.status)) : fault.message,
                   fault.code);
}

void LibraryService::consume(ServiceFault &fault)
{
    // Zero means used up and a negative count means without end, so neither is lowered. A used-up
    // fault stays in the list and is still shown by the control path.
    if (fault.remaining > 0)
        --fault.remaining;
}

// True when the answer was changed. On false serve() keeps the fault for a later request, so a
// kind that does not fit must leave the reply untouched.
bool LibraryService::applyBodyFault(ServiceFault &fault, Reply &reply) const
{
    switch (fault.kind) {
    case ServiceFault::Kind::Truncate:
        // The length header is computed afterwards from the shortened body, so the answer is whole
        // as HTTP and only its content is damaged. The Cut fault is the one that breaks off the
        // transfer.
        reply.body.truncate(reply.body.size() / 2);
        return true;
    case ServiceFault::Kind::Garble: {
        // Inverts the middle third and keeps the length: of 9 bytes, those at 3, 4 and 5. The
        // "from + 1" makes sure that a body of one byte is damaged too.
        const qsizetype from = reply.body.size() / 3;
        const qsizetype to = std::max(from + 1, reply.body.size() * 2 / 3);
        for (qsizetype i = from; i < to && i < reply.body.size(); ++i)
            reply.body[i] = static_cast<char>(~reply.body[i]);
        return !reply.body.isEmpty();
    }
    case ServiceFault::Kind::Md5Newline:
        reply.body.append('\n');
        return true;
    case ServiceFault::Kind::Md5Wrong:
        // Still a well-formed checksum of 32 hex digits, but of other content, so it fails only
        // when compared.
        reply.body = QCryptographicHash::hash(reply.body + "other", QCryptographicHash::Md5).toHex();
        return true;
    case ServiceFault::Kind::EmptyList: {
        const QJsonObject envelope = QJsonDocument::fromJson(reply.body).object();
        // Answers without a list in "data", such as archives or the user object, do not fit.
        if (!envelope.value("data").isArray())
            return false;
        reply = success(QJsonArray());
        return true;
    }
    case ServiceFault::Kind::WrongId: {
        // bookArchive() sets the id, so other answers are passed over here and in the case below.
        if (reply.bookId == 0)
            return false;
        // Without an id in the fault, a million is added: book 12 turns into 1000012.
        const QByteArray changed = withBookId(reply.body, fault.bookId ? fault.bookId : reply.bookId + 1000000);
        if (changed.isEmpty())
            return false;
        reply.body = changed;
        return true;
    }
    case ServiceFault::Kind::DuplicateSection:
    case ServiceFault::Kind::BookLanguage: {
        if (reply.bookId == 0)
            return false;
        const QByteArray changed = fault.kind == ServiceFault::Kind::DuplicateSection
                                     ? withDuplicateSection(reply.body)
                                     : withBookLanguage(reply.body, fault.language);
        if (changed.isEmpty())
            return false;
        reply.body = changed;
        return true;
    }
    case ServiceFault::Kind::RangeIgnored:
        // The start is set by partial answers of bundleArchive(); the two range faults have
        // nothing to alter elsewhere.
        if (reply.rangeStart < 0)
            return false;
        reply.status = 200;
        // Acts like a server that does not know ranges: status 200, the whole archive and no
        // Content-Range. The ETag remains.
        reply.body = reply.wholeBody;
        reply.headers.removeIf([](const auto &header) { return header.first == "Content-Range"; });
        return true;
    case ServiceFault::Kind::RangeWrong:
        if (reply.rangeStart < 0)
            return false;
        for (auto &header : reply.headers) {
            // The last position is one too high: from 400 of 1000 bytes it says "bytes
            // 400-1000/1000", where the last byte is 999. Status and body stay those of the proper
            // partial answer.
            if (header.first == "Content-Range")
                header.second = QByteArray("bytes ") + QByteArray::number(reply.rangeStart) + '-'
                              + QByteArray::number(reply.wholeBody.size()) + '/'
                              + QByteArray::number(reply.wholeBody.size());
        }
        return true;
    default:
        return false;
    }
}

// Remembers a connection that stays open without a finished answer, so that stop() can abort it.
// Entries of sockets already destroyed are dropped here, which keeps the list from growing.
void LibraryService::hold(QTcpSocket *socket)
{
    m_heldSockets.removeIf([](const QPointer<QTcpSocket> &held) { return held.isNull(); });
    m_heldSockets.append(socket);
}

void LibraryService::deliver(QHttpServerResponder &&responder, Reply &&reply, ServiceFault *fault,
                             const QString &method, const QString &path)
{
    qDebug("LibraryService: %s %s -> %d (%lld bytes)%s%s", qPrintable(method), qPrintable(path), reply.status,
           static_cast<long long>(reply.body.size()), fault ? " with fault " : "",
           fault ? qPrintable(ServiceFault::kindName(fault->kind)) : "");
    // The regular way: Qt writes the status line and the length itself.
    if (!fault) {
        QHttpServerResponse response(reply.contentType, reply.body,
                                     static_cast<QHttpServerResponder::StatusCode>(reply.status));
        for (const auto &[name, value] : std::as_const(reply.headers))
            response.addHeader(name, value);
        response.write(std::move(responder));
        emit requestServed(method, path, reply.status);
        return;
    }

    // The faults of delivery write the answer themselves, since a regular answer always arrives whole.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : std::as_const(reply.headers))
        head += name + ": " + value + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    // An endless body has no length: it ends when the connection does.
    head += fault->kind == ServiceFault::Kind::Endless
              ? QByteArray("Connection: close\r\n\r\n")
              : "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    // Guarded, because the timers below run after this call has returned and the client may leave
    // in the meantime.
    QPointer<QTcpSocket> socket = responder.socket();
    switch (fault->kind) {
    case ServiceFault::Kind::Endless: {
        // Must be held, since this answer never ends by itself.
        hold(socket);
        socket->write(head);
        // The answer's own bytes over and over, never more than a few steps ahead of the client.
        const QByteArray step = reply.body.isEmpty() ? QByteArray(65536, 'x') : reply.body.repeated(
                                    std::max<qsizetype>(1, 65536 / std::max<qsizetype>(1, reply.body.size())));
        // A child of the socket, so the writing stops when the socket is destroyed.
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, step] {
            // Writes only while fewer than four steps are waiting, otherwise a slow reader would
            // let the buffer grow without limit.
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * step.size())
                socket->write(step);
        });
        timer->start(1);
        break;
    }
    case ServiceFault::Kind::Cut: {
        // At least one byte is always held back, so the body stays shorter than the announced
        // length. A request for 500 bytes of a 200-byte body sends 199. For an empty body the
        // result is -1, which the next line raises to 0.
        const qint64 sent = fault->bytes >= 0 ? std::min<qint64>(fault->bytes, reply.body.size() - 1)
                                              : reply.body.size() / 2;
        socket->write(head + reply.body.left(std::max<qint64>(0, sent)));
        // Closes after the bytes already written have gone out, so the client does get the first
        // part.
        socket->disconnectFromHost();
        break;
    }
    case ServiceFault::Kind::Stall:
        // Headers announce a body that is not sent, and the connection stays open until the client
        // gives up or stop() aborts it.
        hold(socket);
        if (fault->delayMs > 0) {
            // The answer begins, and is announced, only when its headers leave.
            QTimer::singleShot(fault->delayMs, socket, [this, socket, head, method, path, status = reply.status] {
                // The client may have gone during the delay. The lambda works on copies of the
                // head, the path and the status, because the fault list may have changed by now.
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return;
                socket->write(head);
                emit requestServed(method, path, status);
            });
            // Leaves before the common signal at the end, which would announce the answer too
            // early and a second time.
            return;
        }
        socket->write(head);
        break;
    default: { // Trickle
        socket->write(head);
        // With no size given, pieces of 64 bytes: a body of 150 bytes leaves as 64, 64 and 22.
        const qsizetype step = fault->bytes > 0 ? fault->bytes : 64;
        auto *timer = new QTimer(socket);
        // The count has to last from one tick to the next, and a lambda's own copies are constant,
        // hence the shared counter.
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, step, body = reply.body] {
            socket->write(body.mid(*sent, step));
            *sent += step;
            // Ends the timer after the last piece and leaves the connection open; the length
            // header tells the client that the body is complete.
            if (*sent >= body.size())
                timer->deleteLater();
        });
        timer->start(fault->intervalMs);
        break;
    }
    }
    // Emitted once writing has begun. For a trickled or endless answer this is long before the
    // body has arrived.
    emit requestServed(method, path, reply.status);
}

// --- sign-in and the user ---------------------------------------------------------------------------------

Reply LibraryService::login(const Context &context)
{
    const std::optional<MultipartForm> form =
        MultipartForm::parse(context.request.value("Content-Type"), context.request.body());
    if (!form)
        return failure(400, QStringLiteral("Ожидается multipart/form-data с полями email и password"),
                       QStringLiteral("BAD_REQUEST"));
    const QString email = QString::fromUtf8(form->value("email"));
    const QString password = QString::fromUtf8(form->value("password"));
    // The e-mail is tested without surrounding spaces but the password as typed, since spaces may
    // belong to it.
    if (email.trimmed().isEmpty() || password.isEmpty()) {
        // Both fields are reported at once, so the client can mark each of them after a single
        // attempt.
        QJsonObject errors;
        if (email.trimmed().isEmpty())
            errors.insert("email", QJsonArray{QStringLiteral("required")});
        if (password.isEmpty())
            errors.insert("password", QJsonArray{QStringLiteral("required")});
        return failure(422, QStringLiteral("Укажите e-mail и пароль"), QStringLiteral("VALIDATION_ERROR"), errors);
    }
    // An unknown e-mail and a wrong password get the same answer, which does not reveal whether
    // the account exists.
    const ServiceAccount *account = m_accounts.authenticate(email, password);
    if (!account)
        return failure(401, QStringLiteral("Неверный e-mail или пароль"), QStringLiteral("INVALID_CREDENTIALS"));

    Reply reply = success(account->toUserJson());
    // The new session's token travels in the "api-token" header, not in the body; the client sends
    // it back in "Api-Authorization".
    reply.headers.append({"api-token", m_store->createSession(account->id)});
    return reply;
}

// The account was set by checkAccess(), which refuses the request before this point if there is
// none.
Reply LibraryService::user(const Context &context) const
{
    return success(context.account->toUserJson());
}

// --- the AI chat ------------------------------------------------------------------------------------------

Reply LibraryService::aiHealth() const
{
    // A bare object without the success envelope, as in the chat answer: the state is told by the
    // status code and the "status" text.
    return jsonReply(m_aiHealthy ? 200 : 503,
                     QJsonDocument(QJsonObject{{"status", m_aiHealthy ? "ok" : "unavailable"}}));
}

Reply LibraryService::aiChat(const Context &context) const
{
    Reply error;
    const std::optional<QJsonObject> body = jsonBody(context.request, &error);
    if (!body)
        return error;
    const QJsonValue question = body->value("question");
    if (!question.isString() || question.toString().trimmed().isEmpty())
        return invalidField(QStringLiteral("question"));
    if (!m_library)
        return noLibrary();

    // Only the beginning of the header counts: "en-US,ru" gives English, "ru,en" Russian, and so
    // does a request without the header.
    const bool english = context.request.value("Accept-Language").trimmed().toLower().startsWith("en");
    const QString language = english ? QStringLiteral("en") : QStringLiteral("ru");
    // A book the account can open, in the language of the answer where one has it: the link must lead to a
    // book of the reader's own library.
    std::optional<SampleBook> book;
    for (const SampleBook &candidate : m_library->books()) {
        if (!SampleLibrary::isOffered(candidate, context.account->subscribeLevel) || candidate.languages.isEmpty())
            continue;
        // A book in the wanted language ends the search. Until one turns up, the first book the
        // account may open is kept as a fallback.
        if (candidate.languages.contains(language)) {
            book = candidate;
            break;
        }
        if (!book)
            book = candidate;
    }
    if (!book)
        return notFound();
    // The fallback may lack the wanted language. Its list is not empty, because books without
    // languages were passed over above, so first() has something to return.
    const QString bookLanguage = book->languages.contains(language) ? language : book->languages.first();
    const QString link = QStringLiteral("https://%1/%2/books/%3").arg(organizationDomain(), bookLanguage, book->slug);
    // The question comes back inside the answer as it was typed: the page must show it as text.
    const QString answer = english
                               ? QStringLiteral("You asked: \u201c%1\u201d. The book \u201c%2\u201d speaks of it: %3")
                               : QStringLiteral("Вы спросили: «%1». Об этом говорится в книге «%2»: %3");
    // All three texts go into one arg() call, which substitutes in a single pass. With chained
    // calls, a "%2" typed in the question would be replaced by the book's name.
    return jsonReply(200, QJsonDocument(QJsonObject{
                              {"answer", answer.arg(question.toString(), book->name, link)}}));
}

// --- the library ------------------------------------------------------------------------------------------

Reply LibraryService::catalogue(const Context &context) const
{
    if (!m_library)
        return noLibrary();
    // Unknown kinds are turned away here, so the library is asked only for kinds it lists itself.
    if (!SampleLibrary::catalogueKinds().contains(context.argument))
        return notFound();
    return success(m_library->catalogue(context.argument));
}

Reply LibraryService::bookList(const Context &context) const
{
    if (!m_library)
        return noLibrary();
    const QString time = context.request.query().queryItemValue(QStringLiteral("time"));
    // An absent parameter is empty text and fails here too; a first request has to send time=0
    // explicitly.
    if (!isDecimal(time))
        return failure(400, QStringLiteral("Параметр time должен быть числом секунд"), QStringLiteral("BAD_REQUEST"));
    return success(SampleLibrary::bookList(offeredBooksChangedAfter(time.toLongLong(),
                                                                    context.account->subscribeLevel)));
}

Reply LibraryService::bookArchive(const Context &context) const
{
    if (!m_library)
        return noLibrary();
    if (!isDecimal(context.argument))
        return notFound();
    // Up to 18 digits pass the test above, more than an int holds. toInt() gives 0 for such a
    // number, and the search then looks for book 0.
    const int id = context.argument.toInt();
    const QList<SampleBook> books = m_library->books();
    const auto book = std::find_if(books.begin(), books.end(), [id](const SampleBook &b) { return b.id == id; });
    if (book == books.end())
        return failure(404, QStringLiteral("Книга не найдена"), QStringLiteral("BOOK_NOT_FOUND"));
    // The book list leaves such a book out silently; a direct request for it is told that the
    // subscription is the reason.
    if (!SampleLibrary::isOffered(*book, context.account->subscribeLevel))
        return failure(403, QStringLiteral("Книга недоступна для вашей подписки"), QStringLiteral("FORBIDDEN"));

    Reply reply;
    reply.contentType = zipType;
    reply.body = m_library->bookArchive(id);
    // Lets applyBodyFault() recognise the answer as a book archive and know its id.
    reply.bookId = id;
    reply.headers.append({"Content-Disposition", QByteArray("attachment; filename=\"") + QByteArray::number(id)
                                                     + ".zip\""});
    return reply;
}

Reply LibraryService::glossaries(bool md5) const
{
    if (!m_library)
        return noLibrary();
    Reply reply;
    // One handler for both glossary paths: the archive, or the text file with its checksum.
    reply.contentType = md5 ? QByteArrayLiteral("text/plain") : zipType;
    reply.body = md5 ? m_library->glossariesMd5File() : m_library->glossariesArchive();
    return reply;
}

Reply LibraryService::image(const Context &context) const
{
    // This is also the handler for every unmatched request, so a wrong method or an absent library
    // gives 404 here and not the 503 of the other paths.
    if (!m_library || context.request.method() != Method::Get)
        return notFound();
    // Names are matched without regard to case, as on many file hosts.
    const QHash<QString, QByteArray> images = m_library->images();
    // A plain walk through all names, because a hash lookup cannot ignore case.
    for (auto it = images.constBegin(); it != images.constEnd(); ++it) {
        if (it.key().compare(context.path, Qt::CaseInsensitive) != 0)
            continue;
        Reply reply;
        // The type follows the ending in the path; whatever is not .png is served as JPEG.
        reply.contentType = context.path.toLower().endsWith(".png") ? QByteArrayLiteral("image/png")
                                                                    : QByteArrayLiteral("image/jpeg");
        reply.body = it.value();
        return reply;
    }
    return notFound();
}

// Returns null, with the key untouched, when the account is offered no book. The pointer leads
// into m_bundles, so use it before anything clears that cache.
const SampleBundle *LibraryService::bundleFor(const ServiceAccount &account, QString *key)
{
    QList<int> ids;
    // Becomes the latest change time of the offered books, marks included, and is at least 1.
    qint64 updateTime = 1;
    for (const SampleBook &book : offeredBooksChangedAfter(0, account.subscribeLevel)) {
        ids.append(book.id);
        updateTime = std::max(updateTime, book.changeTime);
    }
    if (ids.isEmpty())
        return nullptr;
    // Sorted so that the key depends on the set of books and not on the order in which the library
    // lists them. Accounts offered the same books share one bundle, whatever their level.
    std::sort(ids.begin(), ids.end());
    QByteArray idText;
    // The commas keep different sets apart: 1 and 23 give "1,23,", while 12 and 3 give "12,3,".
    for (int id : std::as_const(ids))
        idText += QByteArray::number(id) + ',';
    *key = QString::fromLatin1(QCryptographicHash::hash(idText, QCryptographicHash::Sha256).toHex().left(24));
    auto cached = m_bundles.constFind(*key);
    // The key covers the ids but not the change times, so markBookChanged() has to clear the
    // cache; otherwise the old manifest would be found here again.
    if (cached == m_bundles.constEnd()) {
        const QString url = baseUrl() + QStringLiteral("/books/bundle/") + *key + QStringLiteral(".zip");
        cached = m_bundles.insert(*key, std::make_shared<const SampleBundle>(m_library->bundle(ids, updateTime, url)));
    }
    return cached.value().get();
}

Reply LibraryService::bundleManifest(const Context &context)
{
    if (!m_library)
        return noLibrary();
    QString key;
    const SampleBundle *bundle = bundleFor(*context.account, &key);
    // A bundle without an archive is treated like no bundle, so no manifest points to an empty
    // download.
    if (!bundle || bundle->archive.isEmpty())
        return notFound();
    return jsonReply(200, QJsonDocument(bundle->manifest));
}

Reply LibraryService::bundleArchive(const Context &context)
{
    if (!m_library)
        return noLibrary();
    QString key;
    const SampleBundle *bundle = bundleFor(*context.account, &key);
    // The name must be the one that belongs to the account's present set of books. A name from an
    // older manifest gets 404 once that set has changed, and so does the bundle of another set.
    if (!bundle || context.argument != key + QStringLiteral(".zip"))
        return notFound();

    const QByteArray &archive = bundle->archive;
    // The archive's SHA-256 from the manifest, in the quotes an ETag requires. The "If-Range"
    // comparison below includes these quotes.
    const QByteArray etag = '"' + bundle->manifest.value("archive").toObject().value("sha256").toString().toLatin1() + '"';
    Reply reply;
    reply.contentType = zipType;
    reply.headers = {{"ETag", etag}, {"Accept-Ranges", "bytes"}};

    // Only the open-ended form "bytes=N-" is offered, the one a resumed download asks for. A stale
    // "If-Range" gets the whole archive, as HTTP wants.
    static const QRegularExpression rangeForm(QStringLiteral("^bytes=([0-9]{1,18})-$"));
    // Other forms, such as "bytes=0-99" or "bytes=-500", do not match and are answered with the
    // whole archive and status 200.
    const QRegularExpressionMatch range = rangeForm.match(QString::fromLatin1(context.request.value("Range")));
    const QByteArray ifRange = context.request.value("If-Range");
    if (range.hasMatch() && (ifRange.isEmpty() || ifRange == etag)) {
        const qint64 start = range.captured(1).toLongLong();
        const qint64 total = archive.size();
        if (start >= total) {
            Reply refused = failure(416, QStringLiteral("Диапазон за пределами архива"), QStringLiteral("RANGE"));
            refused.headers.append({"Content-Range", "bytes */" + QByteArray::number(total)});
            return refused;
        }
        reply.status = 206;
        reply.body = archive.mid(start);
        // The start and the whole body are not sent; they let the range faults rewrite this answer
        // later.
        reply.rangeStart = start;
        reply.wholeBody = archive;
        // Positions count from 0 and include the last byte: from 400 of 1000 the header says
        // "bytes 400-999/1000" and the body has 600 bytes.
        reply.headers.append({"Content-Range", "bytes " + QByteArray::number(start) + '-'
                                                   + QByteArray::number(total - 1) + '/' + QByteArray::number(total)});
        return reply;
    }
    reply.body = archive;
    return reply;
}

// --- favourites sync ----------------------------------------------------------------------------------------

Reply LibraryService::syncStatusGet(const Context &context) const
{
    const std::optional<ServiceStore::SyncStatus> status = m_store->syncStatus(context.account->id);
    // An account that has never synchronised gets 404 instead of an empty status.
    if (!status)
        return failure(404, QStringLiteral("Статус синхронизации не найден"), QStringLiteral("STATUS_NOT_FOUND"));
    return success(statusArray(*status));
}

Reply LibraryService::syncStatusStarted(const Context &context)
{
    Reply error;
    // Nothing in the body is used, but a malformed one is still refused.
    if (!jsonBody(context.request, &error))
        return error;
    return changeSyncStatus(*m_store, context.account->id, [&](ServiceStore::SyncStatus &status) {
        const QByteArray device = context.request.value("device-id");
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // One run per account: a start while another installation's run is under way leaves that run's status,
        // and the answer names the other installation, which the client takes as "not now".
        if (anotherRunUnderWay(status, device, now))
            return;
        // A start sent again at once (Qt resends a POST whose answer was lost) is the same run and keeps its
        // time; a later start of the same device is a new run, which the other devices must see as fresh.
        constexpr qint64 resendSeconds = 5;
        // With a start at 1000, a repeat by the same device at 1004 keeps 1000, and one at 1006
        // sets a new time.
        const bool resent = status.status == "started" && status.deviceId == device && status.startedTime
                         && now - *status.startedTime <= resendSeconds;
        status.status = QStringLiteral("started");
        status.deviceId = device;
        // In seconds, unlike the milliseconds of completedTime. The completion time of the
        // previous run stays in the status.
        if (!resent)
            status.startedTime = now;
        status.message.clear();
    });
}

Reply LibraryService::syncStatusCompleted(const Context &context)
{
    Reply error;
    const std::optional<QJsonObject> body = jsonBody(context.request, &error);
    if (!body)
        return error;
    const QJsonValue completedTime = body->value("completedTime");
    // The key must be present: an absent one is "undefined", not null, and is refused. An explicit
    // null asks the service to choose the time.
    if (!completedTime.isNull() && !completedTime.isDouble())
        return invalidField(QStringLiteral("completedTime"));

    return changeSyncStatus(*m_store, context.account->id, [&](ServiceStore::SyncStatus &status) {
        if (completedTime.isDouble()) {
            status.completedTime = static_cast<qint64>(std::trunc(completedTime.toDouble()));
        } else {
            // A new completion needs a time the clients have not seen yet, even within one millisecond.
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            // If the stored time is 5000 and the clock also says 5000, the result is 5001. This
            // also keeps the time rising when the clock has been set back.
            status.completedTime = std::max(now, status.completedTime.value_or(0) + 1);
        }
        // Unlike start and error, a completion is accepted from any device; the device noted at
        // the start stays in the status.
        status.status = QStringLiteral("completed");
        status.message.clear();
    });
}

Reply LibraryService::syncStatusError(const Context &context)
{
    Reply error;
    const std::optional<QJsonObject> body = jsonBody(context.request, &error);
    if (!body)
        return error;
    if (!body->value("message").isString())
        return invalidField(QStringLiteral("message"));
    return changeSyncStatus(*m_store, context.account->id, [&](ServiceStore::SyncStatus &status) {
        // The failure of an installation whose start was refused is no reason to end the run under way; an
        // abandoned run (601 s and older) may be ended by anyone.
        if (anotherRunUnderWay(status, context.request.value("device-id"), QDateTime::currentSecsSinceEpoch()))
            return;
        // Only the state and the message change, so the start time and the last completion remain
        // readable.
        status.status = QStringLiteral("error");
        status.message = body->value("message").toString();
    });
}

Reply LibraryService::timeInfo(const Context &context, int table) const
{
    const auto itemTable = ServiceStore::ItemTable(table);
    const QList<ServiceStore::Item> items = m_store->items(context.account->id, itemTable);
    // An empty table is answered with 404, under a code of its own for folders and for favourites,
    // not with an empty list.
    if (items.isEmpty()) {
        return itemTable == ServiceStore::ItemTable::Folders
                   ? failure(404, QStringLiteral("Папки избранного не найдены"),
                             QStringLiteral("FAVORITES_FOLDERS_NOT_FOUND"))
                   : failure(404, QStringLiteral("Избранное не найдено"), QStringLiteral("FAVORITES_ITEMS_NOT_FOUND"));
    }
    QJsonArray data;
    // Leaves the data out, so a client can compare change times first and then fetch only the
    // items it lacks.
    for (const ServiceStore::Item &item : items)
        data.append(QJsonObject{{"uuid", item.uuid}, {"timeOfChange", static_cast<double>(item.timeOfChange)}});
    return success(data);
}

Reply LibraryService::foldersGet(const Context &context) const
{
    Reply error;
    const std::optional<QJsonObject> body = jsonBody(context.request, &error);
    if (!body)
        return error;
    // A body without "uuids" gives undefined, which is no array, and is refused like a malformed
    // list.
    const std::optional<QStringList> uuids = uuidsFrom(body->value("uuids"));
    if (!uuids)
        return invalidField(QStringLiteral("uuids"));
    QJsonArray data;
    for (const ServiceStore::Item &item : m_store->items(context.account->id, ServiceStore::ItemTable::Folders, *uuids))
        data.append(itemJson(item));
    return success(data);
}

// Stores one item or a list, found in the body under the given key. The table comes as a number
// and is turned back into ItemTable for the store.
Reply LibraryService::itemsPut(const Context &context, int table, const char *key, bool many)
{
    Reply error;
    const std::optional<QJsonObject> body = jsonBody(context.request, &error);
    if (!body)
        return error;
    const QJsonValue value = body->value(QLatin1String(key));
    QList<ServiceStore::Item> items;
    if (many && !value.isArray())
        return invalidField(QLatin1String(key));
    // A single item is wrapped in an array so that both forms run through the same loop; if it is
    // not an object, itemFrom() refuses it.
    for (const QJsonValue &element : many ? value.toArray() : QJsonArray{value}) {
        const std::optional<ServiceStore::Item> item = itemFrom(element);
        if (!item)
            return invalidField(QLatin1String(key));
        items.append(*item);
    }
    // Reached only after every item has been read, so one bad item leaves the table as it was.
    m_store->upsertItems(context.account->id, ServiceStore::ItemTable(table), items);
    return success();
}

Reply LibraryService::itemsDelete(const Context &context, int table)
{
    Reply error;
    const std::optional<QJsonObject> body = jsonBody(context.request, &error);
    if (!body)
        return error;
    const std::optional<QStringList> uuids = uuidsFrom(body->value("uuids"));
    if (!uuids)
        return invalidField(QStringLiteral("uuids"));
    // The answer does not say how many of the uuids were found.
    m_store->deleteItems(context.account->id, ServiceStore::ItemTable(table), *uuids);
    return success();
}

Reply LibraryService::favoriteGet(const Context &context) const
{
    // Brought to the stored form first, so a uuid in upper case or with braces finds its item.
    // Text that is no uuid gives the same 404 as an unknown one.
    const QString uuid = normalisedUuid(context.argument);
    const QList<ServiceStore::Item> items =
        uuid.isEmpty() ? QList<ServiceStore::Item>()
                       : m_store->items(context.account->id, ServiceStore::ItemTable::Favorites, {uuid});
    if (items.isEmpty())
        return failure(404, QStringLiteral("Избранное не найдено"), QStringLiteral("FAVORITE_NOT_FOUND"));
    return success(itemJson(items.first()));
}

// --- the desktop update service -----------------------------------------------------------------------------

Reply LibraryService::appUpdateList(const Context &context) const
{
    // The last part of the path must be one of these; anything else is 404. The answer is a bare
    // object without the success envelope.
    static const QStringList languages{QStringLiteral("ru"), QStringLiteral("en"), QStringLiteral("st")};
    if (!languages.contains(context.argument))
        return notFound();
    return jsonReply(200, QJsonDocument(QJsonObject{{"version", m_appUpdateVersion}, {"url", appUpdateUrl()}}));
}

Reply LibraryService::appUpdateRelease() const
{
    // Escaped because the version is set from outside and goes into the page; a "<" in it would
    // otherwise be read as markup.
    const QString version = m_appUpdateVersion.toHtmlEscaped();
    Reply reply;
    reply.contentType = QByteArrayLiteral("text/html; charset=utf-8");
    // The single arg() call fills both places marked %1, in the title and in the heading.
    reply.body = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Kestrova %1</title></head>"
                                "<body><h1>Kestrova %1</h1><p>The release page of the local stand-in service: there "
                                "is nothing to download here.</p></body></html>")
                     .arg(version)
                     .toUtf8();
    return reply;
}

// --- control ----------------------------------------------------------------------------------------------

Reply LibraryService::controlFaults(const Context &context)
{
    // DELETE clears the list, POST adds to it and GET changes nothing. All of them answer with the
    // list as it then stands.
    const QHttpServerRequest &request = context.request;
    if (request.method() == Method::Delete) {
        clearFaults();
    } else if (request.method() == Method::Post) {
        try {
            // Collected apart from m_faults, so an error in the third entry does not leave the
            // first two in force.
            QList<ServiceFault> added;
            // The parse result picks the form: an object is one fault, an array several, and
            // anything else is read as text with one fault per line. Broken JSON therefore ends in
            // the text reader as well.
            const QJsonDocument document = QJsonDocument::fromJson(request.body());
            if (document.isObject()) {
                added.append(ServiceFault::fromJson(document.object()));
            } else if (document.isArray()) {
                for (const QJsonValue &value : document.array())
                    added.append(ServiceFault::fromJson(value.toObject()));
            } else {
                for (const QString &line : QString::fromUtf8(request.body()).split('\n', Qt::SkipEmptyParts)) {
                    if (!line.trimmed().isEmpty())
                        added.append(ServiceFault::fromText(line.trimmed()));
                }
            }
            m_faults.append(added);
        } catch (const std::exception &error) {
            return failure(400, QString::fromUtf8(error.what()), QStringLiteral("BAD_REQUEST"));
        }
    }
    QJsonArray list;
    for (const ServiceFault &fault : std::as_const(m_faults))
        list.append(fault.toJson());
    return success(list);
}

Reply LibraryService::controlChangedBooks(const Context &context)
{
    const QHttpServerRequest &request = context.request;
    if (request.method() == Method::Delete) {
        clearChangedBooks();
    } else if (request.method() == Method::Post) {
        // Read completely before any book is marked. The forms are those of the fault path: one
        // object, an array, or lines of "ID" or "ID=TIME".
        QList<BookChange> changes;
        try {
            const QJsonDocument document = QJsonDocument::fromJson(request.body());
            if (document.isObject()) {
                changes.append(bookChangeFromJson(document.object()));
            } else if (document.isArray()) {
                for (const QJsonValue &value : document.array())
                    changes.append(bookChangeFromJson(value));
            } else {
                for (const QString &line : QString::fromUtf8(request.body()).split('\n', Qt::SkipEmptyParts)) {
                    if (!line.trimmed().isEmpty())
                        changes.append(bookChangeFromText(line.trimmed()));
                }
            }
        } catch (const std::exception &error) {
            return failure(400, QString::fromUtf8(error.what()), QStringLiteral("BAD_REQUEST"));
        }
        if (!m_library)
            return noLibrary();
        // All or nothing, so a refused request leaves every change time as it was.
        QSet<int> known;
        // The ids are collected once, so each change needs only a lookup.
        for (const SampleBook &book : m_library->books())
            known.insert(book.id);
        QStringList unknown;
        // Gathers all unknown ids instead of stopping at the first, so the answer names every one
        // of them.
        for (const BookChange &change : std::as_const(changes)) {
            if (!known.contains(change.id))
                unknown.append(QString::number(change.id));
        }
        if (!unknown.isEmpty())
            return failure(404, QStringLiteral("No book %1 in the library").arg(unknown.join(QStringLiteral(", "))),
                           QStringLiteral("BOOK_NOT_FOUND"));
        // The ids are known and the times not negative by now, so markBookChanged() has no ground
        // to throw. If a book is named twice, the later entry wins.
        for (const BookChange &change : std::as_const(changes))
            markBookChanged(change.id, change.time);
    }

    // The library's own times, which the marks do not alter, are shown next to the marked ones.
    QHash<int, qint64> originalTimes;
    if (m_library) {
        for (const SampleBook &book : m_library->books())
            originalTimes.insert(book.id, book.changeTime);
    }
    QJsonArray list;
    for (auto it = m_changedBooks.constBegin(); it != m_changedBooks.constEnd(); ++it) {
        QJsonObject entry{{"id", it.key()}, {"change_time", double(it.value())}};
        // A mark can outlast its book when the library is replaced; such an entry is listed
        // without an original time.
        if (originalTimes.contains(it.key()))
            entry.insert("original_change_time", double(originalTimes.value(it.key())));
        list.append(entry);
    }
    return success(list);
}
