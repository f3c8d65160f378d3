#pragma once

#include <QProxyStyle>

namespace pxn {

// Fusion, the same on every desktop, with what the fixed layouts need:
// tool tips that show at once and stay for ten seconds, a narrow drop-down
// arrow so short lists show their whole item, and the sort arrow of a header
// above its caption, where it takes no width from the text.
class ClientStyle final : public QProxyStyle
{
public:
    ClientStyle();

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

    static constexpr int kComboArrowWidth = 15;
    static constexpr int kHeaderMargin = 3;
};

} // namespace pxn
