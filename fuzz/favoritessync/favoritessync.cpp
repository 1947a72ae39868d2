#include "common/FuzzSupport.h"
#include "common/ServiceReply.h"

#include <app/KestrovaAPIResult.h>
#include <core/Favorite.h>
#include <core/FavoriteFolder.h>
#include <favorites/FavoritesSyncApi.h>

namespace {

// Which request the reply answers: the first input byte modulo their number, so that the digit '0' names the
// first.
enum class Answer { Status, TimeOfChange, Folders, Favorite, Folder, StatusText, Count };

bool sameFolder(const FavoriteFolder &a, const FavoriteFolder &b)
{
    return a.uuid() == b.uuid() && a.parentUuid() == b.parentUuid() && a.name() == b.name()
        && a.timeOfChange() == b.timeOfChange();
}

bool samePosition(const SelectedPosition &a, const SelectedPosition &b)
{
    return a.sectionSlug() == b.sectionSlug() && a.offset() == b.offset();
}

bool sameFavorite(const Favorite &a, const Favorite &b)
{
    return a.uuid() == b.uuid() && a.folderUuid() == b.folderUuid() && a.bookId() == b.bookId()
        && a.language() == b.language() && samePosition(a.startSelectedPosition(), b.startSelectedPosition())
        && samePosition(a.endSelectedPosition(), b.endSelectedPosition()) && a.title() == b.title()
        && a.note() == b.note() && a.favoriteText() == b.favoriteText() && a.timeOfChange() == b.timeOfChange();
}

// A fetched folder or favourite is stored and later sent back as it was read: what the reader accepts, the
// writer must be able to send and the reader to read again unchanged.
void checkFolderRoundTrip(const FavoriteFolder &folder)
{
    const auto again = FavoritesSyncApi::folderFromItem(FavoritesSyncApi::toItem(folder));
    if (!sameFolder(folder, *again))
        qFatal("a fetched folder does not read back as it is sent");
}

void checkFavoriteRoundTrip(const Favorite &favorite)
{
    const auto again = FavoritesSyncApi::favoriteFromItem(FavoritesSyncApi::toItem(favorite));
    if (!sameFavorite(favorite, *again))
        qFatal("a fetched favourite does not read back as it is sent");
}

void readAnswer(Answer answer, const QJsonValue &data)
{
    // Each request's reply goes to its reader only when its data has the request's shape, as the sync's
    // own check lets it through; any other data is refused before a reader sees it.
    switch (answer) {
    case Answer::Status:
        if (data.isArray())
            FavoritesSyncApi::dataToSyncStatusInfo(data.toArray());
        break;
    case Answer::TimeOfChange:
        if (data.isArray())
            FavoritesSyncApi::timeOfChangeInfoMapFromArray(data.toArray());
        break;
    case Answer::Folders:
        if (data.isArray()) {
            for (const auto &folder : FavoritesSyncApi::foldersFromJson(data.toArray()))
                checkFolderRoundTrip(*folder);
        }
        break;
    case Answer::Favorite:
        if (data.isObject())
            checkFavoriteRoundTrip(*FavoritesSyncApi::favoriteFromItem(data.toObject()));
        break;
    case Answer::Folder:
        checkFolderRoundTrip(*FavoritesSyncApi::folderFromItem(data));
        break;
    case Answer::StatusText:
        FavoritesSyncApi::statusFromString(data.toString());
        break;
    case Answer::Count:
        break;
    }
}

} // namespace

// A reply of the favourites account sync: the first byte names the request it answers, the rest is the body.
// The envelope is read as the sync reads it (success, or the error text and code it shows and compares), and
// a successful reply's data goes to that request's reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const auto answer = Answer(data[0] % uint8_t(Answer::Count));
    const QByteArray body = Fuzz::bytes(data + 1, size - 1);
    return Fuzz::run([&] {
        // The path is the status request's; the result reads any reply of the account sync alike.
        auto *reply = new Fuzz::FinishedReply(body, QStringLiteral("/favorites/status/get"));
        KestrovaAPIResult result(reply, 1, 0, nullptr);
        if (!result.isSuccess()) {
            result.getErrorText();
            result.getCode();
            return;
        }
        readAnswer(answer, result.getData());
    });
}
