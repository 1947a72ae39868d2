#pragma once

#include <QString>
#include <QWebEngineDownloadRequest>

#include <functional>

// Where one download of the page view is saved. The engine writes into a temporary file beside the file the
// user chose, and only a finished download takes the chosen file's place: a download that fails or is
// cancelled leaves whatever the user had there untouched.
class DownloadTarget
{
public:
    // Answers the offered file name with the path to save to, or an empty text when the user declines.
    using Chooser = std::function<QString(const QString &offeredName)>;

    // The last path component of the engine's suggestion, or "download" when that is empty.
    static QString offeredName(const QString &suggestedFileName);

    // Replaces the save dialog (a test answers without a user); an empty chooser brings the dialog back.
    static void setChooser(Chooser chooser);

    // Handles a request of the profile's downloadRequested signal, inside the signal's handler: the engine
    // cancels a request left unaccepted when the handler returns, so the choice is made here, modally.
    // Accepts the request into a temporary file and follows it to its end; true when accepted. The engine's
    // resumption of a download that lost its connection comes as another request and goes on unasked.
    static bool start(QWebEngineDownloadRequest *request);

    // Reserves nothing; the temporary name is free when this is made.
    explicit DownloadTarget(const QString &destination);

    const QString &destination() const { return m_destination; }
    const QString &temporaryPath() const { return m_temporaryPath; }
    // The engine may settle on another name for the temporary file than the one asked for.
    void setTemporaryPath(const QString &path) { m_temporaryPath = path; }

    // Ends the download in its final state: a completed one replaces the destination, anything else is
    // discarded with the reason logged for a failure. States that are not final are ignored. True when the
    // destination now holds the download.
    bool finish(QWebEngineDownloadRequest::DownloadState state, const QString &reason = QString());

private:
    QString m_destination;
    QString m_temporaryPath;
    bool m_finished = false;
};
