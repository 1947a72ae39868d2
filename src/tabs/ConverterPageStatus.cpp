#include "tabs/ConverterPageStatus.h"

#include "core/Exception.h"

#include <QStringView>
#include <QtDebug>

#include <algorithm>

namespace {

constexpr QChar g_smallGa = u'г';
constexpr QChar g_capitalGa = u'Г';
constexpr QChar g_smallHa = u'х';
constexpr QChar g_capitalHa = u'Х';
constexpr QChar g_ukrainianGa = u'ґ';

// The anusvara with the dot below in place of the dot above, as some readers write it.
void useDotBelow(QString &text)
{
    text.replace(QChar(u'ṁ'), QChar(u'ṃ'));
    text.replace(QChar(u'Ṁ'), QChar(u'Ṃ'));
}

std::vector<ConverterPageStatus::LookupRecord> buildLookup(bool toCyrillic)
{
    std::vector<ConverterPageStatus::LookupRecord> records;
    const auto &pairs = ConverterPageStatus::iastCyrillicPairs();
    records.reserve(pairs.size());
    for (const auto &[iast, cyrillic] : pairs) {
        if (toCyrillic)
            records.push_back({iast.normalized(QString::NormalizationForm_C), cyrillic});
        else
            records.push_back({cyrillic.normalized(QString::NormalizationForm_C), iast});
    }
    // Longer keys first, so that "kh" is found before "k"; equally long keys keep the list's order, which
    // decides between "е" and "э" and between the two spellings of ṝ and ḹ.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto &a, const auto &b) { return a.key.size() > b.key.size(); });
    return records;
}

} // namespace

ConverterPageStatus::~ConverterPageStatus() = default;

UrlCreator::QueryType ConverterPageStatus::type() const
{
    return UrlCreator::Converter;
}

void ConverterPageStatus::initializePage()
{
    setTabTitle(tr("Конвертер"));
}

const std::vector<QString> &ConverterPageStatus::getRomanEncoding(EncodeType encoding) const
{
    switch (encoding) {
    case Balaram:
        return m_balaramLetters;
    case Velthius:
        return m_velthiusLetters;
    case HK:
        return m_hkLetters;
    case IAST:
        return m_iastLetters;
    default:
        throw Exception("ERROR 0x18741574");
    }
}

const std::vector<QString> &ConverterPageStatus::getEncoding(EncodeType encoding) const
{
    switch (encoding) {
    case Balaram:
        return m_balaramAlphabet;
    case Velthius:
        return m_velthiusAlphabet;
    case HK:
        return m_hkAlphabet;
    case IAST:
        return m_iastAlphabet;
    case CyrillicRussian:
        return m_cyrillicRussianAlphabet;
    case CyrillicUkrainian:
        return m_cyrillicUkrainianAlphabet;
    default:
        throw Exception("ERROR 0x18741571");
    }
}

ConverterPageStatus::EncodeType ConverterPageStatus::encodingOf(const QString &value)
{
    bool ok = false;
    const int number = value.toInt(&ok, 10);
    if (!ok)
        return EncodeType(0);
    if (number < 0 || number > CyrillicIASTRussian)
        throw Exception(tr("Кодировка %1 не поддерживается (ERROR 0x18741575)").arg(number));
    return EncodeType(number);
}

bool ConverterPageStatus::isCyrillicEncoding(EncodeType encoding) const
{
    return encoding == CyrillicRussian || encoding == CyrillicUkrainian;
}

QString ConverterPageStatus::convertText(const QString &text, EncodeType source, EncodeType target, bool useM) const
{
    if (source == target)
        return text;
    if (target == CyrillicIASTRussian) {
        QString iast = source == IAST ? text : convertText(text, source, IAST, useM);
        if (useM)
            useDotBelow(iast);
        return convertIastCyrillic(iast, true);
    }
    if (source == CyrillicIASTRussian) {
        QString iast = convertIastCyrillic(text, false);
        if (useM)
            useDotBelow(iast);
        return target == IAST ? iast : convertText(iast, IAST, target, useM);
    }
    if (target == HK) {
        // HK has no capitals: lower-case Roman text needs only the letters that differ, anything else is
        // lower-cased and goes through the whole alphabet.
        if (!isCyrillicEncoding(source) && text.isLower())
            return convert(text, getRomanEncoding(source), m_hkLetters, source, HK, useM);
        return convert(text.toLower(), getEncoding(source), m_hkAlphabet, source, HK, useM);
    }
    if (!isCyrillicEncoding(source) && !isCyrillicEncoding(target)) {
        const std::vector<QString> &from = getRomanEncoding(source);
        return convert(text, from, getRomanEncoding(target), source, target, useM);
    }
    if (source < Balaram || source > CyrillicUkrainian || target < Balaram || target > CyrillicUkrainian)
        throw Exception("ERROR 0x18741571");
    return convert(text, getEncoding(source), getEncoding(target), source, target, useM);
}

