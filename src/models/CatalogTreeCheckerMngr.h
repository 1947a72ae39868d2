#pragma once

#include "core/KestrovaConstants.h"

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class CatalogModelBase;
class CatalogTreeCheckerMngrThread;
class CTCheckerMngrData;
class TreeViewProxyModel;

// The tick manager of one catalogue tree, on the GUI thread: turns every tick of the tree's proxy into work
// for the propagation on the second worker thread, which never makes the window wait for the database; only
// asking for the store or the scope waits until the queued ticks are worked off.
class CatalogTreeCheckerMngr : public QObject
{
    Q_OBJECT

public:
    explicit CatalogTreeCheckerMngr(QObject *parent = nullptr);
    ~CatalogTreeCheckerMngr() override;

    // A change of language or model is another tree: its ticks are forgotten.
    void setLanguage(KestrovaConstants::Language language);
    void setCatalogModel(CatalogModelBase *model);
    void setTreeViewProxyModel(TreeViewProxyModel *proxy);

    std::shared_ptr<CTCheckerMngrData> data() const;

    // The scope of a search, appended to the lists; see CatalogTreeCheckerMngrThread::getSelectedElements.
    void getSelectedElements(std::vector<int> &categories, std::vector<int> &glossaries, std::vector<int> &books,
                             QList<QString> &sections) const;
    void getSelectedElements(std::vector<int> &categories, std::vector<int> &books, QList<QString> &sections) const;
    void getSelectedElements(std::vector<int> &categories, std::vector<int> &glossaries) const;

public slots:
    void onItemChecked(const QModelIndex &proxyIndex);
    void onItemUnchecked(const QModelIndex &proxyIndex);
    void onAllChecked();
    void onAllUnchecked();

private:
    void process(const QModelIndex &proxyIndex, Qt::CheckState state);
    void allProcess(Qt::CheckState state);

    CatalogTreeCheckerMngrThread *m_worker;
    KestrovaConstants::Language m_language = KestrovaConstants::InvalidLanguage;
    QPointer<CatalogModelBase> m_catalogModel;
    QPointer<TreeViewProxyModel> m_proxy;
};
