/*
 * Turns enumeration members into their qualified text by using the member's value as an index into
 * a table of names.
 */
#include "flow_types.h"

QString enumText(ElementKind kind)
{
    // The names must stay in the order of the enumeration; the index is not range-checked, so a
    // new member needs its name and a larger count here.
    static const std::array<const char*, kElementKindCount> names = {
        "rectangle", "diamond", "storage", "oval", "parallelogram", "hexagon"};
    return QStringLiteral("ElementKind.") + QLatin1String(names[size_t(kind)]);
}

QString enumText(Handler handler)
{
    static const std::array<const char*, kHandlerCount> names = {"topCenter", "bottomCenter", "rightCenter", "leftCenter"};
    return QStringLiteral("Handler.") + QLatin1String(names[size_t(handler)]);
}

QString enumText(ArrowStyle style)
{
    static const std::array<const char*, kArrowStyleCount> names = {"curve", "segmented", "rectangular"};
    return QStringLiteral("ArrowStyle.") + QLatin1String(names[size_t(style)]);
}
