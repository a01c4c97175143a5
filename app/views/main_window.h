#pragma once

#include <QMainWindow>

// The main window: a sidebar of sections and a detail area.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};
