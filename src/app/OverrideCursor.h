#pragma once

#include <Qt>

// Scoped wait cursor. Nested guards do not stack: only the outermost installs and restores the cursor.
// Qt allows the application cursor only on the GUI thread, so off it the guard does nothing.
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
    bool m_installed = false;
};
