/*
 * Keeps the state that a catalogue tree view needs beside its rows: the ticks, the highlighted
 * filter text and the marked path to the item a tab shows. Ticks are held by a checker object, to
 * which language, model and proxy are passed on; they are painted back onto the proxy's rows from
 * the checker's store. Filter text is turned into a few search forms, which every label is then
 * matched against. Changes of the tab, its page or its path only start a zero timer, and the timer
 * event rereads the path into lookup fields that rows are tested against.
 */
#include "models/CatalogTreeHelper.h"

#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "core/ParentHierarchyItem.h"
#include "core/RemoveDiacritics.h"
#include "models/CTCheckerMngrData.h"
#include "models/CatalogModelBase.h"
#include "models/CatalogTreeCheckerMngr.h"
#include "models/TreeViewProxyModel.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/TabStatus.h"

#include <QColor>
#include <QSignalBlocker>
#include <QTimerEvent>

using KC = KestrovaConstants;

// The colour's name is its hex form, so 201, 156, 102 gives a start mark of <font
// color="#c99c66">. The checker is a QObject child of this helper and is deleted with it.
CatalogTreeHelper::CatalogTreeHelper(QObject *parent)
    : QObject(parent)
    , m_highlightStart(QStringLiteral("<font color=\"%1\">").arg(QColor(201, 156, 102).name()))
    , m_checker(new CatalogTreeCheckerMngr(this))
{
}

CatalogTreeHelper::~CatalogTreeHelper() = default;

void CatalogTreeHelper::setLanguage(KC::Language language)
{
    // The search forms depend on the language, so they are rebuilt before the signal: a directly
    // connected listener that calls processText already gets matches for the new language.
    if (language != m_language) {
        m_language = language;
        normalizeSearchText();
        emit languageChanged();
    }
    // Outside the test on purpose of order: the checker hears of every call, also one that repeats
    // the current language, and only after languageChanged went out.
    m_checker->setLanguage(language);
}

void CatalogTreeHelper::setSearchMode(bool searchMode)
{
    if (searchMode == m_searchMode)
        return;
    m_searchMode = searchMode;
    emit searchModeChanged();
}

void CatalogTreeHelper::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    // Must come before the signal, since processText looks at the forms and not at the typed text.
    normalizeSearchText();
    emit searchTextChanged();
}

void CatalogTreeHelper::setCatalogModel(CatalogModelBase *model)
{
    if (model != m_catalogModel) {
        m_catalogModel = model;
        emit catalogModelChanged();
    }
    m_checker->setCatalogModel(model);
}

void CatalogTreeHelper::setTreeViewProxyModel(TreeViewProxyModel *proxy)
{
    if (proxy != m_proxy) {
        m_proxy = proxy;
        emit treeViewProxyModelChanged();
    }
    m_checker->setTreeViewProxyModel(proxy);
}

void CatalogTreeHelper::getSelectedElements(std::vector<int> &categories, std::vector<int> &glossaries,
                                            std::vector<int> &books, QList<QString> &sections) const
{
    m_checker->getSelectedElements(categories, glossaries, books, sections);
}

void CatalogTreeHelper::getSelectedElements(std::vector<int> &categories, std::vector<int> &books,
                                            QList<QString> &sections) const
{
    m_checker->getSelectedElements(categories, books, sections);
}

void CatalogTreeHelper::getSelectedElements(std::vector<int> &categories, std::vector<int> &glossaries) const
{
    m_checker->getSelectedElements(categories, glossaries);
}

void CatalogTreeHelper::loadSavedCheckStates()
{
    // Taken before the test for a proxy, and needed by loadSavedCheckState, which reads its states
    // from this pointer.
    m_tickStore = m_checker->data();
    if (!m_proxy)
        return;
    {
        // The ticks set now come from the store: sent back, they would be worked off again.
        const QSignalBlocker blocker(m_proxy);
        // Only top-level rows are started here, as the recursion reaches the deeper ones. Each
        // call leaves the row's expansion as it was, so the index stays valid although rows come
        // and go in between.
        for (int row = 0; row < m_proxy->rowCount(); ++row) {
            if (depth(row) == 0)
                loadSavedCheckState(row);
        }
    }
    // The rows were drawn before their ticks came back.
    if (const int rows = m_proxy->rowCount(); rows > 0)
        emit m_proxy->dataChanged(m_proxy->index(0, 0), m_proxy->index(rows - 1, 0),
                                  {TreeViewProxyModel::CheckStateRole});
}

