#pragma once

#include <QColor>
#include <QLocale>
#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <map>
#include <vector>

// The enumerations shared by every subsystem and by QML, with their fixed text forms (page URLs, archive
// file names, catalogue paths, page scripts) and the constants of the QML theme.
class KestrovaConstants : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor lightGold READ lightGold CONSTANT)
    Q_PROPERTY(QColor darkGold READ darkGold CONSTANT)
    Q_PROPERTY(QColor white READ white CONSTANT)
    Q_PROPERTY(QColor lightGray READ lightGray CONSTANT)
    Q_PROPERTY(QColor grayStroke READ grayStroke CONSTANT)
    Q_PROPERTY(QColor grayText READ grayText CONSTANT)
    Q_PROPERTY(QColor darkGray READ darkGray CONSTANT)
    Q_PROPERTY(QColor blackBackground READ blackBackground CONSTANT)
    Q_PROPERTY(QColor blackText READ blackText CONSTANT)
    Q_PROPERTY(QColor blackMenu READ blackMenu CONSTANT)
    Q_PROPERTY(QColor lightBlack READ lightBlack CONSTANT)
    Q_PROPERTY(QColor colorStatic READ colorStatic CONSTANT)
    Q_PROPERTY(QColor colorHover READ colorHover CONSTANT)
    Q_PROPERTY(QColor colorActive READ colorActive CONSTANT)
    Q_PROPERTY(QColor colorPressed READ colorPressed CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(bool isDebug READ isDebug CONSTANT)
    Q_PROPERTY(bool isWindows READ isWindows CONSTANT)
    Q_PROPERTY(bool isMacOS READ isMacOS CONSTANT)
    Q_PROPERTY(Language glossaryLanguage READ glossaryLanguage CONSTANT)

public:
    // QML hands any whole number to a parameter of these types, and the database stores them as numbers: with
    // int as their type every such number is a value the functions below can refuse, not undefined behaviour.
    enum Language : int { InvalidLanguage = 0, English = 1, Russian = 2, Sanskrit = 3 };
    Q_ENUM(Language)

    enum Catalog : int {
        InvalidCatalog = 0,
        EnglishCatalog = 1,
        RussianCatalog = 2,
        SanskritCatalog = 3,
        WordByWordCatalog = 4,
        GlossaryCatalog = 5,
        ConverterCatalog = 6,
        FavoritesCatalog = 7
    };
    Q_ENUM(Catalog)

    enum CatalogTab : int {
        InvalidCatalogTab = -1,
        Categories = 0,
        Authors = 1,
        Names = 2,
        SearchResults = 3,
        Glossaries = 4,
        GlossariesNames = 5,
        AllFavorites = 6,
        FavoritesByBooks = 7
    };
    Q_ENUM(CatalogTab)

    enum CatalogItemType : int {
        InvalidCatalogItemType = 0,
        Letter = 1,
        Category = 2,
        Author = 3,
        Book = 4,
        Section = 5,
        SRItemId = 6,
        Glossary = 7,
        FavoriteFolder = 8,
        FavoriteItemId = 9
    };
    Q_ENUM(CatalogItemType)

    enum ColorMode : int { InvalidColorMode = 0, Light = 1, Dark = 2, Mixed = 3 };
    Q_ENUM(ColorMode)

    enum SearchStatus : int { InvalidSearchStatus = 0, Searching = 1, SearchFinished = 2 };
    Q_ENUM(SearchStatus)

    enum SearchSort : int { ByRelevance = 0, ByCatalog = 1, ByMatch = 2 };
    Q_ENUM(SearchSort)

    enum SearchType : int { InvalidSearchType = 0, FullText = 1, WordByWord = 2, GlossarySearch = 3, FavoritesSearch = 4 };
    Q_ENUM(SearchType)

    enum OriginalChoise : int { InvalidOriginalChoise = 0, ExactWord = 1, Exact = 2, Contains = 3, WordStartsWith = 4 };
    Q_ENUM(OriginalChoise)

    explicit KestrovaConstants(QObject *parent = nullptr);

    Q_INVOKABLE QString convertLanguageToString(KestrovaConstants::Language language) const;
    Q_INVOKABLE QString convertColorModeToString(KestrovaConstants::ColorMode colorMode) const;

    static QString languageToString(Language language);
    static Language languageFromString(const QString &text);
    static QString languageToShortString(Language language);
    static Language languageFromShortString(const QString &text);
    static QString languageToStringTr(Language language);
    static QLocale languageToLocale(Language language);
    // Russian, English, Sanskrit: the order of every loop over the content languages.
    static const std::vector<Language> &getAllLanguages();

    static QString catalogTabToString(CatalogTab value);
    static CatalogTab catalogTabFromString(const QString &text);
    static QString catalogItemTypeToString(CatalogItemType value);
    static CatalogItemType catalogItemTypeFromString(const QString &text);
    static QString colorModeToString(ColorMode value);
    static QString searchSortToString(SearchSort value);
    static SearchSort searchSortFromString(const QString &text);
    static QString searchTypeToString(SearchType value);
    static SearchType searchTypeFromString(const QString &text);
    static QString originalChoiseToString(OriginalChoise value);
    static OriginalChoise originalChoiseFromString(const QString &text);

    // True when KESTROVA_DEBUG is exactly "1"; read once per process.
    bool isDebug() const;
    bool isWindows() const { return false; }
    bool isMacOS() const { return false; }
    Language glossaryLanguage() const { return English; }

    QColor lightGold() const { return QColor(0xc9, 0x9c, 0x66); }
    QColor darkGold() const { return QColor(0xb7, 0x8a, 0x54); }
    QColor white() const { return QColor(0xfe, 0xfe, 0xfe); }
    QColor lightGray() const { return QColor(0xed, 0xed, 0xee); }
    QColor grayStroke() const { return QColor(0xda, 0xd8, 0xdd); }
    QColor grayText() const { return QColor(0xa9, 0xaa, 0xad); }
    QColor darkGray() const { return QColor(0x89, 0x8a, 0x8e); }
    QColor blackBackground() const { return QColor(0x10, 0x10, 0x11); }
    QColor blackText() const { return QColor(0x1f, 0x20, 0x23); }
    QColor blackMenu() const { return QColor(0x27, 0x28, 0x2b); }
    QColor lightBlack() const { return QColor(0x3a, 0x3c, 0x40); }
    QColor colorStatic() const { return lightGray(); }
    QColor colorHover() const { return QColor(0xf8, 0xe5, 0x71); }
    QColor colorActive() const { return QColor(0xef, 0xc8, 0x69); }
    QColor colorPressed() const { return QColor(0xee, 0xbb, 0x3e); }
    QColor orange() const { return QColor(0xde, 0x78, 0x61); }
};

