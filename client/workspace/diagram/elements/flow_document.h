#pragma once
// The flow document: the JSON text of a diagram, stored on the service as a flow's content and
// as the body of ".flow" files. The conversions live beside the model classes (toMap, fromMap,
// toJson) and in Dashboard (prettyJson, loadDashboardFromString, saveDashboard, loadDashboard).

#include <stdexcept>

#include "service/zo_json.h"

// Raised by the fromMap readers for a malformed object and by the writers for a value that is
// not a finite number. The Dashboard operations turn it into a FlowResult.
class FlowDocumentError : public std::runtime_error {
public:
    explicit FlowDocumentError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A real in its shortest exact form, always with a point or an exponent: 250.0, 1.7, 1e-05.
QString realText(double value);
