#pragma once

#include "core/KestrovaConstants.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

class CTCheckerMngrData;
class KestrovaDB;
struct Glossary;
struct GlossaryCategory;
class GlossaryContainer;
struct GlossaryTree;

// Applies the ticks of one catalogue tree to its tick store over the whole catalogue, on the application's
// second worker thread with that thread's library connection: downwards to everything the ticked item holds
// and upwards through its ancestors, whose tri-state is recomputed from the store. It also walks the store
// into the scope of a search.
class CatalogTreeCheckerMngrThread : public QObject
{
    Q_OBJECT

public:
    // The row's catalogue roles bookId, type and id, and the new state. bookId is the context an id needs:
    // the book of a section, the glossary category of a glossary.
    using WorkItem = std::tuple<QVariant, QVariant, QVariant, Qt::CheckState>;

    explicit CatalogTreeCheckerMngrThread(QObject *parent = nullptr);
    ~CatalogTreeCheckerMngrThread() override;

    // A new tree: forgets every tick and everything queued; waits for the running work first.
    void reset(KestrovaConstants::CatalogTab tab, KestrovaConstants::Language language);

    // Queue work for this object's thread and return at once.
    void processItem(QVariant &&bookId, QVariant &&type, QVariant &&id, Qt::CheckState state);
    void processItems(std::vector<WorkItem> &items);

    // Until every queued item is worked off. A thread that no longer runs would never get to them: they are
    // then worked off on the calling thread.
    void waitForCompletion();

    std::shared_ptr<CTCheckerMngrData> data() const { return m_data; }

    // The scope of a search: ids of wholly ticked categories (glossary categories in the glossary trees),
    // of ticked glossaries and of wholly ticked books, and codes of ticked sections of partly ticked books,
    // appended in walk order. Reads on the calling thread with that thread's own connection. Throws for a
    // tree without a scope and on database failures.
    void getSelectedElements(std::vector<int> &categories, std::vector<int> &glossaries, std::vector<int> &books,
                             QList<QString> &sections);

public slots:
    void doIt();

private:
    KestrovaDB &db();
    bool takeNextItemToProcess(WorkItem &item);
    void processItemNow(const WorkItem &item);

    // Downwards, with the state of the item being worked.
    void writeBook(int bookId);
    void processLetterChilds(const QChar &letter);
    void processCategoryChilds(int categoryId);
    void processGlossaryCategoryChilds(const std::shared_ptr<const GlossaryCategory> &category);
    void processAuthorChilds(int authorId);
    void processSectionChilds(int bookId, const QString &code);

    // Upwards: each recomputes from the children the store holds and climbs.
    void processCategory(Qt::CheckState change, int categoryId);
    void processGlossaryCategory(Qt::CheckState change, const std::shared_ptr<const GlossaryCategory> &category);
    void processGlossaryCategoryParents(Qt::CheckState change, const std::shared_ptr<const GlossaryCategory> &category);
    void processAuthorParents(Qt::CheckState change, int authorId);
    void processBookParents(Qt::CheckState change, int bookId);
    void processSectionParents(Qt::CheckState change, int bookId, const QString &code);
    void processGlossaryParents(Qt::CheckState change, const std::shared_ptr<const Glossary> &glossary);

    const GlossaryTree &getGlossaryTree();
    std::shared_ptr<const GlossaryCategory> getGlossaryCategory(int id);
    std::shared_ptr<const Glossary> getGlossary(int categoryId, int glossaryId);

    void getSelectedElementsCategory(int categoryId);
    void getSelectedElementsBook(int bookId);
    void getSelectedElementsSection(int bookId, const QString &code);
    void getSelectedElementsLetterAuthorsMode(const QChar &letter);
    void getSelectedElementsLetterNamesMode(const QChar &letter);
    void getSelectedElementsGlossaryCategory(const std::shared_ptr<const GlossaryCategory> &category);
    void getSelectedElementsGlossary(const std::shared_ptr<const Glossary> &glossary);
    void getSelectedElementsLetterGlossaryMode(const QChar &letter);

    // Guards the store (with the store's own mutex), the glossary cache, tab, language, the connection of a
    // run and the output lists.
    std::mutex m_workMutex;
    KestrovaConstants::CatalogTab m_tab = KestrovaConstants::InvalidCatalogTab;
    KestrovaConstants::Language m_language = KestrovaConstants::InvalidLanguage;
    std::shared_ptr<CTCheckerMngrData> m_data;
    std::shared_ptr<const GlossaryTree> m_glossaryTree;
    std::shared_ptr<const GlossaryContainer> m_glossaryContainer;
    std::unordered_map<int, std::shared_ptr<const GlossaryCategory>> m_glossaryCategories;
    // The connection of the thread that runs the current work or walk.
    std::shared_ptr<KestrovaDB> m_runDb;

    // Guards the queue and the idle flag; the mutex of the condition variable.
    std::mutex m_queueMutex;
    std::deque<WorkItem> m_queue;
    bool m_idle = true;
    std::condition_variable m_idleCondition;

    Qt::CheckState m_currentState = Qt::Unchecked;
    std::vector<int> *m_outCategories = nullptr;
    std::vector<int> *m_outGlossaries = nullptr;
    std::vector<int> *m_outBooks = nullptr;
    QList<QString> *m_outSections = nullptr;
};