QString ConverterPageStatus::convert(QString text, const std::vector<QString> &from, const std::vector<QString> &to,
                                     EncodeType source, EncodeType target, bool useM) const
{
    if (from.size() != to.size()) {
        qWarning("ERROR 0x58524698");
        return tr("Преобразование не поддерживается");
    }
    if (source == CyrillicUkrainian && target == CyrillicRussian)
        aspirateAfterUkrainianGa(text);

    // HK letters stand twice in the HK tables; the later row wins, which takes the small letters of the
    // alphabet and the capitals of the letter table (lower-cased below).
    const bool laterRowWins = source == HK;
    QString result;
    result.reserve(text.size());
    const QStringView input(text);
    qsizetype i = 0;
    while (i < input.size()) {
        const QStringView rest = input.sliced(i);
        std::size_t found = from.size();
        qsizetype foundLength = 0;
        for (std::size_t row = 0; row < from.size(); ++row) {
            const qsizetype length = from[row].size();
            if (length == 0 || length < foundLength || (length == foundLength && !laterRowWins))
                continue;
            if (rest.startsWith(from[row])) {
                found = row;
                foundLength = length;
            }
        }
        if (found == from.size()) {
            result += input[i];
            ++i;
        } else {
            result += to[found];
            i += foundLength;
        }
    }

    convert_j_properly(result);
    if (source == CyrillicRussian && target != CyrillicRussian) {
        if (target == CyrillicUkrainian) {
            result.replace(QChar(u'э'), QChar(u'е'));
            result.replace(QChar(u'Э'), QChar(u'Е'));
        } else {
            result.replace(QChar(u'э'), QChar(u'e'));
            result.replace(QChar(u'Э'), QChar(u'E'));
        }
    } else if (target == CyrillicRussian) {
        replace_russian_e_at_start(result);
    }
    if (useM) {
        if (result.contains(QChar(u'ṁ')) || result.contains(QChar(u'Ṁ'))) {
            useDotBelow(result);
        } else if (result.contains(u"м\u0307") || result.contains(u"М\u0307")) {
            result.replace(QStringLiteral("м\u0307"), QStringLiteral("м\u0323"));
            result.replace(QStringLiteral("М\u0307"), QStringLiteral("М\u0323"));
        }
    }
    if (source == HK)
        result = result.toLower();
    if (source == CyrillicUkrainian || target == CyrillicUkrainian) {
        convert_aspirated_cyrillic_properly(result);
        if (source == CyrillicUkrainian && target == CyrillicRussian)
            change_ga_to_ha(result);
    }
    return result;
}

void ConverterPageStatus::convert_j_properly(QString &text) const
{
    for (qsizetype p = 1; p < text.size(); ++p) {
        if (text[p - 1] != u'Д' || text[p] != u'ж')
            continue;
        if (p + 1 == text.size() || text[p + 1].isUpper())
            text[p] = u'Ж';
    }
}

void ConverterPageStatus::replace_russian_e_at_start(QString &text)
{
    if (text.startsWith(u'е'))
        text[0] = u'э';
    else if (text.startsWith(u'Е'))
        text[0] = u'Э';
    text.replace(QStringLiteral("\nе"), QStringLiteral("\nэ"));
    text.replace(QStringLiteral("\nЕ"), QStringLiteral("\nЭ"));
    text.replace(QStringLiteral(" е"), QStringLiteral(" э"));
    text.replace(QStringLiteral(" Е"), QStringLiteral(" Э"));
}

