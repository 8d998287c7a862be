#include "ui/controls/BasicDialog.h"

#include <QPainter>
#include <QPixmap>

void CBasicDialog::AfterBackground(QPainter& /*offscreen*/) {}

void CBasicDialog::DrawBackground(QPainter& /*window*/, QPainter& /*offscreen*/,
                                  const QRect& /*client*/) {}

void CBasicDialog::paintEvent(QPaintEvent* /*event*/) {
    // Composed whole before it is copied, so a custom background never
    // flickers through the face colour.
    const QRect client = rect();
    const qreal ratio = devicePixelRatioF();
    QPixmap surface(client.size() * ratio);
    surface.setDevicePixelRatio(ratio);
    QPainter window(this);
    QPainter offscreen(&surface);
    offscreen.fillRect(client, palette().color(backgroundRole()));
    DrawBackground(window, offscreen, client);
    window.drawPixmap(0, 0, surface);
    AfterBackground(offscreen);
}