int CatalogTreeHelper::depth(int row) const
{
    return m_proxy->data(m_proxy->index(row, 0), TreeViewProxyModel::DepthRole).toInt();
}

// A partly ticked row is opened to tick its children and, unless the user had it open, closed again: the
// proxy keeps the ticked children of a closed row. Each child leaves its own expansion as it found it, so the
// rows after it stay where they were.
void CatalogTreeHelper::loadSavedCheckState(int row)
{
    const QModelIndex index = m_proxy->index(row, 0);
    const QVariant id = m_proxy->getData(index, QStringLiteral("id"));
    const auto type = KC::CatalogItemType(m_proxy->getData(index, QStringLiteral("type")).toInt());
    // An unticked item falls to the default branch and its row is left untouched; nothing is
    // cleared here, so the rows are expected to start without ticks.
    switch (m_tickStore->getCheckState(type, id)) {
    case Qt::Checked:
        m_proxy->setCheckState(index, Qt::Checked);
        return;
    case Qt::PartiallyChecked: {
        const bool wasExpanded = m_proxy->isExpanded(index);
        if (!wasExpanded)
            m_proxy->expand(index);
        const int level = depth(row);
        // The children are the rows below, up to the first one that is not deeper. With depths 1,
        // 2, 3, 2, 1 and the parent first, the second and fourth rows are restored, the third is
        // left to the recursion of the second, and the fifth ends the loop. The row count is read
        // anew each time because expanding a child changes it.
        for (int child = row + 1; child < m_proxy->rowCount() && depth(child) > level; ++child) {
            if (depth(child) == level + 1)
                loadSavedCheckState(child);
        }
        // The index is fetched again: a QModelIndex is not meant to be kept across the insertions
        // and removals that the expansion and the recursion cause.
        if (!wasExpanded)
            m_proxy->collapse(m_proxy->index(row, 0));
        return;
    }
    default:
        return;
    }
}

// The forms a typed filter matches a label in: as typed, without diacritics, normalised.
void CatalogTreeHelper::normalizeSearchText()
{
    // Cleared first, so an empty filter leaves no forms and processText returns labels as they
    // are.
    m_searchForms.clear();
    if (m_searchText.isEmpty())
        return;
    // Empty and repeated forms are dropped. processText relies on no form being empty, and a
    // filter without diacritics usually ends up with fewer than three forms.
    const auto add = [this](const QString &form) {
        if (!form.isEmpty() && std::find(m_searchForms.begin(), m_searchForms.end(), form) == m_searchForms.end())
            m_searchForms.push_back(form);
    };
    add(m_searchText);
    // A failure here costs only the remaining derived forms; the text as typed is already in the
    // list.
    try {
        add(RemoveDiacritics::removeDiacritics(m_language, m_searchText));
        add(KestrovaText::normalizeText(m_language, m_searchText));
    } catch (const std::exception &e) {
        qWarning("CatalogTreeHelper: %s", e.what());
    }
}

QString CatalogTreeHelper::processText(const QString &text) const
{
    if (!m_searchMode || m_searchForms.empty() || text.isEmpty())
        return text;

    // A variant of the label is compared only when it keeps the label's length, so that a position
    // found in it cuts the label itself and the label keeps its own letters.
    const QString *searched = nullptr;
    const QString *form = nullptr;
    QString variant;
    // Forms are tried in the order they were added, so the text as typed wins over its derived
    // forms. On success form points into m_searchForms, which stays unchanged for the rest of this
    // const method.
    const auto findIn = [this, &form](const QString &candidate) {
        for (const QString &f : m_searchForms) {
            if (candidate.indexOf(f, 0, Qt::CaseInsensitive) >= 0) {
                form = &f;
                return true;
            }
        }
        return false;
    };
    // The label itself is tried first; its variants are computed only when no form occurs in it.
    if (findIn(text)) {
        searched = &text;
    } else {
        // The unary plus turns both lambdas into plain function pointers of one type, which the
        // initializer list needs to deduce its element type.
        for (const auto &make : {+[](KC::Language l, const QString &t) { return RemoveDiacritics::removeDiacritics(l, t); },
                                 +[](KC::Language l, const QString &t) { return KestrovaText::normalizeText(l, t); }}) {
            try {
                variant = make(m_language, text);
            } catch (const std::exception &e) {
                qWarning("CatalogTreeHelper: %s", e.what());
                continue;
            }
            // Equal length is what lets positions be carried over: a label of 6 characters whose
            // variant has 5 is skipped for this variant, and the next one is tried.
            if (variant.size() == text.size() && findIn(variant)) {
                searched = &variant;
                break;
            }
        }
    }
    if (!searched)
        return text;

    // The label comes from the web service and is shown as styled text: every cut of it is escaped.
    QString result;
    result.reserve(text.size() + 2 * (m_highlightStart.size() + m_highlightEnd.size()));
    qsizetype position = 0;
    // Walks the matches from left to right without overlap. For the label "abcabc" and the form
    // "bc" the matches are at 1 and 4: "a" is copied, "bc" marked, position becomes 3, then "a" is
    // copied, "bc" marked, and position becomes 6, leaving an empty tail. The search moves on by
    // the form's length, so an empty form would never let it end.
    for (qsizetype at = searched->indexOf(*form, 0, Qt::CaseInsensitive); at >= 0;
         at = searched->indexOf(*form, at + form->size(), Qt::CaseInsensitive)) {
        result += text.mid(position, at - position).toHtmlEscaped();
        result += m_highlightStart;
        result += text.mid(at, form->size()).toHtmlEscaped();
        result += m_highlightEnd;
        position = at + form->size();
    }
    result += text.mid(position).toHtmlEscaped();
    return result;
}

