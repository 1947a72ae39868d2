#include "platform/StoreAutoUpdater.h"

void StoreAutoUpdater::checkForUpdateInformation()
{
    emit notFindUpdate();
}
