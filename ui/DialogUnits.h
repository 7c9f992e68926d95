// Dialog units: the coordinates of the module's dialog templates, converted to pixels with the
// dialog font, so every dialog keeps its proportions whatever font the desktop renders.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class QWidget;

namespace kxv::ui {

// The font the module's dialogs are laid out in.
QFont DialogFont();

class DialogUnits {
public:
    // Base units of the font: its average character width and its height in pixels. One
    // dialog unit across is a quarter of the first, one down an eighth of the second.
    explicit DialogUnits(const QFont& font);

    int X(int dlu) const;
    int Y(int dlu) const;
    QSize Size(int cx, int cy) const { return {X(cx), Y(cy)}; }
    QRect Rect(int x, int y, int cx, int cy) const { return {X(x), Y(y), X(cx), Y(cy)}; }

    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

private:
    int m_baseX;
    int m_baseY;
};

// Gives a dialog (or page) the dialog font and returns the units to place its controls with.
DialogUnits UseDialogFont(QWidget& dialog);

}  // namespace kxv::ui
