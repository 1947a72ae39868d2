#include "core/Book.h"

int Book::id() const
{
    return info->id;
}

void Book::setId(int id)
{
    info->id = id;
}

std::map<QString, std::shared_ptr<BookSection>> Book::getSectionMap() const
{
    std::map<QString, std::shared_ptr<BookSection>> map;
    for (const std::shared_ptr<BookSection> &section : sections) {
        if (section)
            map.emplace(section->code, section);
    }
    return map;
}
