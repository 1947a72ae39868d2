/*
 * Builds the parsers in a fixed order and offers each text to them in turn until one returns
 * without throwing NotSupported.
 */
#include "update/WordByWordLinker.h"

#include "update/WBWEasyParser.h"
#include "update/WordByWordParser.h"

WordByWordLinker::WordByWordLinker(KestrovaConstants::Language language)
{
    // One set of counts for the three parsers, so an unchanged text need not be scanned again by
    // the next.
    const auto shared = std::make_shared<WordByWordParserShared>();
    m_parsers.push_back(std::make_shared<WordByWordParser1>(shared));
    m_parsers.push_back(std::make_shared<WordByWordParser2>(shared));
    m_parsers.push_back(std::make_shared<WBWEasyParser>(shared));
    for (const auto &parser : m_parsers)
        parser->init(language);
}

WordByWordParser *WordByWordLinker::parse(const std::shared_ptr<const BookPart> &part, const QString &text)
{
    for (const auto &parser : m_parsers) {
        try {
            parser->parse(part, text);
        } catch (const WordByWordParser::NotSupported &) {
            continue;
        }
        // Still owned by m_parsers; its results last only until its next parse.
        return parser.get();
    }
    return nullptr;
}
