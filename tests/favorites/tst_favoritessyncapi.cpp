/*
 * Runs FavoritesSyncApi over a real KestrovaAPI client against a small HTTP server on the loopback
 * address and checks both ends: the bytes that reach the server and the signals that come back.
 * Each data row scripts a reply for a path, makes a client and an api object, starts a SignalLog
 * and only then issues the call. The log turns emissions into text, so one string comparison
 * covers the signal's name, its argument and the absence of further signals. The service is
 * created anew for each row, and its address reaches the client through an environment variable
 * that has to be set before the client is made.
 */
#include "common/TestMain.h"

#include "app/DeviceId.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "favorites/FavoritesSyncApi.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QNetworkProxy>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The web service's side of the favourites paths: records every request as it arrived on the wire and answers
// each from a script kept per path. A scripted reply may be held back until the test lets it go.
class FakeService : public QObject
{
    Q_OBJECT

public:
    // One request after parsing. Header values are trimmed, and asking the map for a header that
    // was not sent gives a null QByteArray, which compares equal to an empty one.
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    // The helpers and data rows fill this by position (status, content type, body, held, headers),
    // so a new or moved member changes the meaning of those lists.
    struct Reply
    {
        int status = 200;
        QByteArray contentType = QByteArrayLiteral("application/json");
        QByteArray body;
        // A held reply delays only the answer: the request is still recorded and arrived() is
        // still emitted for it.
        bool held = false;
        // Lines added to the head, each ending in CRLF.
        QByteArray headers;
    };

    FakeService()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &FakeService::accept);
    }

    // Port 0 lets the system pick a free port, so baseUrl() has a usable address only after this
    // has succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // The answers to the next requests for the path, in order.
    void script(const QByteArray &path, const Reply &reply) { m_scripts[path].append(reply); }
    // Sends the replies kept back so far, in the order their requests came in. A socket that has
    // been deleted meanwhile, for instance because the client gave up and disconnected, reads as
    // null through its QPointer and is passed over.
    void releaseHeld()
    {
        // The list is emptied before anything is written, so a reply is released once at most and
        // a second call finds nothing to do.
        const auto held = std::exchange(m_held, {});
        for (const auto &[socket, reply] : held) {
            if (socket)
                answer(socket, reply);
        }
    }

    QList<Request> requests;

signals:
    void arrived();

private:
    void accept()
    {
        // Takes connections until none is pending, since several may be waiting by the time the
        // slot runs.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // The sockets are children of the server and would otherwise live as long as it does;
            // this frees each one when its connection ends.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }

    // Runs whenever bytes come in, which may be several times for one request. The bytes collect
    // in a buffer per socket, and nothing is recorded or answered until the head and the announced
    // length of body are both there.
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        // Splitting at LF leaves a CR at the end of each line; the trimmed() calls below take it
        // off.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                       lines.at(i).mid(colon + 1).trimmed());
        }
        // A request without this header counts as having no body, so a plain GET is complete as
        // soon as its head is.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line's CRLFCRLF. With the head ending at 200 and a length of 50, 254
        // bytes are needed; until then the buffer stays as it is and the head is parsed again on
        // the next arrival.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        // Removes just this request, so bytes that follow it on the same connection stay in the
        // buffer.
        buffer.remove(0, headerEnd + 4 + length);
        requests.append(request);

        Reply reply;
        // The path alone picks the script; the method plays no part in it. Each request uses up
        // one reply.
        QList<Reply> &queue = m_scripts[request.path];
        // A request nobody scripted still gets a refusal in the service's own form, so the client
        // has an answer at once and does not wait for its transfer timeout.
        if (queue.isEmpty()) {
            reply.status = 404;
            reply.body = R"({"success":false,"message":"nothing scripted"})";
        } else {
            reply = queue.takeFirst();
        }
        if (reply.held)
            m_held.emplace_back(socket, reply);
        else
            answer(socket, reply);
        // Emitted for held replies too, which is how a test learns that a request is on the server
        // while its answer is still outstanding.
        emit arrived();
    }

    // Writes the whole response and closes. The length is taken from the body in bytes, so
    // Cyrillic text counts its UTF-8 size and not its characters.
    static void answer(QTcpSocket *socket, const Reply &reply)
    {
        // The phrases matter beyond looks: for a reply that is no JSON the client's error text
        // ends in "Bad Gateway", taken from this line of the response. A status missing here is
        // sent with an empty phrase.
        static const QMap<int, QByteArray> reasons{{200, "OK"},
                                                   {404, "Not Found"},
                                                   {429, "Too Many Requests"},
                                                   {500, "Internal Server Error"},
                                                   {502, "Bad Gateway"},
                                                   {503, "Service Unavailable"}};
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasons.value(reply.status) + "\r\n";
        head += "Content-Type: " + reply.contentType + "\r\n";
        head += reply.headers;
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + reply.body);
        // Closes only after the pending bytes have been written, so the response is not cut short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    // Replies still to be given, per path exactly as it stands in the request line. Two calls to
    // the same path are served in the order they were scripted.
    QMap<QByteArray, QList<Reply>> m_scripts;
    // Bytes received and not yet used up by a complete request.
    QHash<QTcpSocket *, QByteArray> m_buffers;
    // Held replies with their sockets. The QPointer is needed because a socket deletes itself on
    // disconnection, which can happen before the reply is released.
    std::vector<std::pair<QPointer<QTcpSocket>, Reply>> m_held;
};

// Every signal of the sync interface, with what it carried.
class SignalLog
{
public:
    // Attaches one spy to each signal declared by the interface. It has to exist before the call
    // under test, since a spy knows nothing of earlier emissions.
    explicit SignalLog(IFavoritesSyncApi *api)
    {
        const QMetaObject &meta = IFavoritesSyncApi::staticMetaObject;
        // Starting at methodOffset() leaves out what is inherited, such as QObject's destroyed().
        // A signal added to the interface later is watched without a change here.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            if (meta.method(i).methodType() == QMetaMethod::Signal)
                m_spies.push_back(std::make_unique<QSignalSpy>(api, meta.method(i)));
        }
    }

    // "name: argument" per emission.
    QStringList emitted() const;
    // Rebuilds the whole text each time, which is cheap enough for polling a handful of emissions.
    bool empty() const { return emitted().isEmpty(); }

private:
    // Held by pointer because a QSignalSpy can be neither copied nor moved when the vector grows.
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

// A dash stands for an absent time, so that a value of 0 would show up as "0" and not pass for a
// missing one.
QString optionalText(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("-");
}

// The text is lower case without braces however the service wrote the uuid: "{5E2D8C71-…}" and
// "5e2d8c71-…" look the same in an expected answer.
QString uuidText(const QUuid &uuid)
{
    return uuid.isNull() ? QStringLiteral("-") : uuid.toString(QUuid::WithoutBraces);
}

