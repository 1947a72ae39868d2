#include "tabs/TabStatusMngr.h"

#include <QtDebug>

TabStatusMngr::TabStatusMngr(QObject *parent)
    : QObject(parent)
{
}

TabStatusMngr::~TabStatusMngr() = default;

int TabStatusMngr::add(TabStatus *tab)
{
    const int id = ++m_lastId;
    m_tabs[id] = tab;
    return id;
}

TabStatus *TabStatusMngr::getTab(int id) const
{
    const auto it = m_tabs.find(id);
    if (it == m_tabs.end()) {
        qWarning("TabStatusMngr::getTab: Object not found");
        return nullptr;
    }
    return it->second;
}

void TabStatusMngr::erase(int id)
{
    if (m_tabs.erase(id) == 0)
        qWarning("TabStatusMngr::erase: Object not found");
}
