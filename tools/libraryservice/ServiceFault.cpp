/*
 * Turns fault descriptions into checked settings and decides which requests a fault applies to and
 * at which phase. The text form is first turned into a JSON object and then goes through the same
 * parser as JSON input, so both obey one set of checks. That parser throws on the first unknown
 * key, unknown kind or value out of range. Afterwards phase() and matches() work from the stored
 * kind and path alone, apart from one flag that moves some kinds to a later phase.
 */
#include "libraryservice/ServiceFault.h"

#include "SampleLibrary.h"
#include "core/Exception.h"

#include <QJsonValue>
#include <QStringList>

#include <array>
#include <cmath>
#include <utility>

namespace {

// Read in both directions, from name to kind when parsing and from kind to name when writing. The
// size must equal the number of entries: too large a size would leave pairs with a null name in
// the search.
constexpr std::array<std::pair<ServiceFault::Kind, const char *>, 19> kindNames{{
    {ServiceFault::Kind::Status, "status"},
    {ServiceFault::Kind::Envelope, "envelope"},
    {ServiceFault::Kind::RateLimit, "ratelimit"},
    {ServiceFault::Kind::Truncate, "truncate"},
    {ServiceFault::Kind::Garble, "garble"},
    {ServiceFault::Kind::WrongId, "wrong-id"},
    {ServiceFault::Kind::DuplicateSection, "duplicate-section"},
    {ServiceFault::Kind::BookLanguage, "language"},
    {ServiceFault::Kind::Endless, "endless"},
    {ServiceFault::Kind::EmptyList, "empty-list"},
    {ServiceFault::Kind::Md5Newline, "md5-newline"},
    {ServiceFault::Kind::Md5Wrong, "md5-wrong"},
    {ServiceFault::Kind::RangeIgnored, "range-ignored"},
    {ServiceFault::Kind::RangeWrong, "range-wrong"},
    {ServiceFault::Kind::Cut, "cut"},
    {ServiceFault::Kind::Stall, "stall"},
    {ServiceFault::Kind::Silent, "silent"},
    {ServiceFault::Kind::Drop, "drop"},
    {ServiceFault::Kind::Trickle, "trickle"},
}};

// The accepted values of "retry-after", also used in both directions.
constexpr std::array<std::pair<ServiceFault::RetryAfter, const char *>, 4> retryAfterNames{{
    {ServiceFault::RetryAfter::Seconds, "seconds"},
    {ServiceFault::RetryAfter::Date, "date"},
    {ServiceFault::RetryAfter::HttpDate, "http-date"},
    {ServiceFault::RetryAfter::None, "none"},
}};

// The key a bare value in the text form belongs to ("status=503" sets "status", "ratelimit=5" sets "limit").
QString mainKey(const QString &kind)
{
    if (kind == "ratelimit")
        return QStringLiteral("limit");
    if (kind == "cut" || kind == "trickle")
        return QStringLiteral("bytes");
    if (kind == "wrong-id")
        return QStringLiteral("id");
    if (kind == "language")
        return QStringLiteral("language");
    // An empty result means the kind has no main key, and fromText then refuses a bare value such
    // as "drop=1".
    return kind == "status" ? QStringLiteral("status") : QString();
}

int wholeNumber(const QJsonObject &object, const char *key, int fallback, int minimum)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // The fallback is returned without the range check, so it may lie below the minimum. "bytes"
    // uses this: absent it is -1, while a given value must be at least 1.
    if (value.isUndefined())
        return fallback;
    // A text that is no number must not pass as 0 where 0 is allowed.
    bool ok = !value.isString();
    // Numbers from the text form arrive as strings and are parsed here. A JSON value that is
    // neither string nor number, such as true or null, becomes -1e300 and fails the range test.
    const double number = value.isString() ? value.toString().toDouble(&ok) : value.toDouble(-1e300);
    // The range is tested before anything is converted: a number outside an integer's range has no conversion,
    // and NaN fails both comparisons.
    if (!ok || !(number >= minimum && number <= 2147483647.0) || std::trunc(number) != number)
        throw Exception(QStringLiteral("Fault: \"%1\" must be a whole number of at least %2")
                            .arg(QLatin1String(key))
                            .arg(minimum));
    // Exact by now: the number is whole and fits an int.
    return static_cast<int>(number);
}

