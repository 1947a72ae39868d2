#pragma once

#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

// A book in one language: its description, its sections in reading order and their parts.
struct Book
{
    std::shared_ptr<BookInfo> info = std::make_shared<BookInfo>();
    std::vector<std::shared_ptr<BookSection>> sections;
    std::vector<std::shared_ptr<BookPart>> parts;

    int id() const;
    void setId(int id);

    // Section code to section; of two sections with one code the first wins.
    std::map<QString, std::shared_ptr<BookSection>> getSectionMap() const;
};
