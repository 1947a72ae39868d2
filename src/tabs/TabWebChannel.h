#pragma once

#include <QObject>
#include <QString>

class TabStatus;

// The object the scripts of a tab's pages call: clipboard, footnotes, the converter, and the favourites
// buttons, which the application object passes on to the window.
class TabWebChannel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int tabId READ tabId CONSTANT)
    Q_PROPERTY(QString clipboardText READ clipboardText WRITE setClipboardText NOTIFY clipboardTextChanged)

public:
    explicit TabWebChannel(TabStatus *tab);
    ~TabWebChannel() override;

    int tabId() const { return m_tabId; }
    QString clipboardText() const;
    void setClipboardText(const QString &text);

    Q_INVOKABLE void showFootNote(int number, const QString &content);
    Q_INVOKABLE QString convertText(const QString &text, const QString &sourceEncoding,
                                    const QString &targetEncoding, bool useAnusvaraDot);
    Q_INVOKABLE bool isExistsFovoritesInOpenedBook();
    Q_INVOKABLE void favoriteMessageButtonClicked(const QString &favoriteUuid);
    Q_INVOKABLE void favoriteFolderMenuClicked(const QString &favoriteFolderUuid);
    Q_INVOKABLE void favoriteBookMenuClicked(int bookId);
    Q_INVOKABLE void favoriteItemMenuClicked(const QString &favoriteUuid);
    Q_INVOKABLE void favoriteExportClicked();
    Q_INVOKABLE void favoriteImportClicked();

signals:
    void clipboardTextChanged();

private slots:
    void clipboardDataChanged();

private:
    TabStatus *m_tab = nullptr;
    int m_tabId = 0;
};
