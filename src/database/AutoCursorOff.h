#pragma once

#include "database/Database.h"

#include <memory>

// Keeps a connection's statements from setting the wait cursor for as long as it lives (counting and reading
// tree levels happens for every visible row and must not flash it); the previous setting comes back on every
// way out.
class AutoCursorOff
{
public:
    explicit AutoCursorOff(const std::shared_ptr<Database> &db)
        : m_db(db)
        , m_previous(db && db->autoOverrideCursor())
    {
        if (m_db)
            m_db->setAutoOverrideCursor(false);
    }
    ~AutoCursorOff()
    {
        if (m_db)
            m_db->setAutoOverrideCursor(m_previous);
    }
    AutoCursorOff(const AutoCursorOff &) = delete;
    AutoCursorOff &operator=(const AutoCursorOff &) = delete;

private:
    std::shared_ptr<Database> m_db;
    bool m_previous;
};
