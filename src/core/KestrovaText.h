#pragma once

#include "core/KestrovaConstants.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Shared by the application object's one-time init and the second worker thread's start: whichever comes
// first builds the text tables (see KestrovaText::initTextTables).
extern std::once_flag initializeApplicationTextTables;

// Search normal form, language of a text, and the HTML helpers that map between plain-text positions and
// HTML offsets. Everything is static; the tables are built once per process and only read afterwards.
class KestrovaText
{
public:
    using Language = KestrovaConstants::Language;

    // What getPosition does with plain-text position 0.
    enum AbsolutePositionPolicy { ZeroIsInvalid = 0, ZeroAtHtmlStart = 1, ZeroAfterLeadingTags = 2 };

    struct TagInfo
    {
        enum Type { None = 0, Opening = 1, Closing = 2 };
        // A view into the HTML string the tag was read from; filled only when asked for.
        QStringView name;
        Type type = None;
        int size = 0;
    };

    struct SpecialChar
    {
        QChar ch;
        int size = 0;
    };

    // RemoveDiacritics::init() then init(), once per process however many threads ask.
    static void initTextTables();
    // Appends to the tables: once per process only (initTextTables guarantees that).
    static void init();
    static bool isInitialized();

    // Diacritics removed, letters and digits lower-cased, every other run of characters one space,
    // no leading or trailing space. Throws Exception "Unknown language" for a non-content language.
    static QString normalizeText(Language language, const QString &text);
    // Russian at the first Cyrillic code unit, English at the first ASCII letter or when there is neither.
    static Language getLanguage(const QString &text);
    static Language getLanguage(wchar_t c);

    static bool getTag(const QString &html, int pos, bool withName, TagInfo &tag);
    static int getTagSize(const QString &html, int pos, const std::vector<QString> &tags);
    static bool getHTMLSpecialChar(const QString &html, int pos, SpecialChar &sc);

    // A character or an entity counts one, a tag nothing; -1 when the offset cannot be mapped.
    static int getAbsolutePosition(const QString &html, int offset);
    static int getPosition(const QString &html, int absolutePosition, AbsolutePositionPolicy policy);
    static QString getPlainText(const QString &html, int length);
    static void removeTags(QString &html, const std::vector<QString> &openTags, const std::vector<QString> &tags);
    static QString enclose(const QString &html, const std::function<QString()> &open,
                           const std::function<QString()> &close, int start, int end);

    static void debugSave(const QByteArray &data, const QString &name);
    static void debugSave(const QString &text, const QString &name);

    // Read by other subsystems directly; filled by init() and never changed afterwards.
    static std::vector<QString> m_qsOpenTags;
    static std::vector<QString> m_qsTags;
    static std::vector<QString> m_qsAllTags;
    static QString m_qsBrOpen;
    static QString m_qsBrClose;
    static std::vector<std::wstring> m_openTags;
    static std::vector<std::wstring> m_tags;
    static std::vector<std::wstring> m_allTags;
    static std::wstring m_brOpen;
    static std::wstring m_brClose;
    static std::vector<QString> m_singletonTagsNames;
    static std::vector<QString> m_htmlSpecialCharNames;
    static std::vector<QChar> m_htmlSpecialChars2;

private:
    static std::atomic_bool m_initialized;
};
