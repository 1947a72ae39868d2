/*
 * Measures how fast a LibraryService running in this process hands out its books over HTTP. The
 * benchmark gives the service a sample library, starts it, signs in with the demo account and
 * reads the list of offered ids, all before the clock runs; each timed iteration then downloads
 * every id once. The list and the downloads carry the token from the sign-in, so that has to come
 * first. Replies arrive only while an event loop runs, which is why waitFor and the timed part
 * each run one.
 */
#include "libraryservice/LibraryService.h"

#include "SampleLibrary.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

// One library per size for the whole run; the large one is written to disk, as the service reads it there.
std::shared_ptr<const SampleLibrary> library(SampleLibraryOptions::Size size)
{
    static std::map<SampleLibraryOptions::Size, std::shared_ptr<const SampleLibrary>> libraries;
    static QTemporaryDir dir;
    // A reference into the map: a size asked for the first time gets an empty pointer here, and
    // the assignment below fills the slot for later calls.
    auto &kept = libraries[size];
    if (!kept) {
        SampleLibraryOptions options;
        options.size = size;
        options.seed = 1;
        kept = std::make_shared<const SampleLibrary>(size == SampleLibraryOptions::Size::Large
                                                         ? SampleLibrary::generateTo(options, dir.path())
                                                         : SampleLibrary::generate(options));
    }
    return kept;
}

QNetworkRequest apiRequest(const LibraryService &service, const QString &path, const QByteArray &token)
{
    QNetworkRequest request(QUrl(service.baseUrl() + path));
    request.setRawHeader("accept", "application/json");
    request.setRawHeader("device-id", "bench");
    if (!token.isEmpty())
        request.setRawHeader("Api-Authorization", token);
    return request;
}

QNetworkReply *waitFor(QNetworkReply *reply)
{
    // A reply that has already finished will not signal again, so entering the loop for it would
    // wait forever.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return reply;
}

QByteArray signIn(QNetworkAccessManager &nam, const LibraryService &service)
{
    const ServiceAccount *demo = service.accounts().demoAccount();
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : {std::pair{"email", demo->email}, std::pair{"password", demo->demoPassword}}) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", QByteArray("form-data; name=\"") + name + "\"");
        part.setBody(value.toUtf8());
        form->append(part);
    }
    std::unique_ptr<QNetworkReply> reply(nam.post(apiRequest(service, "/auth/login", QByteArray()), form));
    // post() does not take ownership of the form, which must live as long as the request reads
    // from it; as a child of the reply it is deleted with it.
    form->setParent(reply.get());
    return waitFor(reply.get())->rawHeader("api-token");
}

// Every offered book downloaded over loopback with eight requests in flight, the way the update asks for
// them: the ceiling an update's download phase can reach against this service.
void BM_ServeAllBooks(benchmark::State &state)
{
    LibraryService service;
    service.setLibrary(library(SampleLibraryOptions::Size(state.range(0))));
    if (service.start() == 0) {
        state.SkipWithError("cannot listen");
        return;
    }
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    const QByteArray token = signIn(nam, service);
    std::unique_ptr<QNetworkReply> list(nam.get(apiRequest(service, "/books/books?time=0", token)));
    QList<int> ids;
    for (const QJsonValue &entry : QJsonDocument::fromJson(waitFor(list.get())->readAll()).object().value("data").toArray())
        ids.append(entry.toObject().value("id").toInt());
    // With no ids send() would start nothing, and loop.exec() below would never be told to quit.
    if (ids.isEmpty()) {
        state.SkipWithError("no books offered");
        return;
    }

    qint64 bytes = 0;
    for (auto _ : state) {
        QEventLoop loop;
        qsizetype next = 0;
        int running = 0;
        bool failed = false;
        // Tops the window up to eight requests and is called again by each finished one. It
        // captures locals by reference, which holds because the loop ends only when no request is
        // running.
        std::function<void()> send = [&] {
            while (running < 8 && next < ids.size()) {
                QNetworkReply *reply =
                    nam.get(apiRequest(service, QStringLiteral("/books/download/%1").arg(ids[next++]), token));
                ++running;
                QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
                    failed = failed || reply->error() != QNetworkReply::NoError;
                    bytes += reply->readAll().size();
                    // The reply is still emitting its signal here, so it must not be deleted
                    // directly.
                    reply->deleteLater();
                    // The slot is freed before send() so that it can be refilled, and zero is
                    // tested after it, when it means the list is used up. With 10 books, 8 start
                    // at once, the first two to finish start the last two, and the tenth quits the
                    // loop.
                    --running;
                    send();
                    if (running == 0)
                        loop.quit();
                });
            }
        };
        send();
        loop.exec();
        if (failed) {
            state.SkipWithError("a download failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * ids.size());
    state.SetBytesProcessed(bytes);
    state.SetLabel(QStringLiteral("%1 books").arg(ids.size()).toStdString());
}
// Wall time, because the client spends much of a pass waiting in its event loop, which CPU time
// would leave out.
BENCHMARK(BM_ServeAllBooks)
    ->Arg(int(SampleLibraryOptions::Size::Demo))
    ->Arg(int(SampleLibraryOptions::Size::Large))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); // a line per request otherwise
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
