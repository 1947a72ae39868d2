#pragma once

#include "update/WordByWordParser.h"

// The last resort: word, one dash, translation; pairs split at semicolons. Even a single pair is
// accepted, since every segment must hold exactly one separator.
class WBWEasyParser : public WordByWordParser
{
public:
    using WordByWordParser::WordByWordParser;

    int minimumPairCount() const override;

protected:
    void doParse() override;
};
