#pragma once

#include "core/BookBase.h"
#include "update/XMLParser.h"

#include <memory>

// Reads the catalogue record of one book archive ("base.xml"): what the book is regardless of the
// language of its text.
class BookBaseParser : public XMLParser
{
public:
    explicit BookBaseParser(const QByteArray &data);

    // A new record for every call; empty when the root is not "data". Throws Exception when the file is
    // malformed or its id is not an integer.
    std::shared_ptr<BookBase> parse();

private:
    void readData(const std::shared_ptr<BookBase> &base);
};
