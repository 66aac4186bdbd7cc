#include "standin.h"

namespace standin {

void seedWorkspace(Json& /*data*/) {}

void installWorkspaceRoutes(Standin& /*s*/) {}

}  // namespace standin
