#pragma once

#include "core/KestrovaConstants.h"

#include <QObject>
#include <QString>

#include <memory>

class CatalogTreeHelper;
class FavoritesSearchSettings;
class FTSearchSettings;
class GlossarySearchSettings;
class SearchSettings;
class TreeViewProxyModel;
class UrlCreator;
class WBWSearchSettings;

Q_MOC_INCLUDE("models/CatalogTreeHelper.h")
Q_MOC_INCLUDE("pages/UrlCreator.h")

// The model behind a tab's search form. It keeps one request of each search type in step with the form's
// inputs, so that switching the catalogue (and with it the search type) keeps the query and the options;
// with the form's filter on it reads the scope from the ticks of the catalogue tree, again only after a
// tick, a language or a filter change; and it publishes an independent copy of the current request, so a
// running search never sees later edits.
class SearchSettingsCreator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CatalogTreeHelper *catalogTreeHelper READ catalogTreeHelper WRITE setCatalogTreeHelper NOTIFY
                   catalogTreeHelperChanged)
    Q_PROPERTY(KestrovaConstants::Language language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(KestrovaConstants::SearchType searchType READ searchType WRITE setSearchType NOTIFY searchTypeChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool exactMatch READ exactMatch WRITE setExactMatch NOTIFY exactMatchChanged)
    Q_PROPERTY(bool accountOfDiacritics READ accountOfDiacritics WRITE setAccountOfDiacritics NOTIFY
                   accountOfDiacriticsChanged)
    Q_PROPERTY(bool searchFilter READ searchFilter WRITE setSearchFilter NOTIFY searchFilterChanged)
    Q_PROPERTY(int searchInBook READ searchInBook WRITE setSearchInBook NOTIFY searchInBookChanged)
    Q_PROPERTY(bool searchAreaOriginal READ searchAreaOriginal WRITE setSearchAreaOriginal NOTIFY
                   searchAreaOriginalChanged)
    Q_PROPERTY(bool searchAreaTranslate READ searchAreaTranslate WRITE setSearchAreaTranslate NOTIFY
                   searchAreaTranslateChanged)
    Q_PROPERTY(KestrovaConstants::OriginalChoise originalChoise READ originalChoise WRITE setOriginalChoise NOTIFY
                   originalChoiseChanged)

public:
    explicit SearchSettingsCreator(QObject *parent = nullptr);
    ~SearchSettingsCreator() override;

    CatalogTreeHelper *catalogTreeHelper() const { return m_catalogTreeHelper; }
    void setCatalogTreeHelper(CatalogTreeHelper *helper);
    KestrovaConstants::Language language() const;
    void setLanguage(KestrovaConstants::Language language);
    KestrovaConstants::SearchType searchType() const { return m_searchType; }
    void setSearchType(KestrovaConstants::SearchType type);
    QString query() const;
    void setQuery(const QString &text);
    bool exactMatch() const;
    void setExactMatch(bool exactMatch);
    bool accountOfDiacritics() const;
    // Only false: searches never account for diacritics, and writing true ends the program.
    void setAccountOfDiacritics(bool accountOfDiacritics);
    bool searchFilter() const { return m_searchFilter; }
    void setSearchFilter(bool searchFilter);
    int searchInBook() const;
    void setSearchInBook(int bookId);
    bool searchAreaOriginal() const { return m_searchAreaOriginal; }
    void setSearchAreaOriginal(bool original);
    bool searchAreaTranslate() const { return m_searchAreaTranslate; }
    void setSearchAreaTranslate(bool translate);
    KestrovaConstants::OriginalChoise originalChoise() const;
    void setOriginalChoise(KestrovaConstants::OriginalChoise choise);

    // With the filter on, whether the ticks name anything the current search type can search in.
    Q_INVOKABLE bool hasValidSearchScope();
    // Hands a copy of the current request, scope applied, to the page address. On failure the user is told
    // and false comes back.
    Q_INVOKABLE bool setSearch(UrlCreator *urlCreator);

    // The request of the current search type, as the form edits it.
    std::shared_ptr<SearchSettings> currentSearchSettings() const;
    // A new request ready to publish. Throws Exception when the search type has no request.
    std::shared_ptr<SearchSettings> getSearchSettings();
    // A favourites search searches in the language of its text, every other in the form's.
    KestrovaConstants::Language getSearchTypeLanguage() const;
    // Reads the ticks again when one changed since the last reading.
    void updateSelectedElements();

signals:
    void catalogTreeHelperChanged();
    void languageChanged();
    void searchTypeChanged();
    void queryChanged();
    void exactMatchChanged();
    void accountOfDiacriticsChanged();
    void searchFilterChanged();
    void searchInBookChanged();
    void searchAreaOriginalChanged();
    void searchAreaTranslateChanged();
    void originalChoiseChanged();

private slots:
    void catalogTreeHelperTreeViewProxyModelChanged();
    void catalogTreeHelperDestroyed(QObject *object);
    void treeViewProxyModelDestroyed(QObject *object);
    void treeViewProxyModelCheckStateChanged();

private:
    void setTreeViewProxyModel(TreeViewProxyModel *model);

    CatalogTreeHelper *m_catalogTreeHelper = nullptr;
    TreeViewProxyModel *m_treeViewProxyModel = nullptr;
    KestrovaConstants::SearchType m_searchType = KestrovaConstants::InvalidSearchType;
    bool m_searchFilter = false;
    bool m_searchAreaOriginal = false;
    bool m_searchAreaTranslate = false;
    bool m_selectionValid = false;
    std::shared_ptr<FTSearchSettings> m_ftSettings;
    std::shared_ptr<WBWSearchSettings> m_wbwSettings;
    std::shared_ptr<GlossarySearchSettings> m_glossarySettings;
    std::shared_ptr<FavoritesSearchSettings> m_favoritesSettings;
};
