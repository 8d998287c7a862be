#pragma once
// Dialog units to pixels, from the metrics of the font a template names, the
// way the platform has always done it: a horizontal unit is a quarter of the
// font's average character width, a vertical unit an eighth of its character
// height. The average width is that of the 52 letters A-Z and a-z, divided by
// 26 and halved with rounding; the height is the font's ascent plus descent.
// Pixels are the rounded product, so a layout keeps its proportions in any
// font the system resolves for the name.

#include "res/DialogTemplate.h"

#include <QFont>
#include <QRect>
#include <QSize>

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);
    CDialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;
    QRect ToPixels(const DialogRect& rect) const;
    QSize ToPixels(int cx, int cy) const;

private:
    int m_baseX;
    int m_baseY;
};

// The font a template names at its point size. Where the system lacks it, a
// font of the same metrics is preferred (Liberation for the Microsoft
// fonts); failing that, the system resolves the name as it can.
QFont DialogTemplateFont(const DialogTemplate& dialogTemplate);
