/*
 * Edits four long-lived request objects and publishes copies of them. Setters write an input into
 * the requests that use it and signal only a real change; those that affect the catalogue scope
 * also clear m_selectionValid, as do the tree's tick signals. getSearchSettings then builds the
 * finished request: updateSelectedElements refills the scope lists if the flag is down,
 * currentSearchSettings picks the request of the search type, and SearchSettingsScope::prepare
 * returns the copy that setSearch hands on. The full-text request doubles as the form's store for
 * query and language, whatever the search type.
 */
#include "search/SearchSettingsCreator.h"

#include "app/ApplicationServices.h"
#include "app/Kestrova.h"
#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "models/CatalogTreeHelper.h"
#include "models/TreeViewProxyModel.h"
#include "pages/UrlCreator.h"
#include "search/FTSearchSettings.h"
#include "search/FavoritesSearchSettings.h"
#include "search/GlossarySearchSettings.h"
#include "search/SearchSettingsScope.h"
#include "search/WBWSearchSettings.h"

using KC = KestrovaConstants;

SearchSettingsCreator::SearchSettingsCreator(QObject *parent)
    : QObject(parent)
    , m_ftSettings(std::make_shared<FTSearchSettings>())
    , m_wbwSettings(std::make_shared<WBWSearchSettings>())
    , m_glossarySettings(std::make_shared<GlossarySearchSettings>())
    , m_favoritesSettings(std::make_shared<FavoritesSearchSettings>())
{
}

SearchSettingsCreator::~SearchSettingsCreator() = default;

void SearchSettingsCreator::setCatalogTreeHelper(CatalogTreeHelper *helper)
{
    if (helper == m_catalogTreeHelper)
        return;
    // The old helper may live on after the swap; without the disconnect its later signals would
    // still reach this form.
    if (m_catalogTreeHelper)
        disconnect(m_catalogTreeHelper, nullptr, this, nullptr);
    m_catalogTreeHelper = helper;
    if (m_catalogTreeHelper) {
        connect(m_catalogTreeHelper, &QObject::destroyed, this, &SearchSettingsCreator::catalogTreeHelperDestroyed);
        connect(m_catalogTreeHelper, &CatalogTreeHelper::treeViewProxyModelChanged, this,
                &SearchSettingsCreator::catalogTreeHelperTreeViewProxyModelChanged);
    }
    // A helper may already have its model, so the model is fetched here and not only when the
    // change signal arrives.
    setTreeViewProxyModel(m_catalogTreeHelper ? m_catalogTreeHelper->treeViewProxyModel() : nullptr);
    m_selectionValid = false;
    emit catalogTreeHelperChanged();
}

void SearchSettingsCreator::setTreeViewProxyModel(TreeViewProxyModel *model)
{
    // Runs even when the same model comes again, so its signals are not connected twice and one
    // tick does not call the slot twice.
    if (m_treeViewProxyModel)
        disconnect(m_treeViewProxyModel, nullptr, this, nullptr);
    m_treeViewProxyModel = model;
    if (!m_treeViewProxyModel)
        return;
    connect(m_treeViewProxyModel, &QObject::destroyed, this, &SearchSettingsCreator::treeViewProxyModelDestroyed);
    for (const auto tick : {&TreeViewProxyModel::itemChecked, &TreeViewProxyModel::itemUnchecked})
        connect(m_treeViewProxyModel, tick, this, &SearchSettingsCreator::treeViewProxyModelCheckStateChanged);
    for (const auto tick : {&TreeViewProxyModel::allChecked, &TreeViewProxyModel::allUnchecked})
        connect(m_treeViewProxyModel, tick, this, &SearchSettingsCreator::treeViewProxyModelCheckStateChanged);
}

void SearchSettingsCreator::catalogTreeHelperTreeViewProxyModelChanged()
{
    if (m_catalogTreeHelper)
        setTreeViewProxyModel(m_catalogTreeHelper->treeViewProxyModel());
}

void SearchSettingsCreator::catalogTreeHelperDestroyed(QObject *object)
{
    // The sender is only compared by address, as its derived part is already gone when destroyed
    // is emitted.
    if (object != m_catalogTreeHelper)
        return;
    m_catalogTreeHelper = nullptr;
    // The ticks read from it went with it.
    m_selectionValid = false;
    // Sent after the pointer is cleared, so a handler that reads the property gets null and not
    // the dying helper.
    emit catalogTreeHelperChanged();
}

void SearchSettingsCreator::treeViewProxyModelDestroyed(QObject *object)
{
    if (object == m_treeViewProxyModel)
        m_treeViewProxyModel = nullptr;
}

void SearchSettingsCreator::treeViewProxyModelCheckStateChanged()
{
    // A tick only drops the flag. Ticking fifty items in a row thus costs one reading of the tree,
    // at the next updateSelectedElements.
    m_selectionValid = false;
}

KC::Language SearchSettingsCreator::language() const
{
    return m_ftSettings->language;
}

