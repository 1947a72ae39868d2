#pragma once

#include "core/KestrovaConstants.h"

#include <QString>

#include <memory>
#include <vector>

class WordByWordParser;
struct BookPart;

// The word-by-word parsers of one book file in the order they are tried: the first that accepts a text
// links it.
class WordByWordLinker
{
public:
    explicit WordByWordLinker(KestrovaConstants::Language language);

    // The parser that accepted the text, holding its linked HTML and word pairs; null when none did.
    // Passes on any failure of a parser other than its refusal.
    WordByWordParser *parse(const std::shared_ptr<const BookPart> &part, const QString &text);

private:
    std::vector<std::shared_ptr<WordByWordParser>> m_parsers;
};
