// Everything a user of the node-map engine needs.
#pragma once

#include "gcengine/CallDomain.h"
#include "gcengine/Exceptions.h"
#include "gcengine/Interfaces.h"
#include "gcengine/Lock.h"
#include "gcengine/NodeMapFactory.h"
#include "gcengine/Types.h"
