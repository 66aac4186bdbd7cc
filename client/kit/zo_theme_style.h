#pragma once
// The program's widget style: the platform's Fusion look, with the outlines and indicators of
// controls (check boxes, radio buttons, field frames, frames, scroll bars, table grids) drawn in
// the theme's control outline, so they stand out from what is behind them in both themes. The
// colours are read when a control paints, so a change of theme shows at the next paint. A button
// or splitter handle given a box look (zo_box_look.h) draws no panel of its own.

#include <QProxyStyle>

class ZoThemeStyle : public QProxyStyle {
public:
    ZoThemeStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