void SearchSettingsCreator::setLanguage(KC::Language language)
{
    // The full-text request's language stands for all four, which are written together below.
    if (language == m_ftSettings->language)
        return;
    m_ftSettings->language = language;
    m_wbwSettings->language = language;
    m_glossarySettings->language = language;
    m_favoritesSettings->language = language;
    m_selectionValid = false;
    emit languageChanged();
}

void SearchSettingsCreator::setSearchType(KC::SearchType type)
{
    if (type == m_searchType)
        return;
    m_searchType = type;
    emit searchTypeChanged();
}

QString SearchSettingsCreator::query() const
{
    return m_ftSettings->query;
}

void SearchSettingsCreator::setQuery(const QString &text)
{
    if (text == m_ftSettings->query)
        return;
    m_ftSettings->query = text;
    m_glossarySettings->query = text;
    m_favoritesSettings->setQuery(text);
    // The word-by-word request has a field for each text area. The query goes into one of them and
    // the other is emptied, so no earlier text stays behind as a second condition.
    if (m_searchAreaOriginal) {
        m_wbwSettings->origin = text;
        m_wbwSettings->translate.clear();
    } else {
        if (!m_searchAreaTranslate)
            qCritical("ERROR 0x88797451");
        m_wbwSettings->origin.clear();
        m_wbwSettings->translate = text;
    }
    emit queryChanged();
}

bool SearchSettingsCreator::exactMatch() const
{
    return m_ftSettings->contentType.exactMatch;
}

void SearchSettingsCreator::setExactMatch(bool exactMatch)
{
    // Written even when unchanged: a new form's request gets its index field from it.
    const bool changed = exactMatch != m_ftSettings->contentType.exactMatch;
    m_ftSettings->contentType.setExactMatch(exactMatch);
    if (changed)
        emit exactMatchChanged();
}

bool SearchSettingsCreator::accountOfDiacritics() const
{
    return m_ftSettings->contentType.accountOfDiacritics;
}

void SearchSettingsCreator::setAccountOfDiacritics(bool accountOfDiacritics)
{
    if (accountOfDiacritics)
        qFatal("accountOfDiacritics not supported");
    // Only false gets this far, so there is something to write only if the request still has the
    // option on.
    if (!m_ftSettings->contentType.accountOfDiacritics)
        return;
    m_ftSettings->contentType.setAccountOfDiacritics(false);
    emit accountOfDiacriticsChanged();
}

void SearchSettingsCreator::setSearchFilter(bool searchFilter)
{
    if (searchFilter == m_searchFilter)
        return;
    m_searchFilter = searchFilter;
    m_selectionValid = false;
    emit searchFilterChanged();
}

int SearchSettingsCreator::searchInBook() const
{
    return m_ftSettings->searchInBook;
}

void SearchSettingsCreator::setSearchInBook(int bookId)
{
    if (bookId == m_ftSettings->searchInBook)
        return;
    m_ftSettings->searchInBook = bookId;
    emit searchInBookChanged();
}

void SearchSettingsCreator::setSearchAreaOriginal(bool original)
{
    if (original == m_searchAreaOriginal)
        return;
    m_searchAreaOriginal = original;
    // Refills the field from the stored query, because setQuery ignores an unchanged text.
    // Example: "light" typed with only the original area on sits in origin; turning that area off
    // empties origin, and turning the translation area on puts "light" into translate, with no new
    // typing.
    m_wbwSettings->origin = original ? m_ftSettings->query : QString();
    emit searchAreaOriginalChanged();
}

void SearchSettingsCreator::setSearchAreaTranslate(bool translate)
{
    if (translate == m_searchAreaTranslate)
        return;
    m_searchAreaTranslate = translate;
    m_wbwSettings->translate = translate ? m_ftSettings->query : QString();
    emit searchAreaTranslateChanged();
}

KC::OriginalChoise SearchSettingsCreator::originalChoise() const
{
    return m_wbwSettings->originalChoise;
}

void SearchSettingsCreator::setOriginalChoise(KC::OriginalChoise choise)
{
    if (choise == m_wbwSettings->originalChoise)
        return;
    m_wbwSettings->originalChoise = choise;
    emit originalChoiseChanged();
}

// Returns the shared object itself and not a copy, so a change made through the pointer changes
// the form's request.
std::shared_ptr<SearchSettings> SearchSettingsCreator::currentSearchSettings() const
{
    switch (m_searchType) {
    case KC::FavoritesSearch:
        return m_favoritesSettings;
    case KC::GlossarySearch:
        return m_glossarySettings;
    case KC::WordByWord:
        return m_wbwSettings;
    // Also taken by a type that has no request of its own, such as the initial InvalidSearchType;
    // getSearchSettings notices the mismatch and throws.
    default:
        return m_ftSettings;
    }
}

