/*
 * Turns IAST text into Devanagari, Cyrillic or an ASCII slug. The first two lower-case the text,
 * cut it into units with tokenize() and a table shared for the life of the program, then walk the
 * units with a look at the next one, because the spelling of a unit can depend on what follows.
 * The slug does without the table and works on decomposed Unicode characters.
 */
#include "SampleSanskrit.h"

#include <QHash>
#include <QList>
#include <QStringList>

namespace {

// Both flags are false for the marks ṃ, ḥ and the apostrophe, which take neither a vowel sign nor
// a virama.
struct Unit
{
    QString iast;
    QString letter;  // independent vowel or consonant
    QString sign;    // vowel sign after a consonant ("" for the inherent a)
    QString cyrillic;
    bool consonant = false;
    bool vowel = false;
};

const QList<Unit> &units()
{
    // Built once on first use and not changed after that, since tokenize() hands out pointers into
    // this list.
    static const QList<Unit> table = [] {
        QList<Unit> t;
        auto vowel = [&t](const char *iast, const char *letter, const char *sign, const char *cyr) {
            t.append({QString::fromUtf8(iast), QString::fromUtf8(letter), QString::fromUtf8(sign),
                      QString::fromUtf8(cyr), false, true});
        };
        auto consonant = [&t](const char *iast, const char *letter, const char *cyr) {
            t.append({QString::fromUtf8(iast), QString::fromUtf8(letter), {}, QString::fromUtf8(cyr), true, false});
        };
        auto mark = [&t](const char *iast, const char *letter, const char *cyr) {
            t.append({QString::fromUtf8(iast), QString::fromUtf8(letter), {}, QString::fromUtf8(cyr), false, false});
        };
        // Two-letter units first: the longest match wins.
        vowel("ai", "ऐ", "ै", "ай");
        vowel("au", "औ", "ौ", "ау");
        consonant("kh", "ख", "кх");
        consonant("gh", "घ", "гх");
        consonant("ch", "छ", "чх");
        consonant("jh", "झ", "джх");
        consonant("ṭh", "ठ", "тх");
        consonant("ḍh", "ढ", "дх");
        consonant("th", "थ", "тх");
        consonant("dh", "ध", "дх");
        consonant("ph", "फ", "пх");
        consonant("bh", "भ", "бх");
        vowel("a", "अ", "", "а");
        vowel("ā", "आ", "ा", "а");
        vowel("i", "इ", "ि", "и");
        vowel("ī", "ई", "ी", "и");
        vowel("u", "उ", "ु", "у");
        vowel("ū", "ऊ", "ू", "у");
        vowel("ṛ", "ऋ", "ृ", "ри");
        vowel("ṝ", "ॠ", "ॄ", "ри");
        vowel("ḷ", "ऌ", "ॢ", "лри");
        vowel("e", "ए", "े", "е");
        vowel("o", "ओ", "ो", "о");
        consonant("k", "क", "к");
        consonant("g", "ग", "г");
        consonant("ṅ", "ङ", "н");
        consonant("c", "च", "ч");
        consonant("j", "ज", "дж");
        consonant("ñ", "ञ", "нь");
        consonant("ṭ", "ट", "т");
        consonant("ḍ", "ड", "д");
        consonant("ṇ", "ण", "н");
        consonant("t", "त", "т");
        consonant("d", "द", "д");
        consonant("n", "न", "н");
        consonant("p", "प", "п");
        consonant("b", "ब", "б");
        consonant("m", "म", "м");
        consonant("y", "य", "й");
        consonant("r", "र", "р");
        consonant("l", "ल", "л");
        consonant("v", "व", "в");
        consonant("ś", "श", "ш");
        consonant("ṣ", "ष", "ш");
        consonant("s", "स", "с");
        consonant("h", "ह", "х");
        mark("ṃ", "ं", "м");
        mark("ḥ", "ः", "х");
        mark("'", "ऽ", "");
        return t;
    }();
    return table;
}

// Splits a lower-case IAST text into units; characters outside the table stay as single-character
// pseudo-units with no letter (written through unchanged).
QList<const Unit *> tokenize(const QString &text, QList<QChar> &others)
{
    QList<const Unit *> result;
    // This list runs parallel to the result: at each index either the unit is set, or it is null
    // and the character to copy stands here.
    others.clear();
    int i = 0;
    while (i < text.size()) {
        const Unit *found = nullptr;
        for (const Unit &unit : units()) {
            if (QStringView(text).mid(i).startsWith(unit.iast)) {
                found = &unit;
                break;
            }
        }
        if (found) {
            result.append(found);
            others.append(QChar());
            i += int(found->iast.size());
        } else {
            result.append(nullptr);
            others.append(text.at(i));
            ++i;
        }
    }
    return result;
}

// Cancels the inherent a of a consonant that no vowel follows.
const QString virama = QString::fromUtf8("्");

} // namespace