// Faults that make sense for one kind of answer only are aimed at its path when none is given. For
// the others the empty path matches every request.
QString defaultPath(ServiceFault::Kind kind)
{
    switch (kind) {
    case ServiceFault::Kind::WrongId:
    case ServiceFault::Kind::DuplicateSection:
    case ServiceFault::Kind::BookLanguage:
        return QStringLiteral("/books/download/");
    case ServiceFault::Kind::EmptyList:
        return QStringLiteral("/books/books");
    case ServiceFault::Kind::Md5Newline:
    case ServiceFault::Kind::Md5Wrong:
        return SampleLibrary::glossariesMd5Path();
    default:
        return QString();
    }
}

} // namespace

QString ServiceFault::kindName(Kind kind)
{
    for (const auto &[value, name] : kindNames) {
        if (value == kind)
            return QLatin1String(name);
    }
    return QString();
}

ServiceFault ServiceFault::fromJson(const QJsonObject &object)
{
    ServiceFault fault;
    const QString kind = object.value("kind").toString();
    bool known = false;
    for (const auto &[value, name] : kindNames) {
        if (kind == QLatin1String(name)) {
            fault.kind = value;
            known = true;
        }
    }
    if (!known)
        throw Exception(QStringLiteral("Fault: unknown kind \"%1\"").arg(kind));

    // An unknown key is an error, so a misspelt one cannot silently leave a default in force. A
    // known key that the kind has no use for is accepted.
    static const QStringList keys{"kind",    "path",  "book",  "count", "status",      "message", "code",
                                  "limit",   "window", "retry-after", "retry-after-value", "id", "bytes",
                                  "interval", "delay", "afterApply", "language"};
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!keys.contains(it.key()))
            throw Exception(QStringLiteral("Fault: unknown key \"%1\"").arg(it.key()));
    }

    // The default applies when "path" is absent or not a string. An explicit empty path replaces
    // it and makes the fault match every request.
    fault.path = object.value("path").toString(defaultPath(fault.kind));
    // "book" wins over "path". Book 12 gives "/books/download/12", which has no trailing slash and
    // so matches that book alone, not 123.
    if (object.contains("book"))
        fault.path = QStringLiteral("/books/download/%1").arg(wholeNumber(object, "book", 0, 1));
    if (!fault.path.isEmpty() && !fault.path.startsWith('/'))
        throw Exception(QStringLiteral("Fault: the path \"%1\" must begin with \"/\"").arg(fault.path));
    // Here -1 is both the fallback and the lowest value allowed.
    fault.remaining = wholeNumber(object, "count", -1, -1);
    // The lower bound is tested inside the call and the upper one after it, so 399 and 600 both
    // throw.
    fault.status = wholeNumber(object, "status", 503, 400);
    if (fault.status > 599)
        throw Exception("Fault: \"status\" must be an HTTP error status (400 to 599)");
    fault.message = object.value("message").toString();
    fault.code = object.value("code").toString();
    fault.limit = wholeNumber(object, "limit", 60, 1);
    fault.windowSeconds = wholeNumber(object, "window", 60, 1);
    // Absent gives 0, which cannot be asked for: a given id must be at least 1.
    fault.bookId = wholeNumber(object, "id", 0, 1);
    fault.bytes = wholeNumber(object, "bytes", -1, 1);
    fault.intervalMs = wholeNumber(object, "interval", 200, 1);
    fault.delayMs = wholeNumber(object, "delay", 0, 0);
    fault.retryAfterText = object.value("retry-after-value").toString().toLatin1();
    fault.language = object.value("language").toString();
    // JSON brings a real boolean, the text form a string, so both are taken. When the key is
    // absent the member keeps its initial value; anything else throws.
    const QJsonValue afterApply = object.value("afterApply");
    if (afterApply.isBool()) {
        fault.afterApply = afterApply.toBool();
    } else if (afterApply.isString() && (afterApply.toString() == "1" || afterApply.toString() == "true")) {
        fault.afterApply = true;
    } else if (afterApply.isString() && (afterApply.toString() == "0" || afterApply.toString() == "false")) {
        fault.afterApply = false;
    } else if (!afterApply.isUndefined()) {
        throw Exception("Fault: \"afterApply\" must be true or false (1 or 0)");
    }
    // Without the key the member's initial value stands; a value that is not a string reads as
    // empty and is refused.
    if (object.contains("retry-after")) {
        const QString name = object.value("retry-after").toString();
        known = false;
        for (const auto &[value, text] : retryAfterNames) {
            if (name == QLatin1String(text)) {
                fault.retryAfter = value;
                known = true;
            }
        }
        if (!known)
            throw Exception(QStringLiteral("Fault: \"retry-after\" must be seconds, date, http-date or none"));
    }
    return fault;
}

