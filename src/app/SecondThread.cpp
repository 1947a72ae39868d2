#include "app/SecondThread.h"

#include "app/ApplicationServices.h"
#include "core/Exception.h"
#include "core/HandOver.h"
#include "core/KestrovaText.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "update/BookCoversLoader.h"
#include "update/PersonPhotoLoader.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

#include <exception>
#include <thread>

namespace {
constexpr int g_busyTimeoutMs = 300000;
}

SecondThread::SecondThread(QObject *parent)
    : QObject(parent)
    , m_thread(new QThread)
{
    m_thread->setObjectName(QStringLiteral("KestrovaSecondThread"));
    moveToThread(m_thread);
    connect(m_thread, &QThread::started, this, &SecondThread::threadStarted);
    connect(m_thread, &QThread::finished, this, &SecondThread::threadFinished);
}

SecondThread::~SecondThread()
{
    m_thread->quit();
    m_thread->wait();
    // Qt tells of the thread's end out of the thread checker's sight.
    HandOver::receive(this);
    delete m_thread;
}

void SecondThread::init()
{
    m_thread->start();
}

void SecondThread::threadStarted()
{
    KestrovaText::initTextTables();
    try {
        DBThreadMngr *manager = ApplicationServices::dbThreadMngr();
        if (!manager)
            throw Exception("no library is open");
        m_db = manager->getDatabase(std::this_thread::get_id(), true, g_busyTimeoutMs);
        m_db->setAutoOverrideCursor(false);
    } catch (const std::exception &e) {
        qWarning("SecondThread: Open database error: %s", e.what());
        m_db.reset();
        ApplicationServices::qShowError(QString(),
                                        QCoreApplication::tr("Не удалось открыть базу данных! Поиск может не работать!"));
    }
    if (!m_networkManager)
        m_networkManager = new QNetworkAccessManager;
    if (!m_db)
        return;
    if (!m_coversLoader)
        m_coversLoader = new BookCoversLoader(m_networkManager, m_db, nullptr);
    if (!m_photoLoader)
        m_photoLoader = new PersonPhotoLoader(m_networkManager, m_db, nullptr);
}

void SecondThread::threadFinished()
{
    // The loaders' replies in flight come from the network manager: they go first.
    delete m_coversLoader;
    m_coversLoader = nullptr;
    delete m_photoLoader;
    m_photoLoader = nullptr;
    delete m_networkManager;
    m_networkManager = nullptr;
    // A connection is closed on its own thread: the manager lets go of it as the thread ends.
    m_db.reset();
    HandOver::send(this);
}
