/*
 * Turns the ticks of a tree view into work items for a worker object that lives on the second
 * thread. Ticks arrive as signals of the proxy and are mapped back to the catalogue model; their
 * ids are read here, so the items carry values and no model index. A new model or language resets
 * the worker. Results are pulled, not signalled: data and getSelectedElements first wait until the
 * worker has emptied its queue, then read from it.
 */
#include "models/CatalogTreeCheckerMngr.h"

#include "app/ApplicationServices.h"
#include "app/SecondThread.h"
#include "core/HandOver.h"
#include "models/CatalogModelBase.h"
#include "models/CatalogTreeCheckerMngrThread.h"
#include "models/TreeViewProxyModel.h"

#include <QThread>

using Role = CatalogModelBase::Role;

// The worker gets no parent, because Qt does not move an object with a parent to another thread;
// the destructor has to delete it instead. Left on this thread it still works, its queued calls
// then being run by this thread's event loop.
CatalogTreeCheckerMngr::CatalogTreeCheckerMngr(QObject *parent)
    : QObject(parent)
    , m_worker(new CatalogTreeCheckerMngrThread(nullptr))
{
    SecondThread *second = ApplicationServices::secondThread();
    if (second && second->thread())
        m_worker->moveToThread(second->thread());
    else
        qWarning("CatalogTreeCheckerMngr: no second thread; the ticks are worked off on this one");
}

CatalogTreeCheckerMngr::~CatalogTreeCheckerMngr()
{
    // Sign-out ends the second thread while the window's trees still live: a worker on a thread that no
    // longer runs would never get its deferred deletion.
    QThread *home = m_worker->thread();
    if (home && home != QThread::currentThread() && home->isRunning()) {
        // Deleted on its thread, after what this thread did with it.
        HandOver::send(m_worker);
        m_worker->deleteLater();
    } else {
        // Also the way for a worker on this very thread or with no thread at all: no other thread
        // can be running it, so it may be deleted directly.
        delete m_worker;
    }
}

void CatalogTreeCheckerMngr::setLanguage(KestrovaConstants::Language language)
{
    if (language == m_language)
        return;
    m_language = language;
    // Without a model there is no mode to pass on yet; the language is kept and setCatalogModel
    // hands both over.
    if (m_catalogModel)
        m_worker->reset(m_catalogModel->mode(), m_language);
}

void CatalogTreeCheckerMngr::setCatalogModel(CatalogModelBase *model)
{
    if (model == m_catalogModel)
        return;
    m_catalogModel = model;
    if (m_catalogModel)
        m_worker->reset(m_catalogModel->mode(), m_language);
}

void CatalogTreeCheckerMngr::setTreeViewProxyModel(TreeViewProxyModel *proxy)
{
    if (proxy == m_proxy)
        return;
    // Drops the old proxy's four connections, so that ticks in a tree that was replaced are not
    // taken for ticks of this one.
    if (m_proxy)
        disconnect(m_proxy, nullptr, this, nullptr);
    m_proxy = proxy;
    if (!m_proxy)
        return;
    connect(m_proxy, &TreeViewProxyModel::itemChecked, this, &CatalogTreeCheckerMngr::onItemChecked);
    connect(m_proxy, &TreeViewProxyModel::itemUnchecked, this, &CatalogTreeCheckerMngr::onItemUnchecked);
    connect(m_proxy, &TreeViewProxyModel::allChecked, this, &CatalogTreeCheckerMngr::onAllChecked);
    connect(m_proxy, &TreeViewProxyModel::allUnchecked, this, &CatalogTreeCheckerMngr::onAllUnchecked);
}

std::shared_ptr<CTCheckerMngrData> CatalogTreeCheckerMngr::data() const
{
    m_worker->waitForCompletion();
    return m_worker->data();
}

void CatalogTreeCheckerMngr::getSelectedElements(std::vector<int> &categories, std::vector<int> &glossaries,
                                                 std::vector<int> &books, QList<QString> &sections) const
{
    m_worker->waitForCompletion();
    m_worker->getSelectedElements(categories, glossaries, books, sections);
}

void CatalogTreeCheckerMngr::getSelectedElements(std::vector<int> &categories, std::vector<int> &books,
                                                 QList<QString> &sections) const
{
    std::vector<int> glossaries;
    getSelectedElements(categories, glossaries, books, sections);
}

void CatalogTreeCheckerMngr::getSelectedElements(std::vector<int> &categories, std::vector<int> &glossaries) const
{
    std::vector<int> books;
    QList<QString> sections;
    getSelectedElements(categories, glossaries, books, sections);
}

void CatalogTreeCheckerMngr::onItemChecked(const QModelIndex &proxyIndex)
{
    process(proxyIndex, Qt::Checked);
}

void CatalogTreeCheckerMngr::onItemUnchecked(const QModelIndex &proxyIndex)
{
    process(proxyIndex, Qt::Unchecked);
}

void CatalogTreeCheckerMngr::onAllChecked()
{
    allProcess(Qt::Checked);
}

void CatalogTreeCheckerMngr::onAllUnchecked()
{
    allProcess(Qt::Unchecked);
}

// The roles are read from the catalogue model, not through the proxy.
void CatalogTreeCheckerMngr::process(const QModelIndex &proxyIndex, Qt::CheckState state)
{
    if (!m_proxy || !m_catalogModel)
        return;
    const QModelIndex index = m_proxy->mapToSource(proxyIndex);
    // A proxy set on another source model gives an index whose roles would be read as ids of the
    // wrong catalogue.
    if (!index.isValid() || index.model() != m_catalogModel)
        return;
    m_worker->processItem(index.data(Role::BookId), index.data(Role::Type), index.data(Role::Id), state);
}

// One item per top-level row; a filtered catalogue covers only the rows it shows.
void CatalogTreeCheckerMngr::allProcess(Qt::CheckState state)
{
    if (!m_catalogModel)
        return;
    std::vector<CatalogTreeCheckerMngrThread::WorkItem> items;
    const int rows = m_catalogModel->rowCount();
    items.reserve(std::size_t(rows));
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_catalogModel->index(row, 0);
        // No descent is needed here: the worker carries each row's state down to what lies below
        // it.
        items.emplace_back(index.data(Role::BookId), index.data(Role::Type), index.data(Role::Id), state);
    }
    m_worker->processItems(items);
}