// The first item names the kind and the rest are plain key and value pairs.
// "ratelimit=5,window=10" becomes kind "ratelimit", limit "5" and window "10", all strings, which
// fromJson turns into numbers. An empty text leaves no kind and is refused there.
ServiceFault ServiceFault::fromText(const QString &text)
{
    QJsonObject object;
    const QStringList items = text.split(',', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString item = items[i].trimmed();
        const qsizetype equals = item.indexOf('=');
        // Only the first "=" divides an item, so a value may contain more of them.
        QString key = equals < 0 ? item : item.left(equals);
        const QString value = equals < 0 ? QString() : item.mid(equals + 1);
        if (i == 0) {
            object.insert("kind", key);
            // From here the key is the one the bare value belongs to, no longer the kind.
            key = mainKey(key);
            // A kind alone, such as "drop", is complete; its settings come from the defaults or
            // the later items.
            if (equals < 0)
                continue;
            if (key.isEmpty())
                throw Exception(QStringLiteral("Fault: \"%1\" takes no value of its own").arg(item.left(equals)));
        } else if (equals < 0) {
            throw Exception(QStringLiteral("Fault: \"%1\" needs a value").arg(item));
        }
        // Inserting replaces an earlier value, so of a repeated key the last one counts.
        object.insert(key, value);
    }
    return fromJson(object);
}

// Writes kind, path and count for every fault, then the settings belonging to its kind, so values
// stored for other kinds are left out.
QJsonObject ServiceFault::toJson() const
{
    QJsonObject object{{"kind", kindName(kind)}, {"path", path}, {"count", remaining}};
    switch (kind) {
    case Kind::Status:
        object.insert("status", status);
        break;
    case Kind::RateLimit:
        object.insert("limit", limit);
        object.insert("window", windowSeconds);
        for (const auto &[value, name] : retryAfterNames) {
            if (value == retryAfter)
                object.insert("retry-after", QLatin1String(name));
        }
        // Written only when given, as are the message and code below.
        if (!retryAfterText.isEmpty())
            object.insert("retry-after-value", QString::fromLatin1(retryAfterText));
        break;
    case Kind::WrongId:
        object.insert("id", bookId);
        break;
    case Kind::BookLanguage:
        object.insert("language", language);
        break;
    case Kind::Cut:
        object.insert("bytes", bytes);
        break;
    case Kind::Stall:
        object.insert("delay", delayMs);
        break;
    case Kind::Trickle:
        object.insert("bytes", bytes);
        object.insert("interval", intervalMs);
        break;
    default:
        break;
    }
    if (afterApply)
        object.insert("afterApply", true);
    if (!message.isEmpty())
        object.insert("message", message);
    if (!code.isEmpty())
        object.insert("code", code);
    return object;
}

ServiceFault::Phase ServiceFault::phase() const
{
    switch (kind) {
    case Kind::Status:
    case Kind::Envelope:
    case Kind::Silent:
    case Kind::Drop:
        // These four kinds alone heed the flag; on the others it is stored but does not change the
        // phase.
        return afterApply ? Phase::After : Phase::Before;
    case Kind::RateLimit:
        return Phase::Before;
    case Kind::Cut:
    case Kind::Stall:
    case Kind::Trickle:
    case Kind::Endless:
        return Phase::Delivery;
    default:
        // The ten remaining kinds land here. A new kind does too unless it gets a case above.
        return Phase::Body;
    }
}

// A trailing slash makes the path a prefix: "/books/download/" covers "/books/download/12".
// Without it the whole path must be equal, letter case included.
bool ServiceFault::matches(const QString &requestPath) const
{
    if (path.isEmpty())
        return true;
    return path.endsWith('/') ? requestPath.startsWith(path) : requestPath == path;
}