// Turns a signal's argument into one line of text for comparison. A type without a branch here
// comes out as "?" and its type name, which fails the comparison and says what is to be added.
QString describe(const QVariant &value)
{
    // Strings are matched by their exact type, because asking whether a value can be converted to
    // QString would also catch other types.
    if (value.metaType() == QMetaType::fromType<QString>())
        return value.toString();
    if (value.canConvert<IFavoritesSyncApi::SyncStatusInfo>()) {
        const auto info = value.value<IFavoritesSyncApi::SyncStatusInfo>();
        // The several-argument form of arg() fills all places in one pass, so a percent sign in a
        // device id is not taken for another place.
        return QStringLiteral("%1 started=%2 completed=%3 device=%4")
            .arg(QString::fromLatin1(QMetaEnum::fromType<IFavoritesSyncApi::SyncStatus>().valueToKey(info.status)),
                 optionalText(info.startedTime), optionalText(info.favoritesSyncTime),
                 QString::fromUtf8(info.deviceId));
    }
    QStringList parts;
    if (value.canConvert<FavoriteTimeOfChangeInfoMap>()) {
        // Entries follow the order of the map's keys, not that of the reply. A reply listing 5e2d…
        // before 0b6f… is therefore expected as "0b6f…=10;5e2d…=20".
        for (const auto &[uuid, info] : value.value<FavoriteTimeOfChangeInfoMap>())
            parts << uuidText(info.uuid()) + QLatin1Char('=') + QString::number(info.timeOfChange());
        return parts.join(QLatin1Char(';'));
    }
    if (value.canConvert<FavoriteFolderConstArray>()) {
        for (const auto &folder : value.value<FavoriteFolderConstArray>()) {
            // The array is written in its own order, so the order of the service's reply is part
            // of what is compared. The time needs an arg() of its own because the several-argument
            // form takes strings only.
            parts << QStringLiteral("%1<%2 %3@%4")
                         .arg(uuidText(folder->uuid()), uuidText(folder->parentUuid()), folder->name())
                         .arg(folder->timeOfChange());
        }
        return parts.join(QLatin1Char(';'));
    }
    if (value.canConvert<FavoritePtr>()) {
        const FavoritePtr favorite = value.value<FavoritePtr>();
        // A position is written as slug and offset, for example "sb/1/1/1:0", with a dash for a
        // missing slug.
        const auto position = [](const SelectedPosition &p) {
            return p.sectionSlug().value_or(QStringLiteral("-")) + QLatin1Char(':') + QString::number(p.offset());
        };
        // Title, text and note show a dash when absent and nothing when empty: an empty title, the
        // text X and a null note read "|X|-". That difference would be lost if both were written
        // alike.
        return QStringLiteral("%1 in %2 book %3 %4 %5..%6 %7|%8|%9@%10")
            .arg(uuidText(favorite->uuid()), uuidText(favorite->folderUuid()), QString::number(favorite->bookId()),
                 KestrovaConstants::languageToString(favorite->language()),
                 position(favorite->startSelectedPosition()), position(favorite->endSelectedPosition()),
                 favorite->title().value_or(QStringLiteral("-")),
                 favorite->favoriteText().value_or(QStringLiteral("-")),
                 favorite->note().value_or(QStringLiteral("-")))
            .arg(favorite->timeOfChange());
    }
    return QStringLiteral("?") + QString::fromLatin1(value.typeName());
}

// Lists emissions grouped by signal, in the order the interface declares them, and by time only
// within one signal. It can show what was emitted and how often, but not which of two different
// signals came first.
QStringList SignalLog::emitted() const
{
    QStringList all;
    for (const auto &spy : m_spies) {
        for (const QList<QVariant> &arguments : std::as_const(*spy)) {
            // The spy keeps the full signature, and only the part before the parenthesis is the
            // name.
            QString line = QString::fromLatin1(spy->signal().left(spy->signal().indexOf('(')));
            // A signal without arguments is its bare name. Of several arguments only the first is
            // described.
            if (!arguments.isEmpty())
                line += QStringLiteral(": ") + describe(arguments.first());
            all << line;
        }
    }
    return all;
}

using Call = std::function<void(FavoritesSyncApi &)>;

const QUuid g_parent = QUuid::fromString(QStringLiteral("0b6f4a9e-2c1d-4e8f-a3b5-7c9d1e2f3a4b"));
const QUuid g_folder1 = QUuid::fromString(QStringLiteral("5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7"));
// This one and the second favourite's are written with braces, here in capitals, while the
// expected requests have the plain lower-case form; the client's way of writing uuids is thereby
// checked as well.
const QUuid g_folder2 = QUuid::fromString(QStringLiteral("{C1A2B3D4-E5F6-4718-9A0B-1C2D3E4F5061}"));
const QUuid g_favorite1 = QUuid::fromString(QStringLiteral("9f8e7d6c-5b4a-4398-8776-655443322110"));
const QUuid g_favorite2 = QUuid::fromString(QStringLiteral("{3D4C5B6A-7988-4a1b-8c2d-3e4f50617283}"));

// Two folders that differ in what is awkward to send: the first has a parent and a Cyrillic name,
// the second has no parent and a name with quotes, angle brackets and diacritics. The times are
// too large for 32 bits, so a narrowed value would show.
FavoriteFolderConstArray folders()
{
    auto first = std::make_shared<FavoriteFolder>();
    first->setUuid(g_folder1);
    first->setParentUuid(g_parent);
    first->setName(QStringLiteral("Цитаты «Гиты»"));
    first->setTimeOfChange(1765800000123);
    auto second = std::make_shared<FavoriteFolder>();
    second->setUuid(g_folder2);
    second->setName(QStringLiteral("Bhagavad-gītā: kṛṣṇa \"quotes\" <1>"));
    second->setTimeOfChange(1765800000456);
    return {first, second};
}

// Makes a position as the fixtures need it. An empty slug leaves the position without one.
SelectedPosition position(const QString &slug, int offset)
{
    SelectedPosition position;
    if (!slug.isEmpty())
        position.setSectionSlug(slug);
    // The section code must not reach the service: the expected request bodies hold just an offset
    // and a slug for each position.
    position.setSectionCode(QStringLiteral("ignored"));
    position.setOffset(offset);
    return position;
}

// In no folder, without note.
std::shared_ptr<Favorite> plainFavorite()
{
    // The folder and the note are left unset on purpose; the request is expected to carry them as
    // explicit nulls.
    auto favorite = std::make_shared<Favorite>();
    favorite->setUuid(g_favorite1);
    favorite->setBookId(42);
    favorite->setLanguage(KestrovaConstants::Russian);
    favorite->setStartSelectedPosition(position(QStringLiteral("bg/2/47"), 3));
    favorite->setEndSelectedPosition(position(QStringLiteral("bg/2/47"), 120));
    favorite->setTitle(QStringLiteral("Карма-йога"));
    favorite->setFavoriteText(QStringLiteral("Ты вправе исполнять свой долг"));
    favorite->setTimeOfChange(1765800000789);
    return favorite;
}

// In a folder, with a note of two lines.
std::shared_ptr<Favorite> notedFavorite()
{
    // A new object on each call, so a test may take parts away from it. Its values are repeated in
    // the JSON item and the text line below, and the three have to be changed together.
    auto favorite = std::make_shared<Favorite>();
    favorite->setUuid(g_favorite2);
    favorite->setFolderUuid(g_folder1);
    favorite->setBookId(7);
    favorite->setLanguage(KestrovaConstants::Sanskrit);
    favorite->setStartSelectedPosition(position(QStringLiteral("sb/1/1/1"), 0));
    favorite->setEndSelectedPosition(position(QStringLiteral("sb/1/1/2"), 15));
    favorite->setTitle(QStringLiteral("Śrīmad-Bhāgavatam"));
    favorite->setFavoriteText(QStringLiteral("janmādy asya yato 'nvayād itarataś cārtheṣv abhijñaḥ"));
    favorite->setNote(QStringLiteral("line one\nline \"two\" <b>"));
    favorite->setTimeOfChange(1765800001000);
    return favorite;
}

// The favourite above as the service stores it. The data member is a string that itself holds
// JSON, so what is escaped inside is escaped twice: the note's line break is \\n and its quotes
// are \\\". Keys stand in alphabetical order, as Qt writes its JSON objects, because sent bodies
// are compared byte for byte. The same text serves as a reply to be read and as a body to be
// written.
const QByteArray g_notedFavoriteItem =
    R"J({"data":"{\"bookId\":7,\"endSelectedPosition\":{\"offset\":15,\"sectionSlug\":\"sb/1/1/2\"},)J"
    R"J(\"favoriteText\":\"janmādy asya yato 'nvayād itarataś cārtheṣv abhijñaḥ\",)J"
    R"J(\"folderUuid\":\"5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7\",\"language\":\"st\",)J"
    R"J(\"note\":\"line one\\nline \\\"two\\\" <b>\",\"startSelectedPosition\":{\"offset\":0,\"sectionSlug\":)J"
    R"J(\"sb/1/1/1\"},\"title\":\"Śrīmad-Bhāgavatam\"}","timeOfChange":1765800001000,)J"
    R"J("uuid":"3d4c5b6a-7988-4a1b-8c2d-3e4f50617283"})J";

