#include "update/XMLParser.h"

#include "core/Exception.h"

#include <QLatin1String>
#include <QtGlobal>

#include <optional>

namespace {

std::optional<int> toInt(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QString intError(const QString &text)
{
    return QStringLiteral("Convert to int error. Text was: \"%1\"").arg(text);
}

QString languageError(const QString &text)
{
    return QStringLiteral("Convert to language error. Text was: \"%1\"").arg(text);
}

} // namespace

XMLParser::XMLParser(const QByteArray &data)
    : reader(data)
{
}

XMLParser::~XMLParser() = default;

void XMLParser::readDocument(const std::function<void()> &readRoot)
{
    if (reader.hasError())
        throwError();
    readToRootElement();
    if (reader.isStartElement() && reader.name() == QLatin1String("data"))
        readRoot();
    else if (!reader.hasError())
        qWarning("XMLParser: %s", "Invalid format");
    if (reader.hasError())
        throwError();
}

// The stream expands the entities of an internal DTD, each up to a limit but without a limit on how
// often they are referenced, so a few declarations could blow a small file up; our formats declare none.
void XMLParser::readToRootElement()
{
    for (;;) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::Invalid:
            return;
        case QXmlStreamReader::DTD:
            if (!reader.entityDeclarations().isEmpty())
                raiseError(QStringLiteral("DTD entity declarations are not accepted"));
            break;
        default:
            break;
        }
    }
}

void XMLParser::raiseError(const QString &message)
{
    reader.raiseError(message);
    throwError();
}

void XMLParser::throwError()
{
    // One arg() call for all three, so that a %-number inside the stream's message stays as it is.
    throw Exception(QStringLiteral("XML parse error: %1\nLine %2, column %3")
                        .arg(reader.errorString(), QString::number(reader.lineNumber()),
                             QString::number(reader.columnNumber())));
}

// A value element that turns out malformed fails with the stream's own message, which says more than
// a conversion error about its truncated text would.
QString XMLParser::readValueText()
{
    QString text = reader.readElementText();
    if (reader.hasError())
        throwError();
    return text;
}

int XMLParser::readInt(bool required)
{
    const QString text = readValueText();
    if (const std::optional<int> value = toInt(text))
        return *value;
    if (required)
        raiseError(intError(text));
    return 0;
}

std::vector<int> XMLParser::readIntArray(bool required)
{
    std::vector<int> values;
    while (reader.readNextStartElement()) {
        const QString text = readValueText();
        if (const std::optional<int> value = toInt(text))
            values.push_back(*value);
        else if (required)
            raiseError(intError(text));
    }
    if (reader.hasError())
        throwError();
    return values;
}

bool XMLParser::readBool(bool required)
{
    const QString text = readValueText();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    const std::optional<int> value = toInt(text);
    if (value == 1)
        return true;
    if (value == 0)
        return false;
    if (required)
        raiseError(QStringLiteral("Conver to bool error. Text was: \"%1\"").arg(text));
    return false;
}

KestrovaConstants::Language XMLParser::readLanguage(bool required)
{
    const QString text = readValueText();
    const KestrovaConstants::Language language = KestrovaConstants::languageFromShortString(text);
    if (language == KestrovaConstants::InvalidLanguage && required)
        raiseError(languageError(text));
    return language;
}

std::vector<KestrovaConstants::Language> XMLParser::readLanguages(bool required)
{
    std::vector<KestrovaConstants::Language> languages;
    while (reader.readNextStartElement()) {
        const QString text = readValueText();
        const KestrovaConstants::Language language = KestrovaConstants::languageFromShortString(text);
        if (language != KestrovaConstants::InvalidLanguage)
            languages.push_back(language);
        else if (required)
            raiseError(languageError(text));
    }
    if (reader.hasError())
        throwError();
    return languages;
}

// Book texts carry markup as CDATA; a stray child element makes the whole value unusable, so it reads
// as empty rather than as text with a hole in it.
QString XMLParser::readCData(bool required)
{
    QString result;
    bool childSeen = false;
    for (;;) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (required)
                raiseError(QStringLiteral("Read CDATA error (1)"));
            reader.skipCurrentElement();
            if (reader.hasError())
                throwError();
            childSeen = true;
            break;
        case QXmlStreamReader::EndElement:
            return childSeen ? QString() : result;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            result += reader.text();
            break;
        default:
            if (required)
                raiseError(QStringLiteral("Read CDATA error (2)"));
            // The value ends here, and the rest of the element goes unread: left in the stream, its
            // children would be taken for the parent's and its end tag would end the parent's loop.
            if (!reader.hasError() && !reader.isEndDocument())
                reader.skipCurrentElement();
            return result;
        }
    }
}

void XMLParser::skipUnknownElement()
{
    qWarning("XMLParser: %s", "Unknown element");
    reader.skipCurrentElement();
    if (reader.hasError())
        throwError();
}