bool ConverterPageStatus::isOneLetterRow(const std::vector<QString> &rows, QChar letter) const
{
    // т̣ and д̣ are two units long and never match here, so after them the aspiration letter stays as the
    // alphabet wrote it: "ṭh" is "т̣х" in Cyrillic (Ukrainian) and converts back unchanged.
    return std::any_of(rows.begin(), rows.end(),
                       [letter](const QString &row) { return row.size() == 1 && row[0] == letter; });
}

void ConverterPageStatus::convert_aspirated_cyrillic_properly(QString &text) const
{
    for (qsizetype p = 0; p + 1 < text.size(); ++p) {
        const QChar letter = text[p].toLower();
        QChar &next = text[p + 1];
        if (isOneLetterRow(m_cyrillicAspirationConsonants, letter)) {
            if (next == g_smallHa)
                next = g_smallGa;
            else if (next == g_capitalHa)
                next = g_capitalGa;
        } else if (isOneLetterRow(m_romanAspirationConsonants, letter)) {
            if (next == g_smallGa)
                next = u'h';
            else if (next == g_capitalGa)
                next = u'H';
        }
    }
}

void ConverterPageStatus::change_ga_to_ha(QString &text) const
{
    for (qsizetype p = 0; p + 1 < text.size(); ++p) {
        const QChar letter = text[p].toLower();
        QChar &next = text[p + 1];
        if (isOneLetterRow(m_cyrillicAspirationConsonants, letter)) {
            // The capital too, as the mirror of the step towards Ukrainian, which turns "КХ" into "КГ":
            // otherwise "КГ" would come back as "КГ" and a capitalised word would lose its aspiration.
            if (next == g_smallGa)
                next = g_smallHa;
            else if (next == g_capitalGa)
                next = g_capitalHa;
        } else if (isOneLetterRow(m_romanAspirationConsonants, letter) && next == g_capitalGa) {
            // After a Latin consonant the step towards Russian has already made h of г and H of Г, so this
            // only acts when the pass runs on its own.
            next = g_capitalHa;
        }
    }
}

void ConverterPageStatus::aspirateAfterUkrainianGa(QString &text) const
{
    // Ukrainian writes gh as "ґг". The table pass makes г of ґ, after which the pass that restores the
    // Russian aspiration no longer knows the г as an aspiration and "гх" would come back as "гг"; so the
    // aspiration after ґ is restored here, while ґ still differs from г.
    for (qsizetype p = 0; p + 1 < text.size(); ++p) {
        if (text[p].toLower() != g_ukrainianGa)
            continue;
        if (text[p + 1] == g_smallGa)
            text[p + 1] = g_smallHa;
        else if (text[p + 1] == g_capitalGa)
            text[p + 1] = g_capitalHa;
    }
}

const std::vector<ConverterPageStatus::LookupRecord> &ConverterPageStatus::iastCyrillicLookup(bool toCyrillic)
{
    if (toCyrillic) {
        static const std::vector<LookupRecord> lookup = buildLookup(true);
        return lookup;
    }
    static const std::vector<LookupRecord> lookup = buildLookup(false);
    return lookup;
}

QString convertIastCyrillic(const QString &text, bool toCyrillic)
{
    const QString input = text.normalized(QString::NormalizationForm_C);
    const std::vector<ConverterPageStatus::LookupRecord> &lookup = ConverterPageStatus::iastCyrillicLookup(toCyrillic);
    const QStringView view(input);
    QString result;
    result.reserve(input.size());
    qsizetype i = 0;
    while (i < view.size()) {
        const ConverterPageStatus::LookupRecord *found = nullptr;
        for (const ConverterPageStatus::LookupRecord &record : lookup) {
            const qsizetype length = record.key.size();
            if (length == 0 || i + length > view.size())
                continue;
            if (view.sliced(i, length).compare(record.key, Qt::CaseInsensitive) == 0) {
                found = &record;
                break;
            }
        }
        if (!found) {
            result += view[i];
            ++i;
            continue;
        }
        const QStringView matched = view.sliced(i, found->key.size());
        QString value = found->value;
        // Russian writes a word's first e as э.
        if (toCyrillic && matched.compare(u"e", Qt::CaseInsensitive) == 0 && (i == 0 || view[i - 1].isSpace()))
            value = QStringLiteral("э");
        if (matched.toString().toUpper() == matched)
            value = value.toUpper();
        else if (matched[0].isUpper())
            value[0] = value[0].toUpper();
        result += value;
        i += found->key.size();
    }
    return result;
}