// The same favourite in the form describe() gives it.
const QString g_notedFavoriteText = QStringLiteral(
    "3d4c5b6a-7988-4a1b-8c2d-3e4f50617283 in 5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7 book 7 Sanskrit "
    "sb/1/1/1:0..sb/1/1/2:15 Śrīmad-Bhāgavatam|janmādy asya yato 'nvayād itarataś cārtheṣv abhijñaḥ|"
    "line one\nline \"two\" <b>@1765800001000");

// Wraps the given text as a successful reply. It is inserted as it stands and must already be
// JSON: ok("null") gives {"success":true,"data":null}.
FakeService::Reply ok(const QByteArray &data)
{
    return FakeService::Reply{200, "application/json", R"({"success":true,"data":)" + data + '}', false, {}};
}

// A refusal in the service's form. The HTTP status is 200 unless given, since a refusal may be
// told by the body alone. Code and message are inserted without escaping, so they must not contain
// quotes.
FakeService::Reply failed(const QByteArray &code, const QByteArray &message, int status = 200)
{
    return FakeService::Reply{
        status, "application/json", R"({"success":false,"code":")" + code + R"(","message":")" + message + "\"}",
        false, {}};
}

// The client's own device id stands for %DEVICE% in scripted replies.
const QByteArray g_device = "%DEVICE%";

// The reply to status calls: an array with exactly one object. The device defaults to the
// placeholder, which the tests replace once a client exists and its id is known.
QByteArray statusArray(const QByteArray &status, const QByteArray &device = g_device)
{
    return R"([{"completed_time":1765800000,"device_id":")" + device + R"(","started_time":1765790000,"status":")"
        + status + "\"}]";
}

// Calls wrapped as values, so that a data row can name one and the test function can run it on the
// api object it has made itself.
const Call g_getStatus = [](FavoritesSyncApi &api) { api.getFavoritesSyncStatus(); };
const Call g_start = [](FavoritesSyncApi &api) { api.startSynchronization(); };
const Call g_complete = [](FavoritesSyncApi &api) { api.completeSynchronization(1765800000); };
const Call g_reportError = [](FavoritesSyncApi &api) { api.setSynchronizationError(QStringLiteral("broken")); };
const Call g_folderTimes = [](FavoritesSyncApi &api) { api.getFolderModificationTimeInfo(); };
const Call g_favoriteTimes = [](FavoritesSyncApi &api) { api.getFavoriteModificationTimeInfo(); };
const Call g_getFolders = [](FavoritesSyncApi &api) { api.getFolders({g_folder1}); };
const Call g_getFavorite = [](FavoritesSyncApi &api) { api.getFavorite(g_favorite2); };

const QByteArray g_statusPath = "/favorites/status/get";
const QByteArray g_folderTimesPath = "/favorites/folders/get-time-info";
const QByteArray g_favoriteTimesPath = "/favorites/items/get-time-info";
const QByteArray g_getFoldersPath = "/favorites/folders/get";
// The uuid in this path is that of the second favourite, which g_getFavorite asks for; a different
// one would hit no script and be answered with 404.
const QByteArray g_getFavoritePath = "/favorites/items/get/3d4c5b6a-7988-4a1b-8c2d-3e4f50617283";

// Asks Qt for its wording of the error, so the expected answers do not depend on how the installed
// Qt phrases it.
QString parseErrorText(const QByteArray &json)
{
    QJsonParseError error;
    QJsonDocument::fromJson(json, &error);
    return error.errorString();
}

// A folder item whose data object is the given text.
QByteArray folderItem(const QByteArray &dataText)
{
    // The text ends up inside a JSON string, so quotes in it have to be given as \".
    return R"([{"data":")" + dataText + R"(","timeOfChange":5,"uuid":"5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7"}])";
}

// A favourite item whose data object has the given members besides the complete set's others.
QByteArray favoriteItem(const QByteArray &members)
{
    // Adds the braces of the inner object itself; the members are given without them and with
    // escaped quotes.
    return R"({"data":"{)" + members + R"(}","timeOfChange":9,"uuid":"3d4c5b6a-7988-4a1b-8c2d-3e4f50617283"})";
}

// Both positions in one piece, since favoriteWithout() takes them away together.
const QByteArray g_positions =
    R"(\"startSelectedPosition\":{\"offset\":1,\"sectionSlug\":\"a\"},)"
    R"(\"endSelectedPosition\":{\"offset\":2,\"sectionSlug\":\"b\"})";

// A complete favourite item with one member left out. With everything else valid, the error that
// comes back can only be about the missing one. A key that is not in the list would give the
// complete item.
QByteArray favoriteWithout(const QByteArray &key)
{
    const QList<std::pair<QByteArray, QByteArray>> members{
        {"folderUuid", R"(\"folderUuid\":null)"}, {"bookId", R"(\"bookId\":3)"},
        {"language", R"(\"language\":\"en\")"},  {"positions", g_positions},
        {"title", R"(\"title\":\"T\")"},         {"favoriteText", R"(\"favoriteText\":\"X\")"},
        {"note", R"(\"note\":null)"}};
    QList<QByteArray> kept;
    for (const auto &[name, text] : members) {
        if (name != key)
            kept << text;
    }
    return favoriteItem(kept.join(','));
}

} // namespace

// Needed so that QTest can store these types in data columns and fetch them again. The macro has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(FakeService::Reply)

class TestFavoritesSyncApi : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the first of these once, and the other two around each data row, so that no
    // script, recorded request or held reply passes from one row to the next.
    void initTestCase();
    void init();
    void cleanup();

    // A slot ending in _data fills the table of rows for the slot with the same name without the
    // ending.
    void requestsAsSent_data();
    void requestsAsSent();
    void repliesAnswered_data();
    void repliesAnswered();
    void replacedRequestIsNotAnswered_data();
    void replacedRequestIsNotAnswered();
    void unwritableFavoriteSendsNothing_data();
    void unwritableFavoriteSendsNothing();
    void turnedAwayWaitsAsAsked_data();
    void turnedAwayWaitsAsAsked();

private:
    // The timeout is adjustable only for the sake of the test that waits for a request to expire.
    std::unique_ptr<KestrovaAPI> makeClient(int transferTimeoutMs = KestrovaAPI::defaultTransferTimeoutMs);
    // The one signal of the answer to the last request.
    QString answer(const SignalLog &log) const;

    std::unique_ptr<FakeService> m_service;
};

