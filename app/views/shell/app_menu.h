#pragma once

#include <functional>

class AppModel;
class QMainWindow;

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
} // namespace AppMenu
