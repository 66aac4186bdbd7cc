#pragma once
// One element of a flow chart: its box, caption, look, handles, links and the owner's payload.

#include "connection_params.h"

class FlowElement;
using FlowElementPtr = std::shared_ptr<FlowElement>;

// The inputs of a new element. The first six are required; position is the centre of the
// element's body.
struct FlowElementOptions {
    QSizeF size;
    QString text;
    ElementKind kind = ElementKind::rectangle;
    std::vector<Handler> handlers;
    QColor backgroundColor;
    Json data = Json::object();
    QPointF position;
    QColor textColor = flowcolors::black();
    std::optional<QString> fontFamily;
    double textSize = 24;
    bool textIsBold = false;
    double handlerSize = 15;
    QColor borderColor = flowcolors::blue();
    double borderThickness = 1;
    double elevation = 4;
    std::vector<ConnectionPtr> next;
    std::vector<ConnectionPtr> prev;
};

class FlowElement : public Observable {
public:
    // Stored position = the given centre - (width/2 + handlerSize/2, height/2 + handlerSize/2).
    // The element gets a fresh random id.
    explicit FlowElement(FlowElementOptions options);
    static FlowElementPtr create(FlowElementOptions options)
    {
        return std::make_shared<FlowElement>(std::move(options));
    }

    QString id;
    QPointF position;  // top-left corner of the outer box (the body grown by handlerSize/2 per side)
    QSizeF size;       // the body
    QString text;
    QColor textColor;
    std::optional<QString> fontFamily;
    double textSize;
    bool textIsBold;
    ElementKind kind;
    std::vector<Handler> handlers;
    double handlerSize;
    QColor backgroundColor;
    QColor borderColor;
    double borderThickness;
    double elevation;
    std::vector<ConnectionPtr> next;  // outgoing links, in order of creation
    std::vector<ConnectionPtr> prev;  // incoming links, in order of creation
    Json data;                        // the owner's payload, stored as it is
    bool isResizing = false;

    static constexpr double kMinSide = 40;

    // The body's rectangle in canvas coordinates.
    QRectF contentRect() const;

    void changePosition(const QPointF& offset);
    // Each side is raised to kMinSide when smaller.
    void changeSize(const QSizeF& newSize);
    // Brings size, handle size, text size and the looks of the outgoing links from one zoom to
    // another. Position, pivots and incoming entries stay.
    void setScale(double oldZoom, double newZoom);
    void setBorderColor(const QColor& color);
    void setBorderThickness(double thickness);

    // "kind: ElementKind.rectangle  text: ..." for log lines.
    QString toString() const;

    // The element object of the flow document, and back. fromMap changes the members it re-reads
    // from text and throws FlowDocumentError on a malformed object.
    Json toMap() const;
    QString toJson() const;
    static FlowElementPtr fromMap(Json& map);
};

// Same object or same id.
bool operator==(const FlowElement& a, const FlowElement& b);

// A fresh version 4 UUID in its 36-character text form.
QString newElementId();