void TestFavoritesSyncApi::initTestCase()
{
    // Keeps the requests to the loopback address from being routed through a proxy set up on the
    // machine.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void TestFavoritesSyncApi::init()
{
    m_service = std::make_unique<FakeService>();
    // If the port cannot be opened, the failure here keeps the row itself from running against no
    // server.
    QVERIFY(m_service->listen());
    // The port is known only now. Each test makes its client after init(), so it finds this
    // address.
    qputenv("KESTROVA_API_URL", m_service->baseUrl().toUtf8());
}

// The client is local to the test function and already gone when the service is taken down.
// Unsetting the variable keeps the address of a closed port from outliving the row.
void TestFavoritesSyncApi::cleanup()
{
    m_service.reset();
    qunsetenv("KESTROVA_API_URL");
}

std::unique_ptr<KestrovaAPI> TestFavoritesSyncApi::makeClient(int transferTimeoutMs)
{
    // The transfer timeout is the last parameter, so those before it have to be spelled out; they
    // are given the class's own defaults.
    return std::make_unique<KestrovaAPI>(nullptr, KestrovaAPI::NetworkFactory(),
                                         KestrovaAPI::defaultSilentRequestDelayMs, KestrovaAPI::NetworkFactory(),
                                         KestrovaAPI::defaultStoreTimeMs,
                                         BookDownloadTransport::defaultStallTimeoutMs,
                                         BookDownloadTransport::defaultMaxReplyBytes, transferTimeoutMs);
}

void TestFavoritesSyncApi::requestsAsSent_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body"); // null: no body and no content type
    QTest::addColumn<FakeService::Reply>("reply");
    QTest::addColumn<QString>("answer");

    // The reply for calls that need nothing from it but success.
    const FakeService::Reply done = ok("null");

    // The status query passes on what it is told: a run by another device that ended in an error
    // is still a normal answer.
    QTest::newRow("status") << g_getStatus << QByteArray("GET") << g_statusPath << QByteArray()
                            << ok(statusArray("error", "other"))
                            << "getFavoritesSyncStatusFinished: Error started=1765790000 completed=1765800000 "
                               "device=other";
    // An empty but non-null body: the request must announce JSON and a length of 0. A null body,
    // as for GET, means that no content type may be sent at all.
    QTest::newRow("start, empty body")
        << g_start << QByteArray("POST") << QByteArray("/favorites/status/started") << QByteArray("")
        << ok(statusArray("started")) << "startSynchronizationFinished";
    // The time has to be written in full digits as an integer, not in exponent form as large
    // floating-point numbers may be.
    QTest::newRow("complete with time")
        << Call([](FavoritesSyncApi &api) { api.completeSynchronization(1765800000123); }) << QByteArray("POST")
        << QByteArray("/favorites/status/completed") << QByteArray(R"({"completedTime":1765800000123})")
        << ok(statusArray("completed")) << "completeSynchronizationFinished: Completed started=1765790000 "
                                           "completed=1765800000 device=%DEVICE%";
    // An absent time is sent as null and not left out. In the reply, missing times read as absent,
    // and the device "x" is not the client's own, yet the completion counts.
    QTest::newRow("complete without time")
        << Call([](FavoritesSyncApi &api) { api.completeSynchronization(std::nullopt); }) << QByteArray("POST")
        << QByteArray("/favorites/status/completed") << QByteArray(R"({"completedTime":null})")
        << ok(R"([{"device_id":"x","status":"completed"}])")
        << "completeSynchronizationFinished: Completed started=- completed=- device=x";
    // Quotes and the line break are escaped in the body, while Cyrillic, diacritics and angle
    // brackets go out as plain UTF-8.
    QTest::newRow("error report")
        << Call([](FavoritesSyncApi &api) {
               api.setSynchronizationError(QStringLiteral("Сбой: \"ERRPR 0xA74C7942\" <ā>\nsecond line"));
           })
        << QByteArray("POST") << QByteArray("/favorites/status/error")
        << QByteArray(R"({"message":"Сбой: \"ERRPR 0xA74C7942\" <ā>\nsecond line"})") << done
        << "setSynchronizationErrorFinished";
    // An empty list is a valid answer and gives an empty map, hence nothing after the colon.
    QTest::newRow("folder times") << g_folderTimes << QByteArray("GET") << g_folderTimesPath << QByteArray()
                                  << ok("[]") << "getFolderModificationTimeInfoFinished: ";
    QTest::newRow("favourite times")
        << g_favoriteTimes << QByteArray("GET") << g_favoriteTimesPath << QByteArray()
        << ok(R"([{"timeOfChange":1765800000999,"uuid":"{5E2D8C71-9A4B-4C3D-8E1F-A2B3C4D5E6F7}"}])")
        << "getFavoriteModificationTimeInfoFinished: 5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7=1765800000999";
    // The uuids must be sent in the order given, with c1a2… before 5e2d…, which sorting would turn
    // round. The time 1765800000999.9 is cut to 1765800000999; rounding would give 1765800001000.
    QTest::newRow("get folders, argument order")
        << Call([](FavoritesSyncApi &api) { api.getFolders({g_folder2, g_folder1}); }) << QByteArray("POST")
        << g_getFoldersPath
        << QByteArray(R"({"uuids":["c1a2b3d4-e5f6-4718-9a0b-1c2d3e4f5061","5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7"]})")
        << ok(R"J([{"data":"{\"name\":\"B\",\"parentUuid\":\"5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7\"}",)J"
              R"J("timeOfChange":1765800000999.9,"uuid":"c1a2b3d4-e5f6-4718-9a0b-1c2d3e4f5061"},)J"
              R"J({"data":"{\"name\":\"A\",\"parentUuid\":null}","timeOfChange":7,)J"
              R"J("uuid":"5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7"}])J")
        << "getFoldersFinished: c1a2b3d4-e5f6-4718-9a0b-1c2d3e4f5061<5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7 "
           "B@1765800000999;5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7<- A@7";

    // Adding and updating send the same body and differ in the path alone. The second folder has
    // no parent, which is written as null.
    const QByteArray folderItems =
        R"J({"folders":[{"data":"{\"name\":\"Цитаты «Гиты»\",)J"
        R"J(\"parentUuid\":\"0b6f4a9e-2c1d-4e8f-a3b5-7c9d1e2f3a4b\"}",)J"
        R"J("timeOfChange":1765800000123,"uuid":"5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7"},)J"
        R"J({"data":"{\"name\":\"Bhagavad-gītā: kṛṣṇa \\\"quotes\\\" <1>\",\"parentUuid\":null}",)J"
        R"J("timeOfChange":1765800000456,"uuid":"c1a2b3d4-e5f6-4718-9a0b-1c2d3e4f5061"}]})J";
    QTest::newRow("add folders")
        << Call([](FavoritesSyncApi &api) { api.addFolders(folders()); }) << QByteArray("POST")
        << QByteArray("/favorites/folders/add") << folderItems << done << "addFoldersFinished";
    QTest::newRow("update folders")
        << Call([](FavoritesSyncApi &api) { api.updateFolders(folders()); }) << QByteArray("POST")
        << QByteArray("/favorites/folders/update") << folderItems << done << "updateFoldersFinished";
    // The uuids of a DELETE travel in its body, so this method too needs a content type and a
    // length.
    QTest::newRow("delete folders")
        << Call([](FavoritesSyncApi &api) { api.deleteFolders({g_folder1}); }) << QByteArray("DELETE")
        << QByteArray("/favorites/folders/delete")
        << QByteArray(R"({"uuids":["5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7"]})") << done << "deleteFoldersFinished";
    QTest::newRow("get favourite") << g_getFavorite << QByteArray("GET") << g_getFavoritePath << QByteArray()
                                   << ok(g_notedFavoriteItem) << "getFavoriteFinished: " + g_notedFavoriteText;
    // Folder and note appear as null instead of being left out, matching the reading side, which
    // refuses an item where either is missing.
    QTest::newRow("add favourite, no folder, no note")
        << Call([](FavoritesSyncApi &api) { api.addFavorite(plainFavorite()); }) << QByteArray("POST")
        << QByteArray("/favorites/items/add")
        << QByteArray(
               R"J({"item":{"data":"{\"bookId\":42,)J"
               R"J(\"endSelectedPosition\":{\"offset\":120,\"sectionSlug\":\"bg/2/47\"},)J"
               R"J(\"favoriteText\":\"Ты вправе исполнять свой долг\",\"folderUuid\":null,\"language\":\"ru\",)J"
               R"J(\"note\":null,\"startSelectedPosition\":{\"offset\":3,\"sectionSlug\":\"bg/2/47\"},)J"
               R"J(\"title\":\"Карма-йога\"}","timeOfChange":1765800000789,)J"
               R"J("uuid":"9f8e7d6c-5b4a-4398-8776-655443322110"}})J")
        << done << "addFavoriteFinished";
    // A favourite is wrapped in an "item" object for writing, whereas the reply to a read has it
    // directly as the data.
    QTest::newRow("update favourite, in folder, noted")
        << Call([](FavoritesSyncApi &api) { api.updateFavorite(notedFavorite()); }) << QByteArray("POST")
        << QByteArray("/favorites/items/update") << QByteArray(R"({"item":)" + g_notedFavoriteItem + '}') << done
        << "updateFavoriteFinished";
    QTest::newRow("delete favourites")
        << Call([](FavoritesSyncApi &api) { api.deleteFavorites({g_favorite2, g_favorite1}); })
        << QByteArray("DELETE") << QByteArray("/favorites/items/delete")
        << QByteArray(R"({"uuids":["3d4c5b6a-7988-4a1b-8c2d-3e4f50617283","9f8e7d6c-5b4a-4398-8776-655443322110"]})")
        << done << "deleteFavoritesFinished";
}