enum class EnumToStringMode { AsIs = 0, LowerCase = 1 };

// Text tables derived from the enumerations' own key names, so a value added at the end of an
// enumeration gets its text without further code. The maps are per thread: no lock on the hot path.
template <typename E, E invalid, int first, EnumToStringMode mode>
class EnumToString
{
public:
    static const QString &toString(E value)
    {
        thread_local const QString emptyString;
        if (m_strings.empty()) {
            const QMetaEnum meta = QMetaEnum::fromType<E>();
            for (int v = first;; ++v) {
                const char *key = meta.valueToKey(v);
                if (!key)
                    break;
                QString text = QString::fromLatin1(key);
                if (mode == EnumToStringMode::LowerCase)
                    text = text.toLower();
                m_strings.emplace(static_cast<E>(v), text);
            }
        }
        const auto it = m_strings.find(value);
        return it == m_strings.end() ? emptyString : it->second;
    }

    static E fromString(const QString &text)
    {
        // Built from the text table, never by probing past the last key: a value one beyond an enumeration
        // may lie outside what the enumeration can hold.
        if (m_values.empty()) {
            toString(static_cast<E>(first));
            for (const auto &[value, s] : m_strings)
                m_values.emplace(s, value);
        }
        const auto it = m_values.find(text);
        return it == m_values.end() ? invalid : it->second;
    }

private:
    static inline thread_local std::map<E, QString> m_strings;
    static inline thread_local std::map<QString, E> m_values;
};
