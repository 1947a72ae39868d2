#pragma once

#include "core/GlossaryTree.h"

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class GlossaryContainer;
class KestrovaEvents;

// The one place the running program takes the glossary tree of the open library and its index from:
// loaded lazily on the calling thread's connection, shared as pointers to const, dropped when the
// library's glossaries change. Also runs the catalogue filter search over the tree.
class GlossaryTreeMngr : public QObject
{
    Q_OBJECT

public:
    struct SearchResust
    {
        std::vector<std::shared_ptr<const GlossaryCategory>> categories;
        std::vector<std::shared_ptr<const Glossary>> glossaries;
    };

    // Follows the hub's glossaryTreeChanged (raised on the updater's thread, handled on this object's).
    explicit GlossaryTreeMngr(KestrovaEvents *events, QObject *parent = nullptr);

    // Fills the out-pointers that are not null; throws what the library read throws, caching nothing then.
    void pGetGlossaryTreeAndGlossaryContainer(std::shared_ptr<const GlossaryTree> *tree,
                                              std::shared_ptr<const GlossaryContainer> *container);

    void search(const QString &text);
    void resetSearch();
    std::shared_ptr<SearchResust> searchResult();

public slots:
    void handleGlossaryTreeChanged();

signals:
    void glossaryTreeChanged();

private:
    // Lock order: m_searchMutex before m_treeMutex, never the other way.
    std::mutex m_treeMutex;
    std::shared_ptr<const GlossaryTree> m_glossaryTree;
    std::shared_ptr<const GlossaryContainer> m_glossaryContainer;
    std::mutex m_searchMutex;
    std::shared_ptr<SearchResust> m_searchResult;
};
