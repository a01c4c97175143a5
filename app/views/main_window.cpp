/*
 * Sets the window's title from the config, and its sizes.
 */
#include "main_window.h"

#include "config.h"

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QString::fromUtf8(Config::productName));
    setMinimumSize(960, 640);
    resize(1100, 720);
}