// Waits up to 20 seconds for the first signal while events are processed, then returns all that
// have been emitted so far, one per line. An extra signal therefore makes the comparison fail, as
// does the placeholder text when nothing came.
QString TestFavoritesSyncApi::answer(const SignalLog &log) const
{
    if (!QTest::qWaitFor([&log] { return !log.empty(); }, 20000))
        return QStringLiteral("(no answer)");
    return log.emitted().join(QLatin1Char('\n'));
}

void TestFavoritesSyncApi::requestsAsSent()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(FakeService::Reply, reply);
    QFETCH(QString, answer);

    auto client = makeClient();
    client->setToken(QStringLiteral("session-token"));
    // Has to come before script(), which stores a copy of the reply.
    reply.body.replace(g_device, client->deviceId());
    m_service->script(path, reply);
    FavoritesSyncApi api(client.get(), nullptr);
    QCOMPARE(api.api(), client.get());
    SignalLog log(&api);

    call(api);
    // Comparing the answer first also does the waiting: once it is in, the request has been
    // recorded and can be examined without further delay. The member needs "this" because the
    // fetched column hides its name.
    QCOMPARE(this->answer(log), answer.replace(QString::fromLatin1(g_device), QString::fromUtf8(client->deviceId())));

    QCOMPARE(m_service->requests.size(), 1);
    const FakeService::Request &sent = m_service->requests.first();
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.path, path);
    // Null and empty arrays compare equal, so this line cannot tell "no body" from "empty body";
    // the check of the content type below does.
    QCOMPARE(sent.body, body.isNull() ? QByteArray() : body);
    QCOMPARE(sent.headers.value("device-id"), DeviceId::get());
    QCOMPARE(sent.headers.value("accept"), QByteArray("application/json"));
    QCOMPARE(sent.headers.value("api-authorization"), QByteArray("session-token"));
    QCOMPARE(sent.headers.value("content-type"), body.isNull() ? QByteArray() : QByteArray("application/json"));
    // Checked only where a body is due, as nothing is laid down about the header for requests
    // without one.
    if (!body.isNull())
        QCOMPARE(sent.headers.value("content-length"), QByteArray::number(body.size()));
}

