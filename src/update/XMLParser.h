#pragma once

#include "core/KestrovaConstants.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <functional>
#include <vector>

// The common ground of the readers of the library's XML files: the stream over one file, the readers of
// the value forms, and every failure turned into one Exception that names where the stream stood.
class XMLParser
{
public:
    explicit XMLParser(const QByteArray &data);
    virtual ~XMLParser();

    XMLParser(const XMLParser &) = delete;
    XMLParser &operator=(const XMLParser &) = delete;

protected:
    // The frame of every parse(): refuses a DTD that declares entities, runs readRoot on the root
    // element "data" (any other root is only logged), and throws when the stream failed anywhere.
    void readDocument(const std::function<void()> &readRoot);

    [[noreturn]] void raiseError(const QString &message);
    [[noreturn]] void throwError();

    // Each stands on the start tag of its element and leaves after its end tag; with required false an
    // unreadable value gives the form's default instead of an error.
    int readInt(bool required);
    std::vector<int> readIntArray(bool required);
    bool readBool(bool required);
    KestrovaConstants::Language readLanguage(bool required);
    std::vector<KestrovaConstants::Language> readLanguages(bool required);
    QString readCData(bool required);

    // For the element loops: an element a routine does not know goes whole, with its children, so that
    // its end tag cannot end the loop of its parent.
    void skipUnknownElement();

    QXmlStreamReader reader;

private:
    QString readValueText();
    void readToRootElement();
};
