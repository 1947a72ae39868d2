#pragma once

#include "BookReader.h"
#include "NetworkFakes.h"

#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesSyncManagerImpl.h"

#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace kestrova::test {

// Runs the event loop until the run ends or the time is up; whether it ended. An event loop of its own rather
// than a polling wait, which sleeps between its looks: with one request at a time a run would spend most of its
// time asleep.
inline bool waitForEnd(FavoritesSyncManagerImpl &run, int timeoutMs)
{
    bool ended = false;
    QEventLoop loop;
    const auto end = [&] {
        ended = true;
        loop.quit();
    };
    QObject::connect(&run, &FavoritesSyncManagerImpl::syncFinished, &loop, end);
    QObject::connect(&run, &FavoritesSyncManagerImpl::syncError, &loop, end);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return ended;
}

// One installation as the account sync sees it: its own copy of a library, its favourites service and a web
// client made after its device id was set in the settings store, as the program reads it. Works with the
// stand-in at KESTROVA_API_URL.
class SyncClient
{
public:
    // The library file at libraryTemplate is copied; bookId and language name the edition favourites are made in.
    // transferTimeoutMs: how long the web client lets a request go without a byte moving.
    SyncClient(const QString &libraryTemplate, const QByteArray &deviceId, int bookId,
               KestrovaConstants::Language language,
               int transferTimeoutMs = KestrovaAPI::defaultTransferTimeoutMs)
        : m_deviceId(deviceId)
        , m_bookId(bookId)
        , m_language(language)
    {
        const QString path = m_dir.filePath(QStringLiteral("library.db"));
        if (!QFile::copy(libraryTemplate, path))
            return;
        m_db = std::make_shared<KestrovaDB>();
        m_db->open(path, 60000, QStringLiteral("DELETE"));
        // The copy lives for one test: no need to wait for the disk on every commit, which on a shared machine
        // took most of a sync test's time. What a killed process wrote is kept all the same.
        m_db->exec(QStringLiteral("PRAGMA synchronous=OFF"));
        m_db->init();
        QSettings().setValue(QStringLiteral("deviceId"), deviceId);
        m_api = std::make_unique<KestrovaAPI>(nullptr, KestrovaAPI::NetworkFactory(),
                                              KestrovaAPI::defaultSilentRequestDelayMs, KestrovaAPI::NetworkFactory(),
                                              KestrovaAPI::defaultStoreTimeMs,
                                              BookDownloadTransport::defaultStallTimeoutMs,
                                              BookDownloadTransport::defaultMaxReplyBytes, transferTimeoutMs);
        m_helper = std::make_unique<FavoriteHelper>(m_db, nullptr);
    }

    // For installations without a scheduler, what the scheduler does: a change of the user marks the library as
    // needing a run, and a run under way in runOnce learns of it; a change the run applied itself does neither.
    void noteUserChanges()
    {
        const auto userChanged = [this] {
            if (m_run && m_run->emitChangedSignals())
                return;
            m_db->setNeedFavoritesSync(true);
            if (m_run)
                m_run->userChangedFavorites();
        };
        FavoriteHelper *helper = m_helper.get();
        QObject::connect(helper, &FavoriteHelper::favoritesAdded, helper, userChanged);
        QObject::connect(helper, &FavoriteHelper::favoritesChanged, helper, userChanged);
        QObject::connect(helper, &FavoriteHelper::favoritesDeleted, helper, userChanged);
        QObject::connect(helper, &FavoriteHelper::favoriteFoldersAdded, helper, userChanged);
        QObject::connect(helper, &FavoriteHelper::favoriteFoldersChanged, helper, userChanged);
        QObject::connect(helper, &FavoriteHelper::favoriteFoldersDeleted, helper, userChanged);
    }

    bool isValid() const { return m_db && m_api && m_api->deviceId() == m_deviceId; }

    const std::shared_ptr<KestrovaDB> &db() const { return m_db; }
    KestrovaAPI &api() const { return *m_api; }
    FavoriteHelper &favorites() const { return *m_helper; }

    // Signs in as the login page does; whether the service accepted. Through a web client of this device with the
    // program's own time limits: a short transfer limit is for the runs, and on a busy machine the stand-in's
    // password digest can hold the answer back longer than that.
    bool signIn(const QString &email, const QString &password)
    {
        m_api->setToken(QString());
        QSettings().setValue(QStringLiteral("deviceId"), m_deviceId);
        KestrovaAPI login(nullptr);
        if (login.deviceId() != m_deviceId)
            return false;
        const int id = login.postMultiPart(QStringLiteral("/auth/login"),
                                           QVariantMap{{"email", email}, {"password", password}});
        // Only a fault waits a minute: on two busy cores a sign-in once went unanswered for twenty seconds.
        KestrovaAPIResult *result = waitFor(login, id, 60000);
        if (!result || !result->isSuccess())
            return false;
        m_api->setToken(result->getToken());
        return true;
    }

    enum class Outcome { Finished, Error, Unanswered };

    // One run to its end, as the scheduler makes it; the run is deleted afterwards.
    Outcome runOnce(int timeoutMs = 30000)
    {
        FavoritesSyncManagerImpl run(m_api.get(), m_db, m_helper.get(), nullptr);
        m_run = &run;
        const auto forget = qScopeGuard([this] { m_run = nullptr; });
        QSignalSpy finished(&run, &FavoritesSyncManagerImpl::syncFinished);
        QSignalSpy failed(&run, &FavoritesSyncManagerImpl::syncError);
        run.startSync();
        if (!waitForEnd(run, timeoutMs))
            return Outcome::Unanswered;
        return finished.isEmpty() ? Outcome::Error : Outcome::Finished;
    }

    // A favourite on the first paragraph of a section of the client's book, made as the reader page's context
    // menu makes it, in folder (null: none). Null when the service refused it.
    std::shared_ptr<const Favorite> addFavorite(const QUuid &folder, const QString &title, unsigned long section = 0,
                                                const QString &note = QString())
    {
        BookReader reader(m_db, m_bookId, m_language);
        const auto bookSection = reader.section(section);
        const QString html = reader.html(section);
        // The page reports offsets into the section's HTML; the quote is read by offsets into its text.
        const int end = int(html.indexOf(QStringLiteral("</p>")));
        const int textEnd = KestrovaText::getAbsolutePosition(html, end);
        const auto position = [&](int offset) {
            return QVariantMap{{QStringLiteral("sectionCode"), bookSection->code},
                               {QStringLiteral("sectionIndex"), bookSection->index},
                               {QStringLiteral("html"), html},
                               {QStringLiteral("offset"), offset}};
        };
        QSignalSpy added(m_helper.get(), &FavoriteHelper::favoritesAdded);
        m_helper->addFavorite(m_bookId, m_language, position(0), position(end), title, note,
                              reader.quote(section, 0, section, textEnd),
                              folder.isNull() ? QString() : folder.toString(QUuid::WithoutBraces));
        if (added.size() != 1)
            return nullptr;
        return added.first().first().value<FavoriteConstArray>().front();
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_deviceId;
    int m_bookId;
    KestrovaConstants::Language m_language;
    std::shared_ptr<KestrovaDB> m_db;
    std::unique_ptr<KestrovaAPI> m_api;
    std::unique_ptr<FavoriteHelper> m_helper;
    // The run under way in runOnce, if any.
    FavoritesSyncManagerImpl *m_run = nullptr;
};

} // namespace kestrova::test
