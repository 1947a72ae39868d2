#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <unordered_set>

class HiddenSearchResults;
class SearchResults2;
class SRItem;
class SRItemsContainer;

// A cursor over the items of one result set, in result order. The full-text results page takes its items
// from it one by one as it fills, and the search bar's previous and next buttons open the neighbouring
// visible hit through it. Used on the GUI thread only.
//
// The position is the index of the item the next forward step hands out; the current item is the one
// before it. A position of all ones means the cursor stands on no item.
class SearchResultsPointer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY changed)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY changed)

public:
    // With postponeHidden the forward walk holds long runs of hidden items back instead of handing them
    // out, and hands them out later once they are shown again.
    explicit SearchResultsPointer(bool postponeHidden = true, QObject *parent = nullptr);
    ~SearchResultsPointer() override;

    // Detaches from any result set.
    void reset();
    // Walks the items of a full-text or word-by-word set from before its first item; any other kind of set
    // has no items to walk. Without results the cursor is detached.
    void reset(const std::shared_ptr<const SearchResults2> &results,
               const std::shared_ptr<const HiddenSearchResults> &hidden);
    // Makes the item with that document number the current one; one that is not in the set leaves the
    // cursor on no item. False only when the cursor has no set.
    bool seek(int docNumber);

    // The next item, hidden or not (the page renders hidden ones hidden), or empty at the end.
    std::shared_ptr<const SRItem> getNext();
    // The nearest visible item before the current one, or empty.
    std::shared_ptr<const SRItem> getPrevious();
    bool hasNext() const;
    bool hasPrevious() const;

    // The page address of the next or previous visible item for that tab, or empty. Nothing wraps around.
    Q_INVOKABLE QString getNextUrl(int tabId);
    Q_INVOKABLE QString getPreviousUrl(int tabId);

    // True when an item held back has been shown again since: the page would get it out of order at its
    // end, so it reloads instead.
    bool isHiddenResultsBecameVisible() const;
    void initHiddenItemsDocNumbers() const;

signals:
    void changed();

private:
    bool isHidden(const SRItem &item) const;
    bool isHidden(int docNumber) const;
    std::size_t itemCount() const;
    void forgetAnswers() const;
    std::shared_ptr<const SRItem> takeShownPostponed();
    std::shared_ptr<const SRItem> nextHoldingBackLongRuns();
    void postpone(std::size_t index);
    bool hiddenRunAhead() const;
    QString urlOf(const std::shared_ptr<const SRItem> &item, int tabId) const;
    void reportUrlFailure(const char *operation, const std::exception &e) const;

    const bool m_postponeHidden;
    std::shared_ptr<const SearchResults2> m_results;
    std::shared_ptr<const SRItemsContainer> m_items;
    std::shared_ptr<const HiddenSearchResults> m_hidden;
    mutable bool m_hasPrevious = false;
    mutable bool m_hasPreviousKnown = false;
    mutable bool m_hasNext = false;
    mutable bool m_hasNextKnown = false;
    std::size_t m_position = static_cast<std::size_t>(-1);
    // The positions of the items held back, in walk order; their records are made when they are handed out.
    std::deque<std::size_t> m_postponed;
    // Built when walking backwards, which must skip the held-back items; emptied whenever they change.
    mutable std::unordered_set<int> m_postponedDocNumbers;
};
