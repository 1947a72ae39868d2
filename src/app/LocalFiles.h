#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// What the program's file dialog asks of the local file system: paths and file addresses turned into each other
// as Qt does it (names with spaces, "#" or Cyrillic letters stay what they are), a typed name resolved against
// the folder shown, and whether a path is a folder or a file.
class LocalFiles : public QObject
{
    Q_OBJECT

public:
    explicit LocalFiles(QObject *parent = nullptr);

    // The local path a dialog's address names; empty for an address that names none.
    Q_INVOKABLE QString localPath(const QUrl &url) const;
    Q_INVOKABLE QUrl fileUrl(const QString &path) const;
    // What was typed, taken in the folder: a whole path as it is, "~" as the home folder, anything else under
    // the folder; cleaned of "." and "..".
    Q_INVOKABLE QString resolve(const QString &folder, const QString &typed) const;
    // The folder that holds the path; empty for the root.
    Q_INVOKABLE QString parentFolder(const QString &path) const;
    Q_INVOKABLE QString fileName(const QString &path) const;
    Q_INVOKABLE QString suffix(const QString &path) const;
    Q_INVOKABLE bool isFolder(const QString &path) const;
    Q_INVOKABLE bool isFile(const QString &path) const;
    Q_INVOKABLE QString homePath() const;
    // A file's size as a reader reads it, in the units of the interface language.
    Q_INVOKABLE QString sizeText(double bytes) const;
};
