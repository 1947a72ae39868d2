#pragma once

#include "core/KestrovaConstants.h"

#include <QDir>
#include <QObject>
#include <QString>

class Settings;

// Where the program keeps its files: the data directory, chosen once, and the private library directory
// of the signed-in account, frozen while the account runtime exists. The path getters may be called
// from any thread; selection, freeze and release only from the thread the object lives in.
class LocationInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString dataLocation READ getDataLocation CONSTANT)

public:
    LocationInfo(Settings *settings, QObject *parent);
    // For the QML type system only.
    explicit LocationInfo(QObject *parent = nullptr);

    QString getDataLocation() const { return dataLocation; }
    QString getDBFilePath() const;
    QString getIndexDir(KestrovaConstants::Language language) const;
    QString getWordByWordIndexDir() const;
    QString getGlossaryIndexDir() const;
    QString getLogDir() const;

    void selectLegacyAccountLibrary(QString email);
    void selectPreparedLibraryDirectory(QString directory);
    void freezeLibraryDirectory();
    void releaseLibraryDirectory();

    bool isPreparedLibrary() const { return preparedLibrary; }
    bool isAccountLibrarySelected() const { return accountLibrarySelected; }
    bool isLibraryDirectoryFrozen() const { return libraryDirectoryFrozen; }
    // The account's library set aside, damaged, for which no fresh one has been finished since: where the last
    // selection put it, or where an earlier one did; empty when there is none.
    QString getSetAsideLibrary() const { return setAsideLibrary; }
    // The library of the earlier layout in the data directory, when the last selection found it unreadable; it stays
    // where it is, since an account may still own it.
    QString getUnreadableLegacyLibrary() const { return unreadableLegacyLibrary; }

    // Sets the library file aside whole (LibraryFile::setAside) and removes the search indexes beside it, which were
    // made from it; returns the file's new path.
    static QString setLibraryAside(const QString &dbFilePath);

    void getDefaultLocation();
    bool checkDir(QDir dir, QString location);

private:
    static void removeIndexes(const QString &directory);
    QString libraryBase() const;
    void requireOwnThread(const char *message) const;

    QString dataLocation;
    QString libraryDirectory;
    bool preparedLibrary = false;
    bool accountLibrarySelected = false;
    bool libraryDirectoryFrozen = false;
    QString setAsideLibrary;
    QString unreadableLegacyLibrary;
};
