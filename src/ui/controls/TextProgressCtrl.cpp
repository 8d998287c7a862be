#include "ui/controls/TextProgressCtrl.h"

#include "platform/QtText.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// Truncates toward zero. A position far outside the range gives products no
// int holds; they become the nearest int, where a plain cast is undefined.
int TruncateToInt(double value) {
    return static_cast<int>(std::clamp(value, double{std::numeric_limits<int>::min()},
                                       double{std::numeric_limits<int>::max()}));
}

} // namespace

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    // The control paints every pixel itself; nothing is erased beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QPalette& colours = palette();
    m_colBar = colours.color(QPalette::Highlight);
    m_colBackground = colours.color(QPalette::Base);
    m_colTextOnBackground = colours.color(QPalette::Highlight);
    m_colTextOnBar = colours.color(QPalette::Base);
}

void CTextProgressCtrl::SetRange(int lower, int upper) {
    m_nLower = lower;
    m_nUpper = upper;
}

int CTextProgressCtrl::SetPos(int position) {
    const int previous = m_nPos;
    m_nPos = position;
    m_fPos = static_cast<float>(position);
    const double fraction = HasRange() ? (static_cast<double>(m_nPos) - m_nLower) /
                                             (static_cast<double>(m_nUpper) - m_nLower)
                                       : 0.0;
    const int width = TruncateToInt(fraction * ClientWidth());
    if (width != m_nDrawnWidth) {
        m_nDrawnWidth = width;
        repaint();
    }
    return previous;
}

void CTextProgressCtrl::SetShowText(bool show) {
    m_bShowText = show;
    update();
}

void CTextProgressCtrl::SetBorder(bool border) {
    setFrameShape(border ? QFrame::StyledPanel : QFrame::NoFrame);
    m_nDrawnWidth = -1; // the bar's area changed
    update();
}

void CTextProgressCtrl::SetControlText(const std::string& text) {
    if (text != m_strText) {
        m_strText = text;
        update();
    }
}

double CTextProgressCtrl::Fraction() const {
    // The small addition keeps a position such as 29 of 100 from showing 28%
    // after the division.
    return (static_cast<double>(m_fPos) - m_nLower) / (static_cast<double>(m_nUpper) - m_nLower) +
           0.00001;
}

int CTextProgressCtrl::FilledWidth(double fraction) const {
    // A position outside the range fills nothing or everything, never more.
    return std::clamp(TruncateToInt(ClientWidth() * fraction), 0, ClientWidth());
}

std::string CTextProgressCtrl::GetShownText() const {
    if (!m_strText.empty()) {
        return m_strText;
    }
    if (!HasRange()) {
        return {};
    }
    char percent[16] = {};
    std::snprintf(percent, sizeof percent, "%d%%", TruncateToInt(Fraction() * 100));
    return percent;
}

void CTextProgressCtrl::paintEvent(QPaintEvent* /*event*/) {
    const qreal ratio = devicePixelRatioF();
    QPixmap canvas(size() * ratio);
    canvas.setDevicePixelRatio(ratio);
    {
        QPainter painter(&canvas);
        // The border's own pixels, where its style leaves any, take the
        // window's colour: nothing else is painted beneath them.
        painter.fillRect(rect(), palette().color(QPalette::Window));
        const QRect client = contentsRect();
        painter.fillRect(client, m_colBackground);
        // An empty range has nothing to show but the background.
        if (HasRange()) {
            const double fraction = Fraction();
            const QRect filled(client.left(), client.top(), FilledWidth(fraction), client.height());
            const QRect rest(filled.right() + 1, client.top(), client.width() - filled.width(),
                             client.height());
            painter.fillRect(filled, m_colBar);
            if (m_bShowText) {
                const QString text = ToQString(GetShownText());
                painter.setFont(font());
                painter.setClipRect(filled);
                painter.setPen(m_colTextOnBar);
                painter.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, text);
                painter.setClipRect(rest);
                painter.setPen(m_colTextOnBackground);
                painter.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, text);
            }
        }
    }
    QPainter screen(this);
    screen.drawPixmap(0, 0, canvas);
    drawFrame(&screen);
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    m_nDrawnWidth = -1;
}

QSize CTextProgressCtrl::sizeHint() const {
    return QSize(100, fontMetrics().height() + 4);
}
