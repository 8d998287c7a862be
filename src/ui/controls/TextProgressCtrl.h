#pragma once
// A progress bar that paints itself through an off-screen pixmap and writes
// a text centred across it (the percentage, or its window text when it has
// one) in two colours: the window colour over the filled part and the
// highlight colour over the rest. It repaints only when the filled width
// changes. Its border, when its template asks for one, is drawn around the
// bar, which fills what lies inside.

#include "platform/ControlBorder.h"
#include "platform/ControlText.h"

#include <QColor>
#include <QFrame>

#include <string>

class CTextProgressCtrl : public QFrame, public IControlText, public IControlBorder {
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    // Returns the previous position.
    int SetPos(int position);
    int GetPos() const { return m_nPos; }
    void SetShowText(bool show);
    void SetBorder(bool border) override;

    // The text shown instead of the percentage; empty shows the percentage.
    std::string GetControlText() const override { return m_strText; }
    void SetControlText(const std::string& text) override;

    // What the bar shows now: the window text or the percentage.
    std::string GetShownText() const;
    // The filled width at the last repaint request; -1 until the next one.
    int GetDrawnWidth() const { return m_nDrawnWidth; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool HasRange() const { return m_nUpper > m_nLower; }
    double Fraction() const;
    int FilledWidth(double fraction) const;
    int ClientWidth() const { return contentsRect().width(); }

    int m_nPos = 0;
    int m_nUpper = 100;
    int m_nLower = 0;
    float m_fPos = 0.0f;
    std::string m_strText;
    bool m_bShowText = true;
    int m_nDrawnWidth = -1;
    QColor m_colBar;
    QColor m_colBackground;
    QColor m_colTextOnBackground;
    QColor m_colTextOnBar;
};