void TestFavoritesSyncApi::repliesAnswered_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<FakeService::Reply>("reply");
    QTest::addColumn<QString>("answer");

    // Nothing there yet, and what is no such thing.
    QTest::newRow("no status yet") << g_getStatus << g_statusPath << failed("STATUS_NOT_FOUND", "Нет статуса", 404)
                                   << "getFavoritesSyncStatusFinished: Invalid started=- completed=- device=";
    // The code is matched with regard to case: in lower case the same 404 is an ordinary error
    // with the service's message, not an empty status.
    QTest::newRow("no status, lower-case code")
        << g_getStatus << g_statusPath << failed("status_not_found", "Нет статуса", 404)
        << "getFavoritesSyncStatusError: Response error: Нет статуса";
    // This one comes with HTTP status 200 and the favourites' counterpart with 404; it is the code
    // in the body that makes it an empty result.
    QTest::newRow("no folders yet") << g_folderTimes << g_folderTimesPath << failed("FAVORITES_FOLDERS_NOT_FOUND", "")
                                    << "getFolderModificationTimeInfoFinished: ";
    QTest::newRow("no folders, lower-case code")
        << g_folderTimes << g_folderTimesPath << failed("favorites_folders_not_found", "none")
        << "getFolderModificationTimeInfoError: Response error: none";
    QTest::newRow("no favourites yet") << g_favoriteTimes << g_favoriteTimesPath
                                       << failed("FAVORITES_ITEMS_NOT_FOUND", "", 404)
                                       << "getFavoriteModificationTimeInfoFinished: ";
    QTest::newRow("no favourites, lower-case code")
        << g_favoriteTimes << g_favoriteTimesPath << failed("favorites_items_not_found", "none")
        << "getFavoriteModificationTimeInfoError: Response error: none";
    // Each request accepts only the "not found" code of its own subject. The folders' code means
    // nothing special when favourites or the status are asked for.
    QTest::newRow("favourites asked, folders' code")
        << g_favoriteTimes << g_favoriteTimesPath << failed("FAVORITES_FOLDERS_NOT_FOUND", "none")
        << "getFavoriteModificationTimeInfoError: Response error: none";
    QTest::newRow("status asked, folders' code") << g_getStatus << g_statusPath
                                                 << failed("FAVORITES_FOLDERS_NOT_FOUND", "none")
                                                 << "getFavoritesSyncStatusError: Response error: none";

    // Refusals and failures of the service.
    QTest::newRow("refused with message") << g_getFolders << g_getFoldersPath << failed("BAD", "Доступ закрыт", 500)
                                          << "getFoldersError: Response error: Доступ закрыт";
    // Without JSON there is no message from the service, so the text is that of Qt's network
    // error. It contains the full address, and %BASE% is replaced when the row runs because the
    // port differs each time.
    QTest::newRow("no JSON at all")
        << g_getFavorite << g_getFavoritePath
        << FakeService::Reply{502, "text/plain", "upstream down", false, {}}
        << "getFavoriteError: Response error: Error transferring %BASE%" + QString::fromLatin1(g_getFavoritePath)
               + " - server replied: Bad Gateway";
    // Success has to be the boolean true. The string "true" is a refusal, even with an HTTP status
    // of 200.
    QTest::newRow("success not true") << g_start << QByteArray("/favorites/status/started")
                                      << FakeService::Reply{200, "application/json",
                                                            R"({"success":"true","message":"m","data":[]})", false, {}}
                                      << "startSynchronizationError: Response error: m";
    // Reporting an error ends in the finished signal even if the service refuses the report or, as
    // in the next row, answers with something that is no JSON.
    QTest::newRow("error report refused") << g_reportError << QByteArray("/favorites/status/error")
                                          << failed("BAD", "no", 500) << "setSynchronizationErrorFinished";
    QTest::newRow("error report, no JSON") << g_reportError << QByteArray("/favorites/status/error")
                                           << FakeService::Reply{200, "text/html", "<html>", false, {}}
                                           << "setSynchronizationErrorFinished";

    // The run is not ours, or not completed.
    QTest::newRow("started by another installation")
        << g_start << QByteArray("/favorites/status/started") << ok(statusArray("started", "%DEVICE%x"))
        << "startSynchronizationError: ERRPR 0xA74C7942";
    // Here the device is the client's own and only the status is wrong, yet the error is the same
    // as for a run started by somebody else.
    QTest::newRow("start answered completed")
        << g_start << QByteArray("/favorites/status/started") << ok(statusArray("completed"))
        << "startSynchronizationError: ERRPR 0xA74C7942";
    QTest::newRow("complete answered started")
        << g_complete << QByteArray("/favorites/status/completed") << ok(statusArray("started"))
        << "completeSynchronizationError: ERRPR 0xA74C7943";
    // Status words are matched with regard to case, too.
    QTest::newRow("complete answered in capitals")
        << g_complete << QByteArray("/favorites/status/completed") << ok(statusArray("COMPLETED"))
        << "completeSynchronizationError: ERRPR 0xA74C7943";

    // What the status object holds.
    QTest::newRow("completion time zero, fraction, Cyrillic device")
        << g_getStatus << g_statusPath
        << ok(R"([{"completed_time":0,"device_id":"ноут","started_time":1765790000.9,"status":"started"}])")
        << "getFavoritesSyncStatusFinished: Started started=1765790000 completed=- device=ноут";
    // Fractions of a second are cut off, so 1765800000.75 becomes 1765800000. A status word that
    // is not known gives Invalid and no error, and a null time or a missing device id reads as
    // absent.
    QTest::newRow("completion time with fraction, unknown status")
        << g_getStatus << g_statusPath
        << ok(R"([{"completed_time":1765800000.75,"started_time":null,"status":"paused"}])")
        << "getFavoritesSyncStatusFinished: Invalid started=- completed=1765800000 device=";
    // Times of the wrong type are treated as absent here, unlike the time of change of folders and
    // favourites, where text in place of a number is an error.
    QTest::newRow("times not numbers")
        << g_getStatus << g_statusPath << ok(R"([{"completed_time":"1","started_time":"2","status":"error"}])")
        << "getFavoritesSyncStatusFinished: Error started=- completed=- device=";
    // The braces do not make it another uuid: the third entry repeats the first, and its 30 does
    // not replace the 20.
    QTest::newRow("same uuid twice, the first stays")
        << g_folderTimes << g_folderTimesPath
        << ok(R"([{"timeOfChange":20,"uuid":"5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7"},)"
              R"({"timeOfChange":10,"uuid":"0b6f4a9e-2c1d-4e8f-a3b5-7c9d1e2f3a4b"},)"
              R"({"timeOfChange":30,"uuid":"{5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7}"}])")
        << "getFolderModificationTimeInfoFinished: 0b6f4a9e-2c1d-4e8f-a3b5-7c9d1e2f3a4b=10;"
           "5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7=20";
    // The book id 3.7 is cut to 3. The unknown language has an empty name, which leaves two spaces
    // in a row in the expected text, and the empty title stays distinct from the null note.
    QTest::newRow("favourite with null note, unknown language")
        << g_getFavorite << g_getFavoritePath
        << ok(R"J({"data":"{\"bookId\":3.7,\"endSelectedPosition\":{\"offset\":2,\"sectionSlug\":\"b\"},)J"
              R"J(\"favoriteText\":\"X\",\"folderUuid\":null,\"language\":\"xx\",\"note\":null,)J"
              R"J(\"startSelectedPosition\":{\"offset\":1,\"sectionSlug\":\"a\"},\"title\":\"\"}",)J"
              R"J("timeOfChange":9,"uuid":"{3d4c5b6a-7988-4a1b-8c2d-3e4f50617283}"})J")
        << "getFavoriteFinished: 3d4c5b6a-7988-4a1b-8c2d-3e4f50617283 in - book 3  a:1..b:2 |X|-@9";

    // Replies of the wrong form.
    const auto unknown = [](const char *text) { return QStringLiteral("unknownError: ") + QString::fromUtf8(text); };
    // Replies of the wrong form end in unknownError whatever the call was, and not in the call's
    // own error signal. The status array must hold exactly one object; none and two give the same
    // code.
    QTest::newRow("status: empty array") << g_getStatus << g_statusPath << ok("[]") << unknown("ERROR 0xF5479431");
    QTest::newRow("status: two objects") << g_start << QByteArray("/favorites/status/started")
                                         << ok(R"([{"status":"started"},{"status":"started"}])")
                                         << unknown("ERROR 0xF5479431");
    // An empty object is treated like something that is no object at all: the number in the next
    // row yields the same code.
    QTest::newRow("status: empty object") << g_complete << QByteArray("/favorites/status/completed") << ok("[{}]")
                                          << unknown("ERROR 0xF5479432");
    QTest::newRow("status: number") << g_getStatus << g_statusPath << ok("[5]") << unknown("ERROR 0xF5479432");
    QTest::newRow("status: object, no array") << g_getStatus << g_statusPath << ok(R"({"status":"started"})")
                                              << unknown("ERROR 0xF5479430");
    // Missing data is reported like data that is not an array.
    QTest::newRow("status: no data") << g_getStatus << g_statusPath
                                     << FakeService::Reply{200, "application/json", R"({"success":true})", false, {}}
                                     << unknown("ERROR 0xF5479430");
    QTest::newRow("favourite: array") << g_getFavorite << g_getFavoritePath << ok("[]")
                                      << unknown("ERROR 0xF5479428");
    QTest::newRow("times: not an object") << g_favoriteTimes << g_favoriteTimesPath << ok("[1]")
                                          << unknown("ERROR 0xFA477844");
    QTest::newRow("times: bad uuid") << g_favoriteTimes << g_favoriteTimesPath
                                     << ok(R"([{"timeOfChange":1,"uuid":"5e2d8c71"}])") << unknown("ERROR 0xFA477841");
    // Well formed, but the null uuid cannot identify anything and is refused like a malformed one.
    QTest::newRow("times: null uuid")
        << g_favoriteTimes << g_favoriteTimesPath
        << ok(R"([{"timeOfChange":1,"uuid":"00000000-0000-0000-0000-000000000000"}])") << unknown("ERROR 0xFA477841");
    QTest::newRow("times: no time") << g_folderTimes << g_folderTimesPath
                                    << ok(R"([{"uuid":"5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7"}])")
                                    << unknown("ERROR 0xFA477843");
    // A time of the wrong type has a code of its own, apart from that of a missing time in the row
    // before.
    QTest::newRow("times: time as text")
        << g_folderTimes << g_folderTimesPath
        << ok(R"([{"timeOfChange":"1","uuid":"5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7"}])")
                                         << unknown("ERROR 0xFA477842");
    QTest::newRow("folders: not an object") << g_getFolders << g_getFoldersPath << ok(R"(["x"])")
                                            << unknown("Get favorite folder error 0xC3417890");
    QTest::newRow("folders: bad uuid")
        << g_getFolders << g_getFoldersPath
        << ok(R"J([{"data":"{\"name\":\"A\",\"parentUuid\":null}","timeOfChange":7,"uuid":"x"}])J")
        << unknown("Get favorite folder uuid error 0xC3417891");
    // The data object here lacks name and parent as well; the expected error shows that the time
    // is examined before the data.
    QTest::newRow("folders: time as text")
        << g_getFolders << g_getFoldersPath
        << ok(R"J([{"data":"{}","timeOfChange":"7","uuid":"5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7"}])J")
        << unknown("Get favorite folder timeOfChange error 0xC3417892");
    // The data must be a string containing JSON. The same content as a nested object is refused.
    QTest::newRow("folders: data object")
        << g_getFolders << g_getFoldersPath
        << ok(R"J([{"data":{"name":"A","parentUuid":null},"timeOfChange":7,)J"
              R"J("uuid":"5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7"}])J")
        << unknown("Get favorite folder data error 0xC3417893");
    QTest::newRow("folders: data no JSON")
        << g_getFolders << g_getFoldersPath << ok(folderItem("{name"))
        << "unknownError: Get favorite folder data error(0xAB415193): " + parseErrorText("{name");
    // The inner text parses, but it has to be an object.
    QTest::newRow("folders: data array") << g_getFolders << g_getFoldersPath << ok(folderItem("[]"))
                                         << unknown("Get favorite folder data error 0xEB415194");
    QTest::newRow("folders: no parent") << g_getFolders << g_getFoldersPath
                                        << ok(folderItem(R"({\"name\":\"A\"})"))
                                        << unknown("Get favorite folder parentUuid error 0xC3417894");
    // Only null means "no parent"; an empty string is a malformed uuid.
    QTest::newRow("folders: bad parent") << g_getFolders << g_getFoldersPath
                                         << ok(folderItem(R"({\"name\":\"A\",\"parentUuid\":\"\"})"))
                                         << unknown("Get favorite folder parentUuid error 0xC3417895");
    // This row and the next two keep apart a name that is missing, one that is null and one of
    // another type, each with its own code.
    QTest::newRow("folders: no name") << g_getFolders << g_getFoldersPath
                                      << ok(folderItem(R"({\"parentUuid\":null})"))
                                      << unknown("Get favorite string error(name) 0xD5417894");
    QTest::newRow("folders: null name") << g_getFolders << g_getFoldersPath
                                        << ok(folderItem(R"({\"name\":null,\"parentUuid\":null})"))
                                        << unknown("Get favorite string error(name) 0xD5417896");
    QTest::newRow("folders: name a number") << g_getFolders << g_getFoldersPath
                                            << ok(folderItem(R"({\"name\":1,\"parentUuid\":null})"))
                                            << unknown("Get favorite string error(name) 0xD5417895");
    // The empty data object would be an error too, but the uuid is examined first.
    QTest::newRow("favourite: bad uuid") << g_getFavorite << g_getFavoritePath
                                         << ok(R"({"data":"{}","timeOfChange":9,"uuid":""})")
                                         << unknown("Get favorite uuid error 0xFB417891");
    QTest::newRow("favourite: no time")
        << g_getFavorite << g_getFavoritePath
        << ok(R"({"data":"{}","uuid":"3d4c5b6a-7988-4a1b-8c2d-3e4f50617283"})")
        << unknown("Get favorite timeOfChange error 0xFB417892");
    QTest::newRow("favourite: data object")
        << g_getFavorite << g_getFavoritePath
        << ok(R"({"data":{},"timeOfChange":9,"uuid":"3d4c5b6a-7988-4a1b-8c2d-3e4f50617283"})")
        << unknown("Get favorite data error 0xFB417893");
    // What reaches the parser is the text after the outer string has been unescaped, so the
    // expected message is made from {"a":} without backslashes.
    QTest::newRow("favourite: data no JSON")
        << g_getFavorite << g_getFavoritePath
        << ok(R"({"data":"{\"a\":}","timeOfChange":9,"uuid":"3d4c5b6a-7988-4a1b-8c2d-3e4f50617283"})")
        << "unknownError: Get favorite data error(0xFB415193): " + parseErrorText(R"({"a":})");
    QTest::newRow("favourite: data an array")
        << g_getFavorite << g_getFavoritePath
        << ok(R"({"data":"[1]","timeOfChange":9,"uuid":"3d4c5b6a-7988-4a1b-8c2d-3e4f50617283"})")
        << unknown("Get favorite data error 0xFB415194");
    QTest::newRow("favourite: no folder") << g_getFavorite << g_getFavoritePath << ok(favoriteWithout("folderUuid"))
                                          << unknown("Get favorite folderUuid error 0xFB417894");
    QTest::newRow("favourite: bad folder")
        << g_getFavorite << g_getFavoritePath
        << ok(favoriteItem(R"(\"folderUuid\":\"1\",\"bookId\":3,\"language\":\"en\",)" + g_positions
                           + R"(,\"title\":\"T\",\"favoriteText\":\"X\",\"note\":null)"))
        << unknown("Get favorite folderUuid error 0xFB417895");
    QTest::newRow("favourite: no book") << g_getFavorite << g_getFavoritePath << ok(favoriteWithout("bookId"))
                                        << unknown("Get favorite bookId error 0xFB417896");
    // 4294967299 is 2^32 + 3: cut to 32 bits it would become 3, a plausible id, so the range has
    // to be checked before the value is narrowed. Zero and negative ids are refused with the same
    // code.
    for (const char *bookId : {"4294967299", "0", "-5"}) {
        QTest::addRow("favourite: book %s", bookId)
            << g_getFavorite << g_getFavoritePath
            << ok(favoriteItem(R"(\"folderUuid\":null,\"bookId\":)" + QByteArray(bookId)
                               + R"(,\"language\":\"en\",)" + g_positions
                               + R"(,\"title\":\"T\",\"favoriteText\":\"X\",\"note\":null)"))
            << unknown("Get favorite bookId error 0xFB417896");
    }
    QTest::newRow("favourite: no language") << g_getFavorite << g_getFavoritePath << ok(favoriteWithout("language"))
                                            << unknown("Get favorite language error 0xFB417896");
    // Both positions are missing, and the error names the start, which is thus the first to be
    // read.
    QTest::newRow("favourite: no positions") << g_getFavorite << g_getFavoritePath
                                             << ok(favoriteWithout("positions"))
                                             << unknown("Get favorite selected position error(startSelectedPosition) "
                                                        "0xD5417891");
    QTest::newRow("favourite: no title") << g_getFavorite << g_getFavoritePath << ok(favoriteWithout("title"))
                                         << unknown("Get favorite string error(title) 0xD5417894");
    QTest::newRow("favourite: no text") << g_getFavorite << g_getFavoritePath << ok(favoriteWithout("favoriteText"))
                                        << unknown("Get favorite string error(favoriteText) 0xD5417894");
    // A favourite without a note must say so with null; leaving the member out is an error.
    QTest::newRow("favourite: no note") << g_getFavorite << g_getFavoritePath << ok(favoriteWithout("note"))
                                        << unknown("Get favorite string error(note) 0xD5417892");
    QTest::newRow("favourite: note a number")
        << g_getFavorite << g_getFavoritePath
        << ok(favoriteItem(R"(\"folderUuid\":null,\"bookId\":3,\"language\":\"en\",)" + g_positions
                           + R"(,\"title\":\"T\",\"favoriteText\":\"X\",\"note\":false)"))
        << unknown("Get favorite string error(note) 0xD5417893");
}

