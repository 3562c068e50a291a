/*
 * Keeps the actor's virtual destructor out of line, in one place.
 */
#include "qxframework/qxgui/guiactor.h"

GUIActor::~GUIActor() = default;
