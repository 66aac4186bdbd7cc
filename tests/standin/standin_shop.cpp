#include "standin.h"

namespace standin {

void seedShop(Json& /*data*/) {}

void installShopRoutes(Standin& /*s*/) {}

}  // namespace standin
