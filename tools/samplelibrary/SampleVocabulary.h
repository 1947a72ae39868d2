#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class SampleRandom;

// The words of one language ("en", "ru", "st") with a Zipf-like frequency: a head of real words, most
// frequent first, followed by a long tail of made-up words; plus fixed phrases that recur everywhere,
// so that phrase and proximity queries find something.
class SampleVocabulary
{
public:
    static const SampleVocabulary &forLanguage(const QString &code);

    const QString &language() const { return m_language; }
    int size() const { return int(m_words.size()); }
    const QString &word(SampleRandom &random) const;
    // A word from the real head only (titles, glosses).
    const QString &commonWord(SampleRandom &random) const;
    const QStringList &phrases() const { return m_phrases; }
    const QStringList &placeNames() const { return m_places; }

    // A sentence of plain words with now and then a phrase or one of `names`; ends with a full stop.
    QString sentence(SampleRandom &random, const QStringList &names, int minWords, int maxWords) const;
    // Capitalised words without a full stop (section titles).
    QString title(SampleRandom &random, int words) const;
    // Sentences until the text holds at least `characters` characters.
    QString paragraph(SampleRandom &random, const QStringList &names, int characters) const;

private:
    explicit SampleVocabulary(const QString &language);

    QString m_language;
    QStringList m_words;
    int m_headSize = 0;
    std::vector<double> m_cumulative;
    QStringList m_phrases;
    QStringList m_places;
};
