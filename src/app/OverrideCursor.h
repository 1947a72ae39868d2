#pragma once

#include <Qt>

#include <memory>

// Scoped wait cursor. Nested guards do not stack: only the outermost installs and restores the cursor.
// Qt allows the application cursor only on the GUI thread; a guard on another thread has the GUI thread
// set and restore it through queued calls, in that order.
class OverrideCursor
{
public:
    explicit OverrideCursor(Qt::CursorShape shape = Qt::WaitCursor);
    OverrideCursor(bool enabled, Qt::CursorShape shape = Qt::WaitCursor);
    ~OverrideCursor();

    OverrideCursor(const OverrideCursor &) = delete;
    OverrideCursor &operator=(const OverrideCursor &) = delete;

    bool overrideCursor(Qt::CursorShape shape = Qt::WaitCursor);
    void finish();

private:
    struct Remote;

    bool m_installed = false;
    std::shared_ptr<Remote> m_remote;
};
