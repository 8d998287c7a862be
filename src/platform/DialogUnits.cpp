#include "platform/DialogUnits.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace {

// value * numerator / denominator, rounded half away from zero.
int MulDivRounded(int value, int numerator, int denominator) {
    const int64_t product = static_cast<int64_t>(value) * numerator;
    const int64_t half = denominator / 2;
    const int64_t rounded =
        product >= 0 ? (product + half) / denominator : (product - half) / denominator;
    return static_cast<int>(rounded);
}

int AverageCharWidth(const QFontMetrics& metrics) {
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
}

} // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    m_baseX = AverageCharWidth(metrics);
    m_baseY = metrics.height();
}

int CDialogUnits::ToPixelsX(int units) const {
    return MulDivRounded(units, m_baseX, 4);
}

int CDialogUnits::ToPixelsY(int units) const {
    return MulDivRounded(units, m_baseY, 8);
}

QRect CDialogUnits::ToPixels(const DialogRect& rect) const {
    // Place and size are converted one by one, as the platform builds a
    // template's controls, so that controls of equal size stay equal.
    return QRect(ToPixelsX(rect.x), ToPixelsY(rect.y), ToPixelsX(rect.cx), ToPixelsY(rect.cy));
}

QSize CDialogUnits::ToPixels(int cx, int cy) const {
    return QSize(ToPixelsX(cx), ToPixelsY(cy));
}

QFont DialogTemplateFont(const DialogTemplate& dialogTemplate) {
    // Where the named font is missing, a font of the same metrics keeps the
    // layouts as they were drawn; without one the system's choice is used.
    const QString name = QString::fromLatin1(dialogTemplate.fontName);
    QStringList families{name};
    if (name == QLatin1String("MS Sans Serif")) {
        families << QStringLiteral("Microsoft Sans Serif") << QStringLiteral("Liberation Sans")
                 << QStringLiteral("Arial");
    } else if (name == QLatin1String("Times New Roman")) {
        families << QStringLiteral("Liberation Serif") << QStringLiteral("Tinos");
    }
    QFont font(name);
    font.setFamilies(families);
    font.setPointSize(dialogTemplate.fontPoints);
    return font;
}
