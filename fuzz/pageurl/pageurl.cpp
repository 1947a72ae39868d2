#include "common/FuzzSupport.h"

#include <pages/UrlCreator.h>
#include <pages/UrlCreatorImpl.h>

#include <QDebug>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

// What a page may do with an address without the library: read its ids and path, write it again, and
// wrap it in a redirect. An address written again must parse to the same address, or a tab reloading its
// own page would land elsewhere.
void useAddress(UrlCreator &address)
{
    if (!address.isValid())
        return;
    address.getBookId();
    address.getAuthorId();
    address.getSectionCode();
    address.itemPath();
    int bookId = 0;
    int authorId = 0;
    int srItemId = 0;
    QString sectionCode;
    QUuid folder;
    QUuid favorite;
    address.impl().getIds(&bookId, &authorId, &sectionCode, &srItemId, &folder, &favorite);
    qDebug() << address.impl();

    const QString written = address.toString();
    UrlCreator again;
    if (!again.fromUrl(address.toUrl()) || again.toString() != written) {
        fprintf(stderr, "Address changed when written and read again:\n%s\n%s\n", qUtf8Printable(written),
                qUtf8Printable(again.toString()));
        std::abort();
    }
    address.createRedirectUrl();
}

} // namespace

// An address of the program's scheme as a page sends it: as a URL, as text, and as a book link of the
// maker's web site that a page may hold.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    return Fuzz::run([&] {
        UrlCreator fromUrl;
        fromUrl.fromUrl(QUrl::fromEncoded(bytes));
        useAddress(fromUrl);

        UrlCreator fromText;
        fromText.fromString(QString::fromUtf8(bytes));
        useAddress(fromText);

        UrlCreator fromWeb;
        fromWeb.fromWebBookUrl(QUrl(QString::fromUtf8(bytes)));
        useAddress(fromWeb);
    });
}
