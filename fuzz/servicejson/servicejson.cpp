#include "common/FuzzSupport.h"
#include "common/ServiceReply.h"

#include <app/KestrovaAPIResult.h>
#include <core/ArchiBook.h>
#include <core/BookName.h>
#include <core/Category.h>
#include <core/LanguageString.h>
#include <core/Person.h>
#include <core/Publisher.h>
#include <core/User.h>

namespace {

// Each element of a catalogue or book-id list is read as the record of its request; an element that is
// no object is skipped there.
template <typename Record>
void readEach(const QJsonArray &array)
{
    for (const QJsonValue &value : array) {
        if (!value.isObject())
            continue;
        Record record;
        record.fromJson(value.toObject());
    }
}

} // namespace

// A reply body of the web service: the envelope, its error fields, the hash kept of a catalogue, and the
// data read as each record kind a request may answer with (the account as an object, the catalogues and
// the book-id lists as arrays of objects).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    return Fuzz::run([&] {
        KestrovaAPIResult result(new Fuzz::FinishedReply(bytes, QStringLiteral("/books/books")), 1, 0, nullptr);
        result.isSuccess();
        result.isHttpError();
        result.getErrorText();
        result.getCode();
        result.getErrors();
        result.getToken();
        result.dataToMap();
        result.dataToList();
        result.getDataHash();

        const QJsonValue value = result.getData();
        const QJsonObject object = value.toObject();
        User user;
        user.fromJson(object);
        LanguageString names;
        names.fromJson(object);

        const QJsonArray array = value.toArray();
        KestrovaAPIResult::getDataHash(array);
        readEach<Category>(array);
        readEach<Person>(array);
        readEach<Publisher>(array);
        readEach<ArchiBook>(array);
        readEach<BookName>(array);
    });
}
