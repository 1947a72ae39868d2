/*
 * Defines the short field names shared by the code that writes the indexes and the code that
 * searches them.
 */
#include "indexing/IndexFieldNames.h"

const std::wstring BookFieldName::bookId = L"bid";
const std::wstring BookFieldName::sectionCode = L"s";

const std::wstring FieldName::categories = L"c";

const std::wstring FTFieldName::entityIndex = L"ei";
const std::wstring FTFieldName::paragraphIndex = L"pi";
const std::wstring FTFieldName::shortName = L"sn";

const std::wstring WBWFieldName::origin = L"wwo";
const std::wstring WBWFieldName::translate = L"wwt";
// Field names are compared exactly, so the capital matters: a lookup under "l" would find nothing.
const std::wstring WBWFieldName::language = L"L";
const std::wstring WBWFieldName::sourceOrigin = L"wwso";
const std::wstring WBWFieldName::sourceTranslate = L"wwst";

const std::wstring GlossaryFieldName::wordId = L"id";
const std::wstring GlossaryFieldName::glossaries = L"gls";

const std::wstring luceneMatch = L"lucenematch";
