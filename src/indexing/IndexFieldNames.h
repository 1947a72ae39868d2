#pragma once

#include <string>

// The names of the index fields. They never change: the indexes already on disk carry them.

// Fields of every book document.
struct BookFieldName
{
    static const std::wstring bookId;
    static const std::wstring sectionCode;
};

// Fields shared by the documents of several indexes.
struct FieldName
{
    static const std::wstring categories;
};

// Fields of the full-text documents: where in the section a paragraph is, and the section's short name.
struct FTFieldName
{
    static const std::wstring entityIndex;
    static const std::wstring paragraphIndex;
    static const std::wstring shortName;
};

// Fields of the word-by-word documents.
struct WBWFieldName
{
    static const std::wstring origin;
    static const std::wstring translate;
    static const std::wstring language;
    static const std::wstring sourceOrigin;
    static const std::wstring sourceTranslate;
};

// Fields of the glossary documents.
struct GlossaryFieldName
{
    static const std::wstring wordId;
    static const std::wstring glossaries;
};

// A marker word of the program's own, all lower case so that analysis keeps it one unchanged token.
extern const std::wstring luceneMatch;
