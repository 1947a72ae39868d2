#include "core/BookPart.h"

#include <map>

namespace {

const std::map<BookEntity::Type, QString> &typeTexts()
{
    static const std::map<BookEntity::Type, QString> texts = {
        {BookEntity::Unallocated, QStringLiteral("unallocated")},
        {BookEntity::Sanskrit, QStringLiteral("sanskrit")},
        {BookEntity::Diacritic, QStringLiteral("diacritic")},
        {BookEntity::WordByWord, QStringLiteral("word-by-word")},
        {BookEntity::Literary, QStringLiteral("literary")},
        {BookEntity::Comment, QStringLiteral("comment")},
        {BookEntity::CommentPlus, QStringLiteral("comment-plus")},
        {BookEntity::Text, QStringLiteral("text")},
        {BookEntity::QuoteSanskrit, QStringLiteral("quote-sanskrit")},
        {BookEntity::QuoteSanskritTranslate, QStringLiteral("quote-sanskrit-translate")},
    };
    return texts;
}

const std::map<QString, BookEntity::Type> &textTypes()
{
    static const std::map<QString, BookEntity::Type> types = [] {
        std::map<QString, BookEntity::Type> result;
        for (const auto &[type, text] : typeTexts())
            result.emplace(text, type);
        return result;
    }();
    return types;
}

} // namespace

BookEntity::Type BookPart::entityTypeFromString(const QString &text)
{
    const auto &types = textTypes();
    const auto it = types.find(text);
    return it == types.end() ? BookEntity::Invalid : it->second;
}

QString BookPart::entityTypeToString(BookEntity::Type type)
{
    const auto &texts = typeTexts();
    const auto it = texts.find(type);
    return it == texts.end() ? QString() : it->second;
}
