#include "common/FuzzSupport.h"

#include <app/KestrovaAPIResult.h>
#include <core/ArchiBook.h>
#include <core/BookName.h>
#include <core/Category.h>
#include <core/LanguageString.h>
#include <core/Person.h>
#include <core/Publisher.h>
#include <core/User.h>

#include <QNetworkReply>

#include <cstring>

namespace {

// A finished reply of the web service whose body is the input; the result reads it as it reads any reply.
class FinishedReply : public QNetworkReply
{
public:
    explicit FinishedReply(const QByteArray &body)
        : m_body(body)
    {
        setOperation(QNetworkAccessManager::GetOperation);
        setUrl(QUrl(QStringLiteral("https://api.example.org/books/books")));
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setFinished(true);
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return m_body.size() - m_offset + QNetworkReply::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, m_body.size() - m_offset);
        if (count <= 0)
            return -1;
        std::memcpy(data, m_body.constData() + m_offset, size_t(count));
        m_offset += count;
        return count;
    }

private:
    QByteArray m_body;
    qint64 m_offset = 0;
};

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
        KestrovaAPIResult result(new FinishedReply(bytes), 1, 0, nullptr);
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
