#ifndef ENGINEVIEW_SWITCH_H
#define ENGINEVIEW_SWITCH_H

// The engine's view that YWebView and MainWindow are built on, from the folder of the engine
// this build was configured with. Each folder's EngineView has the same members.
#if defined(OSTRELLE_ENGINE_WEBENGINE)
#include "engine/webengine/engineview.h"
#else
#include "engine/webkit/engineview.h"
#endif

#endif // ENGINEVIEW_SWITCH_H
