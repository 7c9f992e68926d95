// Dialog unit conversion as dialog templates define it: base units from the font's metrics,
// positions rounded to the nearest pixel.
#include "ui/DialogUnits.h"

#include <QFontMetrics>
#include <QWidget>

namespace kxv::ui {

QFont DialogFont() {
    // Shipped with every supported desktop and with the offscreen platform's font set, so
    // layouts and screenshots look alike everywhere.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(8);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width over both alphabets, rounded, as the templates were designed with.
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseX = (alphabet / 26 + 1) / 2;
    m_baseY = metrics.height();
}

int DialogUnits::X(int dlu) const {
    return (dlu * m_baseX + 2) / 4;
}

int DialogUnits::Y(int dlu) const {
    return (dlu * m_baseY + 4) / 8;
}

DialogUnits UseDialogFont(QWidget& dialog) {
    dialog.setFont(DialogFont());
    return DialogUnits(dialog.font());
}

}  // namespace kxv::ui
