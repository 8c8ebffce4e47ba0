// What the tray tests share: the private X server started by main.
#pragma once

#include "support/XServer.h"

namespace traytest {
extern testsupport::XServer* gX;
}
