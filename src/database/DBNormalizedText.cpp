/*
 * Normalises a search text at most once. The first call's language decides the result, because
 * later calls return early whatever language they pass.
 */
#include "database/DBNormalizedText.h"

#include "core/KestrovaText.h"

DBNormalizedText::DBNormalizedText(const QString &searchText, bool isNormalized)
    : normalized(isNormalized)
    , text(searchText)
{
}

void DBNormalizedText::normalize(KestrovaConstants::Language language) const
{
    if (normalized)
        return;
    text = KestrovaText::normalizeText(language, text);
    normalized = true;
}
