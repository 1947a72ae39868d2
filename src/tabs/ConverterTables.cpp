// The letter tables of the transliteration converter, one line per row so that parallel rows stand side by
// side. Combining marks and private-use letters are written as escapes, since they are invisible or look
// like other letters.

#include "tabs/ConverterPageStatus.h"

#include <array>
#include <cstddef>

namespace {

template<std::size_t Columns>
using Rows = std::initializer_list<std::array<const char16_t *, Columns>>;

template<std::size_t Columns>
std::vector<QString> column(Rows<Columns> rows, std::size_t index)
{
    std::vector<QString> result;
    result.reserve(rows.size());
    for (const auto &row : rows)
        result.push_back(QString::fromUtf16(row[index]));
    return result;
}

// The fifteen letters in which the Roman schemes differ: small letters, then the capitals in the same order.
// HK has one form per letter, so its capitals repeat its small letters.
// Columns: IAST, Balaram, Velthius, HK.
const Rows<4> g_letters = {
    {u"ā", u"ä", u"aa", u"A"},
    {u"ī", u"é", u"ii", u"I"},
    {u"ū", u"ü", u"uu", u"U"},
    {u"ḷ", u"ÿ", u".l", u"lR"},
    {u"ṝ", u"è", u".rr", u"RR"},
    {u"ṛ", u"å", u".r", u"R"},
    {u"ṣ", u"ñ", u".s", u"S"},
    {u"ṅ", u"ì", u"\"n", u"G"},
    {u"ñ", u"ï", u"~n", u"J"},
    {u"ṭ", u"ö", u".t", u"T"},
    {u"ḍ", u"ò", u".d", u"D"},
    {u"ṇ", u"ë", u".n", u"N"},
    {u"ś", u"ç", u"\"s", u"z"},
    {u"ḥ", u"ù", u".h", u"H"},
    {u"ṁ", u"à", u".m", u"M"},
    {u"Ā", u"Ä", u"AA", u"A"},
    {u"Ī", u"É", u"II", u"I"},
    {u"Ū", u"Ü", u"UU", u"U"},
    {u"Ḷ", u"Ÿ", u".L", u"lR"},
    {u"Ṝ", u"È", u".RR", u"RR"},
    {u"Ṛ", u"Å", u".R", u"R"},
    {u"Ṣ", u"Ñ", u".S", u"S"},
    {u"Ṅ", u"Ì", u"\"N", u"G"},
    {u"Ñ", u"Ï", u"~N", u"J"},
    {u"Ṭ", u"Ö", u".T", u"T"},
    {u"Ḍ", u"Ò", u".D", u"D"},
    {u"Ṇ", u"Ë", u".N", u"N"},
    {u"Ś", u"Ç", u"\"S", u"z"},
    {u"Ḥ", u"Ù", u".H", u"H"},
    {u"Ṁ", u"À", u".M", u"M"},
};

// The special and the plain letters, in four blocks: capital special letters, capital plain letters (J
// twice, since Cyrillic writes it "Дж" before a small letter and "ДЖ" otherwise), small special letters,
// small plain letters. The special letters come in another order in the capital block than in the small one.
// Cyrillic (Russian) writes the special letters, ṣ aside, with private-use letters of the program's own face.
// Columns: IAST, Balaram, Velthius, HK, Cyrillic (Russian), Cyrillic (Ukrainian).
const Rows<6> g_alphabet = {
    {u"Ā", u"Ä", u"AA", u"A", u"\uF50E", u"Ā"},
    {u"Ī", u"É", u"II", u"I", u"\uF120", u"Ī"},
    {u"Ū", u"Ü", u"UU", u"U", u"\uF11E", u"Ӯ"},
    {u"Ḷ", u"Ÿ", u".L", u"lR", u"\uF104", u"Л\u0323"},
    {u"Ṝ", u"È", u".RR", u"RR", u"\uF116", u"Р\u0304\u0323"},
    {u"Ṛ", u"Å", u".R", u"R", u"\uF114", u"Р\u0323"},
    {u"Ṅ", u"Ì", u"\"N", u"G", u"\uF10E", u"Н\u0307"},
    {u"Ñ", u"Ï", u"~N", u"J", u"\uF112", u"Н\u0303"},
    {u"Ṭ", u"Ö", u".T", u"T", u"\uF118", u"Т\u0323"},
    {u"Ḍ", u"Ò", u".D", u"D", u"\uF102", u"Д\u0323"},
    {u"Ṇ", u"Ë", u".N", u"N", u"\uF110", u"Н\u0323"},
    {u"Ś", u"Ç", u"\"S", u"z", u"\uF11C", u"Ш\u0301"},
    {u"Ṣ", u"Ñ", u".S", u"S", u"Ш", u"Ш"},
    {u"Ḥ", u"Ù", u".H", u"H", u"\uF11A", u"Х\u0323"},
    {u"Ṁ", u"À", u".M", u"M", u"\uF108", u"М\u0307"},
    {u"A", u"A", u"A", u"a", u"А", u"А"},
    {u"B", u"B", u"B", u"b", u"Б", u"Б"},
    {u"C", u"C", u"C", u"c", u"Ч", u"Ч"},
    {u"J", u"J", u"J", u"j", u"Дж", u"Дж"},
    {u"J", u"J", u"J", u"j", u"ДЖ", u"ДЖ"},
    {u"D", u"D", u"D", u"d", u"Д", u"Д"},
    {u"E", u"E", u"E", u"e", u"Е", u"Е"},
    {u"G", u"G", u"G", u"g", u"Г", u"Ґ"},
    {u"H", u"H", u"H", u"h", u"Х", u"Х"},
    {u"I", u"I", u"I", u"i", u"И", u"І"},
    {u"K", u"K", u"K", u"k", u"К", u"К"},
    {u"L", u"L", u"L", u"l", u"Л", u"Л"},
    {u"M", u"M", u"M", u"m", u"М", u"М"},
    {u"N", u"N", u"N", u"n", u"Н", u"Н"},
    {u"O", u"O", u"O", u"o", u"О", u"О"},
    {u"P", u"P", u"P", u"p", u"П", u"П"},
    {u"R", u"R", u"R", u"r", u"Р", u"Р"},
    {u"S", u"S", u"S", u"s", u"С", u"С"},
    {u"T", u"T", u"T", u"t", u"Т", u"Т"},
    {u"U", u"U", u"U", u"u", u"У", u"У"},
    {u"V", u"V", u"V", u"v", u"В", u"В"},
    {u"Y", u"Y", u"Y", u"y", u"Й", u"Й"},
    {u"ā", u"ä", u"aa", u"A", u"\uF101", u"ā"},
    {u"ī", u"é", u"ii", u"I", u"\uF121", u"ī"},
    {u"ū", u"ü", u"uu", u"U", u"\uF11F", u"ӯ"},
    {u"ḷ", u"ÿ", u".l", u"lR", u"\uF105", u"л\u0323"},
    {u"ṝ", u"è", u".rr", u"RR", u"\uF117", u"р\u0304\u0323"},
    {u"ṛ", u"å", u".r", u"R", u"\uF115", u"р\u0323"},
    {u"ś", u"ç", u"\"s", u"z", u"\uF11D", u"ш\u0301"},
    {u"ṣ", u"ñ", u".s", u"S", u"ш", u"ш"},
    {u"ṅ", u"ì", u"\"n", u"G", u"\uF10F", u"н\u0307"},
    {u"ñ", u"ï", u"~n", u"J", u"\uF113", u"н\u0303"},
    {u"ṭ", u"ö", u".t", u"T", u"\uF119", u"т\u0323"},
    {u"ḍ", u"ò", u".d", u"D", u"\uF103", u"д\u0323"},
    {u"ṇ", u"ë", u".n", u"N", u"\uF111", u"н\u0323"},
    {u"ḥ", u"ù", u".h", u"H", u"\uF11B", u"х\u0323"},
    {u"ṁ", u"à", u".m", u"M", u"\uF109", u"м\u0307"},
    {u"a", u"a", u"a", u"a", u"а", u"а"},
    {u"b", u"b", u"b", u"b", u"б", u"б"},
    {u"c", u"c", u"c", u"c", u"ч", u"ч"},
    {u"j", u"j", u"j", u"j", u"дж", u"дж"},
    {u"d", u"d", u"d", u"d", u"д", u"д"},
    {u"e", u"e", u"e", u"e", u"е", u"е"},
    {u"g", u"g", u"g", u"g", u"г", u"ґ"},
    {u"h", u"h", u"h", u"h", u"х", u"х"},
    {u"i", u"i", u"i", u"i", u"и", u"і"},
    {u"k", u"k", u"k", u"k", u"к", u"к"},
    {u"l", u"l", u"l", u"l", u"л", u"л"},
    {u"m", u"m", u"m", u"m", u"м", u"м"},
    {u"n", u"n", u"n", u"n", u"н", u"н"},
    {u"o", u"o", u"o", u"o", u"о", u"о"},
    {u"p", u"p", u"p", u"p", u"п", u"п"},
    {u"r", u"r", u"r", u"r", u"р", u"р"},
    {u"s", u"s", u"s", u"s", u"с", u"с"},
    {u"t", u"t", u"t", u"t", u"т", u"т"},
    {u"u", u"u", u"u", u"u", u"у", u"у"},
    {u"v", u"v", u"v", u"v", u"в", u"в"},
    {u"y", u"y", u"y", u"y", u"й", u"й"},
};

// Columns: Cyrillic, Roman.
const Rows<2> g_aspirationConsonants = {
    {u"к", u"k"},
    {u"ґ", u"g"},
    {u"ч", u"c"},
    {u"ж", u"j"},
    {u"т\u0323", u"ṭ"},
    {u"д\u0323", u"ḍ"},
    {u"т", u"t"},
    {u"д", u"d"},
    {u"п", u"p"},
    {u"б", u"b"},
};

// Columns: IAST, Cyrillic IAST. The Cyrillic side keeps its marks decomposed. ṝ and ḹ stand both
// precomposed and as a letter with a combining macron; e stands twice, as е and as э.
const Rows<2> g_iastCyrillicPairs = {
    {u"ai", u"аи"},
    {u"au", u"ау"},
    {u"kh", u"кх"},
    {u"gh", u"гх"},
    {u"ch", u"чх"},
    {u"jh", u"джх"},
    {u"ṭh", u"т\u0323х"},
    {u"ḍh", u"д\u0323х"},
    {u"th", u"тх"},
    {u"dh", u"дх"},
    {u"ph", u"пх"},
    {u"bh", u"бх"},
    {u"ṝ", u"р\u0323\u0304"},
    {u"ṛ\u0304", u"р\u0323\u0304"},
    {u"ḹ", u"л\u0323\u0304"},
    {u"ḷ\u0304", u"л\u0323\u0304"},
    {u"ā", u"а\u0304"},
    {u"ī", u"и\u0304"},
    {u"ū", u"у\u0304"},
    {u"ṛ", u"р\u0323"},
    {u"ḷ", u"л\u0323"},
    {u"ṅ", u"н\u0307"},
    {u"ñ", u"н\u0303"},
    {u"ṭ", u"т\u0323"},
    {u"ḍ", u"д\u0323"},
    {u"ṇ", u"н\u0323"},
    {u"ś", u"ш\u0301"},
    {u"ṣ", u"ш\u0323"},
    {u"ḥ", u"х\u0323"},
    {u"ṃ", u"м\u0323"},
    {u"ṁ", u"м\u0307"},
    {u"k", u"к"},
    {u"g", u"г"},
    {u"c", u"ч"},
    {u"j", u"дж"},
    {u"t", u"т"},
    {u"d", u"д"},
    {u"n", u"н"},
    {u"p", u"п"},
    {u"b", u"б"},
    {u"m", u"м"},
    {u"y", u"й"},
    {u"r", u"р"},
    {u"l", u"л"},
    {u"v", u"в"},
    {u"s", u"с"},
    {u"h", u"х"},
    {u"a", u"а"},
    {u"i", u"и"},
    {u"u", u"у"},
    {u"e", u"е"},
    {u"e", u"э"},
    {u"o", u"о"},
};

} // namespace

