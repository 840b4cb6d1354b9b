/*
 * Defines the category once, for every source file that logs through lcNetwork.
 */
#include "networklogging.h"

Q_LOGGING_CATEGORY(lcNetwork, "ostrelle.app")