void TestFavoritesSyncApi::repliesAnswered()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, path);
    QFETCH(FakeService::Reply, reply);
    QFETCH(QString, answer);

    auto client = makeClient();
    reply.body.replace(g_device, client->deviceId());
    m_service->script(path, reply);
    FavoritesSyncApi api(client.get(), nullptr);
    SignalLog log(&api);
    QSignalSpy received(client.get(), &KestrovaAPI::received);

    call(api);
    // The address is known only while the row runs, so the placeholder is filled in here and not
    // in the table.
    answer.replace(QStringLiteral("%BASE%"), m_service->baseUrl());
    QCOMPARE(this->answer(log), answer);
    // Handled answers do not stay with the client.
    QCOMPARE(received.size(), 1);
    // The argument of received() is the request's id. Once the api has dealt with the result, the
    // client must no longer have it under that id.
    QVERIFY(!client->getResult(received.first().first().toInt()));
}

// Each row starts one request, lets it be replaced by another and names the single answer
// expected, which belongs to the second. The flag decides how the first one ends: by a late reply
// or by the client's transfer timeout.
void TestFavoritesSyncApi::replacedRequestIsNotAnswered_data()
{
    QTest::addColumn<Call>("first");
    QTest::addColumn<QByteArray>("firstPath");
    QTest::addColumn<Call>("second");
    QTest::addColumn<QByteArray>("secondPath");
    QTest::addColumn<FakeService::Reply>("secondReply");
    QTest::addColumn<bool>("firstTimesOut");
    QTest::addColumn<QString>("answer");

    QTest::newRow("folders, then favourite; late answer")
        << g_getFolders << g_getFoldersPath << g_getFavorite << g_getFavoritePath << ok(g_notedFavoriteItem) << false
        << "getFavoriteFinished: " + g_notedFavoriteText;
    QTest::newRow("folders, then favourite; no answer ever")
        << g_getFolders << g_getFoldersPath << g_getFavorite << g_getFavoritePath << failed("GONE", "gone", 404)
        << true << "getFavoriteError: Response error: gone";
    // Both requests go to one path, so the service's queue tells them apart: the held reply goes
    // to the first and the ready one to the second. Being the same kind of call does not make the
    // first request's outcome count.
    QTest::newRow("start, then the same again; no answer ever")
        << g_start << QByteArray("/favorites/status/started") << g_start << QByteArray("/favorites/status/started")
        << ok(statusArray("started")) << true << "startSynchronizationFinished";
    QTest::newRow("error report, then status; late answer")
        << g_reportError << QByteArray("/favorites/status/error") << g_getStatus << g_statusPath
        << failed("STATUS_NOT_FOUND", "") << false
        << "getFavoritesSyncStatusFinished: Invalid started=- completed=- device=";
}

