#pragma once

#include "tabs/PageStatus.h"

#include <QString>

#include <utility>
#include <vector>

// The page state of the transliteration converter: the user types or pastes Sanskrit text in one romanisation
// or Cyrillic transcription and reads it in another. It owns every letter table of the converter; the tables
// are built once in the constructor and only read afterwards.
//
// Tables of one kind are parallel: row i of one table is the same letter as row i of every other table of
// that kind, so a pair of tables converts row for row. Row order matters: it breaks ties between rows that
// match equally long text.
class ConverterPageStatus : public PageStatus
{
    Q_OBJECT

public:
    // The numbers are the option values of the converter page's two encoding lists.
    enum EncodeType {
        Balaram = 1,
        Velthius = 2,
        HK = 3,
        IAST = 4,
        CyrillicRussian = 5,
        CyrillicUkrainian = 6,
        // Has no row-parallel table: it is reached only through IAST, with the pair list below.
        CyrillicIASTRussian = 7,
    };
    Q_ENUM(EncodeType)

    // One record of a Cyrillic IAST lookup: the text to find (in NFC) and what it becomes.
    struct LookupRecord
    {
        QString key;
        QString value;
    };

    explicit ConverterPageStatus(QObject *parent = nullptr);
    ~ConverterPageStatus() override;

    UrlCreator::QueryType type() const override;
    void initializePage() override;

    // The encoding a list value of the converter page names, as the page sends it back: text that is no decimal
    // int stands for none (0), which convertText refuses unless both sides are equal. Any other number outside
    // the list is no value of EncodeType at all, so it throws the program's Exception here, before it could
    // become one, and nothing is converted.
    static EncodeType encodingOf(const QString &value);

    // Every ordered pair of the seven encodings converts; 0, which names none, throws the program's Exception
    // unless it stands on both sides, where the text comes back unchanged.
    QString convertText(const QString &text, EncodeType source, EncodeType target, bool useM) const;
    // The table pass over two parallel tables, then the fix-up passes.
    QString convert(QString text, const std::vector<QString> &from, const std::vector<QString> &to,
                    EncodeType source, EncodeType target, bool useM) const;

    // The letter table (30 rows) of a Roman encoding, 1 to 4.
    const std::vector<QString> &getRomanEncoding(EncodeType encoding) const;
    // The alphabet table (73 rows) of encodings 1 to 6.
    const std::vector<QString> &getEncoding(EncodeType encoding) const;
    bool isCyrillicEncoding(EncodeType encoding) const;
    // The consonants after which an aspiration letter can follow, Cyrillic and Roman, row for row.
    const std::vector<QString> &cyrillicAspirationConsonants() const { return m_cyrillicAspirationConsonants; }
    const std::vector<QString> &romanAspirationConsonants() const { return m_romanAspirationConsonants; }

    // The fix-up passes after the table pass; each rewrites its argument in place.
    void convert_j_properly(QString &text) const;
    static void replace_russian_e_at_start(QString &text);
    void convert_aspirated_cyrillic_properly(QString &text) const;
    void change_ga_to_ha(QString &text) const;

    // (IAST, Cyrillic IAST) in the order the conversion tries them.
    static const std::vector<std::pair<QString, QString>> &iastCyrillicPairs();
    // The pairs as records of one direction, longer keys first, built on first use.
    static const std::vector<LookupRecord> &iastCyrillicLookup(bool toCyrillic);

private:
    // Before the table pass from Cyrillic (Ukrainian) to Cyrillic (Russian).
    void aspirateAfterUkrainianGa(QString &text) const;
    bool isOneLetterRow(const std::vector<QString> &rows, QChar letter) const;

    std::vector<QString> m_balaramLetters;
    std::vector<QString> m_iastLetters;
    std::vector<QString> m_hkLetters;
    std::vector<QString> m_velthiusLetters;
    std::vector<QString> m_cyrillicRussianAlphabet;
    std::vector<QString> m_cyrillicUkrainianAlphabet;
    std::vector<QString> m_balaramAlphabet;
    std::vector<QString> m_iastAlphabet;
    std::vector<QString> m_hkAlphabet;
    std::vector<QString> m_velthiusAlphabet;
    std::vector<QString> m_cyrillicAspirationConsonants;
    std::vector<QString> m_romanAspirationConsonants;
};

// IAST to Cyrillic IAST (toCyrillic true) or back. The input is brought to NFC first; the case of what is
// matched carries over to what replaces it.
QString convertIastCyrillic(const QString &text, bool toCyrillic);
