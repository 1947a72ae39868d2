#pragma once

#include "core/KestrovaConstants.h"

#include <QChar>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <set>
#include <vector>

class CatalogModelBase;
class CatalogTreeCheckerMngr;
class CTCheckerMngrData;
class TabStatus;
class TreeViewProxyModel;
struct ParentHierarchyItem;

Q_MOC_INCLUDE("models/CatalogModelBase.h")
Q_MOC_INCLUDE("models/TreeViewProxyModel.h")
Q_MOC_INCLUDE("tabs/TabStatus.h")

// Binds a catalogue tree control to its model and proxy: owns the tree's tick manager and answers the search
// form's scope from it, puts the stored ticks back after every reload, marks the rows on the catalogue path of
// the page the tab shows, and highlights the catalogue filter text in the labels of the top-level rows.
class CatalogTreeHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TabStatus *tabStatus READ tabStatus WRITE setTabStatus NOTIFY tabStatusChanged)
    Q_PROPERTY(KestrovaConstants::Language language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool searchMode READ searchMode WRITE setSearchMode NOTIFY searchModeChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(CatalogModelBase *catalogModel READ catalogModel WRITE setCatalogModel NOTIFY catalogModelChanged)
    Q_PROPERTY(TreeViewProxyModel *treeViewProxyModel READ treeViewProxyModel WRITE setTreeViewProxyModel NOTIFY
                   treeViewProxyModelChanged)
    Q_PROPERTY(int parentHierarchyCount READ parentHierarchyCount NOTIFY parentHierarchyCountChanged)

public:
    explicit CatalogTreeHelper(QObject *parent = nullptr);
    ~CatalogTreeHelper() override;

    TabStatus *tabStatus() const { return m_tab; }
    void setTabStatus(TabStatus *tab);
    KestrovaConstants::Language language() const { return m_language; }
    void setLanguage(KestrovaConstants::Language language);
    bool searchMode() const { return m_searchMode; }
    void setSearchMode(bool searchMode);
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    CatalogModelBase *catalogModel() const { return m_catalogModel; }
    void setCatalogModel(CatalogModelBase *model);
    TreeViewProxyModel *treeViewProxyModel() const { return m_proxy; }
    void setTreeViewProxyModel(TreeViewProxyModel *proxy);
    int parentHierarchyCount() const { return m_parentHierarchyCount; }

    // The label with every occurrence of the filter text wrapped in the highlight, as styled text.
    Q_INVOKABLE QString processText(const QString &text) const;
    Q_INVOKABLE bool isExistsInParentHierarchy(const QVariant &id, KestrovaConstants::CatalogItemType type) const;
    // A reload forgets the rows' ticks: they are set again from the tick store, without queueing any work.
    Q_INVOKABLE void loadSavedCheckStates();

    // The scope of a search from the ticks, appended to the lists; waits for the queued ticks. Throws for a
    // tree without a scope and on database failures.
    void getSelectedElements(std::vector<int> &categories, std::vector<int> &glossaries, std::vector<int> &books,
                             QList<QString> &sections) const;
    void getSelectedElements(std::vector<int> &categories, std::vector<int> &books, QList<QString> &sections) const;
    void getSelectedElements(std::vector<int> &categories, std::vector<int> &glossaries) const;

    // Takes the rows on the page's catalogue path, root first. Throws Exception on an unknown item type.
    void readParentHierarchy(const std::vector<ParentHierarchyItem> &items);

public slots:
    void startTimerReloadParentHierarchy();
    void stopTimerReloadParentHierarchy();

signals:
    void tabStatusChanged();
    void languageChanged();
    void searchModeChanged();
    void searchTextChanged();
    void catalogModelChanged();
    void treeViewProxyModelChanged();
    void parentHierarchyCountChanged();

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    // The tab's page was replaced: a reader page reports the catalogue its book was opened from.
    void pageStatusChanged();

private:
    void normalizeSearchText();
    void reloadParentHierarchyItems();
    void loadSavedCheckState(int row);
    int depth(int row) const;

    KestrovaConstants::Language m_language = KestrovaConstants::InvalidLanguage;
    bool m_searchMode = false;
    QString m_searchText;
    std::vector<QString> m_searchForms;
    QString m_highlightStart;
    const QString m_highlightEnd = QStringLiteral("</font>");
    int m_reloadTimer = 0;
    TabStatus *m_tab = nullptr;
    CatalogModelBase *m_catalogModel = nullptr;
    TreeViewProxyModel *m_proxy = nullptr;
    CatalogTreeCheckerMngr *m_checker;
    std::set<int> m_pathCategories;
    std::set<QString> m_pathFolders;
    std::set<QString> m_pathSections;
    QChar m_pathLetter;
    int m_pathAuthor = 0;
    int m_pathBook = 0;
    int m_parentHierarchyCount = 0;
    std::shared_ptr<CTCheckerMngrData> m_tickStore;
};