void TestFavoritesSyncApi::replacedRequestIsNotAnswered()
{
    QFETCH(Call, first);
    QFETCH(QByteArray, firstPath);
    QFETCH(Call, second);
    QFETCH(QByteArray, secondPath);
    QFETCH(FakeService::Reply, secondReply);
    QFETCH(bool, firstTimesOut);
    QFETCH(QString, answer);

    // Short enough to wait for, long enough for the second request to be started first.
    auto client = makeClient(firstTimesOut ? 1000 : KestrovaAPI::defaultTransferTimeoutMs);
    // A reply the first request would gladly take.
    FakeService::Reply firstReply = firstPath == g_getFoldersPath ? ok("[]") : ok(statusArray("started"));
    // Kept back so that the first request is still open when the second is started.
    firstReply.held = true;
    firstReply.body.replace(g_device, client->deviceId());
    // Must precede the script for the second request, since in the row that uses one path twice
    // the replies are handed out in this order.
    m_service->script(firstPath, firstReply);
    secondReply.body.replace(g_device, client->deviceId());
    m_service->script(secondPath, secondReply);
    FavoritesSyncApi api(client.get(), nullptr);
    SignalLog log(&api);
    QSignalSpy received(client.get(), &KestrovaAPI::received);
    QSignalSpy arrived(m_service.get(), &FakeService::arrived);

    first(api);
    // The second is started once the first is surely on its way: the replaced one is the first.
    QTRY_COMPARE(arrived.size(), 1);
    second(api);
    QCOMPARE(this->answer(log), answer);
    // The first request is still open here, so the one result so far belongs to the second, and
    // its id can be read off.
    QCOMPARE(received.size(), 1);
    const int secondId = received.first().first().toInt();

    // In the other case nothing is released, and the first request ends by running into the short
    // timeout.
    if (!firstTimesOut)
        m_service->releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 20000);
    const int firstId = received.last().first().toInt();
    // Ids grow with each request started, so the smaller one confirms that the result that came
    // last is that of the replaced request.
    QVERIFY(firstId < secondId);
    // Looked at again after the first request has ended: its result must not have caused a signal.
    QCOMPARE(log.emitted(), QStringList{answer});
    // The ignored one is left to the client's expiry.
    QVERIFY(client->getResult(firstId));
    QVERIFY(!client->getResult(secondId));
    // Shows that the first request ended as intended. A late reply is a good result that was
    // ignored, and a timeout is recorded as an HTTP error.
    QCOMPARE(client->getResult(firstId)->isHttpError(), firstTimesOut);
}

void TestFavoritesSyncApi::unwritableFavoriteSendsNothing_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("thrown");

    // Adding and updating must refuse the same favourites with the same texts: one for a missing
    // title or quoted text, another for a position without a slug.
    for (const bool update : {false, true}) {
        const char *verb = update ? "update" : "add";
        QTest::addRow("%s: no title", verb) << update << "title" << "ERROR 0x4F781473";
        QTest::addRow("%s: no quoted text", verb) << update << "favoriteText" << "ERROR 0x4F781473";
        QTest::addRow("%s: start without slug", verb) << update << "startSlug" << "ERROR 0xC4876413";
        QTest::addRow("%s: end without slug", verb) << update << "endSlug" << "ERROR 0xC4876413";
    }
}

void TestFavoritesSyncApi::unwritableFavoriteSendsNothing()
{
    QFETCH(bool, update);
    QFETCH(QString, missing);
    QFETCH(QString, thrown);

    // A favourite that could be sent, from which exactly one part is then taken away, so the
    // exception can have no other cause.
    auto favorite = notedFavorite();
    if (missing == QLatin1String("title"))
        favorite->setTitle(std::nullopt);
    else if (missing == QLatin1String("favoriteText"))
        favorite->setFavoriteText(std::nullopt);
    else if (missing == QLatin1String("startSlug"))
        favorite->startSelectedPosition().setSectionSlug(std::nullopt);
    else
        favorite->endSelectedPosition().setSectionSlug(std::nullopt);

    auto client = makeClient();
    // Only the two time requests are scripted; the add or update has no reply waiting because it
    // must not be sent.
    m_service->script(g_folderTimesPath, ok(R"([{"timeOfChange":1,"uuid":"5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7"}])"));
    m_service->script(g_favoriteTimesPath, ok("[]"));
    FavoritesSyncApi api(client.get(), nullptr);
    SignalLog log(&api);

    // The request in flight stays the one to be answered.
    api.getFolderModificationTimeInfo();
    // Stays empty if nothing is thrown, which the comparison below then reports.
    QString caught;
    try {
        if (update)
            api.updateFavorite(favorite);
        else
            api.addFavorite(favorite);
    } catch (const Exception &e) {
        caught = QString::fromUtf8(e.what());
    }
    QCOMPARE(caught, thrown);
    // The request started before the failed call still gets its answer. The favourite must
    // therefore be turned into JSON before the pending request is replaced.
    QCOMPARE(answer(log), QStringLiteral("getFolderModificationTimeInfoFinished: "
                                         "5e2d8c71-9a4b-4c3d-8e1f-a2b3c4d5e6f7=1"));

    // A later request goes out after whatever the failed call might have sent.
    api.getFavoriteModificationTimeInfo();
    QTRY_COMPARE(log.emitted().size(), 2);
    QList<QByteArray> paths;
    for (const FakeService::Request &request : std::as_const(m_service->requests))
        paths << request.path;
    QCOMPARE(paths, (QList<QByteArray>{g_folderTimesPath, g_favoriteTimesPath}));
}

void TestFavoritesSyncApi::turnedAwayWaitsAsAsked_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter"); // the header's value; none when null
    QTest::addColumn<int>("fallbackMs");        // the usual wait set; -1 leaves the client's own
    QTest::addColumn<int>("waitMs");            // -1: not turned away

    // A null value means that the header is left out, whereas an empty one is sent as a header
    // without a value. Both have to lead to the usual wait.
    const QByteArray none;
    // A refusal that names no wait, or none that can be read, waits the usual minute, as the library update does.
    QTest::newRow("no Retry-After") << 429 << none << -1 << 60000;
    QTest::newRow("empty Retry-After") << 429 << QByteArray("") << -1 << 60000;
    QTest::newRow("unreadable Retry-After") << 429 << QByteArray("soon") << -1 << 60000;
    QTest::newRow("no Retry-After, the usual wait shortened") << 429 << none << 1500 << 1500;
    QTest::newRow("unreadable Retry-After, the usual wait shortened") << 429 << QByteArray("soon") << 1500 << 1500;
    // The 7 counts as seconds and gives 7000 ms; a wait named by the service goes before the usual
    // one of 1500 ms.
    QTest::newRow("seconds") << 429 << QByteArray("7") << 1500 << 7000;
    // A wait of zero is raised to one second.
    QTest::newRow("no wait at all") << 429 << QByteArray("0") << -1 << 1000;
    // The header alone does not make a refusal: with 503 it is ignored and no wait is reported.
    QTest::newRow("a failure that is no refusal") << 503 << QByteArray("7") << -1 << -1;
}

// How long a request turned away asks the run to wait before it is sent again.
void TestFavoritesSyncApi::turnedAwayWaitsAsAsked()
{
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, fallbackMs);
    QFETCH(int, waitMs);

    auto client = makeClient();
    // The body is the same for all rows, including the one with 503, so it is the HTTP status that
    // tells a refusal from another failure.
    FakeService::Reply reply = failed("TOO_MANY_REQUESTS", "Too Many Attempts.", status);
    // Asks for null and not for empty, so that the row with an empty value does send the header.
    if (!retryAfter.isNull())
        reply.headers = "Retry-After: " + retryAfter + "\r\n";
    m_service->script("/favorites/folders/add", reply);
    FavoritesSyncApi api(client.get(), nullptr);
    // Zero or more sets the usual wait; -1 leaves the one the api object starts with.
    if (fallbackMs >= 0)
        api.setRetryAfterFallback(std::chrono::milliseconds(fallbackMs));
    std::optional<std::chrono::milliseconds> turnedAway;
    // The wait is read while the error is being signalled, when a caller would ask for it. This
    // connection is made before the spy's, so the value is in place by the time the spy has
    // counted the signal.
    connect(&api, &IFavoritesSyncApi::addFoldersError, this, [&] { turnedAway = api.turnedAway(); });
    QSignalSpy failedSpy(&api, &IFavoritesSyncApi::addFoldersError);
    auto folder = std::make_shared<FavoriteFolder>();
    folder->setUuid(g_folder1);
    folder->setName(QStringLiteral("F"));
    api.addFolders({folder});
    QTRY_COMPARE(failedSpy.size(), 1);
    // The api object only reports the wait; the request has not been sent a second time when the
    // error is signalled.
    QCOMPARE(m_service->requests.size(), 1);
    QCOMPARE(m_service->requests.first().path, QByteArray("/favorites/folders/add"));
    if (waitMs < 0)
        QVERIFY(!turnedAway);
    else
        QCOMPARE(turnedAway, std::optional<std::chrono::milliseconds>(waitMs));
}

// The moc output is included after this because classes with Q_OBJECT are defined in this source
// file itself and not in a header.
KESTROVA_TEST_MAIN(TestFavoritesSyncApi)
#include "tst_favoritessyncapi.moc"
