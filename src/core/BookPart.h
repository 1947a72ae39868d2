#pragma once

#include "core/BookEntity.h"

#include <QString>

#include <memory>
#include <vector>

// The text of one section.
struct BookPart
{
    QString sectionCode;
    QString title;
    std::vector<std::shared_ptr<const BookEntity>> entities;

    // The entity type named by a book file's element; Invalid for any other text (case-sensitive).
    static BookEntity::Type entityTypeFromString(const QString &text);
    // Empty for Invalid and any value outside the known types.
    static QString entityTypeToString(BookEntity::Type type);
};
