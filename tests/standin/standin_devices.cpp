#include "standin.h"

namespace standin {

void seedDevices(Json& /*data*/) {}

void installDeviceRoutes(Standin& /*s*/) {}

}  // namespace standin
