#pragma once

#include "core/KestrovaConstants.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Lucene {
class Document;
}

class CachedDocument;
struct BookBase;
struct BookInfo;
struct BookPart;
struct BookSection;

// Fills document once for every paragraph of the book's parts, walking the sections in reading order, and
// hands each filling to addDocument with the paragraph's text. checkCancel is called once before each part.
// Throws Exception when the parts do not follow the sections; the documents handed out before that stay out.
void emitBookIndexDocuments(
    KestrovaConstants::Language language, CachedDocument &document, const std::shared_ptr<BookBase> &bookBase,
    const std::shared_ptr<BookInfo> &bookInfo, const std::vector<std::shared_ptr<BookSection>> &sections,
    const std::vector<std::shared_ptr<BookPart>> &parts, const std::function<void()> &checkCancel,
    const std::function<void(const boost::shared_ptr<Lucene::Document> &, const std::wstring &)> &addDocument);
