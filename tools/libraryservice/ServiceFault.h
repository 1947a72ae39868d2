#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <deque>

// One switchable misbehaviour of the stand-in service, aimed at a path (or a path prefix) or one book.
// Written as JSON ({"kind":"status","status":503,"path":"/base/persons","count":2}) or, on the command line,
// as the same keys in one text: "status=503,path=/base/persons,count=2".
struct ServiceFault
{
    enum class Kind {
        Status,       // answer with an HTTP error status and a failed envelope
        Envelope,     // HTTP 200 with "success": false
        RateLimit,    // at most `limit` requests in `window` seconds, then 429 with "Retry-After"
        Truncate,     // the body cut to its first half, sent complete
        Garble,       // bytes in the middle of the body inverted
        WrongId,      // a book archive whose catalogue record names another id
        DuplicateSection, // a book archive whose book files hold their first section twice
        BookLanguage, // a book archive whose book files name another language ("language"), or none
        Endless,      // headers without a length, then a body that never ends
        EmptyList,    // a book list with no ids
        Md5Newline,   // the body followed by a line break
        Md5Wrong,     // the body replaced by the MD5 of something else
        RangeIgnored, // a range request answered with the whole archive (200)
        RangeWrong,   // a range request answered 206 with a "Content-Range" one off
        Cut,          // headers and part of the body, then the connection is closed
        Stall,        // headers (after `delay`), then silence until the client gives up
        Silent,       // nothing at all, the connection left open
        Drop,         // the connection closed before any answer (Qt sends a GET again once on a reused
                      // connection, so a drop limited to one request may go unseen by the client)
        Trickle,      // the body a few bytes at a time
    };

    // When the fault acts: before the request is handled, after it (in place of the answer, the change kept),
    // on the answer's body, or on its delivery.
    enum class Phase { Before, After, Body, Delivery };

    enum class RetryAfter {
        Seconds,  // decimal seconds until the window has room again
        Date,     // an RFC 2822 date with a numeric zone, e.g. "Mon, 14 Dec 2026 09:13:56 +0000"
        HttpDate, // an HTTP date with "GMT", a form RFC 2822 readers may refuse
        None,     // no header
    };

    Kind kind = Kind::Status;
    QString path;        // exact path, or a prefix when it ends with "/"; empty = every path
    int remaining = -1;  // requests still to affect; -1 = no end
    int status = 503;    // Status
    QString message;     // Status, Envelope, RateLimit: the envelope's "message"
    QString code;        // Status, Envelope: the envelope's "code"
    int limit = 60;      // RateLimit: requests per window
    int windowSeconds = 60; // RateLimit: the window's length
    RetryAfter retryAfter = RetryAfter::Seconds;
    QByteArray retryAfterText; // RateLimit: sent verbatim in place of the computed value when not empty
    int bookId = 0;      // WrongId: the id to put in the record; 0 = requested id + 1000000
    QString language;    // BookLanguage: the short code to name; empty = the element left out
    qint64 bytes = -1;   // Cut: body bytes before the cut (-1 = half); Trickle: bytes per step (-1 = 64)
    int intervalMs = 200; // Trickle: time between steps
    int delayMs = 0;      // Stall: time before the headers are sent
    // Status, Envelope, Silent, Drop: act once the request has been handled and its change stored, so that
    // the client sees a failure for a change that did happen ("afterApply": true, or "afterApply=1").
    // Cut and Stall always act after handling.
    bool afterApply = false;

    // Requests seen by a rate limit, in milliseconds since the epoch, oldest first.
    std::deque<qint64> window;

    static ServiceFault fromJson(const QJsonObject &object); // throws Exception
    static ServiceFault fromText(const QString &text);       // throws Exception
    QJsonObject toJson() const;

    Phase phase() const;
    bool matches(const QString &requestPath) const;

    static QString kindName(Kind kind);
};
