#include "standin.h"

namespace standin {

void seedChat(Json& /*data*/) {}

void installChatRoutes(Standin& /*s*/) {}

}  // namespace standin
