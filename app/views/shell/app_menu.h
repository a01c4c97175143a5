#pragma once

#include <functional>

class AppModel;
class QMainWindow;
class QStyle;

// The main window's application menu: About, Settings (Ctrl+,) and Quit (Ctrl+Q, from every
// window of the program). No item opens a second main window.
namespace AppMenu {
struct Actions {
    std::function<void()> activate; // brings the main window forward
    std::function<void()> quit;     // the program's termination
};
void install(QMainWindow &window, AppModel &model, Actions actions);
// The about box: the product name and the version label.
void showAbout(QMainWindow &window);
// The program's style: the desktop's own, but for the menu bar's overflow arrow, which is drawn.
// The common style reads that arrow from an image file as the menu bar is made, and the first
// image read loads the list of every image plug-in installed: that would delay the first window.
// For QApplication::setStyle, before the first widget.
QStyle *makeStyle();
} // namespace AppMenu
