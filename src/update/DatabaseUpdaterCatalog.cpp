// What the update derives from the whole catalogue at its end: which categories hold books of each
// language, and the catalogue position of every section.

#include "update/DatabaseUpdaterPrivate.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "app/Log.h"
#include "core/Exception.h"
#include "core/KestrovaConstants.h"
#include "core/SectionsCatalogPositions.h"
#include "database/DBException.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"
#include "models/CatalogCategoriesModel.h"

#include <set>

using KC = KestrovaConstants;

// Derives two things from the stored catalogue: for each language, which categories have books in
// them or beneath them, and the running number of every section. The first climbs from the
// categories that hold books and marks each ancestor; the second descends through a catalogue
// model built anew for each language. The events about changed books go out after the flags are
// committed, so listeners that read the database then find the new state.
void DatabaseUpdaterPrivate::reloadBooksExists()
{
    reloadBooksExists(m_db);
    if (KestrovaEvents *events = ApplicationServices::events()) {
        for (const KC::Language language : KC::getAllLanguages())
            events->emitBooksBaseChanged(language);
    }
}

// Works only on the database passed in and emits nothing; the overload without arguments adds the
// events.
void DatabaseUpdaterPrivate::reloadBooksExists(const std::shared_ptr<KestrovaDB> &db)
{
    DBTransaction transaction(db);
    db->resetCategoriesExistsBooks();
    for (const KC::Language language : KC::getAllLanguages()) {
        // A stack of categories still to mark. With books in 7, whose parent is 3, whose parent is
        // 0, it marks 7 and then 3, and stops.
        std::vector<int> work = db->selectCategoryIdsWithBooks(language);
        std::set<int> marked;
        while (!work.empty()) {
            const int id = work.back();
            work.pop_back();
            // A category met again has its chain marked already; stopping there also ends a cycle in the
            // parents, which would otherwise never end.
            if (!marked.insert(id).second)
                continue;
            int parent = 0;
            try {
                parent = db->selectParentCategory(id);
            } catch (const DBNotFound &) {
                qWarning("Categories %d not exists!", id);
                continue;
            }
            if (parent != 0)
                work.push_back(parent);
        }
        if (!marked.empty())
            db->updateCategoriesBooksExists(marked, language, true);
    }
    transaction.commit();
}

void DatabaseUpdaterPrivate::updateCatalogPositions()
{
    qDebug("DatabaseUpdaterPrivate::updateCatalogPositions");
    // A model that is still set means a walk is under way; a second one would overwrite the
    // counter and positions it shares through members.
    if (m_catalogModel)
        throw Exception("ERROR 0x88544123");
    try {
        for (const KC::Language language : KC::getAllLanguages()) {
            ElapsedTimeLog log(QByteArray("updateCatalogPositions: ") + KC::languageToString(language).toLatin1(), true);
            m_catalogModel = new CatalogCategoriesModel(m_db, this);
            m_catalogModel->setLanguage(language);
            m_catalogModel->setLoadAll(true);
            m_catalogModel->reload(false);
            // Numbers start again at 0 for each language.
            m_positionCounter = 0;
            m_sectionPositions = std::make_shared<SectionsCatalogPositions>();
            updateCatalogPositions(QModelIndex());
            // The catalogue shows a failed level as empty: positions of such a walk would be partial.
            if (m_catalogModel->loadFailed())
                throw Exception("The catalogue could not be read whole");
            m_db->setSectionsCatalogPositions(language, *m_sectionPositions);
            delete m_catalogModel;
            m_catalogModel = nullptr;
        }
    } catch (...) {
        // The pointer is cleared on failure too, or the check at the top would refuse every later
        // call.
        if (m_catalogModel) {
            m_catalogModel->deleteLater();
            m_catalogModel = nullptr;
        }
        throw;
    }
}

// Visits rows depth first, so a section is numbered before those inside it: A holding B, followed
// by its sibling C, gives 0, 1, 2. Rows of other types use up no number, but their children are
// still visited.
void DatabaseUpdaterPrivate::updateCatalogPositions(const QModelIndex &parent)
{
    const int rows = m_catalogModel->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_catalogModel->index(row, 0, parent);
        if (m_catalogModel->data(index, CatalogModelBase::Type).toInt() == KC::Section)
            m_sectionPositions->insert(m_catalogModel->data(index, CatalogModelBase::Id).toString(), m_positionCounter++);
        if (m_catalogModel->hasChildren(index))
            updateCatalogPositions(index);
    }
}