KC::Language SearchSettingsCreator::getSearchTypeLanguage() const
{
    if (m_searchType == KC::FavoritesSearch)
        return KestrovaText::getLanguage(m_ftSettings->query);
    return language();
}

void SearchSettingsCreator::updateSelectedElements()
{
    if (m_selectionValid)
        return;
    std::vector<int> categories;
    std::vector<int> glossaries;
    std::vector<int> books;
    QList<QString> sections;
    // With the filter off the four lists stay empty, and the assignments below wipe any scope left
    // in the requests from an earlier reading.
    if (m_searchFilter) {
        if (!m_catalogTreeHelper)
            throw Exception("catalogTreeHelper=nullptr");
        m_catalogTreeHelper->getSelectedElements(categories, glossaries, books, sections);
        qDebug("SearchSettingsCreator: scope read from the catalogue: %d categories, %d glossaries, %d books, "
               "%d sections",
               int(categories.size()), int(glossaries.size()), int(books.size()), int(sections.size()));
    }
    m_ftSettings->categories = categories;
    m_ftSettings->books = books;
    m_ftSettings->sections = sections;
    m_wbwSettings->categories = categories;
    m_wbwSettings->books = books;
    m_wbwSettings->sections = sections;
    // The glossary request comes last because it takes the lists by move; moving categories any
    // earlier would hand empty lists to the requests after it. Favourites get no scope.
    m_glossarySettings->categories = std::move(categories);
    m_glossarySettings->glossaries = std::move(glossaries);
    // Set only once everything is written: if reading the tree throws, the flag stays down, the
    // requests keep their old lists and the next call tries again.
    m_selectionValid = true;
}

std::shared_ptr<SearchSettings> SearchSettingsCreator::getSearchSettings()
{
    updateSelectedElements();
    const std::shared_ptr<SearchSettings> request = currentSearchSettings();
    if (request->searchType() != m_searchType)
        throw Exception(QStringLiteral("Invalid search type(2)!(%1;%2)")
                            .arg(KC::searchTypeToString(request->searchType()), KC::searchTypeToString(m_searchType)));
    // Without a helper there is no catalogue language to disagree with, so that counts as a match.
    const bool languageMatches = !m_catalogTreeHelper || m_catalogTreeHelper->language() == language();
    // The user is told only when ticks are really about to be dropped: with nothing ticked, or in
    // another search type, the language difference costs nothing here.
    if (m_searchType == KC::WordByWord && m_searchFilter && !languageMatches
        && SearchSettingsScope::hasSelectedElements(request)) {
        const QString message = tr("Нельзя использовать фильтр по каталогу, если язык каталога не соответствует "
                                   "языку поиска!\nФильтр проигнорирован!");
        if (Kestrova *app = Kestrova::instance())
            app->showMessage(message);
        else
            qInfo("%s", qUtf8Printable(message));
    }
    // The scope is dropped from the copy alone. The form's request keeps its ticked lists, so they
    // apply again once the languages agree.
    std::shared_ptr<SearchSettings> result = SearchSettingsScope::prepare(request, m_searchFilter, languageMatches);
    if (m_searchType == KC::FavoritesSearch) {
        const KC::Language textLanguage = KestrovaText::getLanguage(m_ftSettings->query);
        if (textLanguage != result->language) {
            qDebug("SearchSettingsCreator: language changed to %s", qUtf8Printable(KC::languageToString(textLanguage)));
            // Written to the copy, so the form's own language stays as chosen. With the form in
            // one language and a favourites query in another, only the published request follows
            // the text.
            result->language = textLanguage;
        }
    }
    return result;
}

bool SearchSettingsCreator::hasValidSearchScope()
{
    if (!m_searchFilter)
        return true;
    // Nothing may escape to the form that calls this. A filter switched on without a catalogue
    // helper makes updateSelectedElements throw, and the answer is then false.
    try {
        updateSelectedElements();
        return SearchSettingsScope::hasSelectedElements(currentSearchSettings());
    } catch (const std::exception &e) {
        qCritical("Search scope validation failed: %s", e.what());
    } catch (...) {
        qCritical("Search scope validation failed");
    }
    return false;
}

bool SearchSettingsCreator::setSearch(UrlCreator *urlCreator)
{
    try {
        // Built before the address object is checked, so a bad request is the failure that gets
        // logged when both are wrong. Either way the user sees the same kind of message and
        // urlCreator is left untouched.
        const std::shared_ptr<SearchSettings> settings = getSearchSettings();
        if (!urlCreator)
            throw Exception("urlCreator=nullptr");
        urlCreator->setSearch(settings);
        return true;
    } catch (const std::exception &e) {
        qCritical("setSearch failed: %s", e.what());
        ApplicationServices::qShowError(QString(), tr("Не удалось начать поиск!(0x54977751)"));
    } catch (...) {
        qCritical("setSearch failed");
        ApplicationServices::qShowError(QString(), tr("Не удалось начать поиск!(0x54977752)"));
    }
    return false;
}