QString SampleSanskrit::toDevanagari(const QString &iast)
{
    QList<QChar> others;
    // Lower-casing lets capitals match the table; it also means that a character outside the table
    // comes out in lower case.
    const QList<const Unit *> tokens = tokenize(iast.toLower(), others);
    QString out;
    out.reserve(iast.size());
    for (int i = 0; i < tokens.size(); ++i) {
        const Unit *unit = tokens.at(i);
        if (!unit) {
            out += others.at(i);
            continue;
        }
        if (unit->consonant) {
            out += unit->letter;
            const Unit *next = i + 1 < tokens.size() ? tokens.at(i + 1) : nullptr;
            if (next && next->vowel) {
                // Example: "dharma" is dh+a, r, m+a and gives ध, then र with a virama, then म. The
                // a adds an empty sign but still has to be skipped, or it would be written again
                // as the independent अ.
                out += next->sign;
                ++i;
            } else {
                out += virama;
            }
        } else {
            out += unit->letter;
        }
    }
    return out;
}

QString SampleSanskrit::toCyrillic(const QString &iast)
{
    QString out;
    // Going word by word shows where a word begins, which э and the capital need; empty parts are
    // kept, so double spaces survive.
    const QStringList words = iast.split(QLatin1Char(' '));
    for (int w = 0; w < words.size(); ++w) {
        if (w > 0)
            out += QLatin1Char(' ');
        const QString &word = words.at(w);
        QList<QChar> others;
        const QList<const Unit *> tokens = tokenize(word.toLower(), others);
        QString piece;
        for (int i = 0; i < tokens.size(); ++i) {
            const Unit *unit = tokens.at(i);
            const Unit *next = i + 1 < tokens.size() ? tokens.at(i + 1) : nullptr;
            if (!unit) {
                piece += others.at(i);
            } else if (unit->iast == QLatin1String("y") && next
                       && (next->iast == QLatin1String("a") || next->iast == QString::fromUtf8("ā"))) {
                // The y and the vowel merge into one letter, so the vowel is skipped: "vidyā"
                // becomes "видя", while "yoga" matches neither pair and becomes "йога".
                piece += QString::fromUtf8("я");
                ++i;
            } else if (unit->iast == QLatin1String("y") && next
                       && (next->iast == QLatin1String("u") || next->iast == QString::fromUtf8("ū"))) {
                piece += QString::fromUtf8("ю");
                ++i;
            } else if (unit->iast == QLatin1String("e") && i == 0) {
                // Only an e that begins the word becomes э: "eva" gives "эва", "deva" gives
                // "дева".
                piece += QString::fromUtf8("э");
            } else {
                piece += unit->cyrillic;
            }
        }
        // The units were made from lower-case text, so the capital is taken from the source word:
        // "Kṛṣṇa" goes through "кришна" to "Кришна".
        if (!word.isEmpty() && word.at(0).isUpper() && !piece.isEmpty())
            piece[0] = piece.at(0).toUpper();
        out += piece;
    }
    return out;
}

QString SampleSanskrit::toSlug(const QString &text)
{
    // Decomposition splits ś into s and a combining accent, so the base letter passes the ASCII
    // test and the accent is dropped below.
    const QString decomposed = text.normalized(QString::NormalizationForm_D).toLower();
    QString out;
    bool dash = false;
    for (const QChar c : decomposed) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            // A dash is written only once another letter or digit follows, so runs collapse to one
            // and none stands at either end: "Śrī, Gītā!" gives "sri-gita". Text with no Latin
            // letters or digits gives an empty slug.
            if (dash && !out.isEmpty())
                out += QLatin1Char('-');
            dash = false;
            out += c;
        } else if (c.category() != QChar::Mark_NonSpacing) {
            dash = true;
        }
    }
    return out;
}
