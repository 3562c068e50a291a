#include "foundation/countingpointmanager/annotationwritegate.h"

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"

bool AnnotationStoreWritable(const MultiplayerClient* client)
{
    if (ConfigManager::GetBoolVariable("demoMode"))
        return false;
    return !(client && client->IsActiveState());
}
