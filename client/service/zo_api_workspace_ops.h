#pragma once
// Workspace requests beside the members of Velnor_API: knowledge-base requests that tell a
// failure apart from an empty answer or stream the uploaded file. They go through the client's
// one request helper like its members.

#include "zo_json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class Velnor_API;

// The documents of a knowledge base; nothing when the request or the reply failed.
QCoro::Task<std::optional<Json>> fetchqafilelist(Velnor_API* api, int qa_id);

// As Velnor_API::createqa, the file streamed from `path` instead of held in memory: the knowledge
// base's id, or -1.
QCoro::Task<int> createqafromfile(Velnor_API* api, QString qalibrary, QString filename, QString path,
                                  std::function<void(double)> progress);

// The hits of a query (as Velnor_API::qaquery reads them) without storing them; nothing when it failed.
QCoro::Task<std::optional<Json>> fetchqaquery(Velnor_API* api, QString query, QString qalibrary);
