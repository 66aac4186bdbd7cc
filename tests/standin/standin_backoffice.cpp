#include "standin.h"

namespace standin {

void seedBackoffice(Json& /*data*/) {}

void installBackofficeRoutes(Standin& /*s*/) {}

}  // namespace standin
