#pragma once

#include "core/Exception.h"
#include "core/KestrovaConstants.h"
#include "indexing/WordByWordDataForIndex.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <memory>

struct BookPart;

// How often each separator occurs in one word-by-word text, counted once and read by every notation
// that tries the same text.
class WordByWordParserShared
{
public:
    static constexpr QChar longDash = u'\u2014';
    static constexpr QChar middleDash = u'\u2013';
    static constexpr QStringView doubleDash = u"--";

    // Called again with the same BookPart pointer and the same text, it keeps the counts it has.
    void init(const std::shared_ptr<const BookPart> &part, const QString &text);

    std::shared_ptr<const BookPart> m_part;
    QString m_text;
    int m_semicolonCount = 0;
    int m_dashCount = 0;
    int m_longDashCount = 0;
    int m_middleDashCount = 0;
    int m_dashSpaceCount = 0;
    int m_longDashSpaceCount = 0;
    int m_middleDashSpaceCount = 0;
    int m_doubleDashCount = 0;
};

// One notation of word-by-word text: turns every word into a link to its word-by-word search and collects
// the (word, translation) pairs for the index. A text the notation does not fit is refused by throwing
// NotSupported, so that the caller can try the next notation.
class WordByWordParser
{
public:
    class NotSupported : public Exception
    {
    public:
        NotSupported();
        void raise() const override;
        NotSupported *clone() const override;
    };

    static constexpr QChar comma = u',';
    static constexpr QChar semicolon = u';';
    static constexpr QChar dash = u'-';
    static constexpr QChar longDash = WordByWordParserShared::longDash;
    static constexpr QChar middleDash = WordByWordParserShared::middleDash;
    static constexpr QStringView doubleDash = WordByWordParserShared::doubleDash;

    explicit WordByWordParser(std::shared_ptr<WordByWordParserShared> shared);
    virtual ~WordByWordParser();

    WordByWordParser(const WordByWordParser &) = delete;
    WordByWordParser &operator=(const WordByWordParser &) = delete;

    virtual int minimumPairCount() const;

    void init(KestrovaConstants::Language language);
    void parse(const std::shared_ptr<const BookPart> &part, const QString &text);
    void reparse();

    QString getWBWSearchUrl(const QString &word) const;
    bool tryRestoreSpaces(QChar ch);

    // The result of the last parse; after a refusal only partly filled.
    const QString &html() const { return m_html; }
    const WordByWordDataForIndex::Items &items() const { return m_items; }
    // The text the last parse worked on: tags removed, and possibly spaces restored around dashes.
    const QString &text() const { return m_text; }

    int semicolonCount() const;
    int dashCount() const;
    int longDashCount() const;
    int middleDashCount() const;
    int dashSpaceCount() const;
    int longDashSpaceCount() const;
    int middleDashSpaceCount() const;
    int doubleDashCount() const;
    int sumDash() const;
    int sumLongDash() const;
    int sumMiddleDash() const;

protected:
    virtual void doParse() = 0;

    [[noreturn]] static void refuse();
    static bool isDash(QChar ch);
    // Word notes are written in the same place as word-by-word text but are prose, never pairs.
    bool isWordNote() const;
    void addPair(QStringView joiner, QStringView word, QStringView separator, QStringView translation);

    QString m_text;
    QString m_html;
    std::shared_ptr<WordByWordParserShared> m_shared;
    KestrovaConstants::Language m_language = KestrovaConstants::InvalidLanguage;
    std::shared_ptr<const BookPart> m_part;
    WordByWordDataForIndex::Items m_items;
};

// word - translation; word - translation (hyphens, em or en dashes, tight or spaced, or "--").
class WordByWordParser1 : public WordByWordParser
{
public:
    using WordByWordParser::WordByWordParser;

protected:
    void doParse() override;

private:
    bool isParenthesisedPairAt(qsizetype pos) const;
};

// (word) - translation, (word) - translation
class WordByWordParser2 : public WordByWordParser
{
public:
    using WordByWordParser::WordByWordParser;

protected:
    void doParse() override;
};
