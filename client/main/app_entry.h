#pragma once

#include <QString>

class QWidget;

namespace velnor {
class Engine;
struct PushOptions;

QString systemLanguage();
PushOptions pushOptions();
// RestartWidget around the guided-tour host around the app root.
QWidget* buildAppRoot(QWidget* parent);
// The entry routine; false when there is no view to build into.
bool runEntry(Engine* engine, const QString& systemLanguageCode);
}  // namespace velnor
