#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The developer's aids of the debug window: a script from disk run in the current tab's page, and the
// library emptied or given one book archive without a library update. Failures reach the log and the
// user's error message only; nothing here throws.
class DebugHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString scriptPath READ scriptPath CONSTANT)

public:
    // Asks for a book archive; an empty path means the user chose none.
    using ArchiveChooser = std::function<QString()>;

    explicit DebugHelper(QObject *parent = nullptr);

    // The script F2 runs: "kestrova_debug.js" in the program's data directory.
    static QString scriptPath();
    // Replaces the open-file dialog of addBook, so tests can answer it; an empty chooser brings the dialog back.
    static void setArchiveChooser(ArchiveChooser chooser);

    Q_INVOKABLE void runDebugScript();
    Q_INVOKABLE void deleteAllBooks();
    Q_INVOKABLE void addBook();
};
