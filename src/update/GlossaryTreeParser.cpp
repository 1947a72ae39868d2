#include "update/GlossaryTreeParser.h"

#include "core/KestrovaText.h"

#include <QLatin1String>

#include <algorithm>
#include <optional>

GlossaryTreeParser::GlossaryTreeParser(const std::shared_ptr<GlossariesIdMngr> &idMngr, const QByteArray &data)
    : XMLParser(data)
    , m_idMngr(idMngr)
{
}

namespace {

// Each level is a recursion here and two nested containers in the stored tree, which is read back under a
// nesting limit: a deeper tree could be installed but never read again.
constexpr int g_maxCategoryDepth = 256;

} // namespace

std::shared_ptr<GlossaryTree> GlossaryTreeParser::parse()
{
    m_tree = std::make_shared<GlossaryTree>();
    m_order = 0;
    m_categoryDepth = 0;
    m_glossaryIds.clear();
    readDocument([this] { readData(); });
    m_tree->glossariesCount = int(m_glossaryIds.size());
    return m_tree;
}

void GlossaryTreeParser::readData()
{
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("categories"))
            readCategories(nullptr);
        else
            skipUnknownElement();
    }
}

void GlossaryTreeParser::readCategories(const std::shared_ptr<GlossaryCategory> &parent)
{
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("category"))
            readCategory(parent);
        else
            skipUnknownElement();
    }
}

// A category takes its number before anything inside it, so that a parent always sorts before its
// sub-categories and glossaries.
void GlossaryTreeParser::readCategory(const std::shared_ptr<GlossaryCategory> &parent)
{
    if (m_categoryDepth == g_maxCategoryDepth)
        raiseError(QStringLiteral("Glossary categories nested too deep"));
    ++m_categoryDepth;
    auto category = std::make_shared<GlossaryCategory>();
    category->order = int(m_order++);
    if (parent)
        parent->addCategory(category);
    else
        m_tree->addCategory(category);

    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (name == QLatin1String("id")) {
            category->id = m_idMngr->getCategoryId(readText());
        } else if (name == QLatin1String("name")) {
            category->name = readText();
            category->nameLC = KestrovaText::normalizeText(KestrovaConstants::English, category->name);
        } else if (name == QLatin1String("categories")) {
            readCategories(category);
        } else if (name == QLatin1String("glossaries")) {
            readGlossaries(category);
        } else {
            skipUnknownElement();
        }
    }
    --m_categoryDepth;
}

// Glossaries are shown in the order of their short names, and their numbers follow that order; so they
// can be numbered and placed only once the whole list is known.
void GlossaryTreeParser::readGlossaries(const std::shared_ptr<GlossaryCategory> &category)
{
    std::vector<std::shared_ptr<Glossary>> list;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("glossary"))
            readGlossary(list);
        else
            skipUnknownElement();
    }
    // Stable, so that equal short names keep the order of the file from one update to the next.
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
        return QString::localeAwareCompare(a->shortName, b->shortName) < 0;
    });
    for (const std::shared_ptr<Glossary> &glossary : list) {
        glossary->order = int(m_order++);
        category->addGlossary(glossary);
    }
}

void GlossaryTreeParser::readGlossary(std::vector<std::shared_ptr<Glossary>> &list)
{
    auto glossary = std::make_shared<Glossary>();
    list.push_back(glossary);
    // Only the id the glossary ends up with counts: a key overwritten by a later "id" names no glossary
    // of the tree.
    std::optional<int> id;
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (name == QLatin1String("id"))
            id = m_idMngr->getGlossaryId(readText());
        else if (name == QLatin1String("name"))
            glossary->name = readText();
        else if (name == QLatin1String("short_name"))
            glossary->shortName = readText();
        else
            skipUnknownElement();
    }
    if (id) {
        glossary->id = *id;
        m_glossaryIds.insert(*id);
    }
    if (glossary->shortName.isEmpty())
        glossary->shortName = glossary->name;
    glossary->shortNameLC = KestrovaText::normalizeText(KestrovaConstants::English, glossary->shortName);
}

// A key cut short by malformed XML must not be given an id: the manager outlives this file.
QString GlossaryTreeParser::readText()
{
    QString text = reader.readElementText();
    if (reader.hasError())
        throwError();
    return text;
}