// Replaces the whole marked path. Letter, author and book hold one value each, so a later item of
// the same type overwrites an earlier one, while categories, folders and sections are collected.
void CatalogTreeHelper::readParentHierarchy(const std::vector<ParentHierarchyItem> &items)
{
    const int previous = m_parentHierarchyCount;
    m_parentHierarchyCount = 0;
    m_pathCategories.clear();
    m_pathFolders.clear();
    m_pathSections.clear();
    m_pathLetter = QChar();
    m_pathAuthor = 0;
    m_pathBook = 0;

    // An id of 0 counts as no author or no book, and a null character as no letter. A letter, an
    // author, a book and two sections give 5. The signal also goes out when the count stays the
    // same, since 5 other items may be marked now; it is left out only when the path was empty and
    // still is.
    const auto publish = [this, previous] {
        m_parentHierarchyCount = (m_pathLetter.isNull() ? 0 : 1) + (m_pathAuthor ? 1 : 0) + (m_pathBook ? 1 : 0)
                               + int(m_pathCategories.size() + m_pathFolders.size() + m_pathSections.size());
        if (m_parentHierarchyCount != 0 || previous != 0)
            emit parentHierarchyCountChanged();
    };
    try {
        for (const ParentHierarchyItem &item : items) {
            switch (item.type) {
            case KC::InvalidCatalogItemType:
                throw Exception("Unknown error 0x77995896");
            case KC::Letter:
                m_pathLetter = item.id.toChar().toUpper();
                break;
            case KC::Category:
                m_pathCategories.insert(item.id.toInt());
                break;
            case KC::Author:
                m_pathAuthor = item.id.toInt();
                break;
            case KC::Book:
                m_pathBook = item.id.toInt();
                break;
            case KC::Section:
                m_pathSections.insert(item.id.toString());
                break;
            case KC::FavoriteFolder:
                m_pathFolders.insert(item.id.toString());
                break;
            // These types are accepted in a path but not kept, so they neither count nor mark a
            // row.
            case KC::SRItemId:
            case KC::Glossary:
            case KC::FavoriteItemId:
                break;
            default:
                throw Exception(QStringLiteral("Unknown error 0x77995897 (%1)").arg(int(item.type)));
            }
        }
    } catch (...) {
        publish(); // what was read stays marked
        throw;
    }
    publish();
}

void CatalogTreeHelper::setTabStatus(TabStatus *tab)
{
    // The page is a sender of its own, so its connection has to be cut apart from the tab's. This
    // also runs when the same tab is set again, which keeps the connections below from doubling.
    if (m_tab) {
        disconnect(m_tab, nullptr, this, nullptr);
        if (auto *reader = qobject_cast<OpenBookStatus *>(m_tab->pageStatus()))
            disconnect(reader, &OpenBookStatus::bookOfCatalogChanged, this,
                       &CatalogTreeHelper::startTimerReloadParentHierarchy);
    }
    const bool changed = tab != m_tab;
    m_tab = tab;
    if (m_tab) {
        connect(m_tab, &TabStatus::pageStatusChanged, this, &CatalogTreeHelper::pageStatusChanged);
        connect(m_tab, &TabStatus::urlChanged, this, &CatalogTreeHelper::startTimerReloadParentHierarchy);
        connect(m_tab, &TabStatus::itemPathChanged, this, &CatalogTreeHelper::startTimerReloadParentHierarchy);
        if (auto *reader = qobject_cast<OpenBookStatus *>(m_tab->pageStatus()))
            connect(reader, &OpenBookStatus::bookOfCatalogChanged, this,
                    &CatalogTreeHelper::startTimerReloadParentHierarchy, Qt::UniqueConnection);
    }
    if (changed)
        emit tabStatusChanged();
    startTimerReloadParentHierarchy();
}

