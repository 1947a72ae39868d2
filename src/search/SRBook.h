#pragma once

#include <QString>

#include <map>
#include <memory>
#include <vector>

struct BookInfo;
class SearchStatus;
class SRSection;

// A found book. Its description is read on first use from the asking thread's library and kept; a record
// is read by one thread at a time.
class SRBook
{
public:
    SRBook(const std::shared_ptr<const SearchStatus> &status, int bookId);
    virtual ~SRBook();

    // A section whose code the book already has is dropped.
    void addSection(const std::shared_ptr<SRSection> &section);
    // Database failures reach the caller and leave nothing cached.
    const std::shared_ptr<const BookInfo> &bookInfo() const;

    std::shared_ptr<const SearchStatus> status;
    int bookId = 0;
    std::vector<std::shared_ptr<const SRSection>> sections;
    std::map<QString, std::shared_ptr<SRSection>> sectionsByCode;
    int freq = 0;

private:
    mutable std::shared_ptr<const BookInfo> m_bookInfo;
};

class FTSRBook : public SRBook
{
public:
    using SRBook::SRBook;
};
