#include "standin.h"

namespace standin {

void seedRecords(Json& /*data*/) {}

void installRecordRoutes(Standin& /*s*/) {}

}  // namespace standin