void CatalogTreeHelper::pageStatusChanged()
{
    if (!m_tab)
        return;
    // A new page brings a new sender to listen to. The unique connection makes it harmless when
    // this page was already connected by setTabStatus or an earlier call.
    if (auto *reader = qobject_cast<OpenBookStatus *>(m_tab->pageStatus()))
        connect(reader, &OpenBookStatus::bookOfCatalogChanged, this,
                &CatalogTreeHelper::startTimerReloadParentHierarchy, Qt::UniqueConnection);
    // Whether the path is marked depends on the kind of page, which QML sets after the address.
    startTimerReloadParentHierarchy();
}

void CatalogTreeHelper::reloadParentHierarchyItems()
{
    if (!m_catalogModel)
        throw Exception("catalogModel=0");
    // Only a favourites page, or a reader whose book was picked in this very catalogue, marks a path here.
    const PageStatus *page = m_tab ? m_tab->pageStatus() : nullptr;
    bool marks = false;
    if (page && page->type() == UrlCreator::Favorites) {
        // Reached with a non-null page only, which implies a non-null tab.
        marks = true;
    } else if (page && page->type() == UrlCreator::OpenBook && m_tab->language() == m_tab->pageLanguage()) {
        const auto *reader = qobject_cast<const OpenBookStatus *>(page);
        marks = reader && reader->bookOfCatalog() == m_catalogModel->mode();
    }
    // An empty list is passed on purpose when nothing is to be marked: it clears the marks of the
    // previous path.
    readParentHierarchy(marks ? m_tab->parentHierarchyItems() : std::vector<ParentHierarchyItem>{});
}

bool CatalogTreeHelper::isExistsInParentHierarchy(const QVariant &id, KC::CatalogItemType type) const
{
    switch (type) {
    case KC::InvalidCatalogItemType:
        return false;
    case KC::Letter: {
        // Only the first character counts, and the comparison is exact. The stored letter was put
        // in upper case, so a row's id has to begin with the upper-case letter to match.
        const QString text = id.toString();
        return !text.isEmpty() && text.at(0) == m_pathLetter;
    }
    case KC::Category:
        return m_pathCategories.count(id.toInt()) != 0;
    case KC::Author:
        return id.toInt() == m_pathAuthor;
    case KC::Book:
        return id.toInt() == m_pathBook;
    case KC::Section:
        return m_pathSections.count(id.toString()) != 0;
    case KC::FavoriteFolder:
        return m_pathFolders.count(id.toString()) != 0;
    default:
        qWarning("CatalogTreeHelper::isExistsInParentHierarchy: Entity not supported!");
        return false;
    }
}

void CatalogTreeHelper::startTimerReloadParentHierarchy()
{
    // A running timer absorbs further requests: an address change and a path change in the same
    // pass of the event loop lead to one reload, made after both.
    if (m_reloadTimer == 0)
        m_reloadTimer = startTimer(0, Qt::CoarseTimer);
}

void CatalogTreeHelper::stopTimerReloadParentHierarchy()
{
    if (m_reloadTimer == 0)
        return;
    killTimer(m_reloadTimer);
    m_reloadTimer = 0;
}

void CatalogTreeHelper::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_reloadTimer || m_reloadTimer == 0) {
        qWarning("Unknown timer(0x56876954)");
        return;
    }
    // Nothing may leave the event loop: a broken path only loses its marks.
    try {
        reloadParentHierarchyItems();
    } catch (const std::exception &e) {
        qWarning("CatalogTreeHelper: %s", e.what());
    }
    // The timer repeats by nature, so it is stopped after a caught failure too; otherwise it would
    // fire again on each pass of the event loop.
    stopTimerReloadParentHierarchy();
}
