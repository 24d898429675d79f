/*
 * Sets the application-wide dark look out of four parts: a Qt style, a font, a palette and a style
 * sheet. Apply installs all four on the QApplication. StyleSheet holds the rules, which pick
 * widgets by class, by object name (DialogWindow, DialogClient, Picture) and by the dynamic
 * properties borderless and gridlines.
 */
#include "platform/ui/Theme.h"

#include "platform/ui/DialogUnits.h"
#include "platform/ui/ThemeStyle.h"

#include <QApplication>
#include <QPalette>

namespace ui {

// Builds the sheet afresh on each call; Apply is what installs it.
QString Theme::StyleSheet()
{
    // Rules with an attribute or pseudo-state selector are more specific than the plain class rule
    // above them, so the hover, pressed, disabled and borderless rules override the base
    // QPushButton look. A widget matches a property rule only while that property holds true, and
    // only after it has been polished again following the change.
    return QStringLiteral(R"css(
QWidget#DialogWindow { background: #0c0c0c; }
QWidget#DialogClient {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #474747, stop:0.45 #343434, stop:1 #1f1f1f);
}
QLabel { color: #ededed; background: transparent; }
QLabel#Picture { background: transparent; }
QToolTip { color: #1d1d1d; background: #fff6d5; border: 1px solid #8a7a4a; padding: 2px; }

QPushButton {
    color: #f2f2f2;
    border: 1px solid #0f0f0f;
    border-radius: 3px;
    padding: 1px 6px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6b6b6b, stop:0.48 #474747, stop:0.52 #393939, stop:1 #2b2b2b);
}
QPushButton:hover {
    color: #1b1b1b;
    border-color: #b07a1c;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fff1c4, stop:0.48 #ffd976, stop:0.52 #ffc94a, stop:1 #f6b33a);
}
QPushButton:pressed {
    color: #1b1b1b;
    border-color: #8c5a0c;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f8b54a, stop:0.5 #f19a26, stop:1 #f6b33a);
}
QPushButton:disabled { color: #8a8a8a; background: #333333; border-color: #262626; }
QPushButton:focus { outline: none; }
QPushButton[borderless="true"] { border: none; background: transparent; padding: 0px; }
QPushButton[borderless="true"]:hover { background: rgba(255, 255, 255, 36); border-radius: 2px; }
QPushButton[borderless="true"]:pressed { background: rgba(255, 200, 90, 90); }

QRadioButton, QCheckBox { color: #ededed; spacing: 5px; }
QRadioButton:disabled, QCheckBox:disabled { color: #8a8a8a; }

QGroupBox {
    color: #ededed;
    border: 1px solid #6d6d6d;
    border-radius: 4px;
    margin-top: 6px;
    background: rgba(0, 0, 0, 40);
}
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; color: #ffd976; }

QLineEdit {
    color: #141414;
    background: #f7f7f7;
    border: 1px solid #7c7c7c;
    border-radius: 2px;
    padding: 1px 3px;
    selection-background-color: #ffc94a;
    selection-color: #141414;
}
QLineEdit:focus { border-color: #f6b33a; }
QLineEdit:disabled { color: #6a6a6a; background: #bdbdbd; }

QTreeWidget, QListWidget {
    color: #141414;
    background: #fbfbfb;
    alternate-background-color: #f1f1f1;
    border: 1px solid #7c7c7c;
    selection-background-color: #ffd976;
    selection-color: #141414;
}
QTreeWidget[gridlines="true"]::item { border-right: 1px solid #d2d2d2; border-bottom: 1px solid #d2d2d2; }
QTreeWidget::item:selected, QListWidget::item:selected { background: #ffd976; color: #141414; }
QHeaderView::section {
    color: #f2f2f2;
    padding: 2px 4px;
    border: none;
    border-right: 1px solid #1f1f1f;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #626262, stop:1 #333333);
}

QMenu { color: #ededed; background: #2d2d2d; border: 1px solid #0f0f0f; padding: 2px; }
QMenu::item { padding: 4px 22px 4px 18px; }
QMenu::item:selected { color: #1b1b1b; background: #ffc94a; }

QMessageBox, QDialog { background: #2f2f2f; }
QMessageBox QLabel, QFileDialog QLabel { color: #ededed; }
QMessageBox QPushButton, QFileDialog QPushButton { min-width: 64px; min-height: 20px; }
QComboBox { color: #141414; background: #f7f7f7; border: 1px solid #7c7c7c; padding: 1px 4px; }
QScrollBar:vertical { background: #2a2a2a; width: 14px; }
QScrollBar::handle:vertical { background: #6b6b6b; min-height: 20px; border-radius: 3px; }
QScrollBar:horizontal { background: #2a2a2a; height: 14px; }
QScrollBar::handle:horizontal { background: #6b6b6b; min-width: 20px; border-radius: 3px; }
)css");
}

void Theme::Apply()
{
    // Before the QApplication exists there is nothing to style, so the call does nothing and has
    // to be made again once the application exists.
    if (!qApp)
        return;
    // QApplication takes ownership of the style object.
    QApplication::setStyle(new ThemeStyle);
    // Boxes and file dialogs speak in the pages' own face.
    QApplication::setFont(DialogUnits::FontFor("MS Shell Dlg", 8));
    // The palette serves drawing that reads palette roles rather than the style sheet, and it uses
    // the sheet's own colours: light bases with dark text for inputs and lists, the sheet's
    // selection colour as the highlight, and tooltip colours matching QToolTip.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x34, 0x34, 0x34));
    palette.setColor(QPalette::WindowText, QColor(0xed, 0xed, 0xed));
    palette.setColor(QPalette::Base, QColor(0xfb, 0xfb, 0xfb));
    palette.setColor(QPalette::AlternateBase, QColor(0xf1, 0xf1, 0xf1));
    palette.setColor(QPalette::Text, QColor(0x14, 0x14, 0x14));
    palette.setColor(QPalette::Button, QColor(0x44, 0x44, 0x44));
    palette.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::Highlight, QColor(0xff, 0xc9, 0x4a));
    palette.setColor(QPalette::HighlightedText, QColor(0x14, 0x14, 0x14));
    palette.setColor(QPalette::ToolTipBase, QColor(0xff, 0xf6, 0xd5));
    palette.setColor(QPalette::ToolTipText, QColor(0x1d, 0x1d, 0x1d));
    // Disabled text takes the same grey as the sheet's :disabled rules.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8a, 0x8a, 0x8a));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8a, 0x8a, 0x8a));
    QApplication::setPalette(palette);
    // Set last: where a style sheet rule applies, Qt uses it over the palette.
    qApp->setStyleSheet(StyleSheet());
}

} // namespace ui