ConverterPageStatus::ConverterPageStatus(QObject *parent)
    : PageStatus(parent)
    , m_balaramLetters(column(g_letters, 1))
    , m_iastLetters(column(g_letters, 0))
    , m_hkLetters(column(g_letters, 3))
    , m_velthiusLetters(column(g_letters, 2))
    , m_cyrillicRussianAlphabet(column(g_alphabet, 4))
    , m_cyrillicUkrainianAlphabet(column(g_alphabet, 5))
    , m_balaramAlphabet(column(g_alphabet, 1))
    , m_iastAlphabet(column(g_alphabet, 0))
    , m_hkAlphabet(column(g_alphabet, 3))
    , m_velthiusAlphabet(column(g_alphabet, 2))
    , m_cyrillicAspirationConsonants(column(g_aspirationConsonants, 0))
    , m_romanAspirationConsonants(column(g_aspirationConsonants, 1))
{
}

const std::vector<std::pair<QString, QString>> &ConverterPageStatus::iastCyrillicPairs()
{
    static const std::vector<std::pair<QString, QString>> pairs = [] {
        std::vector<std::pair<QString, QString>> list;
        list.reserve(g_iastCyrillicPairs.size());
        for (const auto &[iast, cyrillic] : g_iastCyrillicPairs)
            list.emplace_back(QString::fromUtf16(iast), QString::fromUtf16(cyrillic));
        return list;
    }();
    return pairs;
}
