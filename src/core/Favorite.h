/*
 * Holds one favourite as plain values: the setters store what they are given without checking it
 * against the other members. A new object has null uuids, book 0, an invalid language, no texts
 * and a time of change of 0. No other setter touches the time of change, so code that edits a
 * favourite must set that too.
 */
#pragma once

#include "core/KestrovaConstants.h"
#include "core/SelectedPosition.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// A marked passage of a book with its optional title, note and copy of the marked text.
class Favorite
{
public:
    // The reference is to the member itself: it shows later setUuid() calls and must not outlive
    // the object.
    const QUuid &uuid() const { return m_uuid; }
    // Null when the favourite is in no folder.
    const QUuid &folderUuid() const { return m_folderUuid; }
    int bookId() const { return m_bookId; }
    KestrovaConstants::Language language() const { return m_language; }
    const SelectedPosition &startSelectedPosition() const { return m_startSelectedPosition; }
    // Lets a caller alter the position in place, which leaves the time of change as it was.
    SelectedPosition &startSelectedPosition() { return m_startSelectedPosition; }
    const SelectedPosition &endSelectedPosition() const { return m_endSelectedPosition; }
    SelectedPosition &endSelectedPosition() { return m_endSelectedPosition; }
    const std::optional<QString> &title() const { return m_title; }
    const std::optional<QString> &note() const { return m_note; }
    const std::optional<QString> &favoriteText() const { return m_favoriteText; }
    // Milliseconds since 1970-01-01 00:00 UTC.
    qint64 timeOfChange() const { return m_timeOfChange; }
    QDateTime timeOfChangeToDateTime() const;

    void setUuid(const QUuid &uuid) { m_uuid = uuid; }
    void setFolderUuid(const QUuid &folderUuid) { m_folderUuid = folderUuid; }
    void setBookId(int bookId) { m_bookId = bookId; }
    void setLanguage(KestrovaConstants::Language language) { m_language = language; }
    void setStartSelectedPosition(const SelectedPosition &position) { m_startSelectedPosition = position; }
    // Start and end are stored independently; putting them in order is up to the caller.
    void setEndSelectedPosition(const SelectedPosition &position) { m_endSelectedPosition = position; }
    // An empty optional removes the text; an empty string is a text.
    void setTitle(const std::optional<QString> &title) { m_title = title; }
    void setNote(const std::optional<QString> &note) { m_note = note; }
    void setFavoriteText(const std::optional<QString> &favoriteText) { m_favoriteText = favoriteText; }
    void setTimeOfChange(qint64 timeOfChange) { m_timeOfChange = timeOfChange; }
    // Stores the instant, not the time zone: 12:00 UTC and 14:00 at UTC+2 give the same number.
    void setTimeOfChange(const QDateTime &timeOfChange);

private:
    QUuid m_uuid;
    QUuid m_folderUuid;
    int m_bookId = 0;
    KestrovaConstants::Language m_language = KestrovaConstants::InvalidLanguage;
    SelectedPosition m_startSelectedPosition;
    SelectedPosition m_endSelectedPosition;
    std::optional<QString> m_title;
    std::optional<QString> m_note;
    std::optional<QString> m_favoriteText;
    // 0 is also a valid instant, the start of 1970, and converts to that date.
    qint64 m_timeOfChange = 0;
};
