/*
 * Offers debugging actions on the running program: a script file run in the current tab, the
 * removal of all books and the import of one archive. The two database actions catch standard
 * exceptions, log them and pass the text to showError(), so these do not reach the caller. The
 * archive chooser is shared by all instances and replaces the file dialog when set.
 */
#include "app/DebugHelper.h"

#include "app/Kestrova.h"
#include "app/LocationInfo.h"
#include "app/OverrideCursor.h"
#include "database/KestrovaDB.h"
#include "tabs/TabStatus.h"
#include "update/DatabaseBooksSaver.h"
#include "update/DatabaseUpdaterPrivate.h"

#include <QFile>
#include <QFileDialog>
#include <QVariant>
#include <QtDebug>

#include <exception>
#include <memory>

namespace {

// Made on first use and returned by reference, so setArchiveChooser() replaces the one addBook()
// reads. An empty chooser selects the file dialog.
DebugHelper::ArchiveChooser &archiveChooser()
{
    static DebugHelper::ArchiveChooser chooser;
    return chooser;
}

void showError(const char *what)
{
    // Without an application object the message is left to the log alone.
    if (Kestrova *app = Kestrova::instance())
        app->showError(QString::fromUtf8(what));
}

} // namespace

DebugHelper::DebugHelper(QObject *parent)
    : QObject(parent)
{
}

QString DebugHelper::scriptPath()
{
    const Kestrova *app = Kestrova::instance();
    // Without an application object the path is relative to the working directory:
    // "./kestrova_debug.js".
    const QString directory = app ? app->locationInfo()->getDataLocation() : QStringLiteral(".");
    return directory + QStringLiteral("/kestrova_debug.js");
}

void DebugHelper::setArchiveChooser(ArchiveChooser chooser)
{
    archiveChooser() = std::move(chooser);
}

void DebugHelper::runDebugScript()
{
    qDebug("runTestScriptShortcut");
    const Kestrova *app = Kestrova::instance();
    TabStatus *tabStatus = app ? app->curTabStatus() : nullptr;
    if (!tabStatus) {
        qInfo("curTabStatus=0");
        return;
    }
    QObject *tabItem = tabStatus->tabItem();
    if (!tabItem) {
        qWarning("tabItem=0");
        return;
    }
    QFile file(scriptPath());
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Open file" << file.fileName() << "error:" << file.errorString();
        return;
    }
    const QString script = QString::fromUtf8(file.readAll());
    // An empty script ends here too, with the same message as a failed read.
    if (script.isEmpty() || file.error() != QFileDevice::NoError) {
        qWarning("Read file error");
        return;
    }
    qDebug() << "Script size =" << script.size();
    // No callback: the page's answer is of no interest here.
    if (!QMetaObject::invokeMethod(tabItem, "runScript", Q_ARG(QVariant, script), Q_ARG(QVariant, QVariant())))
        qWarning("call runScript failed");
}

void DebugHelper::deleteAllBooks()
{
    qDebug("DebugHelper::deleteAllBooks");
    OverrideCursor cursor(Qt::WaitCursor);
    // Declared outside the try block so the indexes can be rebuilt after a failure; it stays null
    // when the database could not be obtained.
    std::shared_ptr<KestrovaDB> db;
    try {
        db = KestrovaDB::getThreadDB();
        // Deleting every row is much faster without the secondary indexes to keep up to date.
        db->dropIndexes();
        DatabaseUpdaterPrivate::deleteBooks(db, db->selectBookBaseIds());
    } catch (const std::exception &e) {
        qWarning("DebugHelper::deleteAllBooks error: %s", e.what());
        showError(e.what());
    }
    // Also after a failed removal: the library must not be left without its indexes.
    if (!db)
        return;
    qDebug("DebugHelper::deleteAllBooks: create indexes...");
    // Has a try block of its own, so a failed removal followed by a failed rebuild reports both
    // errors.
    try {
        db->createIndexes();
    } catch (const std::exception &e) {
        qWarning("DebugHelper::deleteAllBooks: create indexes error: %s", e.what());
        showError(e.what());
    }
}

void DebugHelper::addBook()
{
    qDebug("DebugHelper::addBook");
    const ArchiveChooser &chooser = archiveChooser();
    const QString path = chooser ? chooser()
                                 : QFileDialog::getOpenFileName(nullptr, tr("Выберите архив книги"), QString(),
                                                                QStringLiteral("Books (*.zip)"));
    // An empty path means that nothing was chosen.
    if (path.isEmpty())
        return;
    try {
        // Set only after the choice, so the dialog keeps the normal cursor. Its scope ends before
        // the handler runs, so the error is shown without it.
        OverrideCursor cursor(Qt::WaitCursor);
        DatabaseBooksSaver::addBook(path);
    } catch (const std::exception &e) {
        qWarning("DebugHelper::addBook error: %s", e.what());
        showError(e.what());
    }
}
