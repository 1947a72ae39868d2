#pragma once

#include "pages/UrlCreator.h"

#include <QObject>
#include <QString>

#include <memory>

class HTMLCreator;
class KestrovaDB;
class TabStatus;

// The state of the page a tab shows, beyond its HTML: made and owned by the page's logic in QML, bound to
// its tab. Page states never touch the page; they hand out HTML, ids and records that the page logic turns
// into page-script calls.
class PageStatus : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("tabs/TabStatus.h")
    Q_PROPERTY(TabStatus *tabStatus READ tabStatus WRITE setTabStatus NOTIFY tabStatusChanged)
    Q_PROPERTY(UrlCreator::QueryType type READ type CONSTANT)
    Q_PROPERTY(QString tabTitle READ tabTitle WRITE setTabTitle NOTIFY tabTitleChanged)

public:
    explicit PageStatus(QObject *parent = nullptr);
    PageStatus(const QString &tabTitle, QObject *parent);
    ~PageStatus() override;

    virtual UrlCreator::QueryType type() const;
    // Once, when the page logic has been loaded, before its page finished loading.
    Q_INVOKABLE virtual void initialize();
    // After every completed load of the page, reloads included.
    Q_INVOKABLE virtual void initializePage();

    TabStatus *tabStatus() const { return m_tabStatus; }
    void setTabStatus(TabStatus *tabStatus);
    const QString &tabTitle() const { return m_tabTitle; }
    void setTabTitle(const QString &tabTitle);

    // The calling thread's own library connection.
    static std::shared_ptr<KestrovaDB> getDB();
    static std::shared_ptr<const HTMLCreator> htmlCreator();
    // From any thread; shown on the GUI thread.
    static void qShowError(const QString &message);
    static void qShowError(const QString &title, const QString &message);
    // For a quoted string of a page script.
    static QString escapeJS(const QString &text);

signals:
    void tabStatusChanged();
    void tabTitleChanged();

private:
    TabStatus *m_tabStatus = nullptr;
    QString m_tabTitle;
};
